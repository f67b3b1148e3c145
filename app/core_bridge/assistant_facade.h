#pragma once

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/assistant.h"

namespace vostrel::app {

// The assistant's modules: AI settings and balance, chat messages and actions, sessions.
class AssistantFacade {
 public:
  static constexpr std::int64_t kPolishTimeoutMs = 30'000;
  static constexpr std::int64_t kBranchNameTimeoutMs = 30'000;
  static constexpr std::int64_t kChatSendTimeoutMs = 60'000;

  explicit AssistantFacade(CoreService& core) : core_(core) {}

  // The key comes back masked; the masked text is remembered so that it is never sent back.
  Future<AIConfig> getAIConfig();
  // A key equal to the masked text last read is left out, and the core keeps the stored one.
  Future<Unit> updateAIConfig(const std::string& apiKey, const std::string& model);
  Future<std::string> polishDescription(const TraceContext& ctx, const std::string& text);
  Future<GeneratedBranchName> generateBranchName(const TraceContext& ctx, const std::string& taskJson);
  Future<DeepSeekBalance> queryBalance(const TraceContext& ctx);
  Future<Unit> queryBalanceIfDue(const TraceContext& ctx);

  Future<std::vector<ChatMessage>> getChatHistory(const TraceContext& ctx, std::optional<QDateTime> before,
                                                  std::int64_t sessionId, std::optional<std::string> beforeId);
  // A time-out answers the offline fallback instead of failing.
  Future<ChatResponse> sendChatMessageV2(const TraceContext& ctx, const std::string& message,
                                         const std::vector<Segment>& segments, std::int64_t sessionId,
                                         const std::optional<std::string>& intent = std::nullopt);
  Future<ChatExecuteResponse> chatExecuteActions(const TraceContext& ctx, std::int64_t sessionId,
                                                 const std::vector<ChatAction>& actions,
                                                 const std::string& messageId = "");
  Future<Unit> chatUpdateMessageMetadata(const TraceContext& ctx, const std::string& messageId, const json& metadata);

  Future<ChatSession> getCurrentSession(const TraceContext& ctx);
  Future<ChatSession> createSession(const TraceContext& ctx, const std::string& title = "",
                                    const std::optional<std::string>& shareCardText = std::nullopt);
  Future<SessionPage> listSessions(const TraceContext& ctx, std::optional<std::int64_t> limit = std::nullopt,
                                   std::int64_t beforeUpdatedAt = 0, std::int64_t beforeId = 0);
  Future<Unit> updateSession(const TraceContext& ctx, const ChatSession& session);
  Future<Unit> batchDeleteSessions(const TraceContext& ctx, const std::vector<std::int64_t>& ids);

 private:
  CoreService& core_;
  std::optional<std::string> maskedKey_;
};

}  // namespace vostrel::app
