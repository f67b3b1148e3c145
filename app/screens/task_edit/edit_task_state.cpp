/*
 * Holds the state behind an edit screen in which each field is saved by its own core call. A user
 * action changes the held value, emits a change, starts that field's status island and sends the
 * write; the answer completes or fails the island and raises a notice. The star and the tag and
 * emoji lists differ: they change once the core has accepted them. Answers may arrive late, so
 * continuations carry a guard on alive_, which close() turns false. Points are debounced, and
 * close() or the exit hook sends a save that is still waiting.
 */
#include "app/screens/task_edit/edit_task_state.h"
#include "app/support/user_facing_message.h"

#include "app/screens/task_edit/alive_guard.h"

#include <QColor>
#include <QRegularExpression>

#include <cmath>
#include <iterator>
#include <memory>
#include <fmt/format.h>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/editor/auto_number_controller.h"
#include "app/editor/mention_editing_controller.h"
#include "app/nav/nav_tracking.h"
#include "app/services/description_drafts.h"
#include "app/support/freed_off_thread.h"
#include "app/services/task_rules.h"
#include "app/state/exit_saves.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/widgets/confirm_dialogs.h"

namespace vostrel::app {

using edit_detail::Guard;
using edit_detail::q;

namespace {

using json = nlohmann::json;


// Gives the status word used in log lines and in the chat context. The switch has no default, so a
// compiler can warn when an enumerator is added; the return after it covers a value outside the
// enum.
const char* statusName(TaskStatus s) {
  switch (s) {
    case TaskStatus::todo: return "todo";
    case TaskStatus::inProgress: return "inProgress";
    case TaskStatus::done: return "done";
    case TaskStatus::discard: return "discard";
  }
  return "todo";
}

// Writes an absent date as the word null, so a log line tells a cleared side from a set one.
std::string dateLogText(const std::optional<QDateTime>& d) {
  return d ? d->toString(Qt::ISODateWithMs).toStdString() : std::string("null");
}

// The first five lines of what the failure says, as the stack of the log line.
std::string stackOf(const CoreError& e) {
  // Splits the text into lines and drops from the end until five remain. Joining them with a bar
  // keeps the whole excerpt on one log line.
  QStringList lines = QString::fromStdString(e.text()).split('\n');
  while (lines.size() > 5) lines.removeLast();
  return lines.join(" | ").toStdString();
}


}  // namespace

// Builds the table once, on first use. Indexes 0 to 5 hold 0.0 to 0.5 in tenths, and indexes 6 to
// 24 hold 1.0 to 10.0 in halves: index 6 is 1.0, index 7 is 1.5 and index 24 is 1.0 + 18 * 0.5 =
// 10.0. The values must stay ascending, because incrementPoints and decrementPoints move by one
// index.
const std::array<double, 25>& EditTaskState::pointSteps() {
  static const std::array<double, 25> steps = [] {
    std::array<double, 25> s{};
    for (int i = 0; i <= 5; ++i) s[i] = i / 10.0;
    for (int i = 0; i < 19; ++i) s[6 + i] = 1.0 + i * 0.5;
    return s;
  }();
  return steps;
}

// Names the fields that are excluded for a task with children. The names are built once and
// returned by reference.
const std::set<std::string>& EditTaskState::parentExcludedFields() {
  static const std::set<std::string> keys{"status", "start_date", "due_date", "points"};
  return keys;
}

// Copies the editable values out of task_, which afterwards stays as it was at opening. The
// initialisers read task_ after the parameter has been moved into it, so task_ has to be declared
// ahead of the members that depend on it. tagsAtOpen_ is a second copy of the tags, kept unchanged
// so that netNewTags can compare against it.
EditTaskState::EditTaskState(Task task, EditTaskDeps deps, QObject* parent)
    : QObject(parent),
      task_(std::move(task)),
      deps_(std::move(deps)),
      titleText_(q(task_.title())),
      savedTitle_(q(task_.title())),
      status_(task_.status()),
      points_(task_.points()),
      star_(task_.star()),
      starredAt_(task_.starredAt()),
      start_(task_.startDate()),
      due_(task_.dueDate()),
      dateLock_(task_.dateLock()),
      emojis_(task_.emojis()),
      tags_(task_.tags()),
      tagsAtOpen_(task_.tags()) {
  for (auto& island : islands_) island = std::make_unique<StatusIslandController>(*deps_.timers);
  if (task_.description() && std::ssize(*task_.description()) > MentionEditingController::kBackgroundChars) {
    // A long description is converted off this thread; the stored text is known once it is in.
    description_ = std::make_unique<AutoNumberController>();
    // The baseline starts empty and receives its real texts in the loaded handler, so until then
    // it does not describe the stored description.
    baseline_ = std::make_unique<PersistedBaseline>(QString(), QString());
    // The handler has to disconnect itself, but its connection exists only after connect()
    // returns; the shared holder lets the lambda read it later. Dropping it after the first load
    // keeps a later load from moving the baseline over unsaved edits. The connection is made
    // before loading starts, so the signal cannot be missed.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(description_.get(), &MentionEditingController::loaded, this, [this, once] {
      disconnect(*once);
      baseline_->advance(description_->text(), description_->toStorageText());
    });
    description_->loadUtf8InBackground(task_.sharedDescription());
  } else {
    // A short description is converted at once, and the baseline is taken from the controller's
    // own text and storage form, not from the raw task text. Differences made by the conversion
    // itself therefore do not count as edits.
    description_ = std::make_unique<AutoNumberController>(q(task_.description().value_or("")));
    baseline_ = std::make_unique<PersistedBaseline>(description_->text().trimmed(),
                                                    description_->toStorageText().trimmed());
  }
  fresh().info("[NAV] edit_task_screen first_show taskUUID=" + task_.uuid());
  // The hook holds a bare this, so it has to be removed before the object goes. close() does that,
  // and the destructor calls close() when nobody has.
  ExitSaves::instance().add(this, [this] { return keepForExit(); });
}

EditTaskState::~EditTaskState() {
  // Closing comes first because it still needs the members: it sends waiting points and reports
  // newly added tags. A state that was closed earlier skips this, so neither goes out twice.
  if (*alive_) close();
  // The field that edits the controller is gone by now; the controller goes before its baseline.
  // They are the last holders of a long description's texts, which a pool thread frees.
  QStringList texts = description_->takeTexts();
  texts.append(baseline_->takeTexts());
  description_.reset();
  baseline_.reset();
  freeOffThread(std::move(texts));
}

BoundLogger EditTaskState::fresh() const {
  return freshLogger();
}

// Uses the clock handed in through deps_ when there is one, otherwise the application's.
QDateTime EditTaskState::nowTime() const {
  return deps_.now ? deps_.now() : appNow();
}

// Keeps each text in notices_, in the order raised, besides emitting it.
void EditTaskState::say(const QString& text, NoticeKind kind, int durationMs) {
  notices_.push_back(text);
  emit notice(text, kind, durationMs);
}

