/*
 * Draws the row of active filter capsules, the filter button and the ribbon of the current
 * drill-down level. ActiveFilterTags keeps its inputs as the single source and rebuilds its
 * children from them in render(); a click on a chip's mark does not edit that state but computes a
 * changed filter and hands it to the host, which answers through setInputs(). The ribbon works the
 * other way round: its constructor builds the row once from its inputs, and later its painting and
 * its tap area are both derived from where the layout put the close control.
 */
#include "app/widgets/filter_tag_chip.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/trace_context.h"
#include "app/services/task_rules.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/task_widgets_style.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
QColor chipRgb(QRgb v) { return QColor::fromRgba(v); }
}  // namespace

// The trailing widget becomes a child of the chip, so it is deleted with the chip and is placed by
// resizeEvent(), not by a layout.
FilterTagChip::FilterTagChip(QString label, QWidget* trailing, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), trailing_(trailing) {
  setObjectName("filterTagChip");
  setAccessibleName(label_);
  setCursor(Qt::PointingHandCursor);
  if (trailing_) trailing_->setParent(this);
}

QSize FilterTagChip::sizeHint() const {
  QFontMetricsF fm(theme::font(theme::kChipFontPx, 500));
  // Rounding up keeps a fractional text width, say 40.2, from losing its last pixel: it counts as
  // 41 before the padding is added.
  int w = int(std::ceil(fm.horizontalAdvance(label_))) + 2 * theme::kChipPadding;
  if (trailing_) w += trailing_->sizeHint().width() + 4;
  return {w, theme::kChipHeight};
}

void FilterTagChip::resizeEvent(QResizeEvent*) {
  if (!trailing_) return;
  const QSize s = trailing_->sizeHint();
  // The trailing widget sits 5 pixels from the right edge and is centred vertically. paintEvent()
  // reads this position to know where the label must end.
  trailing_->setGeometry(width() - s.width() - 5, (height() - s.height()) / 2, s.width(), s.height());
}

void FilterTagChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(chipRgb(task_style::kFilterChipFill));
  const QRectF r(rect());
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setFont(theme::font(theme::kChipFontPx, 500));
  p.setPen(chipRgb(task_style::kFilterChipText));
  QRectF tr(theme::kChipPadding, 0, width() - 2 * theme::kChipPadding, height());
  if (trailing_) tr.setRight(trailing_->x() - 4);
  p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label_);
}

// The event is not passed to the base class, so it stays accepted and the press does not travel on
// to the parent. The position is kept for the drag test on release.
void FilterTagChip::mousePressEvent(QMouseEvent* e) {
  pressAt_ = e->position().toPoint();
}

void FilterTagChip::mouseReleaseEvent(QMouseEvent* e) {
  // A pointer that travelled too far was dragging, not tapping. The distance is the sum of both
  // axes: with a limit of 10, a move of 6 across and 5 down gives 11 and is dropped.
  if ((e->position().toPoint() - pressAt_).manhattanLength() > QApplication::styleHints()->startDragDistance()) return;
  if (onTap && rect().contains(e->position().toPoint())) onTap();
}

FilterChipMark::FilterChipMark(Kind kind, QString arrow, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), arrow_(std::move(arrow)) {
  setObjectName(kind == Kind::close ? "filterChipClose" : "filterChipArrow");
  // The name is read from arrow_, because the parameter has already been moved from.
  setAccessibleName(kind == Kind::close ? QStringLiteral("移除") : arrow_);
  setCursor(Qt::PointingHandCursor);
}

void FilterChipMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(chipRgb(task_style::kFilterTrailingFill));
  p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  if (kind_ == Kind::close) {
    // In the hinted 18 by 18 size, the circle above takes 16 pixels and the cross 8, centred
    // inside it.
    icons::paint(p, icons::Icon::close, QRectF(rect()).adjusted(5, 5, -5, -5), chipRgb(task_style::kFilterChipText));
  } else {
    p.setFont(theme::font(11, 700));
    p.setPen(chipRgb(task_style::kFilterChipText));
    p.drawText(rect(), Qt::AlignCenter, arrow_);
  }
}

