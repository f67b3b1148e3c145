// Row rules of the merge: deletion, soft-delete normalisation, business keys,
// value equality, tier tables, row keys and the restore refusal.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/base/gofmt.h"
#include "core/domain/unixtime.h"
#include "core/repository/sqlite/db/redact.h"
#include "core/service/offline/merge_plan.h"
#include "core/service/offline/merge_text.h"

namespace vostrel::service {

// nullopt stands for All, so a caller must not read it as an empty set. Every other result holds
// the eight task and tag tables, and comments and change logs join them only through their own
// flags.
std::optional<TableSet> TierSet::Tables() const {
  if (All) return std::nullopt;
  TableSet out = {"tasks",     "task_tree",         "tags",        "entity_tags",
                  "task_tags", "task_dependencies", "task_emojis", "task_drafts"};
  if (Comments) out.insert("task_comments");
  if (ChangeLogs) out.insert("task_change_logs");
  return out;
}

base::Error restorePlanError(std::string message) {
  return ErrRestorePlan(std::move(message)).withCode(std::string(kRestorePlanRejectedCode));
}

// The column order is part of the row key: restoreRowKey joins the values in this order and
// selectRowJSON binds them in it. Reordering the columns of a table would give its rows keys that
// no longer match those already in the journal. An unregistered table gives nullptr.
const std::vector<std::string>* restoreTableKeys(std::string_view table) {
  // Allocated once and never destroyed, so the pointers handed out stay valid until the process
  // ends. std::less<> lets find take a string_view without building a string.
  static const std::map<std::string, std::vector<std::string>, std::less<>>& kKeys = *new std::map<std::string, std::vector<std::string>, std::less<>>{
      {"tasks", {"uuid"}},
      {"task_tree", {"task_uuid"}},
      {"tags", {"uuid"}},
      {"entity_tags", {"entity_type", "entity_uuid", "tag_uuid"}},
      {"task_tags", {"task_uuid", "tag_uuid"}},
      {"task_emojis", {"task_uuid", "emoji"}},
      {"task_dependencies", {"uuid"}},
      {"task_drafts", {"uuid"}},
      {"task_comments", {"uuid"}},
      {"task_change_logs", {"uuid"}},
  };
  auto it = kKeys.find(table);
  return it == kKeys.end() ? nullptr : &it->second;
}

// Takes the values in the column order of restoreTableKeys: task_tags with t1 and g1 gives t1,
// 0x1F, g1. An unknown table or a wrong number of values ends the process, so rows from plan data
// go through rowKeyString, which checks both first.
std::string restoreRowKey(std::string_view table, const std::vector<std::string>& values) {
  const auto* keys = restoreTableKeys(table);
  if (!keys) {
    std::fputs(base::Sprintf("restoreRowKey: 表 %q 未在 restoreTableKeys 登记\n", table).c_str(), stderr);
    std::abort();
  }
  if (keys->size() != values.size()) {
    std::fputs(base::Sprintf("restoreRowKey(%q): 期望 %d 个业务键，实际 %d 个\n", table, keys->size(), values.size())
                   .c_str(),
               stderr);
    std::abort();
  }
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    // The separator keeps the pairs (ab, c) and (a, bc) from joining to the same key.
    if (i) out.push_back('\x1f');
    out += values[i];
  }
  return out;
}

// A missing column and NULL both mean alive, as does an integer of 0 or below. Text and blobs are
// judged by being non-empty, and their content is not parsed here.
bool isDeleted(const domain::Row& row) {
  auto it = row.find("deleted_at");
  if (it == row.end()) return false;
  const auto& v = it->second;
  if (std::holds_alternative<std::monostate>(v)) return false;
  if (auto* i = std::get_if<int64_t>(&v)) return *i > 0;
  if (auto* s = std::get_if<std::string>(&v)) return !s->empty();
  if (auto* b = std::get_if<model::Blob>(&v)) return !b->empty();
  return true;
}

namespace {

// Names the table, column, business key, value and kind, so that the one row that stops the import
// can be found in the source database.
base::Error errLegacyDeletedAt(std::string_view table, std::string_view column, const domain::Row& row,
                               const model::DbValue& value, std::string_view reason) {
  return base::Error(base::Sprintf(
      "%s.%s 归一失败（%s，值 %s 的类型是 %s）：%s。离线包里的软删列只认整数毫秒或时间文本（驱动形态 / RFC3339 / "
      "纯数字文本），导入不会跳过这一行 —— 请先修好源库再导入",
      table, column, rowBusinessKey(row), printValue(value), goTypeOf(value), reason));
}

// Alive values (0 and below) are stored as NULL, as every live query expects.
model::DbValue aliveAsNull(int64_t ms) { return ms > 0 ? model::DbValue{ms} : model::DbValue{}; }

}  // namespace