// Starts the opening loads side by side: the assignee if one is set, the downstream count, and the
// start conflict for a task that is not a parent. Each load resolves on failure as well as
// success, so the returned future means that all have answered, not that all succeeded.
Future<Unit> EditTaskState::start() {
  Guard g{alive_};
  std::vector<Future<Unit>> loads;
  // The assignee.
  if (task_.assigneeUuid() && !task_.assigneeUuid()->empty()) {
    // The task carries just the assignee's uuid, so the teammate record is looked up in the full
    // list. If no entry matches, assignee_ stays empty and nothing is emitted.
    const std::string wanted = *task_.assigneeUuid();
    const BoundLogger log = fresh();
    Promise<Unit> done;
    TagFacade(*deps_.core).listTeammates(TraceContext::create()).then([this, g, wanted, log, done](
                                                                          const Result<std::vector<Teammate>>& r) {
      if (!r) {
        log.error("[EditTask] load initial assignee FAILED uuid=" + wanted + " error=" + r.error().text());
      } else if (g.open()) {
        for (const auto& t : *r) {
          if (t.uuid() == wanted) {
            assignee_ = t;
            emitChanged();
            break;
          }
        }
      }
      done.resolve(Unit{});
    });
    loads.push_back(done.future());
  }
  // The downstream count.
  {
    const BoundLogger log = fresh();
    Promise<Unit> done;
    const std::string uuid = task_.uuid();
    BatchFacade(*deps_.core).listDependencies(TraceContext::create(), uuid).then(
        [this, g, log, uuid, done](const Result<std::vector<DependencyItem>>& r) {
          if (!r) {
            log.error("[EditTask] downstream count failed uuid=" + uuid + " error=" + r.error().text());
          } else if (g.open()) {
            int n = 0;
            // Counts each dependency whose direction is not "up". Directions up, down, down give
            // 2, the number doDateSave later uses for its warning.
            for (const auto& d : *r) n += d.direction != "up" ? 1 : 0;
            downstream_ = n;
            log.info(fmt::format("[EditTask] downstream count uuid={} n={}", uuid, n));
          }
          done.resolve(Unit{});
        });
    loads.push_back(done.future());
  }
  if (!isParent()) loads.push_back(reloadStartConflict());
  // The counter holds the full number before any continuation is attached, so a load that has
  // already answered cannot end the whole early. The list is not empty, because the downstream
  // count is added unconditionally; with no loads the counter would never reach zero and the
  // future would stay open.
  auto remaining = std::make_shared<int>(int(loads.size()));
  Promise<Unit> all;
  for (auto& f : loads) {
    f.then([remaining, all](const Result<Unit>&) {
      if (--*remaining == 0) all.resolve(Unit{});
    });
  }
  return all.future();
}

// Ends the screen's life while the object may live on; a second call returns at once. Clearing
// alive_ comes before the last writes, so their answers raise no notices and emit no changes. The
// title is not written here: keepForExit handles a changed title when the application exits.
void EditTaskState::close() {
  if (!*alive_) return;
  fresh().info("[NAV] edit_task_screen dispose taskUUID=" + task_.uuid());
  ExitSaves::instance().remove(this);
  *alive_ = false;
  for (auto& island : islands_) island->dispose();
  // Dropping the timer first keeps the debounce from firing after the pending save has been sent
  // by hand. Clearing the flag marks that save as taken.
  pointsTimer_.reset();
  if (pointsPending_) {
    pointsPending_ = false;
    (void)savePoints();
  }
  commitNetNewTags();
}

// Gathers the writes that would be lost at exit: a changed title that can be saved, and points
// still waiting for their debounce. The future ends when each write has answered, whatever the
// answer, so a refused write cannot hold the exit back.
Future<Unit> EditTaskState::keepForExit() {
  if (!*alive_) return Future<Unit>::done(Unit{});
  std::vector<Future<Unit>> writes;
  if (titleModified()) {
    const std::string trimmed = titleText_.trimmed().toStdString();
    // Repeats the two refusals of saveTitle, so an empty or overlong title is logged here instead
    // of raising a notice during exit.
    if (trimmed.empty() || title_limit::isOver(titleLimit(), trimmed)) {
      // The core would refuse it as the save bar would: nothing to keep it in.
      fresh().warn("[EditTask] exit leaves an unsavable title uuid=" + task_.uuid());
    } else {
      fresh().info("[EditTask] exit saves the changed title uuid=" + task_.uuid());
      writes.push_back(saveTitle());
    }
  }
  if (pointsPending_) {
    // Timer and flag are cleared before sending, so neither the debounce nor a following close()
    // sends the same points again.
    pointsTimer_.reset();
    pointsPending_ = false;
    writes.push_back(savePoints());
  }
  if (writes.empty()) return Future<Unit>::done(Unit{});
  Promise<Unit> all;
  auto remaining = std::make_shared<std::size_t>(writes.size());
  for (Future<Unit>& w : writes) {
    w.then([remaining, all](const Result<Unit>&) {
      if (--*remaining == 0) all.resolve(Unit{});
    });
  }
  return all.future();
}

// --- title ---

void EditTaskState::setTitleText(const QString& text) {
  if (text == titleText_) return;
  titleText_ = text;
  emitChanged();
}

// Compares trimmed texts, so outer spaces alone are no change: "Plan " against a saved "Plan" is
// unmodified.
bool EditTaskState::titleModified() const {
  return titleText_.trimmed() != savedTitle_.trimmed();
}

// Asks the function in deps_ first, then the core. With neither there is no value, which the title
// checks receive as an absent limit.
std::optional<int> EditTaskState::titleLimit() const {
  if (deps_.titleLimit) return deps_.titleLimit();
  return deps_.core ? deps_.core->taskTitleLimit() : std::nullopt;
}

// Measures the text as it stands in the field, outer spaces included, while saveTitle measures the
// trimmed title that it sends.
bool EditTaskState::titleOver() const {
  return title_limit::isOver(titleLimit(), titleText_.toStdString());
}

// Checks the trimmed title and sends it. The future resolves with the same value for a refused, a
// failed and a successful save, so a caller learns the outcome from titleModified() or the
// notices, not from the future.
Future<Unit> EditTaskState::saveTitle() {
  const QString trimmed = titleText_.trimmed();
  if (auto over = title_limit::overLimitMessage(titleLimit(), trimmed.toStdString())) {
    say(q(*over));
    return Future<Unit>::done(Unit{});
  }
  if (trimmed.isEmpty()) {
    say(QStringLiteral("请输入任务名称"), NoticeKind::plain, 4000);
    return Future<Unit>::done(Unit{});
  }
  // The answer can come after close() or after destruction. exists() has to hold before any member
  // is touched, and open() before the screen is changed or a notice raised. The other saves use
  // the guard in the same way.
  Guard g{alive_};
  island(EditField::title).startForwardTimer();
  Promise<Unit> done;
  TaskFacade(*deps_.core)
      .updateTaskTitle(TraceContext::create(), task_.uuid(), trimmed.toStdString())
      .then([this, g, trimmed, done](const Result<Task>& r) {
        if (g.exists()) {
          if (r) {
            island(EditField::title).complete();
            if (g.open()) {
              emit unfocus();
              // Records the text that was sent, not what the field holds now. If "Plan A" was sent
              // and the user has typed "Plan AB" meanwhile, the title still counts as modified.
              savedTitle_ = trimmed;
              emitChanged();
              emit changeLogReload();
            }
          } else {
            island(EditField::title).fail();
            if (g.open()) say(QStringLiteral("标题保存失败: ") + q(userText(r.error())));
          }
        }
        done.resolve(Unit{});
      });
  return done.future();
}

void EditTaskState::revertTitle() {
  titleText_ = savedTitle_;
  emitChanged();
}

// --- status ---

void EditTaskState::parentWarning(const QString& field) {
  say(QStringLiteral("父任务的%1由子任务自动同步，不允许直接修改").arg(field));
}

