#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QPainter;
class QRectF;

// The busy spinner of the app: a turning arc in the primary colour, `size` px square. It turns
// only while shown and stands still while the theme's busy animation is off (pictures).
namespace vostrel::app {

// The size of the spinner that stands centred in a page or a body while its content loads.
inline constexpr int kPageSpinnerSize = 32;

class BusySpinner final : public QWidget {
  Q_OBJECT
 public:
  explicit BusySpinner(int size, QWidget* parent = nullptr);
  // The arc's colour; the primary colour unless set (white on a filled button).
  void setColor(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer turn_;
  int angle_ = 0;
  QColor color_;
};

// The spinner's arc in `box`, turned `angle` degrees: for what paints itself (a list's delegate, a
// painted row) and cannot hold a BusySpinner. `color` invalid gives the primary colour.
void paintBusyArc(QPainter& p, const QRectF& box, int angle, QColor color = {});

// A busy button: while `busy` its words give way to a small spinner in `color` at its centre and
// the button keeps the size its words gave it; after, the words come back. The spinner is the
// button's child ("buttonBusy"), made on the first busy call.
void setButtonBusy(QAbstractButton* button, bool busy, const QString& words, QColor color);

}  // namespace vostrel::app
