/*
 * Turns navigation into log rows and a small record of what is on screen. Page and control events
 * funnel into one write function, which hands them to the core's log or reports a failure on a
 * console sink. Of the navigator observers, one logs page entries and exits, one tells subscribed
 * screens they were covered or uncovered and tracks open task details, and one remembers the front
 * route's name. The tracking state is one process-wide object, so a core has to be attached before
 * rows can reach the log.
 */
#include "app/nav/nav_tracking.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/log_facade.h"
#include "app/models/task.h"

namespace vostrel::app {

namespace {

struct TrackingState {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  ConsoleSink console = debugConsole();
  std::function<void(const NavPage&)> pageObserver;
  // A pending one-shot timer per control; an entry is replaced, never removed.
  std::map<std::string, std::unique_ptr<TimerHandle>> debounce;
};

// The function-local static is built on first use, so the default sink is ready whichever static
// method is called first.
TrackingState& tracking() {
  static TrackingState s;
  return s;
}

std::string text(const QString& s) {
  return s.toStdString();
}

}  // namespace

namespace NavPages {
const NavPage* byId(std::string_view id) {
  // Built once, on the first call. The keys are views of the registry's ids, so those strings must
  // outlive the map; if two pages shared an id, emplace would keep the first.
  static const auto map = [] {
    std::unordered_map<std::string_view, const NavPage*> m;
    for (const NavPage* p : kAll) m.emplace(p->id, p);
    return m;
  }();
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

const NavPage* byRoute(std::string_view route) {
  static const auto map = [] {
    std::unordered_map<std::string_view, const NavPage*> m;
    for (const NavPage* p : kAll) {
      if (p->hasRoute()) m.emplace(p->route, p);
    }
    return m;
  }();
  // Pages without a route are left out of the map, and an unnamed route matches no page.
  if (route.empty()) return nullptr;
  auto it = map.find(route);
  return it == map.end() ? nullptr : it->second;
}
}  // namespace NavPages

namespace NavControls {
const NavControl* byId(std::string_view id) {
  static const auto map = [] {
    std::unordered_map<std::string_view, const NavControl*> m;
    for (const NavControl* c : kAll) m.emplace(c->id, c);
    return m;
  }();
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}
}  // namespace NavControls

void NavTracking::attach(CoreService* core, Timers* timers) {
  tracking().core = core;
  tracking().timers = timers;
  if (!timers) tracking().debounce.clear();
}

void NavTracking::setConsole(ConsoleSink console) {
  // An empty sink falls back to the debug console, so the stored one can be called without a
  // check.
  tracking().console = console ? std::move(console) : debugConsole();
}

void NavTracking::setPageObserver(std::function<void(const NavPage&)> observer) {
  tracking().pageObserver = std::move(observer);
}

void NavTracking::enter(const NavPage& page) {
  // Runs before the write, so the observer hears of entries even when no core is attached.
  if (tracking().pageObserver) tracking().pageObserver(page);
  write("page_enter", page, nullptr);
}

void NavTracking::leave(const NavPage& page) {
  write("page_leave", page, nullptr);
}

void NavTracking::tap(const NavControl& control) {
  if (!control.page) {
    tracking().console("[NavLog FFI error] control without a page: " + control.toString());
    return;
  }
  write("action", *control.page, &control);
}

void NavTracking::tapGlobal(const NavPage& page) {
  write("action", page, &NavControls::globalNewTask);
}

void NavTracking::tapDebounced() {
  TrackingState& s = tracking();
  if (!s.timers) {
    s.console("[NavLog FFI error] no timers for the debounced tap");
    return;
  }
  const std::string key(NavControls::tasksSearch.id);
  // Storing the new handle replaces the previous one for this key, so each tap restarts the wait:
  // taps at 0 and 500 ms give one row at 1300 ms. The callback goes through tap, so the row goes
  // to whichever core is attached when it fires.
  s.debounce[key] = s.timers->start(kDebounceMs, [] { tap(NavControls::tasksSearch); });
}

void NavTracking::write(const char* eventType, const NavPage& page, const NavControl* control) {
  TrackingState& s = tracking();
  try {
    // Thrown only to reach the handler below, so a missing core is reported like a failed log call
    // and does not reach the caller.
    if (!s.core) throw std::runtime_error("core service not started");
    // ordered_json keeps insertion order, so route precedes action_label. Entering a page that has
    // no route leaves the object empty, and nullopt is passed instead of {}.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    if (page.hasRoute()) extra["route"] = std::string(page.route);
    if (control) extra["action_label"] = std::string(control->actionLabel);
    LogFacade(*s.core).logNavigation(control ? std::string(control->id) : std::string(), eventType,
                                     extra.empty() ? std::nullopt : std::optional(extra), std::string(page.title),
                                     std::string(page.id));
  } catch (const std::exception& e) {
    s.console(std::string("[NavLog FFI error] ") + e.what());
  }
}

Route trackedNamedRoute(const NavPage& page, std::any argument) {
  return Route{QString::fromUtf8(page.route.data(), qsizetype(page.route.size())), std::move(argument),
               QString::fromUtf8(page.id.data(), qsizetype(page.id.size()))};
}

Route trackedRoute(const NavPage& page, PageBuilder builder, std::any argument) {
  Route route = trackedNamedRoute(page, std::move(argument));
  route.builder = std::move(builder);
  return route;
}

// ---------------------------------------------------------------- page events

const NavPage* AppNavigatorObserver::resolveNavPage(const Route& route) {
  // An explicit page id settles the lookup: if it is unknown the result is null, with no second
  // try by name.
  if (!route.navPage.isEmpty()) return NavPages::byId(text(route.navPage));
  return NavPages::byRoute(text(route.name));
}

void AppNavigatorObserver::logPageEvent(bool enter, const Route& route) {
  if (const NavPage* page = resolveNavPage(route)) {
    enter ? NavTracking::enter(*page) : NavTracking::leave(*page);
    return;
  }
  // A root route that resolves to no page is passed over without the warning.
  if (route.name == "/") return;
  freshLogger().warn("[NavTracking] 未埋点路由 route=\"" + text(route.name) +
                     "\" type=Route —— 新增页面请用 TrackedRoute 推入");
}

void AppNavigatorObserver::didPush(const Route& route, const Route*) {
  logPageEvent(true, route);
}

void AppNavigatorObserver::didPop(const Route& route, const Route*) {
  logPageEvent(false, route);
}

void AppNavigatorObserver::didReplace(const Route* newRoute, const Route* oldRoute) {
  if (oldRoute) logPageEvent(false, *oldRoute);
  if (newRoute) logPageEvent(true, *newRoute);
}

void AppNavigatorObserver::didRemove(const Route& route, const Route*) {
  logPageEvent(false, route);
}

// ---------------------------------------------------------------- route-aware observer

namespace {
constexpr const char* kOverlayRoute = "/mermaid-viewer";

std::string nameOf(const Route* r) {
  if (!r || r->name.isEmpty()) return "unnamed";
  return text(r->name);
}

const Task* detailTask(const Route& r) {
  if (r.name != kTaskDetailRoute) return nullptr;
  // The pointer form of any_cast gives null for another type instead of throwing. The result
  // points into the route's argument, so it is valid only while that route lives unchanged.
  return std::any_cast<Task>(&r.argument);
}
}  // namespace

EnhancedRouteObserver::EnhancedRouteObserver() : log_(freshLogger()) {}

EnhancedRouteObserver& enhancedRouteObserver() {
  static EnhancedRouteObserver observer;
  return observer;
}

void EnhancedRouteObserver::subscribe(RouteAware* aware, const QString& routeName) {
  // Entries accumulate: a screen subscribed twice to one name is called twice. The pointer is not
  // owned, so a screen must unsubscribe before it is destroyed.
  subscribers_.emplace(routeName, aware);
}

void EnhancedRouteObserver::unsubscribe(RouteAware* aware) {
  std::erase_if(subscribers_, [aware](const auto& e) { return e.second == aware; });
}

std::string EnhancedRouteObserver::argumentSummary(const std::any& argument) {
  if (!argument.has_value()) return "null";
  if (const Task* t = std::any_cast<Task>(&argument)) return "Task(uuid=" + t->uuid() + ", title=" + t->title() + ")";
  const auto mapKeys = [](const auto& keys) {
    std::string joined;
    for (const auto& k : keys) joined += (joined.empty() ? "" : ",") + k;
    return "Map(keys=" + joined + ")";
  };
  // Only a JSON object has keys to list; an array or number falls through to the type name at the
  // end.
  if (const auto* j = std::any_cast<nlohmann::json>(&argument); j && j->is_object()) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : j->items()) keys.push_back(k);
    return mapKeys(keys);
  }
  if (const auto* m = std::any_cast<std::map<std::string, std::string>>(&argument)) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : *m) keys.push_back(k);
    return mapKeys(keys);
  }
  return argument.type().name();
}