// Shows the new status at once and saves it afterwards. A parent is turned away with a warning
// before anything changes, and choosing the status already shown sends nothing.
Future<Unit> EditTaskState::tapStatus(TaskStatus next) {
  if (isParent()) {
    parentWarning(QStringLiteral("状态"));
    return Future<Unit>::done(Unit{});
  }
  if (next == status_) return Future<Unit>::done(Unit{});
  const TaskStatus previous = status_;
  status_ = next;
  emitChanged();
  NavTracking::tap(NavControls::editTaskChangeStatus);
  island(EditField::status).startForwardTimer();
  const BoundLogger log = fresh();
  const std::string uuid = task_.uuid();
  log.info(fmt::format("[EditTask] status save start uuid={} status={}", uuid, statusName(next)));
  Guard g{alive_};
  Promise<Unit> done;
  // The call continues the trace id of the log lines, so both can be matched for one save.
  TaskFacade(*deps_.core)
      .updateTaskStatus(TraceContext::from(log.traceId()), uuid, next)
      .then([this, g, log, uuid, next, previous, done](const Result<Task>& r) {
        if (g.open()) {
          if (r) {
            island(EditField::status).complete();
            emit changeLogReload();
            log.info(fmt::format("[EditTask] status save OK uuid={} status={}", uuid, statusName(next)));
          } else {
            island(EditField::status).fail();
            log.error("[EditTask] status save FAILED uuid=" + uuid + " error=" + r.error().text());
            // A later choice stands: only the status that failed rolls back.
            if (status_ == next) {
              status_ = previous;
              emitChanged();
            }
            say(QStringLiteral("状态保存失败: ") + q(userText(r.error())));
          }
        }
        done.resolve(Unit{});
      });
  return done.future();
}

// --- dates ---

QString EditTaskState::formatDate(const QDateTime& date) { return QString::fromStdString(formatDotDate(date.date())); }

// A missing side makes the range valid, and so do equal moments. The comparison includes the time
// of day: due 08:00 against start 09:00 on the same day is invalid.
bool EditTaskState::isDateValid(const std::optional<QDateTime>& start, const std::optional<QDateTime>& due) {
  return !(start && due && *due < *start);
}

// The order of the checks matters. The invalid case comes ahead of the same-day case, so a due
// time before the start on one day shows the warning and not a single date. Past that point, two
// equal days collapse into one date and a lone side shows by itself.
QString EditTaskState::dateRangeText(const std::optional<QDateTime>& start, const std::optional<QDateTime>& due) {
  if (!start && !due) return QStringLiteral("未设置");
  if (!isDateValid(start, due)) return QStringLiteral("⚠️ 截止 < 开始");
  if (start && due && formatDate(*start) == formatDate(*due)) return formatDate(*start);
  if (start && !due) return formatDate(*start);
  if (due && !start) return formatDate(*due);
  return formatDate(*start) + QStringLiteral(" ~ ") + formatDate(*due);
}

// Compares calendar days and ignores the time, and two absent dates count as the same. For
// pickDates this means that moving from 09:00 to 18:00 of one day is no change, while setting or
// emptying a side is one.
bool EditTaskState::sameDay(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return a->date() == b->date();
}

// A parent's row shows no lock and reports lock value 0, whatever value the task carries.
DateRowLook EditTaskState::dateRowLook() const {
  DateRowLook l;
  l.text = dateRangeText(start_, due_);
  l.anySet = start_ || due_;
  l.valid = isDateValid(start_, due_);
  l.conflict = conflict_ && conflict_->hasConflict;
  l.panelOpen = panelOpen_;
  l.lockValue = isParent() ? 0 : dateLock_;
  l.lockShown = !isParent();
  return l;
}

// Answers whether the dates may be edited, and says why when they may not. Any lock value other
// than 0 refuses, including the values that toggleDateLock will not change.
bool EditTaskState::tapDateRow() {
  if (isParent()) {
    parentWarning(QStringLiteral("日期"));
    return false;
  }
  if (dateLock_ != 0) {
    say(QStringLiteral("日期已锁定，点击右侧锁图标解锁"), NoticeKind::plain, 4000);
    return false;
  }
  return true;
}

void EditTaskState::toggleConflictPanel() {
  panelOpen_ = !panelOpen_;
  emitChanged();
}

void EditTaskState::closeConflictPanel() {
  if (!panelOpen_) return;
  panelOpen_ = false;
  emitChanged();
}

Future<Unit> EditTaskState::pickDates(std::optional<QDateTime> start, std::optional<QDateTime> due) {
  // The picker answers at its own time, so its result may arrive after the screen has closed; it
  // is then dropped.
  if (!*alive_) return Future<Unit>::done(Unit{});
  // Both comparisons need the dates held so far, so they have to run before start_ and due_ are
  // overwritten.
  const bool startMoved = !sameDay(start, start_);
  const bool dueMoved = !sameDay(due, due_);
  if (!startMoved && !dueMoved) return Future<Unit>::done(Unit{});
  start_ = std::move(start);
  due_ = std::move(due);
  emitChanged();
  NavTracking::tap(NavControls::editTaskChangeDate);
  // The side the user left alone keeps what another writer may have set since the screen opened;
  // a side the user emptied is cleared.
  return doDateSave(startMoved ? DateSide::set(start_) : DateSide::keep(),
                    dueMoved ? DateSide::set(due_) : DateSide::keep());
}

// Writes both sides as they are held, whether or not they moved, unlike pickDates, which sends the
// moved ones.
Future<Unit> EditTaskState::saveDates() {
  return doDateSave(DateSide::set(start_), DateSide::set(due_));
}

// The shared path for picked, repaired and resent dates. start_ and due_ must already hold the new
// values, since the log and the check for empty dates read them; the two arguments say which sides
// are written. A failed write leaves the chosen dates in place, so saveDates can send them again.
Future<Unit> EditTaskState::doDateSave(DateSide start, DateSide due) {
  // Without any date there is nothing for a start conflict to be about, so conflict and panel go
  // at once and do not wait for the check after the save.
  if (!start_ && !due_ && (conflict_ || panelOpen_)) {
    conflict_.reset();
    panelOpen_ = false;
    emitChanged();
  }
  if (!start.write && !due.write) return Future<Unit>::done(Unit{});
  island(EditField::date).startForwardTimer();
  const BoundLogger log = fresh();
  const std::string uuid = task_.uuid();
  log.info("[EditTask] date save start uuid=" + uuid + " start=" + dateLogText(start_) + " due=" + dateLogText(due_));
  Guard g{alive_};
  Promise<Unit> done;
  TaskFacade(*deps_.core)
      .writeTaskDates(TraceContext::from(log.traceId()), uuid, start, due)
      .then([this, g, log, uuid, done](const Result<Task>& r) {
        if (!g.open()) {
          done.resolve(Unit{});
          return;
        }
        if (!r) {
          island(EditField::date).fail();
          log.error("[EditTask] date save FAILED uuid=" + uuid + " error=" + r.error().text());
          say(QStringLiteral("日期保存失败: ") + q(userText(r.error())));
          done.resolve(Unit{});
          return;
        }
        island(EditField::date).complete();
        emit changeLogReload();
        if (auto warning = dependencyWarningMessage(downstream_)) say(q(*warning), NoticeKind::success);
        // Copied because the continuation below does not hold this and may run after the object is
        // gone.
        const int n = downstream_;
        // New dates can create or settle a conflict, so it is checked anew, and the save's future
        // ends once that check has answered.
        reloadStartConflict().then([log, uuid, n, done](const Result<Unit>&) {
          log.info(fmt::format("[EditTask] date save OK uuid={} downstream={}", uuid, n));
          done.resolve(Unit{});
        });
      });
  return done.future();
}

