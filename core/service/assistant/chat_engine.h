// The chat engine: one assistant turn as a bounded loop of model calls, the
// context the model sees, carrying out actions through the task services,
// and the sessions and messages of the conversation with their compression.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/assistant.h"
#include "core/repository/chat.h"
#include "core/repository/params.h"
#include "core/repository/task_tree_store.h"
#include "core/service/assistant/ai_service.h"
#include "core/service/export_service.h"
#include "core/service/tag_service.h"
#include "core/service/task_service.h"

namespace vostrel::service {

inline constexpr int kMaxIterations = 5;

// Replaces an executed request by a short summary in the history the model sees.
class HistoryCompressor {
 public:
  explicit HistoryCompressor(std::shared_ptr<repository::ChatRepository> chat) : chat_(std::move(chat)) {}
  [[nodiscard]] base::Status CompressPair(const base::Ctx& ctx, int64_t sessionID,
                                          const std::vector<domain::ActionResult>& results);
  [[nodiscard]] std::vector<domain::ChatMessage> GetCompressedHistory(const std::vector<domain::ChatMessage>& msgs) const;

 private:
  std::shared_ptr<repository::ChatRepository> chat_;
};
[[nodiscard]] std::string BuildCompressionSummary(const std::vector<domain::ActionResult>& results);

// The read-only action's findings, handed back to the turn.
struct ReadOnlyOutcome {
  bool Handled = false;
  std::string Message;
  std::vector<domain::Task> Results;
  std::optional<domain::TaskDetail> Detail;
  std::string Analysis;
  bool SuggestCreate = false;
};

// The last entry of a child list cut to the budget: how many children it leaves out.
[[nodiscard]] model::Json MoreChildrenText(int64_t more);

// The context document of a model call with what came with it.
struct TurnContext {
  model::Json Doc = model::Json::object();
  std::vector<domain::ChatMessage> History;
  std::map<int64_t, std::string> DisplayIDs;  // display number -> task uuid
};

struct ChatEngineDeps {
  std::shared_ptr<AIService> ai;
  std::shared_ptr<TaskService> tasks;
  std::shared_ptr<TagService> tags;
  std::shared_ptr<repository::TaskTreeStore> tree;  // GetChildren
  std::shared_ptr<repository::ChatRepository> chat;
  std::shared_ptr<repository::ChatSessionRepository> sessions;
  std::shared_ptr<ExportService> exports;
  int64_t maxContext = 10;
  // Runs `fn` in one write transaction of the task database, so that a batch of
  // confirmed actions commits once; inline when empty.
  std::function<base::Status(const base::Ctx&, const std::function<base::Status()>&)> inOneWrite;
};

// The most actions one reply offers and one confirmation carries out; the rest
// are left out, and the reply says how many.
inline constexpr size_t kMaxActionsPerReply = 50;

class ChatEngine {
 public:
  explicit ChatEngine(ChatEngineDeps deps);

  // ---- the turn (one at a time: a second caller waits for the first)
  [[nodiscard]] base::Result<domain::ChatResponse> Process(const base::Ctx& ctx, int64_t sessionID,
                                                           std::string_view message,
                                                           const std::vector<domain::Segment>& segments);

  // ---- context
  [[nodiscard]] TurnContext BuildContext(const base::Ctx& ctx, int64_t sessionID,
                                         const std::vector<std::string>& taskRefs, std::string_view text);
  [[nodiscard]] domain::SessionTaskContext BuildSessionTaskContext(const base::Ctx& ctx,
                                                                   const std::vector<domain::ChatMessage>& msgs,
                                                                   const std::vector<domain::Task>& referenced);
  [[nodiscard]] base::Result<domain::ChatResponse> ProcessWithTaskContext(const base::Ctx& ctx,
                                                                          std::string_view taskUUID,
                                                                          std::string_view message);
  [[nodiscard]] base::Result<std::vector<std::string>> GetSuggestions(const base::Ctx& ctx, std::string_view taskUUID);

  // ---- actions
  [[nodiscard]] std::vector<domain::ActionResult> ExecuteActions(const base::Ctx& ctx, int64_t sessionID,
                                                                 std::vector<domain::Action>& actions);
  [[nodiscard]] ReadOnlyOutcome ExecuteReadOnlyAction(const base::Ctx& ctx, const domain::Action& action);
  [[nodiscard]] base::Result<domain::ChatMessage> SaveActionReceipt(const base::Ctx& ctx, int64_t sessionID,
                                                                    const std::vector<domain::ActionResult>& results);
  [[nodiscard]] std::vector<domain::ChatMessage> SaveTaskCards(const base::Ctx& ctx, int64_t sessionID,
                                                               const std::vector<domain::ActionResult>& results);
  [[nodiscard]] base::Result<domain::ChatMessage> SaveTagReceipt(const base::Ctx& ctx, int64_t sessionID,
                                                                 const std::vector<std::string>& tagNames);
  // Stores the actions on the message that proposed them, confirmed with one execution time.
  [[nodiscard]] base::Status StoreConfirmedActions(const base::Ctx& ctx, std::string_view messageID,
                                                   std::vector<domain::Action> actions);

