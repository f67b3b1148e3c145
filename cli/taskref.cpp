/*
 * Turns what the user typed into tasks and checked values, and tasks back into labels and JSON. A
 * single reference goes through LookupTaskRef, which answers a task, nothing or an error;
 * ResolveTask makes an error of nothing too. RefLookups::resolve applies the same rules to a whole
 * list with two bulk reads, and goes back to LookupTaskRef for each reference when either read
 * fails. The text, date, status, points and tag helpers work on their arguments alone and need no
 * session.
 */
#include "cli/taskref.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/floatfmt.h"
#include "core/base/gofmt.h"
#include "core/domain/status.h"
#include "core/repository/errors.h"
#include "core/service/task_service.h"

namespace vostrel::cli {

namespace {

std::optional<int64_t> parseNumber(std::string_view s) {
  auto n = model::ParseInt64(s);
  if (!n) return std::nullopt;
  return *n;
}

std::string badNumberRef(std::string_view origin, std::string_view ref) {
  return base::Sprintf("%s 的编号写法应为 #1234，收到 %q", std::string(origin), std::string(ref));
}

// Needs only UUID, DisplayID and Title, so the single and the bulk lookup word this error alike.
template <class T>  // a task or its key
std::string ambiguousNumber(int64_t number, const std::vector<T>& tasks) {
  std::string msg = base::Sprintf("#%d 对应 %d 个任务，请改用 uuid 指定：", number, static_cast<int64_t>(tasks.size()));
  for (const auto& t : tasks) msg += "\n  " + t.UUID + "  " + NumberLabel(t.DisplayID) + "  " + t.Title;
  return msg;
}

// Checks the length first, so a text that is too short answers false and is not read past its end.
// num makes no checks of its own and relies on this having passed for the same range.
bool digits(std::string_view s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int num(std::string_view s, size_t from, size_t n) {
  int v = 0;
  for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// 2000 is a leap year by the 400 rule, 1900 is not.
bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : d[m - 1];
}

// "YYYY-MM-DD" then optionally "THH:MM:SS[.fraction]", nothing else.
std::optional<model::Time> parseLocal(std::string_view s, bool withTime) {
  if (!digits(s, 0, 4) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2))
    return std::nullopt;
  const int y = num(s, 0, 4), mo = num(s, 5, 2), d = num(s, 8, 2);
  // The month is checked before daysIn uses it as an array index. 2024-02-29 passes, 2023-02-29
  // does not.
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo)) return std::nullopt;
  int h = 0, mi = 0, sec = 0;
  int32_t nanos = 0;
  if (!withTime) {
    if (s.size() != 10) return std::nullopt;
  } else {
    if (s.size() < 19 || s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' ||
        !digits(s, 17, 2))
      return std::nullopt;
    h = num(s, 11, 2);
    mi = num(s, 14, 2);
    sec = num(s, 17, 2);
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    if (s.size() > 19) {
      // The fraction starts at index 20, so length 20 is a bare dot and length 29 is nine digits,
      // the finest that nanoseconds can hold.
      if (s[19] != '.' || s.size() == 20 || s.size() > 29 || !digits(s, 20, s.size() - 20)) return std::nullopt;
      std::string frac(s.substr(20));
      // Padding on the right keeps the place value: ".5" becomes "500000000", half a second in
      // nanoseconds. Nine digits at most also keep the value within int32_t.
      frac.resize(9, '0');
      nanos = static_cast<int32_t>(std::stol(frac));
    }
  }
  return model::Time::Date(y, mo, d, h, mi, sec, nanos, model::Zone::Local());
}

}  // namespace

// Strips ASCII blanks only; a text of nothing but blanks gives an empty string.
std::string TrimSpace(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n\v\f");
  return std::string(s.substr(b, e - b + 1));
}

// Changes only ASCII letters, so the bytes of other UTF-8 characters pass through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string OneLine(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "中a" has four bytes, two of
// them continuations, and counts 2.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string FormatG(double v) {
  return base::ShortestFloat(v);
}