// Brings each accepted form down to NULL or positive milliseconds. Integers, whole reals and digit
// text are taken as milliseconds, other text is parsed as a time, and a value that fits none of
// these fails the call.
base::Result<model::DbValue> normalizeLegacyDeletedAt(const base::Ctx&, std::string_view table,
                                                      std::string_view column, const domain::Row& row,
                                                      const model::DbValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return model::DbValue{};
  if (auto* i = std::get_if<int64_t>(&value)) return aliveAsNull(*i);
  if (auto* d = std::get_if<double>(&value)) {
    // The bound is 2^63, the first real too large for int64_t, and casting it would be undefined.
    // NaN and the infinities are refused here as well, so the cast below sees only whole numbers
    // in range.
    if (!std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) >= 9.2233720368547758e18)
      return base::Fail(errLegacyDeletedAt(table, column, row, value, "带小数的数字"));
    return aliveAsNull(static_cast<int64_t>(*d));
  }
  std::string text;
  if (auto* s = std::get_if<std::string>(&value)) text = *s;
  if (auto* b = std::get_if<model::Blob>(&value)) text.assign(b->begin(), b->end());
  // Empty text and an empty blob mean not deleted, the same answer isDeleted gives.
  if (text.empty()) return model::DbValue{};
  // Digits are milliseconds as they stand.
  {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      int64_t ms = 0;
      // from_chars accepts a leading minus but no plus, so a plus is stepped over: +5 gives 5,
      // while -5 parses as it stands and ends as NULL.
      const char* b = text.data() + (text.front() == '+' ? 1 : 0);
      const auto [p, ec] = std::from_chars(b, text.data() + text.size(), ms);
      // Digits that overflow int64_t are not refused at this point; they fall through to the time
      // parser below, which decides.
      if (ec == std::errc() && p == text.data() + text.size()) return aliveAsNull(ms);
    }
  }
  domain::UnixTime t;
  if (auto s = t.Scan(model::DbValue{text}); !s)
    return base::Fail(errLegacyDeletedAt(table, column, row, value, s.error().message()));
  if (t.IsZero()) return model::DbValue{};
  return aliveAsNull(t.UnixMilli());
}

// Labels a row for messages without knowing its table. A non-null uuid is enough alone; otherwise
// the key columns present are joined, as in task_uuid=t1 tag_uuid=g1.
std::string rowBusinessKey(const domain::Row& row) {
  if (auto it = row.find("uuid"); it != row.end() && !model::IsNull(it->second))
    return "uuid=" + printValue(it->second);
  std::string out;
  for (std::string_view col : {"task_uuid", "tag_uuid", "op_uuid", "emoji", "key"}) {
    auto it = row.find(col);
    if (it == row.end() || model::IsNull(it->second)) continue;
    if (!out.empty()) out.push_back(' ');
    out += std::string(col) + "=" + printValue(it->second);
  }
  return out.empty() ? "（该行没有业务键）" : out;
}

// NULL equals only NULL. Numbers compare as reals, so integer 5 equals real 5.0, but neither
// equals the text 5.
bool sameValue(const model::DbValue& a, const model::DbValue& b) {
  const bool an = model::IsNull(a);
  const bool bn = model::IsNull(b);
  if (an || bn) return an && bn;
  const auto num = [](const model::DbValue& v) -> std::optional<double> {
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
  };
  const auto na = num(a);
  const auto nb = num(b);
  if (na || nb) return na && nb && *na == *nb;
  // Only text and blobs get this far, and variant equality compares the kind before the content.
  return a == b;
}

std::vector<std::string> dedupSorted(std::vector<std::string> v) {
  // std::unique drops only neighbouring duplicates, so the sort has to come before it.
  std::erase(v, std::string());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

bool isImportablePreference(std::string_view key) {
  static constexpr std::string_view kPreferences[] = {
      "max_task_depth",          "recent_tag_count",        "cockpit_review_parent_uuid",
      "cockpit_review_tag_query", "sync_poll_interval_seconds", "card_carousel_interval_seconds",
      "cockpit_show_today_tasks", "cockpit_show_tag_dist",   "cockpit_show_trend",
      "cockpit_show_ai_calls",   "cockpit_show_workload",   "archive_include_in_list"};
  if (std::find(std::begin(kPreferences), std::end(kPreferences), key) == std::end(kPreferences)) return false;
  // Being on the list is not enough: a listed key that looks like a credential is still refused.
  return !sqlite::settingLooksLikeCredential(key);
}

}  // namespace vostrel::service
