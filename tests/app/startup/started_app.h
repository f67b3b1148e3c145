// The desktop's whole start-up over the real core in a temporary home: what the started-app test
// programs share. A fixture derives from a gtest fixture and this, points the home (and, if it has
// one, the fake cloud) at itself, and calls start(). Timers is the clock the start-up is given.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core_bridge/core_bindings.h"
#include "app/platform/platform_shim.h"
#include "app/screens/account/account_routes.h"
#include "app/startup/startup.h"
#include "app/support/timers.h"
#include "app/sync/controller.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/test_support.h"

namespace vostrel::testing {

template <class Timers = app::QtTimers>
class StartedApp {
 protected:
  struct Options {
    std::optional<std::string> tab;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    std::function<void(const std::string&)> console = [](const std::string&) {};
  };

  // HOME and XDG_DATA_HOME in the temporary home; the cloud and object storage at cloudUrl when
  // given, so nothing leaves loopback.
  void useHome(const std::string& cloudUrl = {}) {
    std::vector<const char*> names{"HOME", "XDG_DATA_HOME"};
    if (!cloudUrl.empty()) names.insert(names.end(), {"VOSTREL_CLOUD_TEST_BASE", "VOSTREL_COS_TEST_BASE"});
    for (const char* name : names) saved_.emplace_back(name, qgetenv(name));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    if (!cloudUrl.empty()) {
      qputenv("VOSTREL_CLOUD_TEST_BASE", QByteArray::fromStdString(cloudUrl));
      qputenv("VOSTREL_COS_TEST_BASE", QByteArray::fromStdString(cloudUrl));
    }
  }

  void start(Options o) {
    app::StartupDeps d;
    d.engine = &engine;
    d.timers = &timers;
    d.build = {"0.1.0+1", "abcdef012", "2026/03/05 09:04"};
    d.bindCore = [] { return app::bindCoreExports(app::platform::loadCoreLibrary()); };
    const std::string logs = home.path().toStdString() + "/logs";
    d.logDirectory = [logs] { return app::Result<std::string>(logs); };
    const std::string tmp = home.path().toStdString();
    d.temporaryDirectory = [tmp] { return tmp; };
    d.deviceRawId = [] { return std::string(); };
    d.showWindowEnv = [] { return std::optional<std::string>(); };
    d.showTabEnv = [tab = o.tab] { return tab; };
    d.now = std::move(o.now);
    d.console = std::move(o.console);
    startup = std::make_unique<app::Startup>(std::move(d));
    startup->main();
  }

  // Stops the sync loop when it ran, closes the core and puts the environment back.
  void stop(bool stopSync = true) {
    if (startup && startup->core()) {
      if (stopSync) {
        auto stopped = app::SyncController::instance().stopLoop(true);
        (void)waitUntil([&] { return stopped.ready(); }, 30000);
      }
      (void)startup->core()->close();
    }
    startup.reset();
    engine.shutdown();
    app::resetAccountScreens();
    app::shutdownSyncClient();
    for (const auto& [name, value] : saved_) qputenv(name, value);
    saved_.clear();
  }

  QTemporaryDir home;
  FakeEngine engine;
  Timers timers;
  std::unique_ptr<app::Startup> startup;

 private:
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

}  // namespace vostrel::testing
