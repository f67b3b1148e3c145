/*
 * Paints a status controller's present state as a spinning badge or a finished mark, and arranges
 * such islands beside the sync status. The widgets hold no progress of their own: the controller's
 * changed signal leads to a refresh, which asks for a new layout and repaint, and size and drawing
 * are then read afresh from the controller. The sync slot combines its controller with the sync
 * switch and the blocked count to choose between island, badge and nothing. The pair watches both
 * controllers and can suppress the slot from outside, so the slot's own visibility and that
 * suppression stay separate.
 */
#include "app/widgets/status_island.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/ui/theme_style.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

// The values follow the struct's field order: base, pulse target, glyph, success. With no pulse
// target the badge pulses in opacity, so runningColor replaces the base's own alpha.
StatusIslandStyle StatusIslandStyle::standard() {
  return {QColor::fromRgba(0xFFFFB300), std::nullopt, QColor::fromRgba(0xFF616161), QColor::fromRgba(0xFFB26A00)};
}
StatusIslandStyle StatusIslandStyle::sync() {
  return {QColor::fromRgba(0xFFC8E6C9), QColor::fromRgba(0xFF4CAF50), QColor::fromRgba(0xFF1B5E20),
          QColor::fromRgba(0xFF4CAF50)};
}
StatusIslandStyle StatusIslandStyle::assistant() {
  return {QColor::fromRgba(0xFFFF6D00), std::nullopt, QColor::fromRgba(0xFF1976D2), QColor::fromRgba(0xFF4CAF50)};
}

// Without a second colour the alpha swings between 0.15 and 0.30: tick 0 gives 0.225, tick 2 the
// peak 0.30, tick 6 the low 0.15, and tick 8 is back at 0.225.
QColor runningColor(const StatusIslandStyle& style, int elapsedTicks) {
  const double x = elapsedTicks * std::numbers::pi / 4;
  if (!style.pulseTo) {
    QColor c = style.base;
    c.setAlphaF(0.225 + 0.075 * std::sin(x));
    return c;
  }
  // The same wave, moved into 0 to 1 as a mixing share: tick 0 is halfway between the colours,
  // tick 2 is fully pulseTo and tick 6 fully base.
  const double t = 0.5 + 0.5 * std::sin(x);
  const QColor& a = style.base;
  const QColor& b = *style.pulseTo;
  auto mix = [t](double from, double to) { return from + (to - from) * t; };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

QString spinnerFrame(int elapsedTicks) {
  static const char16_t kFrames[] = u"⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏";
  // The remainder of a negative number is negative in C++, so ten is added before the second
  // remainder: tick -3 gives frame 7, tick 23 gives frame 3. The index therefore stays inside the
  // ten frames.
  const int i = ((elapsedTicks % 10) + 10) % 10;
  return QString(QChar(kFrames[i]));
}

namespace {
constexpr int kPadH = 6;
constexpr int kPadV = 2;
constexpr int kGap = 4;

QString elapsedText(int seconds) {
  return QString::number(seconds) + QStringLiteral("s");
}
}  // namespace

StatusIsland::StatusIsland(StatusIslandController& controller, StatusIslandStyle style, bool showElapsed,
                           bool showSuccess, QWidget* parent)
    : QWidget(parent), controller_(&controller), style_(std::move(style)), showElapsed_(showElapsed),
      showSuccess_(showSuccess) {
  setObjectName("statusIsland");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&controller, &StatusIslandController::changed, this, &StatusIsland::refresh);
  refresh();
}

// The one rule for visibility, shared by the size, the text, the painting and the pair. The
// controller is held weakly, so an island that outlives it counts as drawing nothing. A success
// counts only if the island was built to show it.
bool StatusIsland::drawing() const {
  if (!controller_) return false;
  switch (controller_->state()) {
    case StatusIslandState::idle: return false;
    case StatusIslandState::success: return showSuccess_;
    default: return true;
  }
}

namespace {
// Where busy motion is off (still renders), the running island stands at its first frame.
int shownTicks(const StatusIslandController& c) { return theme::busyAnimation() ? c.elapsedTicks() : 0; }
int shownSeconds(const StatusIslandController& c) { return theme::busyAnimation() ? c.elapsedSeconds() : 0; }
}  // namespace

QString StatusIsland::shownText() const {
  if (!controller_ || !drawing()) return {};
  switch (controller_->state()) {
    case StatusIslandState::running: return spinnerFrame(shownTicks(*controller_));
    case StatusIslandState::success: return QStringLiteral("✓");
    case StatusIslandState::error: return QStringLiteral("✗");
    case StatusIslandState::paused: return QStringLiteral("⏸");
    case StatusIslandState::idle: break;
  }
  return {};
}

