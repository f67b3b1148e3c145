// Carrying out the assistant's actions through the task services: confirmed
// writes, read-only lookups inside a turn, receipts and task cards.
#include <fmt/format.h>

#include <algorithm>

#include "core/domain/apptime.h"
#include "core/service/assistant/chat_engine.h"
#include "core/service/assistant/chat_ids.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Separates a missing or non-string value (nullopt) from an empty string, which is returned as
// present. Update uses that difference to clear a description. {"title": 5} gives nullopt.
std::optional<std::string> textParam(const model::Json& p, const char* key) {
  if (!p.is_object()) return std::nullopt;
  auto it = p.find(key);
  if (it == p.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Accepts JSON numbers alone; a quoted "3" counts as absent.
std::optional<double> numberParam(const model::Json& p, const char* key) {
  if (!p.is_object()) return std::nullopt;
  auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// True when the named array contains the string. A plain string in place of the array, such as
// "include": "children", does not match.
bool listHolds(const model::Json& p, const char* key, std::string_view value) {
  if (!p.is_object()) return false;
  auto it = p.find(key);
  if (it == p.end() || !it->is_array()) return false;
  for (const auto& v : *it)
    if (v.is_string() && v.get<std::string>() == value) return true;
  return false;
}

std::string periodLabel(std::string_view p) {
  // Bound to a heap map that is not freed, so the labels stay readable while the process exits. An
  // unknown period is shown as it was given.
  static const std::map<std::string, std::string, std::less<>>& labels = *new std::map<std::string, std::string, std::less<>>{
      {"today", "今天截止"},  {"tomorrow", "明天截止"}, {"near_7d", "近7天"},    {"near_30d", "近30天"},
      {"overdue", "已逾期"}, {"span_today", "今日待办"}, {"starting_today", "今天开始"}, {"all", "全部"}};
  auto it = labels.find(p);
  return it == labels.end() ? std::string(p) : it->second;
}

// Checks the length first, so callers may ask about positions past the end and get false. It
// accepts ASCII digits alone, which keeps signs and spaces away from std::stoi.
bool digits(std::string_view s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Copies the Task part of the node and leaves behind what TaskNode adds.
domain::Task taskOf(const domain::TaskNode& n) {
  return static_cast<const domain::Task&>(n);
}

}  // namespace

// Tries three forms in turn: RFC 3339 with its own offset, a local date and time, and a bare date
// taken as midnight. The last two are read in the app zone, so the same text can mean different
// instants for different contexts.
base::Result<model::Time> ParseActionDate(const base::Ctx& ctx, std::string_view text) {
  if (auto t = model::ParseRFC3339(text)) return *t;
  const model::Zone zone = domain::LocationFromCtx(ctx);
  // YYYY-MM-DDTHH:MM:SS[.fraction] read in the app zone.
  if (text.size() >= 19 && digits(text, 0, 4) && text[4] == '-' && digits(text, 5, 2) && text[7] == '-' &&
      digits(text, 8, 2) && text[10] == 'T' && digits(text, 11, 2) && text[13] == ':' && digits(text, 14, 2) &&
      text[16] == ':' && digits(text, 17, 2)) {
    std::string_view frac = text.substr(19);
    // The rest after the seconds must be empty or a dot followed by digits. A lone "." or a
    // trailing word is refused.
    bool ok = frac.empty() || (frac[0] == '.' && frac.size() > 1 && digits(frac, 1, frac.size() - 1));
    if (ok) {
      int32_t ns = 0;
      if (!frac.empty()) {
        // Pads the fraction to nine digits to get nanoseconds: ".25" becomes "250000000". Digits
        // past the ninth are cut off, so the largest value is 999999999, which fits an int32_t.
        std::string f(frac.substr(1, 9));
        while (f.size() < 9) f += '0';
        ns = std::stoi(f);
      }
      auto num = [&](size_t at, size_t n) { return std::stoi(std::string(text.substr(at, n))); };
      const int mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
      // Out-of-range parts are refused here. The text then fails the ten-character test below as
      // well and ends in the error.
      if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && s < 60)
        return model::Time::Date(num(0, 4), mo, d, h, mi, s, ns, zone);
    }
  }
  if (text.size() == 10 && digits(text, 0, 4) && text[4] == '-' && digits(text, 5, 2) && text[7] == '-' &&
      digits(text, 8, 2)) {
    const int mo = std::stoi(std::string(text.substr(5, 2))), d = std::stoi(std::string(text.substr(8, 2)));
    if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31)
      return model::Time::Date(std::stoi(std::string(text.substr(0, 4))), mo, d, 0, 0, 0, 0, zone);
  }
  return base::Fail(fmt::format("cannot parse date: {}", text));
}

// Runs one action of a batch and reports the outcome in the result, so a bad action does not stop
// the others. The action is changed in place: its params may be replaced by an object and
// parent_index by a real parent ID. created maps the batch position of each task made so far to
// its UUID.
domain::ActionResult ChatEngine::executeOne(const base::Ctx& ctx, domain::Action& action, size_t index,
                                            std::map<size_t, std::string>& created) {
  auto log = tclog::WithContext(ctx);
  domain::ActionResult res;
  // Copies the action as it stands at the failure, including any params already rewritten.
  auto fail = [&](std::string e) {
    res.Action = action;
    res.Error = std::move(e);
    return res;
  };
  auto& p = action.Params;
  // The lookups and edits below need an object. With other params replaced by an empty one, the
  // action fails with a message such as "title is required" instead of a JSON exception.
  if (!p.is_object()) p = model::Json::object();
  if (action.Type == "create_task") {
    const std::string title = TrimSpace(textParam(p, "title").value_or(""));
    if (title.empty()) return fail("title is required");
    CreateOptions opts;
    opts.Title = title;
    opts.Description = textParam(p, "description").value_or("");
    for (const char* key : {"start_date", "due_date"}) {
      auto v = textParam(p, key);
      if (!v || v->empty()) continue;
      auto t = ParseActionDate(ctx, *v);
      if (!t) {
        log.Warn(std::string(key) == "start_date" ? "create_task failed to parse start_date"
                                                  : "create_task failed to parse due_date",
                 "value", *v, "error", t.error().message());
        // An unreadable date is logged and treated as not given, so the task is still created with
        // the defaults below.
        continue;
      }
      (std::string(key) == "start_date" ? opts.StartDate : opts.DueDate) = *t;
    }
    // Order matters, since the second line copies what the first one sets. A due date alone is
    // used for both, a start date alone likewise, and with neither both become today's midnight in
    // the app zone.
    if (!opts.StartDate) opts.StartDate = opts.DueDate ? *opts.DueDate : domain::TodayMidnightInAppTZ(ctx);
    if (!opts.DueDate) opts.DueDate = opts.StartDate;
    // Points are stored in hundredths: a value that rounds to none, or an absurd workload, keeps the default.
    if (auto pts = numberParam(p, "points")) {
      if (*pts >= 0.01 && *pts <= 9999) opts.Points = *pts;
      else log.Warn("create_task points out of range, keeping default", "points", *pts);
    }
    // Both dates are filled by now, so CreateTreeTask is told not to apply its own defaults.
    opts.SkipDateDefaults = true;
    opts.AllowLongTitle = true;
    // parent_index names a parent by its position in the same batch, because its UUID is unknown
    // when the actions are written. If action 0 created a task, action 1 with parent_index 0 gets
    // that UUID as parent_task_id, replacing one given directly. A position that failed or comes
    // later is not in created, so the given parent_task_id or the inbox is used.
    if (p.contains("parent_index")) {
      const auto& pi = p["parent_index"];
      if (pi.is_number()) {
        const auto parentIdx = static_cast<int64_t>(pi.get<double>());
        if (parentIdx >= 0 && created.contains(static_cast<size_t>(parentIdx))) {
          p["parent_task_id"] = created[static_cast<size_t>(parentIdx)];
          log.Info("ExecuteActions resolved parent_index", "childIdx", index, "parentIdx", parentIdx, "parentUUID",
                   created[static_cast<size_t>(parentIdx)]);
        } else {
          log.Warn("ExecuteActions parent_index not found in createdUUIDs", "childIdx", index, "parentIdx", parentIdx);
        }
      }
      // Removed in both cases, because a batch position means nothing once the action is stored.
      // It must stay after the last use of pi, which refers into this entry.
      p.erase("parent_index");
    }
    std::string parent = textParam(p, "parent_task_id").value_or("");
    // Without a parent the task goes under the inbox; if that cannot be resolved, nothing is
    // created.
    if (parent.empty()) {
      auto inbox = deps_.tasks->resolveInbox(ctx);
      if (!inbox) {
        log.Error("get or create inbox failed", "error", inbox.error().message());
        return fail("get inbox: " + inbox.error().message());
      }
      parent = inbox->UUID;
    }
    auto node = deps_.tasks->CreateTreeTask(ctx, opts, {WithParent(parent), WithSource("aichat")});
    if (!node) return fail(node.error().message());
    res.Action = action;
    res.Task = taskOf(*node);
    res.Success = true;
    // Recorded after success alone, so later actions cannot attach to a task that was not created.
    created[index] = node->UUID;
    // Tagging is an extra: its failures are logged, and the action still reports success.
    applySourceTags(ctx, action, *res.Task);
    return res;
  }
  if (action.Type == "update_task") {
    const std::string uuid = TrimSpace(textParam(p, "task_uuid").value_or(""));
    if (uuid.empty()) return fail("task_uuid is required");
    // Read before the update because append needs the existing description and an update without
    // changes returns this task.
    auto current = deps_.tasks->GetByUUID(ctx, uuid);
    if (!current) return fail("task not found: " + uuid);
    UpdateOptions u;
    // Tracks whether the request named a usable field, which is not the same as u holding a value:
    // an empty append sets any and leaves u.Description unset.
    bool any = false;
    if (auto t = textParam(p, "title"); t && !TrimSpace(*t).empty()) u.Title = *t, any = true;
    if (auto d = textParam(p, "description")) {
      any = true;
      // Append joins old and new text with a blank line, so "A" and "B" give "A\n\nB", and an
      // empty old description takes the new text alone. In other modes the text replaces the old
      // one, and an empty string clears it.
      if (textParam(p, "description_mode").value_or("") == "append") {
        if (!d->empty()) u.Description = current->Description.empty() ? *d : current->Description + "\n\n" + *d;
      } else {
        u.Description = *d;
      }
    }
    for (const char* key : {"start_date", "due_date"}) {
      auto v = textParam(p, key);
      if (!v || v->empty()) continue;
      auto t = ParseActionDate(ctx, *v);
      if (!t) {
        log.Warn(std::string(key) == "start_date" ? "update_task failed to parse start_date"
                                                  : "update_task failed to parse due_date",
                 "value", *v, "error", t.error().message());
        // A date that cannot be parsed does not set any, so if it was the sole field, the action
        // ends in "no fields to update".
        continue;
      }
      (std::string(key) == "start_date" ? u.StartDate : u.DueDate) = *t;
      any = true;
    }
    if (auto pts = numberParam(p, "points")) u.Points = *pts, any = true;
    // An empty status counts as not given. An unknown one fails the action before anything is
    // written, so the other fields are not applied either.
    if (auto s = textParam(p, "status"); s && !s->empty()) {
      if (*s == "todo") u.Status = domain::Status::Todo;
      else if (*s == "in_progress") u.Status = domain::Status::InProgress;
      else if (*s == "done") u.Status = domain::Status::Done;
      else return fail("invalid status: " + *s);
      any = true;
    }
    if (!any) return fail("no fields to update");
    u.AllowLongTitle = true;
    // An empty append is a field that changes nothing.
    if (!u.Title && !u.Description && !u.StartDate && !u.DueDate && !u.Points && !u.Status) {
      res.Action = action;
      res.Task = *current;
      res.Success = true;
      return res;
    }
    auto t = deps_.tasks->UpdateByUUID(ctx, uuid, u);
    if (!t) return fail(t.error().message());
    res.Action = action;
    res.Task = *t;
    res.Success = true;
    return res;
  }
  if (action.Type == "move_task") {
    std::vector<std::string> uuids;
    // Entries that are not strings are dropped; if none remain, the action fails as if the list
    // were missing.
    if (auto it = p.find("task_uuids"); it != p.end() && it->is_array())
      for (const auto& v : *it)
        if (v.is_string()) uuids.push_back(v.get<std::string>());
    const std::string target = textParam(p, "parent_task_id").value_or("");
    if (uuids.empty() || target.empty()) return fail("task_uuids and parent_task_id are required");
    auto moved = deps_.tasks->BatchChangeParent(ctx, uuids, target, false);
    // A single reported error makes the action a failure, with the messages joined by "; ".
    if (!moved.Errors.empty()) {
      std::string joined;
      for (const auto& e : moved.Errors) joined += (joined.empty() ? "" : "; ") + e;
      return fail(joined);
    }
    res.Action = action;
    // The moved count may be 0 without an error; SaveActionReceipt then says the tasks are already
    // in place.
    res.MoveResult = domain::MoveResult{moved.Moved, target};
    res.Success = true;
    return res;
  }
  // Three lookups share one query and differ in the option passed. Children are loaded for
  // get_task_detail alone, and just when include lists "children".
  if (action.Type == "get_task_detail" || action.Type == "get_task_comments" ||
      action.Type == "get_task_changelogs") {
    const std::string uuid = TrimSpace(textParam(p, "task_uuid").value_or(""));
    if (uuid.empty()) return fail("task_uuid is required");
    std::vector<domain::TaskDetailOption> opts;
    if (action.Type == "get_task_detail" && listHolds(p, "include", "children")) opts.push_back(domain::WithChildren());
    if (action.Type == "get_task_comments") opts.push_back(domain::WithComments());
    if (action.Type == "get_task_changelogs") opts.push_back(domain::WithChangelogs());
    domain::TaskDetail d;
    if (auto s = deps_.tasks->GetTaskDetail(ctx, uuid, d, opts); !s) return fail(s.error().message());
    res.Action = action;
    res.Detail = std::move(d);
    res.Success = true;
    return res;
  }
  return fail("unsupported action type: " + action.Type);
}

// Returns one result per action, in the order given, including those that failed or were over the
// limit. The caller's actions are modified, so parent_index is already resolved if they are stored
// afterwards.
std::vector<domain::ActionResult> ChatEngine::ExecuteActions(const base::Ctx& ctx, int64_t sessionID,
                                                             std::vector<domain::Action>& actions) {
  auto log = tclog::WithContext(ctx);
  log.Info("ExecuteActions enter", "sessionID", sessionID, "actions", actions.size());
  // Waits for a turn in progress, whose run state decides the compression below.
  std::lock_guard lk(turnMu_);
  std::map<size_t, std::string> created;
  std::vector<domain::ActionResult> results;
  const size_t carried = std::min(actions.size(), kMaxActionsPerReply);
  // Returns success even when single actions failed, so inOneWrite commits the ones that worked.
  // Running in index order lets a child find a parent created earlier in the batch.
  auto all = [&]() -> base::Status {
    for (size_t i = 0; i < carried; ++i) results.push_back(executeOne(ctx, actions[i], i, created));
    return {};
  };
  const base::Status written = deps_.inOneWrite ? deps_.inOneWrite(ctx, all) : all();
  if (!written) {
    // The batch did not commit: nothing it reported done stays done.
    log.Error("ExecuteActions batch commit failed", "error", written.error().message());
    // The write may fail before all actions have run. With three carried actions and one result,
    // two rows are added here so that results still match actions by index.
    for (size_t i = results.size(); i < carried; ++i) results.push_back({.Action = actions[i]});
    // Clears the payloads as well as the flag, since they describe tasks that were not saved;
    // SaveTaskCards relies on both.
    for (auto& r : results) {
      r.Success = false;
      r.Task.reset();
      r.MoveResult.reset();
      r.Detail.reset();
      r.Error = "保存失败，这一批操作都没有生效：" + written.error().message();
    }
  }
  // Runs after the commit check, so these rows keep their own message about the limit instead of
  // the commit error.
  for (size_t i = carried; i < actions.size(); ++i) {
    domain::ActionResult left;
    left.Action = actions[i];
    left.Error = fmt::format("一次最多执行 {} 个操作，这一项没有执行", kMaxActionsPerReply);
    results.push_back(std::move(left));
  }
  if (actions.size() > carried)
    log.Warn("ExecuteActions left actions out", "carried", carried, "left", actions.size() - carried);
  const bool anyOK = std::any_of(results.begin(), results.end(), [](const auto& r) { return r.Success; });
  // Compression needs a real session, at least one success and no active run. It is a follow-up
  // step, so its failure is logged and the results are returned unchanged.
  if (!results.empty() && !run_.active && anyOK && sessionID > 0) {
    if (auto s = compressor_.CompressPair(ctx, sessionID, results); !s)
      log.Warn("compress pair failed", "error", s.error().message());
  }
  return results;
}

// Marks a private copy of the actions as confirmed, with one shared execution time, and saves it
// as the message's action list. The caller's vector is not changed.
base::Status ChatEngine::StoreConfirmedActions(const base::Ctx& ctx, std::string_view messageID,
                                               std::vector<domain::Action> actions) {
  const int64_t now = domain::NowStorage(ctx);
  model::OJson list = model::OJson::array();
  for (auto& a : actions) {
    a.Confirmed = true;
    a.ExecutedAt = now;
    list.push_back(a);
  }
  // The replace handler turns invalid UTF-8 into the replacement character; the default handler
  // would throw and the confirmation would not be stored.
  return deps_.chat->UpdateMessageActions(ctx, messageID,
                                          list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Marks a task created from chat with its source tags. The IDs are collected first and set in one
// call, so if a tag cannot be fetched or created, the method returns without setting any.
void ChatEngine::applySourceTags(const base::Ctx& ctx, const domain::Action& action, const domain::Task& task) {
  auto log = tclog::WithContext(ctx);
  if (!deps_.tags) return;
  std::vector<std::pair<std::string, std::string>> wanted = {{"ChatCreate", "#7B61FF"}};
  // The second tag comes from the action's own share_source: "wechat" gives ChatCreate and WeChat,
  // while other values give ChatCreate alone.
  if (textParam(action.Params, "share_source").value_or("") == "wechat") wanted.emplace_back("WeChat", "#1976D2");
  std::vector<std::string> ids, names;
  bool createdAny = false;
  for (const auto& [name, color] : wanted) {
    auto tag = deps_.tags->GetOrCreateTagByName(ctx, name, color);
    if (!tag) {
      log.Warn("[TagFlow] source tag get-or-create failed", "taskUUID", task.UUID, "tag", name, "error",
               tag.error().message());
      return;
    }
    createdAny = createdAny || tag->Created;
    ids.push_back(tag->Tag.UUID);
    names.push_back(name);
  }
  if (auto s = deps_.tags->SetTaskTags(ctx, task.UUID, ids); !s) {
    log.Warn("[TagFlow] source tags set failed", "taskUUID", task.UUID, "error", s.error().message());
    return;
  }
  log.Info("[TagFlow] source tags applied", "taskUUID", task.UUID, "tags", fmt::format("{}", names.size()),
           "createdAny", createdAny);
}

// Moves a session's share card from "pending" to "sent" after a turn that handled the share.
// Failures are logged and not passed on.
void ChatEngine::markShareCardSent(const base::Ctx& ctx, int64_t sessionID, bool handledShare) {
  if (sessionID <= 0 || !handledShare) return;
  auto log = tclog::WithContext(ctx);
  auto s = deps_.sessions->GetSessionByID(ctx, sessionID);
  if (!s) {
    log.Warn("[ShareFlow] load session for shareCard advance failed", "sessionID", sessionID, "error",
             s.error().message());
    return;
  }
  // Any other status is left alone, so a repeated call does not write the session again.
  if (!s->ShareCard || s->ShareCard->Status != "pending") return;
  const std::string from = s->ShareCard->Status;
  s->ShareCard->Status = "sent";
  if (auto w = deps_.sessions->UpdateSession(ctx, *s); !w)
    log.Warn("[ShareFlow] shareCard advance persist failed", "error", w.error().message());
  else
    log.Info("[ShareFlow] shareCard marked sent", "from", from);
}

// Answers lookups inside a turn without touching the action. A branch with an answer sets Handled;
// an unknown type, a missing argument or a failed query returns a default outcome, without a
// message. summarize_report differs by putting its failures into the message.
ReadOnlyOutcome ChatEngine::ExecuteReadOnlyAction(const base::Ctx& ctx, const domain::Action& action) {
  auto log = tclog::WithContext(ctx);
  ReadOnlyOutcome out;
  const auto& p = action.Params;
  if (action.Type == "filter_tasks") {
    std::string period = textParam(p, "period").value_or("");
    if (period.empty()) period = "today";
    // The object test comes first because value() throws on other JSON types.
    const bool summarize = p.is_object() && p.value("summarize", false) == true;
    repository::FilteredTaskParams f;
    f.Period = period;
    f.ShowTodo = f.ShowInProgress = true;
    f.ShowParentTasks = f.ShowChildTasks = true;
    f.IncludeAllDescendants = true;
    const auto tc = TimeContextFromNow(ctx);
    int64_t total = 0;
    // Counted while Limit is still unset, so the total can exceed the rows listed: with 23 matches
    // the message says 23 and introduces the first ten.
    if (auto n = deps_.tasks->CountMatchingTasks(ctx, tc, f)) total = *n;
    else log.Warn("filter_tasks count failed", "error", n.error().message());
    f.Limit = 10;
    auto list = deps_.tasks->ListFilteredTasks(ctx, tc, f);
    if (!list) {
      log.Warn("filter_tasks failed", "error", list.error().message());
      return {};
    }
    out.Handled = true;
    out.Results = std::move(*list);
    if (total > 10) out.Message = fmt::format("一共找到{}个任务，下面列出前10个：", total);
    else if (total > 0) out.Message = fmt::format("一共找到{}个任务，以下是全部结果：", total);
    else out.Message = fmt::format("没有找到{}的任务。", periodLabel(period));
    // The summary is optional. The list and its message are already complete, so a missing export
    // service or a failed analysis still returns them.
    if (summarize && !out.Results.empty()) {
      if (!deps_.exports) {
        log.Warn("filter_tasks summarize skipped: exportSvc is nil");
        return out;
      }
      std::vector<std::string> uuids;
      // The table and the analysis cover the listed rows, at most ten, and not all the tasks
      // counted above.
      for (const auto& t : out.Results) uuids.push_back(t.UUID);
      auto records = deps_.exports->BuildTaskExportData(ctx, uuids, false);
      if (!records.empty()) {
        out.Message += "\n\n" + BuildStructuredSummaryTable(records);
        if (auto a = deps_.ai->SummarizeTaskResults(ctx, "filtered", records)) out.Analysis = *a;
        else log.Warn("filter_tasks summarize failed", "error", a.error().message());
      }
    }
    return out;
  }
  if (action.Type == "search_tasks") {
    const std::string q = textParam(p, "query").value_or("");
    // An empty query is left unhandled instead of returning arbitrary recent tasks.
    if (q.empty()) return {};
    auto found = deps_.tasks->SearchRecent(ctx, q, 5);
    if (!found) return {};
    out.Handled = true;
    out.Results = std::move(*found);
    if (!out.Results.empty()) {
      out.Message = fmt::format("找到{}个与「{}」相关的任务：", out.Results.size(), q);
    } else {
      out.Message = fmt::format("未找到与「{}」相关的任务。需要我帮你创建一个新任务吗？", q);
      // Goes with the message's offer to create the task, and is set just when the search
      // succeeded with no match.
      out.SuggestCreate = true;
    }
    return out;
  }
  if (action.Type == "get_task_detail" || action.Type == "get_task_comments" ||
      action.Type == "get_task_changelogs") {
    const std::string uuid = TrimSpace(textParam(p, "task_uuid").value_or(""));
    if (uuid.empty()) return {};
    std::vector<domain::TaskDetailOption> opts;
    if (action.Type == "get_task_detail" && listHolds(p, "include", "children")) opts.push_back(domain::WithChildren());
    if (action.Type == "get_task_comments") opts.push_back(domain::WithComments());
    if (action.Type == "get_task_changelogs") opts.push_back(domain::WithChangelogs());
    domain::TaskDetail d;
    // A failed lookup is left unhandled here, whereas executeOne reports the same failure as an
    // error.
    if (!deps_.tasks->GetTaskDetail(ctx, uuid, d, opts)) return {};
    out.Handled = true;
    out.Detail = std::move(d);
    out.Message = action.Type == "get_task_detail"     ? "以下是任务详情："
                  : action.Type == "get_task_comments" ? "以下是任务评论："
                                                       : "以下是任务变更记录：";
    return out;
  }
  if (action.Type == "summarize_report") {
    // Set before any check, because each exit of this branch has a message to show, even when the
    // report cannot be made.
    out.Handled = true;
    if (!deps_.exports) {
      log.Warn("summarize_report skipped: exportSvc is nil");
      out.Message = "总结功能暂不可用，请稍后再试。";
      return out;
    }
    std::string period = textParam(p, "period").value_or("");
    if (period.empty()) period = "today";
    std::string type = textParam(p, "report_type").value_or("");
    if (type.empty()) type = std::string(kReportCompletedLeaf);
    const auto tc = TimeContextFromNow(ctx);
    // The default window is today, with the daily label. An unknown period such as "last_month"
    // keeps these values and is just logged.
    int64_t start = tc.StartOfToday, end = tc.StartOfToday + model::kDayMs;
    std::string label = "日报", kind = "daily";
    if (period == "last_week") {
      // Both weekly windows are measured from this week's Monday M: last_week runs from M minus
      // seven days to M, and this_week from M to M plus seven days, so last week's end is this
      // week's start.
      start = tc.MondayStart - 7 * model::kDayMs, end = tc.MondayStart, label = "周报", kind = "weekly";
    } else if (period == "this_week") {
      start = tc.MondayStart, end = tc.MondayStart + 7 * model::kDayMs, label = "周报", kind = "weekly";
    } else if (period != "today") {
      log.Warn("summarize_report unknown period, defaulting to today", "period", period);
    }
    auto records = deps_.exports->QueryAndBuildReportData(ctx, start, end, type);
    if (!records) {
      out.Message = fmt::format("生成{}时出错，请稍后再试。", label);
      return out;
    }
    if (records->empty()) {
      out.Message = fmt::format("没有找到相关任务来生成{}。", label);
      return out;
    }
    out.Message = fmt::format("📋 **{}** — 共 {} 个任务：", label, records->size()) + "\n\n" +
                  BuildStructuredSummaryTable(*records);
    // The table is already in the message, so a failed analysis costs the commentary and not the
    // report.
    if (auto a = deps_.ai->SummarizeTaskResults(ctx, kind, *records)) out.Analysis = *a;
    else log.Warn("summarize_report analysis failed", "error", a.error().message());
    return out;
  }
  return {};
}

// Sums up a batch in one chat message. Two created tasks and a move of three give "已创建 2 个任务，已移动 3
// 个任务". Failed actions and lookups are not counted. With nothing to report, or no session, it
// returns an empty message and saves nothing, so callers must tell that apart from a stored one.
base::Result<domain::ChatMessage> ChatEngine::SaveActionReceipt(const base::Ctx& ctx, int64_t sessionID,
                                                                const std::vector<domain::ActionResult>& results) {
  if (sessionID == 0) return domain::ChatMessage{};
  int creates = 0, updates = 0, moves = 0;
  int64_t moved = 0;
  for (const auto& r : results) {
    if (!r.Success) continue;
    if (r.Action.Type == "create_task") ++creates;
    else if (r.Action.Type == "update_task") ++updates;
    else if (r.Action.Type == "move_task") {
      ++moves;
      // Counts tasks, while moves counts actions: one action can move several tasks.
      if (r.MoveResult) moved += r.MoveResult->MovedCount;
    }
  }
  std::vector<std::string> parts;
  if (creates) parts.push_back(fmt::format("已创建 {} 个任务", creates));
  if (updates) parts.push_back(fmt::format("已更新 {} 个任务", updates));
  // Moves that succeeded but changed nothing get their own wording instead of "0 tasks moved".
  if (moves) parts.push_back(moved ? fmt::format("已移动 {} 个任务", moved) : "任务已在目标位置");
  if (parts.empty()) return domain::ChatMessage{};
  domain::ChatMessage m;
  m.MessageID = GenerateChatID(ctx);
  m.Role = "assistant";
  for (size_t i = 0; i < parts.size(); ++i) m.Content += (i ? "，" : "") + parts[i];
  m.SessionID = sessionID;
  m.CreatedAt = m.UpdatedAt = domain::NowStorage(ctx);
  if (auto s = deps_.chat->SaveMessage(ctx, m, "local"); !s) {
    tclog::WithContext(ctx).Error("save action receipt failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  return m;
}

// Saves one card message per created task and returns just those that were stored. A failed save
// skips that card and goes on with the next.
std::vector<domain::ChatMessage> ChatEngine::SaveTaskCards(const base::Ctx& ctx, int64_t sessionID,
                                                           const std::vector<domain::ActionResult>& results) {
  std::vector<domain::ChatMessage> out;
  if (sessionID < 1) return out;
  const int64_t now = domain::NowStorage(ctx);
  for (const auto& r : results) {
    // The task must be present too, because the card is built from it; ExecuteActions clears it
    // when the batch did not commit.
    if (!r.Success || r.Action.Type != "create_task" || !r.Task) continue;
    domain::ChatMessage m;
    m.MessageID = GenerateChatID(ctx);
    m.Role = "assistant";
    m.SessionID = sessionID;
    domain::Segment s;
    s.Type = "task_ref";
    s.TaskUUID = r.Task->UUID;
    s.Title = r.Task->Title;
    // A task without a display number is shown with 0.
    s.DisplayId = r.Task->DisplayID.value_or(0);
    m.Segments = {s};
    m.CreatedAt = m.UpdatedAt = now;
    if (auto w = deps_.chat->SaveMessage(ctx, m, "local"); !w) {
      tclog::WithContext(ctx).Error("save task card message failed", "error", w.error().message());
      continue;
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Saves one message listing the tags added to a task; two tags "工作" and "紧急" give "已为任务添加 2
// 个标签：工作、紧急". Without a session or tags it returns an empty message and stores nothing, as
// SaveActionReceipt does.
base::Result<domain::ChatMessage> ChatEngine::SaveTagReceipt(const base::Ctx& ctx, int64_t sessionID,
                                                             const std::vector<std::string>& tagNames) {
  if (sessionID <= 0 || tagNames.empty()) return domain::ChatMessage{};
  std::string names;
  for (size_t i = 0; i < tagNames.size(); ++i) names += (i ? "、" : "") + tagNames[i];
  domain::ChatMessage m;
  m.MessageID = GenerateChatID(ctx);
  m.Role = "assistant";
  m.Content = fmt::format("已为任务添加 {} 个标签：{}", tagNames.size(), names);
  m.SessionID = sessionID;
  m.CreatedAt = m.UpdatedAt = domain::NowStorage(ctx);
  if (auto s = deps_.chat->SaveMessage(ctx, m, "local"); !s) {
    tclog::WithContext(ctx).Error("save tag receipt failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  return m;
}

}  // namespace vostrel::service
