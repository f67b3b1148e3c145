#include "app/screens/stats/stats_routes.h"

#include "app/platform/clipboard.h"
#include "app/screens/stats/nav_log_screen.h"
#include "app/ui/navigator.h"

namespace vostrel::app {

void registerStatsScreens(ScreenRegistry& screens, CoreService& core, Timers& timers) {
  CoreService* c = &core;
  Timers* t = &timers;
  screens.add(QStringLiteral("nav_log"), [c, t](const Route&) -> QWidget* {
    static platform::SystemClipboard clipboard;
    NavLogScreenDeps d;
    d.core = c;
    d.timers = t;
    d.clipboard = &clipboard;
    return new NavLogScreen(std::move(d));
  });
}

}  // namespace vostrel::app