// Must agree with paintEvent on fonts, padding and gap, or the text is cut. An island that draws
// nothing asks for no room at all.
QSize StatusIsland::sizeHint() const {
  if (!drawing()) return {0, 0};
  if (controller_->state() == StatusIslandState::running) {
    const QFontMetrics glyph(paint::pixelFont(16, 700));
    // Measured on frame 0 whatever the tick, so the badge keeps one width while it spins;
    // paintEvent measures the same frame.
    int w = 2 * kPadH + glyph.horizontalAdvance(spinnerFrame(0));
    if (showElapsed_) w += kGap + QFontMetrics(paint::pixelFont(12)).horizontalAdvance(elapsedText(shownSeconds(*controller_)));
    return {w, glyph.height() + 2 * kPadV};
  }
  const QFontMetrics mark(paint::pixelFont(16, 600));
  // At least 16 pixels wide, which leaves room for the paused bars that are drawn in place of the
  // glyph.
  return {std::max(mark.horizontalAdvance(shownText()), 16), mark.height()};
}

// The size hint depends on the state and on the digits of the seconds ("9s" to "10s"), so the
// layout has to ask again before a repaint is enough.
void StatusIsland::refresh() {
  updateGeometry();
  update();
}

void StatusIsland::paintEvent(QPaintEvent*) {
  if (!drawing()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const StatusIslandState state = controller_->state();
  if (state == StatusIslandState::running) {
    const QFont glyphFont = paint::pixelFont(16, 700);
    const QFontMetrics glyph(glyphFont);
    const int badgeW = 2 * kPadH + glyph.horizontalAdvance(spinnerFrame(0));
    const QRectF badge(0, 0, badgeW, height());
    p.setPen(Qt::NoPen);
    p.setBrush(runningColor(style_, shownTicks(*controller_)));
    p.drawRoundedRect(badge, 10, 10);
    p.setFont(glyphFont);
    p.setPen(style_.glyph);
    p.drawText(badge, Qt::AlignCenter, spinnerFrame(shownTicks(*controller_)));
    if (showElapsed_) {
      p.setFont(paint::pixelFont(12));
      p.setPen(QColor::fromRgba(theme::kGrey500));
      p.drawText(QRectF(badgeW + kGap, 0, width() - badgeW - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                 elapsedText(shownSeconds(*controller_)));
    }
    return;
  }
  // Grey is left for the paused state: idle has already returned, and success and error replace it
  // below.
  QColor color = QColor::fromRgba(theme::kGrey500);
  if (state == StatusIslandState::success) color = style_.success;
  if (state == StatusIslandState::error) color = QColor::fromRgba(theme::kRed);
  if (state == StatusIslandState::paused) {
    // Drawn as two bars: the emoji font would colour the glyph its own way.
    const QPointF c = QRectF(rect()).center();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The bars run from 4.5 to 1.3 left of the centre and from 1.3 to 4.5 right of it, so the mark
    // is 9 wide with a gap of 2.6, and 11 high.
    p.drawRoundedRect(QRectF(c.x() - 4.5, c.y() - 5.5, 3.2, 11), 1.2, 1.2);
    p.drawRoundedRect(QRectF(c.x() + 1.3, c.y() - 5.5, 3.2, 11), 1.2, 1.2);
    return;
  }
  p.setFont(paint::pixelFont(16, 600));
  p.setPen(color);
  p.drawText(rect(), Qt::AlignCenter, shownText());
}

// --- sync status slot

namespace {
constexpr int kIslandGap = 6;
}  // namespace

// The feed's enabled, controller and blocked pointers must be set and must outlive the slot, since
// they are used here and in refresh without a check. Only openDetail may be empty.
SyncStatusSlot::SyncStatusSlot(SyncStatusFeed feed, QWidget* parent) : QWidget(parent), feed_(std::move(feed)) {
  setObjectName("syncStatusSlot");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kIslandGap, 0, 0, 0);
  row->setSpacing(0);
  // The two false flags mean no seconds beside the spinner and no mark drawn for a success.
  island_ = new StatusIsland(*feed_.controller, StatusIslandStyle::sync(), false, false, this);
  island_->setObjectName("sync-status-island");
  island_->setCursor(Qt::PointingHandCursor);
  row->addWidget(island_);

  badge_ = new QWidget(this);
  badge_->setObjectName("sync-status-blocked-badge");
  badge_->setCursor(Qt::PointingHandCursor);
  auto* badgeRow = new QHBoxLayout(badge_);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->setSpacing(4);
  badgeRow->addWidget(icons::view(icons::Icon::cloudUpload, QColor::fromRgba(theme::kYellow800), 14, badge_));
  count_ = new QLabel(badge_);
  count_->setObjectName("sync-status-blocked");
  count_->setFont(paint::pixelFont(12));
  QPalette amber = count_->palette();
  amber.setColor(QPalette::WindowText, QColor::fromRgba(theme::kYellow800));
  count_->setPalette(amber);
  badgeRow->addWidget(count_);
  row->addWidget(badge_);

  connect(feed_.enabled, &StateNode::changed, this, &SyncStatusSlot::onSwitch);
  connect(feed_.controller, &StatusIslandController::changed, this, &SyncStatusSlot::refresh);
  connect(feed_.blocked, &StateNode::changed, this, &SyncStatusSlot::refresh);
  refresh();
}

// Switching off also resets the shared controller and zeroes the count, so a state or number from
// before does not reappear when sync is switched on again.
void SyncStatusSlot::onSwitch() {
  if (!feed_.enabled->value()) {
    feed_.controller->reset();
    feed_.blocked->set(0);
  }
  refresh();
}

// Island and badge exclude each other: with sync on and 3 tasks blocked, an idle controller gives
// the badge with "3", a running one gives the island. With sync off neither shows.
void SyncStatusSlot::refresh() {
  const bool on = feed_.enabled->value();
  const bool idle = feed_.controller->state() == StatusIslandState::idle;
  const int blocked = feed_.blocked->value();
  const bool showBadge = on && idle && blocked >= 1;
  const bool showIsland = on && !idle;
  if (showBadge) {
    const QString tip = QString::number(blocked) + QStringLiteral(" 条任务等待服务端升级");
    count_->setText(QString::number(blocked));
    badge_->setToolTip(tip);
    badge_->setAccessibleName(tip);
  }
  if (showIsland) {
    // Indexed by the numeric value of the state, so the entries must keep the order of the enum.
    // The first is empty because idle never gets here.
    static const QString kLabels[] = {
        {}, QStringLiteral("正在同步，点击查看详情"), QStringLiteral("同步成功，点击查看详情"),
        QStringLiteral("同步失败，点击查看详情"), QStringLiteral("同步已暂停，正在自动继续，点击查看详情")};
    island_->setAccessibleName(kLabels[static_cast<int>(feed_.controller->state())]);
  }
  badge_->setVisible(showBadge);
  island_->setVisible(showIsland);
  // Suppression hides the slot as a whole but leaves the flags of its children up to date, so
  // lifting it shows the right one.
  setVisible(!suppressed_ && (showBadge || showIsland));
  updateGeometry();
}

void SyncStatusSlot::setSuppressed(bool suppressed) {
  if (suppressed_ == suppressed) return;
  suppressed_ = suppressed;
  refresh();
}

// The island does not handle the mouse itself, so Qt passes a release over it up to this widget. A
// suppressed slot does not react, because children of a hidden widget are not visible either.
void SyncStatusSlot::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && (island_->isVisible() || badge_->isVisible()) && feed_.openDetail) {
    feed_.openDetail();
  }
}