// A display number may belong to several tasks. Then the error lists each with its uuid, and none
// is picked for the user.
base::Result<std::optional<domain::Task>> LookupTaskRefByDisplayID(App& app, int64_t number) {
  auto tasks = app.s.tasks->GetByDisplayID(app.ctx, number);
  if (!tasks) return base::Fail(tasks.error());
  if (tasks->empty()) return std::optional<domain::Task>{};
  if (tasks->size() == 1) return std::optional<domain::Task>((*tasks)[0]);
  return base::Fail(ambiguousNumber(number, *tasks));
}

// A leading '#' admits nothing but a number. Without it the uuid is tried first, so a uuid match
// wins over a task whose number is written the same way.
base::Result<std::optional<domain::Task>> LookupTaskRef(App& app, std::string_view origin, std::string_view ref) {
  if (!ref.empty() && ref[0] == '#') {
    auto n = parseNumber(ref.substr(1));
    if (!n) return base::Fail(badNumberRef(origin, ref));
    return LookupTaskRefByDisplayID(app, *n);
  }
  if (auto t = app.s.tasks->GetByUUID(app.ctx, ref); t) return std::optional<domain::Task>(std::move(*t));
  auto n = parseNumber(ref);
  if (!n) return std::optional<domain::Task>{};
  return LookupTaskRefByDisplayID(app, *n);
}

// Each call replaces `keys`, so indices from an earlier call no longer apply. A task named once by
// uuid and once by number gets two entries; compare tasks by UUID, not by index.
std::vector<base::Result<std::optional<size_t>>> RefLookups::resolve(App& app, std::string_view origin,
                                                                     std::span<const std::string> refs) {
  std::vector<base::Result<std::optional<size_t>>> out;
  out.reserve(refs.size());
  // Fallback for a failed bulk read: it starts over, dropping keys already collected, so that each
  // reference gets its own answer or error.
  auto oneByOne = [&] {
    keys.clear();
    out.clear();
    for (const auto& ref : refs) {
      auto t = LookupTaskRef(app, origin, ref);
      if (!t) {
        out.push_back(base::Fail(t.error()));
      } else if (!*t) {
        out.push_back(std::optional<size_t>{});
      } else {
        keys.push_back({std::move((*t)->UUID), std::move((*t)->Title), (*t)->DisplayID});
        out.push_back(std::optional<size_t>(keys.size() - 1));
      }
    }
    // `out` is captured by reference, so a plain return would copy it.
    return std::move(out);
  };
  // LookupTaskRef's two reads, each made once for every reference.
  std::vector<std::string> uuids;
  for (const auto& ref : refs)
    if (ref.empty() || ref[0] != '#') uuids.push_back(ref);
  auto byUUID = app.s.taskRepo->GetKeysByUUIDs(app.ctx, uuids);
  if (!byUUID) return oneByOne();
  keys = std::move(*byUUID);
  std::unordered_map<std::string, size_t> uuidAt;
  for (size_t i = 0; i < keys.size(); ++i) uuidAt.emplace(keys[i].UUID, i);
  std::vector<int64_t> numbers;
  for (const auto& ref : refs) {
    if (!ref.empty() && ref[0] == '#') {
      // A malformed number is passed over here; the last loop reports it at the reference's own
      // position.
      if (auto n = parseNumber(std::string_view(ref).substr(1))) numbers.push_back(*n);
    } else if (!uuidAt.count(ref)) {
      if (auto n = parseNumber(ref)) numbers.push_back(*n);
    }
  }
  // A number repeated in the references is asked for once: 7, 3, 7 becomes 3, 7. A key that came
  // back twice would look like two tasks sharing the number.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  auto byNumber = app.s.taskRepo->GetKeysByDisplayIDs(app.ctx, numbers);
  if (!byNumber) return oneByOne();
  std::unordered_map<int64_t, std::vector<size_t>> numberAt;
  for (auto& k : *byNumber) {
    const int64_t n = k.DisplayID.value_or(0);
    keys.push_back(std::move(k));
    numberAt[n].push_back(keys.size() - 1);
  }
  // Mirrors LookupTaskRefByDisplayID on the keys already read: no entry is no task, one is its
  // index, several are the ambiguity error.
  auto numbered = [&](int64_t n) -> base::Result<std::optional<size_t>> {
    auto it = numberAt.find(n);
    if (it == numberAt.end()) return std::optional<size_t>{};
    if (it->second.size() == 1) return std::optional<size_t>(it->second[0]);
    std::vector<sqlite::TaskKey> same;
    for (size_t i : it->second) same.push_back(keys[i]);
    return base::Fail(ambiguousNumber(n, same));
  };
  // Pushes exactly one answer per reference, in order, so out[i] belongs to refs[i].
  for (const auto& ref : refs) {
    if (!ref.empty() && ref[0] == '#') {
      auto n = parseNumber(std::string_view(ref).substr(1));
      if (!n) {
        out.push_back(base::Fail(badNumberRef(origin, ref)));
        continue;
      }
      out.push_back(numbered(*n));
    } else if (auto it = uuidAt.find(ref); it != uuidAt.end()) {
      out.push_back(std::optional<size_t>(it->second));
    } else if (auto n = parseNumber(ref)) {
      out.push_back(numbered(*n));
    } else {
      out.push_back(std::optional<size_t>{});
    }
  }
  return out;
}

