#include "app/widgets/widget_paint.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app::paint {

QFont pixelFont(int pixelSize, int weight) {
  return theme::font(pixelSize, weight);
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = plainLabel(text, parent);
  l->setFont(pixelFont(13, 600));
  theme::setTextRole(l, theme::TextRole::tertiary);
  return l;
}

QFrame* hairline(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setPalette(theme::dividerPalette(line->palette()));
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

namespace {
void begin(QPainter& p, const QRectF& b, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(linePen(b, color));
  p.setBrush(Qt::NoBrush);
}
}  // namespace

void star(QPainter& p, const QRectF& b, const QColor& color, bool filled) {
  begin(p, b, color);
  QPainterPath path;
  const QPointF c = b.center();
  const double ro = b.width() * 0.48, ri = ro * 0.45;
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double r = (i % 2 == 0) ? ro : ri;
    const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    if (i == 0) path.moveTo(pt); else path.lineTo(pt);
  }
  path.closeSubpath();
  if (filled) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
  }
  p.drawPath(path);
  p.restore();
}

void calendar(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const QRectF r = b.adjusted(b.width() * 0.1, b.height() * 0.18, -b.width() * 0.1, -b.height() * 0.08);
  p.drawRoundedRect(r, 1.5, 1.5);
  p.drawLine(QPointF(r.left(), r.top() + r.height() * 0.3), QPointF(r.right(), r.top() + r.height() * 0.3));
  p.drawLine(QPointF(r.left() + r.width() * 0.28, b.top() + b.height() * 0.06),
             QPointF(r.left() + r.width() * 0.28, r.top() + r.height() * 0.12));
  p.drawLine(QPointF(r.right() - r.width() * 0.28, b.top() + b.height() * 0.06),
             QPointF(r.right() - r.width() * 0.28, r.top() + r.height() * 0.12));
  p.restore();
}

void person(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  p.drawEllipse(QRectF(b.x() + w * 0.32, b.y() + h * 0.1, w * 0.36, h * 0.36));
  QPainterPath body;
  body.moveTo(b.x() + w * 0.12, b.y() + h * 0.92);
  body.cubicTo(b.x() + w * 0.14, b.y() + h * 0.55, b.x() + w * 0.86, b.y() + h * 0.55, b.x() + w * 0.88, b.y() + h * 0.92);
  p.drawPath(body);
  p.restore();
}

