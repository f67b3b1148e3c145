#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QWidget>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/assistant.h"
#include "app/support/selection.h"
#include "app/support/timers.h"

class QListView;
class QLabel;
class QPushButton;
class QStackedWidget;

// "会话历史": every chat session, newest first, to switch to, start anew or delete.
namespace vostrel::app {

class Navigator;

// What the screen closes with; none keeps the chat's session.
struct SessionHistoryOutcome {
  enum class Kind { switchTo, createNew };
  Kind kind = Kind::switchTo;
  std::optional<ChatSession> session;  // switchTo
  bool userInitiated = false;          // createNew
};

using LoadSessions = std::function<Future<SessionPage>(const TraceContext&, int limit, std::int64_t beforeUpdatedAt,
                                                       std::int64_t beforeId)>;
using DeleteSessions = std::function<Future<Unit>(const TraceContext&, const std::vector<std::int64_t>&)>;
LoadSessions defaultLoadSessions(CoreService& core);
DeleteSessions defaultDeleteSessions(CoreService& core);

// "2026-03-05 09:07:02".
QString sessionTimeText(const QDateTime& t);

class SessionHistoryModel final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPage = 50;
  static constexpr std::int64_t kVisibleDebounceMs = 250;
  struct Deps {
    std::optional<std::int64_t> currentSessionId;
    LoadSessions loadSessions;
    DeleteSessions deleteSessions;
    Timers* timers = nullptr;
    // The "删除会话" dialog: true to delete.
    std::function<Future<bool>(int count)> confirmDelete;
    std::function<void()> tapDelete;
  };
  explicit SessionHistoryModel(Deps deps, QObject* parent = nullptr);
  ~SessionHistoryModel() override;
  void close() { shown_ = false; }

  const std::vector<ChatSession>& sessions() const { return sessions_; }
  bool initialLoading() const { return initialLoading_; }
  const std::optional<std::string>& initialError() const { return initialError_; }
  bool hasMore() const { return hasMore_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& loadMoreError() const { return loadMoreError_; }
  std::optional<std::int64_t> currentId() const { return currentId_; }
  bool selectMode() const { return selectMode_; }
  const OrderedSet<std::int64_t>& selectedIds() const { return selected_; }
  const OrderedSet<std::int64_t>& visibleIds() const { return visible_.ids(); }
  const OrderedSet<std::int64_t>& debouncedVisibleIds() const { return debouncedVisible_; }
  SelectionTriState capsuleState() const { return computeSelectionTriState(selected_, debouncedVisible_); }

  Future<Unit> loadMore();
  std::pair<std::int64_t, std::int64_t> nextCursor() const;
  // The view's answer to the backfill check: the content fits without scrolling.
  void maybeBackfill(bool contentFits);
  // A row tap: the outcome the screen closes with, or none when it stays (or closes empty).
  struct TapResult {
    bool close = false;
    std::optional<SessionHistoryOutcome> outcome;
  };
  TapResult onRowTap(const ChatSession& s);
  void onRowLongPress(const ChatSession& s);
  void enterSelectMode(std::optional<std::int64_t> seedId = std::nullopt);
  void exitMultiSelect();
  void toggleSelect(std::int64_t id);
  void onCapsuleTap();
  void onRowVisibilityChanged(std::int64_t id, double fraction);
  Future<Unit> deleteSelected();
  // Back: false while multi-select took it; else the screen closes with `outcome`.
  bool back(std::optional<SessionHistoryOutcome>& outcome);
  std::optional<SessionHistoryOutcome> computeOutcome() const;

 signals:
  void changed();
  void backfillCheck();
  void snack(const QString& text, int ms);

 private:
  std::function<bool()> guard();
  Deps deps_;
  bool shown_ = true;
  std::vector<ChatSession> sessions_;
  bool initialLoading_ = true;
  std::optional<std::string> initialError_;
  bool loadedOnce_ = false;
  bool hasMore_ = false;
  bool loading_ = false;
  std::optional<std::string> loadMoreError_;
  std::optional<std::int64_t> currentId_;
  bool selectMode_ = false;
  OrderedSet<std::int64_t> selected_;
  VisibleIdSet visible_;
  OrderedSet<std::int64_t> debouncedVisible_;
  std::unique_ptr<TimerHandle> visibleDebounce_;
};

class SessionHistoryScreen final : public QWidget {
  Q_OBJECT
 public:
  // `done` closes the page with an outcome or none.
  SessionHistoryScreen(SessionHistoryModel::Deps deps, std::function<void(std::optional<SessionHistoryOutcome>)> done,
                       QWidget* parent = nullptr);
  ~SessionHistoryScreen() override;
  SessionHistoryModel& model() { return *model_; }
  QListView* list() const { return list_; }
  // Reports every row's visible fraction now (the view coalesces them at 100 ms).
  void reportVisibility();

 private:
  void redraw();
  std::unique_ptr<SessionHistoryModel> model_;
  std::function<void(std::optional<SessionHistoryOutcome>)> done_;
  class Rows;
  Rows* rows_ = nullptr;
  QListView* list_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* normalBar_ = nullptr;
  QWidget* selectBar_ = nullptr;
  QPushButton* select_ = nullptr;
  QPushButton* delete_ = nullptr;
  QWidget* capsuleSlot_ = nullptr;
  QPushButton* footer_ = nullptr;
  QWidget* initialSpinner_ = nullptr;
  QWidget* footerSpinner_ = nullptr;
  std::unique_ptr<TimerHandle> visibilityTimer_;
  Timers* timers_ = nullptr;
};

// Pushes the page as the tracked route "会话历史" and settles with its outcome (empty for none).
Future<std::any> pushSessionHistory(Navigator* nav, CoreService& core, Timers* timers,
                                    std::optional<std::int64_t> currentSessionId);

}  // namespace vostrel::app