base::Result<domain::Task> ResolveTask(App& app, std::string_view origin, std::string_view ref) {
  auto t = LookupTaskRef(app, origin, ref);
  if (!t) return base::Fail(t.error());
  if (*t) return std::move(**t);
  // A '#' reference that does not parse has already failed in LookupTaskRef, so the number is
  // present here.
  if (!ref.empty() && ref[0] == '#') return base::Fail(base::Sprintf("找不到 #%d", *parseNumber(ref.substr(1))));
  return base::Fail(base::Sprintf("%s 找不到任务 %s", std::string(origin), std::string(ref)));
}

base::Result<ResolvedRef> ResolveTaskRef(App& app, std::string_view origin, std::string_view ref) {
  auto t = ResolveTask(app, origin, ref);
  if (!t) return base::Fail(t.error());
  return ResolvedRef{t->UUID, TaskLabel(*t)};
}

std::string NumberLabel(const std::optional<int64_t>& displayID) {
  return displayID ? fmt::format("#{}", *displayID) : "#-";
}

std::string TaskLabel(const domain::Task& t) {
  return NumberLabel(t.DisplayID) + " " + t.Title;
}

// A value outside 0 to 3 gets the "unknown" label and no error, so a task can still be shown.
std::string StatusLabel(int64_t status) {
  switch (status) {
    case 0: return "待办";
    case 1: return "进行中";
    case 2: return "已完成";
    case 3: return "放弃";
    default: return "未知";
  }
}

// An empty description or parent is left out, while a missing number stays as an explicit null.
// Consumers must allow for both forms.
nlohmann::json TaskToMap(const domain::Task& t) {
  nlohmann::json m = nlohmann::json::object();
  m["assignee_uuid"] = t.AssigneeUUID;
  if (!t.Description.empty()) m["description"] = t.Description;
  m["display_id"] = t.DisplayID ? nlohmann::json(*t.DisplayID) : nlohmann::json(nullptr);
  if (t.ParentTaskUUID && !t.ParentTaskUUID->empty()) m["parent_uuid"] = *t.ParentTaskUUID;
  m["points"] = t.Points;
  m["priority"] = t.Priority;
  m["status"] = StatusLabel(static_cast<int64_t>(t.Status));
  m["tags"] = TagsToMaps(t.Tags);
  m["title"] = t.Title;
  m["uuid"] = t.UUID;
  return m;
}