ActiveFilterTags::ActiveFilterTags(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName("activeFilterTags");
  // The layout installs itself on this widget through its parent argument. It must exist before
  // render(), which reaches it through layout().
  new FlowLayout(theme::kSpaceS, theme::kSpaceS, this);
  layout()->setContentsMargins(0, 0, 0, 0);
  render();
}

// May be called from inside a chip's own callback, since render() only schedules the old chips for
// deletion.
void ActiveFilterTags::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  render();
}

QList<FilterTagChip*> ActiveFilterTags::chips() const {
  QList<FilterTagChip*> out;
  for (int i = 0; i < layout()->count(); ++i) {
    // The count badge is in the same layout; the cast leaves it out.
    if (auto* c = qobject_cast<FilterTagChip*>(layout()->itemAt(i)->widget())) out << c;
  }
  return out;
}

QSize ActiveFilterTags::sizeHint() const {
  // The flow layout's own hint is its widest chip, so a host sized to hints wrapped every chip.
  int width = 0;
  int height = 0;
  for (int i = 0; i < layout()->count(); ++i) {
    QLayoutItem* item = layout()->itemAt(i);
    // Hidden items are passed over just as FlowLayout::place() does, so the hint matches what is
    // laid out.
    if (item->widget() && item->widget()->isHidden()) continue;
    const QSize s = item->sizeHint();
    // The gap is added before each visible item but the first. Widths of 30, 50 and 40 with a
    // spacing of 8 give 30 + 58 + 48 = 136.
    width += (width > 0 ? theme::kSpaceS : 0) + s.width();
    height = std::max(height, s.height());
  }
  const QMargins m = layout()->contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

namespace {
// The count in white on a blue capsule.
class CountBadge final : public QWidget {
 public:
  CountBadge(std::int64_t count, QWidget* parent) : QWidget(parent), text_(QString::number(count)) {
    setObjectName("filterCount");
    setAccessibleName(text_);
  }
  QSize sizeHint() const override {
    QFontMetricsF fm(theme::font(12, 600));
    // The width never falls below the height, so a short count is a full circle, while a longer
    // one widens into a capsule with 8 pixels either side of the text.
    return {std::max(theme::kChipHeight, int(std::ceil(fm.horizontalAdvance(text_))) + 16), theme::kChipHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(chipRgb(theme::kPrimary));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setFont(theme::font(12, 600));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};
}  // namespace

// Throws all children away and builds them again from inputs_. Chips therefore keep no state of
// their own between renders, and pointers from chips() are stale after the next call.
void ActiveFilterTags::render() {
  while (QLayoutItem* item = layout()->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The old widget disappears and leaves this parent at once, but is deleted only when control
      // is back in the event loop: render() may be running inside the click signal of that
      // widget's own mark.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // Deleting the layout item does not delete its widget, which is why the widget is dealt with
    // separately above.
    delete item;
  }
  layout()->addWidget(new CountBadge(inputs_.count, this));
  // The callbacks below capture this copy, so a click changes the very filter the chip was drawn
  // from.
  const FilterState filter = inputs_.filter;
  for (const FilterTagEntry& entry : activeFilterEntries(filter)) {
    FilterChipMark* mark;
    // The sort chip cannot be removed, only turned round: with sortAsc true it shows "↑", and a
    // click sends a copy with sortAsc false and the rest unchanged.
    if (entry.isSort) {
      mark = new FilterChipMark(FilterChipMark::Kind::arrow, filter.sortAsc ? QStringLiteral("↑") : QStringLiteral("↓"));
      connect(mark, &QAbstractButton::clicked, this, [this, filter] {
        // A copy: the host answers with new inputs, which replace this very callback.
        if (auto changed = inputs_.onChanged) changed(filter.copyWith({.sortAsc = !filter.sortAsc}));
      });
    } else {
      mark = new FilterChipMark(FilterChipMark::Kind::close);
      // Copied because the callback runs long after the loop variable is gone.
      auto remove = entry.onRemove;
      connect(mark, &QAbstractButton::clicked, this, [this, filter, remove] {
        if (auto changed = inputs_.onChanged) changed(remove(filter));
      });
    }
    auto* chip = new FilterTagChip(QString::fromStdString(entry.label), mark, this);
    // The callback is looked up in inputs_ at the time of the tap and copied before the call, so
    // it survives a host that replaces the inputs while it runs.
    chip->onTap = [this] {
      if (auto tap = inputs_.onTap) tap();
    };
    layout()->addWidget(chip);
  }
}

FilterButton::FilterButton(std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
  setObjectName("filterButton");
  setAccessibleName(QStringLiteral("筛选"));
  setCursor(Qt::PointingHandCursor);
  // The callback lives in the connection and goes with the button. An empty one is allowed and
  // makes the click do nothing.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void FilterButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  icons::paint(p, icons::Icon::filterList, QRectF(rect()).adjusted(7, 7, -7, -7), chipRgb(theme::kNeutral));
}

// Counts graphemes, so an emoji or a letter with combining marks is one character and is never cut
// in half. The cut itself is an offset in UTF-16 units: for 20 emoji of two units each, it is 30,
// which keeps 15 whole ones.
QString shortenRibbonTitle(const QString& title) {
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, title);
  int count = 0, cut = -1;
  while (f.toNextBoundary() != -1) {
    ++count;
    if (count == 15) cut = f.position();
  }
  // Exactly 15 characters stay as they are. A shorter title also returns here, so the -1 in cut is
  // never used.
  if (count <= 15) return title;
  return title.left(cut) + QStringLiteral("...");
}

namespace {
// "#N": white underlined text on a red square.
class RibbonBadge final : public QAbstractButton {
 public:
  RibbonBadge(std::int64_t id, QWidget* parent) : QAbstractButton(parent), text_(QStringLiteral("#%1").arg(id)) {
    setObjectName("ribbonBadge");
    setAccessibleName(text_);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    QFontMetricsF fm(theme::font(12, 600));
    return {int(std::ceil(fm.horizontalAdvance(text_))) + 12, 22};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(chipRgb(task_style::kRibbonBadge));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    QFont f = theme::font(12, 600);
    f.setUnderline(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};

// Only paints and has no click handling of its own: the LongPressCountdown wrapped around it
// receives its presses and tells a tap from a hold.
class CloseSquare final : public QWidget {
 public:
  explicit CloseSquare(QWidget* parent) : QWidget(parent) {
    setObjectName("ribbonClose");
    setAccessibleName(QStringLiteral("返回上一级"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(32, 32);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(chipRgb(task_style::kRibbonClose));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    icons::paint(p, icons::Icon::close, QRectF(rect()).adjusted(9, 9, -9, -9), Qt::white);
  }
};

class SmallSpinner final : public QWidget {
 public:
  explicit SmallSpinner(QWidget* parent) : QWidget(parent) {
    setObjectName("ribbonLoading");
    setFixedSize(14, 14);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF arc = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(chipRgb(task_style::kOnFillHalo), 3.2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc thus
    // starts at the top and runs 270 degrees clockwise to nine o'clock. The wider halo stroke goes
    // first, so 0.8 pixels of it show on either side of the thin one.
    p.drawArc(arc, 90 * 16, -270 * 16);
    p.setPen(QPen(chipRgb(task_style::kOnRibbon), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(arc, 90 * 16, -270 * 16);
  }
};

// The ribbon's title and percentage: one line cut with an ellipsis, white in its halo over both parts
// of the bar.
class RibbonText final : public QLabel {
 public:
  RibbonText(const QString& text, QRgb ink, QWidget* parent) : QLabel(parent), ink_(chipRgb(ink)) {
    // Keeps QLabel's size hint in step with the literal text painted below, even when a title
    // looks like markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    // Clicks on the text fall through to the ribbon, whose mouseReleaseEvent() handles them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The halo takes a pixel either side of the glyphs.
  QSize sizeHint() const override { return QLabel::sizeHint() + QSize(2, 0); }
  // With no minimum width the row can squeeze the title below its full length; paintEvent() then
  // shortens it with an ellipsis.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The 2 pixels are those that the halo takes, one on each side, as in sizeHint().
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, width() - 2);
    paint::haloText(p, QRectF(rect()).adjusted(1, 0, -1, 0), Qt::AlignVCenter | Qt::AlignLeft, font(), shown, ink_,
                    chipRgb(task_style::kOnFillHalo));
  }

 private:
  QColor ink_;
};
}  // namespace

// The row is badge, title, optional spinner, percentage and optional close control. Loading state,
// title and progress are read here once, so a change in them needs a new chip.
ParentFilterChip::ParentFilterChip(ParentFilterChipInputs inputs, Timers& timers, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName("parentFilterChip");
  AppLogger::fromContext(TraceContext::create())
      .info("[RIB-TRACE] ParentFilterChip.build progress=" + std::to_string(inputs_.progress) +
            " title=" + inputs_.title.toStdString() + " uuid=" + inputs_.parentUUID);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(8);
  auto* badge = new RibbonBadge(inputs_.displayId, this);
  connect(badge, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onTapId) inputs_.onTapId();
  });
  badge_ = badge;
  row->addWidget(badge);
  auto* title = new RibbonText(shownTitle(), task_style::kOnRibbon, this);
  title->setObjectName("ribbonTitle");
  title->setFont(theme::font(13, 600));
  // The title alone has a stretch factor, so it takes the spare width and pushes the percentage
  // and the close control to the right.
  row->addWidget(title, 1);
  if (inputs_.isLoading) {
    spinner_ = new SmallSpinner(this);
    row->addWidget(spinner_);
  }
  auto* percent = new RibbonText(percentText(), task_style::kOnRibbonSoft, this);
  percent->setObjectName("ribbonPercent");
  percent->setFont(theme::font(12, 500));
  row->addWidget(percent);
  if (inputs_.showClose) {
    LongPressCountdownOptions o;
    o.durationMs = 2000;
    // A short press closes, while a completed hold calls onCloseLongPress instead; one press does
    // not lead to both.
    o.onTap = [this] {
      if (inputs_.onClose) inputs_.onClose();
    };
    o.onComplete = [this] {
      if (inputs_.onCloseLongPress) inputs_.onCloseLongPress();
    };
    // The host gets the countdown itself, for instance to draw a ring for it elsewhere. The
    // controller is owned by the close control, so the host must not keep it beyond this chip's
    // life.
    o.onCountdownChanged = [this](bool running, CountdownController& c) {
      if (inputs_.onClosePressChanged) inputs_.onClosePressChanged(running, c);
    };
    auto* hold = new LongPressCountdown(new CloseSquare(nullptr), timers, std::move(o), this);
    close_ = hold;
    row->addSpacing(4);
    row->addWidget(hold);
  }
}

QString ParentFilterChip::shownTitle() const {
  return shortenRibbonTitle(inputs_.title);
}

QString ParentFilterChip::percentText() const {
  return QString::fromStdString(formatProgressPercent(inputs_.progress));
}

// The coloured bar ends 4 pixels before the close control, or at the right edge when there is
// none. In a chip 360 wide, the 8 pixel margin and the 32 pixel square put the control at 320, so
// the bar is 316 wide. The result holds only once the layout has run.
QRectF ParentFilterChip::ribbonRect() const {
  const double right = close_ ? close_->geometry().left() - 4 : width();
  return QRectF(0, 0, right, height());
}

double ParentFilterChip::splitX() const {
  // NaN is caught first because std::clamp would pass it through and spoil the clip rectangle.
  // Other values are held to the bar: 0.25 of 316 gives 79, and 1.2 fills it.
  const double p = std::isnan(inputs_.progress) ? 0.0 : std::clamp(inputs_.progress, 0.0, 1.0);
  return ribbonRect().width() * p;
}

QSize ParentFilterChip::sizeHint() const {
  return {360, 40};
}

void ParentFilterChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = ribbonRect();
  const double split = splitX();
  p.setPen(Qt::NoPen);
  p.setClipRect(r);
  p.setBrush(chipRgb(task_style::kRibbonLeft));
  p.drawRoundedRect(r, 8, 8);
  if (split > 0) {
    // The finished part is the same rounded shape drawn again under a narrower clip. Its left
    // corners stay round and the split is a straight edge; at full progress the right corners are
    // round too.
    p.setClipRect(QRectF(r.left(), r.top(), split, r.height()));
    p.setBrush(chipRgb(task_style::kRibbonDone));
    p.drawRoundedRect(r, 8, 8);
  }
}

void ParentFilterChip::mouseReleaseEvent(QMouseEvent* e) {
  // The test uses the bar, not the whole widget, so a release in the gap beside the close control
  // does nothing.
  if (inputs_.onTap && ribbonRect().contains(e->position())) inputs_.onTap();
}

}  // namespace vostrel::app
