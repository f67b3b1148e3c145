/*
 * Wires the interface together: the constructor fills a StartupDeps with the engine, the timers,
 * the build data and the platform functions, then hands it to a Startup, whose main() runs only
 * when start() is called. The snack bar host and the start-up share the one timers object that
 * AppRoot owns, so the destructor takes the host's pointer back before that object goes.
 */
#include "app/app_root.h"

#include <QApplication>

#include <cstdio>

#include "app/core_bridge/core_bindings.h"
#include "app/config/operator_values.h"
#include "app/platform/network_watch.h"
#include "app/platform/platform_shim.h"
#ifdef VOSTREL_WITH_SELF_TEST
#include "app/selftest/self_test.h"
#endif
#include "app/shell/cli_installer.h"
#include "app/support/json_dates.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"

#ifndef VOSTREL_APP_VERSION
#define VOSTREL_APP_VERSION "0.0.0+0"
#endif
#ifndef VOSTREL_GIT_REVISION
#define VOSTREL_GIT_REVISION "unknown"
#endif
#ifndef VOSTREL_BUILD_TIME
#define VOSTREL_BUILD_TIME "unknown"
#endif

namespace vostrel::app {

AppRoot::AppRoot(engine::Engine& engine) {
  // One theme and one clock for every window of the interface.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::apply(*app);
  // The host keeps a raw pointer to a member of this object, so AppRoot has to stay at one address
  // while it is set.
  SnackBarHost::setTimers(&timers_);
  StartupDeps deps;
  deps.engine = &engine;
  deps.timers = &timers_;
  deps.build = BuildInfo{VOSTREL_APP_VERSION, VOSTREL_GIT_REVISION, VOSTREL_BUILD_TIME, operator_values::kGitBranch};
  // Loading the core library is wrapped in a lambda, so nothing is loaded while the dependencies
  // are being collected.
  deps.bindCore = [] { return bindCoreExports(platform::loadCoreLibrary()); };
  deps.logDirectory = platform::logDirectory;
  deps.temporaryDirectory = platform::temporaryDirectory;
  deps.deviceRawId = platform::deviceRawID;
  deps.showWindowEnv = platform::showWindowEnv;
  deps.showTabEnv = platform::showTabEnv;
  deps.now = [] { return appNow(); };
  deps.console = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  deps.setupLogging = [] { AppLogger::setup(); };
  deps.installErrorHooks = true;
  deps.trayIconPath = QStringLiteral(":/assets/icons/tray_icon_template.png");
  deps.homeDirEnv = platform::homeDirEnv;
  deps.pathEnv = platform::pathEnv;
  deps.bundledCliPath = [] { return bundledCliPath(); };
  deps.pageTransitions = true;
  deps.watchNetwork = platform::watchNetworkChanges;
  startup_ = std::make_unique<Startup>(std::move(deps));
}

AppRoot::~AppRoot() {
  // Runs while timers_ still exists. The members go afterwards in reverse order of declaration,
  // startup_ before timers_, so the start-up never outlives the timers it was given.
  SnackBarHost::setTimers(nullptr);
}

void AppRoot::start() {
  startup_->main();
#ifdef VOSTREL_WITH_SELF_TEST
  // Tests whether the variable is set, not its content, so an empty value starts the self-test
  // too. It comes after main(), once the start-up has been set going.
  if (qEnvironmentVariableIsSet("VOSTREL_SELF_TEST")) selftest::start(qEnvironmentVariable("VOSTREL_SELF_TEST").toStdString());
#endif
}

}  // namespace vostrel::app