void EnhancedRouteObserver::notify(const Route* covered, bool pushed) {
  if (!covered) return;
  auto [from, to] = subscribers_.equal_range(covered->name);
  // Copied first because a callback may unsubscribe, which could invalidate the iterators being
  // walked.
  std::vector<RouteAware*> targets;
  for (auto it = from; it != to; ++it) targets.push_back(it->second);
  for (RouteAware* a : targets) pushed ? a->didPushNext() : a->didPopNext();
}

void EnhancedRouteObserver::track(const Route& route, const char* suffix) {
  const Task* t = detailTask(route);
  if (!t) return;
  activeTaskDetail_.insert(t->uuid());
  log_.info(std::string("[ROUTE-OBS] track task-detail") + suffix + ": uuid=" + t->uuid() +
            " activeCount=" + std::to_string(activeTaskDetail_.size()));
}

void EnhancedRouteObserver::untrack(const Route& route, const char* suffix) {
  const Task* t = detailTask(route);
  if (!t) return;
  activeTaskDetail_.erase(t->uuid());
  log_.info(std::string("[ROUTE-OBS] untrack task-detail") + suffix + ": uuid=" + t->uuid() +
            " activeCount=" + std::to_string(activeTaskDetail_.size()));
}

void EnhancedRouteObserver::didPush(const Route& route, const Route* previous) {
  // An overlay does not count as covering the page beneath, so that page is not told. didPop uses
  // the same test; if the two differed, a screen could get didPopNext without a matching
  // didPushNext.
  if (route.overlay || route.name == kOverlayRoute) {
    log_.info("[ROUTE-OBS] didPush: name=" + nameOf(&route) + " (临时浮层，不通知下层页面)");
    return;
  }
  notify(previous, true);
  log_.info("[ROUTE-OBS] didPush: name=" + nameOf(&route) + " args=" + argumentSummary(route.argument));
  track(route, "");
}

