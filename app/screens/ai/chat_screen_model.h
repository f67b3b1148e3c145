#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/upload_facade.h"
#include "app/models/assistant.h"
#include "app/screens/ai/chat_mention_controller.h"
#include "app/status/status_island_controller.h"
#include "app/support/timers.h"

namespace vostrel::engine {
class PreferencesPlugin;
}

namespace vostrel::app {

struct NavControl;

// What the chat screen asks of the core; each defaults to the real call and tests may replace
// one to make it fail or answer late.
struct ChatCalls {
  std::function<Future<ChatSession>(const TraceContext&)> getCurrentSession;
  std::function<Future<ChatSession>(const TraceContext&, const std::string& title)> createSession;
  std::function<Future<SessionPage>(const TraceContext&, std::optional<std::int64_t> limit,
                                    std::int64_t beforeUpdatedAt, std::int64_t beforeId)>
      listSessions;
  std::function<Future<Unit>(const TraceContext&, const std::vector<std::int64_t>& ids)> batchDeleteSessions;
  std::function<Future<std::vector<ChatMessage>>(const TraceContext&, std::optional<QDateTime> before,
                                                 std::int64_t sessionId, std::optional<std::string> beforeId)>
      getChatHistory;
  std::function<Future<ChatResponse>(const TraceContext&, const std::string& text, const std::vector<Segment>&,
                                     std::int64_t sessionId, const std::optional<std::string>& intent)>
      send;
  std::function<Future<ChatExecuteResponse>(const TraceContext&, std::int64_t sessionId,
                                            const std::vector<ChatAction>&, const std::string& messageId)>
      execute;
  std::function<Future<Unit>(const TraceContext&, const std::string& messageId, const nlohmann::json& metadata)>
      updateMetadata;
  std::function<Future<Unit>(const TraceContext&, const ChatSession&)> updateSession;
  std::function<Future<AIConfig>()> getAIConfig;
  std::function<Future<std::vector<Task>>(const TraceContext&)> listRecentTasks;
  std::function<Future<std::vector<Task>>(const TraceContext&, const std::string& query)> searchTasks;
  std::function<Future<FileContent>(const std::string& path)> readFileContent;
  std::function<Future<std::optional<Task>>(const TraceContext&, const std::string& uuid)> getTask;
  std::function<void(const std::string& op, const std::string& context)> breadcrumb;
  // Taps of tracked controls go to the navigation log.
  std::function<void(const NavControl&)> tap;

  static ChatCalls of(CoreService& core);
};

// The chat screen's state: the session, its messages, sending, confirmed actions, multi-step
// runs, the input's mentions and file, and message selection. The view draws it and forwards
// input; every answer is applied only while the screen is shown.
class ChatScreenModel final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kIdleMs = 600'000;
  static constexpr int kPageSize = 30;
  static constexpr int kTrimAbove = 60;
  static constexpr std::int64_t kMentionDebounceMs = 150;
  static constexpr std::int64_t kBannerMs = 2'000;
  static constexpr const char* kLastActiveKey = "chat_last_active_at";

  struct Deps {
    ChatCalls calls;
    Timers* timers = nullptr;
    engine::PreferencesPlugin* prefs = nullptr;
    // Wall-clock Unix ms (the local ids and the idle check); the system clock when empty.
    std::function<std::int64_t()> wallNowMs;
  };
  // The route's arguments: "sessionUuid" and "initialTaskContext"; empty for the tab.
  struct Arguments {
    std::optional<std::string> sessionUuid;
    std::optional<nlohmann::json> initialTaskContext;
    static Arguments fromRoute(const std::any& argument);
  };

  ChatScreenModel(Deps deps, QObject* parent = nullptr);
  ~ChatScreenModel() override;

