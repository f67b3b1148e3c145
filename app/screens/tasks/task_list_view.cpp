/*
 * Shows the tasks of a TasksScreenState as a scrolling column of cards, creating cards just for
 * the rows near the viewport and reusing them as rows leave. Row tops come from measured heights,
 * or from the mean height for rows not yet measured, so offsets are corrected as cards get
 * measured. sync takes in changed rows or a changed refresh state and rebuilds the offsets, then
 * layoutRows binds, measures and places cards, puts the extras in place and schedules a visibility
 * report. Scrolling and resizing end in layoutRows too. Offsets, scroll bar range and the noted
 * anchor row are shared by these steps, which is why the order inside them matters.
 */
#include "app/screens/tasks/task_list_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "app/screens/tasks/tasks_screen_state.h"
#include "app/ui/content_column.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/task_card.h"

namespace vostrel::app {

namespace {
constexpr int kDefaultRowHeight = 96;

// A row of the list's width with a small spinner at its centre, hidden until placed.
QWidget* busyRow(QWidget* parent) {
  // The row lets mouse events through, so it doesn't block what lies beneath it.
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(new BusySpinner(20, row), 0, Qt::AlignCenter);
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->hide();
  return row;
}
}  // namespace

TaskListView::TaskListView(TasksScreenState& state, const TaskViewsContext* context, Timers& timers, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), context_(context), timers_(timers) {
  setObjectName("tasksList");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(24);

  empty_ = plainLabel(QString(), viewport());
  empty_->setObjectName("tasksEmptyMessage");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  QPalette grey = empty_->palette();
  grey.setColor(QPalette::WindowText, QColor::fromRgba(theme::kTextSecondary));
  empty_->setPalette(grey);
  create_ = new QPushButton(viewport());
  create_->setObjectName("tasksEmptyCreate");
  create_->setIcon(icons::icon(icons::Icon::plus, QColor::fromRgba(theme::kPrimary)));
  connect(create_, &QPushButton::clicked, this, [this] { (void)state_.handleQuickCreate(state_.trimmedQuery()); });
  footer_ = plainLabel(QString(), viewport());
  footer_->setObjectName("tasksListFooter");
  footer_->setAlignment(Qt::AlignCenter);
  footer_->setPalette(grey);
  footerBusy_ = busyRow(viewport());
  footerBusy_->setObjectName("tasksListFooterBusy");
  spinner_ = busyRow(viewport());
  spinner_->setObjectName("tasksRefreshSpinner");
  // Has to come last: laying out calls placeExtras, which uses the labels, the button and both
  // busy rows created above.
  sync();
}

TaskListView::~TaskListView() = default;

QRect TaskListView::column() const { return contentColumn(viewport()->rect()); }

int TaskListView::cardWidth() const {
  return column().width() - 2 * kSideMargin;
}

// The average over the measured rows, rounded down, or the default while there is none, which also
// avoids dividing by zero. With heights 100 and 121 measured it gives 110.
int TaskListView::meanHeight() const {
  return measuredCount_ == 0 ? kDefaultRowHeight : static_cast<int>(measuredSum_ / measuredCount_);
}

int TaskListView::rowHeight(int row) const {
  return rowHeight(row, cardWidth());
}

// A height counts just for the width it was measured at, since text may wrap differently at
// another one. Heights are keyed by uuid, so they follow a task whose row number changes. Rows out
// of range, unmeasured or measured at another width get the mean.
int TaskListView::rowHeight(int row, int width) const {
  const auto& rows = state_.tasks();
  if (row < 0 || row >= static_cast<int>(rows.size())) return meanHeight();
  auto it = heights_.find(std::string_view(rows[static_cast<std::size_t>(row)].uuid()));
  return it == heights_.end() || it->second.width != width ? meanHeight() : it->second.height;
}

// tops_ holds one entry more than there are rows, so asking for the row after the last gives the
// bottom of the last one. Beyond that, or before the first layout, the answer is -1.
int TaskListView::rowTop(int row) const {
  if (row < 0 || row >= static_cast<int>(tops_.size())) return -1;
  return tops_[static_cast<std::size_t>(row)];
}

int TaskListView::contentHeight() const {
  // The last entry of tops_ already includes the top margin, the refresh spinner's band if shown,
  // and the rows.
  const int rows = tops_.empty() ? kEndMargin : tops_.back();
  const bool footer = state_.isLoadingMore() || !state_.footerText().empty();
  return rows + (footer ? kFooterHeight : 0) + kEndMargin;
}

void TaskListView::recomputeOffsets() {
  recomputeFrom(0);
}

// Tells how many leading offsets still hold. They do if the rows were not replaced as a whole, the
// width and the spinner band are as last laid out, and no row went missing; otherwise the answer
// is 0 and the layout starts over.
int TaskListView::rowsKept() const {
  const bool appended = laidGeneration_ == state_.rowsReplaced() && laidWidth_ == cardWidth() &&
                        laidRefreshing_ == refreshing_ && static_cast<int>(state_.tasks().size()) >= laidRows_;
  return appended ? laidRows_ : 0;
}

// Rebuilds the offsets from the given row down, keeping those above it. A changed width, spinner
// band or row generation shifts the rows above too, so the start then falls back to 0.
void TaskListView::recomputeFrom(int from) {
  const int n = static_cast<int>(state_.tasks().size());
  const int width = cardWidth();
  if (laidWidth_ != width || laidRefreshing_ != refreshing_ || laidGeneration_ != state_.rowsReplaced()) from = 0;
  // Starting at the old row count is allowed: the old bottom entry becomes the top of the first
  // appended row. With 20 rows laid out and 30 now, from = 20 continues at tops_[20].
  from = std::clamp(from, 0, std::max(0, std::min(n, static_cast<int>(tops_.size()) - 1)));
  tops_.resize(static_cast<std::size_t>(n) + 1);
  int y = from > 0 ? tops_[static_cast<std::size_t>(from)] : kEndMargin + (refreshing_ ? kSpinnerHeight : 0);
  for (int i = from; i < n; ++i) {
    tops_[static_cast<std::size_t>(i)] = y;
    y += rowHeight(i, width);
  }
  tops_[static_cast<std::size_t>(n)] = y;
  // Noted, with the offsets complete, before the range is set: a shrinking range can move the bar,
  // and that calls layoutRows through scrollContentsBy.
  laidGeneration_ = state_.rowsReplaced();
  laidRows_ = n;
  laidWidth_ = width;
  laidRefreshing_ = refreshing_;
  const int max = std::max(0, contentHeight() - viewport()->height());
  verticalScrollBar()->setRange(0, max);
  verticalScrollBar()->setPageStep(viewport()->height());
}

int TaskListView::firstVisibleRow() const {
  // By the offsets last laid out: the rows may have changed since.
  const int n = tops_.empty() ? 0 : static_cast<int>(tops_.size()) - 1;
  if (n == 0) return -1;
  const int y = verticalScrollBar()->value();
  // Finds the last row whose top is at or above the scroll position. With tops 10, 110, 210 and
  // position 110 that is row 1; at position 0, inside the top margin, the clamp turns -1 into row
  // 0.
  auto it = std::upper_bound(tops_.begin(), tops_.begin() + n, y);
  int row = static_cast<int>(it - tops_.begin()) - 1;
  return std::clamp(row, 0, n - 1);
}

TaskCard* TaskListView::cardAt(int row) const {
  auto it = bound_.find(row);
  return it == bound_.end() ? nullptr : it->second;
}

// Call it when the rows or the refresh state changed: it rebinds the visible cards, which
// otherwise keep the inputs they were given.
void TaskListView::sync() {
  // Keep the first visible row where it stands while rows above it change height or go away.
  std::optional<int> anchorShift;
  const int first = firstVisibleRow();
  // Taken now: laying the new rows out moves the scroll bar, whose layout notes an anchor of its own.
  const int anchorRow = anchorRow_;
  const std::string anchorUuid = anchorUuid_;
  // A list at its top stays at its top, whatever comes in above.
  if (verticalScrollBar()->value() > 0 && first >= 0 && first == anchorRow && !tops_.empty()) {
    // How far the row's top lies from the scroll position. A top of 300 at position 340 gives -40;
    // if the row ends up at 500, the bar goes to 540 and the row looks unmoved.
    anchorShift = tops_[static_cast<std::size_t>(first)] - verticalScrollBar()->value();
  }
  // Rows that moved get their cards bound afresh.
  for (auto& [row, card] : bound_) {
    card->hide();
    pool_.push_back(card);
  }
  bound_.clear();
  recomputeFrom(rowsKept());
  if (anchorShift) {
    // Rows appended below leave it where it was; otherwise it is looked for.
    const auto& rows = state_.tasks();
    int row = -1;
    if (anchorRow < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(anchorRow)].uuid() == anchorUuid) {
      row = anchorRow;
    } else {
      auto it = std::find_if(rows.begin(), rows.end(), [&](const Task& t) { return t.uuid() == anchorUuid; });
      if (it != rows.end()) row = static_cast<int>(it - rows.begin());
    }
    if (row >= 0) verticalScrollBar()->setValue(tops_[static_cast<std::size_t>(row)] - *anchorShift);
  }
  layoutRows();
}

