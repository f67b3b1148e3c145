#pragma once

#include <functional>

#include "app/channel/plugins.h"

// The edit screens in the screen registry and the openers of the shared sheets.
namespace vostrel::app {

class CoreService;
class ProviderContainer;
class ScreenRegistry;
class SyncController;
class Timers;

struct EditScreensWiring {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  SyncController* sync = nullptr;
  engine::PreferencesPlugin* prefs = nullptr;
  // The shown root app's providers: the tag and teammate lists the sheets show.
  std::function<ProviderContainer*()> container;
};

// "/edit-task", the tag edit page of the tag sheet and the teammate edit page of the pickers.
void registerEditScreens(ScreenRegistry& screens, EditScreensWiring wiring);

}  // namespace vostrel::app
