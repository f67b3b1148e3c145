#pragma once

#include <QSize>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/support/timers.h"
#include "app/state/state.h"
#include "app/ui/navigator.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::engine {
class PreferencesPlugin;
}
namespace vostrel::app {
class CardCarouselConfig;
class CoreSettingsBackend;
class DevModeNotifier;
class FfiActivity;
class SettingsStore;
}
namespace vostrel::fakes {
class FakeCloud;
class FakeObjectStorage;
class TestPki;
}
namespace vostrel::service::testing {
class FakeProviderServer;
}

namespace vostrel::gallery {

// What the seed made, for screens that open one particular task or person.
struct SeededData {
  std::vector<std::string> projects;  // the first level under the inbox
  std::vector<std::string> teammates;
  std::string commented;              // a task with comments
  std::string blocked;                // a task that waits on another
  int tasks = 0;
};

// The screens' stage: the real core on a temporary HOME, started as the Qt tests start it,
// over a seeded Chinese task tree, with the fake cloud server and AI provider on loopback.
class StartedStage {
 public:
  static constexpr QSize kScreen = kWindow;

  // Everything started and seeded; an error text when something could not start.
  static std::unique_ptr<StartedStage> start(std::string& error);
  ~StartedStage();

  app::CoreService& core() { return *core_; }
  app::Timers& timers() { return timers_; }
  const SeededData& seeded() const { return seeded_; }
  std::string cloudUrl() const;
  // The fake cloud server, to sign in to.
  fakes::FakeCloud& cloud() { return *cloud_; }
  std::string aiUrl() const;
  // The fake AI provider, to script the chat's replies.
  service::testing::FakeProviderServer& aiServer() { return *ai_; }
  // The core's settings as the running program keeps them.
  app::SettingsStore& settings() { return *settings_; }
  // Every screen the program reaches by route, registered as the running program registers them.
  const app::ScreenRegistry& screens() const { return screens_; }
  // A one-shot start tab that lives as long as the stage (the root app takes it).
  std::optional<int>& startTab(int tab);
  // Moves the core onto the long list's database: 100 projects of 99 tasks under the Inbox, filled
  // in one go before the core opens it (one at a time they would take minutes). The core runs once
  // per process, so the pictures over it come after every other one's.
  bool openLongList(std::string& error);
  // Fills the core's usage logs through its own flows, once: chat turns and writing aids answered
  // by the fake provider after scripted delays, balance readings, and uploads to the fake object
  // storage under an account signed in for them and signed out after.
  bool seedUsageLogs(std::string& error);

 private:
  StartedStage();
  bool seed(std::string& error);
  void registerScreens();
  bool onLongList_ = false;
  bool usageSeeded_ = false;

  QTemporaryDir home_;
  app::QtTimers timers_;
  app::EventBridge events_;
  std::unique_ptr<fakes::FakeCloud> cloud_;
  std::unique_ptr<service::testing::FakeProviderServer> ai_;
  std::unique_ptr<fakes::TestPki> pki_;
  std::unique_ptr<fakes::FakeObjectStorage> cos_;
  std::unique_ptr<app::CoreService> core_;
  SeededData seeded_;
  std::deque<std::optional<int>> startTabs_;
  std::unique_ptr<engine::PreferencesPlugin> prefs_;
  std::unique_ptr<app::CoreSettingsBackend> settingsBackend_;
  std::unique_ptr<app::SettingsStore> settings_;
  std::unique_ptr<app::FfiActivity> activity_;
  std::unique_ptr<app::CardCarouselConfig> carousel_;
  std::unique_ptr<app::DevModeNotifier> devMode_;
  std::unique_ptr<app::Observable<std::int64_t>> onboardingTick_;
  std::optional<int> loginTab_;
  app::ScreenRegistry screens_;
  std::shared_ptr<void> pickerViews_;
};

// The screens over the stage, one function per area; each screen's work adds its states to
// its own area's function (and a new area's function to `startedShots`).
// Ends once the window is quiet: the core answered what it asked on opening, every island has
// shown its mark and gone, and it draws the same over a few looks in a row.
std::function<app::Future<app::Unit>(QWidget*)> untilQuiet(StartedStage* stage);

std::vector<Shot> mainTabShots(StartedStage& stage);
std::vector<Shot> syncScreenShots(StartedStage& stage);
std::vector<Shot> taskDetailShots(StartedStage& stage);
std::vector<Shot> taskViewShots(StartedStage& stage);
std::vector<Shot> dashboardShots(StartedStage& stage);
std::vector<Shot> editScreenShots(StartedStage& stage);
std::vector<Shot> descriptionScreenShots(StartedStage& stage);
std::vector<Shot> tasksScreenShots(StartedStage& stage);
std::vector<Shot> chatScreenShots(StartedStage& stage);
std::vector<Shot> profileScreenShots(StartedStage& stage);
std::vector<Shot> accountScreenShots(StartedStage& stage);
std::vector<Shot> startedShots(StartedStage& stage);
// The tasks tab over the long list; these run last (see `openLongList`).
std::vector<Shot> longListShots(StartedStage& stage);

}  // namespace vostrel::gallery
