/*
 * Builds the parts that statistics screens share: the title bar and button strip over the stacked
 * tabs, the empty views, the copy button and the paged list. The buttons write the range into
 * StatsFrameState, and the tabs learn of it from the frame's signals. Holding a range button leads
 * through requestClear to a confirmation, the clear and a generation bump that rebuilds the tabs.
 * Range buttons, copy buttons and list rows all publish their running hold in the frame's
 * countdown(), which the scaffold draws as one ring. The frame and the list model are held by
 * reference and must outlive these widgets.
 */
#include "app/screens/stats/stats_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "app/ui/app_bar.h"
#include "app/ui/error_line.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/theme_style.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/status_island.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

namespace {

namespace stats_style {
constexpr int kAppBar = 40;
constexpr int kStrip = 40;
constexpr int kEmptyTop = 160;
}  // namespace stats_style

// The copy mark, centred in `box`.
void paintCopyIcon(QPainter& p, const QRectF& box) {
  constexpr qreal kSide = 14;
  const QPointF c = box.center();
  icons::paint(p, icons::Icon::copy, QRectF(c.x() - kSide / 2, c.y() - kSide / 2, kSide, kSide),
               QColor::fromRgb(theme::kTextTertiary));
}

class CopyIcon final : public QWidget {
 public:
  explicit CopyIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("复制"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintCopyIcon(p, QRectF(rect()));
  }
};

// A chip's "selected" look follows the property only after a fresh polish.
void markSelected(QWidget* chip, bool selected) {
  // An unset property also reads as false, so isValid() lets the first call through even for
  // selected = false. Later calls with the same value skip the repolish.
  if (chip->property("selected").toBool() == selected && chip->property("selected").isValid()) return;
  chip->setProperty("selected", selected);
  chip->style()->unpolish(chip);
  chip->style()->polish(chip);
  chip->update();
}

// Rows and the footer: stripes on odd rows, the screen's cells, the footer's state.
class PagedDelegate final : public QStyledItemDelegate {
 public:
  // spinAngle is the view's own counter, kept by reference so that each repaint sees the current
  // angle. Pass a member that lives as long as the delegate, not a temporary.
  PagedDelegate(PagedListModelBase& model, PagedListView::PaintRow paint, const int& spinAngle, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), paint_(std::move(paint)), spinAngle_(spinAngle) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    const QRect r = option.rect;
    // Rows from itemCount() on are the footer. With 50 items and more to come, rowCount() is 51
    // and row 50 ends up here. The branch returns early, so paint_ only gets rows that have an
    // item.
    if (index.row() >= model_.itemCount()) {
      if (model_.error()) {
        p->setPen(QColor::fromRgb(theme::kDanger));
        p->setFont(theme::font(theme::Type::caption));
        p->drawText(r, Qt::AlignCenter, QStringLiteral("加载失败，点击重试"));
      } else {
        // A small spinner while the next page is on its way.
        const double size = PagedListView::kFooterSpinner;
        paintBusyArc(*p, QRectF(r.center().x() - size / 2 + 0.5, r.center().y() - size / 2 + 0.5, size, size),
                     spinAngle_);
      }
      p->restore();
      return;
    }
    if (index.row() % 2 == 1) p->fillRect(r, QColor::fromRgb(theme::kSurfaceVariant));
    paintCopyIcon(*p, QRectF(r.left(), r.top(), PagedListView::kCopyCell, r.height()));
    // The cells start right of the copy strip. The mouse handlers test the same kCopyCell, so the
    // icon and its hit area move together.
    paint_(*p, r.adjusted(PagedListView::kCopyCell, 0, -theme::kSpaceL, 0), index.row());
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The fixed height is what lets the view use setUniformItemSizes(true); rows of differing
    // height would be laid out wrongly.
    return {200, PagedListView::kRowHeight};
  }

 private:
  PagedListModelBase& model_;
  PagedListView::PaintRow paint_;
  const int& spinAngle_;
};

}  // namespace

