#include "app/widgets/text_cache.h"

#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <memory>
#include <unordered_map>

#include "app/ui/theme.h"

namespace vostrel::app::text_cache {

namespace {
int keyOf(Style s) {
  return (s.px << 12) | (s.weight << 1) | int(s.underline);
}

struct Face {
  QFont font;
  QFontMetricsF metrics;
};

Face& face(Style s) {
  static std::unordered_map<int, std::unique_ptr<Face>> faces;
  auto& slot = faces[keyOf(s)];
  if (!slot) {
    QFont f = theme::font(s.px, s.weight);
    f.setUnderline(s.underline);
    slot = std::make_unique<Face>(Face{f, QFontMetricsF(f)});
  }
  return *slot;
}

// A text shaped once: its glyphs laid out with the line's top at 0, and the line's measures.
struct Line {
  double advance = 0;
  double ascent = 0;
  double height = 0;
  double natural = 0;
  double centred = 0;
  QList<QGlyphRun> runs;
};

const Line& line(Style s, const QString& text) {
  static QHash<QPair<int, QString>, Line> lines;
  const auto key = qMakePair(keyOf(s), text);
  if (auto it = lines.constFind(key); it != lines.constEnd()) return *it;
  // Statuses, points, names and dates repeat; titles come a page at a time. The bound keeps a long
  // session from holding every title it ever showed.
  if (lines.size() >= 4096) lines.clear();
  const Face& f = face(s);
  Line l;
  l.advance = f.metrics.horizontalAdvance(text);
  QTextLayout layout(text, f.font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine tl = layout.createLine();
  if (tl.isValid()) {
    // The line is laid out when it is given a width; it never wraps.
    tl.setLineWidth(1e6);
    tl.setPosition(QPointF(0, 0));
    // Unrounded, as drawText centres a line in a box.
    l.ascent = tl.ascent();
    l.height = tl.ascent() + tl.descent();
    l.natural = tl.naturalTextWidth();
    l.centred = tl.horizontalAdvance();
  }
  layout.endLayout();
  l.runs = layout.glyphRuns();
  return *lines.insert(key, std::move(l));
}

void drawRuns(QPainter& p, const Line& l, QPointF top) {
  for (const QGlyphRun& run : l.runs) p.drawGlyphRun(top, run);
}
}  // namespace

const QFont& font(Style style) {
  return face(style).font;
}

const QFontMetricsF& metrics(Style style) {
  return face(style).metrics;
}

double advance(Style style, const QString& text) {
  return line(style, text).advance;
}

void drawLine(QPainter& p, QPointF baseline, Style style, const QString& text, double width) {
  const Line& l = line(style, text);
  if (l.advance <= width && !style.underline) {
    drawRuns(p, l, QPointF(baseline.x(), baseline.y() - l.ascent));
    return;
  }
  const Face& f = face(style);
  p.setFont(f.font);
  p.drawText(baseline, f.metrics.elidedText(text, Qt::ElideRight, width));
}

void drawInBox(QPainter& p, const QRectF& box, Qt::Alignment align, Style style, const QString& text) {
  const Line& l = line(style, text);
  if (l.natural > box.width() || style.underline) {
    // Clipped or underlined (the badges): drawText does both.
    p.setFont(face(style).font);
    p.drawText(box, int(align | Qt::TextSingleLine), text);
    return;
  }
  double x = box.left();
  if (align & Qt::AlignHCenter) x += (box.width() - l.centred) / 2;
  else if (align & Qt::AlignRight) x = box.right() - l.centred;
  double y = box.top();
  if (align & Qt::AlignVCenter) y += (box.height() - l.height) / 2;
  else if (align & Qt::AlignBottom) y = box.bottom() - l.height;
  drawRuns(p, l, QPointF(x, y));
}

}  // namespace vostrel::app::text_cache
