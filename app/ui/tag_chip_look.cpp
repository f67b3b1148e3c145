/*
 * Measures and paints pill-shaped tags from plain values, keeping no state between calls. A caller
 * picks a look, measures its text in the chip font, asks for the size and passes a box of that
 * size to the painters. The close mark is placed from the box's right edge and the text ends a gap
 * before it, so measuring and painting rest on the same sizes and paddings.
 */
#include "app/ui/tag_chip_look.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/ui/icons.h"
#include "app/ui/theme.h"

namespace vostrel::app::ui {

namespace {
QRgb tint(QRgb color, double alpha) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(alpha);
  return c.rgba();
}
int closeSize(TagChipSize size) {
  return size == TagChipSize::compact ? 12 : 16;
}
constexpr int kCloseGap = 4;
constexpr int kCloseInset = 6;
}  // namespace

TagChipLook tintedTagChip(QRgb color, bool edged) {
  // The alpha is forced to full, so a colour given without one, such as 0x1976D2, still draws
  // solid text.
  const QRgb opaque = color | 0xFF000000u;
  // An edge of 0 has no alpha, which paintTagChipBox takes as no pen.
  return {tint(opaque, 0.15), edged ? tint(opaque, 0.3) : 0u, opaque, 500};
}

TagChipLook greyTagChip() {
  return {theme::kSurfaceVariant, theme::kPanelBorder, theme::kGrey666, 400};
}

int tagChipHeight(TagChipSize size) {
  return size == TagChipSize::compact ? theme::kChipCompactHeight : theme::kChipHeight;
}

int tagChipPadding(TagChipSize size) {
  return size == TagChipSize::compact ? theme::kChipCompactPadding : theme::kChipPadding;
}

QFont tagChipFont(TagChipSize size, int weight) {
  return theme::font(size == TagChipSize::compact ? theme::kChipCompactFontPx : theme::kChipFontPx, weight);
}

QSize tagChipSize(double textWidth, TagChipSize size, bool closable) {
  // Rounding up keeps the last glyph: a regular text 40.2 wide gives 41 + 24 = 65, or 85 with the
  // close mark.
  double w = std::ceil(textWidth) + 2 * tagChipPadding(size);
  if (closable) w += closeSize(size) + kCloseGap;
  return {static_cast<int>(w), tagChipHeight(size)};
}

QRectF tagChipCloseRect(const QRectF& box, TagChipSize size) {
  const int s = closeSize(size);
  return QRectF(box.right() - s - kCloseInset, box.top() + (box.height() - s) / 2.0, s, s);
}

QRectF tagChipTextRect(const QRectF& box, TagChipSize size, bool closable) {
  const double pad = tagChipPadding(size);
  QRectF r = box.adjusted(pad, 0, -pad, 0);
  // In that 85 wide box the mark starts at 63 and the text runs from 12 to 59, enough for its 41.
  if (closable) r.setRight(tagChipCloseRect(box, size).left() - kCloseGap);
  return r;
}

void paintTagChipBox(QPainter& p, const QRectF& box, const TagChipLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, the 1 px edge covers whole pixels and stays inside the box.
  const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(qAlpha(look.border) ? QPen(QColor::fromRgba(look.border), 1) : Qt::NoPen);
  p.setBrush(QColor::fromRgba(look.fill));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.restore();
}

void paintTagChip(QPainter& p, const QRectF& box, const QString& text, const TagChipLook& look, TagChipSize size,
                  bool closable) {
  paintTagChipBox(p, box, look);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QFont font = tagChipFont(size, look.weight);
  p.setFont(font);
  p.setPen(QColor::fromRgba(look.text));
  const QRectF tr = tagChipTextRect(box, size, closable);
  // The half pixel of slack keeps rounding from cutting a text that just fits.
  p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(font).elidedText(text, Qt::ElideRight, tr.width() + 0.5));
  if (closable)
    icons::paint(p, icons::Icon::close, tagChipCloseRect(box, size).adjusted(2, 2, -2, -2),
                 QColor::fromRgba(look.text));
  p.restore();
}

}  // namespace vostrel::app::ui