StatsScaffold::StatsScaffold(StatsFrameState& frame, StatsScaffoldSpec spec, QWidget* parent)
    : QWidget(parent), frame_(frame), spec_(std::move(spec)) {
  setObjectName("stats-scaffold");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setFixedHeight(stats_style::kAppBar);
  auto* row = new QHBoxLayout(bar);
  styleBarRow(row);
  row->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceL, 0);
  row->addWidget(makeBackButton(bar));
  auto* title = new QLabel(spec_.title, bar);
  title->setObjectName("stats-title");
  title->setFont(theme::font(theme::kTitlePx, 700));
  // The title takes the long press only when both the page and the core are given; otherwise it is
  // a plain label.
  if (spec_.page && spec_.core) {
    auto* hold = newTaskTitleOn(title, *spec_.page, frame_.timers(), *spec_.core, bar);
    // As wide as the title and its ring: the island stands right after it.
    hold->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row->addWidget(hold);
  } else {
    row->addWidget(title);
  }
  row->addSpacing(6);
  ringSlot_ = new QWidget(bar);
  ringSlot_->setObjectName("stats-ring-slot");
  auto* ringLay = new QHBoxLayout(ringSlot_);
  ringLay->setContentsMargins(0, 0, 0, 0);
  row->addWidget(ringSlot_);
  auto* island = new StatusIsland(frame_.island(), StatusIslandStyle::standard(), false, true, bar);
  island->setObjectName("stats-island");
  row->addWidget(island);
  row->addStretch();
  if (spec_.actions) row->addWidget(spec_.actions(bar));
  col->addWidget(bar);

  auto* strip = new QWidget(this);
  strip->setFixedHeight(stats_style::kStrip);
  auto* srow = new QHBoxLayout(strip);
  srow->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  srow->setSpacing(theme::kSpaceXS);
  const char* kTabs[] = {"统计", "明细"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QPushButton(QString::fromUtf8(kTabs[i]), strip);
    b->setObjectName(QStringLiteral("stats-tab-%1").arg(i));
    b->setCheckable(true);
    theme::setChip(b);
    connect(b, &QPushButton::clicked, this, [this, i] { showTab(i); });
    // The two tab buttons share the spare width; the range buttons below get no stretch and keep
    // their own.
    srow->addWidget(b, 1);
    tabButtons_.push_back(b);
  }
  srow->addSpacing(theme::kSpaceL);
  for (StatsRange r : kStatsRanges) {
    auto* b = new QPushButton(QString::fromUtf8(statsRangeLabel(r)), strip);
    b->setObjectName(QStringLiteral("stats-range-") + statsRangeKey(r));
    b->setCheckable(true);
    theme::setChip(b);
    connect(b, &QPushButton::clicked, this, [this, r] {
      frame_.setRange(r);
      syncButtons();
    });
    srow->addWidget(b);
    // Kept in the order of kStatsRanges: eventFilter and syncButtons use a button's position to
    // find its range.
    rangeButtons_.push_back(b);
    // Without a clear function there is no filter, so holding a range button is just a slow click.
    if (spec_.clear) b->installEventFilter(this);
  }
  col->addWidget(inContentColumn(strip));
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setPalette(theme::dividerPalette(divider->palette()));
  col->addWidget(divider);

  tabs_ = new QStackedWidget(this);
  tabs_->setObjectName("stats-tabs");
  // Added first, so the statistics tab has index 0 and the detail tab, added later by showTab,
  // gets index 1.
  tabs_->addWidget(spec_.statsTab(frame_));
  col->addWidget(inContentColumn(tabs_), 1);

  connect(&frame_, &StatsFrameState::generationChanged, this, &StatsScaffold::rebuildTabs);
  connect(&frame_.countdown(), &StateNode::changed, this, [this] {
    // The slot holds at most one current ring, so the old one goes before a new one is added.
    // deleteLater is used because the change can come from inside the finished signal of the very
    // countdown the ring shows.
    for (QWidget* old : ringSlot_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
    if (CountdownController* c = frame_.countdown().value()) {
      ringSlot_->layout()->addWidget(LongPressCountdown::buildRing(*c, true, 18, 2, ringSlot_));
    }
  });
  // Comes last, as it reads tabs_ and both button lists.
  syncButtons();
}

int StatsScaffold::currentTab() const {
  return tabs_->currentIndex();
}

void StatsScaffold::showTab(int tab) {
  // The detail tab is built, and loads, the first time it is shown; both stay alive after.
  if (tab == 1 && !detail_) {
    detail_ = spec_.detailTab(frame_);
    tabs_->addWidget(detail_);
  }
  tabs_->setCurrentIndex(tab == 1 ? 1 : 0);
  syncButtons();
}

