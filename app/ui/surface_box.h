#pragma once

#include <QWidget>

namespace vostrel::app {

// The white card with rounded corners that holds a page's rows.
class SurfaceBox final : public QWidget {
 public:
  explicit SurfaceBox(QWidget* parent = nullptr, int radius = 12);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int radius_;
};

}  // namespace vostrel::app
