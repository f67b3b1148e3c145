#include "app/widgets/tag_chip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <cmath>

#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/widgets/task_widgets_style.h"
#include "app/widgets/text_widths.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

QRgb tagChipColor(const QString& text) {
  QString t = text;
  if (const int hash = t.indexOf('#'); hash >= 0) t.remove(hash, 1);
  bool ok = false;
  const qulonglong v = t.toULongLong(&ok, 16);
  if (!ok || t.isEmpty()) return theme::kBlue700;
  return static_cast<QRgb>((v & 0xFFFFFFu) | 0xFF000000u);
}

TagChip::TagChip(TagChipSpec spec, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), color_(tagChipColor(spec_.color)) {
  setObjectName("tagChip");
  setAccessibleName(text());
  // A display chip lets the tap reach whatever holds it.
  if (form() == Form::display) setAttribute(Qt::WA_TransparentForMouseEvents);
  else setCursor(Qt::PointingHandCursor);
}

namespace {
// What a chip of `spec` is, says and takes, without the chip.
TagChip::Form formOf(const TagChipSpec& spec) {
  if (!spec.selectable) return TagChip::Form::display;
  return spec.onRemove ? TagChip::Form::deletable : TagChip::Form::selectable;
}

QString textOf(const TagChipSpec& spec) {
  if (formOf(spec) == TagChip::Form::selectable && spec.count) {
    return spec.name + QStringLiteral(" · ") + QString::number(*spec.count);
  }
  return spec.name;
}

int padOf(const TagChipSpec& spec) { return spec.compact ? theme::kChipCompactPadding : theme::kChipPadding; }

int fontPxOf(const TagChipSpec& spec) { return spec.compact ? theme::kChipCompactFontPx : theme::kChipFontPx; }

QSize sizeOf(const TagChipSpec& spec) {
  double w = TextWidths::of(theme::font(fontPxOf(spec), 500)).width(textOf(spec)) + 2 * padOf(spec);
  if (formOf(spec) == TagChip::Form::deletable) w += (spec.compact ? 12 : 16) + 4;
  const int h = spec.compact ? theme::kChipCompactHeight : theme::kChipHeight;
  return {int(w), h};
}
}  // namespace

TagChip::Form TagChip::form() const { return formOf(spec_); }

QString TagChip::text() const { return textOf(spec_); }

int TagChip::fontPx() const { return fontPxOf(spec_); }

TagChip::Look TagChip::look() const {
  QColor c = QColor::fromRgba(color_);
  auto alpha = [&](double a) {
    QColor t = c;
    t.setAlphaF(a);
    return t.rgba();
  };
  if (form() == Form::selectable && !spec_.selected) {
    return {task_style::kChipGreyFill, task_style::kChipGreyBorder, task_style::kChipGreyText, 400};
  }
  const QRgb border = (form() != Form::selectable && spec_.compact) ? 0 : alpha(0.3);
  return {alpha(0.15), border, color_, 500};
}

QRectF TagChip::closeRect() const {
  if (form() != Form::deletable) return {};
  const int s = spec_.compact ? 12 : 16;
  return QRectF(width() - s - 6, (height() - s) / 2.0, s, s);
}

QSize TagChip::sizeHint() const { return sizeOf(spec_); }

int tagChipWidth(const TagChipSpec& spec) { return sizeOf(spec).width(); }

void TagChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Look l = look();
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(qAlpha(l.border) ? QPen(QColor::fromRgba(l.border), 1) : Qt::NoPen);
  p.setBrush(QColor::fromRgba(l.fill));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setFont(theme::font(fontPx(), l.weight));
  p.setPen(QColor::fromRgba(l.text));
  const double pad = padOf(spec_);
  QRectF tr(pad, 0, width() - 2 * pad, height());
  if (form() == Form::deletable) tr.setRight(closeRect().left() - 4);
  p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(p.font()).elidedText(text(), Qt::ElideRight, tr.width() + 0.5));
  if (form() == Form::deletable)
    icons::paint(p, icons::Icon::close, closeRect().adjusted(2, 2, -2, -2), QColor::fromRgba(color_));
}

void TagChip::mousePressEvent(QMouseEvent* e) {
  pressAt_ = e->position().toPoint();
}

void TagChip::mouseReleaseEvent(QMouseEvent* e) {
  if (form() == Form::display) return e->ignore();
  if ((e->position().toPoint() - pressAt_).manhattanLength() > QApplication::styleHints()->startDragDistance()) return;
  if (!rect().contains(e->position().toPoint())) return;
  if (form() == Form::deletable && closeRect().adjusted(-3, -3, 3, 3).contains(e->position())) {
    if (spec_.onRemove) spec_.onRemove();
    return;
  }
  if (spec_.onTap) spec_.onTap();
}

QWidget* makeTagChip(const TagChipSpec& spec) {
  return new TagChip(spec);
}

}  // namespace vostrel::app
