/*
 * Draws one task as a card and turns taps, holds and swipes on it into core calls and navigation.
 * TaskCard keeps the inputs and carries out the actions, while TaskCardFace, placed inside a
 * SwipeableTaskItem, works out a Layout, paints from it and passes presses back. The card's hit
 * tests read that same Layout, so a change to what is shown must go through relayout before the
 * next paint or tap. Edits leave inputs_ as it is: on success the card calls onChanged, and new
 * values arrive through setInputs. Replies hold guarded pointers, since the card may be gone by
 * then.
 */
#include "app/widgets/task_card.h"
#include "app/support/time_format.h"
#include "app/support/user_facing_message.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/nav/task_detail_nav.h"
#include "app/services/list_actions.h"
#include "app/support/json_dates.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/swipeable_task_item.h"
#include "app/widgets/task_widgets_style.h"
#include "app/widgets/teammate_picker.h"
#include "app/widgets/text_cache.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
QColor cardRgb(QRgb v) { return QColor::fromRgba(v); }
constexpr double kPad = 12;
constexpr double kRadioW = 26;
constexpr double kLineGap = 6;
constexpr text_cache::Style kTitleStyle{15, 500};
constexpr text_cache::Style kSmallStyle{11, 500};
constexpr text_cache::Style kDateStyle{12};
constexpr int kMaxTagItems = 5;

QString cardDate(const QDateTime& d) {
  // The day is taken in the app's zone, so a moment near midnight may show another day than its
  // stored zone would give.
  return QString::fromStdString(formatDotDate(inAppZone(d).date()));
}
}  // namespace

// Lenient on purpose of drawing: a field that is absent or of the wrong type keeps its default,
// and a value that is not an object gives a default bar. Nothing here throws for such input or
// checks the range of the ratios.
GanttBar GanttBar::fromJson(const nlohmann::json& map) {
  GanttBar b;
  if (!map.is_object()) return b;
  if (auto it = map.find("bar_type"); it != map.end() && it->is_string()) b.barType = it->get<std::string>();
  if (auto it = map.find("left_ratio"); it != map.end() && it->is_number()) b.leftRatio = it->get<double>();
  if (auto it = map.find("width_ratio"); it != map.end() && it->is_number()) b.widthRatio = it->get<double>();
  return b;
}

// Start and due on one day in the app's zone, say 09:00 and 18:00, collapse into the due text
// alone. With only one of them, that one is shown, and with neither the creation date fills the
// line, so the text is not empty.
QString taskCardDateRange(const Task& task) {
  const auto& s = task.startDate();
  const auto& d = task.dueDate();
  if (s && d) {
    if (inAppZone(*s).date() == inAppZone(*d).date()) return QStringLiteral("截止 ") + cardDate(*d);
    return cardDate(*s) + QStringLiteral(" ~ ") + cardDate(*d);
  }
  if (d) return QStringLiteral("截止 ") + cardDate(*d);
  if (s) return QStringLiteral("开始 ") + cardDate(*s);
  return QStringLiteral("创建于 ") + cardDate(task.createdAt());
}

int progressPercent(double progress) {
  // Cuts instead of rounding, so 0.999 reads 99 and 100 appears only when the work is complete.
  // The value is not clamped: 1.25 gives 125.
  return static_cast<int>(std::trunc(progress * 100));
}

// Tests run from the highest bound down and each bound belongs to the upper colour: 0.75 is
// already kProgressHigh, while 0.74 falls through to kProgressHalf.
QRgb progressColor(double p) {
  if (p >= 1) return task_style::kProgressComplete;
  if (p >= 0.75) return task_style::kProgressHigh;
  if (p >= 0.5) return task_style::kProgressHalf;
  if (p >= 0.3) return task_style::kProgressThird;
  return task_style::kProgressLow;
}

// A fill below 0.18 is too short to hold the label, which then stands after it. From 0.18 to 0.85,
// both included, the label sits at the fill's right end, and above that at its left.
ProgressLabelPlace progressLabelPlace(double p) {
  if (p < 0.18) return ProgressLabelPlace::outside;
  return p > 0.85 ? ProgressLabelPlace::insideLeft : ProgressLabelPlace::insideRight;
}

// ---- TaskCard ----

