// One assistant turn: input with attached files, the fence, the context, and
// a loop of at most five model calls per run in which read-only actions run
// at once and write actions are returned for confirmation.
#include <fmt/format.h>

#include <algorithm>

#include "core/base/gojson.h"
#include "core/domain/apptime.h"
#include "core/service/assistant/chat_engine.h"
#include "core/service/assistant/chat_ids.h"
#include "core/service/assistant/default_create.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

constexpr std::string_view kTwoFailures = "[系统] 连续2次LLM调用失败，操作已终止。";
// The text spells out the value of kMaxIterations, so the two must change together. The "[系统]"
// prefix also matters: process() gives an ending that starts with it the source "agent".
constexpr std::string_view kMaxSteps = "[系统] 已达到最大步骤限制(5步)，操作已终止。";
constexpr std::string_view kReadOnlyNote = "[系统] 已执行只读查询，结果已返回。如果用户需求已满足请设置 done=true。";
constexpr std::string_view kAllDeclined = "已按你的要求跳过这些步骤，本次操作结束。";

// A type missing from this list counts as a write and is offered for confirmation instead of
// running at once, so a new read-only action must be added here.
bool isReadOnly(std::string_view type) {
  return type == "search_tasks" || type == "filter_tasks" || type == "summarize_report" || type == "get_task_detail" ||
         type == "get_task_comments" || type == "get_task_changelogs";
}

// Labels an attached file for the prompt. The extension is sought after the last slash and without
// regard to case: "docs/Plan.XLSX" becomes "docs/Plan.XLSX (CSV)", while a dot in a folder name
// has no effect.
std::string fileLabel(const domain::Segment& s) {
  const std::string name = s.FileName;
  const auto slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = last.substr(dot + 1);
    // The unsigned char parameter keeps tolower defined for bytes above 127, which occur in UTF-8
    // file names.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "xlsx") return name + " (CSV)";
  }
  return name;
}

// Returns an empty string when there is no usable title, which the declined-step check reads as
// "compare by signature only".
std::string titleParam(const domain::Action& a) {
  if (!a.Params.is_object()) return {};
  auto it = a.Params.find("title");
  return it != a.Params.end() && it->is_string() ? TrimSpace(it->get<std::string>()) : std::string();
}

}  // namespace

// compressor_ reads deps_.chat, since `deps` has been moved from by then. This relies on deps_
// being declared before compressor_ in the class, because members are initialized in declaration
// order.
ChatEngine::ChatEngine(ChatEngineDeps deps) : deps_(std::move(deps)), compressor_(deps_.chat) {}

// Leaves iteration, sessionID and the failure count alone. With active false the next call cannot
// be a continuation, so process() starts it from a fresh RunState.
void ChatEngine::closeRun() {
  run_.active = false;
  run_.originalMessage.clear();
  run_.declined.clear();
  run_.offered.clear();
  run_.lastSignature.clear();
  run_.shareRetried = false;
}

base::Result<domain::ChatResponse> ChatEngine::Process(const base::Ctx& ctx, int64_t sessionID,
                                                       std::string_view message,
                                                       const std::vector<domain::Segment>& segments) {
  // Turns never overlap: the run state is one for all sessions.
  std::lock_guard lk(turnMu_);
  // process() takes no lock itself. Code that already holds turnMu_ must call it directly, because
  // std::mutex cannot be locked twice by one thread.
  return process(ctx, sessionID, message, segments);
}