  // Set-up: the key check, the idle check and the session opening; the task flow after that.
  void start(const Arguments& args);
  // Teardown: nothing that lands later changes the state.
  void close();
  bool shown() const { return shown_; }
  // "[Kbd] chat <event> inset=0.0 hasFocus=<b>[ extra]", while shown; the desktop has no
  // on-screen keyboard, so the inset stays 0.
  void kbdLog(const std::string& event, bool inputHasFocus, const std::string& extra = "");
  // Settles once the opening of set-up has chosen a session and loaded its page (or failed).
  Future<Unit> opened() const { return opened_.future(); }
  // The newest follow-up turn of a run, with its reload; done when none ran.
  Future<Unit> followUp() const { return followUp_; }

  // --- state read by the view and tests
  const std::vector<ChatMessage>& messages() const { return messages_; }
  const std::optional<ChatSession>& session() const { return session_; }
  bool isInitializing() const { return isInitializing_; }
  bool isLoading() const { return isLoading_; }
  bool isExecuting() const { return isExecuting_; }
  bool isLoadingMore() const { return isLoadingMore_; }
  bool hasMoreHistory() const { return hasMoreHistory_; }
  bool hasApiKey() const { return hasApiKey_; }
  bool showShareCard() const { return showShareCard_; }
  bool multiStepActive() const { return multiStepActive_; }
  int currentStep() const { return currentStep_; }
  const std::optional<std::string>& flowMessageId() const { return flowMessageId_; }
  const std::optional<std::string>& successBanner() const { return successBanner_; }
  const std::optional<QDateTime>& oldestMessageTime() const { return oldestMessageTime_; }
  const std::optional<std::string>& oldestMessageId() const { return oldestMessageId_; }
  const std::optional<Segment>& pendingFile() const { return pendingFile_; }
  const std::map<std::string, nlohmann::ordered_json>& createdTaskJson() const { return createdTaskJson_; }
  StatusIslandController& island() { return *island_; }

  // --- sessions and history
  Future<Unit> loadMessages();
  void loadMoreHistory();
  // The list's offset from its top: within 200 px an older page loads.
  void onScroll(int offsetFromTop);
  Future<Unit> onNewSession();
  Future<Unit> createNewSession();
  Future<Unit> applySessionSwitch(const ChatSession& session);
  Future<Unit> checkApiKey();

  // --- sending and actions
  Future<Unit> sendMessage();
  Future<std::optional<std::vector<ChatExecuteResult>>> executeActions(const std::string& messageId,
                                                                        std::vector<ChatAction> actions);
  Future<Unit> skipStep(const std::string& messageId);
  void cancelActions(const std::string& messageId);
  void beginSuggestCreate(const std::string& messageId, const std::string& title);
  void cancelMultiStep();
  void showSuccessBanner(const std::string& text);
  void dismissBanner();
  // The share card: delete it, or send its edited text.
  Future<Unit> deleteShareCard();
  Future<Unit> sendShareCard(const QString& editedText);
  static std::string buildResultSummary(const ChatExecuteResult& r, int step);

  // --- input
  ChatMentionController& input() { return input_; }
  // One edit of the field; answers the value the field must show.
  const ChatInputValue& onInputChanged(const ChatInputValue& v);
  void setInputText(const QString& text);
  const std::vector<Task>& mentionCandidates() const { return mentionCandidates_; }
  int mentionIndex() const { return mentionIndex_; }
  bool mentionListShown() const { return showMentionList_ && !mentionCandidates_.empty(); }
  // Keys while the list is shown: true when taken (the field must not see it).
  enum class MentionKey { up, down, enter, escape };
  bool handleMentionKey(MentionKey key);
  void selectMention(int index);
  void hideMentionOverlay();
  // Reads the chosen file through the core; a refusal shows as a snack bar.
  Future<Unit> attachFile(const std::optional<std::string>& path);
  void clearPendingFile();

