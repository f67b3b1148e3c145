#pragma once

#include <cstdint>

#include "app/state/state.h"

namespace vostrel::engine {
class SharePlugin;
}

namespace vostrel::app {

class CardCarouselConfig;
class CoreService;
class ScreenRegistry;
class SettingsStore;
class Timers;

// What the dashboard's screens are made from at start-up.
struct DashboardEnv {
  CoreService* core = nullptr;
  SettingsStore* settings = nullptr;
  Timers* timers = nullptr;
  CardCarouselConfig* carousel = nullptr;
  Observable<std::int64_t>* dataRevision = nullptr;
  Observable<std::int64_t>* onboardingSeeded = nullptr;
  // The review card's image goes out through it; none shares nothing.
  engine::SharePlugin* share = nullptr;
};

// The "/cockpit" tab; its route's argument is the tab's `MainTabContext`.
void registerDashboardScreens(ScreenRegistry& screens, DashboardEnv env);

}  // namespace vostrel::app