void EnhancedRouteObserver::didPop(const Route& route, const Route* previous) {
  if (route.overlay || route.name == kOverlayRoute) {
    log_.info("[ROUTE-OBS] didPop: name=" + nameOf(&route) + " (临时浮层，不通知下层页面)");
    return;
  }
  notify(previous, false);
  log_.info("[ROUTE-OBS] didPop: name=" + nameOf(&route));
  untrack(route, "");
}

void EnhancedRouteObserver::didReplace(const Route* newRoute, const Route* oldRoute) {
  log_.info("[ROUTE-OBS] didReplace: old=" + nameOf(oldRoute) + " new=" + nameOf(newRoute));
  // Old before new matters when both show the same task: with uuid "a" on both, erase then insert
  // leaves "a" in the set, while the reverse order would lose it.
  if (oldRoute) untrack(*oldRoute, " (replace)");
  if (newRoute) track(*newRoute, " (replace)");
}

void EnhancedRouteObserver::didRemove(const Route& route, const Route*) {
  log_.info("[ROUTE-OBS] didRemove: name=" + nameOf(&route));
  untrack(route, " (remove)");
}

// ---------------------------------------------------------------- front route

BugFeedbackRouteObserver& BugFeedbackRouteObserver::instance() {
  static BugFeedbackRouteObserver observer;
  return observer;
}

void BugFeedbackRouteObserver::didPush(const Route& route, const Route*) {
  // An unnamed route leaves the last known name in place: pushing one over "/settings" keeps
  // "/settings".
  if (!route.name.isEmpty()) current_ = route.name;
  console_("[RouteObserver] didPush: " + text(route.name) + " -> " + text(current_));
}

void BugFeedbackRouteObserver::didPop(const Route&, const Route* previous) {
  // The uncovered route becomes the front one; if it is absent or unnamed, the name stays as it
  // was.
  if (previous && !previous->name.isEmpty()) current_ = previous->name;
  console_("[RouteObserver] didPop: " + (previous ? text(previous->name) : std::string("null")) + " -> " +
           text(current_));
}

void BugFeedbackRouteObserver::didReplace(const Route* newRoute, const Route*) {
  if (newRoute && !newRoute->name.isEmpty()) current_ = newRoute->name;
  console_("[RouteObserver] didReplace: " + (newRoute ? text(newRoute->name) : std::string("null")) + " -> " +
           text(current_));
}

}  // namespace vostrel::app