TaskCard::TaskCard(TaskCardInputs inputs, const TaskViewsContext* context, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), context_(context) {
  setObjectName("taskCard");
  // The swipe row and the press-and-hold both need timers, so the card makes its own when the
  // context brings none. This must come before row_ is built, which takes them by reference.
  if (!context_ || !context_->timers) ownTimers_ = std::make_unique<QtTimers>();
  Timers& timers = context_ && context_->timers ? *context_->timers : *ownTimers_;
  face_ = new TaskCardFace(this, context_);
  row_ = new SwipeableTaskItem(face_, timers, {}, this);
  // The swipe keeps the release to itself, so the face would otherwise still count a hold.
  connect(row_, &SwipeableTaskItem::dragStarted, face_, &TaskCardFace::cancelPress);
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Tags wrap onto more rows as the card narrows, so its height follows from its width.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setInputs(inputs_);
}

TaskCard::~TaskCard() = default;

void TaskCard::setInputs(TaskCardInputs inputs) {
  // Stored first, because the face reads its task through the card's inputs_ when it rebinds
  // below.
  inputs_ = std::move(inputs);
  QPointer<TaskCard> self(this);
  SwipeableTaskItem::Inputs row;
  row.status = inputs_.task.status();
  // Without a subtask handler a left swipe would lead nowhere, so it is turned off. Selection mode
  // turns off swiping as a whole.
  row.canSwipeLeft = bool(inputs_.onEnterSubtask);
  row.enabled = !inputs_.isSelectionMode;
  row.onStatusChange = [self](TaskStatus s) {
    if (self) self->changeStatus(s);
  };
  row.onEnterSubtask = inputs_.onEnterSubtask;
  row_->setInputs(std::move(row));
  setAccessibleName(QString::fromStdString(inputs_.task.title()));
  face_->rebind();
  // New tags, a path or a progress line can change the height, so the parent layout has to ask
  // again.
  updateGeometry();
}

const DisplayIdBadgeModel& TaskCard::badge() const {
  return face_->badge();
}

int TaskCard::heightForWidth(int width) const {
  return face_->heightForWidth(width);
}

QSize TaskCard::sizeHint() const {
  return {360, heightForWidth(360)};
}

void TaskCard::resizeEvent(QResizeEvent*) {
  row_->setGeometry(rect());
}

QRectF TaskCard::areaRect(Area area) const {
  const auto& l = face_->layout();
  // Parts of the meta row are measured from that row's own corner, so they are shifted by
  // metaOrigin to reach face coordinates. A part that is not there gives an empty rectangle.
  auto meta = [&](MetaPart part) {
    const MetaItem* i = l.meta.find(part);
    return i ? i->rect.translated(l.metaOrigin) : QRectF();
  };
  QRectF r;
  switch (area) {
    case Area::card: r = QRectF(face_->rect()); break;
    case Area::radio: r = l.radio; break;
    case Area::badgeGroup: r = l.meta.group.translated(l.metaOrigin); break;
    case Area::star: r = meta(MetaPart::star); break;
    case Area::title: r = l.title; break;
    case Area::tags: r = l.tags; break;
    case Area::date: r = l.date; break;
    case Area::assignee: r = l.assignee; break;
    case Area::progress: r = l.progress; break;
  }
  // Goes from face to row coordinates, which follows the face when it is moved. An empty area
  // stays unshifted, so it still reads as absent.
  return r.isEmpty() ? r : r.translated(face_->pos());
}

QStringList TaskCard::shownTagTexts() const {
  QStringList out;
  for (const auto& t : face_->layout().tagItems) out << t.text;
  return out;
}

QRgb TaskCard::radioColor(bool selected, bool locked) {
  // A lock wins over selection: a selected but locked card shows the off colour.
  if (locked) return task_style::kRadioOff;
  return selected ? task_style::kRadioOn : task_style::kRadioOff;
}

void TaskCard::fail(const QString& prefix, const CoreError& error) {
  showErrorSnackBar(this, prefix + QString::fromStdString(userText(error)));
}

void TaskCard::changed() {
  if (inputs_.onChanged) inputs_.onChanged();
}

