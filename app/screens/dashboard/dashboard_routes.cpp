/*
 * Registers a factory for the cockpit tab: opening the route unpacks the tab's context, copies the
 * start-up services into the screen's dependencies and hands over a second factory that builds the
 * review page on demand.
 */
#include "app/screens/dashboard/dashboard_routes.h"

#include "app/root/main_navigation.h"
#include "app/screens/dashboard/card_swipe_screen.h"
#include "app/screens/dashboard/cockpit_screen.h"
#include "app/services/sharing.h"
#include "app/ui/navigator.h"

namespace vostrel::app {

void registerDashboardScreens(ScreenRegistry& screens, DashboardEnv env) {
  screens.add(QStringLiteral("/cockpit"), [env](const Route& route) -> QWidget* {
    // The pointer form of any_cast gives null for an argument of another type instead of throwing,
    // so a wrong argument ends in the null return below.
    const auto* tab = std::any_cast<MainTabContext>(&route.argument);
    if (!tab || !tab->container || !env.core || !env.settings || !env.timers) return nullptr;
    CockpitScreenDeps d;
    d.model.container = tab->container;
    d.model.core = env.core;
    d.model.settings = env.settings;
    d.model.timers = env.timers;
    d.model.dataRevision = env.dataRevision;
    d.model.onboardingSeeded = env.onboardingSeeded;
    d.makeReview = [env](const CardSwipeConfig& config) -> QWidget* {
      CardSwipeDeps r;
      r.core = env.core;
      r.timers = env.timers;
      r.carousel = env.carousel;
      // Without a plugin sharePng stays an empty function.
      if (engine::SharePlugin* share = env.share) {
        r.sharePng = [share](const QByteArray& png) { return PageImageShareService::sharePng(png, "card", *share); };
      }
      return new OverdueCardSwipeScreen(config, std::move(r));
    };
    return new CockpitScreen(std::move(d));
  });
}

}  // namespace vostrel::app
