/*
 * Turns the interface's calls about AI settings, chat and sessions into named core methods with
 * typed futures. Parameters are packed into a JSON object, sent through core_, and the answer is
 * read by the parser handed along with the call. Polishing, branch names and chat sending go
 * through rpcAPIAsync with a time limit of their own; the rest use rpcAPI or aiAPI. The one piece
 * of state is maskedKey_, filled by getAIConfig and read by updateAIConfig, so the settings have
 * to be read before a masked key can be recognised.
 */
#include "app/core_bridge/assistant_facade.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/core_bridge/reply_parsers.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

Future<AIConfig> AssistantFacade::getAIConfig() {
  return core_.aiAPI<AIConfig>(TraceContext::create(), "GetConfig", std::nullopt, objectReply<AIConfig>("AIConfig"))
      .map([this](const AIConfig& c) {
        // Stored before the config is handed on, so an update made from this answer already
        // recognises the mask. The callback uses this, so the facade has to be alive when the
        // reply comes.
        maskedKey_ = c.apiKey;
        return Result<AIConfig>(c);
      });
}

Future<Unit> AssistantFacade::updateAIConfig(const std::string& apiKey, const std::string& model) {
  json p{{"provider", "deepseek"}};
  // With no mask remembered, or an empty one, the key is sent as given. If the last read gave
  // "ab***", passing "ab***" leaves api_key out, while passing "new" sends it.
  bool masked = maskedKey_ && !maskedKey_->empty() && apiKey == *maskedKey_;
  if (!masked) p["api_key"] = apiKey;
  p["model"] = model;
  return core_.aiAPI<Unit>(TraceContext::create(), "UpdateConfig", std::move(p), ignoreReply());
}

Future<std::string> AssistantFacade::polishDescription(const TraceContext& ctx, const std::string& text) {
  return core_.rpcAPIAsync<std::string>(
      ctx, "AI", "PolishDescription", json{{"text", text}},
      [](const json& data) -> Result<std::string> {
        // The answer may be an object or bare text: {"text":"Hi"} and "Hi" both end as Hi.
        if (data.is_object()) return JsonReader(data, "AI.PolishDescription").requiredText("text");
        return textValue(data, "AI.PolishDescription");
      },
      kPolishTimeoutMs);
}

// The task travels as one string under task_json and is not parsed here, so its form is up to the
// caller.
Future<GeneratedBranchName> AssistantFacade::generateBranchName(const TraceContext& ctx, const std::string& taskJson) {
  return core_.rpcAPIAsync<GeneratedBranchName>(ctx, "AI", "GenerateBranchName", json{{"task_json", taskJson}},
                                                objectReply<GeneratedBranchName>("GeneratedBranchName"),
                                                kBranchNameTimeoutMs);
}

Future<DeepSeekBalance> AssistantFacade::queryBalance(const TraceContext& ctx) {
  return core_.aiAPI<DeepSeekBalance>(ctx, "QueryBalance", json::object(),
                                      objectReply<DeepSeekBalance>("DeepSeekBalance"));
}

// The reply's data is dropped, so the caller learns only whether the call succeeded; queryBalance
// is the one that returns figures.
Future<Unit> AssistantFacade::queryBalanceIfDue(const TraceContext& ctx) {
  return core_.aiAPI<Unit>(ctx, "QueryBalanceIfDue", json::object(), ignoreReply());
}

Future<std::vector<ChatMessage>> AssistantFacade::getChatHistory(const TraceContext& ctx,
                                                                 std::optional<QDateTime> before,
                                                                 std::int64_t sessionId,
                                                                 std::optional<std::string> beforeId) {
  // Asks for at most 30 messages. The two "before" keys are added only when given, so a first page
  // names no starting point instead of sending a zero or a null.
  json p{{"session_id", sessionId}, {"limit", 30}};
  if (before) p["before"] = unixOf(*before);
  if (beforeId) p["before_id"] = *beforeId;
  return core_.rpcAPI<std::vector<ChatMessage>>(ctx, "Chat", "GetHistory", std::move(p),
                                                listReply<ChatMessage>("Chat.GetHistory"));
}

Future<ChatResponse> AssistantFacade::sendChatMessageV2(const TraceContext& ctx, const std::string& message,
                                                        const std::vector<Segment>& segments, std::int64_t sessionId,
                                                        const std::optional<std::string>& intent) {
  // The same id goes into the parameters, the breadcrumbs, the log lines and the envelope's trace
  // id, and startAsync matches the result event by it.
  const std::string rid = ctx.requestId();
  const std::string crumb = "requestId=" + rid;
  BoundLogger log = AppLogger::fromContext(ctx);
  log.info(fmt::format("[Chat] sendChatMessageV2 called sessionId={} requestId={}", sessionId, rid));
  core_.writeBreadcrumb("chat_send_start", crumb);
  nlohmann::ordered_json segs = nlohmann::ordered_json::array();
  for (const auto& s : segments) segs.push_back(s.toJson());
  nlohmann::ordered_json p{{"request_id", rid}, {"message", message}, {"segments", std::move(segs)},
                           {"session_id", sessionId}};
  if (intent) p["intent"] = *intent;
  // A promise of its own is needed because a time-out has to become a successful answer, which
  // passing the inner future on would not allow.
  Promise<ChatResponse> out;
  // The answer may come a minute later, when the facade that asked may be gone.
  CoreService* core = &core_;
  core_.rpcAPIAsync<ChatResponse>(ctx, "Chat", "SendV2", json(p), objectReply<ChatResponse>("ChatResponse"),
                                  kChatSendTimeoutMs)
      .then([core, out, crumb, log, rid](const Result<ChatResponse>& r) {
        // An answer is passed on, a time-out resolves with the offline fallback, and any other
        // error rejects. A caller therefore sees success after a time-out and has to look at the
        // response itself.
        if (r) {
          core->writeBreadcrumb("chat_response_received", crumb);
          out.resolve(*r);
        } else if (r.error().kind == CoreError::Kind::timeout) {
          core->writeBreadcrumb("chat_send_timeout", crumb);
          // The 60s is written out in the text, so it has to be changed together with
          // kChatSendTimeoutMs.
          log.info(fmt::format("[Chat] chatSendV2 timeout after 60s requestId={}, using offline fallback", rid));
          out.resolve(ChatResponse::offlineFallback());
        } else {
          core->writeBreadcrumb("chat_response_error", crumb);
          out.reject(r.error());
        }
      });
  return out.future();
}

