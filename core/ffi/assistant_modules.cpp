/*
 * Turns JSON RPC calls for the assistant into calls on the AI service and the chat engine, and
 * their answers back into JSON. Each call has a parameter and a result struct whose fields() ties
 * wire names to members; a handler takes the context and both structs, fills the result and
 * returns a status. The handlers hold no state of their own beyond a shared pointer to the service
 * behind them, so what must persist between calls lives there. The New...Module functions at the
 * end bind the handlers to method names, and a handler can't be called over RPC until it is added
 * there.
 */
#include "core/ffi/assistant_modules.h"

#include "core/domain/apptime.h"
#include "core/ffi/module_support.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// Stands in for the parameters of calls that take none, since a handler's signature has a
// parameter struct in any case.
struct NoParams {
  static auto fields() { return Fields(); }
};
struct NoResult {
  static auto fields() { return Fields(); }
};

// ---- AI

struct AIConfigRecord {
  std::string Provider, APIKey, Model;
  static auto fields() {
    return Fields(F("provider", &AIConfigRecord::Provider), F("api_key", &AIConfigRecord::APIKey),
                  F("model", &AIConfigRecord::Model));
  }
};
// An absent "api_key" keeps the stored key; "" clears it.
struct AIConfigUpdateParams {
  // The optional matters: a plain string could not tell "left out" from "set to empty", and
  // UpdateConfig treats these two differently.
  std::string Provider;
  std::optional<std::string> APIKey;
  std::string Model;
  static auto fields() {
    return Fields(F("provider", &AIConfigUpdateParams::Provider), F("api_key", &AIConfigUpdateParams::APIKey),
                  F("model", &AIConfigUpdateParams::Model));
  }
};
struct AIBalanceResult {
  // Free-form JSON, so the shape of the reply is set by service::to_json and not by a struct here.
  OJson Balance;
  static auto fields() { return Fields(F("balance", &AIBalanceResult::Balance)); }
};
struct AIFiredResult {
  bool Fired = false;
  static auto fields() { return Fields(F("fired", &AIFiredResult::Fired)); }
};
struct AIPageParams {
  // Shared by the snapshot and the request log lists. A limit of zero or less means 50; the other
  // four go to the service as they come, so zero must keep a meaning there.
  int64_t Limit = 0, Since = 0, Until = 0, BeforeTs = 0, BeforeID = 0;
  static auto fields() {
    return Fields(F("limit", &AIPageParams::Limit), F("since", &AIPageParams::Since), F("until", &AIPageParams::Until),
                  F("before_ts", &AIPageParams::BeforeTs), F("before_id", &AIPageParams::BeforeID));
  }
};
struct AISnapshotsResult {
  std::vector<domain::BalanceSnapshot> Snapshots;
  bool HasMore = false;
  static auto fields() {
    return Fields(F("snapshots", &AISnapshotsResult::Snapshots), F("has_more", &AISnapshotsResult::HasMore));
  }
};
struct AILogsResult {
  std::vector<domain::AIRequestLog> Logs;
  bool HasMore = false;
  static auto fields() { return Fields(F("logs", &AILogsResult::Logs), F("has_more", &AILogsResult::HasMore)); }
};
struct AIRangeParams {
  int64_t Since = 0, Until = 0;
  static auto fields() { return Fields(F("since", &AIRangeParams::Since), F("until", &AIRangeParams::Until)); }
};
struct AIRangeResult {
  // ListBalanceSnapshotsByRange fills this by position, so the order of these members matters.
  std::vector<domain::BalanceSnapshot> Snapshots;
  std::string Provider, Currency;
  static auto fields() {
    return Fields(F("snapshots", &AIRangeResult::Snapshots), F("provider", &AIRangeResult::Provider),
                  F("currency", &AIRangeResult::Currency));
  }
};
// Serves as both input and output of PolishDescription, so a field added here shows up on both
// sides.
struct AITextRecord {
  std::string Text;
  static auto fields() { return Fields(F("text", &AITextRecord::Text)); }
};
struct AIBranchParams {
  std::string TaskJSON;
  static auto fields() { return Fields(F("task_json", &AIBranchParams::TaskJSON)); }
};
struct AIBranchResult {
  // Filled by position in GenerateBranchName; swapping these two strings would still compile but
  // would exchange their values in the reply.
  std::string Branch, Model;
  static auto fields() { return Fields(F("branch", &AIBranchResult::Branch), F("model", &AIBranchResult::Model)); }
};
struct AISceneTopParams {
  int64_t Since = 0, Until = 0, Limit = 0;
  std::string Sort;
  static auto fields() {
    return Fields(F("since", &AISceneTopParams::Since), F("until", &AISceneTopParams::Until),
                  F("limit", &AISceneTopParams::Limit), F("sort", &AISceneTopParams::Sort));
  }
};
struct AISceneTopResult {
  std::vector<domain::AISceneStat> Scenes;
  static auto fields() { return Fields(F("scenes", &AISceneTopResult::Scenes)); }
};