// Asks the core whether the stored start date conflicts, so it belongs after a date write, not
// before. A parent returns at once with the held conflict untouched.
Future<Unit> EditTaskState::reloadStartConflict() {
  if (isParent()) return Future<Unit>::done(Unit{});
  const BoundLogger log = fresh();
  const std::string uuid = task_.uuid();
  Guard g{alive_};
  Promise<Unit> done;
  BatchFacade(*deps_.core)
      .checkStartDateConflict(TraceContext::from(log.traceId()), uuid)
      .then([this, g, log, uuid, done](const Result<StartDateConflict>& r) {
        if (!r) {
          if (g.open()) {
            // A failed check clears the previous result, so the row does not go on showing a
            // conflict that may no longer hold.
            conflict_.reset();
            panelOpen_ = false;
            emitChanged();
          }
          log.error("[EditTask] start conflict check FAILED uuid=" + uuid + " error=" + r.error().text());
        } else if (g.open()) {
          conflict_ = *r;
          // The panel has nothing left to show once the conflict is gone. A conflict that remains
          // or appears leaves the panel as the user had it.
          if (!r->hasConflict) panelOpen_ = false;
          emitChanged();
          log.info(fmt::format("[EditTask] start conflict uuid={} has={} blockers={}", uuid, r->hasConflict,
                               r->blockers.size()));
        }
        done.resolve(Unit{});
      });
  return done.future();
}

// Takes over the start the conflict check asks for, and the due date too if it names one. Nothing
// happens while the dates are locked, or when there is no conflict or no required start. If just a
// start is required, the due date is sent as keep and its stored value stays.
Future<Unit> EditTaskState::repairStartConflict() {
  if (dateLock_ != 0 || !conflict_ || !conflict_->hasConflict || !conflict_->requiredStart) {
    return Future<Unit>::done(Unit{});
  }
  fresh().info("[EditTask] repair start conflict uuid=" + task_.uuid() +
               " requiredStart=" + dateLogText(conflict_->requiredStart) +
               " requiredDue=" + dateLogText(conflict_->requiredDue));
  start_ = conflict_->requiredStart;
  const bool dueMoved = conflict_->requiredDue.has_value();
  if (dueMoved) due_ = conflict_->requiredDue;
  emitChanged();
  return doDateSave(DateSide::set(start_), dueMoved ? DateSide::set(due_) : DateSide::keep());
}

// Switches the lock between 0 and 1, showing the new value before the core has answered. A task
// without dates has nothing to lock, so the call ends there.
Future<Unit> EditTaskState::toggleDateLock() {
  if (!start_ && !due_) return Future<Unit>::done(Unit{});
  NavTracking::tap(NavControls::editTaskToggleDateLock);
  const BoundLogger log = fresh();
  const std::string uuid = task_.uuid();
  // One toggle runs at a time. This is what lets a failure put old back without a check: no later
  // toggle can have changed dateLock_ in between.
  if (lockInFlight_) {
    log.info("[EditTask] date lock toggle ignored: previous still in flight uuid=" + uuid);
    return Future<Unit>::done(Unit{});
  }
  // Values from 2 up are left as they are, because writing 0 or 1 would lose them.
  if (dateLock_ >= 2) {
    log.info(fmt::format("[EditTask] date lock toggle ignored: value={} 是预留档，界面不改写", dateLock_));
    return Future<Unit>::done(Unit{});
  }
  lockInFlight_ = true;
  const std::int64_t old = dateLock_;
  const std::int64_t next = old == 0 ? 1 : 0;
  log.info(fmt::format("[EditTask] date lock toggle uuid={} from={} to={}", uuid, old, next));
  dateLock_ = next;
  emitChanged();
  island(EditField::date).startForwardTimer();
  Guard g{alive_};
  Promise<Unit> done;
  TaskFacade(*deps_.core)
      .updateTaskDateLock(TraceContext::from(log.traceId()), uuid, next)
      .then([this, g, log, uuid, old, next, done](const Result<Task>& r) {
        if (!g.exists()) {
          done.resolve(Unit{});
          return;
        }
        // The object is closed but still exists, so the flag is released while the display, the
        // island and the notices are left alone.
        if (!g.open()) {
          lockInFlight_ = false;
          done.resolve(Unit{});
          return;
        }
        if (r) {
          island(EditField::date).complete();
          log.info(fmt::format("[EditTask] date lock toggle OK uuid={} value={}", uuid, next));
        } else {
          island(EditField::date).fail();
          dateLock_ = old;
          log.error("[EditTask] date lock toggle FAILED uuid=" + uuid + " error=" + r.error().text());
          say(QStringLiteral("日期锁设置失败: ") + q(userText(r.error())));
        }
        lockInFlight_ = false;
        emitChanged();
        done.resolve(Unit{});
      });
  return done.future();
}

// --- points ---

int EditTaskState::nearestStepIndex(double points) {
  // Walks the whole table and returns the index of the closest step, so a value between steps or
  // beyond the ends still has a place. For example, 0.8 lies 0.3 from 0.5 and 0.2 from 1.0, giving
  // index 6; 12 gives the last index, 24.
  const auto& steps = pointSteps();
  int best = 0;
  double bestDiff = std::abs(points - steps[0]);
  for (int i = 1; i < int(steps.size()); ++i) {
    const double d = std::abs(points - steps[i]);
    // A tie keeps the lower step; the tolerance keeps 0.75 halfway between 0.5 and 1.0.
    if (d < bestDiff - 1e-9) {
      best = i;
      bestDiff = d;
    }
  }
  return best;
}

QString EditTaskState::pointsText(double points) {
  // One decimal is enough for each step of the table: 0.3 shows as 0.3 and 2 as 2.0.
  return QString::number(points, 'f', 1);
}

void EditTaskState::incrementPoints() {
  if (isParent()) {
    say(QStringLiteral("父任务的工作量由子任务自动汇总"), NoticeKind::plain, 4000);
    return;
  }
  // Moves from the nearest step, so a value off the table lands on it: 0.75 counts as 0.5 and goes
  // up to 1.0. At the last step nothing changes and no save is scheduled.
  const int i = nearestStepIndex(points_);
  if (i >= int(pointSteps().size()) - 1) return;
  points_ = pointSteps()[i + 1];
  emitChanged();
  schedulePointsSave();
}

void EditTaskState::decrementPoints() {
  if (isParent()) {
    say(QStringLiteral("父任务的工作量由子任务自动汇总"), NoticeKind::plain, 4000);
    return;
  }
  // The mirror of incrementPoints: 1.0 at index 6 goes down to 0.5 at index 5, and index 0 stays
  // without a save.
  const int i = nearestStepIndex(points_);
  if (i <= 0) return;
  points_ = pointSteps()[i - 1];
  emitChanged();
  schedulePointsSave();
}

void EditTaskState::schedulePointsSave() {
  // Tells close() and keepForExit that points_ holds a value not yet sent. Whoever sends it clears
  // the flag first, so one change is not sent twice.
  pointsPending_ = true;
  Guard g{alive_};
  // Storing a new handle replaces the previous one, so each tap starts the wait again. savePoints
  // reads points_ when it runs, so a quick run of taps such as 1.0, 1.5, 2.0 goes out as one write
  // of 2.0.
  pointsTimer_ = deps_.timers->start(kPointsDebounceMs, [this, g] {
    if (!g.exists()) return;
    pointsPending_ = false;
    (void)savePoints();
  });
}

