#pragma once

#include <QWidget>

#include <any>
#include <functional>
#include <string>

#include "app/support/future.h"

namespace vostrel::app {

class CoreService;
class Navigator;
class ScreenRegistry;
class Timers;

// The statistics screens as builder routes: "nav_log".
void registerStatsScreens(ScreenRegistry& screens, CoreService& core, Timers& timers);

// Opens the developer statistics screens, each on a tracked route of its page, on the navigator
// that holds `from`. Safe on a widget outside any navigator (nothing opens).
struct StatsOpeners {
  std::function<void(QWidget* from)> aiResponseTime;
  std::function<void(QWidget* from)> balanceHistory;
  std::function<void(QWidget* from)> rpcLog;
  std::function<void(QWidget* from)> navLog;
  std::function<void(QWidget* from)> uploadStats;
  std::function<void(QWidget* from, const std::string& module, const std::string& method)> rpcLatency;
};
StatsOpeners statsOpeners(CoreService& core, Timers& timers);

}  // namespace vostrel::app