void TaskCard::changeStatus(TaskStatus status) {
  if (!context_ || !context_->canAct()) return;
  NavTracking::tap(status == TaskStatus::done ? NavControls::tasksCompleteTask : NavControls::tasksChangeStatus);
  // Copied now, because setInputs may put another task into this card before the reply comes.
  const Task task = inputs_.task;
  const Task changedTask = task.copyWith({.status = status});
  TaskFacade* tasks = context_->tasks;
  QPointer<TaskCard> self(this);
  runStatusOp<Task>(*context_->activity, std::string("已更新"),
                    [tasks, changedTask] {
                      // Names status as the one field to write, so the rest of this possibly stale
                      // copy is not sent as a change.
                      return tasks->updateTaskFields(TraceContext::create(), changedTask, {"status"});
                    },
                    false)
      .then([self, task, tasks](const Result<Task>& r) {
        if (!r) {
          if (self) self->fail(QStringLiteral("更新失败: "), r.error());
          return;
        }
        // The parent is brought up to date only after the child's update succeeded. This needs no
        // card, so it runs even when the card is gone, and changed() below does not wait for it.
        if (task.parentTaskUuid() && !task.parentTaskUuid()->empty()) {
          tasks->syncFromChildren(TraceContext::create(), *task.parentTaskUuid()).then([](const Result<Task>&) {});
        }
        if (self) self->changed();
      });
}

void TaskCard::toggleStar() {
  if (!context_ || !context_->canAct()) return;
  QPointer<TaskCard> self(this);
  toggleTaskStar(*context_->activity, *context_->tasks, TraceContext::create(), inputs_.task)
      .then([self](const Result<Task>& r) {
        if (!self) return;
        if (!r) return self->fail(QStringLiteral("更新失败: "), r.error());
        self->changed();
      });
}

void TaskCard::showDateSheet() {
  if (!context_ || !context_->canAct()) return;
  const Task task = inputs_.task;
  // One child is enough to refuse: a parent's dates come from its subtasks, so the user gets a
  // message in place of the sheet.
  if (task.childrenCount() >= 1) {
    showAppSnackBar(this, QStringLiteral("父任务的日期由子任务自动同步，不允许直接修改"), {.durationMs = 4000});
    return;
  }
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QPointer<TaskCard> self(this);
  const TaskViewsContext* ctx = context_;
  DateRangeOptions options;
  options.initialStart = task.startDate();
  options.initialDue = task.dueDate();
  options.locked = task.dateLock() != 0;
  if (options.locked) {
    options.onUnlock = [self, ctx, uuid = task.uuid()]() -> Future<bool> {
      // The promise is settled on success and on failure, with or without the card, so the caller
      // of onUnlock is not left waiting.
      Promise<bool> out;
      runStatusOp<Task>(*ctx->activity, std::string("已解锁"),
                        [ctx, uuid] { return ctx->tasks->updateTaskDateLock(TraceContext::create(), uuid, 0); }, false)
          .then([self, out](const Result<Task>& r) {
            if (!r) {
              if (self) self->fail(QStringLiteral("解锁失败: "), r.error());
              out.resolve(false);
              return;
            }
            if (self) self->changed();
            out.resolve(true);
          });
      return out.future();
    };
  }
  DateRangePickerSheet::show(window(), std::move(options))
      .then([self](const Result<std::optional<DateRangeResult>>& r) {
        // A failed sheet is ignored here. One closed without a choice passes an empty result,
        // which applyDateResult drops.
        if (self && r) self->applyDateResult(*r);
      });
}

void TaskCard::applyDateResult(const std::optional<DateRangeResult>& result) {
  // The right to act is checked again, since it may have been lost while the sheet was open.
  if (!result || !context_ || !context_->canAct()) return;
  const DateRangeResult& picked = *result;
  // Needs both sides to compare. Start and due at the same moment are accepted.
  if (picked.start && picked.due && *picked.due < *picked.start) {
    showAppSnackBar(this, QStringLiteral("日期矛盾：截止早于开始，请重新选择"), {.durationMs = 4000});
    return;
  }
  // Only the dates the user moved and the update time travel: an empty side keeps the core's
  // value, and a side left as the card showed it keeps whatever another writer set since.
  const auto moved = [](const std::optional<QDateTime>& picked, const std::optional<QDateTime>& shown) {
    // Compares days, not times: the same day at 09:00 and at 18:00 counts as not moved. With no
    // date shown before, a picked one counts as moved.
    return picked && (!shown || picked->date() != shown->date());
  };
  TaskChanges changes;
  std::vector<std::string> keys{"updated_at"};
  if (moved(picked.start, inputs_.task.startDate())) {
    changes.startDate = picked.start;
    keys.push_back("start_date");
  }
  if (moved(picked.due, inputs_.task.dueDate())) {
    changes.dueDate = picked.due;
    keys.push_back("due_date");
  }
  // The list begins with updated_at alone, so a size of 1 means that no date moved and nothing is
  // sent.
  if (keys.size() == 1) return;
  changes.updatedAt = appNow();
  const Task changedTask = inputs_.task.copyWith(changes);
  const TaskViewsContext* ctx = context_;
  QPointer<TaskCard> self(this);
  runStatusOp<Task>(*ctx->activity, std::string("已更新"),
                    [ctx, changedTask, keys] {
                      return ctx->tasks->updateTaskFields(TraceContext::create(), changedTask, keys);
                    },
                    false)
      .then([self](const Result<Task>& u) {
        if (!self) return;
        if (!u) return self->fail(QStringLiteral("日期更新失败: "), u.error());
        self->changed();
      });
}