Future<Unit> EditTaskState::savePoints() {
  NavTracking::tap(NavControls::editTaskChangePoints);
  island(EditField::points).startForwardTimer();
  // Only the points go out: a value another writer changed meanwhile stays as it is.
  const Task snapshot = task_.copyWith(TaskChanges{.points = points_});
  Guard g{alive_};
  Promise<Unit> done;
  TaskFacade(*deps_.core)
      .updateTaskFields(TraceContext::create(), snapshot, {"points"})
      .then([this, g, done](const Result<Task>& r) {
        if (g.exists()) {
          if (r) {
            island(EditField::points).complete();
            if (g.open()) emit changeLogReload();
          } else {
            island(EditField::points).fail();
            if (g.open()) say(QStringLiteral("工作量保存失败: ") + q(userText(r.error())));
          }
        }
        done.resolve(Unit{});
      });
  return done.future();
}

// --- assignee ---

QColor EditTaskState::parseHexColor(const std::string& text) {
  // Removes the first hash sign, wherever it stands, and reads the rest as one hexadecimal number.
  // Text that fails the digit check gives the default blue.
  QString s = q(text);
  const int hash = s.indexOf('#');
  if (hash >= 0) s.remove(hash, 1);
  // Hexadecimal digits only: a sign or a "0x" is not part of a colour.
  static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
  if (!digits.match(s).hasMatch()) return QColor(0x19, 0x76, 0xD2);
  const qulonglong v = s.toULongLong(nullptr, 16);
  // Keeps the low 24 bits and makes the colour opaque, so a leading alpha pair is ignored:
  // 801976D2 gives 1976D2.
  return QColor::fromRgb(QRgb(0xFF000000u | (v & 0xFFFFFFu)));
}

Future<Unit> EditTaskState::pickAssignee(const Teammate& teammate) {
  assignee_ = teammate;
  emitChanged();
  return doAssigneeSave();
}

Future<Unit> EditTaskState::clearAssignee() {
  assignee_.reset();
  emitChanged();
  return doAssigneeSave();
}

Future<Unit> EditTaskState::doAssigneeSave() {
  NavTracking::tap(NavControls::editTaskChangeAssignee);
  const BoundLogger log = fresh();
  const std::string uuid = task_.uuid();
  // An empty optional is how clearAssignee reaches the core: no assignee means clear the field.
  const std::optional<std::string> who = assignee_ ? std::optional(assignee_->uuid()) : std::nullopt;
  log.info("[EditTask] assignee save start uuid=" + uuid + " assignee=" + who.value_or("null"));
  island(EditField::assignee).startForwardTimer();
  Guard g{alive_};
  Promise<Unit> done;
  TagFacade(*deps_.core)
      .setTaskAssignee(TraceContext::from(log.traceId()), uuid, who)
      .then([this, g, log, uuid, done](const Result<Unit>& r) {
        if (g.exists()) {
          if (r) {
            island(EditField::assignee).complete();
            if (g.open()) {
              // The teammate data is told to refresh after a successful save, if a hook was given
              // and the screen is still open.
              if (deps_.invalidateTeammates) deps_.invalidateTeammates();
              emit changeLogReload();
              log.info("[EditTask] assignee save OK uuid=" + uuid);
            }
          } else {
            island(EditField::assignee).fail();
            log.error("[EditTask] assignee save FAILED uuid=" + uuid + " error=" + r.error().text());
            if (g.open()) say(QStringLiteral("负责人保存失败: ") + q(userText(r.error())));
          }
        }
        done.resolve(Unit{});
      });
  return done.future();
}

// --- tags and emojis ---

