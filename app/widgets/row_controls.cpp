/*
 * Draws and lays out the small controls of an edit row, and animates the opening and closing of a
 * row's extra part. The chip and the save bar are fixed once built, while the title counter
 * recomputes its text, colour and visibility on each setText. HeightReveal keeps a fraction from 0
 * to 1 from which its size hints and fixed height are derived; setOpen chooses the direction and
 * step moves the fraction along.
 */
#include "app/widgets/row_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/services/task_rules.h"
#include "app/ui/theme.h"
#include "app/widgets/small_tiles.h"

namespace vostrel::app {

namespace {
constexpr int kChipPadX = 6;
constexpr int kChipHeight = 20;
constexpr int kBarPad = 8;
constexpr int kFrameMs = 16;
}  // namespace

FieldLabelChip::FieldLabelChip(const QString& label, QColor color, QWidget* parent)
    : QWidget(parent), label_(label), color_(color) {
  setObjectName(QStringLiteral("field-label-chip"));
  // Set before any measuring, so sizeHint measures with the same font that paintEvent draws with.
  setFont(theme::font(theme::Type::caption, 600));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FieldLabelChip::sizeHint() const {
  // A label 40 px wide gives a chip of 40 + 2 * 6 = 52 by 20 px.
  return {fontMetrics().horizontalAdvance(label_) + 2 * kChipPadX, kChipHeight};
}

void FieldLabelChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A copy is thinned to 10 % opacity, so the text can still use the full colour.
  QColor fill = color_;
  fill.setAlphaF(0.10);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), theme::kRadiusIndicator, theme::kRadiusIndicator);
  // The pen was off for the borderless fill; text is drawn with the pen, so it has to be set
  // again.
  p.setPen(color_);
  p.drawText(rect(), Qt::AlignCenter, label_);
}

TitleLengthCounter::TitleLengthCounter(std::function<std::optional<int>()> limit, QWidget* parent)
    : QWidget(parent), limit_(std::move(limit)), label_(new QLabel(this)) {
  setObjectName(QStringLiteral("title-length-counter"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(label_);
  label_->setFont(theme::font(theme::Type::caption));
  label_->setTextFormat(Qt::PlainText);
  setText({});
}

bool TitleLengthCounter::over() const {
  return title_limit::isOver(limit_ ? limit_() : std::nullopt, text_.toStdString());
}

QString TitleLengthCounter::shownText() const {
  // The limit is asked for on each call and not stored. One that becomes known later shows up at
  // the next setText.
  const std::optional<int> limit = limit_ ? limit_() : std::nullopt;
  // Trimming only decides whether the text is blank; the count is taken from the untrimmed text.
  if (!limit || text_.trimmed().isEmpty()) return {};
  return QStringLiteral("%1/%2").arg(title_limit::runeCount(text_.toStdString())).arg(*limit);
}

void TitleLengthCounter::setText(const QString& text) {
  text_ = text;
  const QString shown = shownText();
  label_->setText(shown);
  theme::setTextRole(label_, over() ? theme::TextRole::danger : theme::TextRole::tertiary);
  setVisible(!shown.isEmpty());
}

InlineSaveBar::InlineSaveBar(const QString& message, std::function<void()> onCancel, std::function<void()> onSave,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inline-save-bar"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(kBarPad + 4, kBarPad - 2, kBarPad, kBarPad - 2);
  l->setSpacing(theme::kSpaceS);
  auto* text = new QLabel(message, this);
  text->setTextFormat(Qt::PlainText);
  text->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(text, theme::TextRole::tertiary);
  l->addWidget(text, 1);
  auto* cancel = new PanelActionButton(QStringLiteral("取消"), std::move(onCancel), false, true, this);
  cancel->setObjectName(QStringLiteral("save-bar-cancel"));
  auto* save = new PanelActionButton(QStringLiteral("保存"), std::move(onSave), true, true, this);
  save->setObjectName(QStringLiteral("save-bar-save"));
  l->addWidget(cancel);
  l->addWidget(save);
}

void InlineSaveBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor::fromRgba(theme::kOutlineVariant));
  // The half pixel inset centres the 1 px outline on whole pixels and keeps it inside the widget.
  p.setBrush(QColor::fromRgba(theme::kSurface));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
}

HeightReveal::HeightReveal(QWidget* child, Timers* timers, QWidget* parent)
    : QWidget(parent), child_(child), timers_(timers) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child_, 0, Qt::AlignTop);
  // Hidden child and zero height match the initial open_ and fraction_, so the widget starts
  // closed without a step.
  child_->setVisible(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(0);
}

int HeightReveal::fullHeight() const {
  // The gap below the child is part of the animated height, so it vanishes with the child.
  return child_->sizeHint().height() + theme::kSpaceXS;
}

QSize HeightReveal::sizeHint() const {
  return {child_->sizeHint().width(), int(std::lround(fullHeight() * fraction_))};
}

QSize HeightReveal::minimumSizeHint() const {
  return {0, int(std::lround(fullHeight() * fraction_))};
}

void HeightReveal::setOpen(bool open) {
  // Repeating the current state must not restart a running animation.
  if (open == open_) return;
  open_ = open;
  // The child has to be visible before it grows; on closing, step hides it once the height has
  // reached 0.
  if (open_) child_->setVisible(true);
  if (!timers_) {
    fraction_ = open_ ? 1.0 : 0.0;
    ticker_.reset();
    step();
    return;
  }
  // Starting from the present fraction lets a reversal go on without a jump: closing at 0.5 passes
  // 0.25 halfway through.
  from_ = fraction_;
  startedMs_ = timers_->nowMs();
  ticker_ = timers_->start(kFrameMs, [this] { step(); });
}

void HeightReveal::step() {
  if (ticker_ && timers_) {
    // Progress follows the clock, not the number of ticks, so a late tick catches up. Opening from
    // 0 gives 0.08 at 50 ms, 0.5 at 125 ms and 0.92 at 200 ms.
    const double t = std::clamp(double(timers_->nowMs() - startedMs_) / kDurationMs, 0.0, 1.0);
    // Ease in and out.
    const double eased = t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
    const double target = open_ ? 1.0 : 0.0;
    fraction_ = from_ + (target - from_) * eased;
    if (t < 1.0) {
      ticker_ = timers_->start(kFrameMs, [this] { step(); });
    } else {
      ticker_.reset();
    }
  }
  // Testing open_ too keeps the child shown on an opening's first frame, where the fraction is
  // still 0.
  if (!open_ && fraction_ <= 0.0) child_->setVisible(false);
  setFixedHeight(int(std::lround(fullHeight() * fraction_)));
  updateGeometry();
}

}  // namespace vostrel::app