// A turn ends in one of three ways: a fence refusal through finishBlockedChat, write actions
// returned from inside the loop with the run kept open unless the reply is done, or an ending
// without actions in part D, which closes the run.
domain::ChatResponse ChatEngine::process(const base::Ctx& ctx, int64_t sessionID, std::string_view message,
                                         const std::vector<domain::Segment>& segments) {
  auto log = tclog::WithContext(ctx);
  // A. The input.
  std::vector<std::string> refs;
  for (const auto& s : segments)
    if (s.Type == "task_ref" && !s.TaskUUID.empty()) refs.push_back(s.TaskUUID);
  const bool sameRun = run_.active && run_.sessionID == sessionID;
  // userWords is what the history and the title get; `text` below is what the model gets. An empty
  // message during an open run of this session stands for that run's original request.
  const std::string userWords = message.empty() && sameRun ? run_.originalMessage : std::string(message);
  std::string text(message);
  {
    std::vector<std::string> blocks;
    for (const auto& s : segments)
      if (s.Type == "file" && !s.FileContent.empty())
        blocks.push_back(fmt::format("--- file: {} ---\n{}\n--- end file ---", fileLabel(s), s.FileContent));
    std::string joined;
    for (size_t i = 0; i < blocks.size(); ++i) joined += (i ? "\n\n" : "") + blocks[i];
    if (!joined.empty()) text = text.empty() ? joined : text + "\n\n" + joined;
  }
  // Checks the message together with the file contents, and before run_ is touched, so a refused
  // input leaves an open run as it was.
  if (auto f = deps_.ai->CheckInput(ctx, text, "chat"); !f) {
    log.Warn("chat input blocked by fence", "sessionID", sessionID, "msgLen", text.size());
    return finishBlockedChat(ctx, sessionID, userWords, segments, refs);
  }
  // Tested after the files are joined in: an empty message with a readable file starts a new run,
  // while an empty message alone continues the open one.
  const bool continuation = text.empty() && sameRun;
  if (!continuation) {
    // Drops the counters and the declined steps of the previous run. userWords was copied earlier,
    // so it survives this reset even when it came from run_.originalMessage.
    run_ = RunState{};
    run_.active = true;
    run_.sessionID = sessionID;
    run_.originalMessage = userWords;
  } else {
    const std::string* intent = ctx.valueAs<std::string>(kStepIntentKey);
    const std::string stepIntent = intent ? *intent : std::string();
    log.Info("multi-step continue", "iteration", run_.iteration, "stepIntent", stepIntent);
    if (stepIntent == "skip_step") {
      // What the last reply offered becomes declined, by signature and title, for the rest of the
      // run. Clearing the list afterwards keeps a second skip from adding the same steps again.
      for (const auto& a : run_.offered) run_.declined.push_back({ActionSignature(a), ActionTitle(a)});
      run_.offered.clear();
      log.Info("[SkipStep] user declined offered actions", "declinedTotal", run_.declined.size());
    }
    std::vector<std::string> reports;
    // Only text segments starting with "[系统]" count as step reports; other text segments are not
    // added to the continuation prompt.
    for (const auto& s : segments)
      if (s.Type == "text" && s.Text.starts_with("[系统]")) reports.push_back(s.Text);
    if (!reports.empty() || !run_.originalMessage.empty()) {
      std::vector<std::string> parts = {"[系统] 继续执行多步任务。"};
      if (!reports.empty()) {
        std::string r;
        for (size_t i = 0; i < reports.size(); ++i) r += (i ? "\n" : "") + reports[i];
        parts.push_back(r);
      }
      if (!run_.originalMessage.empty()) parts.push_back("用户原始请求:\n" + run_.originalMessage);
      if (!run_.declined.empty()) {
        std::string titles;
        for (size_t i = 0; i < run_.declined.size(); ++i) titles += (i ? "、" : "") + run_.declined[i].title;
        parts.push_back("[系统] 以下步骤已被用户明确拒绝，禁止再次提出：" + titles + "。若没有其它待办，请设置 done=true。");
      }
      text.clear();
      // Rebuilds the empty text from the blocks in order: notice, reports, original request,
      // declined steps. With one report, a request and no declined step, that makes three blocks
      // separated by blank lines.
      for (size_t i = 0; i < parts.size(); ++i) text += (i ? "\n\n" : "") + parts[i];
    }
  }

  // B. The loop; the answer of an ending without actions collects here.
  ReadOnlyOutcome answer;
  bool haveAnswer = false, readOnlyTaken = false, fromFence = false, shareTurn = false, hitLimit = false;
  bool firstPass = true;
  std::map<int64_t, std::string> lastIDs;
  for (;;) {
    // The count lives in run_ and spans calls: if two earlier replies of the run each took one
    // pass, a continuation starts at 2 and has three passes left.
    if (run_.iteration >= kMaxIterations) {
      hitLimit = true;
      break;
    }
    log.Info("multi-step iteration", "round", run_.iteration + 1, "maxIterations", kMaxIterations);
    // Each pass gets its own 60 seconds, shared by building the context, classifying the intent
    // and the model call.
    auto [pass, cancelPass] = ctx.withTimeout(std::chrono::seconds(60));
    TurnContext tc = BuildContext(pass, sessionID, refs, text);
    // tc ends with the pass, but part D still needs the display numbers to turn the final message
    // into segments.
    lastIDs = tc.DisplayIDs;
    const bool firstOfRun = run_.iteration == 0 && firstPass && !continuation;
    const auto shared = tc.Doc.find("shared_from_wechat");
    const bool hasShareKey = shared != tc.Doc.end();
    const bool pendingShare = hasShareKey && shared->is_string() && !shared->get<std::string>().empty();
    if (run_.iteration == 0 && pendingShare) {
      // The shared text comes from the context document, not from the user's input, so the check
      // before the loop has not seen it.
      if (auto f = deps_.ai->CheckInput(pass, shared->get<std::string>(), "chat"); !f) {
        log.Warn("chat shared-content input blocked by fence", "sessionID", sessionID, "textLen",
                 shared->get<std::string>().size());
        cancelPass();
        return finishBlockedChat(ctx, sessionID, userWords, segments, refs);
      }
    }
    if (auto p = text.find("[PCC]"); p != std::string::npos) {
      // The marker is five characters long, and whatever stands before it is dropped too:
      // "x[PCC]ok" becomes the prefix followed by "ok".
      text = std::string(kParentChildResultPrefix) + text.substr(p + 5);
      log.Info("parent_child confirm result received, injecting to LLM");
    }
    if (run_.iteration == 0 && pendingShare && firstOfRun) {
      // Stays true for later passes of this call, so actions proposed after a retry are still
      // stamped and the card is still marked at the end.
      shareTurn = true;
      text = SharedChatInstruction(text);
      log.Info("[ShareFlow] shareCard detected, injecting auto-parse instruction", "textLen", text.size());
    }
    base::Ctx callCtx = pass;
    if (run_.iteration == 0 && firstOfRun) {
      std::string cls = deps_.ai->ClassifyIntent(pass, text, tc.History);
      const auto rt = tc.Doc.find("referenced_tasks");
      const bool noRefs = rt == tc.Doc.end() || rt->empty();
      const auto& stc = tc.Doc["session_task_context"];
      const bool noRecent = !stc.is_object() || !stc.contains("recent_tasks") || stc["recent_tasks"].empty();
      // An update or a move needs a task to act on. With neither referenced nor recent tasks in
      // the context, the hint becomes "create".
      if ((cls == "update" || cls == "move") && noRefs && noRecent) {
        log.Info("intent hint degraded: no task reference", "from", cls, "to", "create");
        cls = "create";
      }
      std::string hint = cls == "other" ? std::string() : cls;
      // The mere presence of the key forces the batch hint, even when the shared text is empty;
      // "other" without the key leaves the call without a hint.
      if (hasShareKey) {
        log.Info("[ShareFlow] intent hint overridden", "classified", cls, "forced", "parent_child_batch");
        hint = "parent_child_batch";
      }
      if (!hint.empty()) callCtx = pass.withValue(std::string(kIntentHintKey), hint);
    }
    firstPass = false;
    auto reply = deps_.ai->GenerateChatResponse(callCtx, text, tc.History, tc.Doc);
    // The pass context is done with here; the actions and writes below use ctx, so the pass
    // deadline does not cut them short.
    cancelPass();
    if (!reply) {
      log.Error("chat_engine generate response failed", "error", reply.error().message());
      // The first failure costs one iteration and is reported to the model in the next pass; a
      // second in a row ends the run. A successful reply resets the count to zero.
      if (++run_.consecutiveFailures >= 2) {
        log.Warn("multi-step terminating: 2 consecutive LLM failures");
        answer = {};
        answer.Message = std::string(kTwoFailures);
        haveAnswer = true;
        break;
      }
      text = fmt::format("[系统] LLM 调用失败: {}，请决定是否重试或跳过", reply.error().message());
      ++run_.iteration;
      continue;
    }
    // Past the first call of a run, an offline answer is a failed call: the
    // engine's own step texts must never become a task title.
    if (reply->Source == "offline" && (continuation || run_.iteration > 0)) {
      log.Error("chat_engine generate response failed", "error", "model unavailable, offline reply");
      if (++run_.consecutiveFailures >= 2) {
        log.Warn("multi-step terminating: 2 consecutive LLM failures");
        answer = {};
        answer.Message = std::string(kTwoFailures);
        haveAnswer = true;
        break;
      }
      text = "[系统] LLM 调用失败: model unavailable，请决定是否重试或跳过";
      ++run_.iteration;
      continue;
    }
    run_.consecutiveFailures = 0;
    domain::ChatResponse r = std::move(*reply);
    if (shareTurn) {
      model::OJson acts = model::OJson::array();
      for (const auto& a : r.Actions) acts.push_back(a);
      log.Info("[ShareFlow] LLM raw actions", "actionCount", r.Actions.size(), "done", r.Done, "actions",
               Preview(base::GoJson(acts), 800));
    }
    // An offline query answer is listed here as a read-only filter and ends the turn.
    if (r.Source == "offline" && r.Actions.size() == 1 && r.Actions[0].Type == "query_tasks") {
      domain::Action f{"filter_tasks", "按时间筛选任务", model::Json::object(), false, 0};
      const auto& p = r.Actions[0].Params;
      // Carries time_range over as the period, e.g. {"time_range":"week"} becomes
      // {"period":"week"}; a missing or non-string value becomes "all".
      f.Params["period"] = p.is_object() && p.contains("time_range") && p["time_range"].is_string()
                               ? p["time_range"].get<std::string>()
                               : std::string("all");
      auto o = ExecuteReadOnlyAction(ctx, f);
      // If the filter is not handled, the offline reply's own message becomes the answer.
      answer = o.Handled ? o : ReadOnlyOutcome{true, r.Message, {}, std::nullopt, "", false};
      haveAnswer = readOnlyTaken = true;
      break;
    }
    const std::string sig = ActionsSignatureSet(r.Actions);
    // Compares with the previous reply only: A then A is a duplicate, A, B, A is not. The repeated
    // write actions are still returned, with a note, and Done then closes the run.
    const bool duplicate = !r.Actions.empty() && sig == run_.lastSignature;
    if (duplicate) {
      log.Warn("multi-step terminating: duplicate actions detected");
      r.Done = true;
    }
    run_.lastSignature = sig;

    bool injected = false;
    if (r.Actions.empty()) {
      if (r.Source == "fence") {
        log.Info("chat response came from fence, short-circuiting local fallbacks");
        answer = {};
        answer.Message = r.Message;
        haveAnswer = fromFence = true;
        break;
      }
      // A share turn gets one retry with a stronger instruction; the flag and the raised iteration
      // both rule out a second.
      if (shareTurn && run_.iteration == 0 && r.Source != "offline" && !run_.shareRetried) {
        log.Info("[ShareFlow] LLM returned no actions", "shareTurn", shareTurn, "round", run_.iteration + 1, "retry",
                 run_.shareRetried, "msgHead", Preview(r.Message, 80));
        text = SharedChatRetryInstruction(text);
        run_.shareRetried = true;
        ++run_.iteration;
        continue;
      }
      bool plain = !hasShareKey;
      for (const auto& s : segments)
        if (s.Type == "task_ref" || s.Type == "file") plain = false;
      // A default creation is tried only if no query has answered yet and the user wrote something
      // new; otherwise a finished query or step would produce an unwanted task.
      if (!readOnlyTaken && !continuation) {
        auto fromHistory = ResolveCreateTitleFromHistory(userWords, tc.History);
        const std::string source = fromHistory ? *fromHistory : userWords;
        injected = MaybeInjectDefaultCreate(source, plain, r);
        log.Debug("default-create", "input", userWords, "injected", injected, "blockedBy",
                  injected ? std::string() : DefaultCreateBlockReason(source, false, plain), "reason", "no-actions",
                  "resolvedFrom", fromHistory ? "prev-user-message" : "", "titleFrom", source);
      } else if (plain) {
        log.Debug("default-create", "input", userWords, "injected", false, "blockedBy",
                  readOnlyTaken ? "readonly-snapshot" : "continuation-call");
      }
      if (!injected) {
        // When a query has already answered, its findings stay the answer and the model's closing
        // words are not used.
        if (!readOnlyTaken) {
          answer = {};
          answer.Message = r.Message;
          answer.SuggestCreate = r.SearchEmptySuggestCreate;
        }
        haveAnswer = true;
        break;
      }
    }

    // C. Actions.
    ReadOnlyOutcome kept;
    bool anyHandled = false;
    std::vector<domain::Action> writes;
    for (const auto& a : r.Actions) {
      if (!isReadOnly(a.Type)) {
        writes.push_back(a);
        continue;
      }
      auto o = ExecuteReadOnlyAction(ctx, a);
      if (!o.Handled) continue;
      anyHandled = true;
      if (!o.Message.empty()) kept.Message = o.Message;
      // An empty search or filter replaces earlier hits, because "nothing found" is itself a
      // result. Other read-only actions replace them only when they bring tasks of their own.
      if (!o.Results.empty() || a.Type == "search_tasks" || a.Type == "filter_tasks") kept.Results = o.Results;
      if (o.Detail) kept.Detail = o.Detail;
      if (!o.Analysis.empty()) kept.Analysis = o.Analysis;
      kept.SuggestCreate = kept.SuggestCreate || o.SuggestCreate;
    }
    if (writes.empty()) {
      if (anyHandled) {
        answer = kept;
        haveAnswer = readOnlyTaken = true;
      }
      // The query result is kept in `answer`, and the model gets another pass to propose actions
      // or finish. If it adds nothing, or the limit is reached, that answer is what the user sees.
      text = std::string(kReadOnlyNote);
      ++run_.iteration;
      continue;
    }
    std::vector<domain::Action> offered;
    std::vector<std::string> dropped;
    for (auto& a : writes) {
      const std::string asig = ActionSignature(a);
      const std::string title = a.Type == "create_task" ? titleParam(a) : std::string();
      const DeclinedStep* match = nullptr;
      for (const auto& d : run_.declined) {
        // Creations also match by title in either direction: after "买牛奶" was declined, "买牛奶和面包" is
        // dropped as well. The empty checks are needed because find("") matches every string.
        if (d.signature == asig ||
            (!title.empty() && !d.title.empty() &&
             (title.find(d.title) != std::string::npos || d.title.find(title) != std::string::npos))) {
          match = &d;
          break;
        }
      }
      if (match) dropped.push_back(match->title.empty() ? asig : match->title);
      else offered.push_back(a);
    }
    if (offered.empty()) {
      log.Info("multi-step terminated: all remaining actions declined", "dropped", dropped.size());
      answer = {};
      answer.Message = std::string(kAllDeclined);
      haveAnswer = true;
      break;
    }
    // Only creations may be offered as a batch. With any other type present just the first action
    // remains: create A, move B, create C leaves create A.
    if (std::any_of(offered.begin(), offered.end(), [](const auto& a) { return a.Type != "create_task"; }))
      offered.resize(1);
    size_t leftOut = 0;
    if (offered.size() > kMaxActionsPerReply) {
      // Must be computed before the resize: 53 offered actions give leftOut 3, the number the
      // message reports.
      leftOut = offered.size() - kMaxActionsPerReply;
      offered.resize(kMaxActionsPerReply);
      log.Warn("reply actions over the bound, left out", "offered", offered.size(), "left", leftOut);
    }
    if (shareTurn) {
      int stamped = 0;
      for (auto& a : offered)
        if (a.Type == "create_task") {
          if (!a.Params.is_object()) a.Params = model::Json::object();
          a.Params["share_source"] = "wechat";
          ++stamped;
        }
      log.Info("[ShareFlow] stamped share_source on create_task actions", "actionCount", offered.size(),
               "stampedCount", stamped);
    }
    const bool allCreates =
        std::all_of(offered.begin(), offered.end(), [](const auto& a) { return a.Type == "create_task"; });
    bool hasParentIndex = std::any_of(offered.begin(), offered.end(),
                                      [](const auto& a) { return a.Params.is_object() && a.Params.contains("parent_index"); });
    // Has to read the model's own words before the standard lead-in replaces r.Message further
    // down.
    const bool proseParent = r.Message.find("父任务") != std::string::npos;
    bool triggered = false;
    if (!hasParentIndex && offered.size() >= 3 && allCreates && proseParent) {
      // The first creation is taken as the parent: with four actions, entries 1 to 3 get
      // parent_index 0 and entry 0 gets none.
      for (size_t i = 1; i < offered.size(); ++i) offered[i].Params["parent_index"] = 0;
      hasParentIndex = triggered = true;
    }
    if (shareTurn)
      log.Info("[ShareFlow] parent_child heuristic", "triggered", triggered, "actionCount", offered.size(),
               "proseHasParentWord", proseParent, "proseHead", Preview(r.Message, 80));
    // Needs at least three actions, so one parent with a single child is not flagged even when
    // parent_index is present.
    if (hasParentIndex && offered.size() > 2) {
      r.IsParentChild = true;
      log.Info("parent_child detected", "actionCount", offered.size());
    } else if (shareTurn) {
      log.Info("[ShareFlow] parent_child not detected", "hasParentIndex", hasParentIndex, "actionCount",
               offered.size());
    }
    if (!injected) r.Message = allCreates ? fmt::format("为你准备了 {} 个任务，请确认：", offered.size()) : "请确认以下操作：";
    if (leftOut > 0)
      r.Message += fmt::format("\n\n另有 {} 个任务超出一次最多 {} 个的上限，没有列出；确认这些后可以让我继续。",
                               leftOut, kMaxActionsPerReply);
    // The note stays visible after the lead-in replaced the model's words.
    if (duplicate) r.Message += "\n\n[系统提示：检测到重复操作，已自动终止。]";
    r.Actions = offered;
    // Kept for the next call: if the user skips this step, these are the actions that become
    // declined.
    run_.offered = offered;
    domain::ChatMessage user;
    // A continuation has no new words from the user, so nothing is stored for that side and the
    // reply's user message id stays empty.
    if (!continuation) {
      user = saveUserMessage(ctx, sessionID, userWords, segments, refs);
      autoTitleSession(ctx, sessionID, userWords);
    }
    r.Source = "agent";
    // Built after the notes are appended, so the segments cover the final message.
    r.Segments = buildSegmentsFromText(r.Message, tc.DisplayIDs);
    r.AIAnalysis = kept.Analysis;
    r.SearchResults = kept.Results;
    r.Detail = kept.Detail;
    r.SearchEmptySuggestCreate = kept.SuggestCreate;
    const auto ai = saveAIMessage(ctx, sessionID, r.Segments, r);
    markShareCardSent(ctx, sessionID, shareTurn);
    r.UserMessageID = user.MessageID;
    r.UserMessageCreatedAt = user.CreatedAt;
    r.AIMessageID = ai.MessageID;
    r.AIMessageCreatedAt = ai.CreatedAt;
    // Counts the pass that produced this reply, as the run may stay open for the user's
    // confirmation and a later continuation.
    ++run_.iteration;
    if (r.Done) {
      log.Info("multi-step finished at intermediate return", "iteration", run_.iteration);
      closeRun();
    }
    return r;
  }

  // D. Ending without actions.
  if (hitLimit) {
    log.Warn("multi-step max iterations reached", "iterations", run_.iteration);
    // Query findings from an earlier pass survive the limit; the limit text only fills in where
    // there is no message.
    if (!haveAnswer || answer.Message.empty()) answer.Message = std::string(kMaxSteps);
  }
  domain::ChatMessage user;
  if (!continuation) {
    user = saveUserMessage(ctx, sessionID, userWords, segments, refs);
    autoTitleSession(ctx, sessionID, userWords);
  }
  markShareCardSent(ctx, sessionID, shareTurn);
  domain::ChatResponse out;
  out.Done = true;
  out.Message = answer.Message;
  out.AIAnalysis = answer.Analysis;
  out.SearchResults = answer.Results;
  out.Detail = answer.Detail;
  out.SearchEmptySuggestCreate = answer.SuggestCreate;
  out.UserMessageID = user.MessageID;
  out.UserMessageCreatedAt = user.CreatedAt;
  // The "[系统]" prefix tells the engine's own endings from ordinary answers.
  out.Source = fromFence ? "fence" : (out.Message.starts_with("[系统]") ? "agent" : "api");
  out.Segments = buildSegmentsFromText(out.Message, lastIDs);
  domain::ChatMessage m;
  m.MessageID = GenerateChatID(ctx);
  m.Role = "assistant";
  m.Content = out.Message;
  m.Segments = out.Segments;
  m.SessionID = sessionID;
  m.CreatedAt = m.UpdatedAt = domain::NowStorage(ctx);
  if (auto w = deps_.chat->SaveMessage(ctx, m, out.Source); !w)
    log.Error("chat_engine save ai message failed", "error", w.error().message());
  out.AIMessageID = m.MessageID;
  out.AIMessageCreatedAt = m.CreatedAt;
  // The stored refusal keeps its segments; only the returned reply goes out without them.
  if (fromFence) out.Segments.clear();
  // Every ending through part D closes the run, so the next message starts a new one with a full
  // set of iterations.
  closeRun();
  return out;
}

}  // namespace vostrel::service