// Second half of the paging scheme: the caller asks its source for limit + 1 rows and the surplus
// row only proves that another page exists. With limit 50, 51 rows give hasMore = true and are cut
// to 50, while exactly 50 rows give false and stay as they are. The limit must not be negative,
// which the callers ensure by replacing values of zero or less first.
template <class T>
void cutPage(std::vector<T>& rows, int64_t limit, bool& hasMore) {
  hasMore = static_cast<int64_t>(rows.size()) > limit;
  if (hasMore) rows.resize(static_cast<size_t>(limit));
}

// Handlers of the "AI" module. The service pointer is used without a check, so it must not be
// null.
class AIAPI {
 public:
  explicit AIAPI(std::shared_ptr<service::AIService> ai) : ai_(std::move(ai)) {}

  base::Status GetConfig(const base::Ctx& ctx, NoParams&, AIConfigRecord& r) {
    auto cfg = ai_->GetConfig(ctx);
    if (!cfg) return LogFailed(ctx, "GetConfig failed", cfg.error());
    // Assigned by position, so this must follow the member order of AIConfigRecord. The stored key
    // leaves here only in its masked form, which UpdateConfig must be able to recognise when it
    // comes back.
    r = {cfg->Provider, MaskAPIKey(cfg->APIKey), cfg->Model};
    return {};
  }
  base::Status UpdateConfig(const base::Ctx& ctx, AIConfigUpdateParams& p, NoResult&) {
    // The settings screen leaves the key out, or sends back the masked form it
    // read, when the user did not change it: both keep the stored key.
    std::string key = p.APIKey.value_or("");
    // An explicit "" skips the lookup and goes on as the empty key, which is what clears the
    // stored one.
    if (!p.APIKey || !key.empty()) {
      // Asks the service and not this class's own GetConfig, because the full key is needed both
      // for the comparison and for writing it back.
      auto cur = ai_->GetConfig(ctx);
      // With no key in the request, going on after a failed read would write an empty key over the
      // stored one, so the call stops here.
      if (!p.APIKey && !cur) return LogFailed(ctx, "UpdateConfig failed", cur.error());
      // If the stored key is "abcdefghijkl", a request with "****ijkl" matches its mask and key
      // becomes the stored value again. A new key such as "mnopqrstuvwx" does not match and is
      // saved as given. The comparison goes through MaskAPIKey itself, so a change to the mask
      // format stays in step here.
      if (cur && !cur->APIKey.empty() && (!p.APIKey || key == MaskAPIKey(cur->APIKey))) key = cur->APIKey;
    }
    // Provider and model have no "keep the old value" form: what the request holds is passed on,
    // and an absent field arrives as an empty string.
    if (auto s = ai_->UpdateConfig(ctx, p.Provider, key, p.Model); !s)
      return LogFailed(ctx, "UpdateConfig failed", s.error());
    return {};
  }
  base::Status QueryBalance(const base::Ctx& ctx, NoParams&, AIBalanceResult& r) {
    auto b = ai_->QueryBalance(ctx);
    if (!b) return LogFailed(ctx, "QueryBalance failed", b.error());
    service::to_json(r.Balance, *b);
    return {};
  }
  base::Status QueryBalanceIfDue(const base::Ctx& ctx, NoParams&, AIFiredResult& r) {
    // Not being due is a normal answer: the call succeeds with fired = false and leaves only a
    // debug line.
    r.Fired = ai_->QueryBalanceIfDue(ctx);
    if (!r.Fired) tclog::WithContext(ctx).Debug("QueryBalanceIfDue not fired");
    return {};
  }
  base::Status ListBalanceSnapshots(const base::Ctx& ctx, AIPageParams& p, AISnapshotsResult& r) {
    const int64_t limit = p.Limit <= 0 ? 50 : p.Limit;
    // One row more than the page, for cutPage. The time range and the before_ts and before_id
    // cursor pass through unchanged.
    auto rows = ai_->ListBalanceSnapshots(ctx, p.Since, p.Until, limit + 1, p.BeforeTs, p.BeforeID);
    if (!rows) return LogFailed(ctx, "ListBalanceSnapshots failed", rows.error());
    r.Snapshots = std::move(*rows);
    cutPage(r.Snapshots, limit, r.HasMore);
    return {};
  }
  base::Status ListAIRequestLogs(const base::Ctx& ctx, AIPageParams& p, AILogsResult& r) {
    const int64_t limit = p.Limit <= 0 ? 50 : p.Limit;
    // Pages just as ListBalanceSnapshots does; the extra row and the cutPage call below belong
    // together, and without the extra row has_more would never be true.
    auto rows = ai_->ListAIRequestLogs(ctx, p.Since, p.Until, limit + 1, p.BeforeTs, p.BeforeID);
    if (!rows) return LogFailed(ctx, "ListAIRequestLogs failed", rows.error());
    r.Logs = std::move(*rows);
    cutPage(r.Logs, limit, r.HasMore);
    return {};
  }
  // Returns the range in one piece, with neither a limit nor has_more, along with the provider and
  // currency that the service reports for it.
  base::Status ListBalanceSnapshotsByRange(const base::Ctx& ctx, AIRangeParams& p, AIRangeResult& r) {
    auto range = ai_->ListBalanceSnapshotsByRange(ctx, p.Since, p.Until);
    if (!range) return LogFailed(ctx, "ListBalanceSnapshotsByRange failed", range.error());
    r = {std::move(range->Snapshots), range->Provider, range->Currency};
    return {};
  }
  base::Status PolishDescription(const base::Ctx& ctx, AITextRecord& p, AITextRecord& r) {
    auto t = ai_->PolishDescription(ctx, p.Text);
    if (!t) return LogFailed(ctx, "PolishDescription failed", t.error());
    r.Text = std::move(*t);
    return {};
  }
  base::Status GenerateBranchName(const base::Ctx& ctx, AIBranchParams& p, AIBranchResult& r) {
    auto b = ai_->GenerateBranchName(ctx, p.TaskJSON);
    if (!b) return LogFailed(ctx, "GenerateBranchName failed", b.error());
    r = {b->Branch, b->Model};
    return {};
  }
  base::Status ListSceneTop(const base::Ctx& ctx, AISceneTopParams& p, AISceneTopResult& r) {
    auto log = tclog::WithContext(ctx);
    // An empty sort means longest duration first. From here on the resolved value is used, so the
    // logs show the order really asked for.
    const std::string sort = p.Sort.empty() ? std::string(domain::kTopSortDurationDesc) : p.Sort;
    // Only these four orders reach the service; any other text ends the call with an error that
    // quotes it. A new order has to be added to this test as well as to the service.
    if (sort != domain::kTopSortCountAsc && sort != domain::kTopSortCountDesc && sort != domain::kTopSortDurationAsc &&
        sort != domain::kTopSortDurationDesc) {
      base::Error e("unknown top sort \"" + sort + "\"");
      log.Error("AIAPI.ListSceneTop bad sort", "sort", sort, "error", e.message());
      return base::Fail(e);
    }
    // The limit is passed as it came: unlike the paged lists, zero gets no default here.
    auto rows = ai_->TopScenes(ctx, p.Since, p.Until, p.Limit, sort);
    if (!rows)
      return LogFailed(ctx, "AIAPI.ListSceneTop failed", rows.error(), "since", p.Since, "until", p.Until, "limit",
                       p.Limit, "sort", sort);
    r.Scenes = std::move(*rows);
    log.Info("AIAPI.ListSceneTop OK", "since", p.Since, "until", p.Until, "limit", p.Limit, "sort", sort, "count",
             r.Scenes.size());
    return {};
  }