// Setting the range or value of the scroll bar in here calls back through scrollContentsBy, and
// laying_ turns those nested calls away.
void TaskListView::layoutRows() {
  if (laying_) return;
  laying_ = true;
  // The tasks may have changed in number since the last layout, and the code below indexes tops_
  // by the current rows.
  if (tops_.size() != state_.tasks().size() + 1) recomputeFrom(rowsKept());
  const int n = static_cast<int>(state_.tasks().size());
  const QRect band = column();
  const int width = cardWidth();
  const int h = viewport()->height();
  // Measuring can shift rows into or out of the window, so the window is worked out again, at most
  // three times, and the loop ends early once a pass changes no height.
  for (int pass = 0; pass < 3; ++pass) {
    const int y0 = verticalScrollBar()->value();
    // The window reaches one viewport height above and below the visible part: at position 1000
    // with a height of 600 it spans 400 to 2200.
    const int from = y0 - h;
    const int to = y0 + 2 * h;
    int first = 0;
    if (n > 0) {
      auto it = std::upper_bound(tops_.begin(), tops_.begin() + n, from);
      first = std::max(0, static_cast<int>(it - tops_.begin()) - 1);
    }
    int last = first;
    while (last < n && tops_[static_cast<std::size_t>(last)] < to) ++last;
    // Release the cards of rows that left the window.
    for (auto it = bound_.begin(); it != bound_.end();) {
      if (it->first < first || it->first >= last) {
        it->second->hide();
        pool_.push_back(it->second);
        it = bound_.erase(it);
      } else {
        ++it;
      }
    }
    // Row count as a marker for "nothing changed"; a real row number is always smaller.
    int firstChanged = n;
    for (int row = first; row < last; ++row) {
      TaskCard* card = cardAt(row);
      if (!card) {
        if (!pool_.empty()) {
          card = pool_.back();
          pool_.pop_back();
          card->setInputs(state_.cardInputs(row));
        } else {
          card = new TaskCard(state_.cardInputs(row), context_, viewport());
          card->setObjectName("tasksCard");
        }
        bound_[row] = card;
      }
      const int measured = card->heightForWidth(width);
      const std::string& uuid = state_.tasks()[static_cast<std::size_t>(row)].uuid();
      auto cached = heights_.find(std::string_view(uuid));
      // Against the height the row was laid out with: the mean it counts into would already
      // equal the first row measured, and the rows below it would stay where a default put them.
      const int laidOut = tops_[static_cast<std::size_t>(row) + 1] - tops_[static_cast<std::size_t>(row)];
      if (cached == heights_.end()) {
        heights_.emplace(uuid, Measured{width, measured});
        measuredSum_ += measured;
        ++measuredCount_;
        if (measured != laidOut) firstChanged = std::min(firstChanged, row);
      } else if (cached->second.width != width) {
        // The row is already in the count, so the sum moves just by the difference: 96 becoming
        // 120 adds 24.
        measuredSum_ += measured - cached->second.height;
        cached->second = Measured{width, measured};
        if (measured != laidOut) firstChanged = std::min(firstChanged, row);
      } else if (cached->second.height != measured) {
        measuredSum_ += measured - cached->second.height;
        cached->second.height = measured;
        firstChanged = std::min(firstChanged, row);
      }
    }
    if (firstChanged >= n) break;
    const int anchorRow = firstVisibleRow();
    // Keeps the first visible row still while heights above it are corrected: a top of 500 at
    // position 520 that moves to 548 takes the bar to 568.
    const int delta = anchorRow >= 0 ? tops_[static_cast<std::size_t>(anchorRow)] - verticalScrollBar()->value() : 0;
    // The rows above the first one measured anew keep their offsets; unmeasured rows below take the
    // mean as it now stands.
    recomputeFrom(firstChanged);
    if (anchorRow >= 0) verticalScrollBar()->setValue(tops_[static_cast<std::size_t>(anchorRow)] - delta);
  }
  // Read again, because the passes may have moved the bar.
  const int y0 = verticalScrollBar()->value();
  for (auto& [row, card] : bound_) {
    card->setGeometry(band.left() + kSideMargin, tops_[static_cast<std::size_t>(row)] - y0, width, rowHeight(row));
    card->show();
  }
  placeExtras();
  // Noted for the next sync, which by then may see other tasks at these row numbers and needs the
  // uuid to find this one.
  anchorRow_ = firstVisibleRow();
  if (anchorRow_ >= 0 && anchorRow_ < n) {
    anchorUuid_ = state_.tasks()[static_cast<std::size_t>(anchorRow_)].uuid();
  } else {
    anchorRow_ = -1;
    anchorUuid_.clear();
  }
  laying_ = false;
  scheduleVisibility();
}

