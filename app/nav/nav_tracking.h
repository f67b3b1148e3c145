#pragma once

#include <QString>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "app/core_bridge/app_logger.h"
#include "app/nav/nav_registry.h"
#include "app/support/console.h"
#include "app/support/timers.h"
#include "app/ui/navigator.h"

namespace vostrel::app {

class CoreService;

inline constexpr const char* kTaskDetailRoute = "/task-detail";

// Page entries, exits and control taps into the core's navigation log. Nothing here waits for
// the core or throws to the caller.
class NavTracking {
 public:
  static constexpr std::int64_t kDebounceMs = 800;

  // The core the rows go to and the timers of the debounced tap; null detaches.
  static void attach(CoreService* core, Timers* timers);
  static void setConsole(ConsoleSink console);
  // Told of every page entry as well (the interface's crawl counts the screens it reached).
  static void setPageObserver(std::function<void(const NavPage&)> observer);

  static void enter(const NavPage& page);
  static void leave(const NavPage& page);
  // The control must sit on a page.
  static void tap(const NavControl& control);
  // The global new-task input, on whatever page shows it.
  static void tapGlobal(const NavPage& page);
  // The search control at most once per 800 ms quiet period.
  static void tapDebounced();

 private:
  static void write(const char* eventType, const NavPage& page, const NavControl* control);
};

// A route that carries its page: named by the page's route (unnamed when the page has none),
// logged under the page's id, its screen made by `builder`.
Route trackedRoute(const NavPage& page, PageBuilder builder, std::any argument = {});
Route trackedNamedRoute(const NavPage& page, std::any argument);
// The same, with the screen the route generator makes from the route's name.
template <class Argument = std::any>
  requires(!std::is_invocable_v<Argument&>)
Route trackedRoute(const NavPage& page, Argument&& argument = {}) {
  return trackedNamedRoute(page, std::any(std::forward<Argument>(argument)));
}

// Logs page entries and exits of the routes that carry or name a page.
class AppNavigatorObserver final : public NavigatorObserver {
 public:
  void didPush(const Route& route, const Route* previous) override;
  void didPop(const Route& route, const Route* previous) override;
  void didReplace(const Route* newRoute, const Route* oldRoute) override;
  void didRemove(const Route& route, const Route* previous) override;

  static const NavPage* resolveNavPage(const Route& route);

 private:
  static void logPageEvent(bool enter, const Route& route);
};

// A screen told when another route covers or uncovers its own.
class RouteAware {
 public:
  virtual ~RouteAware() = default;
  virtual void didPushNext() {}
  virtual void didPopNext() {}
};

// The route-aware observer; it also knows which tasks have a detail page open.
class EnhancedRouteObserver final : public NavigatorObserver {
 public:
  EnhancedRouteObserver();

  void subscribe(RouteAware* aware, const QString& routeName);
  void unsubscribe(RouteAware* aware);

  void didPush(const Route& route, const Route* previous) override;
  void didPop(const Route& route, const Route* previous) override;
  void didReplace(const Route* newRoute, const Route* oldRoute) override;
  void didRemove(const Route& route, const Route* previous) override;

  const std::set<std::string>& activeTaskDetailUuids() const { return activeTaskDetail_; }
  // "Task(uuid=…, title=…)", "Map(keys=a,b)", "null" or the type's name.
  static std::string argumentSummary(const std::any& argument);

 private:
  void notify(const Route* covered, bool pushed);
  void track(const Route& route, const char* suffix);
  void untrack(const Route& route, const char* suffix);

  BoundLogger log_;
  std::set<std::string> activeTaskDetail_;
  std::multimap<QString, RouteAware*> subscribers_;
};
// The process-wide instance.
EnhancedRouteObserver& enhancedRouteObserver();

// Which route is in front, for the shake-feedback dialog.
class BugFeedbackRouteObserver final : public NavigatorObserver {
 public:
  static BugFeedbackRouteObserver& instance();

  const QString& currentRoute() const { return current_; }
  void setCurrentRoute(const QString& name) { current_ = name; }
  void setConsole(ConsoleSink console) { console_ = std::move(console); }

  void didPush(const Route& route, const Route* previous) override;
  void didPop(const Route& route, const Route* previous) override;
  void didReplace(const Route* newRoute, const Route* oldRoute) override;

 private:
  QString current_ = "/";
  ConsoleSink console_ = debugConsole();
};

}  // namespace vostrel::app