  // --- selection and copying
  bool selectionMode() const { return selectionMode_; }
  const std::set<std::string>& selectedMessageIds() const { return selected_; }
  void enterSelectionMode(const std::string& id);
  void toggleSelection(const std::string& id);
  void exitSelectionMode();
  // The transcript of the selection, oldest first; empty when nothing is selected.
  QString selectedMessagesText() const;
  int selectedCount() const { return static_cast<int>(selected_.size()); }
  static QString buildMessageText(const ChatMessage& m);
  static QString buildActionText(const ChatAction& a);
  QString sessionSummaryText() const;
  QString sessionJsonText() const;

  // --- task opening: resolves the task (the created ones first), then asks the view to open it.
  Future<Unit> navigateToTaskDetail(const std::string& uuid);
  bool navigatingToTask() const { return navigatingToTask_; }

  // A message id no message on screen has: "local-" and the millisecond, the next free one.
  std::string newLocalId();

 signals:
  void changed();
  void scrollToEnd(bool animated);
  void snack(const QString& text, int ms);
  void openTask(const vostrel::app::Task& task);

 private:
  using Guard = std::function<bool()>;
  Guard guard();
  std::int64_t wallNow() const;
  void notify() { emit changed(); }
  BoundLogger logger(const TraceContext& ctx) const;

  Future<bool> checkSessionTimeout(bool targetNamed);
  void initSession();
  void initSessionByUuid(const std::string& uuid);
  void handleInitialTaskContext(const nlohmann::json& task);
  void resetSession(const ChatSession& s);
  void trim();
  void appendAssistantNotice(const std::string& text);
  void applyReply(const ChatResponse& r, const std::string& localId, const std::string& text,
                  const std::vector<Segment>& segments, const TraceContext& ctx);
  Future<Unit> continueLoop(const std::string& summary, std::optional<std::string> intent);
  void handleChoiceSelection(const ChatAction& a);
  Future<Unit> markMessageSkipped(const std::string& messageId, const std::string& detail);
  ChatMessage* findMessage(const std::string& id);
  void fetchMentionCandidates(const QString& query);
  void applyInputOutcome(const ChatMentionController::Outcome& o);
  void writeLastActive();

  Deps deps_;
  std::unique_ptr<StatusIslandController> island_;
  bool shown_ = true;
  ChatMentionController input_;
  std::vector<Task> mentionCandidates_;
  int mentionIndex_ = 0;
  bool showMentionList_ = false;
  std::unique_ptr<TimerHandle> mentionDebounce_;
  std::uint64_t mentionRequest_ = 0;
  std::vector<ChatMessage> messages_;
  std::map<std::string, nlohmann::ordered_json> createdTaskJson_;
  bool isLoading_ = false;
  bool hasApiKey_ = true;
  std::optional<ChatSession> session_;
  // Moves with every session change; answers for an earlier session are dropped.
  std::uint64_t sessionGeneration_ = 0;
  std::uint64_t loadRequest_ = 0;
  bool isInitializing_ = true;
  bool hasInitialTaskContext_ = false;
  std::optional<Segment> pendingFile_;
  std::optional<nlohmann::json> initialTaskContext_;
  int currentStep_ = 0;
  bool multiStepActive_ = false;
  std::optional<std::string> flowMessageId_;
  bool navigatingToTask_ = false;
  std::optional<std::string> navigatingTaskUuid_;
  bool isExecuting_ = false;
  bool hasMoreHistory_ = true;
  std::optional<QDateTime> oldestMessageTime_;
  std::optional<std::string> oldestMessageId_;
  bool isLoadingMore_ = false;
  bool selectionMode_ = false;
  std::set<std::string> selected_;
  bool showShareCard_ = false;
  std::optional<std::string> successBanner_;
  std::unique_ptr<TimerHandle> bannerTimer_;
  std::int64_t lastLocalMs_ = 0;
  Promise<Unit> opened_;
  Future<Unit> followUp_ = Future<Unit>::done(ok());
};

}  // namespace vostrel::app