void TaskCard::showAssigneeSheet() {
  if (!context_ || !context_->canAct() || !context_->people) return;
  QPointer<TaskCard> self(this);
  TeammatePickerOptions options = context_->teammatePicker;
  options.selectedUuid = inputs_.task.assigneeUuid();
  if (!options.timers) options.timers = context_->timers;
  TagFacade* people = context_->people;
  // Taken when the picker opens, so the choice goes to that task even if the card has been given
  // another one meanwhile.
  const std::string uuid = inputs_.task.uuid();
  options.onSelected = [self, people, uuid](const Teammate& t) {
    people->setTaskAssignee(TraceContext::create(), uuid, t.uuid()).then([self](const Result<Unit>& r) {
      if (!self) return;
      if (!r) return self->fail(QStringLiteral("负责人更新失败: "), r.error());
      self->changed();
    });
  };
  // The choice arrives through onSelected, so the sheet's own result is not needed.
  TeammatePickerSheet::show(window(), std::move(options)).then([](const auto&) {});
}

void TaskCard::openEdit() {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  const auto log = AppLogger::fromContext(TraceContext::create());
  log.info("[NAV] tasks_screen navigating to edit_task uuid=" + inputs_.task.uuid());
  QPointer<TaskCard> self(this);
  nav->pushNamed(QStringLiteral("/edit-task"), inputs_.task).then([self, log](const Result<std::any>& r) {
    // Only a route that returns a value counts as an edit. Cancelling and failing both end in the
    // log line, without a message or a reload.
    if (r && r->has_value()) {
      if (self) self->changed();
    } else {
      log.info("[TaskCard] edit task returned null (cancelled or error)");
    }
  });
}

void TaskCard::openDetail() {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  AppLogger::fromContext(TraceContext::create())
      .info("[NAV] tasks_screen navigating to task_detail uuid=" + inputs_.task.uuid());
  QPointer<TaskCard> self(this);
  openTaskDetail(*nav, inputs_.task).then([self](const Result<bool>& r) {
    // The owner is told only when the detail screen answers true, so merely looking at a task
    // causes no reload.
    if (r && *r && self) self->changed();
  });
}

void TaskCard::longPress() {
  // In selection mode a hold does nothing. Otherwise the owner's handler, if set, replaces the
  // action sheet.
  if (inputs_.isSelectionMode) return;
  if (inputs_.onLongPress) return inputs_.onLongPress();
  if (context_) TaskActionSheet::show(window()).then([](const auto&) {});
}

void TaskCard::tapAt(QPointF at) {
  // Areas are tried from the most specific to the whole card, and the first hit wins. The star
  // comes first because its area is widened by 4 pixels a side and may reach into its neighbours.
  const auto& l = face_->layout();
  const QPointF local = at;
  if (const MetaItem* star = l.meta.find(MetaPart::star);
      star && star->rect.translated(l.metaOrigin).adjusted(-4, -4, 4, 4).contains(local)) {
    return toggleStar();
  }
  if (l.meta.group.translated(l.metaOrigin).contains(local)) return openDetail();
  if (!l.assignee.isEmpty() && l.assignee.contains(local)) return showAssigneeSheet();
  if (!l.date.isEmpty() && l.date.contains(local)) return showDateSheet();
  // Star, badge group, assignee and date keep their own actions in selection mode too. A tap
  // elsewhere, the radio included, toggles the selection and does not open the editor.
  if (inputs_.isSelectionMode) {
    if (inputs_.onToggleSelection) inputs_.onToggleSelection();
    return;
  }
  openEdit();
}

// ---- Face ----

