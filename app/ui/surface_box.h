#pragma once

#include <QWidget>

#include "app/ui/theme.h"

namespace vostrel::app {

// The white card with rounded corners that holds a page's rows; another fill for a tinted box.
class SurfaceBox final : public QWidget {
 public:
  explicit SurfaceBox(QWidget* parent = nullptr, int radius = 12, QRgb fill = theme::kSurface);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int radius_;
  QRgb fill_;
};

}  // namespace vostrel::app
