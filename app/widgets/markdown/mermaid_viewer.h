#pragma once

#include <QWidget>

#include <functional>

#include "app/diagram/layout/diagram_scene.h"
#include "app/support/future.h"

class QToolButton;

namespace vostrel::app {

// A drawing that can be dragged and zoomed: the wheel zooms at the pointer, a drag pans, "+",
// "−" and "0" zoom in, out and back; the zoom stays within 0.8× and 2.5× of the fitted size.
class PanZoomArea final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinZoom = 0.8;
  static constexpr double kMaxZoom = 2.5;
  static constexpr double kStep = 1.25;

  // Paints the content at its natural size.
  using Painter = std::function<void(QPainter&)>;
  PanZoomArea(QSizeF contentSize, Painter paint, QWidget* parent = nullptr);

  double zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  // The content's rectangle in the area's coordinates.
  QRectF contentRect() const;
  void zoomAt(QPointF at, double factor);
  void reset();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  double fit() const;

  QSizeF content_;
  Painter paint_;
  double zoom_ = 1;
  QPointF pan_;
  bool dragging_ = false;
  QPointF last_;
  QPointF pressAt_;
};

// The full-window viewer of one diagram: a white page over a dimmed window, the diagram fitted
// and then free to pan and zoom, a close button. A click beside the diagram, the button or Esc
// closes it; a click on the diagram does not.
class MermaidViewer final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInset = 16;
  static constexpr int kCloseInset = 8;

  // Over `window`, or, with none, as the page of an overlay route.
  MermaidViewer(QWidget* window, diagram::DiagramScene scene);
  PanZoomArea* area() const { return area_; }
  Future<Unit> closed() const { return closed_.future(); }
  void close();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  void layoutChildren();

  diagram::DiagramScene scene_;
  PanZoomArea* area_;
  QToolButton* close_;
  Promise<Unit> closed_;
  bool done_ = false;
};

inline constexpr const char* kMermaidViewerRoute = "/mermaid-viewer";

// Opens the viewer over the window for the diagram text; nothing when it cannot be drawn.
MermaidViewer* showMermaidViewer(QWidget* window, const QString& code);
// The viewer for a diagram block clicked in `from`: an overlay route "/mermaid-viewer" of the
// navigator `from` sits in, or over its window when it sits in none. False when the text
// cannot be drawn.
bool openMermaidViewer(QWidget* from, const QString& code);

}  // namespace vostrel::app