TaskCardFace::TaskCardFace(TaskCard* card, const TaskViewsContext* context)
    : QWidget(card),
      card_(card),
      context_(context),
      badge_(new DisplayIdBadgeModel(context ? context->numbers : nullptr, context ? context->sync : nullptr,
                                     context ? context->timers : nullptr, this)) {
  setObjectName("taskCardFace");
  // The badge's text has a part in the width of the meta row, so the layout must be redone before
  // the repaint.
  connect(badge_, &DisplayIdBadgeModel::changed, this, [this] {
    relayout();
    update();
  });
  if (context_ && context_->aiTagGeneration) {
    // layoutFor reads this node to decide on the spinner, so a change in it also needs a new
    // layout.
    aiWatch_ = connect(context_->aiTagGeneration, &StateNode::changed, this, [this] {
      relayout();
      update();
    });
  }
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TaskCardFace::rebind() {
  const Task& t = card_->inputs_.task;
  // A card recycled for another row must not finish a hold begun on the old one.
  if (t.uuid() != boundUuid_) cancelPress();
  // A refresh of the same task leaves a press under way alone, so new data does not swallow the
  // user's tap.
  boundUuid_ = t.uuid();
  badge_->setInputs({t.uuid(), t.displayId(), t.didOffline(), card_->inputs_.watchCloud});
  // Comes after the badge has its inputs, as the layout measures the badge's text.
  relayout();
  update();
}

int TaskCardFace::heightForWidth(int width) const {
  // Layouts ask for the same few widths again and again, so recent answers are kept. They hold
  // only for the present content, and relayout discards them.
  for (const auto& [w, h] : heightFor_) {
    if (w == width) return h;
  }
  const int h = int(std::ceil(layoutFor(width).height));
  // Moves the last slot to the front, where it is overwritten. With three slots, A B C becomes C A
  // B and then D A B, so the entry added longest ago drops out.
  std::rotate(heightFor_.rbegin(), heightFor_.rbegin() + 1, heightFor_.rend());
  heightFor_[0] = {width, h};
  return h;
}

QSize TaskCardFace::sizeHint() const {
  return {360, heightForWidth(360)};
}

void TaskCardFace::resizeEvent(QResizeEvent*) {
  relayout();
}

void TaskCardFace::relayout() {
  // A narrower face is laid out as if 160 wide. Even with the padding and the radio, 160 - 24 - 26
  // leaves 110 for the content, so widths stay positive.
  const int w = std::max(width(), 160);
  layout_ = layoutFor(w);
  // A width of -1 marks a slot as empty. Without this, heightForWidth would go on giving the old
  // content's heights.
  heightFor_.fill({-1, 0});
  heightFor_[0] = {w, int(std::ceil(layout_.height))};
}

// Works from top to bottom, with y as the top of the next part, and changes nothing in the face.
// That lets heightForWidth try a width without disturbing the layout on screen.
TaskCardFace::Layout TaskCardFace::layoutFor(double width) const {
  const TaskCardInputs& in = card_->inputs_;
  const Task& t = in.task;
  Layout l;
  double left = kPad;
  if (in.isSelectionMode) {
    // The top is only a placeholder: it is set at the end, from the meta row's height. The content
    // moves right by kRadioW to make room.
    l.radio = QRectF(kPad - 2, 0, 20, 20);
    left += kRadioW;
  }
  const double right = width - kPad;
  const double cw = right - left;
  double y = kPad;
  MetaRowOptions mo;
  mo.indexLabel = QString::number(in.index) + ".";
  mo.tappableGroup = true;
  mo.starTappable = true;
  mo.matchIcon = matchIconFor(t.matchReasons());
  mo.trailingSpinner = context_ && context_->aiTagGeneration && context_->aiTagGeneration->value().contains(t.uuid());
  mo.alwaysShowPoints = true;
  l.meta = layoutMetaRow(t, mo, badge_->text(), cw);
  l.metaOrigin = QPointF(left, y);
  y += l.meta.height + kLineGap;
  const BreadcrumbLook crumb;
  // Either the ancestors or a parent title is enough to show the path, but the owner must have
  // asked for it.
  if (in.showAncestorPath && (!t.ancestors().empty() || !t.parentTitle().empty())) {
    const double h = breadcrumbHeight(crumb);
    l.breadcrumb = QRectF(left, y, cw, h);
    y += h + 2;
  }
  const double titleH = std::ceil(text_cache::metrics(kTitleStyle).height());
  l.title = QRectF(left, y, cw, titleH);
  y += titleH + kLineGap;
  // Emojis, then tags; five at most, then "+N".
  std::vector<std::pair<QString, std::optional<std::string>>> seq;
  // A missing colour marks an emoji. A tag keeps its colour even when that is an empty string, so
  // the two stay apart below.
  for (const auto& e : t.emojis()) seq.push_back({QString::fromStdString(e), std::nullopt});
  for (const auto& tag : t.tags()) seq.push_back({QString::fromStdString(tag.name()), tag.color()});
  if (!seq.empty()) {
    double x = left, rowTop = y, rowH = 0;
    auto place = [&](QSizeF s, Layout::TagItem item) {
      // Wraps before an item that would cross the right edge. In a row 100 wide, three items of 40
      // start at 0, 44 and, as 88 + 40 is too much, at 0 on the next row. The first item of a row
      // never wraps, so an item wider than the card leaves no empty row above it.
      if (x > left && x + s.width() > right) {
        x = left;
        rowTop += rowH + 4;
        rowH = 0;
      }
      item.rect = QRectF(x, rowTop, s.width(), s.height());
      l.tagItems.push_back(std::move(item));
      x += s.width() + 4;
      rowH = std::max(rowH, s.height());
    };
    const size_t shown = std::min<size_t>(seq.size(), kMaxTagItems);
    for (size_t i = 0; i < shown; ++i) {
      const auto& [text, color] = seq[i];
      if (!color) place(emojiSize(text, 14), {{}, text, true, {}});
      else
        place(tagPillSize(text), {{}, text, false, *color});
    }
    // Emojis and tags count together: seven of them show five and then "+2".
    if (seq.size() > shown) {
      const QString more = QStringLiteral("+%1").arg(seq.size() - shown);
      // As tall as the chips beside it, so its text centres on their line.
      place(QSizeF(std::ceil(text_cache::advance(kSmallStyle, more)) + 4, tagPillSize(more).height()),
            {{}, more, false, {}});
    }
    l.tags = QRectF(left, y, cw, rowTop + rowH - y);
    y = rowTop + rowH + kLineGap;
  }
  // Dates left, assignee right.
  l.dateText = taskCardDateRange(t);
  {
    const QFontMetricsF& fm = text_cache::metrics(kDateStyle);
    // Icon, gap and text, plus room for the lock when it shows. paintEvent places its parts with
    // the same numbers, so change both together.
    double w = 14 + 4 + std::ceil(text_cache::advance(kDateStyle, l.dateText));
    if (shouldShowDateLock(t)) w += 4 + 13;
    const QSizeF as = pillSize(t.assigneeName() ? QString::fromStdString(*t.assigneeName()) : QString(),
                               assigneePillStyle(t.assigneeName()));
    const double lineH = std::max<double>(std::ceil(fm.height()), as.height());
    // The assignee takes at most 45 percent and the date what is left after a gap of 8. With 300
    // to share, a long name gets 135 and the date up to 157.
    const double aw = std::min(as.width(), cw * 0.45);
    l.assignee = QRectF(right - aw, y, aw, lineH);
    l.date = QRectF(left, y, std::min(w, cw - aw - 8), lineH);
    y += lineH;
  }
  // A task without children has no progress line, and its empty rectangle tells paintEvent to skip
  // it.
  if (t.childrenCount() > 0) {
    y += kLineGap;
    l.progress = QRectF(left, y, cw, 16);
    y += 16;
  }
  y += kPad;
  l.content = QRectF(left, kPad, cw, y - 2 * kPad);
  // Only now centred on the meta row, whose height depends on its contents.
  if (in.isSelectionMode) l.radio.moveTop(kPad + (l.meta.height - 20) / 2);
  l.height = y;
  return l;
}

namespace {
// One line at the box's left, centred in its height, elided only when it does not fit.
void drawOneLine(QPainter& p, const QRectF& box, text_cache::Style style, const QString& text) {
  // The text is placed by its baseline, so half the spare height and the font's ascent are added
  // to the box's top.
  const QFontMetricsF& fm = text_cache::metrics(style);
  text_cache::drawLine(p, QPointF(box.left(), box.top() + (box.height() - fm.height()) / 2 + fm.ascent()), style, text,
                       box.width());
}
}  // namespace

void TaskCardFace::paintEvent(QPaintEvent*) {
  const TaskCardInputs& in = card_->inputs_;
  const Task& t = in.task;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn half a pixel in, a border 1 pixel wide covers whole pixels and is not cut off at the
  // widget's edge.
  const QRectF bg = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(cardRgb(task_style::kCardBorder), 1));
  p.setBrush(cardRgb(in.isSelectionMode && in.isSelected ? task_style::kCardSelected : task_style::kCardSurface));
  p.drawRoundedRect(bg, task_style::kCardRadius, task_style::kCardRadius);
  if (in.isSelectionMode) {
    const QRgb c = TaskCard::radioColor(in.isSelected, in.isSelectionLocked);
    icons::paint(p, in.isSelected ? icons::Icon::radioOn : icons::Icon::radioOff, layout_.radio, cardRgb(c));
  }
  p.save();
  // The meta row's rectangles start from its own corner, so the painter is moved there and
  // restored afterwards.
  p.translate(layout_.metaOrigin);
  paintMetaRow(p, t, layout_.meta, *badge_);
  p.restore();
  if (!layout_.breadcrumb.isEmpty()) paintBreadcrumb(p, layout_.breadcrumb, t, BreadcrumbLook{});
  p.setPen(cardRgb(theme::kTextPrimary));
  drawOneLine(p, layout_.title, kTitleStyle, QString::fromStdString(t.title()));
  for (const auto& item : layout_.tagItems) {
    if (item.emoji) {
      paintEmoji(p, item.rect, item.text, 14);
    } else if (!item.color.empty()) {
      paintTagPill(p, item.rect, item.text, item.color);
    } else {
      // Reached by "+N", which has no colour, and by a tag whose colour is empty: both are drawn
      // as plain text without a pill.
      p.setPen(cardRgb(task_style::kMuted));
      text_cache::drawInBox(p, item.rect, Qt::AlignCenter, kSmallStyle, item.text);
    }
  }
  {
    const QRectF d = layout_.date;
    paintIcon(p, QRectF(d.left(), d.center().y() - 7, 14, 14), icons::Icon::dateRange,
              cardRgb(t.isDateExpired() ? task_style::kDateExpired : task_style::kDateNormal));
    p.setPen(cardRgb(t.isDateExpired() ? task_style::kDateExpired : task_style::kDateNormal));
    const double tw = std::ceil(text_cache::advance(kDateStyle, layout_.dateText));
    QRectF tr(d.left() + 18, d.top(), std::min(tw, d.width() - 18), d.height());
    // Half a pixel of slack, so that rounding alone does not elide a text that fits.
    drawOneLine(p, tr.adjusted(0, 0, 0.5, 0), kDateStyle, layout_.dateText);
    if (shouldShowDateLock(t)) paintDateLock(p, QRectF(tr.right() + 4, d.center().y() - 6.5, 13, 13));
    paintPill(p, layout_.assignee, t.assigneeName() ? QString::fromStdString(*t.assigneeName()) : QString(),
              assigneePillStyle(t.assigneeName()));
  }
  if (!layout_.progress.isEmpty()) paintProgress(p, layout_.progress);
  // Comes last, so the bar lies over the finished card.
  paintGantt(p);
}

