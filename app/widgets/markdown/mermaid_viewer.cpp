/*
 * Shows one diagram over the whole window and lets the user pan and zoom it. The open functions
 * lay the text out first and create nothing when that fails, then either push a route on the
 * navigator or put the viewer straight over the window. The viewer owns the laid-out scene; its
 * child area paints it at a fit scale times the user's zoom, shifted by a pan offset. Mouse
 * releases the area ignores reach the viewer, which closes itself.
 */
#include "app/widgets/markdown/mermaid_viewer.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/diagram/paint/painter_factory.h"
#include "app/diagram/paint/qt_text_measurer.h"
#include "app/diagram/view/diagram_view.h"
#include "app/ui/navigator.h"
#include "app/widgets/markdown/description_document.h"

namespace vostrel::app {

namespace {
constexpr QRgb kBackdrop = 0x99000000;  // black at 60 %
constexpr QRgb kPage = 0xFFFFFFFF;
}  // namespace

PanZoomArea::PanZoomArea(QSizeF contentSize, Painter paint, QWidget* parent)
    : QWidget(parent), content_(contentSize), paint_(std::move(paint)) {
  setObjectName(QStringLiteral("panZoomArea"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);
}

// Worked out from the current size at each call, so a resize refits the drawing while zoom_ and
// pan_ keep their values.
double PanZoomArea::fit() const {
  return fitScale(content_.width(), content_.height(), width(), height());
}

QRectF PanZoomArea::contentRect() const {
  const double s = fit() * zoom_;
  const QSizeF size = content_ * s;
  // pan_ is an offset in widget pixels from the centred position. Content 400 wide at a total
  // scale of 2 in an area 1000 wide starts at x = 100 before panning.
  const QPointF centred((width() - size.width()) / 2, (height() - size.height()) / 2);
  return QRectF(centred + pan_, size);
}

void PanZoomArea::zoomAt(QPointF at, double factor) {
  const double next = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
  // At a limit nothing moves: from 2.5 a further step in is clamped back to 2.5 and ends here.
  if (next == zoom_) return;
  // The point under the pointer stays where it is.
  const QRectF before = contentRect();
  const QPointF rel((at.x() - before.left()) / before.width(), (at.y() - before.top()) / before.height());
  zoom_ = next;
  const QRectF after = contentRect();
  // Say the area is 1000 wide, the content 400 at scale 1, and the pointer at x = 400, a quarter
  // of the way across. At zoom 2 that quarter point falls at 100 + 200 = 300, so pan_ grows by 100
  // to bring it back under the pointer.
  pan_ += at - QPointF(after.left() + rel.x() * after.width(), after.top() + rel.y() * after.height());
  update();
}

void PanZoomArea::reset() {
  zoom_ = 1;
  pan_ = {};
  update();
}

void PanZoomArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(rect());
  const QRectF r = contentRect();
  if (content_.isEmpty() || r.width() <= 0) return;
  p.translate(r.topLeft());
  // Maps the content's natural size onto the rectangle, so paint_ needs to know nothing of zoom or
  // pan.
  p.scale(r.width() / content_.width(), r.height() / content_.height());
  if (paint_) paint_(p);
}

void PanZoomArea::wheelEvent(QWheelEvent* event) {
  // A wheel notch is 120 units. Two notches in give 1.25 squared, about 1.56; a touchpad's smaller
  // deltas give fractional steps.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomAt(event->position(), std::pow(kStep, steps));
  event->accept();
}

void PanZoomArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // last_ follows the pointer to give each move's delta; pressAt_ stays put so the release can
  // tell a click from a drag.
  last_ = pressAt_ = event->position();
}

void PanZoomArea::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  pan_ += event->position() - last_;
  last_ = event->position();
  update();
}

void PanZoomArea::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  // A click that did not drag, beside the drawing, goes on to the viewer.
  if ((event->position() - pressAt_).manhattanLength() < 4 && !contentRect().contains(event->position())) {
    // An ignored mouse event is passed to the parent, whose release handler closes the viewer on
    // the left button. The accept below stops a click on the drawing or the end of a drag from
    // doing the same.
    event->ignore();
    return;
  }
  event->accept();
}

void PanZoomArea::keyPressEvent(QKeyEvent* event) {
  const QPointF centre(width() / 2.0, height() / 2.0);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomAt(centre, kStep); return;
    case Qt::Key_Minus: zoomAt(centre, 1 / kStep); return;
    case Qt::Key_0: reset(); return;
    default: QWidget::keyPressEvent(event);
  }
}

bool PanZoomArea::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(event);
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture reports a change in scale, not a factor: 0.1 means zoom by 1.1.
      zoomAt(g->position(), 1 + g->value());
      return true;
    }
  }
  return QWidget::event(event);
}

