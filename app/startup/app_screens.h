#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/channel/plugins.h"
#include "app/shell/about_tab.h"
#include "app/state/state.h"

// Every screen the running program reaches by route, registered in one place, so the program
// and the gallery's pictures of the main tabs show the same screens.
namespace vostrel::app {

class CardCarouselConfig;
class CoreService;
class DevModeNotifier;
class FfiActivity;
class ProviderContainer;
class ScreenRegistry;
class SettingsStore;
class SyncController;
class Timers;

struct AppScreensEnv {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  engine::PreferencesPlugin* prefs = nullptr;
  engine::PluginRegistry* plugins = nullptr;
  SettingsStore* settings = nullptr;
  SyncController* sync = nullptr;
  FfiActivity* activity = nullptr;
  CardCarouselConfig* carousel = nullptr;
  Observable<std::int64_t>* onboardingTick = nullptr;
  // Where a login asks the next main navigation to open.
  std::optional<int>* pendingInitialTab = nullptr;
  DevModeNotifier* devMode = nullptr;
  // The shown root app's providers, once it runs.
  std::function<ProviderContainer*()> providers;
  std::function<AboutBuild()> build;
  std::function<QWidget*()> devModeScreen;
};

// Registers the sync, detail, cockpit, statistics, tasks, chat, edit, account and profile screens
// and installs the process-wide hooks they share. The answer keeps the task pickers' views
// alive; hold it for as long as the screens are registered.
[[nodiscard]] std::shared_ptr<void> registerAppScreens(ScreenRegistry& screens, const AppScreensEnv& env);

}  // namespace vostrel::app