void TaskCardFace::paintProgress(QPainter& p, const QRectF& box) const {
  const Task& t = card_->inputs_.task;
  // Only the length of the fill is clamped. The colour and the label take the raw value, so 1.25
  // gives a full bar that reads 125%.
  const double prog = std::clamp(t.progress(), 0.0, 1.0);
  const QColor color = cardRgb(progressColor(t.progress()));
  const QString count = QString::number(t.childrenCount());
  // The child count keeps its full width and the track gives way. In a box of 300 with a count 7
  // wide, countW is 24 and the track 268.
  const double countW = 14 + 3 + text_cache::advance(kSmallStyle, count);
  const QRectF track(box.left(), box.top() + 2, box.width() - countW - 8, box.height() - 4);
  p.setPen(Qt::NoPen);
  p.setBrush(cardRgb(task_style::kTrack));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const QRectF fill(track.left(), track.top(), track.width() * prog, track.height());
  p.setBrush(color);
  if (fill.width() > 0) p.drawRoundedRect(fill, track.height() / 2, track.height() / 2);
  const QString label = QString::number(progressPercent(t.progress())) + "%";
  const text_cache::Style labelStyle{10, 800};
  const double lw = text_cache::advance(labelStyle, label);
  // Inside the fill the label is white, as on every other fill, in a thin halo that lets it read on
  // the light ones too.
  switch (progressLabelPlace(t.progress())) {
    case ProgressLabelPlace::outside:
      p.setPen(color);
      text_cache::drawInBox(p, QRectF(fill.right() + 4, track.top(), lw + 2, track.height()),
                            Qt::AlignVCenter | Qt::AlignLeft, labelStyle, label);
      break;
    case ProgressLabelPlace::insideLeft:
      paint::haloText(p, QRectF(fill.left() + 4, track.top(), lw + 2, track.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      text_cache::font(labelStyle), label, cardRgb(task_style::kOnFill),
                      cardRgb(task_style::kOnFillHalo));
      break;
    case ProgressLabelPlace::insideRight:
      // Set back from the fill's right end by the label's width and a margin of 4, so it ends
      // inside the fill.
      paint::haloText(p, QRectF(fill.right() - 4 - lw, track.top(), lw + 2, track.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, text_cache::font(labelStyle), label,
                      cardRgb(task_style::kOnFill), cardRgb(task_style::kOnFillHalo));
      break;
  }
  const double cx = track.right() + 8;
  paintIcon(p, QRectF(cx, box.center().y() - 7, 14, 14), icons::Icon::subtree, cardRgb(task_style::kSubtree));
  p.setPen(cardRgb(task_style::kSubtree));
  // Starts 17 past the icon's left edge, the 14 + 3 already counted in countW.
  text_cache::drawInBox(p, QRectF(cx + 17, box.top(), box.right() - cx - 17, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        kSmallStyle, count);
}

void TaskCardFace::paintGantt(QPainter& p) const {
  const auto& bar = card_->inputs_.ganttBar;
  if (!bar || bar->barType == "none") return;
  const QRectF area = QRectF(rect());
  const double W = layout_.content.width();
  const double x0 = layout_.content.left();
  // The ratios refer to the content's width, not the card's. With content from 12 and 300 wide, a
  // left ratio of 0.25 and a width ratio of 0.5 give a bar from 87 to 237.
  const double L = bar->leftRatio * W, B = bar->widthRatio * W;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(cardRgb(task_style::kGanttBase));
  p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 5, 5);
  // A bar without width is left out, as is a type not named here. In both cases the base tint
  // above is still drawn.
  if (bar->barType == "bar" && B > 0) {
    const QRectF r(x0 + L, 1, B, area.height() - 2);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, cardRgb(task_style::kGanttEdge));
    g.setColorAt(0.5, cardRgb(task_style::kGanttMiddle));
    g.setColorAt(1, cardRgb(task_style::kGanttEdge));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);
    p.setBrush(cardRgb(task_style::kGanttMarker));
    p.drawRoundedRect(QRectF(x0 + L, 3, 2, area.height() - 6), 1, 1);
  } else if (bar->barType == "diamond") {
    p.translate(x0 + L, area.center().y());
    // 0.785 radians is about 45 degrees, which stands the square on its corner. It is drawn around
    // the moved origin, so its centre lies at the left ratio.
    p.rotate(0.785 * 180 / M_PI);
    p.setBrush(cardRgb(task_style::kGanttDiamond));
    p.drawRoundedRect(QRectF(-5, -5, 10, 10), 2, 2);
  }
  p.restore();
}

