/*
 * Lays out and measures text for painting. A TextStyle becomes a QFont through diagramFont(), and
 * TextBlock breaks the text into lines once, in its constructor, so size() is known before
 * anything is drawn and draw() only paints the stored layout. Block lines and the widths that
 * elided() compares rest on the same font scaling by diagramDpi().
 */
#include "app/diagram/paint/text_block.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextLayout>

#include <cmath>

namespace vostrel::app::diagram {
namespace {

QFont::Weight qtWeight(int weight) {
  if (weight >= 700) return QFont::Bold;
  if (weight >= 600) return QFont::DemiBold;
  if (weight >= 500) return QFont::Medium;
  return QFont::Normal;
}

}  // namespace

int diagramDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

QFont diagramFont(const TextStyle& style) {
  QFont font = style.family ? QFont(*style.family) : QGuiApplication::font();
  // Qt takes points, the style pixels: 16 pixels at 96 DPI are 16 * 72 / 96 = 12 points.
  font.setPointSizeF(style.size * 72.0 / double(diagramDpi()));
  font.setWeight(qtWeight(style.weight));
  font.setItalic(style.italic);
  return font;
}

QColor withOpacity(Argb argb, double opacity) {
  QColor c = QColor::fromRgba(argb);
  c.setAlphaF(c.alphaF() * opacity);
  return c;
}

TextBlock::TextBlock(const QString& text, const TextStyle& style, std::optional<double> maxWidth, int maxLines,
                     Qt::Alignment align)
    : layout_(std::make_unique<QTextLayout>()), color_(style.color) {
  QString shown = text;
  // QTextLayout breaks at the line separator character, not at a newline.
  shown.replace(u'\n', QChar::LineSeparator);
  layout_->setText(shown);
  layout_->setFont(diagramFont(style));
  QTextOption option;
  option.setWrapMode(maxWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout_->setTextOption(option);
  const double lineHeight = style.lineHeight ? *style.lineHeight * style.size : 0.0;
  std::vector<QTextLine> lines;
  layout_->beginLayout();
  while (maxLines == 0 || int(lines.size()) < maxLines) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(maxWidth ? std::max(1.0, *maxWidth) : 1e7);
    lines.push_back(line);
  }
  layout_->endLayout();
  double width = 0;
  for (const QTextLine& line : lines) width = std::max(width, line.naturalTextWidth());
  double y = 0;
  for (QTextLine& line : lines) {
    double x = 0;
    if (align & Qt::AlignHCenter)
      x = (width - line.naturalTextWidth()) / 2;
    else if (align & Qt::AlignRight)
      x = width - line.naturalTextWidth();
    const double h = lineHeight > 0 ? lineHeight : line.height();
    line.setPosition(QPointF(x, y + (h - line.height()) / 2));
    y += h;
  }
  size_ = QSizeF(width, y);
}

// Defined here because the header only forward-declares QTextLayout, which unique_ptr must see
// whole to delete.
TextBlock::~TextBlock() = default;
TextBlock::TextBlock(TextBlock&&) noexcept = default;

void TextBlock::draw(QPainter& painter, QPointF topLeft) const {
  painter.save();
  painter.setPen(qcolor(color_));
  layout_->draw(&painter, topLeft);
  painter.restore();
}

QString elided(const QString& text, const TextStyle& style, double maxWidth) {
  const QFontMetricsF metrics(diagramFont(style));
  if (metrics.horizontalAdvance(text) <= maxWidth) return text;
  const QString dots = QStringLiteral("...");
  // Searches for the longest prefix that fits with its dots; rounding mid up keeps the loop from
  // standing still. If none fits, the dots stand alone.
  qsizetype lo = 0, hi = text.size();
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (metrics.horizontalAdvance(text.left(mid) + dots) <= maxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  // A cut between the halves of a surrogate pair would leave a broken character.
  if (lo > 0 && text[lo - 1].isHighSurrogate()) --lo;
  return text.left(lo) + dots;
}

}  // namespace vostrel::app::diagram