// Works in viewport coordinates, so the scroll position is subtracted and the extras scroll with
// the rows. It needs tops_ filled, as layoutRows ensures.
void TaskListView::placeExtras() {
  const int y0 = verticalScrollBar()->value();
  const int w = viewport()->width();
  const bool noRows = state_.tasks().empty();
  spinner_->setVisible(refreshing_);
  spinner_->setGeometry(0, kEndMargin - y0, w, kSpinnerHeight);
  const bool showEmpty = noRows && !state_.isLoading();
  empty_->setVisible(showEmpty);
  const std::string label = state_.emptyCreateLabel();
  create_->setVisible(showEmpty && !label.empty());
  if (showEmpty) {
    empty_->setText(QString::fromStdString(state_.emptyMessage()));
    const QRect band = column();
    empty_->setGeometry(band.left() + kSideMargin, 200 - y0 + (refreshing_ ? kSpinnerHeight : 0),
                        band.width() - 2 * kSideMargin, 40);
    // The text is set before the size hint is read, since the button's width follows from it.
    create_->setText(buttonText(QString::fromStdString(label)));
    const QSize hint = create_->sizeHint();
    create_->setGeometry((w - hint.width()) / 2, empty_->geometry().bottom() + 16, hint.width(), hint.height());
  }
  const bool more = state_.isLoadingMore();
  // Blank while more rows load, so the footer text and its spinner, which share one place, don't
  // show together.
  const std::string footer = more ? std::string() : state_.footerText();
  footer_->setVisible(!noRows && !footer.empty());
  footerBusy_->setVisible(!noRows && more);
  if (!noRows) {
    footer_->setText(QString::fromStdString(footer));
    footer_->setGeometry(0, tops_.back() - y0, w, kFooterHeight);
    footerBusy_->setGeometry(footer_->geometry());
  }
}

