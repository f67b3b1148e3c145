#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

// One picture of the interface gallery: a name and the window to render, already in its state.
namespace vostrel::gallery {

struct Shot {
  QString name;
  std::function<std::unique_ptr<QWidget>()> make;
  // Texts the picture paints itself, beyond its labels and buttons.
  QStringList painted = {};
};

std::vector<Shot> overlayShots();
std::vector<Shot> shellShots();
std::vector<Shot> widgetShots();

}  // namespace vostrel::gallery
