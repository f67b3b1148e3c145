#pragma once

namespace vostrel::app {

class CoreService;
class ScreenRegistry;
class Timers;

// The statistics screens as builder routes: "nav_log".
void registerStatsScreens(ScreenRegistry& screens, CoreService& core, Timers& timers);

}  // namespace vostrel::app
