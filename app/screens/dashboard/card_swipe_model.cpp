/*
 * Runs a review of a task queue one card at a time, by hand or by a timed carousel. load fills
 * queue_, and index_ marks the current card. A decision passes through commit, which writes to the
 * core and reports success, and then through onDone, which advances, counts and opens a timed
 * undo. The two share before_, the task as the core held it just before the write, which undo
 * restores from. syncCountdown decides from the caller's gate and the model's own flags whether
 * the carousel's countdown may run.
 */
#include "app/screens/dashboard/card_swipe_model.h"
#include "app/support/json_dates.h"
#include "app/support/user_facing_message.h"

#include <QPointer>

#include <cmath>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/nav/nav_tracking.h"
#include "app/state/cockpit_providers.h"
#include "app/widgets/date_pickers.h"

namespace vostrel::app {

namespace {

// The switch names each action without a default, so the return after it serves values outside the
// enum.
const NavControl& tapOf(SwipeAction action) {
  switch (action) {
    case SwipeAction::skip: return NavControls::overdueReviewSkip;
    case SwipeAction::discard: return NavControls::overdueReviewDiscard;
    case SwipeAction::done: return NavControls::overdueReviewComplete;
    case SwipeAction::deferTomorrow: return NavControls::overdueReviewPostponeTomorrow;
    case SwipeAction::deferSaturday: return NavControls::overdueReviewPostponeSaturday;
    case SwipeAction::deferNextWeek: return NavControls::overdueReviewPostponeNextWeek;
  }
  return NavControls::overdueReviewSkip;
}

bool isDefer(SwipeAction a) {
  return a == SwipeAction::deferTomorrow || a == SwipeAction::deferSaturday || a == SwipeAction::deferNextWeek;
}

// An absent date stays absent; turning it into 0 would mean the start of 1970.
std::optional<std::int64_t> msOf(const std::optional<QDateTime>& t) {
  if (!t) return std::nullopt;
  return t->toMSecsSinceEpoch();
}

// A write the core answered as not applied.
const char* kNotApplied = "写入未生效";

}  // namespace

const char* swipeActionKey(SwipeAction action) {
  switch (action) {
    case SwipeAction::skip: return "skip";
    case SwipeAction::discard: return "discard";
    case SwipeAction::done: return "done";
    case SwipeAction::deferTomorrow: return "deferTomorrow";
    case SwipeAction::deferSaturday: return "deferSaturday";
    case SwipeAction::deferNextWeek: return "deferNextWeek";
  }
  return "skip";
}

QString swipeActionPhrase(SwipeAction action) {
  switch (action) {
    case SwipeAction::skip: return QStringLiteral("跳过");
    case SwipeAction::discard: return QStringLiteral("放弃");
    case SwipeAction::done: return QStringLiteral("完成");
    case SwipeAction::deferTomorrow: return QStringLiteral("延后到明天");
    case SwipeAction::deferSaturday: return QStringLiteral("延后到本周六");
    case SwipeAction::deferNextWeek: return QStringLiteral("延后到下周");
  }
  return {};
}

// Actions that do not defer give today back, so callers check isDefer before they use the result
// as a target.
QDate deferTarget(SwipeAction action, QDate today) {
  switch (action) {
    case SwipeAction::deferTomorrow: return targetForPreset("tomorrow", today);
    case SwipeAction::deferSaturday: return targetForPreset("this_saturday", today);
    case SwipeAction::deferNextWeek: return targetForPreset("next_week", today);
    default: return today;
  }
}

CardSwipeModel::CardSwipeModel(CardSwipeConfig config, CardSwipeDeps deps, QObject* parent)
    : QObject(parent), config_(std::move(config)), deps_(std::move(deps)) {
  // Filled in once, so today() can call it unchecked. deps_.timers and deps_.core have no fallback
  // and must be set by the caller.
  if (!deps_.today) deps_.today = [] { return appNow().date(); };
  for (SwipeAction a : {SwipeAction::skip, SwipeAction::discard, SwipeAction::done, SwipeAction::deferTomorrow,
                        SwipeAction::deferSaturday, SwipeAction::deferNextWeek}) {
    counts_[a] = 0;
  }
  // Remembered so that syncCountdown can notice a changed interval, and remainingSeconds can count
  // in the length the running countdown was built with.
  countdownSeconds_ = intervalSeconds();
  countdown_ = std::make_unique<CountdownController>(*deps_.timers, countdownSeconds_ * 1000);
  connect(countdown_.get(), &CountdownController::finished, this, [this] {
    // toggleCarousel does not stop the countdown itself, so it may still finish after the carousel
    // was switched off.
    if (carousel_) advanceByCarousel();
  });
  connect(countdown_.get(), &CountdownController::changed, this, &CardSwipeModel::changed);
  if (deps_.lifecycle) {
    // Leaving the foreground stops the countdown at once; starting it again is left to the next
    // syncCountdown.
    connect(deps_.lifecycle, &StateNode::changed, this, [this] {
      if (!foreground()) countdown_->stop();
      emit changed();
    });
  }
}

CardSwipeModel::~CardSwipeModel() = default;

QDate CardSwipeModel::today() const {
  return deps_.today();
}

int CardSwipeModel::overdueDays(const Task& task) const {
  return overdueDaysOf(task, today());
}

int CardSwipeModel::intervalSeconds() const {
  return deps_.carousel ? deps_.carousel->value() : CardCarouselConfig::kDefault;
}

// Rounds up, so a 5 second interval at half way shows 3. The tiny subtraction keeps a rounding
// error just above a whole number from showing one second too many.
int CardSwipeModel::remainingSeconds() const {
  const double left = std::ceil(countdownSeconds_ * (1.0 - countdown_->value()) - 1e-9);
  return left < 0 ? 0 : static_cast<int>(left);
}

// Null before the first load and once the queue is used up. The pointer refers into queue_, so it
// must not be kept across a load or retry.
const Task* CardSwipeModel::current() const {
  if (!queue_ || index_ >= static_cast<int>(queue_->size())) return nullptr;
  return &(*queue_)[index_];
}

int CardSwipeModel::count(SwipeAction action) const {
  auto it = counts_.find(action);
  return it == counts_.end() ? 0 : it->second;
}

void CardSwipeModel::snack(const QString& text, SnackKind kind) {
  if (deps_.snack) deps_.snack(text, kind);
}

// Goes to the core directly and bypasses the cached provider that load prefers.
Future<std::vector<Task>> CardSwipeModel::fetchAfresh() {
  const TraceContext ctx = TraceContext::create();
  if (config_.fetcher) return config_.fetcher(*deps_.core, ctx);
  return fetchOverdueQueue(*deps_.core, ctx);
}

// Each load takes a number, and a reply is used only if its number is still the latest. If retry
// starts load 2 while load 1 is pending, the late reply of load 1 is ignored.
void CardSwipeModel::load() {
  const int load = ++loads_;
  Future<std::vector<Task>> f;
  if (config_.queue) {
    // Invalidated before the future is taken, so the review asks for a refreshed queue and not the
    // cached one.
    config_.queue->invalidate();
    f = config_.queue->future();
  } else {
    f = fetchAfresh();
  }
  QPointer<CardSwipeModel> self(this);
  f.then([self, load](const Result<std::vector<Task>>& r) {
    if (!self || load != self->loads_) return;
    if (r) {
      self->queue_ = self->config_.ordering ? self->config_.ordering(*r) : *r;
      self->error_.reset();
    } else {
      // queue_ is left alone on failure, so a queue loaded earlier stays in place.
      self->error_ = QString::fromStdString(userText(r.error()));
    }
    emit self->changed();
  });
}

void CardSwipeModel::retry() {
  // With both cleared, the model shows neither cards nor an error while the new load runs.
  queue_.reset();
  error_.reset();
  emit changed();
  load();
}

// Turns the write's result into a message and a plain bool. The returned future does not fail: an
// error and an answer of false both become false, and it resolves even when the model is gone.
Future<bool> CardSwipeModel::guarded(Future<bool> write, const QString& successText) {
  QPointer<CardSwipeModel> self(this);
  Promise<bool> out;
  write.then([self, out, successText](const Result<bool>& r) {
    if (self) {
      if (!r) {
        // kNotApplied is an internal marker, so it gets the generic text; other errors are shown
        // with their own.
        self->snack(r.error().text() == kNotApplied ? QStringLiteral("操作失败，请重试")
                                                    : QStringLiteral("操作失败：") +
                                                          QString::fromStdString(userText(r.error())),
                    SnackKind::error);
      } else if (!*r) {
        self->snack(QStringLiteral("操作失败，请重试"), SnackKind::error);
      } else {
        self->snack(successText, SnackKind::success);
      }
    }
    out.resolve(r && *r);
  });
  return out.future();
}

namespace {
// Sends both dates each time, so a caller that changes one has to pass the other as it should
// remain. Due comes first here, while the facade takes start first. A reply of 0 updated rows
// becomes an error.
Future<bool> writeDates(CoreService& core, const std::string& uuid, const std::optional<QDateTime>& due,
                        const std::optional<QDateTime>& start) {
  return BatchFacade(core)
      .batchUpdateDate(TraceContext::create(), {uuid}, msOf(start), msOf(due))
      .andThen([](const BatchUpdateDateResult& r) {
        // Only a reply that touched exactly this row counts.
        if (r.updated != 1) return Future<bool>::done(std::unexpected(CoreError::plain(kNotApplied)));
        return Future<bool>::done(true);
      });
}

// Any task in the reply counts as success; its contents are not compared with the requested
// status.
Future<bool> writeStatus(CoreService& core, const std::string& uuid, TaskStatus status) {
  return TaskFacade(core)
      .updateTaskStatus(TraceContext::create(), uuid, status)
      .map([](const Task&) { return Result<bool>(true); });
}
}  // namespace

// With remember set, the task as read is kept in before_ for onDone. Undo passes false, so its own
// read leaves no entry behind.
Future<bool> CardSwipeModel::writeAfterRead(const Task& card, bool remember,
                                            std::function<Future<bool>(const Task& fresh)> write) {
  // The card's copy may be older than what the tool, a sync or another screen wrote since the
  // queue loaded: the write and the undo work from the task as the core holds it now. A task the
  // read does not find is written as the card has it, and the core answers for it.
  QPointer<CardSwipeModel> self(this);
  return TaskFacade(*deps_.core)
      .getTask(TraceContext::create(), card.uuid())
      .andThen([self, card, remember, write = std::move(write)](const std::optional<Task>& fresh) -> Future<bool> {
        // With no fresh copy nothing goes into before_, and onDone then falls back to the card
        // itself.
        if (!fresh) return write(card);
        // Stored before the write starts; afterwards the old status and dates could no longer be
        // read. The write goes ahead even if the model is gone.
        if (self && remember) self->before_[fresh->uuid()] = *fresh;
        return write(*fresh);
      });
}

Future<bool> CardSwipeModel::commit(const Task& task, SwipeAction action) {
  // commit also runs while the carousel fires, and that is not a tap by the user.
  if (!carouselFiring_) NavTracking::tap(tapOf(action));
  // A skip writes nothing and succeeds at once.
  if (action == SwipeAction::skip) return Future<bool>::done(true);
  CoreService* core = deps_.core;
  if (isDefer(action)) {
    // The lock blocks only the deferring actions; done and discard do not change dates. False
    // tells the caller that the card was not dealt with.
    if (task.dateLock() != 0) {
      snack(QStringLiteral("日期已锁定，请到编辑页解锁"), SnackKind::plain);
      return Future<bool>::done(false);
    }
    const QDateTime target(deferTarget(action, today()), QTime(0, 0));
    // Captures the core and the target but not this, because the read before it may outlast the
    // model.
    auto write = [core, target](const Task& fresh) {
      std::optional<QDateTime> start = fresh.startDate();
      // Keeps the start from falling after the new due date. For a target of 6 March a start of 10
      // March becomes 6 March, while a start of 2 March stays.
      if (start && *start > target) start = target;
      return writeDates(*core, fresh.uuid(), target, start);
    };
    return guarded(writeAfterRead(task, true, write), QStringLiteral("已延后"));
  }
  const TaskStatus status = action == SwipeAction::done ? TaskStatus::done : TaskStatus::discard;
  auto write = [core, status](const Task& fresh) { return writeStatus(*core, fresh.uuid(), status); };
  return guarded(writeAfterRead(task, true, write),
                 action == SwipeAction::done ? QStringLiteral("已完成") : QStringLiteral("已放弃"));
}

// Moves on to the next card once a decision is through. The carousel flag is read and cleared in
// one step, so it applies to this card only.
void CardSwipeModel::onDone(const Task& task, SwipeAction action) {
  const bool byCarousel = std::exchange(advancedByCarousel_, false);
  std::optional<UndoEntry> entry;
  // A skip wrote nothing, so there is nothing to take back; cards passed by the carousel get no
  // undo either.
  if (!byCarousel && action != SwipeAction::skip) {
    // What the write replaced, as the core held it just before; the card's copy when unknown.
    auto before = before_.find(task.uuid());
    const Task& was = before == before_.end() ? task : before->second;
    entry = UndoEntry{task, action, was.status(), was.startDate(), was.dueDate()};
  }
  // Erased only after the entry was built, since was may refer into before_.
  before_.erase(task.uuid());
  // Ends the previous card's undo period, so its timer cannot clear the entry set below.
  undoTimer_.reset();
  // The tally holds the user's own decisions, so cards the carousel passes are left out.
  if (!byCarousel) ++counts_[action];
  ++index_;
  undo_ = std::move(entry);
  dragging_ = false;
  if (undo_) {
    QPointer<CardSwipeModel> self(this);
    // The offer ends after kUndoMs; the check on self covers a model destroyed before then.
    undoTimer_ = deps_.timers->start(kUndoMs, [self] {
      if (!self) return;
      self->undo_.reset();
      emit self->changed();
    });
  }
  emit changed();
}

// Takes back the last write and its count; index_ stays, so the card does not return to the queue.
void CardSwipeModel::undoLast() {
  if (!undo_) return;
  undoTimer_.reset();
  const UndoEntry entry = *undo_;
  // Cleared before the write is sent, so a second tap finds nothing to undo.
  undo_.reset();
  emit changed();
  NavTracking::tap(NavControls::overdueReviewUndo);
  Future<bool> write;
  CoreService* core = deps_.core;
  if (isDefer(entry.action)) {
    // The start goes back only where the defer pulled it to its target; otherwise it stays as
    // the core holds it.
    const QDateTime target(deferTarget(entry.action, today()), QTime(0, 0));
    auto restore = [core, entry, target](const Task& fresh) {
      std::optional<QDateTime> start = fresh.startDate();
      // With a target of 6 March, an old start of 10 March was pulled to the 6th and goes back to
      // the 10th. If the core now holds some other start date, it was changed since, and that
      // value is kept.
      const bool pulled = entry.start && *entry.start > target && start && start->date() == target.date();
      if (pulled) start = entry.start;
      return writeDates(*core, fresh.uuid(), entry.due, start);
    };
    write = writeAfterRead(entry.task, false, restore);
  } else {
    // The status is written without a read first, as no other field has to be carried over.
    write = writeStatus(*core, entry.task.uuid(), entry.status);
  }
  QPointer<CardSwipeModel> self(this);
  write.then([self, entry](const Result<bool>& r) {
    if (!self) return;
    if (!r || !*r) {
      self->snack(QStringLiteral("撤销失败"), SnackKind::error);
      return;
    }
    self->snack(QStringLiteral("已撤销"), SnackKind::success);
    // The count drops only after the undo has succeeded, so a failed undo leaves the tally right.
    auto it = self->counts_.find(entry.action);
    const int was = it == self->counts_.end() ? 1 : it->second;
    self->counts_[entry.action] = was - 1;
    emit self->changed();
  });
}

// Flips the flag only; the countdown starts or stops when syncCountdown next runs.
void CardSwipeModel::toggleCarousel() {
  carousel_ = !carousel_;
  NavTracking::tap(carousel_ ? NavControls::overdueReviewCarouselOn : NavControls::overdueReviewCarouselOff);
  emit changed();
}

void CardSwipeModel::setDragging(bool dragging) {
  if (dragging_ == dragging) return;
  dragging_ = dragging;
  emit changed();
}

void CardSwipeModel::setSharing(bool sharing) {
  sharing_ = sharing;
  emit changed();
}

// Without a lifecycle source the app counts as being in the foreground.
bool CardSwipeModel::foreground() const {
  return !deps_.lifecycle || deps_.lifecycle->value() == LifecycleState::resumed;
}

// Safe to call repeatedly: it stops a countdown that may no longer run, leaves a running one
// alone, and otherwise starts a full interval. The gate is kept so that advanceByCarousel can ask
// again without its caller.
void CardSwipeModel::syncCountdown(Gate gate) {
  lastGate_ = gate;
  const bool may = carousel_ && current() && !gate.pickMode && !dragging_ && !sharing_ && gate.routeCurrent &&
                   foreground();
  if (!may) {
    if (countdown_->running()) countdown_->stop();
    return;
  }
  if (countdown_->running()) return;
  // Every start is a full interval, at the interval set now.
  const int seconds = intervalSeconds();
  if (seconds != countdownSeconds_) {
    countdownSeconds_ = seconds;
    countdown_ = std::make_unique<CountdownController>(*deps_.timers, seconds * 1000);
    connect(countdown_.get(), &CountdownController::finished, this, [this] {
      if (carousel_) advanceByCarousel();
    });
    connect(countdown_.get(), &CountdownController::changed, this, &CardSwipeModel::changed);
  }
  countdown_->forward();
}

void CardSwipeModel::advanceByCarousel() {
  bool fired = false;
  if (current() && !controller_.isBusy()) {
    // Raised only while fire() runs, so a commit made inside it reports no tap.
    // advancedByCarousel_ is set after fire() succeeds and waits for the next onDone.
    carouselFiring_ = true;
    fired = controller_.fire();
    carouselFiring_ = false;
    if (fired) advancedByCarousel_ = true;
  }
  // Nothing moved, because the controller was busy or refused or no card was left. The countdown
  // goes back to its start and, if still allowed, runs another interval before the next try.
  if (!fired) {
    countdown_->reset();
    emit changed();
    syncCountdown(lastGate_);
  }
}

// Opens the detail page and, once it closes, brings the card in line with what may have been
// edited there.
void CardSwipeModel::openDetail(const Task& task) {
  if (!deps_.openDetail) return;
  QPointer<CardSwipeModel> self(this);
  const std::string uuid = task.uuid();
  deps_.openDetail(task).then([self, uuid](const Result<Unit>&) {
    if (!self) return;
    self->fetchAfresh().then([self, uuid](const Result<std::vector<Task>>& fresh) {
      if (!self || !fresh) return;
      const Task* cur = self->current();
      auto it = std::find_if(fresh->begin(), fresh->end(), [&](const Task& t) { return t.uuid() == uuid; });
      // The task is no longer in the queue. The card is passed over only if it is still the
      // current one, since the review may have moved on during the fetch.
      if (it == fresh->end()) {
        // Finished or moved away meanwhile: counted as a skip.
        if (cur && cur->uuid() == uuid) self->onDone(*cur, SwipeAction::skip);
        return;
      }
      // Replaces just this card, in place; the order of the queue and index_ stay, even if the
      // edit would sort it elsewhere.
      if (cur && cur->uuid() == uuid) {
        (*self->queue_)[self->index_] = *it;
        emit self->changed();
      }
    });
  });
}

// A description of nothing but whitespace is trimmed to empty and opens nothing.
void CardSwipeModel::openDescription(const Task& task) {
  const QString text = QString::fromStdString(task.description().value_or("")).trimmed();
  if (!text.isEmpty() && deps_.openDescription) deps_.openDescription(text);
}

}  // namespace vostrel::app
