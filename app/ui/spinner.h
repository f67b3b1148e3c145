#pragma once

#include <QTimer>
#include <QWidget>

// The busy spinner of the app: a turning arc in the primary colour, `size` px square. It turns
// only while shown and stands still while the theme's busy animation is off (pictures).
namespace vostrel::app {

class BusySpinner final : public QWidget {
 public:
  explicit BusySpinner(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer turn_;
  int angle_ = 0;
};

}  // namespace vostrel::app
