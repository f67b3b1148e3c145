/*
 * Wires the statistics screens to the app's navigation, once by name in the registry and once as
 * callbacks that push a tracked route. In both cases a lambda fills the screen's dependency struct
 * when the page is built, not when it is registered. The lambdas keep the addresses of the core
 * and the timers, so both must outlive the registry and every copy of the openers.
 */
#include "app/screens/stats/stats_routes.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/config/operator_values.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/clipboard.h"
#include "app/screens/stats/log_screens.h"
#include "app/screens/stats/nav_log_screen.h"
#include "app/ui/navigator.h"

namespace vostrel::app {

namespace {

// One instance for the process, created on first use; screens hold its raw pointer, which stays
// valid when they close.
platform::Clipboard& systemClipboard() {
  static platform::SystemClipboard clipboard;
  return clipboard;
}

void pushOn(QWidget* from, const NavPage& page, PageBuilder builder) {
  Navigator* nav = from ? Navigator::of(from) : nullptr;
  if (nav) (void)nav->push(trackedRoute(page, std::move(builder)));
}

LogScreenDeps logDeps(CoreService* core, Timers* timers) {
  LogScreenDeps d;
  d.core = core;
  d.timers = timers;
  d.clipboard = &systemClipboard();
  return d;
}

}  // namespace

void registerStatsScreens(ScreenRegistry& screens, CoreService& core, Timers& timers) {
  CoreService* c = &core;
  Timers* t = &timers;
  screens.add(QStringLiteral("nav_log"), [c, t](const Route&) -> QWidget* {
    NavLogScreenDeps d;
    d.core = c;
    d.timers = t;
    d.clipboard = &systemClipboard();
    return new NavLogScreen(std::move(d));
  });
}

StatsOpeners statsOpeners(CoreService& core, Timers& timers) {
  CoreService* c = &core;
  Timers* t = &timers;
  StatsOpeners o;
  // The builder copies both strings, since it may run after the caller's references have ended.
  o.rpcLatency = [c, t](QWidget* from, const std::string& module, const std::string& method) {
    pushOn(from, NavPages::moduleLatency,
           [c, t, module, method]() -> QWidget* { return new RpcLatencyScreen(logDeps(c, t), module, method); });
  };
  o.aiResponseTime = [c, t](QWidget* from) {
    pushOn(from, NavPages::aiLatency, [c, t]() -> QWidget* { return new AiRtScreen(logDeps(c, t)); });
  };
  o.balanceHistory = [c, t](QWidget* from) {
    pushOn(from, NavPages::aiBalance, [c, t]() -> QWidget* {
      LogScreenDeps d = logDeps(c, t);
      d.topUpBase = QString::fromUtf8(operator_values::kAiTopUpBase);
      d.openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
      return new BalanceHistoryScreen(std::move(d));
    });
  };
  // Copied after rpcLatency is set: an earlier copy would be an empty function that throws when
  // called. It is a copy because `o` is a local that this function returns.
  auto latency = o.rpcLatency;
  o.rpcLog = [c, t, latency](QWidget* from) {
    pushOn(from, NavPages::rpcStats, [c, t, latency]() -> QWidget* {
      LogScreenDeps d = logDeps(c, t);
      d.openLatency = latency;
      return new RpcLogScreen(std::move(d));
    });
  };
  o.navLog = [c, t](QWidget* from) {
    pushOn(from, NavPages::operationLog, [c, t]() -> QWidget* {
      NavLogScreenDeps d;
      d.core = c;
      d.timers = t;
      d.clipboard = &systemClipboard();
      return new NavLogScreen(std::move(d));
    });
  };
  o.uploadStats = [c, t](QWidget* from) {
    pushOn(from, NavPages::cosUploadStats, [c, t]() -> QWidget* { return new UploadStatsScreen(logDeps(c, t)); });
  };
  return o;
}

}  // namespace vostrel::app
