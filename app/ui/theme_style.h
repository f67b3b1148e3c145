#pragma once

#include <QProxyStyle>

class QPainter;
class QRectF;

// The theme's look of stock widgets, over Fusion: thin scrollbars without arrow buttons whose
// handle shows on every surface, flat progress bars, rounded check boxes and radio buttons, and
// vector icons in place of the style's bitmaps. Focus rings show only while the keyboard moved the
// focus last: a click in a window takes its rings away until the next Tab.
namespace vostrel::app::theme {

class Style final : public QProxyStyle {
  Q_OBJECT

 public:
  Style();

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
  void polish(QWidget* widget) override;
  void polish(QApplication* app) override;
  void unpolish(QApplication* app) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The focus ring of a self-painted box: `rect` is the box's outer edge, `radius` its corner.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

// A new theme style, owned by whoever installs it.
QStyle* makeStyle();

// Busy progress bars move while this is on; the gallery and tests turn it off for still pictures.
void setBusyAnimation(bool on);
bool busyAnimation();

// The colours a scrollbar paints, for tests: groove, handle at rest, handle under the mouse.
QColor scrollGrooveColor();
QColor scrollHandleColor(bool hovered);

}  // namespace vostrel::app::theme