// A pending timer also covers later changes, because the report reads the geometry when it fires.
// With the last report at 1000 ms, a call at 1030 waits 70 ms and one at 1250 doesn't wait.
void TaskListView::scheduleVisibility() {
  if (visibilityTimer_) return;
  // At most one report pass per 100 ms, from the rows' geometry.
  const std::int64_t wait = std::max<std::int64_t>(0, lastVisibilityMs_ + kVisibilityIntervalMs - timers_.nowMs());
  QPointer<TaskListView> self(this);
  visibilityTimer_ = timers_.start(wait, [self] {
    if (!self) return;
    // Taking the handle out clears the way for the next schedule, which is refused while the
    // member is set, and keeps the handle until the report is done.
    auto handle = std::move(self->visibilityTimer_);
    self->reportVisibility();
  });
}

// Sends the state the shown fraction of each bound row, but just where it differs from the last
// report. Rows that lost their card since then are reported once as 0.
void TaskListView::reportVisibility() {
  lastVisibilityMs_ = timers_.nowMs();
  const int y0 = verticalScrollBar()->value();
  const int h = viewport()->height();
  std::map<std::string, double> now;
  const auto& rows = state_.tasks();
  for (const auto& [row, card] : bound_) {
    if (row >= static_cast<int>(rows.size())) continue;
    const int top = tops_[static_cast<std::size_t>(row)] - y0;
    const int height = std::max(1, rowHeight(row));
    // The overlap of the row with the viewport: a row 100 high with its top at -30 shows 70, so
    // 0.7. Rows bound outside the visible part come out as 0.
    const int shown = std::max(0, std::min(top + height, h) - std::max(top, 0));
    now[rows[static_cast<std::size_t>(row)].uuid()] = double(shown) / double(height);
  }
  for (const auto& [uuid, fraction] : reported_) {
    if (!now.count(uuid)) state_.onTaskVisibilityChanged(uuid, 0);
  }
  for (const auto& [uuid, fraction] : now) {
    auto it = reported_.find(uuid);
    if (it == reported_.end() || it->second != fraction) state_.onTaskVisibilityChanged(uuid, fraction);
  }
  reported_ = std::move(now);
}

