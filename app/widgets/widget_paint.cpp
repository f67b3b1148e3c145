#include "app/widgets/widget_paint.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app::paint {

QFont pixelFont(int pixelSize, int weight) {
  QFont f = theme::font(10, weight);
  f.setPixelSize(pixelSize);
  return f;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = plainLabel(text, parent);
  l->setFont(pixelFont(13, 600));
  l->setStyleSheet(QStringLiteral("color: #999999;"));
  return l;
}

QFrame* hairline(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
  return line;
}

namespace {
QPen linePen(const QRectF& box, const QColor& color) {
  QPen pen(color, std::max(1.2, box.width() / 12.0));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}
}  // namespace

void cloudUpload(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  p.setBrush(Qt::NoBrush);
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  QPainterPath cloud;
  cloud.moveTo(x + 0.28 * w, y + 0.78 * h);
  cloud.arcTo(QRectF(x + 0.06 * w, y + 0.40 * h, 0.38 * w, 0.38 * h), 270, -180);
  cloud.arcTo(QRectF(x + 0.24 * w, y + 0.18 * h, 0.50 * w, 0.50 * h), 160, -150);
  cloud.arcTo(QRectF(x + 0.60 * w, y + 0.40 * h, 0.34 * w, 0.38 * h), 90, -180);
  cloud.closeSubpath();
  p.drawPath(cloud);
  p.drawLine(QPointF(x + 0.5 * w, y + 0.70 * h), QPointF(x + 0.5 * w, y + 0.44 * h));
  p.drawLine(QPointF(x + 0.40 * w, y + 0.54 * h), QPointF(x + 0.5 * w, y + 0.44 * h));
  p.drawLine(QPointF(x + 0.60 * w, y + 0.54 * h), QPointF(x + 0.5 * w, y + 0.44 * h));
  p.restore();
}

void bell(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  p.setBrush(Qt::NoBrush);
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  QPainterPath body;
  body.moveTo(x + 0.18 * w, y + 0.74 * h);
  body.lineTo(x + 0.26 * w, y + 0.62 * h);
  body.lineTo(x + 0.26 * w, y + 0.42 * h);
  body.arcTo(QRectF(x + 0.26 * w, y + 0.16 * h, 0.48 * w, 0.52 * h), 180, -180);
  body.lineTo(x + 0.74 * w, y + 0.62 * h);
  body.lineTo(x + 0.82 * w, y + 0.74 * h);
  body.closeSubpath();
  p.drawPath(body);
  p.drawLine(QPointF(x + 0.5 * w, y + 0.10 * h), QPointF(x + 0.5 * w, y + 0.16 * h));
  p.drawArc(QRectF(x + 0.40 * w, y + 0.72 * h, 0.20 * w, 0.16 * h), 180 * 16, 180 * 16);
  p.restore();
}

void chevronRight(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  p.drawPolyline(QPolygonF{{x + 0.38 * w, y + 0.24 * h}, {x + 0.64 * w, y + 0.5 * h}, {x + 0.38 * w, y + 0.76 * h}});
  p.restore();
}

void close(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  p.drawLine(QPointF(x + 0.28 * w, y + 0.28 * h), QPointF(x + 0.72 * w, y + 0.72 * h));
  p.drawLine(QPointF(x + 0.72 * w, y + 0.28 * h), QPointF(x + 0.28 * w, y + 0.72 * h));
  p.restore();
}

void chevronLeft(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  p.drawPolyline(QPolygonF{{x + 0.62 * w, y + 0.24 * h}, {x + 0.36 * w, y + 0.5 * h}, {x + 0.62 * w, y + 0.76 * h}});
  p.restore();
}

void lock(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  p.setPen(linePen(b, color));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(x + 0.32 * w, y + 0.12 * h, 0.36 * w, 0.40 * h), 0, 180 * 16);
  p.drawLine(QPointF(x + 0.32 * w, y + 0.32 * h), QPointF(x + 0.32 * w, y + 0.46 * h));
  p.drawLine(QPointF(x + 0.68 * w, y + 0.32 * h), QPointF(x + 0.68 * w, y + 0.46 * h));
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(x + 0.2 * w, y + 0.44 * h, 0.6 * w, 0.44 * h), 0.08 * w, 0.08 * w);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(x + 0.5 * w, y + 0.64 * h), 0.06 * w, 0.06 * w);
  p.restore();
}

void checklist(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  for (double row : {0.3, 0.7}) {
    p.drawPolyline(QPolygonF{{x + 0.12 * w, y + row * h}, {x + 0.2 * w, y + (row + 0.08) * h},
                             {x + 0.34 * w, y + (row - 0.1) * h}});
    p.drawLine(QPointF(x + 0.46 * w, y + row * h), QPointF(x + 0.88 * w, y + row * h));
  }
  p.restore();
}

void fullScreen(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  const double a = 0.18, c = 0.4;
  p.drawPolyline(QPolygonF{{x + a * w, y + c * h}, {x + a * w, y + a * h}, {x + c * w, y + a * h}});
  p.drawPolyline(QPolygonF{{x + (1 - c) * w, y + a * h}, {x + (1 - a) * w, y + a * h}, {x + (1 - a) * w, y + c * h}});
  p.drawPolyline(QPolygonF{{x + (1 - a) * w, y + (1 - c) * h}, {x + (1 - a) * w, y + (1 - a) * h},
                           {x + (1 - c) * w, y + (1 - a) * h}});
  p.drawPolyline(QPolygonF{{x + c * w, y + (1 - a) * h}, {x + a * w, y + (1 - a) * h}, {x + a * w, y + (1 - c) * h}});
  p.restore();
}

void dice(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  p.setPen(linePen(b, color));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(x + 0.16 * w, y + 0.16 * h, 0.68 * w, 0.68 * h), 0.14 * w, 0.14 * w);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  for (auto [dx, dy] : {std::pair{0.34, 0.34}, {0.66, 0.34}, {0.5, 0.5}, {0.34, 0.66}, {0.66, 0.66}}) {
    p.drawEllipse(QPointF(x + dx * w, y + dy * h), 0.055 * w, 0.055 * w);
  }
  p.restore();
}

IconWidget::IconWidget(IconPainter icon, int size, QColor color, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(std::move(color)) {
  setFixedSize(size, size);
}

void IconWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  icon_(p, QRectF(rect()), color_);
}

IconButton::IconButton(IconPainter icon, int size, QColor color, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(std::move(color)), size_(size + 12, size + 12) {
  setFixedSize(size_);
  setCursor(Qt::PointingHandCursor);
}

void IconButton::setColor(QColor color) {
  color_ = std::move(color);
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  icon_(p, QRectF(rect()).adjusted(6, 6, -6, -6), isEnabled() ? color_ : QColor::fromRgba(theme::kGrey500));
}

}  // namespace vostrel::app::paint
