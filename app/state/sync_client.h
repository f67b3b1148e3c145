#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/state/state.h"
#include "app/support/future.h"

namespace vostrel::app {

enum class SyncRoundTrigger { foreground, manual, poll };

// The application's lifecycle as the sync client hears it.
enum class LifecycleState { resumed, inactive, hidden, paused, detached };
inline LifecycleState lifecycleOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return LifecycleState::resumed;
    case Qt::ApplicationInactive: return LifecycleState::inactive;
    case Qt::ApplicationHidden: return LifecycleState::hidden;
    case Qt::ApplicationSuspended: break;
  }
  return LifecycleState::paused;
}

struct SyncRunSummary {
  std::optional<std::string> error;
};

// What the interface asks of the sync client: switching databases for an account, the tags
// revision that tag lists follow, and a round on return to the foreground.
class SyncClient {
 public:
  virtual ~SyncClient() = default;
  virtual bool enabled() const = 0;
  virtual Future<bool> enterAccount(const std::string& accountUuid, const std::string& name) = 0;
  virtual Future<Unit> leaveAccount() = 0;
  virtual Future<SyncRunSummary> runOnce(SyncRoundTrigger trigger) = 0;
  // Raised after sync rounds that changed tags.
  virtual Observable<std::int64_t>& tagsRevision() = 0;
};

// Head polling: it runs only while the application is in front.
class SyncPoller {
 public:
  virtual ~SyncPoller() = default;
  // Starts or re-evaluates polling.
  virtual void start() = 0;
  virtual void onLifecycleState(LifecycleState state) = 0;
};

// Without sync nothing is polled; the stand-in only follows what it is told, so the wiring
// can be seen.
class SyncOffPoller final : public SyncPoller {
 public:
  void start() override { started_ = true; }
  void onLifecycleState(LifecycleState state) override { state_ = state; }
  bool started() const { return started_; }
  // Whether a poller with sync on would poll now.
  bool inFront() const { return started_ && state_ == LifecycleState::resumed; }
  LifecycleState state() const { return state_; }

 private:
  bool started_ = false;
  LifecycleState state_ = LifecycleState::resumed;
};

// The stand-in while sync is off on the desktop: rounds do nothing and no database switches.
class SyncOffClient final : public SyncClient {
 public:
  bool enabled() const override { return false; }
  Future<bool> enterAccount(const std::string& accountUuid, const std::string&) override {
    if (accountUuid.empty()) return Future<bool>::done(fail(CoreError::state("enterAccount: empty account uuid")));
    return Future<bool>::done(false);
  }
  Future<Unit> leaveAccount() override { return Future<Unit>::done(ok()); }
  Future<SyncRunSummary> runOnce(SyncRoundTrigger) override { return Future<SyncRunSummary>::done(SyncRunSummary{}); }
  Observable<std::int64_t>& tagsRevision() override { return revision_; }

 private:
  Observable<std::int64_t> revision_{0};
};

}  // namespace vostrel::app
