/*
 * Works out what a task's number badge shows, then measures and paints it. The model picks the
 * number from its inputs or, failing that, from the cloud watch, and derives text, colour and
 * spoken label from that choice on each call, so nothing cached can go stale. A new cloud revision
 * or a spinner step emits `changed`, on which the widget re-reads the model. The free functions
 * hold no state, so other painters can draw the same badge from a text and a colour.
 */
#include "app/widgets/display_id_badge.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/theme.h"
#include "app/widgets/task_widgets_style.h"
#include "app/widgets/text_cache.h"

namespace vostrel::app {

QRgb displayIdCapsuleColor(bool syncEnabled, bool offline) {
  return (!syncEnabled || offline) ? task_style::kBadgeOffline : task_style::kBadgeOnline;
}

DisplayIdBadgeModel::DisplayIdBadgeModel(CloudNumberWatch* numbers, const SyncClient* sync, Timers* timers,
                                         QObject* parent)
    : QObject(parent), numbers_(numbers), sync_(sync), timers_(timers) {
  if (numbers_) {
    // A revision can bring the awaited number, so the ticker is settled before listeners read the
    // model.
    revision_ = connect(&numbers_->revision(), &StateNode::changed, this, [this] {
      syncTicker();
      emit changed();
    });
  }
}

DisplayIdBadgeModel::~DisplayIdBadgeModel() {
  disconnect(revision_);
}

// Does not emit `changed`: whoever sets the inputs must refresh its own view, as
// DisplayIdBadge::setInputs does.
void DisplayIdBadgeModel::setInputs(DisplayIdBadgeInputs inputs) {
  inputs_ = std::move(inputs);
  syncTicker();
}

std::optional<std::int64_t> DisplayIdBadgeModel::effectiveNumber() const {
  if (inputs_.displayId) return inputs_.displayId;
  if (!numbers_) return std::nullopt;
  return numbers_->receivedDisplayId(inputs_.taskUuid);
}

bool DisplayIdBadgeModel::effectiveOffline() const {
  // The flag comes from the same source as the number, so a given number is never coloured by the
  // watch's flag.
  if (inputs_.displayId) return inputs_.didOffline;
  return numbers_ && numbers_->receivedDidOffline(inputs_.taskUuid);
}

bool DisplayIdBadgeModel::waiting() const {
  return inputs_.watchCloud && !effectiveNumber() && sync_ && sync_->enabled() && numbers_ &&
         numbers_->isWaiting(inputs_.taskUuid);
}

QString DisplayIdBadgeModel::text() const {
  if (auto n = effectiveNumber()) return QStringLiteral("#%1").arg(*n);
  // A wait has no number yet, so the spinner stands on the grey background.
  if (waiting()) return QString::fromUtf8(kBadgeSpinnerFrames[static_cast<size_t>(frame_)]);
  return QStringLiteral("#-");
}

QRgb DisplayIdBadgeModel::background() const {
  if (!effectiveNumber()) return task_style::kBadgeNone;
  return displayIdCapsuleColor(sync_ && sync_->enabled(), effectiveOffline());
}

QString DisplayIdBadgeModel::accessibleLabel() const {
  auto n = effectiveNumber();
  if (!n) return waiting() ? QStringLiteral("任务编号生成中") : QStringLiteral("任务编号未生成");
  if (effectiveOffline()) return QStringLiteral("任务编号 %1（离线）").arg(*n);
  return QStringLiteral("任务编号 %1").arg(*n);
}

// Brings the ticker in line with waiting(). Calling it again in the same state changes nothing, so
// a running spinner keeps its rhythm.
void DisplayIdBadgeModel::syncTicker() {
  const bool w = waiting();
  if (w && !ticker_ && timers_) {
    ticker_ = timers_->start(100, [this] { tick(); });
  } else if (!w && ticker_) {
    ticker_.reset();
  }
}

void DisplayIdBadgeModel::tick() {
  // Wraps at the length of kBadgeSpinnerFrames, which text() indexes unchecked: 8, 9, 0. Each tick
  // arms the next one.
  frame_ = (frame_ + 1) % 10;
  ticker_ = timers_->start(100, [this] { tick(); });
  emit changed();
}

// Rounds the text up before adding the padding: an advance of 20.3 with 6 on both sides gives 21 +
// 12 = 33. Size and weight must match those in paintBadge, or the text no longer fits its box.
QSizeF badgeSize(const QString& text, const BadgeLook& look) {
  const text_cache::Style style{look.fontSize, 600};
  return {std::ceil(text_cache::advance(style, text)) + look.padding.left() + look.padding.right(),
          std::ceil(text_cache::metrics(style).height()) + look.padding.top() + look.padding.bottom()};
}

double badgeColumnWidth(const BadgeLook& look) {
  return badgeSize(QStringLiteral("#00000"), look).width();
}

// With `column` set, "#7" takes the width of "#00000", while a number wider than that keeps its
// own width.
double badgeSlotWidth(const QString& text, const BadgeLook& look) {
  const double own = badgeSize(text, look).width();
  return look.column ? std::max(own, badgeColumnWidth(look)) : own;
}

void paintBadge(QPainter& p, QPointF topLeft, const QString& text, QRgb background, const BadgeLook& look) {
  const QSizeF size = badgeSize(text, look);
  const QRectF r(topLeft, size);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(background));
  p.drawRoundedRect(r, look.radius, look.radius);
  p.setPen(QColor::fromRgba(theme::textOnFill(background)));
  text_cache::drawInBox(p, r.adjusted(look.padding.left(), look.padding.top(), -look.padding.right(), -look.padding.bottom()),
                        Qt::AlignCenter, {look.fontSize, 600, look.underline}, text);
  p.restore();
}

DisplayIdBadge::DisplayIdBadge(DisplayIdBadgeInputs inputs, CloudNumberWatch* numbers, const SyncClient* sync,
                               Timers* timers, BadgeLook look, QWidget* parent)
    : QWidget(parent), model_(new DisplayIdBadgeModel(numbers, sync, timers, this)), look_(look) {
  setObjectName("displayIdBadge");
  connect(model_, &DisplayIdBadgeModel::changed, this, [this] {
    setAccessibleName(model_->accessibleLabel());
    updateGeometry();
    update();
  });
  setInputs(std::move(inputs));
}

void DisplayIdBadge::setInputs(DisplayIdBadgeInputs inputs) {
  model_->setInputs(std::move(inputs));
  setAccessibleName(model_->accessibleLabel());
  updateGeometry();
  update();
}

QSize DisplayIdBadge::sizeHint() const {
  // In a column the hint is wider than the capsule; paintEvent still draws the capsule at its own
  // size from the left edge.
  const QSizeF own = badgeSize(model_->text(), look_);
  return QSizeF(badgeSlotWidth(model_->text(), look_), own.height()).toSize();
}

void DisplayIdBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBadge(p, {0, 0}, model_->text(), model_->background(), look_);
}

}  // namespace vostrel::app
