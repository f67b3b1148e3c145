#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

#include "app/core_bridge/core_service.h"
#include "app/platform/platform_shim.h"
#include "tests/app/support/test_support.h"

namespace vostrel::testing {

// The real core on a temporary HOME, started on first use and closed when the program ends.
class StartedCore {
 public:
  static app::CoreService& get() {
    static StartedCore* s = [] {
      auto* c = new StartedCore();
      ::testing::AddGlobalTestEnvironment(new Closer(c));
      return c;
    }();
    return *s->core;
  }

  // Closes the core and opens it again on the same database, as settings read at start-up need.
  static void reopen() {
    auto& c = get();
    const std::string path = c.dbPath();
    ASSERT_TRUE(c.close().has_value());
    auto started = wait(c.init(path));
    ASSERT_TRUE(started) << started.error().text();
  }

  template <class T>
  static app::Result<T> wait(app::Future<T> f) {
    if (!waitUntil([&] { return f.ready(); }, 30000)) return app::fail(app::CoreError::plain("never completed"));
    return f.result();
  }
  // The answer of a call the test needs to succeed; a failure ends the test with its text.
  template <class T>
  static T value(app::Future<T> f) {
    auto r = wait(std::move(f));
    if (!r) throw std::runtime_error(r.error().text());
    return *r;
  }

 private:
  struct Closer : ::testing::Environment {
    explicit Closer(StartedCore* c) : c(c) {}
    void TearDown() override {
      if (c->core) (void)c->core->close();
      c->core.reset();
    }
    StartedCore* c;
  };

  StartedCore() {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
    app::CoreServiceDeps d;
    auto bound = app::bindCoreExports(app::platform::loadCoreLibrary());
    EXPECT_TRUE(bound) << bound.error().text();
    d.bindings = *bound;
    d.timers = &timers;
    d.events = &events;
    std::string logs = home.path().toStdString() + "/logs";
    d.logDirectory = [logs] { return app::Result<std::string>(logs); };
    core = std::make_unique<app::CoreService>(std::move(d));
    QDir(home.path()).mkpath("data");
    auto started = wait(core->init(home.path().toStdString() + "/data/vostrel.db"));
    EXPECT_TRUE(started) << started.error().text();
  }

  QTemporaryDir home;
  app::QtTimers timers;
  app::EventBridge events;
  std::unique_ptr<app::CoreService> core;
};

}  // namespace vostrel::testing