void warning(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  QPainterPath t;
  t.moveTo(b.x() + w * 0.5, b.y() + h * 0.08);
  t.lineTo(b.x() + w * 0.95, b.y() + h * 0.9);
  t.lineTo(b.x() + w * 0.05, b.y() + h * 0.9);
  t.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(t);
  p.setPen(QPen(Qt::white, std::max(1.2, w / 9.0), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(b.x() + w * 0.5, b.y() + h * 0.38), QPointF(b.x() + w * 0.5, b.y() + h * 0.62));
  p.drawPoint(QPointF(b.x() + w * 0.5, b.y() + h * 0.76));
  p.restore();
}

namespace {
void arrowHead(QPainter& p, QPointF tip, double dx, double dy, double size) {
  // dx, dy: unit direction the arrow points to.
  const QPointF back(tip.x() - dx * size, tip.y() - dy * size);
  const QPointF n(-dy * size * 0.6, dx * size * 0.6);
  p.drawLine(tip, back + n);
  p.drawLine(tip, back - n);
}
}  // namespace

void arrowLeft(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double y = b.center().y();
  p.drawLine(QPointF(b.left() + b.width() * 0.15, y), QPointF(b.right() - b.width() * 0.15, y));
  arrowHead(p, QPointF(b.left() + b.width() * 0.15, y), -1, 0, b.width() * 0.3);
  p.restore();
}

void arrowRight(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double y = b.center().y();
  p.drawLine(QPointF(b.left() + b.width() * 0.15, y), QPointF(b.right() - b.width() * 0.15, y));
  arrowHead(p, QPointF(b.right() - b.width() * 0.15, y), 1, 0, b.width() * 0.3);
  p.restore();
}

void arrowBoth(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double y = b.center().y();
  const double l = b.left() + b.width() * 0.1, r = b.right() - b.width() * 0.1;
  p.drawLine(QPointF(l, y), QPointF(r, y));
  arrowHead(p, QPointF(l, y), -1, 0, b.width() * 0.28);
  arrowHead(p, QPointF(r, y), 1, 0, b.width() * 0.28);
  p.restore();
}

void arrowDownRight(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double x0 = b.left() + b.width() * 0.25, y0 = b.top() + b.height() * 0.15;
  const double y1 = b.top() + b.height() * 0.7, x1 = b.right() - b.width() * 0.12;
  p.drawLine(QPointF(x0, y0), QPointF(x0, y1));
  p.drawLine(QPointF(x0, y1), QPointF(x1, y1));
  arrowHead(p, QPointF(x1, y1), 1, 0, b.width() * 0.28);
  p.restore();
}

void textLines(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  for (int i = 0; i < 4; ++i) {
    const double y = b.top() + b.height() * (0.2 + i * 0.2);
    const double r = b.right() - b.width() * (i == 3 ? 0.4 : 0.12);
    p.drawLine(QPointF(b.left() + b.width() * 0.12, y), QPointF(r, y));
  }
  p.restore();
}

void chatBubble(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const QRectF r = b.adjusted(b.width() * 0.1, b.height() * 0.12, -b.width() * 0.1, -b.height() * 0.3);
  QPainterPath path;
  path.addRoundedRect(r, r.height() * 0.3, r.height() * 0.3);
  p.drawPath(path);
  p.drawLine(QPointF(r.left() + r.width() * 0.25, r.bottom()), QPointF(r.left() + r.width() * 0.15, b.bottom() - b.height() * 0.08));
  p.drawLine(QPointF(r.left() + r.width() * 0.15, b.bottom() - b.height() * 0.08), QPointF(r.left() + r.width() * 0.45, r.bottom()));
  p.restore();
}

void subtree(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  p.drawRect(QRectF(b.x() + w * 0.1, b.y() + h * 0.1, w * 0.3, h * 0.25));
  p.drawRect(QRectF(b.x() + w * 0.55, b.y() + h * 0.65, w * 0.35, h * 0.25));
  p.drawLine(QPointF(b.x() + w * 0.25, b.y() + h * 0.35), QPointF(b.x() + w * 0.25, b.y() + h * 0.78));
  p.drawLine(QPointF(b.x() + w * 0.25, b.y() + h * 0.78), QPointF(b.x() + w * 0.55, b.y() + h * 0.78));
  p.restore();
}

void magnifier(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  p.drawEllipse(QRectF(b.x() + w * 0.12, b.y() + h * 0.12, w * 0.52, h * 0.52));
  p.drawLine(QPointF(b.x() + w * 0.58, b.y() + h * 0.58), QPointF(b.x() + w * 0.88, b.y() + h * 0.88));
  p.restore();
}

void titleGlyph(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  p.drawLine(QPointF(b.x() + w * 0.15, b.y() + h * 0.2), QPointF(b.x() + w * 0.85, b.y() + h * 0.2));
  p.drawLine(QPointF(b.x() + w * 0.5, b.y() + h * 0.2), QPointF(b.x() + w * 0.5, b.y() + h * 0.85));
  p.restore();
}

void numberTag(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  p.drawLine(QPointF(b.x() + w * 0.4, b.y() + h * 0.12), QPointF(b.x() + w * 0.3, b.y() + h * 0.88));
  p.drawLine(QPointF(b.x() + w * 0.7, b.y() + h * 0.12), QPointF(b.x() + w * 0.6, b.y() + h * 0.88));
  p.drawLine(QPointF(b.x() + w * 0.12, b.y() + h * 0.36), QPointF(b.x() + w * 0.88, b.y() + h * 0.36));
  p.drawLine(QPointF(b.x() + w * 0.1, b.y() + h * 0.64), QPointF(b.x() + w * 0.86, b.y() + h * 0.64));
  p.restore();
}

void label(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  QPainterPath path;
  path.moveTo(b.x() + w * 0.1, b.y() + h * 0.25);
  path.lineTo(b.x() + w * 0.62, b.y() + h * 0.25);
  path.lineTo(b.x() + w * 0.9, b.y() + h * 0.5);
  path.lineTo(b.x() + w * 0.62, b.y() + h * 0.75);
  path.lineTo(b.x() + w * 0.1, b.y() + h * 0.75);
  path.closeSubpath();
  p.drawPath(path);
  p.restore();
}

void filterList(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  p.drawLine(QPointF(b.x() + w * 0.1, b.y() + h * 0.28), QPointF(b.x() + w * 0.9, b.y() + h * 0.28));
  p.drawLine(QPointF(b.x() + w * 0.25, b.y() + h * 0.5), QPointF(b.x() + w * 0.75, b.y() + h * 0.5));
  p.drawLine(QPointF(b.x() + w * 0.4, b.y() + h * 0.72), QPointF(b.x() + w * 0.6, b.y() + h * 0.72));
  p.restore();
}

void share(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  const double w = b.width(), h = b.height();
  const QPointF a(b.x() + w * 0.75, b.y() + h * 0.2), c(b.x() + w * 0.25, b.y() + h * 0.5),
      d(b.x() + w * 0.75, b.y() + h * 0.8);
  p.drawLine(a, c);
  p.drawLine(c, d);
  p.setBrush(color);
  const double r = w * 0.11;
  for (QPointF pt : {a, c, d}) p.drawEllipse(pt, r, r);
  p.restore();
}

void plus(QPainter& p, const QRectF& b, const QColor& color) {
  begin(p, b, color);
  p.drawLine(QPointF(b.center().x(), b.top() + b.height() * 0.2), QPointF(b.center().x(), b.bottom() - b.height() * 0.2));
  p.drawLine(QPointF(b.left() + b.width() * 0.2, b.center().y()), QPointF(b.right() - b.width() * 0.2, b.center().y()));
  p.restore();
}

void radio(QPainter& p, const QRectF& b, const QColor& color, bool on) {
  begin(p, b, color);
  const QRectF r = b.adjusted(b.width() * 0.1, b.height() * 0.1, -b.width() * 0.1, -b.height() * 0.1);
  p.drawEllipse(r);
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(r.adjusted(r.width() * 0.25, r.height() * 0.25, -r.width() * 0.25, -r.height() * 0.25));
  }
  p.restore();
}