Future<ChatExecuteResponse> AssistantFacade::chatExecuteActions(const TraceContext& ctx, std::int64_t sessionId,
                                                                const std::vector<ChatAction>& actions,
                                                                const std::string& messageId) {
  AppLogger::fromContext(ctx).info(fmt::format("[Chat] chatExecuteActions called, count={}", actions.size()));
  // The actions keep the caller's order in the array. An empty messageId, the default, is still
  // sent as an empty string.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& a : actions) list.push_back(a.toJson());
  nlohmann::ordered_json p{{"session_id", sessionId}, {"actions", std::move(list)}, {"message_id", messageId}};
  return core_.rpcAPI<ChatExecuteResponse>(ctx, "Chat", "ExecuteActions", json(p),
                                           objectReply<ChatExecuteResponse>("ChatExecuteResponse"));
}

Future<Unit> AssistantFacade::chatUpdateMessageMetadata(const TraceContext& ctx, const std::string& messageId,
                                                        const json& metadata) {
  AppLogger::fromContext(ctx).info(fmt::format("[Chat] chatUpdateMessageMetadata called messageId={}", messageId));
  return core_.rpcAPI<Unit>(ctx, "Chat", "UpdateMessageMetadata",
                            json{{"message_id", messageId}, {"metadata", metadata}}, ignoreReply());
}

Future<ChatSession> AssistantFacade::getCurrentSession(const TraceContext& ctx) {
  AppLogger::fromContext(ctx).info("[Session] getCurrentSession called");
  return core_.rpcAPI<ChatSession>(ctx, "Session", "GetCurrent", json::object(), objectReply<ChatSession>("ChatSession"));
}

Future<ChatSession> AssistantFacade::createSession(const TraceContext& ctx, const std::string& title,
                                                   const std::optional<std::string>& shareCardText) {
  AppLogger::fromContext(ctx).info(
      fmt::format("[Session] createSession title={} hasShareCard={}", title, shareCardText.has_value()));
  json p{{"title", title}};
  // Here the card is plain text under shareCardText, while updateSession sends it as an object
  // under share_card; the two keys are not interchangeable.
  if (shareCardText) p["shareCardText"] = *shareCardText;
  return core_.rpcAPI<ChatSession>(ctx, "Session", "Create", std::move(p), objectReply<ChatSession>("ChatSession"));
}

Future<SessionPage> AssistantFacade::listSessions(const TraceContext& ctx, std::optional<std::int64_t> limit,
                                                  std::int64_t beforeUpdatedAt, std::int64_t beforeId) {
  AppLogger::fromContext(ctx).info(fmt::format("[Session] listSessions called limit={} beforeUpdatedAt={} beforeId={}",
                                               limit ? std::to_string(*limit) : "null", beforeUpdatedAt, beforeId));
  // No limit is logged as null but sent as 50, while an explicit 0 is sent as 0. Both "before"
  // values are sent even at their default of 0.
  json p{{"limit", limit.value_or(50)}, {"before_updated_at", beforeUpdatedAt}, {"before_id", beforeId}};
  return core_.rpcAPI<SessionPage>(ctx, "Session", "List", std::move(p), objectReply<SessionPage>("SessionPage"));
}

Future<Unit> AssistantFacade::updateSession(const TraceContext& ctx, const ChatSession& session) {
  AppLogger::fromContext(ctx).info(fmt::format("[Session] updateSession id={}", session.id));
  // Only the id, uuid, title and share card leave here; changes to other fields of the session are
  // not sent. A missing card leaves its key out instead of sending null.
  nlohmann::ordered_json p{{"id", session.id}, {"uuid", session.uuid}, {"title", session.title}};
  if (session.shareCard) p["share_card"] = session.shareCard->toJson();
  return core_.rpcAPI<Unit>(ctx, "Session", "Update", json(p), ignoreReply());
}

Future<Unit> AssistantFacade::batchDeleteSessions(const TraceContext& ctx, const std::vector<std::int64_t>& ids) {
  // Ids are logged in full through fmt's range support: 3 and 5 give count=2 ids=[3, 5].
  AppLogger::fromContext(ctx).info(fmt::format("[Session] batchDeleteSessions count={} ids={}", ids.size(), ids));
  return core_.rpcAPI<Unit>(ctx, "Session", "BatchDelete", json{{"ids", ids}}, ignoreReply());
}

}  // namespace vostrel::app
