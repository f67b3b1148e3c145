#pragma once

#include <QString>

#include "app/support/future.h"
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
  // Ends once the window's state is complete (its readings answered); none: complete when made.
  std::function<app::Future<app::Unit>(QWidget*)> ready = {};
};

std::vector<Shot> overlayShots();
std::vector<Shot> shellShots();
std::vector<Shot> widgetShots();
std::vector<Shot> startupShots();
std::vector<Shot> editorShots();
std::vector<Shot> taskWidgetShots();
std::vector<Shot> restoreShots();
std::vector<Shot> dataUsageShots();
std::vector<Shot> devShots();

}  // namespace vostrel::gallery