MermaidViewer::MermaidViewer(QWidget* window, diagram::DiagramScene scene)
    : QWidget(window), scene_(std::move(scene)) {
  setObjectName(QStringLiteral("mermaidViewer"));
  setAttribute(Qt::WA_StyledBackground, false);
  setFocusPolicy(Qt::StrongFocus);
  // Points at the member, not at the moved-from parameter; the area is a child of this viewer and
  // paints from its scene.
  const diagram::DiagramScene* shown = &scene_;
  area_ = new PanZoomArea(scene_.size,
                          [shown](QPainter& p) {
                            if (auto painter = diagram::makePainter(*shown, diagram::DiagramClock::system()))
                              painter->paint(p, shown->size);
                          },
                          this);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("mermaidViewerClose"));
  close_->setToolTip(QStringLiteral("关闭"));
  close_->setIcon(icons::icon(icons::Icon::close, QColor::fromRgba(theme::kTextPrimary)));
  close_->setIconSize(QSize(20, 20));
  close_->setAutoRaise(true);
  close_->setFixedSize(28, 28);
  connect(close_, &QToolButton::clicked, this, &MermaidViewer::close);
  // Without a window it is a route's page: the navigator parents, places and shows it.
  if (!window) return;
  // Lets eventFilter() follow the window's resizes, which a child widget is not told of by itself.
  window->installEventFilter(this);
  place();
  show();
  raise();
  area_->setFocus();
}

void MermaidViewer::place() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  // Needed beside resizeEvent(): a widget not yet shown gets its resize event late, and an
  // unchanged size sends none.
  layoutChildren();
}

void MermaidViewer::layoutChildren() {
  const QRect page = rect();
  area_->setGeometry(page.adjusted(kInset, kInset, -kInset, -kInset));
  // QRect::right() is one less than left plus width, hence the + 1. On a page 800 wide the button
  // starts at 799 - 8 - 28 + 1 = 764, leaving 8 pixels free.
  close_->move(page.right() - kCloseInset - close_->width() + 1, page.top() + kCloseInset);
}

void MermaidViewer::resizeEvent(QResizeEvent*) {
  layoutChildren();
}

void MermaidViewer::showEvent(QShowEvent*) {
  // A route's page left the constructor before taking focus, so the zoom keys depend on this.
  area_->setFocus();
}

bool MermaidViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // Never consumes the event: the window must still handle its own resize.
  return false;
}

void MermaidViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(kBackdrop));
  p.fillRect(rect(), QColor::fromRgba(kPage));
}

void MermaidViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) close();
}

void MermaidViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MermaidViewer::close() {
  // Guards against a second call, so the promise is resolved and the page popped once.
  if (done_) return;
  done_ = true;
  closed_.resolve(Unit{});
  // As a route's page the navigator takes it down, so its observers hear the pop.
  if (Navigator* nav = Navigator::of(this); nav && nav->topWidget() == this) {
    nav->popOverlay();
    return;
  }
  hide();
  // Deferred, because close() can be running inside the close button's clicked signal or a mouse
  // or key handler of this widget.
  deleteLater();
}

namespace {
std::optional<diagram::DiagramScene> viewerScene(QWidget* window, const QString& code) {
  diagram::QtTextMeasurer measurer;
  // The width the area will have between its insets, but at least 320: a window 1000 wide gives
  // 968, one 300 wide gives 320.
  const double width = std::max(window->width() - 2 * MermaidViewer::kInset, 320);
  auto laid = diagram::parseAndLayout(code, diagram::MermaidStyle(), width, diagram::DiagramClock::system(), measurer);
  if (!laid) return std::nullopt;
  return std::move(*laid);
}
}  // namespace

MermaidViewer* showMermaidViewer(QWidget* window, const QString& code) {
  if (!window) return nullptr;
  auto scene = viewerScene(window, code);
  if (!scene) return nullptr;
  return new MermaidViewer(window->window(), std::move(*scene));
}

bool openMermaidViewer(QWidget* from, const QString& code) {
  if (!from) return false;
  Navigator* nav = Navigator::of(from);
  if (!nav) return showMermaidViewer(from->window(), code) != nullptr;
  auto scene = viewerScene(from->window(), code);
  if (!scene) return false;
  // The route's builder shares ownership of the scene, so it does not depend on this call's
  // locals; each viewer it builds receives its own copy.
  auto shared = std::make_shared<diagram::DiagramScene>(std::move(*scene));
  (void)nav->pushOverlay(Route::build([shared] { return new MermaidViewer(nullptr, *shared); },
                                      QString::fromLatin1(kMermaidViewerRoute), code));
  return true;
}

}  // namespace vostrel::app