void TaskCardFace::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    // A right click acts at once as a long press and starts no hold.
    card_->longPress();
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  held_ = false;
  pressAt_ = e->position();
  // The card makes ownTimers_ in just the case where the context has no timers, so one of the two
  // is there.
  Timers* timers = context_ && context_->timers ? context_->timers : card_->ownTimers_.get();
  QPointer<TaskCardFace> self(this);
  hold_ = timers->start(QApplication::styleHints()->mousePressAndHoldInterval(), [self] {
    // The press may have ended, turned into a swipe or lost its face before the timer fires.
    if (!self || !self->pressed_ || self->card_->swipeRow()->dragging()) return;
    // Set before the action runs, so the release that follows is not taken for a tap as well.
    self->held_ = true;
    self->card_->longPress();
  });
}

void TaskCardFace::cancelPress() {
  // With pressed_ cleared, a release that still arrives is ignored by mouseReleaseEvent.
  hold_.reset();
  pressed_ = false;
  held_ = false;
}

void TaskCardFace::mouseReleaseEvent(QMouseEvent* e) {
  // Dropped before the checks, so the hold does not fire after a release, whichever button it came
  // from.
  hold_.reset();
  if (!pressed_ || e->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (held_) return;
  // A release far from its press was a drag and opens nothing.
  if ((e->position() - pressAt_).manhattanLength() > QApplication::styleHints()->startDragDistance()) return;
  card_->tapAt(e->position());
}

}  // namespace vostrel::app
