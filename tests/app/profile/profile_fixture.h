/*
 * Gives the profile tests one set-up on the real core: a settings backend that can hold or fail
 * requests, a settings store on top of it and timers moved by hand. The fixture points the polling
 * configuration at the store, so its reads and writes pass through the store and the backend to
 * the core, and the destructor undoes this. Tests can also go round the store to plant a value or
 * to see what really reached the core.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/state/cockpit_providers.h"
#include "app/state/settings_store.h"
#include "app/sync/poller.h"
#include "app/sync/sync_mode.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app::profile_test {

using testing::StartedCore;
using testing::waitUntil;

// The real core's settings with failures and held answers on demand: a held write waits until
// the test lets it through (or fails it).
class ControlledBackend final : public SettingsBackend {
 public:
  explicit ControlledBackend(CoreService& core) : real_(core) {}

  Future<std::map<std::string, std::string>> fetchAll() override {
    if (failReads) return Future<std::map<std::string, std::string>>::done(fail(CoreError::plain("读失败")));
    return real_.fetchAll();
  }
  Future<std::optional<std::string>> fetchOne(const std::string& key) override {
    if (failReads) return Future<std::optional<std::string>>::done(fail(CoreError::plain("读失败")));
    return real_.fetchOne(key);
  }
  Future<Unit> put(const std::string& key, const std::string& value) override {
    // Every write is recorded first, whatever becomes of it. Failing comes before holding: with
    // failNextPuts at 1 and holdPuts on, the first write fails at once and the second is held.
    puts.emplace_back(key, value);
    if (failNextPuts > 0) {
      --failNextPuts;
      return Future<Unit>::done(fail(CoreError::plain("写失败")));
    }
    if (!holdPuts) return real_.put(key, value);
    held_.push_back({key, value, Promise<Unit>()});
    return held_.back().done.future();
  }

  size_t heldCount() const { return held_.size(); }
  // Lets the oldest held write reach the core, or fails it.
  void releaseOldest(bool succeed = true) {
    ASSERT_FALSE(held_.empty());
    // The copy outlives pop_front, and settling its promise also settles the future that put
    // handed out.
    Held h = held_.front();
    held_.pop_front();
    if (!succeed) {
      h.done.reject(CoreError::plain("写失败"));
      return;
    }
    // Waits for the core before settling, so the value is stored by the time the writer hears of
    // it. An error from the core is passed on as it is.
    auto r = StartedCore::wait(real_.put(h.key, h.value));
    h.done.settle(r);
  }
  // Ignores failReads, so a test can look at the stored value while reads are failing.
  Future<std::optional<std::string>> readReal(const std::string& key) { return real_.fetchOne(key); }

  bool holdPuts = false;
  bool failReads = false;
  int failNextPuts = 0;
  std::vector<std::pair<std::string, std::string>> puts;

 private:
  struct Held {
    std::string key;
    std::string value;
    Promise<Unit> done;
  };
  CoreSettingsBackend real_;
  std::deque<Held> held_;
};

class ProfileFixture : public ::testing::Test {
 protected:
  ProfileFixture() {
    auto& poll = SyncPollConfig::instance();
    // These functions capture this fixture but sit in an object shared by the whole program, so
    // they must not outlive it. The destructor's reset takes care of that.
    poll.readFn = [this](const std::string& key) { return settings.get(key); };
    poll.writeFn = [this](const std::string& key, const std::string& value) { return settings.set(key, value); };
    SyncMode::instance().enabled().set(true);
  }
  ~ProfileFixture() override {
    SyncPollConfig::resetForTest();
    SyncMode::instance().enabled().set(false);
  }

  // Writes straight to the core and forgets the store's copy.
  void store(const std::string& key, const std::string& value) {
    // A backend of its own, so the write is neither recorded in puts nor held or failed.
    CoreSettingsBackend direct(core);
    StartedCore::value(direct.put(key, value));
    // The store is given this generation number to compare, and the bump tells it that its copy is
    // out of date.
    core.bumpSettingsGeneration();
  }
  std::optional<std::string> stored(const std::string& key) { return StartedCore::value(backend.readReal(key)); }

  Task made(const std::string& title) {
    NewTask t;
    t.title = title;
    return StartedCore::value(TaskFacade(core).createTask(TraceContext::create(), t));
  }

  template <class W = QLabel>
  static W* child(const QObject* root, const QString& name) {
    return root->findChild<W*>(name);
  }
  // The text of the value label inside the row called `row`.
  static QString rowValue(const QWidget* root, const char* row) {
    const auto* r = root->findChild<QWidget*>(row);
    const auto* v = r ? r->findChild<QLabel*>("rowValue") : nullptr;
    // A missing row or label gives a text that shows up in the failed comparison, where a null
    // pointer would end the run.
    return v ? v->text() : QStringLiteral("<none>");
  }

  // Members are initialised in this order: the backend needs the core, and the store needs both.
  CoreService& core = StartedCore::get();
  ControlledBackend backend{core};
  SettingsStore settings{backend, [this] { return core.settingsGeneration(); }};
  testing::ManualTimers timers;
  CardCarouselConfig carousel;
  std::vector<QString> snacks;
};

}  // namespace vostrel::app::profile_test
