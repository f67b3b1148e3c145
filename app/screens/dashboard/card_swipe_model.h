#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/task.h"
#include "app/services/sharing.h"
#include "app/screens/dashboard/card_swipe_config.h"
#include "app/state/sync_client.h"
#include "app/support/timers.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/swipe_action_card.h"

namespace vostrel::app {

class CardCarouselConfig;
class CoreService;

enum class SnackKind { plain, error, success };

struct CardSwipeDeps {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  // The carousel's interval; none means 30 s.
  CardCarouselConfig* carousel = nullptr;
  std::function<QDate()> today;
  // Whether the application is in front; none counts as in front.
  Observable<LifecycleState>* lifecycle = nullptr;
  // Opens the task's detail page; ends when it closes.
  std::function<Future<Unit>(const Task&)> openDetail;
  std::function<void(const QString& description)> openDescription;
  std::function<void(const QString& text, SnackKind kind)> snack;
  // The card's share image: rendered off screen at a width (the real capture when unset), then
  // handed to the share sheet (true when it showed; nothing shares when unset).
  std::function<Future<SharePng>(const QWidget* context, QWidget* view, int width)> renderImage;
  std::function<Future<bool>(const QByteArray& png)> sharePng;
};

// An action's name as the summary keys use it: "done", "deferTomorrow", …
const char* swipeActionKey(SwipeAction action);
// "跳过", "延后到明天", …: the undo bar's phrase.
QString swipeActionPhrase(SwipeAction action);
// The defers' target day from `today`.
QDate deferTarget(SwipeAction action, QDate today);

// One card-swipe review: the queue, the position, the counts, the undo entry and the carousel.
class CardSwipeModel final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kUndoMs = 5000;

  struct UndoEntry {
    Task task;
    SwipeAction action;
    TaskStatus status;
    std::optional<QDateTime> start;
    std::optional<QDateTime> due;
  };
  // What the countdown needs besides the model's own state.
  struct Gate {
    bool pickMode = false;
    bool routeCurrent = true;
  };

  CardSwipeModel(CardSwipeConfig config, CardSwipeDeps deps, QObject* parent = nullptr);
  ~CardSwipeModel() override;

  const CardSwipeConfig& config() const { return config_; }
  const std::optional<std::vector<Task>>& queue() const { return queue_; }
  const std::optional<QString>& error() const { return error_; }
  int index() const { return index_; }
  // The card on top, null while loading and once the queue is through.
  const Task* current() const;
  bool finished() const { return queue_ && index_ >= static_cast<int>(queue_->size()); }
  int count(SwipeAction action) const;
  const std::optional<UndoEntry>& undo() const { return undo_; }
  bool carousel() const { return carousel_; }
  int intervalSeconds() const;
  int remainingSeconds() const;
  CountdownController& countdown() { return *countdown_; }
  SwipeActionCardController& cardController() { return controller_; }
  QDate today() const;
  int overdueDays(const Task& task) const;

  void load();
  void retry();
  // What a card's fly-out asks: true once the action's write went through.
  Future<bool> commit(const Task& task, SwipeAction action);
  // The card has flown out after a commit that answered true.
  void onDone(const Task& task, SwipeAction action);
  void undoLast();
  void toggleCarousel();
  void setDragging(bool dragging);
  bool sharing() const { return sharing_; }
  void setSharing(bool sharing);
  // Runs or stops the carousel's countdown from the present state.
  void syncCountdown(Gate gate);
  void openDetail(const Task& task);
  void openDescription(const Task& task);
  // Shown only through the injected sink.
  void snack(const QString& text, SnackKind kind);

 signals:
  void changed();

 private:
  Future<bool> guarded(Future<bool> write, const QString& successText);
  // Reads the task as the core holds it, then runs `write` on it; `remember` keeps that copy for
  // the undo entry of the card.
  Future<bool> writeAfterRead(const Task& card, bool remember,
                              std::function<Future<bool>(const Task& fresh)> write);
  Future<std::vector<Task>> fetchAfresh();
  void advanceByCarousel();
  bool foreground() const;

  CardSwipeConfig config_;
  CardSwipeDeps deps_;
  std::optional<std::vector<Task>> queue_;
  std::optional<QString> error_;
  int index_ = 0;
  std::map<SwipeAction, int> counts_;
  std::optional<UndoEntry> undo_;
  // The task as it was just before a card's write, by uuid, until the card's fly-out ends.
  std::map<std::string, Task> before_;
  std::unique_ptr<TimerHandle> undoTimer_;
  bool carousel_ = false;
  int countdownSeconds_ = 0;
  std::unique_ptr<CountdownController> countdown_;
  SwipeActionCardController controller_;
  bool dragging_ = false;
  bool advancedByCarousel_ = false;
  bool carouselFiring_ = false;
  bool sharing_ = false;
  int loads_ = 0;
  Gate lastGate_;
};

}  // namespace vostrel::app
