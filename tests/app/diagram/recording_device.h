/*
 * Turns QPainter calls into a list of Primitive records. QPainter reports state changes through
 * updateState, and each drawing callback then stamps the last known pen, brush and transform onto
 * a new record. Shapes stay in the painter's own coordinates with the transform beside them, so
 * tests can examine local or device geometry. The list grows in paint order and is read through
 * the device.
 */
#pragma once

// A paint device whose engine logs every primitive with its pen, brush and transform, so painter tests can
// assert geometry without comparing pixels.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>

#include <vector>

#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram::testing {

struct Primitive {
  // Names the engine callback that received the shape, so a straight line inside a QPainterPath
  // counts as path, not line.
  enum class Kind { path, line, rect, ellipse, polygon, polyline, text, image };
  Kind kind = Kind::path;
  QPainterPath path;  // every shape as a path in the painter's coordinates
  QLineF line;        // lines
  QString text;       // text items
  QFont font;
  QPointF textOrigin;  // baseline start of a text item
  QPen pen;
  QBrush brush;
  QTransform transform;

  // Bounds on the device, transformed.
  QRectF bounds() const { return transform.map(path).boundingRect(); }
  QLineF deviceLine() const { return transform.map(line); }
  bool stroked() const { return pen.style() != Qt::NoPen; }
  bool filled() const { return brush.style() != Qt::NoBrush; }
  // Returns a colour even when the style is NoPen, so combine it with stroked(); the same goes for
  // brushColor() and filled().
  Argb penColor() const { return pen.color().rgba(); }
  Argb brushColor() const { return brush.color().rgba(); }
};

class RecordingEngine final : public QPaintEngine {
 public:
  // Claiming all features makes QPainter hand over shapes and transforms as they are, instead of
  // emulating what an engine lacks.
  RecordingEngine() : QPaintEngine(AllFeatures) {}
  std::vector<Primitive> primitives;

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return User; }

  void updateState(const QPaintEngineState& state) override {
    // A field is read only if its dirty flag is set; the others keep their earlier value. Clipping
    // and opacity are not recorded.
    if (state.state() & DirtyPen) pen_ = state.pen();
    if (state.state() & DirtyBrush) brush_ = state.brush();
    if (state.state() & DirtyTransform) transform_ = state.transform();
  }

  void drawPath(const QPainterPath& path) override { add(Primitive::Kind::path, path); }
  void drawLines(const QLineF* lines, int count) override {
    // One call may carry several lines; each gets its own record so that tests can count them.
    for (int i = 0; i < count; ++i) {
      QPainterPath p(lines[i].p1());
      p.lineTo(lines[i].p2());
      Primitive& prim = add(Primitive::Kind::line, p);
      prim.line = lines[i];
    }
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      QPainterPath p;
      p.addRect(rects[i]);
      add(Primitive::Kind::rect, p);
    }
  }
  void drawEllipse(const QRectF& rect) override {
    QPainterPath p;
    p.addEllipse(rect);
    add(Primitive::Kind::ellipse, p);
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
    // A polyline stays open, while a polygon needs its last side back to the start.
    if (mode != PolylineMode) p.closeSubpath();
    add(mode == PolylineMode ? Primitive::Kind::polyline : Primitive::Kind::polygon, p);
  }
  void drawTextItem(const QPointF& origin, const QTextItem& item) override {
    // The path holds just the baseline start and no glyphs, so bounds() says nothing about the
    // extent of a text.
    Primitive& prim = add(Primitive::Kind::text, QPainterPath(origin));
    prim.text = item.text();
    prim.font = item.font();
    prim.textOrigin = origin;
  }
  void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override {
    QPainterPath p;
    p.addRect(r);
    add(Primitive::Kind::image, p);
  }

 private:
  // The returned reference is valid only until the next add, because the vector may reallocate.
  Primitive& add(Primitive::Kind kind, const QPainterPath& path) {
    Primitive p;
    p.kind = kind;
    p.path = path;
    p.pen = pen_;
    p.brush = brush_;
    p.transform = transform_;
    primitives.push_back(std::move(p));
    return primitives.back();
  }

  QPen pen_;
  QBrush brush_;
  QTransform transform_;
};

class RecordingDevice final : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size = {4000, 4000}) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<Primitive>& primitives() const { return engine_.primitives; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      // 960 px correspond to 254 mm, that is 96 dpi, in whole numbers: 4000 px give 1058 mm.
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmNumColors: return 0;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return diagramDpi();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QSize size_;
  // Mutable because paintEngine() is const yet has to return a pointer through which QPainter can
  // record.
  mutable RecordingEngine engine_;
};

}  // namespace vostrel::app::diagram::testing