double TaskListView::offset() const {
  return verticalScrollBar()->value();
}

// The bar limits the offset to its range. The layout is called explicitly because setting an
// unchanged value triggers none.
void TaskListView::jumpTo(double offset) {
  verticalScrollBar()->setValue(static_cast<int>(offset));
  layoutRows();
}

// Does nothing while a refresh runs. The flag is set before sync so that the offsets make room for
// the spinner, and a second sync takes that room back.
void TaskListView::startRefresh() {
  if (refreshing_) return;
  refreshing_ = true;
  sync();
  QPointer<TaskListView> self(this);
  // The result isn't looked at, so a failed refresh ends the spinner too. The view may be gone by
  // the time it settles, hence the guarded pointer.
  state_.refreshTasks().then([self](const Result<Unit>&) {
    if (!self) return;
    self->refreshing_ = false;
    self->sync();
  });
}

void TaskListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  recomputeOffsets();
  // Needed even after new offsets, as these call for a layout just when the bar moves.
  layoutRows();
}

void TaskListView::scrollContentsBy(int, int) {
  layoutRows();
}

void TaskListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    startRefresh();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TaskListView::wheelEvent(QWheelEvent* event) {
  // An upward wheel of one notch at the top pulls to refresh.
  if (verticalScrollBar()->value() == 0 && event->angleDelta().y() > 0) {
    // Fine-grained wheels send parts of a notch, so they are summed: three steps of 40 reach 120
    // and refresh. A wheel event that doesn't push up at the top starts the sum over.
    wheelUp_ += event->angleDelta().y();
    if (wheelUp_ >= 120) {
      wheelUp_ = 0;
      startRefresh();
    }
    event->accept();
    return;
  }
  wheelUp_ = 0;
  QAbstractScrollArea::wheelEvent(event);
}

}  // namespace vostrel::app