void StatsScaffold::rebuildTabs() {
  // Both tab states go; the shown tab is built, and loads, at once, the other when next shown.
  const int shown = tabs_->currentIndex();
  while (tabs_->count() > 0) {
    QWidget* old = tabs_->widget(0);
    // removeWidget only takes the page out of the stack and does not destroy it, hence the delete.
    tabs_->removeWidget(old);
    delete old;
  }
  // showTab builds the detail tab only while this is null. A stale pointer would skip the build
  // and leave index 1 without a page.
  detail_ = nullptr;
  tabs_->addWidget(spec_.statsTab(frame_));
  if (shown == 1) showTab(1);
  syncButtons();
}

// Turns a long press on a range button into a clear request. The press is passed on, so a release
// before the countdown ends still clicks the button and picks the range. Only the release after a
// finished hold is swallowed.
bool StatsScaffold::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  const auto it = std::find(rangeButtons_.begin(), rangeButtons_.end(), button);
  if (!button || it == rangeButtons_.end()) return QWidget::eventFilter(watched, event);
  // The offset in the list gives the range: the second button is at 1, which is days7.
  const StatsRange range = kStatsRanges[it - rangeButtons_.begin()];
  if (event->type() == QEvent::MouseButtonPress) {
    holdDone_ = false;
    hold_ = std::make_unique<CountdownController>(frame_.timers(), 2000);
    connect(hold_.get(), &CountdownController::finished, this, [this, range] {
      holdDone_ = true;
      frame_.countdown().set({});
      (void)requestClear(range);
    });
    hold_->forward();
    // The frame gets only a QPointer; hold_ owns the controller, and the next press replaces it.
    frame_.countdown().set(QPointer<CountdownController>(hold_.get()));
  } else if (event->type() == QEvent::MouseButtonRelease) {
    if (hold_ && hold_->running()) {
      hold_->stop();
      frame_.countdown().set({});
    }
    if (holdDone_) {
      // A completed hold is not also a choice of the range.
      holdDone_ = false;
      // The button never sees the swallowed release, so it would stay drawn as pressed without
      // this.
      button->setDown(false);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Asks first, then clears, and resolves the future on every path. It gives true only when the
// clear succeeded while the scaffold still existed; a refusal, a failed call or a destroyed
// scaffold gives false. A confirmClear in the spec takes the place of the built-in dialog.
Future<bool> StatsScaffold::requestClear(StatsRange range) {
  if (!spec_.clear) return Future<bool>::done(false);
  const QString label = QString::fromUtf8(statsRangeLabel(range));
  Future<bool> asked = Future<bool>::done(false);
  if (spec_.confirmClear) {
    asked = spec_.confirmClear(label);
  } else {
    asked = confirmStatsClear(label, this);
  }
  QPointer<StatsScaffold> self(this);
  Promise<bool> done;
  asked.then([self, range, label, done](const Result<bool>& yes) mutable {
    if (!self || !yes || !*yes) {
      done.resolve(false);
      return;
    }
    // Started only after the yes, so the time spent in the dialog is not part of the run.
    self->frame_.island().startForwardTimer();
    self->spec_.clear(range).then([self, label, done](const Result<std::int64_t>& n) mutable {
      if (!self) {
        done.resolve(false);
        return;
      }
      if (n) {
        self->frame_.island().complete(fmt::format("clear {}: {} rows", label.toStdString(), *n));
        // Rebuilds the tabs through generationChanged before the future resolves, so a caller that
        // sees true finds them already rebuilt.
        self->frame_.bumpGeneration();
        if (self->spec_.notice) self->spec_.notice(QStringLiteral("已清除 %1 条记录").arg(*n), false);
      } else {
        self->frame_.island().fail();
        if (self->spec_.notice) self->spec_.notice(QStringLiteral("清除失败"), true);
      }
      done.resolve(n.has_value());
    });
  });
  return done.future();
}

// Sets every button from the real state rather than trusting the click. The buttons are checkable,
// so clicking the current range unchecks it while setRange does nothing; this checks it again.
void StatsScaffold::syncButtons() {
  for (int i = 0; i < 2; ++i) {
    tabButtons_[i]->setChecked(i == tabs_->currentIndex());
    markSelected(tabButtons_[i], i == tabs_->currentIndex());
  }
  for (int i = 0; i < 4; ++i) {
    rangeButtons_[i]->setChecked(kStatsRanges[i] == frame_.range());
    markSelected(rangeButtons_[i], kStatsRanges[i] == frame_.range());
  }
}

// The label names the range that is kept: the text tells the user that all records outside it are
// deleted for good.
Future<bool> confirmStatsClear(const QString& label, QWidget* parent) {
  ConfirmText t{QStringLiteral("清除数据"), QStringLiteral("将永久删除「") + label + QStringLiteral("」以外的全部记录，此操作不可恢复。"),
                QStringLiteral("取消"), QStringLiteral("清除"), "stats-clear-dialog"};
  t.tone = DialogTone::destructive;
  return confirmDialog(parent, t);
}

// With an error it shows the error line with its retry, and `message` is unused; without one it
// shows only the message, and `retry` is dropped.
QWidget* statsEmptyView(const std::optional<QString>& error, std::function<void()> retry, const QString& message,
                        QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("stats-empty");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(theme::kSpaceL, stats_style::kEmptyTop, theme::kSpaceL, 0);
  if (error) {
    auto* line = new ErrorLine(QStringLiteral("加载失败：") + *error, std::move(retry), "stats-error", "stats-retry", box);
    col->addWidget(line);
  } else {
    QLabel* text = new QLabel(message, box);
    text->setObjectName("stats-empty-text");
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    theme::setTextRole(text, theme::TextRole::tertiary);
    col->addWidget(text);
  }
  col->addStretch();
  return box;
}

QWidget* pagedEmptyText(const QString& text, const QString& name, QWidget* parent) {
  // The label's own margins would lose to the style sheet's padding: a box holds the gap.
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, stats_style::kEmptyTop, 0, 0);
  auto* label = new QLabel(text, box);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  theme::setTextRole(label, theme::TextRole::tertiary);
  col->addWidget(label);
  col->addStretch();
  return box;
}

// A tap copies the ready text; a completed hold fetches the JSON and copies that. Both callbacks
// share one spec, and a missing clipboard is reported as a failed copy. The frame is kept as a
// plain pointer, so it must outlive the button.
QWidget* statsCopyButton(StatsFrameState& frame, StatsCopySpec spec, QWidget* parent) {
  auto* icon = new CopyIcon(parent);
  icon->setObjectName("stats-copy");
  auto shared = std::make_shared<StatsCopySpec>(std::move(spec));
  LongPressCountdownOptions o;
  o.onTap = [shared] {
    const bool ok = shared->clipboard && shared->clipboard->setText(shared->text);
    if (shared->notice) shared->notice(ok ? QStringLiteral("已复制") : QStringLiteral("复制失败"), !ok);
  };
  QPointer<QWidget> alive(icon);
  o.onComplete = [shared, alive] {
    if (!shared->json) return;
    shared->json().then([shared, alive](const Result<std::string>& text) {
      // The answer may come after the button is gone; then nothing is copied and no notice
      // appears.
      if (!alive) return;
      const bool ok = text && shared->clipboard && shared->clipboard->setText(QString::fromStdString(*text));
      if (shared->notice) shared->notice(ok ? QStringLiteral("已复制单行 JSON") : QStringLiteral("复制失败"), !ok);
    });
  };
  StatsFrameState* f = &frame;
  o.onCountdownChanged = [f](bool running, CountdownController& c) {
    f->countdown().set(running ? QPointer<CountdownController>(&c) : QPointer<CountdownController>());
  };
  return new LongPressCountdown(icon, frame.timers(), std::move(o), parent);
}

PagedListView::PagedListView(PagedListModelBase& model, PaintRow paint, CopyText copy, platform::Clipboard* clipboard,
                             std::function<void(const QString&, bool)> notice, QWidget* parent)
    : QListView(parent), model_(model), copy_(std::move(copy)), clipboard_(clipboard), notice_(std::move(notice)) {
  setObjectName("paged-list");
  setModel(&model_);
  setItemDelegate(new PagedDelegate(model_, std::move(paint), spinAngle_, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PagedListView::checkLoadAhead);
  // stateChanged matters as well as scrolling: if a page does not fill the view, the user cannot
  // scroll, and only this asks for the next one.
  connect(&model_, &PagedListModelBase::stateChanged, this, &PagedListView::checkLoadAhead);
  spin_.setInterval(80);
  connect(&spin_, &QTimer::timeout, this, [this] {
    // Twelve ticks make a full turn: after 330 comes 360 % 360 = 0.
    spinAngle_ = (spinAngle_ + 30) % 360;
    // The footer's index equals itemCount(), so a tick repaints that one row and not the list.
    viewport()->update(visualRect(model_.index(model_.itemCount(), 0)));
  });
  connect(&model_, &PagedListModelBase::stateChanged, this, &PagedListView::syncSpinner);
}

void PagedListView::syncSpinner() {
  // It turns only while it can be seen, and stands still for pictures.
  const bool spinning = isVisible() && theme::busyAnimation() && model_.footerShown() && !model_.error();
  // start() on an active timer would restart its interval, so a burst of state changes could hold
  // back the next tick.
  if (spinning && !spin_.isActive()) spin_.start();
  if (!spinning) spin_.stop();
}

void PagedListView::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  syncSpinner();
}

void PagedListView::hideEvent(QHideEvent* event) {
  QListView::hideEvent(event);
  spin_.stop();
}

void PagedListView::checkLoadAhead() {
  // After an error only a tap on the footer loads again, which avoids a loop of failing calls. For
  // stale rows the reset has already asked for the new first page, and an empty list gets its
  // first page from start() or reset().
  if (model_.error() || model_.stale() || model_.itemCount() == 0) return;
  // Rows that just arrived are not laid out yet; without this the scroll range reads 0 and every
  // page would ask for the next one.
  if (isVisible()) executeDelayedItemsLayout();
  const QScrollBar* bar = verticalScrollBar();
  // loadMore emits stateChanged as it begins, which re-enters this method; the inner call ends
  // there because the model is already loading.
  if (bar->maximum() - bar->value() <= kLoadAheadPx) model_.loadMore();
}

// Turns on the row hold: until both the frame and the function are set, a press starts no
// countdown and only the tap copy works.
void PagedListView::setJsonCopy(StatsFrameState& frame, std::function<Future<std::string>(int row)> json) {
  frame_ = &frame;
  json_ = std::move(json);
}

void PagedListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  held_ = false;
  // A hold starts only with the left button, on the copy strip of a real row; the footer has no
  // item to copy.
  if (frame_ && json_ && index.isValid() && index.row() < model_.itemCount() && event->button() == Qt::LeftButton &&
      event->position().x() < kCopyCell) {
    const int row = index.row();
    hold_ = std::make_unique<CountdownController>(frame_->timers(), 2000);
    connect(hold_.get(), &CountdownController::finished, this, [this, row] {
      // Tells the release that follows to skip the tap copy, which would overwrite the JSON with
      // the row's plain text.
      held_ = true;
      frame_->countdown().set({});
      QPointer<PagedListView> self(this);
      json_(row).then([self](const Result<std::string>& text) {
        if (!self) return;
        const bool ok = text && self->clipboard_ && self->clipboard_->setText(QString::fromStdString(*text));
        if (self->notice_) self->notice_(ok ? QStringLiteral("已复制单行 JSON") : QStringLiteral("复制失败"), !ok);
      });
    });
    hold_->forward();
    frame_->countdown().set(QPointer<CountdownController>(hold_.get()));
  }
  QListView::mousePressEvent(event);
}

void PagedListView::mouseReleaseEvent(QMouseEvent* event) {
  // An early release ends the hold and then goes on as a tap. frame_ needs no check here, since
  // hold_ is only created when it is set.
  if (hold_ && hold_->running()) {
    hold_->stop();
    frame_->countdown().set({});
  }
  const QModelIndex index = indexAt(event->position().toPoint());
  // Reads and clears the flag in one step, so it suppresses a single release.
  if (std::exchange(held_, false)) {
    // The hold already copied its JSON.
  } else if (index.isValid() && event->button() == Qt::LeftButton) {
    if (index.row() >= model_.itemCount()) {
      // A failed page leaves the items and hasMore() unchanged, so this asks for the same page
      // again. While the footer shows the spinner, a tap does nothing.
      if (model_.error()) model_.loadMore();
    } else if (event->position().x() < kCopyCell && copy_) {
      const bool ok = clipboard_ && clipboard_->setText(copy_(index.row()));
      if (notice_) notice_(ok ? QStringLiteral("已复制") : QStringLiteral("复制失败"), !ok);
    }
  }
  QListView::mouseReleaseEvent(event);
}

}  // namespace vostrel::app
