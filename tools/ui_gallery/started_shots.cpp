// The screens over the started core, one function per screen area.
#include <QWidget>

#include "app/root/root_app.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// The root app on `tab`, at the screens' size, over the stage's core.
std::unique_ptr<QWidget> rootOn(StartedStage& stage, int tab) {
  static ScreenRegistry screens;
  RootAppDeps d;
  d.core = &stage.core();
  d.timers = &stage.timers();
  d.pendingInitialTab = &stage.startTab(tab);
  d.screens = &screens;
  auto app = buildRootApp(std::move(d));
  app->resize(StartedStage::kScreen);
  return app;
}

}  // namespace

std::vector<Shot> mainTabShots(StartedStage& stage) {
  StartedStage* s = &stage;
  return {
      {"main-tab-cockpit", [s] { return rootOn(*s, 0); }},
      {"main-tab-tasks", [s] { return rootOn(*s, 1); }},
      {"main-tab-chat", [s] { return rootOn(*s, 2); }},
      {"main-tab-profile", [s] { return rootOn(*s, 3); }},
  };
}

std::vector<Shot> startedShots(StartedStage& stage) {
  std::vector<Shot> shots;
  for (auto* area : {&mainTabShots}) {
    for (Shot& shot : area(stage)) shots.push_back(std::move(shot));
  }
  return shots;
}

}  // namespace vostrel::gallery
