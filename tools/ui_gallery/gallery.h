#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

// One picture of the interface gallery: a name and the window to render, already in its state.
namespace vostrel::gallery {

struct Shot {
  QString name;
  std::function<std::unique_ptr<QWidget>()> make;
};

std::vector<Shot> overlayShots();
std::vector<Shot> shellShots();

}  // namespace vostrel::gallery
