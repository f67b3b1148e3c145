#pragma once

#include <functional>

#include "app/screens/ai/chat_screen.h"

namespace vostrel::engine {
class PreferencesPlugin;
}

namespace vostrel::app {

class CardCarouselConfig;
class CoreService;
class CurrentUserNotifier;
class DevModeNotifier;
class FfiActivity;
class ProviderContainer;
class ScreenRegistry;
class SettingsStore;
class Timers;

// What the profile tab, the settings screen and the message box are made from at start-up.
struct ProfileEnv {
  CoreService* core = nullptr;
  SettingsStore* settings = nullptr;
  Timers* timers = nullptr;
  CardCarouselConfig* carousel = nullptr;
  FfiActivity* activity = nullptr;
  engine::PreferencesPlugin* prefs = nullptr;
  // The root app's providers, once it runs.
  std::function<ProviderContainer*()> providers;
  // The AI model screen's environment.
  ChatScreenEnv ai;
  // Shared with the user info and about screens; made here when start-up gives none.
  CurrentUserNotifier* user = nullptr;
  DevModeNotifier* devMode = nullptr;
  // Screens of others: each builds its page; an empty one leaves its row inert.
  std::function<QWidget*()> userInfo;
  std::function<QWidget*()> about;
  std::function<QWidget*()> lab;
  std::function<QWidget*()> devModeScreen;
};

// "/profile" (its argument the tab's `MainTabContext`) and "/settings" (an optional
// `SettingsFocusTarget`).
void registerProfileScreens(ScreenRegistry& screens, ProfileEnv env);

// The message box page with the core's operations, as the tab opens it.
QWidget* makeMsgBoxScreen(CoreService& core, Timers& timers, FfiActivity* activity = nullptr);

}  // namespace vostrel::app