// Takes a copy, so the caller's order is untouched. Names compare by bytes ("B" before "a"), and
// equal names keep their given order.
std::vector<domain::Tag> SortedTags(std::vector<domain::Tag> tags) {
  std::stable_sort(tags.begin(), tags.end(),
                   [](const domain::Tag& a, const domain::Tag& b) { return a.Name < b.Name; });
  return tags;
}

nlohmann::json TagToMap(const domain::Tag& t) {
  return {{"uuid", t.UUID}, {"name", t.Name}, {"color", t.Color}, {"task_count", t.TaskCount}};
}

nlohmann::json TagsToMaps(const std::vector<domain::Tag>& tags) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& t : SortedTags(tags)) arr.push_back(TagToMap(t));
  return arr;
}

// Ignores surrounding blanks and ASCII case, so " Work " finds "work"; the first match in the
// given order wins. A blank name matches nothing.
std::optional<domain::Tag> FindTagByNameFold(const std::vector<domain::Tag>& tags, std::string_view name) {
  const std::string want = Lower(TrimSpace(name));
  if (want.empty()) return std::nullopt;
  for (const auto& t : tags)
    if (Lower(TrimSpace(t.Name)) == want) return t;
  return std::nullopt;
}

std::string TagNames(const std::vector<domain::Tag>& tags) {
  std::string out;
  for (const auto& t : SortedTags(tags)) out += (out.empty() ? "" : ", ") + t.Name;
  return out;
}

// Case is ignored but blanks are not trimmed: "DONE" gives 2, " done" is an error.
base::Result<int64_t> ParseUpdateStatus(std::string_view text) {
  const std::string w = Lower(text);
  if (w == "todo") return 0;
  if (w == "progress" || w == "in-progress" || w == "in_progress") return 1;
  if (w == "done") return 2;
  if (w == "discard") return 3;
  return base::Fail(base::Sprintf("--status %q 不合法：可选 todo / in_progress / done / discard", std::string(text)));
}

int64_t LenientStatus(std::string_view text) {
  const std::string w = Lower(text);
  if (w == "done") return 2;
  if (w == "discard") return 3;
  if (w == "progress" || w == "in-progress" || w == "in_progress") return 1;
  return 0;
}

// RFC 3339 goes first, so a zone in the text is honoured. "2024-03-05T09:30:00" has none and falls
// to the local date-time form; a bare date means local midnight.
base::Result<model::Time> ParseCLIDate(std::string_view flag, std::string_view text) {
  if (auto t = model::ParseRFC3339(text); t) return *t;
  if (auto t = parseLocal(text, true)) return *t;
  if (auto t = parseLocal(text, false)) return *t;
  return base::Fail(
      base::Sprintf("%s 的取值无法解析：%q（要 YYYY-MM-DD 或 RFC3339）", std::string(flag), std::string(text)));
}

base::Status ValidatePriority(int64_t priority) {
  if (priority >= 0 && priority <= 4) return {};
  return base::Fail(base::Sprintf("--priority %d 超出范围：可选 0（未设）、1（低）、2、3、4（紧急）", priority));
}

base::Status ValidatePoints(double points) {
  // NaN passes every comparison; it is out of range like infinity.
  if (!std::isfinite(points) || points < 0 || points > 10)
    return base::Fail(base::Sprintf("--points %s 超出范围：取值 0 ~ 10（人天）", FormatG(points)));
  // Binary fractions rarely scale exactly: 0.29 * 100 comes out just below 29, hence the
  // tolerance. 0.125 gives 12.5, half a unit from a whole number, and is refused.
  const double centi = points * 100;
  if (std::fabs(centi - std::round(centi)) > 1e-9)
    return base::Fail(base::Sprintf("--points %s 精度超限：最多两位小数（0.01 人天）", FormatG(points)));
  return {};
}

// Trims before comparing, so " a", "b", "a " gives "a", "b" with first places kept. Case still
// counts, "Work" and "work" both stay, and one blank name fails the whole list.
base::Result<std::vector<std::string>> NormalizeTagNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    std::string t = TrimSpace(n);
    if (t.empty()) return base::Fail("标签名不能为空");
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace vostrel::cli