 private:
  std::shared_ptr<service::AIService> ai_;
};

// ---- Chat

struct ChatSendParams {
  std::string Message;
  static auto fields() { return Fields(F("message", &ChatSendParams::Message)); }
};
struct ChatSendResult {
  domain::ChatResponse Response;
  static auto fields() { return Fields(F("response", &ChatSendResult::Response)); }
};
struct ChatSendV2Params {
  std::string RequestID, Message, Intent;
  // Kept as raw JSON so that SendV2 can convert it through listOf and report a bad segment under
  // its own error code.
  Json Segments;
  int64_t SessionID = 0;
  static auto fields() {
    return Fields(F("request_id", &ChatSendV2Params::RequestID), F("message", &ChatSendV2Params::Message),
                  F("segments", &ChatSendV2Params::Segments), F("session_id", &ChatSendV2Params::SessionID),
                  F("intent", &ChatSendV2Params::Intent));
  }
};
// Sent as the ChatResponse itself, not wrapped.
struct ChatSendV2Result {
  domain::ChatResponse Response;
  static auto fields() { return Fields(F("response", &ChatSendV2Result::Response)); }
  // Gives the reply body as a whole, so the response's own keys stand at the top level, where
  // ChatSendResult puts them under "response".
  [[nodiscard]] OJson wholeJSON() const {
    OJson j;
    domain::to_json(j, Response);
    return j;
  }
};
struct ChatHistoryParams {
  int64_t SessionID = 0, Limit = 0, Before = 0;
  // A string, unlike the numeric before_id of the session and AI lists, since messages are
  // identified by text ids.
  std::string BeforeID;
  static auto fields() {
    return Fields(F("session_id", &ChatHistoryParams::SessionID), F("limit", &ChatHistoryParams::Limit),
                  F("before", &ChatHistoryParams::Before), F("before_id", &ChatHistoryParams::BeforeID));
  }
};
struct ChatMessagesResult {
  std::vector<domain::ChatMessage> Messages;
  static auto fields() { return Fields(F("messages", &ChatMessagesResult::Messages)); }
};
struct ChatSessionParams {
  int64_t SessionID = 0;
  static auto fields() { return Fields(F("session_id", &ChatSessionParams::SessionID)); }
};
struct ChatExecuteParams {
  int64_t SessionID = 0;
  Json Actions;
  std::string MessageID;
  static auto fields() {
    return Fields(F("session_id", &ChatExecuteParams::SessionID), F("actions", &ChatExecuteParams::Actions),
                  F("message_id", &ChatExecuteParams::MessageID));
  }
};
struct ChatExecuteResult {
  // Built by ExecuteActions as an object that has its own "results" array, with "receipt_message"
  // and "task_cards" beside it when there are any.
  OJson Body;
  static auto fields() { return Fields(F("results", &ChatExecuteResult::Body)); }
};
struct ChatMetadataParams {
  std::string MessageID;
  Json Metadata;
  static auto fields() {
    return Fields(F("message_id", &ChatMetadataParams::MessageID), F("metadata", &ChatMetadataParams::Metadata));
  }
};
struct ChatTagReceiptParams {
  int64_t SessionID = 0;
  std::string TaskUUID;
  std::vector<std::string> TagNames;
  static auto fields() {
    return Fields(F("session_id", &ChatTagReceiptParams::SessionID), F("task_uuid", &ChatTagReceiptParams::TaskUUID),
                  F("tag_names", &ChatTagReceiptParams::TagNames));
  }
};
struct ChatTagReceiptResult {
  bool Success = true;
  // Stays unset when no receipt message was stored; success is still true in that case.
  std::optional<domain::ChatMessage> Receipt;
  static auto fields() {
    return Fields(F("success", &ChatTagReceiptResult::Success), F("receipt_message", &ChatTagReceiptResult::Receipt));
  }
};