namespace {

// Tag records read anew differ from the ones held, even with the same uuid.
bool sameTags(const std::vector<Tag>& a, const std::vector<Tag>& b) {
  // Compares position by position, so the same tags in another order count as a change and are
  // sent.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Tag& x = a[i];
    const Tag& y = b[i];
    if (x.uuid() != y.uuid() || x.name() != y.name() || x.color() != y.color() || x.updatedAt() != y.updatedAt()) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> uuidsOf(const std::vector<Tag>& tags) {
  std::vector<std::string> out;
  for (const auto& t : tags) out.push_back(t.uuid());
  return out;
}

}  // namespace

// Saves the two lists one after the other under one island and one trace. Changed tags go first,
// and the emojis follow if the tags were accepted or unchanged. tags_ and emojis_ keep their old
// content until the answers are in, so a refused list needs no rollback.
Future<Unit> EditTaskState::saveMarks(const std::vector<Tag>& tags, const std::vector<std::string>& emojis) {
  island(EditField::mark).startForwardTimer();
  const TraceContext ctx = TraceContext::create();
  const bool tagsChanged = !sameTags(tags, tags_);
  const bool emojisChanged = emojis != emojis_;
  // The outcome flags are shared because the callbacks that set them run after this method has
  // returned, and finish has to see what they wrote.
  auto failure = std::make_shared<std::optional<std::string>>();
  auto tagsTaken = std::make_shared<bool>(false);
  auto emojisTaken = std::make_shared<bool>(false);
  Guard g{alive_};
  Promise<Unit> done;
  CoreService* core = deps_.core;
  // The single end of each path. If the tags are accepted and the emojis refused, tags_ takes the
  // new list, emojis_ keeps the old one, the change is announced, and the island still fails with
  // the emoji error.
  auto finish = [this, g, tags, emojis, failure, tagsTaken, emojisTaken, ctx, core, done] {
    if (!g.exists()) {
      done.resolve(Unit{});
      return;
    }
    // Each list whose call went through is what the core now holds.
    if (g.open()) {
      if (*tagsTaken) tags_ = tags;
      if (*emojisTaken) emojis_ = emojis;
      if (*tagsTaken || *emojisTaken) {
        emitChanged();
        emit changeLogReload();
      }
    }
    if (*failure) {
      island(EditField::mark).fail();
      if (g.open()) say(QStringLiteral("保存失败: ") + q(**failure));
    } else {
      island(EditField::mark).complete();
      // Usage is recorded for the full emoji list after any save without a failure, even when just
      // the tags changed. Its answer is ignored, so it cannot turn the save into a failure.
      if (!emojis.empty()) TagFacade(*core).recordEmojiUsage(ctx, emojis).then([](const Result<Unit>&) {});
    }
    done.resolve(Unit{});
  };
  auto sendEmojis = [core, ctx, uuid = task_.uuid(), emojis, emojisChanged, failure, emojisTaken, finish] {
    // Unchanged emojis go straight to finish. If the tags are unchanged too, the island completes
    // without a list being written.
    if (!emojisChanged) {
      finish();
      return;
    }
    TagFacade(*core).setTaskEmojis(ctx, uuid, emojis).then([failure, emojisTaken, finish](const Result<Unit>& r) {
      if (r) {
        *emojisTaken = true;
      } else {
        *failure = userText(r.error());
      }
      finish();
    });
  };
  if (tagsChanged) {
    NavTracking::tap(NavControls::editTaskChangeTags);
    TagFacade(*core).setTaskTags(ctx, task_.uuid(), uuidsOf(tags)).then(
        [failure, tagsTaken, sendEmojis, finish](const Result<Unit>& r) {
          if (!r) {
            *failure = userText(r.error());
            // A refused tag write ends the chain here, so the emojis are not sent and emojis_
            // stays as it was.
            finish();
            return;
          }
          *tagsTaken = true;
          sendEmojis();
        });
  } else {
    sendEmojis();
  }
  return done.future();
}

// Reads the task again and takes over its tags alone, leaving unsaved edits to other fields in
// place. A failed read or a missing task changes nothing and raises no notice. tagsAtOpen_ is not
// touched, so tags gained this way count as new at closing.
Future<Unit> EditTaskState::reloadTagsAfterAi() {
  Guard g{alive_};
  Promise<Unit> done;
  TaskFacade(*deps_.core).getTask(TraceContext::create(), task_.uuid()).then(
      [this, g, done](const Result<std::optional<Task>>& r) {
        if (r && *r && g.open()) {
          tags_ = (*r)->tags();
          emitChanged();
        }
        done.resolve(Unit{});
      });
  return done.future();
}

// Matches by uuid, so a renamed or recoloured tag is not new. Opening with a and b and ending with
// b and c gives just c; the removed a is not reported.
std::vector<Tag> EditTaskState::netNewTags() const {
  std::vector<Tag> out;
  for (const auto& t : tags_) {
    bool known = false;
    for (const auto& o : tagsAtOpen_) known = known || o.uuid() == t.uuid();
    if (!known) out.push_back(t);
  }
  return out;
}

// Tells the core that the tags added on this screen have been used. It runs from close() and so
// judges the final list: a tag added and removed again is left out.
void EditTaskState::commitNetNewTags() {
  const std::vector<Tag> fresh = netNewTags();
  if (fresh.empty()) return;
  // The local list named fresh hides the method of the same name, hence the direct call to
  // freshLogger.
  const BoundLogger log = freshLogger();
  std::string list;
  for (const auto& t : fresh) {
    if (!list.empty()) list += ", ";
    list += t.name() + "(" + t.uuid() + ")";
  }
  log.debug(fmt::format("[DEBUG-2975] _commitNetNewTags count={} tags=[{}]", fresh.size(), list));
  // Copied out of deps_ so that the continuation does not need this, since close() may be running
  // from the destructor.
  auto invalidate = deps_.invalidateRecentTags;
  TagFacade(*deps_.core)
      .updateTagsLastUsed(TraceContext::from(log.traceId()), uuidsOf(fresh))
      .then([invalidate, log](const Result<Unit>& r) {
        if (!r || !invalidate) return;
        invalidate();
        log.debug("[DEBUG-2975] _commitNetNewTags invalidated recentTagsProvider");
      });
}

// --- description ---

bool EditTaskState::descriptionDirty() const {
  return baseline_->isDirty(description_->text());
}

// Sends text already in storage form and resolves to true or false, so the caller can tell whether
// it was stored. The baseline is not moved here, so a successful save does not by itself make
// descriptionDirty() false.
Future<bool> EditTaskState::saveDescription(const QString& storageText) {
  const BoundLogger log = fresh();
  const std::string uuid = task_.uuid();
  log.info(fmt::format("[EditTask] desc save start uuid={} descLen={}", uuid, storageText.size()));
  Guard g{alive_};
  Promise<bool> done;
  TaskFacade(*deps_.core)
      .updateTaskDescription(TraceContext::from(log.traceId()), uuid, storageText.toStdString())
      .then([this, g, log, uuid, done](const Result<Task>& r) {
        if (!r) {
          log.error("[EditTask] desc save FAILED uuid=" + uuid + " error=" + r.error().text());
          if (g.open()) say(QStringLiteral("描述保存失败: ") + q(userText(r.error())));
          done.resolve(false);
          return;
        }
        if (g.open()) {
          emit changeLogReload();
          log.info("[EditTask] desc save OK uuid=" + uuid);
        }
        done.resolve(true);
      });
  return done.future();
}

void EditTaskState::logOpenFullscreen() {
  fresh().info(fmt::format("[EditTask] openFullscreen bufferLen={} baselineLen={} isDirty={}",
                           description_->toStorageText().trimmed().size(), baseline_->storageView().size(),
                           descriptionDirty()));
}

// --- star and bar ---

Future<Unit> EditTaskState::toggleStar() {
  NavTracking::tap(NavControls::editTaskStarTask);
  const BoundLogger log = fresh();
  const bool next = !star_;
  const std::optional<QDateTime> at = next ? std::optional(nowTime()) : std::nullopt;
  const std::string uuid = task_.uuid();
  log.info(fmt::format("[EditTask] star save start uuid={} star={}", uuid, next));
  // The star and its time alone: the title, dates and points another writer changed stay.
  const Task snapshot = task_.copyWith(TaskChanges{.star = next, .starredAt = at});
  CoreService* core = deps_.core;
  const TraceContext ctx = TraceContext::from(log.traceId());
  // Wrapped as a function so that it can run directly or under the activity display when one is
  // given. It captures the core, the context and the snapshot instead of this, so it does not
  // depend on the screen's life.
  std::function<Future<Task>()> action = [core, ctx, snapshot] {
    return TaskFacade(*core).updateTaskFields(ctx, snapshot, {"star", "starred_at"});
  };
  Future<Task> sent = deps_.activity ? runStatusOp<Task>(*deps_.activity, "已更新", action, false) : action();
  Guard g{alive_};
  Promise<Unit> done;
  sent.then([this, g, log, uuid, next, at, done](const Result<Task>& r) {
    if (r) {
      if (g.open()) {
        star_ = next;
        starredAt_ = at;
        emitChanged();
      }
      log.info("[EditTask] star save OK uuid=" + uuid);
    } else {
      log.error("[EditTask] star save FAILED uuid=" + uuid + " error=" + r.error().text());
      if (g.open()) say(QStringLiteral("Star 切换失败: ") + q(userText(r.error())));
    }
    done.resolve(Unit{});
  });
  return done.future();
}

void EditTaskState::openDetail() {
  emit unfocus();
  fresh().info("[NAV] edit_task_screen displayId badge → task_detail uuid=" + task_.uuid());
  if (deps_.openTaskDetail) deps_.openTaskDetail(task_);
}

void EditTaskState::toggleCommentBar() {
  commentBar_ = !commentBar_;
  emitChanged();
}

void EditTaskState::setCommentCount(int count) {
  // The same count again emits nothing, which spares listeners a refresh.
  if (count == commentCount_) return;
  commentCount_ = count;
  emitChanged();
}

void EditTaskState::quickCommentSent() {
  commentBar_ = false;
  emitChanged();
  emit commentsReload();
}

// A number generated on this screen goes before the one the task had at opening, since task_ is
// not updated when generateDisplayId succeeds.
std::optional<std::int64_t> EditTaskState::shownDisplayId() const {
  return generatedDisplayId_ ? generatedDisplayId_ : task_.displayId();
}

bool EditTaskState::shownOffline() const {
  return generatedOffline_.value_or(task_.didOffline());
}

// --- menu ---

std::vector<EditMenuEntry> EditTaskState::menuEntries() const {
  std::vector<EditMenuEntry> out;
  out.push_back({"ai_chat", QStringLiteral("AI 操作")});
  out.push_back({"gen_branch_name", QStringLiteral("生成分支名称")});
  // A number can be requested while sync is on and neither the task nor the received numbers have
  // one for this uuid. Entries that depend on a hook or a service are left out when it is absent.
  const bool syncOn = deps_.sync && deps_.sync->enabled();
  const bool received = deps_.numbers && deps_.numbers->receivedDisplayId(task_.uuid());
  if (!task_.displayId() && !received && syncOn) out.push_back({"generate_display_id", QStringLiteral("生成数字ID")});
  out.push_back({"", {}});
  if (isParent()) out.push_back({"sync_from_children", QStringLiteral("汇总下级数据")});
  if (deps_.devMode && deps_.devMode()) out.push_back({"upload_debug_log", QStringLiteral("上传调试日志")});
  out.push_back({"delete_task", QStringLiteral("删除任务"), true});
  return out;
}

// Maps an entry's key to its action. An unknown or empty key completes without doing anything, as
// does a chat or upload entry whose hook is absent.
Future<Unit> EditTaskState::runMenu(const std::string& key) {
  if (key == "ai_chat") {
    if (!deps_.openChat) return Future<Unit>::done(Unit{});
    return deps_.openChat(aiChatArgument());
  }
  if (key == "gen_branch_name") return generateBranchName();
  if (key == "generate_display_id") return generateDisplayId();
  if (key == "sync_from_children") return syncFromChildren();
  if (key == "delete_task") return deleteTask();
  if (key == "upload_debug_log") {
    if (deps_.uploadDebugLog) {
      Guard g{alive_};
      // The returned future is already done while the upload may still be running. Its path comes
      // through this callback and is dropped if the screen has closed by then.
      deps_.uploadDebugLog([this, g](const std::string& path) {
        if (g.open()) appendUploadPath(path);
      });
    }
    return Future<Unit>::done(Unit{});
  }
  return Future<Unit>::done(Unit{});
}

// Describes the task as it stands on screen, unsaved title and description included. Dates go as
// milliseconds since the epoch and an absent value as null, so the keys are present either way.
json EditTaskState::aiChatArgument() const {
  nlohmann::ordered_json inner;
  inner["uuid"] = task_.uuid();
  inner["title"] = titleText_.trimmed().toStdString();
  inner["displayId"] = task_.displayId() ? json(*task_.displayId()) : json(nullptr);
  inner["description"] = description_->toStorageText().trimmed().toStdString();
  inner["status"] = statusName(status_);
  inner["dueDate"] = due_ ? json(due_->toMSecsSinceEpoch()) : json(nullptr);
  inner["startDate"] = start_ ? json(start_->toMSecsSinceEpoch()) : json(nullptr);
  inner["points"] = points_;
  return json{{"initialTaskContext", json(inner)}};
}

// Exports the task, lays the texts on screen over it, asks the assistant for a name and writes two
// comments: first the notice naming the model, then the branch name. Each step starts from the
// previous one's answer, and the lambdas below are defined last step first because each captures
// the one it hands over to.
Future<Unit> EditTaskState::generateBranchName() {
  NavTracking::tap(NavControls::editTaskBranchName);
  const BoundLogger log = fresh();
  const QString title = titleText_.trimmed();
  if (title.isEmpty()) {
    say(QStringLiteral("请先输入任务名称"), NoticeKind::plain, 4000);
    return Future<Unit>::done(Unit{});
  }
  const std::string storage = description_->toStorageText().trimmed().toStdString();
  const int descLen = int(description_->text().trimmed().size());
  const std::int64_t displayId = task_.displayId().value_or(0);
  CoreService* core = deps_.core;
  FfiActivity* activity = deps_.activity;
  Guard g{alive_};
  Promise<Unit> done;
  // Ends the run when the assistant's call fails: the log gets the stack excerpt and the user a
  // readable message. It resolves done, so whoever waits is released on failure too.
  auto fail = [this, g, log, done](const CoreError& e) {
    log.error("[EditTask] generateBranchName FAILED error=" + e.text() + " stack=" + stackOf(e));
    if (g.open()) say(QStringLiteral("生成失败: ") + q(userText(e)));
    done.resolve(Unit{});
  };
  auto writeComments = [this, g, log, core, done](const GeneratedBranchName& name) {
    const std::string uuid = task_.uuid();
    HistoryFacade(*core)
        .addTaskComment(TraceContext::create(), uuid, "AI 推荐的分支名称（" + name.model + "）")
        .then([this, g, log, core, name, uuid, done](const Result<TaskComment>& first) {
          if (!first) {
            log.error("[EditTask] generateBranchName indicator comment FAILED error=" + first.error().text() +
                      " stack=" + stackOf(first.error()));
            if (g.open()) say(QStringLiteral("评论写入失败"), NoticeKind::error);
            done.resolve(Unit{});
            return;
          }
          log.info("[EditTask] generateBranchName indicator comment written model=" + name.model);
          HistoryFacade(*core)
              .addTaskComment(TraceContext::create(), uuid, name.branch)
              .then([this, g, log, name, done](const Result<TaskComment>& second) {
                if (!second) {
                  log.error("[EditTask] generateBranchName branch name comment FAILED error=" +
                            second.error().text() + " stack=" + stackOf(second.error()));
                  // The name exists but could not be stored, so the notice carries it and the user
                  // can still copy it.
                  if (g.open()) say(QStringLiteral("评论写入失败，分支名为: ") + q(name.branch), NoticeKind::error);
                } else {
                  log.info("[EditTask] generateBranchName branch name comment written");
                  if (g.exists()) emit commentsReload();
                  if (g.open()) say(QStringLiteral("分支名称已生成"), NoticeKind::success);
                }
                done.resolve(Unit{});
              });
        });
  };
  auto generate = [log, core, activity, title, storage, descLen, displayId, fail, writeComments, g,
                   done](const std::string& taskJson) {
    log.info(fmt::format("[EditTask] generateBranchName start displayId={} titleLen={} descLen={} jsonLen={}",
                         displayId, title.size(), descLen, taskJson.size()));
    core->writeBreadcrumb("gen_branch_name_start", fmt::format("displayId={} titleLen={} descLen={} jsonLen={}",
                                                               displayId, title.size(), descLen, taskJson.size()));
    // A named action lets the same request run with or without the activity display, as in
    // toggleStar.
    std::function<Future<GeneratedBranchName>()> action = [core, taskJson] {
      return AssistantFacade(*core).generateBranchName(TraceContext::create(), taskJson);
    };
    Future<GeneratedBranchName> sent =
        activity ? runStatusOp<GeneratedBranchName>(*activity, "已生成", action, true) : action();
    sent.then([log, core, fail, writeComments, g, done](const Result<GeneratedBranchName>& r) {
      if (!r) {
        fail(r.error());
        return;
      }
      log.info("[EditTask] generateBranchName done branch=" + r->branch + " model=" + r->model);
      core->writeBreadcrumb("gen_branch_name_done", "branch=" + r->branch + " model=" + r->model);
      // With the screen closed the name stays in the log and breadcrumb, but no comments are
      // written.
      if (!g.open()) {
        done.resolve(Unit{});
        return;
      }
      writeComments(*r);
    });
  };
  HistoryFacade(*core).exportTaskAsSingleLineJSON(task_.uuid(), false).then(
      [log, title, storage, displayId, generate](const Result<std::string>& exported) {
        std::string text;
        std::string why;
        if (exported) {
          try {
            // The export is parsed so that title and description can be replaced by the text on
            // screen. Invalid JSON throws by itself, and a valid value that is not an object, such
            // as [], is thrown by hand, so both reach the same fallback.
            json obj = json::parse(*exported);
            if (!obj.is_object()) throw std::runtime_error("not an object");
            obj["title"] = title.toStdString();
            obj["description"] = storage;
            text = obj.dump();
            log.info(fmt::format("[EditTask] generateBranchName enriched JSON len={}", text.size()));
          } catch (const std::exception& e) {
            why = e.what();
          }
        } else {
          why = exported.error().text();
        }
        // A reason means there is no usable export. The request then goes out with title,
        // description and number alone, where the number is 0 if the task has none, so a failed
        // export does not stop the run.
        if (!why.empty()) {
          log.info("[EditTask] exportTaskAsSingleLineJSON failed, using title+desc fallback error=" + why);
          text = json{{"title", title.toStdString()}, {"description", storage}, {"displayId", displayId}}.dump();
        }
        generate(text);
      });
  return done.future();
}

// Runs one sync round to obtain a number, then reads it from the stored task or from the received
// numbers. After watchNumber has been called, each way out calls resolve for the uuid and then
// finish, which clears the in-flight flag; a new branch has to do both, or the entry stays
// blocked.
Future<Unit> EditTaskState::generateDisplayId() {
  NavTracking::tap(NavControls::editTaskNumericId);
  const BoundLogger log = fresh();
  const std::string uuid = task_.uuid();
  if (displayIdInFlight_) {
    log.info("[4208] generate display id ignored: already in flight uuid=" + uuid);
    return Future<Unit>::done(Unit{});
  }
  if (!deps_.sync) return Future<Unit>::done(Unit{});
  displayIdInFlight_ = true;
  // An empty function stands in for an absent hook, so the branches below can call resolve without
  // checking.
  auto resolve = deps_.resolveNumber ? deps_.resolveNumber : [](const std::string&) {};
  // Watching begins before the round starts, so a number that arrives during the round is not
  // missed.
  if (deps_.watchNumber) deps_.watchNumber(uuid);
  CoreService* core = deps_.core;
  Guard g{alive_};
  Promise<Unit> done;
  auto finish = [this, g, done] {
    if (g.exists()) displayIdInFlight_ = false;
    done.resolve(Unit{});
  };
  deps_.sync->runOnce(SyncRoundTrigger::editDisplayId).then([this, g, log, uuid, resolve, core,
                                                               finish](const Result<SyncRunSummary>& round) {
    if (!g.open()) {
      resolve(uuid);
      finish();
      return;
    }
    SyncRunSummary summary;
    if (round) {
      summary = *round;
    } else {
      // A failed call is turned into a summary with an error, so it shares one branch with a round
      // that ran and reported an error.
      summary.error = round.error().text();
    }
    if (summary.skipped) {
      resolve(uuid);
      say(QStringLiteral("已有同步在跑，请稍后再试"));
      finish();
      return;
    }
    if (summary.error) {
      // A round can fail and still leave a number for this uuid. Number and offline flag are read
      // before resolve is called, and if there is a number it is shown with a notice that it will
      // be replaced once online.
      const std::optional<std::int64_t> got = deps_.numbers ? deps_.numbers->receivedDisplayId(uuid) : std::nullopt;
      const bool offline = deps_.numbers && deps_.numbers->receivedDidOffline(uuid);
      resolve(uuid);
      if (!got) {
        log.info("[4208] generate display id failed uuid=" + uuid + " error=" + *summary.error);
        say(QStringLiteral("同步失败，编号暂不可用"));
      } else {
        log.info(fmt::format("[4210] generate display id: offline number assigned uuid={} displayId={} error={}", uuid,
                             *got, *summary.error));
        generatedDisplayId_ = got;
        generatedOffline_ = offline;
        emitChanged();
        say(QStringLiteral("已生成离线编号 #%1，联网后自动替换").arg(*got));
      }
      finish();
      return;
    }
    TaskFacade(*core).getTask(TraceContext::create(), uuid).then([this, g, log, uuid, resolve, summary,
                                                                  finish](const Result<std::optional<Task>>& read) {
      if (!g.open()) {
        resolve(uuid);
        finish();
        return;
      }
      // A failed read and a missing task both become an empty value; the received numbers are then
      // the second source.
      const std::optional<Task> t = read ? *read : std::nullopt;
      std::optional<std::int64_t> number = t ? t->displayId() : std::nullopt;
      if (!number && deps_.numbers) number = deps_.numbers->receivedDisplayId(uuid);
      if (!number) {
        resolve(uuid);
        log.info(fmt::format("[4208] generate display id: still unnumbered uuid={} pushed={} rejected={}", uuid,
                             summary.pushed, summary.rejected));
        say(QStringLiteral("本轮未取得编号（推 %1 / 拒 %2 / 剩余 %3）")
                .arg(summary.pushed)
                .arg(summary.rejected)
                .arg(summary.stillPending));
        finish();
        return;
      }
      const bool offline = t ? t->didOffline() : (deps_.numbers && deps_.numbers->receivedDidOffline(uuid));
      // Handed on before resolve closes the request, so the number is remembered by the time the
      // watch ends.
      if (deps_.rememberNumber) deps_.rememberNumber(uuid, *number, offline);
      resolve(uuid);
      generatedDisplayId_ = number;
      generatedOffline_ = offline;
      emitChanged();
      log.info(fmt::format("[4208] generate display id ok uuid={} displayId={}", uuid, *number));
      say(QStringLiteral("已生成编号 #%1").arg(*number));
      finish();
    });
  });
  return done.future();
}

Future<Unit> EditTaskState::syncFromChildren() {
  Guard g{alive_};
  Promise<Unit> done;
  TaskFacade(*deps_.core).syncFromChildren(TraceContext::create(), task_.uuid()).then(
      [this, g, done](const Result<Task>& r) {
        if (g.open()) {
          if (r) {
            // Ends the screen with the updated task as its result. deleteTask ends it with true
            // instead, so a receiver can tell the two by the type inside the any.
            emit finished(std::any(*r));
          } else {
            say(QStringLiteral("汇总下级数据失败: ") + q(userText(r.error())));
          }
        }
        done.resolve(Unit{});
      });
  return done.future();
}

// Asks first and deletes on a clear yes. The confirmation names the title on screen, trimmed, even
// if it has not been saved.
Future<Unit> EditTaskState::deleteTask() {
  NavTracking::tap(NavControls::editTaskDeleteTask);
  BatchDeleteText text;
  text.taskCount = 1;
  text.subtaskCount = task_.childrenCount();
  text.title = QStringLiteral("删除任务");
  if (task_.childrenCount() > 0) {
    text.tasksWithSubtasks.push_back(
        TaskWithChildCount{task_.copyWith(TaskChanges{.title = titleText_.trimmed().toStdString()}),
                           task_.childrenCount()});
  }
  // Without a confirmation hook the answer is no, so nothing is deleted unasked.
  Future<bool> asked = deps_.confirmDelete ? deps_.confirmDelete(text) : Future<bool>::done(false);
  Guard g{alive_};
  Promise<Unit> done;
  CoreService* core = deps_.core;
  const std::string uuid = task_.uuid();
  asked.then([this, g, core, uuid, done](const Result<bool>& yes) {
    // A failed question, a no and a screen closed meanwhile all end here without a delete.
    if (!yes || !*yes || !g.open()) {
      done.resolve(Unit{});
      return;
    }
    BatchFacade(*core).batchDelete(TraceContext::create(), {uuid}).then(
        [this, g, done](const Result<BatchDeleteResult>& r) {
          if (g.open()) {
            if (!r) {
              say(QStringLiteral("删除失败: ") + q(userText(r.error())));
            } else if (!r->success) {
              // The core kept the task (a protected root, a failed write): say why and stay.
              std::string why;
              // Takes the last error that is not empty as the reason shown.
              for (const auto& item : r->results) {
                if (!item.error.empty()) why = item.error;
              }
              say(QStringLiteral("删除失败: ") + q(why));
            } else {
              emit finished(std::any(true));
            }
          }
          done.resolve(Unit{});
        });
  });
  return done.future();
}

// Adds the uploaded path and a fixed request for better logging to the end of the description.
// This edits the controller's text and does not store it; saving still goes through
// saveDescription.
void EditTaskState::appendUploadPath(const std::string& path) {
  const QString text = description_->text() + QStringLiteral("\n\n# 上传的cos路径\n\n") + q(path) +
                       QStringLiteral(
                           "\n\n# 改进建议\n\n如果你发现生成的 debug 包里面没有你需要的日志信息，让你无法解决这个问题。"
                           "请记得把这些关键链路上的操作和关键数据用日志补充进来。我来重新操作，再重新上传日志。");
  description_->setValue(text, int(text.size()));
  emitChanged();
  say(QStringLiteral("调试日志路径已追加到任务描述"), NoticeKind::plain, 4000);
}

}  // namespace vostrel::app
