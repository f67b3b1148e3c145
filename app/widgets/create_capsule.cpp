/*
 * A button that paints its label in three pieces, since one button text cannot mix plain and bold.
 * setName stores the name and asks for a new layout, sizeHint measures the pieces, and paintEvent
 * draws them with the same fonts and margins.
 */
#include "app/widgets/create_capsule.h"

#include <QPainter>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"
#include "app/ui/plain_label.h"

namespace vostrel::app {

namespace {
const QString kHead = QStringLiteral("+ 创建「");
const QString kTail = QStringLiteral("」");
}  // namespace

CreateCapsule::CreateCapsule(QWidget* parent) : QPushButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  setText(kHead + kTail);
}

void CreateCapsule::setName(const QString& name) {
  // The same name again costs no layout or repaint.
  if (name == name_) return;
  name_ = name;
  setText(buttonText(kHead + name + kTail));
  updateGeometry();
  update();
}

QSize CreateCapsule::sizeHint() const {
  const QFontMetrics plain(paint::pixelFont(14)), bold(paint::pixelFont(14, 700));
  const int w = plain.horizontalAdvance(kHead) + bold.horizontalAdvance(name_) + plain.horizontalAdvance(kTail);
  // 28 is the 14 pixel margin on both sides; paintEvent relies on the same numbers.
  return {w + 28, 32};
}

void CreateCapsule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(theme::kPrimaryContainerHigh), 1));
  p.setBrush(QColor::fromRgba(theme::kSurfaceVariant));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  const QFont plainFont = paint::pixelFont(14), boldFont = paint::pixelFont(14, 700);
  const QFontMetrics plain(plainFont), bold(boldFont);
  // Only the name gives way: at width 200 with 70 for head and tail, 200 - 28 - 70 leaves it 102
  // pixels. A negative rest counts as 0.
  const int room = width() - 28 - plain.horizontalAdvance(kHead) - plain.horizontalAdvance(kTail);
  const QString name = bold.elidedText(name_, Qt::ElideRight, std::max(room, 0));
  p.setPen(QColor::fromRgba(theme::kPrimary));
  double x = 14;
  const QRectF line(0, 0, width(), height());
  for (const auto& [text, font] :
       {std::pair{kHead, plainFont}, std::pair{name, boldFont}, std::pair{kTail, plainFont}}) {
    p.setFont(font);
    p.drawText(line.adjusted(x, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    // Each piece starts where the one before it ended, measured in that piece's own font.
    x += QFontMetrics(font).horizontalAdvance(text);
  }
}

}  // namespace vostrel::app