// Converts a JSON list into typed values, in order. Null, as from a field that was left out, gives
// an empty list and no error. The first element that can't be converted fails the whole list with
// INVALID_PARAMS, so callers never work on a partial one; what names the field in the message, as
// in "invalid segments: ...".
template <class T>
base::Result<std::vector<T>> listOf(const Json& j, const char* what) {
  std::vector<T> out;
  if (j.is_null()) return out;
  try {
    for (const auto& e : j) out.push_back(e.get<T>());
  } catch (const std::exception& e) {
    return base::Fail(base::Error(std::string("invalid ") + what + ": " + e.what()).withCode("INVALID_PARAMS"));
  }
  return out;
}

// Handlers of the "Chat" module. Most work goes to the engine; clearing history and updating
// metadata go straight to its repository.
class ChatAPI {
 public:
  explicit ChatAPI(std::shared_ptr<service::ChatEngine> engine) : engine_(std::move(engine)) {}

  base::Status Send(const base::Ctx& ctx, ChatSendParams& p, ChatSendResult& r) {
    // Session id 0 and an empty segment list: this call lets the client choose neither. It also
    // sets no time limit of its own, so only the caller's context bounds the turn.
    auto resp = engine_->Process(ctx, 0, p.Message, {});
    if (!resp) return LogFailed(ctx, "Chat.Send failed", resp.error());
    r.Response = std::move(*resp);
    return {};
  }
  // Runs a turn in a given session, with segments, an optional intent and a 60 second limit. The
  // turn runs inside this call, and the reply carries its response. The request id is checked and
  // logged so that the log lines of one request can be matched, but it is not handed to the
  // engine.
  base::Status SendV2(const base::Ctx& ctx, ChatSendV2Params& p, ChatSendV2Result& r) {
    if (p.RequestID.empty()) {
      base::Error e("request_id is required for async dispatch");
      return LogFailed(ctx, "Chat.SendV2 failed", e, "requestId", p.RequestID);
    }
    // Converted before anything is dispatched, so a malformed segment costs no turn.
    auto segs = listOf<domain::Segment>(p.Segments, "segments");
    if (!segs) return LogFailed(ctx, "Chat.SendV2 failed", segs.error(), "requestId", p.RequestID);
    tclog::WithContext(ctx).Info("Chat.SendV2 dispatched", "requestId", p.RequestID, "sessionId", p.SessionID,
                                 "msgLen", p.Message.size(), "segments", segs->size());
    auto [turn, cancel] = ctx.withTimeout(std::chrono::seconds(60));
    // Derived from turn and not from ctx, so the context with the intent keeps the 60 second
    // deadline. An empty intent adds no value at all.
    if (!p.Intent.empty()) turn = turn.withValue(std::string(service::kStepIntentKey), p.Intent);
    auto resp = engine_->Process(turn, p.SessionID, p.Message, *segs);
    // Has to be read before cancel(), which ends the context as well; afterwards a turn cut off by
    // the deadline could not be told apart reliably from one that finished.
    const bool late = turn.err() && turn.err()->is(base::ErrDeadlineExceeded);
    cancel();
    // "context canceled" is the normal reason here: a turn that finishes in 3 seconds logs it too,
    // because cancel() has just run. Only the deadline text points to a turn that ran out of time.
    tclog::WithContext(ctx).Info("ChatSendV2 context done", "requestId", p.RequestID, "reason",
                                 late ? "context deadline exceeded" : "context canceled");
    if (!resp) return LogFailed(ctx, "Chat.SendV2 failed", resp.error(), "requestId", p.RequestID);
    r.Response = std::move(*resp);
    return {};
  }
  base::Status GetHistory(const base::Ctx& ctx, ChatHistoryParams& p, ChatMessagesResult& r) {
    // Defaults to 32 messages, not the 50 of the other lists, and reports no has_more, so the
    // client has to judge from the count.
    const int64_t limit = p.Limit <= 0 ? 32 : p.Limit;
    // Zero or less becomes the empty time value, which stands for "no upper bound given", rather
    // than a real date at the start of the epoch.
    const model::Time before = p.Before > 0 ? domain::TimeOf(ctx, p.Before) : model::Time();
    auto log = tclog::WithContext(ctx);
    log.Info("Chat.GetHistory", "sessionID", p.SessionID, "limit", limit, "before", p.Before, "beforeID", p.BeforeID);
    auto msgs = engine_->GetHistory(ctx, p.SessionID, limit, before, p.BeforeID);
    if (!msgs) return LogFailed(ctx, "Chat.GetHistory failed", msgs.error());
    r.Messages = std::move(*msgs);
    log.Info("Chat.GetHistory result", "count", r.Messages.size());
    return {};
  }
  base::Status ClearHistory(const base::Ctx& ctx, ChatSessionParams& p, NoResult&) {
    if (auto s = engine_->chatRepo()->ClearHistory(ctx, p.SessionID); !s)
      return LogFailed(ctx, "Chat.ClearHistory failed", s.error());
    return {};
  }
  // Runs the actions the user confirmed, then records them in three steps: on the message, as a
  // receipt and as task cards. Once the actions have run, the call no longer fails: an error reply
  // would look as if nothing had been done and could lead the client to run them a second time.
  base::Status ExecuteActions(const base::Ctx& ctx, ChatExecuteParams& p, ChatExecuteResult& r) {
    auto log = tclog::WithContext(ctx);
    // The whole list is converted first, so one bad action means that none is run.
    auto acts = listOf<domain::Action>(p.Actions, "actions");
    if (!acts) return LogFailed(ctx, "Chat.ExecuteActions failed", acts.error());
    log.Info("Chat.ExecuteActions called", "sessionId", p.SessionID, "actions", acts->size());
    // Logged before execution, so the log shows what was asked for even if a later step does not
    // return. The replace handler matters: by default nlohmann's dump throws on text that is not
    // valid UTF-8.
    for (size_t i = 0; i < acts->size(); ++i)
      log.Info("Chat.ExecuteActions action", "i", i, "type", (*acts)[i].Type, "params",
               (*acts)[i].Params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Returns plain results and no status, so the outcome of a single action has to be read from
    // its entry in the list.
    auto results = engine_->ExecuteActions(ctx, p.SessionID, *acts);
    log.Info("Chat.ExecuteActions success", "results", results.size());
    // Without a message id there is no message to mark, and without results nothing to record. The
    // status is dropped on purpose, as the actions are already done.
    if (!p.MessageID.empty() && !results.empty())
      (void)engine_->StoreConfirmedActions(ctx, p.MessageID, *acts);
    OJson body = OJson::object();
    OJson list = OJson::array();
    for (const auto& res : results) list.push_back(res);
    body["results"] = std::move(list);
    // A failed receipt is only logged. A receipt with an empty message id means that none was
    // stored, so the key is then left out of the body.
    auto receipt = engine_->SaveActionReceipt(ctx, p.SessionID, results);
    if (!receipt) log.Error("SaveActionReceipt failed", "error", receipt.error().message());
    else if (!receipt->MessageID.empty()) body["receipt_message"] = *receipt;
    // Added only when there are cards, so clients must treat "task_cards" as optional.
    auto cards = engine_->SaveTaskCards(ctx, p.SessionID, results);
    if (!cards.empty()) {
      OJson c = OJson::array();
      for (const auto& m : cards) c.push_back(m);
      body["task_cards"] = std::move(c);
    }
    r.Body = std::move(body);
    return {};
  }
  // Checks the client's metadata by converting it to the typed record, then stores that record's
  // own JSON and not the text that was sent.
  base::Status UpdateMessageMetadata(const base::Ctx& ctx, ChatMetadataParams& p, NoResult&) {
    if (p.MessageID.empty()) return base::Fail(base::Error("message_id is required"));
    domain::Metadata md;
    try {
      // Null metadata is not an error: md keeps its defaults, and those are what gets written.
      if (!p.Metadata.is_null()) md = p.Metadata.get<domain::Metadata>();
    } catch (const std::exception& e) {
      return LogFailed(ctx, "Chat.UpdateMessageMetadata marshal failed", base::Error(e.what()));
    }
    tclog::WithContext(ctx).Info("Chat.UpdateMessageMetadata called", "messageId", p.MessageID, "cardState",
                                 md.CardState);
    // Serialized with the replace handler, so invalid UTF-8 in a field is substituted instead of
    // making dump throw out of this handler.
    OJson j = md;
    if (auto s = engine_->chatRepo()->UpdateMessageMetadata(
            ctx, p.MessageID, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        !s)
      return LogFailed(ctx, "Chat.UpdateMessageMetadata update failed", s.error());
    return {};
  }
  base::Status SaveTagReceipt(const base::Ctx& ctx, ChatTagReceiptParams& p, ChatTagReceiptResult& r) {
    tclog::WithContext(ctx).Info("Chat.SaveTagReceipt called", "sessionId", p.SessionID, "taskUuid", p.TaskUUID, "tags",
                                 p.TagNames.size());
    auto m = engine_->SaveTagReceipt(ctx, p.SessionID, p.TagNames);
    if (!m) return LogFailed(ctx, "Chat.SaveTagReceipt failed", m.error());
    r.Success = true;
    // An empty message id means no receipt was stored; the optional then stays unset rather than
    // carrying a blank message.
    if (!m->MessageID.empty()) r.Receipt = std::move(*m);
    return {};
  }

 private:
  std::shared_ptr<service::ChatEngine> engine_;
};

// ---- Session

struct SessionResult {
  domain::ChatSession Session;
  static auto fields() { return Fields(F("session", &SessionResult::Session)); }
};
struct SessionCreateParams {
  // "shareCardText" is camelCase on the wire, unlike the other names here. Clients depend on the
  // spelling, so it can't be aligned without changing them too.
  std::string Title, ShareCardText;
  static auto fields() {
    return Fields(F("title", &SessionCreateParams::Title), F("shareCardText", &SessionCreateParams::ShareCardText));
  }
};
struct SessionListParams {
  // The last row of a page supplies both cursor values for the next one; the id is there to
  // separate sessions that share an update time.
  int64_t Limit = 0, BeforeUpdatedAt = 0, BeforeID = 0;
  static auto fields() {
    return Fields(F("limit", &SessionListParams::Limit), F("before_updated_at", &SessionListParams::BeforeUpdatedAt),
                  F("before_id", &SessionListParams::BeforeID));
  }
};
struct SessionListResult {
  std::vector<domain::ChatSession> Sessions;
  bool HasMore = false;
  static auto fields() {
    return Fields(F("sessions", &SessionListResult::Sessions), F("has_more", &SessionListResult::HasMore));
  }
};
struct SessionIDParams {
  int64_t ID = 0;
  static auto fields() { return Fields(F("id", &SessionIDParams::ID)); }
};
struct SessionIDsParams {
  std::vector<int64_t> IDs;
  static auto fields() { return Fields(F("ids", &SessionIDsParams::IDs)); }
};
struct SuccessResult {
  // True from the start, so the delete handlers need not touch the result: a failure is reported
  // through the status instead.
  bool Success = true;
  static auto fields() { return Fields(F("success", &SuccessResult::Success)); }
};
struct SessionUpdateParams {
  int64_t ID = 0;
  std::string UUID, Title;
  Json ShareCard;
  static auto fields() {
    return Fields(F("id", &SessionUpdateParams::ID), F("uuid", &SessionUpdateParams::UUID),
                  F("title", &SessionUpdateParams::Title), F("share_card", &SessionUpdateParams::ShareCard));
  }
};

// Handlers of the "Session" module, built on the same engine type as ChatAPI. The engine pointer
// must not be null.
class SessionAPI {
 public:
  explicit SessionAPI(std::shared_ptr<service::ChatEngine> engine) : engine_(std::move(engine)) {}

  base::Status GetCurrent(const base::Ctx& ctx, NoParams&, SessionResult& r) {
    // May create a session, so this read-like call can change stored data.
    auto s = engine_->GetOrCreateCurrentSession(ctx);
    if (!s) return LogFailed(ctx, "Session.GetCurrent failed", s.error());
    r.Session = std::move(*s);
    return {};
  }
  base::Status Create(const base::Ctx& ctx, SessionCreateParams& p, SessionResult& r) {
    auto s = engine_->CreateSession(ctx, p.Title, p.ShareCardText);
    if (!s) return LogFailed(ctx, "Session.Create failed", s.error());
    r.Session = std::move(*s);
    return {};
  }
  base::Status List(const base::Ctx& ctx, SessionListParams& p, SessionListResult& r) {
    const int64_t limit = p.Limit <= 0 ? 50 : p.Limit;
    // Fetches one row more than the page, as the AI lists do; cutPage drops it and sets has_more.
    auto rows = engine_->ListSessions(ctx, limit + 1, p.BeforeUpdatedAt, p.BeforeID);
    if (!rows) return LogFailed(ctx, "Session.List failed", rows.error());
    r.Sessions = std::move(*rows);
    cutPage(r.Sessions, limit, r.HasMore);
    tclog::WithContext(ctx).Info("Session.List ok", "limit", limit, "before_updated_at", p.BeforeUpdatedAt,
                                 "before_id", p.BeforeID, "count", r.Sessions.size(), "has_more", r.HasMore);
    return {};
  }
  base::Status Delete(const base::Ctx& ctx, SessionIDParams& p, SuccessResult&) {
    if (auto s = engine_->DeleteSession(ctx, p.ID); !s) return LogFailed(ctx, "Session.Delete failed", s.error(), "id", p.ID);
    return {};
  }
  // Hands the ids over in a single call, so whether some sessions may be gone after a failure is
  // up to the engine. The reply does not say which ones were deleted.
  base::Status BatchDelete(const base::Ctx& ctx, SessionIDsParams& p, SuccessResult&) {
    if (auto s = engine_->BatchDeleteSessions(ctx, p.IDs); !s)
      return LogFailed(ctx, "Session.BatchDelete failed", s.error(), "count", p.IDs.size());
    return {};
  }
  // Builds a session from the request alone, without loading the stored one first, so a field
  // missing from the request reaches the engine as its default value.
  base::Status Update(const base::Ctx& ctx, SessionUpdateParams& p, SessionResult& r) {
    domain::ChatSession s;
    s.ID = p.ID;
    s.UUID = p.UUID;
    s.Title = p.Title;
    try {
      // Null leaves the default share card. A card that can't be converted ends the call before
      // anything is written.
      if (!p.ShareCard.is_null()) s.ShareCard = p.ShareCard.get<domain::ShareCard>();
    } catch (const std::exception& e) {
      return LogFailed(ctx, "Session.Update failed", base::Error(e.what()), "id", p.ID);
    }
    if (auto w = engine_->UpdateSession(ctx, s); !w) return LogFailed(ctx, "Session.Update failed", w.error(), "id", p.ID);
    // The reply is this local record and not a fresh read from storage, so clients should not take
    // its other fields as the stored values.
    r.Session = std::move(s);
    return {};
  }

 private:
  std::shared_ptr<service::ChatEngine> engine_;
};

}  // namespace

// The mask is also an input: UpdateConfig compares it with what the client sends, so equal keys
// must give equal masks. An empty key gives an empty mask, which lets the client see that none is
// set.
std::string MaskAPIKey(std::string_view key) {
  if (key.empty()) return {};
  // Short keys show nothing of themselves.
  if (key.size() < 12) return "****";
  // A key of 12 characters is the shortest to show its tail: "abcdefghijkl" gives "****ijkl", so
  // at least 8 characters stay hidden. The number of stars is fixed and does not reveal the
  // length.
  return "****" + std::string(key.substr(key.size() - 4));
}

// All handlers are added with the same api object, so they share one service pointer. The strings
// are the method names clients call; renaming a C++ method does not change them.
std::shared_ptr<Module> NewAIModule(std::shared_ptr<service::AIService> ai) {
  auto api = std::make_shared<AIAPI>(std::move(ai));
  auto m = std::make_shared<Module>("AI");
  m->Add("GetConfig", api, &AIAPI::GetConfig);
  m->Add("UpdateConfig", api, &AIAPI::UpdateConfig);
  m->Add("QueryBalance", api, &AIAPI::QueryBalance);
  m->Add("QueryBalanceIfDue", api, &AIAPI::QueryBalanceIfDue);
  m->Add("ListBalanceSnapshots", api, &AIAPI::ListBalanceSnapshots);
  m->Add("ListAIRequestLogs", api, &AIAPI::ListAIRequestLogs);
  m->Add("ListBalanceSnapshotsByRange", api, &AIAPI::ListBalanceSnapshotsByRange);
  m->Add("PolishDescription", api, &AIAPI::PolishDescription);
  m->Add("GenerateBranchName", api, &AIAPI::GenerateBranchName);
  m->Add("ListSceneTop", api, &AIAPI::ListSceneTop);
  return m;
}

// The template parameters of each handler give its parameter and result types, so adding a method
// takes the two structs, the handler and one line here.
std::shared_ptr<Module> NewChatModule(std::shared_ptr<service::ChatEngine> engine) {
  auto api = std::make_shared<ChatAPI>(std::move(engine));
  auto m = std::make_shared<Module>("Chat");
  m->Add("Send", api, &ChatAPI::Send);
  m->Add("SendV2", api, &ChatAPI::SendV2);
  m->Add("GetHistory", api, &ChatAPI::GetHistory);
  m->Add("ClearHistory", api, &ChatAPI::ClearHistory);
  m->Add("ExecuteActions", api, &ChatAPI::ExecuteActions);
  m->Add("UpdateMessageMetadata", api, &ChatAPI::UpdateMessageMetadata);
  m->Add("SaveTagReceipt", api, &ChatAPI::SaveTagReceipt);
  return m;
}

// Takes the engine as its own argument; for sessions and chat turns to agree, it should be the
// engine given to NewChatModule.
std::shared_ptr<Module> NewSessionModule(std::shared_ptr<service::ChatEngine> engine) {
  auto api = std::make_shared<SessionAPI>(std::move(engine));
  auto m = std::make_shared<Module>("Session");
  m->Add("GetCurrent", api, &SessionAPI::GetCurrent);
  m->Add("Create", api, &SessionAPI::Create);
  m->Add("List", api, &SessionAPI::List);
  m->Add("Delete", api, &SessionAPI::Delete);
  m->Add("BatchDelete", api, &SessionAPI::BatchDelete);
  m->Add("Update", api, &SessionAPI::Update);
  return m;
}

}  // namespace vostrel::ffi