// --- pair and slot

StatusIslandPair::StatusIslandPair(StatusIslandController& controller, StatusIslandStyle style, bool showElapsed,
                                   bool showSuccess, SyncStatusFeed feed, QWidget* parent)
    : QWidget(parent), local_(&controller), sync_(feed.controller) {
  setObjectName("statusIslandPair");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  island_ = new StatusIsland(controller, std::move(style), showElapsed, showSuccess, this);
  slot_ = new SyncStatusSlot(std::move(feed), this);
  row->addWidget(island_);
  row->addWidget(slot_);
  connect(&controller, &StatusIslandController::changed, this, &StatusIslandPair::refresh);
  connect(sync_.data(), &StatusIslandController::changed, this, &StatusIslandPair::refresh);
  refresh();
}

void StatusIslandPair::refresh() {
  // Two spinners never stand side by side: the page's own mark wins.
  const bool drawing = island_->drawing();
  // Any mark the local island draws is enough, not just its spinner, but the sync side must be
  // running: a sync error or pause still shows beside a local spinner. A sync controller that is
  // gone suppresses nothing.
  const bool hide = drawing && sync_ && sync_->state() == StatusIslandState::running;
  slot_->setSuppressed(hide);
  // A hidden local island leaves no gap: the sync slot's space before it counts only beside it.
  island_->setVisible(drawing);
  // Replaces the left margin that the slot's constructor set; the slot always has a layout by
  // then.
  slot_->layout()->setContentsMargins(drawing ? kIslandGap : 0, 0, 0, 0);
}

// Built without seconds but with the success mark. The name and the left margin override those the
// pair's constructor gave, and refresh does not touch them again, as it changes just the inner
// slot's margins.
StatusIslandPair* makeStatusIslandSlot(StatusIslandController& activity, SyncStatusFeed feed, QWidget* parent) {
  auto* pair = new StatusIslandPair(activity, StatusIslandStyle::standard(), false, true, std::move(feed), parent);
  pair->setObjectName("statusIslandSlot");
  pair->layout()->setContentsMargins(6, 0, 0, 0);
  return pair;
}

}  // namespace vostrel::app