void checkBox(QPainter& p, const QRectF& b, const QColor& color, int state) {
  begin(p, b, color);
  const QRectF r = b.adjusted(b.width() * 0.12, b.height() * 0.12, -b.width() * 0.12, -b.height() * 0.12);
  p.drawRoundedRect(r, 2, 2);
  if (state == 1) {
    p.drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y()), QPointF(r.right() - r.width() * 0.25, r.center().y()));
  } else if (state == 2) {
    QPainterPath tick;
    tick.moveTo(r.left() + r.width() * 0.22, r.center().y());
    tick.lineTo(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.25);
    tick.lineTo(r.right() - r.width() * 0.2, r.top() + r.height() * 0.25);
    p.drawPath(tick);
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
  icon_(p, QRectF(rect()).adjusted(6, 6, -6, -6), isEnabled() ? color_ : QColor::fromRgba(theme::kTextDisabled));
}

TextCapsule::TextCapsule(int fontPx, QWidget* parent) : QWidget(parent) {
  setFont(pixelFont(fontPx));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TextCapsule::setLook(const Look& look) {
  look_ = look;
  updateGeometry();
  update();
}

void TextCapsule::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void TextCapsule::setShown(double shown) {
  shown_ = std::clamp(shown, 0.0, 1.0);
  update();
}

QSize TextCapsule::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(text_) + 2 * look_.padX, fm.height() + 2 * look_.padY};
}

void TextCapsule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(shown_);
  const double scale = 0.8 + 0.2 * shown_;
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale, scale);
  p.translate(-width() / 2.0, -height() / 2.0);
  p.setPen(Qt::NoPen);
  p.setBrush(look_.back);
  p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
  p.setPen(look_.text);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace vostrel::app::paint