  // ---- sessions and history
  [[nodiscard]] base::Result<domain::ChatSession> GetOrCreateCurrentSession(const base::Ctx& ctx);
  [[nodiscard]] base::Result<domain::ChatSession> CreateSession(const base::Ctx& ctx, std::string_view title,
                                                                std::string_view shareCardText);
  [[nodiscard]] base::Status UpdateSession(const base::Ctx& ctx, domain::ChatSession& s);
  [[nodiscard]] base::Result<std::vector<domain::ChatSession>> ListSessions(const base::Ctx& ctx, int64_t limit,
                                                                            int64_t beforeUpdatedAt, int64_t beforeID);
  [[nodiscard]] base::Status DeleteSession(const base::Ctx& ctx, int64_t id);
  [[nodiscard]] base::Status BatchDeleteSessions(const base::Ctx& ctx, const std::vector<int64_t>& ids);
  [[nodiscard]] base::Result<std::vector<domain::ChatMessage>> GetHistory(const base::Ctx& ctx, int64_t sessionID,
                                                                          int64_t limit, const model::Time& before,
                                                                          std::string_view beforeID);
  [[nodiscard]] base::Result<domain::SessionReplay> ChatReplay(const base::Ctx& ctx, std::string_view sessionUUID);

  [[nodiscard]] const std::shared_ptr<repository::ChatRepository>& chatRepo() const { return deps_.chat; }
  [[nodiscard]] const std::shared_ptr<AIService>& ai() const { return deps_.ai; }

 private:
  struct DeclinedStep {
    std::string signature, title;
  };
  struct RunState {
    bool active = false;
    int iteration = 0;
    int64_t sessionID = 0;
    std::string lastSignature;
    int consecutiveFailures = 0;
    std::string originalMessage;
    std::vector<DeclinedStep> declined;
    std::vector<domain::Action> offered;
    bool shareRetried = false;
  };

  domain::ChatResponse process(const base::Ctx& ctx, int64_t sessionID, std::string_view message,
                               const std::vector<domain::Segment>& segments);
  void closeRun();
  // The session task context with the build's own task reads.
  domain::SessionTaskContext sessionTaskContext(const base::Ctx& ctx, const std::vector<domain::ChatMessage>& msgs,
                                                const std::vector<domain::Task>& referenced,
                                                const std::function<const domain::Task*(const std::string&)>& read);
  // "task_children" for a document of `withoutKey` bytes without it.
  model::Json childrenWithinBudget(const base::Ctx& ctx, const std::vector<std::string>& parents, size_t withoutKey);
  std::vector<domain::Segment> buildSegmentsFromText(std::string_view text,
                                                     const std::map<int64_t, std::string>& ids) const;
  void autoTitleSession(const base::Ctx& ctx, int64_t sessionID, std::string_view text);
  domain::ChatMessage saveUserMessage(const base::Ctx& ctx, int64_t sessionID, std::string_view text,
                                      const std::vector<domain::Segment>& segments,
                                      const std::vector<std::string>& refs);
  domain::ChatMessage saveAIMessage(const base::Ctx& ctx, int64_t sessionID,
                                    const std::vector<domain::Segment>& segments, const domain::ChatResponse& reply);
  domain::ChatResponse finishBlockedChat(const base::Ctx& ctx, int64_t sessionID, std::string_view text,
                                         const std::vector<domain::Segment>& segments,
                                         const std::vector<std::string>& refs);
  void markShareCardSent(const base::Ctx& ctx, int64_t sessionID, bool handledShare);
  void applySourceTags(const base::Ctx& ctx, const domain::Action& action, const domain::Task& task);
  domain::ActionResult executeOne(const base::Ctx& ctx, domain::Action& action, size_t index,
                                  std::map<size_t, std::string>& created);

  ChatEngineDeps deps_;
  HistoryCompressor compressor_;
  // One turn at a time: the run state below is shared by every session.
  std::mutex turnMu_;
  RunState run_;
};

[[nodiscard]] std::vector<int64_t> ExtractDisplayIDMentions(std::string_view text);
[[nodiscard]] std::vector<std::string> ExtractRecentTaskUUIDs(const std::vector<domain::ChatMessage>& msgs);
[[nodiscard]] repository::TimeContext TimeContextFromNow(const base::Ctx& ctx);
[[nodiscard]] std::string BuildStructuredSummaryTable(const std::vector<TaskExportJSON>& tasks);
// "[系统] …" or "cannot parse date: %s".
[[nodiscard]] base::Result<model::Time> ParseActionDate(const base::Ctx& ctx, std::string_view text);

}  // namespace vostrel::service
