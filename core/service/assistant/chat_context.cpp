// What the model sees besides the user's words: referenced tasks (explicit,
// by display number, and recent in the session), their children, counts, a
// pending shared chat and the session's task picture.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "core/base/gojson.h"
#include "core/base/utf8.h"
#include "core/domain/apptime.h"
#include "core/service/assistant/chat_engine.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// An index at or past the end answers false, as in the two helpers below, so the scanning loops
// can run off the text without a bounds check of their own.
bool digitAt(std::string_view s, size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}
bool asciiWsAt(std::string_view s, size_t i) {
  return i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\f' || s[i] == '\r');
}
bool idCharAt(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  const char c = s[i];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Callers pass between one and six digits, so std::stoll can neither throw nor overflow. Leading
// zeros vanish ("007" gives 7), zero itself is dropped, and a number already in the list keeps its
// first place.
void addNumber(std::vector<int64_t>& out, std::string_view digits) {
  const int64_t n = std::stoll(std::string(digits));
  if (n >= 1 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
}

// Matches of "(?i)uuid:\s*([A-Za-z0-9_-]{21})", in order.
std::vector<std::string> uuidMentions(std::string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 5 <= s.size(); ++i) {
    std::string head(s.substr(i, 5));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (head != "uuid:") continue;
    size_t j = i + 5;
    while (asciiWsAt(s, j)) ++j;
    size_t k = j;
    while (k - j < 21 && idCharAt(s, k)) ++k;
    // Exactly 21 id characters are taken, and a longer run still matches by its first 21. After a
    // match the scan resumes right behind the id; after a failure it moves on by one byte, so a
    // later "uuid:" is still found.
    if (k - j == 21) {
      out.emplace_back(s.substr(j, 21));
      i = k - 1;
    }
  }
  return out;
}

// The list keeps first-seen order and the set answers membership, so both must cover the same ids:
// a caller that starts with a filled list has to fill the set from it too. Empty ids are ignored.
void addOnce(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& v) {
  if (!v.empty() && seen.insert(v).second) list.push_back(v);
}

std::string statusText(domain::Status s) {
  switch (s) {
    case domain::Status::Todo: return "待办";
    case domain::Status::InProgress: return "进行中";
    case domain::Status::Done: return "已完成";
    case domain::Status::Abandoned: return "放弃";
  }
  return "未知";
}

// The calendar day is read in the app's zone, because an instant late in the evening UTC can
// already belong to the next day there.
std::string dayOf(const model::Time& t) {
  const model::Civil c = t.In(domain::AppZone()).Reading();
  return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

// Dumping to text and parsing again turns the ordered record into a plain Json. The replace
// handler matters: with the default one, a title holding invalid UTF-8 would make dump throw,
// while here the bad bytes become U+FFFD.
model::Json taskJSON(const domain::Task& t) {
  model::OJson o = t;
  return model::Json::parse(o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

model::Json nodeJSON(const domain::TaskNode& n) {
  model::OJson o = n;
  return model::Json::parse(o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The tasks one build reads, each once: a parent shared by many recent
// tasks (the Inbox, with its children counted) is read a single time.
class TaskReads {
 public:
  TaskReads(TaskService& tasks, const base::Ctx& ctx) : tasks_(tasks), ctx_(ctx) {}
  // Seeds the cache with a task the caller already holds, which saves a read. An entry that is
  // already there is kept as it is.
  void known(const domain::Task& t) { read_.try_emplace(t.UUID, t); }
  const domain::Task* get(const std::string& uuid) {
    auto it = read_.find(uuid);
    if (it == read_.end()) {
      // A failed read is stored as an empty optional, so asking again for the same id returns null
      // without another call to the task service.
      auto t = tasks_.GetByUUID(ctx_, uuid);
      it = read_.emplace(uuid, t ? std::optional<domain::Task>(std::move(*t)) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
  }

 private:
  TaskService& tasks_;
  const base::Ctx& ctx_;
  std::map<std::string, std::optional<domain::Task>> read_;
};

// The children of one referenced parent kept in the document so far.
struct ChildList {
  std::string parent;
  // Starts as the counted number of children, and the difference to kept.size() is what the
  // closing note reports. Zero means the parent is left out of both the size sum and the result.
  int64_t total = 0;
  std::vector<model::Json> kept;
  size_t keptBytes = 0;  // their encodings, without separators
};

// Sizes are measured on the GoJson encoding, so budget sums must use this function and not the
// length of a nlohmann dump.
size_t encodedSize(const model::Json& j) {
  return base::GoJson(j).size();
}

// The document's size once "task_children" holds the lists, from the size
// of the document without the key and the encodings of the lists' parts.
size_t sizeWithChildren(size_t withoutKey, const std::vector<ChildList>& lists) {
  static const size_t key = encodedSize(model::Json("task_children")) + 1;
  size_t obj = 2, entries = 0;
  for (const auto& l : lists) {
    if (l.total == 0) continue;  // left out
    ++entries;
    const size_t k = l.kept.size();
    // Two brackets, the children, and the commas between them: two kept children of 300 and 310
    // bytes make 2 + 610 + 1 = 613. If more children exist, the note adds its own encoding and one
    // more comma, or no comma when nothing was kept.
    size_t list = 2 + l.keptBytes + (k > 0 ? k - 1 : 0);
    if (static_cast<int64_t>(k) < l.total)
      list += encodedSize(MoreChildrenText(l.total - static_cast<int64_t>(k))) + (k > 0 ? 1 : 0);
    obj += encodedSize(model::Json(l.parent)) + 1 + list;
  }
  if (entries > 1) obj += entries - 1;
  // "}" becomes ",\"task_children\":{…}}": the document always holds other keys.
  return withoutKey + 1 + key + obj;
}

}  // namespace

// Both the size calculation and the finished list take the note from here, so its wording can
// change without the two drifting apart.
model::Json MoreChildrenText(int64_t more) {
  return fmt::format("…还有 {} 个子任务未列出", more);
}

// Works in two passes over the text, first the marked numbers and then the numbers after a moving
// verb. Results are therefore grouped by pass, not by position, and addNumber removes repeats
// across both.
std::vector<int64_t> ExtractDisplayIDMentions(std::string_view text) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Whitespace may stand between the mark and the number, so "# 42" gives 42. At most six digits
    // are read: "#1234567" gives 123456, and the scan goes on at the 7.
    if (text[i] != '#' && text[i] != '@') continue;
    size_t j = i + 1;
    while (asciiWsAt(text, j)) ++j;
    size_t k = j;
    while (k - j < 6 && digitAt(text, k)) ++k;
    if (k > j) {
      addNumber(out, text.substr(j, k - j));
      i = k - 1;
    }
  }
  static constexpr std::string_view verbs[] = {"移到", "移动到", "挪到", "放到", "移入", "作为", "成为"};
  for (size_t i = 0; i < text.size();) {
    std::string_view verb;
    for (auto v : verbs)
      if (text.substr(i).starts_with(v)) {
        verb = v;
        break;
      }
    if (verb.empty()) {
      ++i;
      continue;
    }
    size_t j = i + verb.size();
    int gap = 0;
    // Counts whole UTF-8 characters between verb and number, not bytes. The loop may run to a gap
    // of seven, which is how the check below recognises that the number was too far away.
    while (j < text.size() && !digitAt(text, j) && gap <= 6) {
      j += base::utf8::Decode(text, j).len;
      ++gap;
    }
    size_t k = j;
    while (k - j < 6 && digitAt(text, k)) ++k;
    // Without a mark, at least three digits are needed: "移到任务128" has a gap of two and gives 128,
    // while "移到 12" gives nothing. On failure the scan resumes just behind the verb, so another
    // verb inside the gap can still match.
    if (gap <= 6 && k - j >= 3) {
      addNumber(out, text.substr(j, k - j));
      i = k;
    } else {
      i += verb.size();
    }
  }
  return out;
}

std::vector<std::string> ExtractRecentTaskUUIDs(const std::vector<domain::ChatMessage>& msgs) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  int looked = 0;
  // Walks from the end of the list, so ids from the latest summaries come first. The limit of ten
  // counts non-empty summaries, not messages; ordinary messages in between are skipped without
  // using it up.
  for (auto it = msgs.rbegin(); it != msgs.rend() && looked < 10; ++it) {
    if (!it->Compressed || it->CompressedSummary.empty()) continue;
    ++looked;
    for (const auto& u : uuidMentions(it->CompressedSummary)) addOnce(out, seen, u);
  }
  return out;
}

// Entry point for callers that have no read cache. It makes one and seeds it with the referenced
// tasks, so those are not fetched again; BuildContext passes its own cache to sessionTaskContext
// instead.
domain::SessionTaskContext ChatEngine::BuildSessionTaskContext(const base::Ctx& ctx,
                                                               const std::vector<domain::ChatMessage>& msgs,
                                                               const std::vector<domain::Task>& referenced) {
  TaskReads reads(*deps_.tasks, ctx);
  for (const auto& t : referenced) reads.known(t);
  return sessionTaskContext(ctx, msgs, referenced, [&](const std::string& uuid) { return reads.get(uuid); });
}

domain::SessionTaskContext ChatEngine::sessionTaskContext(
    const base::Ctx& ctx, const std::vector<domain::ChatMessage>& msgs, const std::vector<domain::Task>& referenced,
    const std::function<const domain::Task*(const std::string&)>& read) {
  // The order of these loops is a priority, because the brief list below stops at fifteen: ids
  // from summaries, then task refs, then ids written in text, then task_ref segments, and last the
  // referenced tasks. An id found by several sources keeps its earliest place.
  std::vector<std::string> candidates;
  std::set<std::string> seen;
  for (const auto& m : msgs)
    if (m.Compressed)
      for (const auto& u : uuidMentions(m.CompressedSummary)) addOnce(candidates, seen, u);
  for (const auto& m : msgs)
    if (!m.Compressed)
      for (const auto& u : m.TaskRefs) addOnce(candidates, seen, u);
  for (const auto& m : msgs) {
    if (m.Compressed) continue;
    for (const auto& u : uuidMentions(m.Content)) addOnce(candidates, seen, u);
    for (const auto& s : m.Segments)
      if (!s.Text.empty())
        for (const auto& u : uuidMentions(s.Text)) addOnce(candidates, seen, u);
  }
  for (const auto& m : msgs)
    if (!m.Compressed)
      for (const auto& s : m.Segments)
        if (s.Type == "task_ref") addOnce(candidates, seen, s.TaskUUID);
  for (const auto& t : referenced) addOnce(candidates, seen, t.UUID);

  domain::SessionTaskContext out;
  std::map<std::string, int> childCount;
  std::vector<std::string> parentOrder;
  for (const auto& uuid : candidates) {
    const domain::Task* t = read(uuid);
    if (!t) continue;
    domain::TaskBrief b;
    b.UUID = t->UUID;
    b.Title = t->Title;
    b.DisplayID = t->DisplayID.value_or(0);
    b.Depth = t->Depth;
    b.Status = statusText(t->Status);
    if (!t->StartDate.IsZero()) b.StartDate = dayOf(t->StartDate);
    if (!t->DueDate.IsZero()) b.DueDate = dayOf(t->DueDate);
    if (t->ParentTaskUUID && !t->ParentTaskUUID->empty()) {
      b.ParentUUID = *t->ParentTaskUUID;
      if (const domain::Task* p = read(b.ParentUUID)) b.ParentTitle = p->Title;
      // The parent joins parentOrder when its first child is counted, which gives ties between
      // parents a stable order.
      if (childCount[b.ParentUUID]++ == 0) parentOrder.push_back(b.ParentUUID);
    }
    // No break at fifteen: later candidates no longer get a brief but still count towards their
    // parent, so the active parent reflects all candidates that could be read.
    if (out.RecentTasks.size() < 15) out.RecentTasks.push_back(std::move(b));
  }
  std::string best;
  int bestCount = 0;
  for (const auto& p : parentOrder)
    if (childCount[p] > bestCount) best = p, bestCount = childCount[p];
  // A single child does not make a parent active; the fields then stay empty. The title is taken
  // from a brief if one has it, otherwise from the parent itself, since its children may all lie
  // past the fifteenth brief.
  if (bestCount >= 2) {
    out.ActiveParentUUID = best;
    for (const auto& b : out.RecentTasks)
      if (b.ParentUUID == best && !b.ParentTitle.empty()) out.ActiveParentTitle = b.ParentTitle;
    if (out.ActiveParentTitle.empty())
      if (const domain::Task* p = read(best)) out.ActiveParentTitle = p->Title;
  }
  tclog::WithContext(ctx).Debug("built session task context", "taskCount", out.RecentTasks.size(), "activeParent",
                                out.ActiveParentUUID, "activeParentCount", bestCount);
  return out;
}

// Gathers tasks in a fixed order: the caller's refs, then those from recent messages, then numbers
// found in the text. All sources share one read cache, and failed reads shrink the context instead
// of failing the turn.
TurnContext ChatEngine::BuildContext(const base::Ctx& ctx, int64_t sessionID, const std::vector<std::string>& taskRefs,
                                     std::string_view text) {
  auto log = tclog::WithContext(ctx);
  TurnContext tc;
  TaskReads reads(*deps_.tasks, ctx);
  std::vector<domain::Task> referenced;
  std::set<std::string> inDoc;
  // Keeps three things in step: the tasks for the document, the ids already in it, and the map
  // from display number to id, whose form matches what buildSegmentsFromText takes for resolving
  // "@12 title".
  auto addReferenced = [&](const domain::Task& t) {
    referenced.push_back(t);
    inDoc.insert(t.UUID);
    if (t.DisplayID) tc.DisplayIDs[*t.DisplayID] = t.UUID;
  };
  // Parents whose children go in last, once the rest of the document is known.
  std::vector<std::string> parents;
  // True as soon as the caller passes refs, even if none can be read. The document then carries an
  // empty "referenced_tasks" list, while a turn with no refs from any source lacks the key.
  bool hasRefs = !taskRefs.empty();
  for (const auto& uuid : taskRefs) {
    const domain::Task* t = reads.get(uuid);
    if (!t) continue;
    addReferenced(*t);
    // Children are listed just for tasks the caller referenced directly, not for those found
    // through history or numbers, and not at all without a tree service. The search keeps a
    // repeated ref from listing its children twice.
    if (t->ChildrenCount > 0 && deps_.tree && std::find(parents.begin(), parents.end(), t->UUID) == parents.end())
      parents.push_back(t->UUID);
  }
  // The key is set on failure too, as null. That also helps guarantee what sizeWithChildren relies
  // on, a document that is not empty before the children go in.
  if (auto stats = deps_.tasks->GetStats(ctx)) tc.Doc["stats"] = *stats;
  else tc.Doc["stats"] = nullptr;

  std::vector<domain::ChatMessage> recent;
  if (auto r = deps_.chat->GetRecentMessages(ctx, sessionID, deps_.maxContext)) recent = std::move(*r);

  std::vector<std::string> collected = ExtractRecentTaskUUIDs(recent);
  std::set<std::string> seen(collected.begin(), collected.end());
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    // Checked between messages, so ids from the summaries alone may already exceed five, and the
    // last message read adds all its ids.
    if (collected.size() >= 5) break;
    for (const auto& u : it->TaskRefs) addOnce(collected, seen, u);
    for (const auto& s : it->Segments)
      if (s.Type == "task_ref") addOnce(collected, seen, s.TaskUUID);
  }
  for (const auto& uuid : collected) {
    // The second test also skips refs that could not be read above; those are not in inDoc.
    if (inDoc.contains(uuid) || std::find(taskRefs.begin(), taskRefs.end(), uuid) != taskRefs.end()) continue;
    if (const domain::Task* t = reads.get(uuid)) {
      addReferenced(*t);
      hasRefs = true;
    }
  }
  if (!text.empty()) {
    for (int64_t n : ExtractDisplayIDMentions(text)) {
      // One number can resolve to several tasks, and each that is not yet in the document is
      // added.
      auto found = deps_.tasks->GetByDisplayID(ctx, n);
      if (!found) continue;
      for (const auto& t : *found) {
        if (inDoc.contains(t.UUID)) continue;
        log.Debug("resolved display_id mention", "displayID", n, "uuid", t.UUID, "title", t.Title);
        reads.known(t);
        addReferenced(t);
        hasRefs = true;
      }
    }
  }
  if (hasRefs) {
    model::Json list = model::Json::array();
    for (const auto& t : referenced) list.push_back(taskJSON(t));
    tc.Doc["referenced_tasks"] = std::move(list);
  }
  if (sessionID > 0) {
    auto s = deps_.sessions->GetSessionByID(ctx, sessionID);
    if (!s) {
      log.Warn("buildContext GetSessionByID failed", "sessionID", sessionID, "error", s.error().message());
    } else {
      log.Debug("buildContext shareCard check", "sessionID", sessionID, "hasShareCard", s->ShareCard.has_value(),
                "status", s->ShareCard ? s->ShareCard->Status : std::string("nil"));
      // The shared text goes in only while the card is pending; with another status it stays out
      // of the document. A session that cannot be loaded is logged and the build goes on without
      // it.
      if (s->ShareCard && s->ShareCard->Status == "pending") {
        tc.Doc["shared_from_wechat"] = s->ShareCard->Text;
        log.Info("buildContext injected shared_from_wechat", "textLen", s->ShareCard->Text.size());
      }
    }
  }
  model::OJson stc = sessionTaskContext(ctx, recent, hasRefs ? referenced : std::vector<domain::Task>{},
                                        [&](const std::string& uuid) { return reads.get(uuid); });
  tc.Doc["session_task_context"] =
      model::Json::parse(stc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  tc.History = compressor_.GetCompressedHistory(recent);
  // Must stay after the last other write to Doc: the size passed here is what the children are
  // fitted around, so a key added later would push the document over the budget. History is held
  // outside Doc and is not counted.
  if (!parents.empty()) {
    model::Json children = childrenWithinBudget(ctx, parents, encodedSize(tc.Doc));
    if (!children.empty()) tc.Doc["task_children"] = std::move(children);
  }
  return tc;
}

// The referenced parents' children in sibling order, parent after parent, as
// many as the budget holds beside the rest of the document; a cut list ends
// with how many were left out. Pages are read only while they can still fit.
model::Json ChatEngine::childrenWithinBudget(const base::Ctx& ctx, const std::vector<std::string>& parents,
                                             size_t withoutKey) {
  constexpr size_t kSmallestChild = 200;  // bytes of a child's record with empty texts, rounded down
  std::vector<ChildList> lists;
  // Parents whose count fails or is zero get no list.
  for (const auto& uuid : parents) {
    auto n = deps_.tree->CountChildren(ctx, uuid);
    if (n && *n > 0) lists.push_back({uuid, *n, {}, 0});
  }
  // Measured with no children kept, so the closing notes of all parents are reserved before the
  // first child is placed. If that alone exceeds the budget, no page is read and each list
  // consists of its note.
  bool full = sizeWithChildren(withoutKey, lists) > kChatBudgetBytes;
  for (size_t i = 0; i < lists.size() && !full; ++i) {
    ChildList& l = lists[i];
    while (!full && static_cast<int64_t>(l.kept.size()) < l.total) {
      const size_t used = sizeWithChildren(withoutKey, lists);
      // Asks for one child more than could fit. With 1000 bytes left, 1000 / 200 + 1 = 6 are
      // requested, and the sixth either shows that the budget is full or is not there. The min
      // keeps the unsigned subtraction from wrapping, and a page holds at most 64.
      const auto room = static_cast<int64_t>((kChatBudgetBytes - std::min(used, kChatBudgetBytes)) / kSmallestChild + 1);
      // The number kept doubles as the page offset. This works because children are kept without
      // gaps: the first one that does not fit ends the whole fill.
      auto page = deps_.tree->GetChildrenPage(ctx, l.parent, static_cast<int64_t>(l.kept.size()), std::min(room, int64_t{64}));
      if (!page || page->empty()) {
        // A failed read leaves the parent out; a list that ended early is as long as it was read.
        if (!page) l.total = 0, l.kept.clear(), l.keptBytes = 0;
        else l.total = static_cast<int64_t>(l.kept.size());
        break;
      }
      for (const auto& node : *page) {
        model::Json child = nodeJSON(node);
        const size_t bytes = encodedSize(child);
        l.kept.push_back(std::move(child));
        l.keptBytes += bytes;
        // Tested after adding, since a child changes more than its own bytes: the number in the
        // note changes, and with the last child the note disappears. On overflow the child and its
        // bytes are taken back together, and later parents are left with their notes.
        if (sizeWithChildren(withoutKey, lists) > kChatBudgetBytes) {
          l.kept.pop_back();
          l.keptBytes -= bytes;
          full = true;
          break;
        }
      }
    }
  }
  model::Json out = model::Json::object();
  // With 12 of 40 children kept, the array has 13 entries, the last being the note about 28 more.
  // If no parent has a list, the result is an empty object and BuildContext omits the key.
  for (auto& l : lists) {
    if (l.total == 0) continue;
    const auto kept = static_cast<int64_t>(l.kept.size());
    if (kept < l.total)
      tclog::WithContext(ctx).Debug("buildContext task_children cut to budget", "parent", l.parent, "kept", kept,
                                    "total", l.total);
    model::Json list = model::Json::array();
    for (auto& c : l.kept) list.push_back(std::move(c));
    if (kept < l.total) list.push_back(MoreChildrenText(l.total - kept));
    out[l.parent] = std::move(list);
  }
  return out;
}

// Splits text into plain parts and task references. With 12 in ids, "看 @12 买菜 吧" becomes the text
// "看 ", a reference titled "买菜" and the text " 吧".
std::vector<domain::Segment> ChatEngine::buildSegmentsFromText(std::string_view text,
                                                               const std::map<int64_t, std::string>& ids) const {
  std::vector<domain::Segment> out;
  auto plain = [&](std::string_view t) {
    if (t.empty()) return;
    domain::Segment s;
    s.Type = "text";
    s.Text = std::string(t);
    out.push_back(std::move(s));
  };
  // Empty input still yields one empty text segment, so callers get at least one element.
  if (text.empty()) {
    out.push_back({.Type = "text"});
    return out;
  }
  size_t last = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Stricter than ExtractDisplayIDMentions: '#' does not count, and the digits must follow '@'
    // directly.
    if (text[i] != '@' || !digitAt(text, i + 1)) continue;
    size_t j = i + 1;
    while (digitAt(text, j)) ++j;
    size_t k = j;
    while (asciiWsAt(text, k)) ++k;
    // A number without whitespace and a title behind it, such as "@12" at the end, is no
    // reference. Since last is not moved, it stays inside the surrounding plain text.
    if (k == j || k >= text.size()) continue;
    size_t e = k;
    while (e < text.size() && !asciiWsAt(text, e)) ++e;
    plain(text.substr(last, i - last));
    const std::string digits(text.substr(i + 1, j - i - 1));
    // Up to 18 digits fit in int64_t. Longer runs become -1, because std::stoll could throw on
    // them.
    const int64_t n = digits.size() > 18 ? -1 : std::stoll(digits);
    if (auto it = ids.find(n); it != ids.end()) {
      domain::Segment s;
      s.Type = "task_ref";
      s.TaskUUID = it->second;
      s.Title = std::string(text.substr(k, e - k));
      s.DisplayId = n;
      out.push_back(std::move(s));
    } else {
      // A number that is not in ids is kept word for word as text, so nothing the text said is
      // lost.
      plain(text.substr(i, e - i));
    }
    last = e;
    i = e - 1;
  }
  plain(text.substr(last));
  if (out.empty()) plain(text);
  return out;
}

repository::TimeContext TimeContextFromNow(const base::Ctx& ctx) {
  const model::Time now = domain::NowInAppTZ(ctx);
  const model::Zone zone = now.Location();
  const model::Civil c = now.Reading();
  auto at = [&](int64_t y, int m, int d) { return model::Time::Date(y, m, d, 0, 0, 0, 0, zone); };
  // Callers may pass a month past December: in December, c.month + 1 is 13 and becomes January of
  // the next year. The fourth quarter's end, 10 + 3, works the same way.
  auto monthStart = [&](int64_t y, int m) {
    while (m > 12) m -= 12, ++y;
    return at(y, m, 1);
  };
  const model::Time today = at(c.year, c.month, c.day);
  // Days since Monday: the Unix epoch fell on a Thursday.
  const int64_t days = (today.Unix() + now.Offset()) / 86400;
  // Day 0 gives 3, Thursday, and day 4 gives 0, Monday. Adding 7 keeps the result in range for
  // days before the epoch, where % is negative.
  const int64_t weekday = ((days % 7) + 7 + 3) % 7;  // 0 = Monday
  repository::TimeContext tc;
  tc.NowUnix = now.UnixMilli();
  tc.StartOfToday = today.UnixMilli();
  // This end is the next midnight itself, whereas the month, quarter and year ends below are the
  // last full second of their period, 1000 ms before the next one starts.
  tc.EndOfToday = tc.StartOfToday + model::kDayMs;
  tc.MondayStart = tc.StartOfToday - weekday * model::kDayMs;
  tc.MonthStart = monthStart(c.year, c.month).UnixMilli();
  tc.MonthEnd = monthStart(c.year, c.month + 1).UnixMilli() - 1000;
  // First month of the quarter, by integer division: August gives 7 / 3 * 3 + 1 = 7, July.
  const int q = (c.month - 1) / 3 * 3 + 1;
  tc.QuarterStart = monthStart(c.year, q).UnixMilli();
  tc.QuarterEnd = monthStart(c.year, q + 3).UnixMilli() - 1000;
  tc.YearStart = at(c.year, 1, 1).UnixMilli();
  tc.YearEnd = at(c.year + 1, 1, 1).UnixMilli() - 1000;
  // The current year counts as the first of the three: in 2025 this is the last second of 2027.
  tc.ThreeYearsEnd = at(c.year + 3, 1, 1).UnixMilli() - 1000;
  return tc;
}

std::string BuildStructuredSummaryTable(const std::vector<TaskExportJSON>& tasks) {
  std::string out = "| # | 标题 | 状态 | 截止 |\n|---|------|------|------|\n";
  for (const auto& t : tasks) {
    std::string status = t.Status;
    // Statuses other than these three are shown as they come.
    if (status == "todo") status = "⏳ 待办";
    else if (status == "in_progress") status = "🔄 进行中";
    else if (status == "done") status = "✅ 完成";
    std::string due = "-";
    // Cuts month and day out of a date that starts as YYYY-MM-DD: "2025-03-09" gives "03-09". A
    // missing or shorter value shows as "-".
    if (t.DueDate && t.DueDate->size() >= 10) due = t.DueDate->substr(5, 5);
    out += fmt::format("| {} | {} | {} | {} |\n", t.DisplayID, Preview(t.Title, 25), status, due);
  }
  return out;
}

base::Result<domain::ChatResponse> ChatEngine::ProcessWithTaskContext(const base::Ctx& ctx, std::string_view taskUUID,
                                                                      std::string_view message) {
  auto log = tclog::WithContext(ctx);
  // Runs before the task is read, so a blocked message reaches neither the task service nor the
  // response call. The refusal is a successful result with source "fence", so callers cannot
  // detect it by checking for an error. The log gets the message length, not its text.
  if (auto f = deps_.ai->CheckInput(ctx, message, "chat"); !f) {
    log.Warn("chat task-context input blocked by fence", "taskUUID", std::string(taskUUID), "msgLen", message.size());
    domain::ChatResponse r;
    r.Message = std::string(kFenceRefusal);
    r.Source = "fence";
    r.Done = true;
    return r;
  }
  auto t = deps_.tasks->GetByUUID(ctx, taskUUID);
  if (!t) {
    log.Error("chat_engine get task failed", "uuid", std::string(taskUUID), "error", t.error().message());
    return base::Fail(t.error().wrap("get task"));
  }
  model::Json doc = {{"current_task", taskJSON(*t)}};
  if (message.find("延期") != std::string_view::npos || message.find("推迟") != std::string_view::npos)
    doc["delay_impact"] = {{"task_uuid", t->UUID},
                           {"affected_count", 0},
                           {"affected_tasks", model::Json::array()},
                           {"suggestions", {"此任务没有依赖它的其他任务，可以安全延期"}}};
  auto r = deps_.ai->GenerateChatResponse(ctx, message, {}, doc);
  if (!r) log.Error("chat_engine generate response failed", "error", r.error().message());
  return r;
}

// A task that cannot be read is an error, while a task with nothing to point out gives an empty
// list.
base::Result<std::vector<std::string>> ChatEngine::GetSuggestions(const base::Ctx& ctx, std::string_view taskUUID) {
  auto t = deps_.tasks->GetByUUID(ctx, taskUUID);
  if (!t) {
    tclog::WithContext(ctx).Error("chat_engine get suggestions failed", "uuid", std::string(taskUUID), "error",
                                  t.error().message());
    return base::Fail(t.error());
  }
  std::vector<std::string> out;
  if (t->IsDateExpired(ctx)) out.emplace_back("⚠️ 此任务已逾期");
  const int64_t days = t->DaysUntilDeadline(ctx);
  // Covers a deadline today, tomorrow or the day after; negative values are left out here, and
  // overdue tasks are handled by the check above.
  if (days >= 0 && days <= 2) out.push_back(fmt::format("⏰ 距离截止还有 {} 天", days));
  return out;
}

}  // namespace vostrel::service
