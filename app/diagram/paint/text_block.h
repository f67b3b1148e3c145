#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

#include "app/diagram/model/style.h"

class QTextLayout;

namespace vostrel::app::diagram {

struct TextStyle {
  double size = 14.0;  // logical pixels
  int weight = 400;    // 400 normal, 500 medium, 600 semi-bold, 700 bold
  Argb color = kFallbackText;
  std::optional<QString> family;  // the default family when absent
  bool italic = false;
  std::optional<double> lineHeight;  // a factor of the size; the font's own spacing when absent
};

// The logical DPI that fonts and their metrics assume: the primary screen's. Offscreen images are made with
// this DPI too, so text measured for a layout is painted at the same size.
int diagramDpi();

// A font of `style` whose pixel size is exact at diagramDpi().
QFont diagramFont(const TextStyle& style);

// One laid-out text: lines broken at "\n", wrapped at `maxWidth` when given, cut after `maxLines` when not 0.
class TextBlock {
 public:
  TextBlock(const QString& text, const TextStyle& style, std::optional<double> maxWidth = std::nullopt,
            int maxLines = 0, Qt::Alignment align = Qt::AlignLeft);
  ~TextBlock();
  TextBlock(TextBlock&&) noexcept;

  QSizeF size() const { return size_; }
  double width() const { return size_.width(); }
  double height() const { return size_.height(); }
  void draw(QPainter& painter, QPointF topLeft) const;

 private:
  std::unique_ptr<QTextLayout> layout_;
  Argb color_;
  QSizeF size_;
};

// The text cut with "..." so that it is at most `maxWidth` wide.
QString elided(const QString& text, const TextStyle& style, double maxWidth);

inline QColor qcolor(Argb argb) {
  return QColor::fromRgba(argb);
}
// The colour at `opacity` times its own alpha.
QColor withOpacity(Argb argb, double opacity);

}  // namespace vostrel::app::diagram
