#pragma once

#include <QtCore/qnamespace.h>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/state/state.h"
#include "app/support/future.h"

namespace vostrel::app {

// Why a round runs; its name goes to the core as the trigger text.
enum class SyncRoundTrigger { manual, statusRetry, foreground, firstFrame, editDisplayId, seed, poll };
inline const char* syncTriggerName(SyncRoundTrigger trigger) {
  switch (trigger) {
    case SyncRoundTrigger::manual: return "manual";
    case SyncRoundTrigger::statusRetry: return "statusRetry";
    case SyncRoundTrigger::foreground: return "foreground";
    case SyncRoundTrigger::firstFrame: return "firstFrame";
    case SyncRoundTrigger::editDisplayId: return "editDisplayId";
    case SyncRoundTrigger::seed: return "seed";
    case SyncRoundTrigger::poll: return "poll";
  }
  return "manual";
}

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

// One round as the screens read it. A failed round carries its error and zero counts.
struct SyncRunSummary {
  std::optional<std::string> error;
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;
  std::int64_t rejected = 0;
  std::int64_t stillPending = 0;
  // No round ran: another was in flight, or there was nothing to run it against.
  bool skipped = false;
  // Tasks held back until the server takes all their fields.
  std::int64_t blocked = 0;
  std::int64_t edgesPushed = 0;
  std::int64_t edgesPulled = 0;
  std::int64_t edgeBlocked = 0;
  std::int64_t edgeStillPending = 0;
  bool edgeSyncUnsupported = false;
  // The core loop this call started.
  std::optional<std::string> loopId;
  std::string seedState;
  std::int64_t seedTotal = 0;
  std::int64_t seedDone = 0;
  std::int64_t seedCandidates = 0;
  bool needsSeed = false;
  std::int64_t renumbered = 0;
  std::map<std::string, std::int64_t> rejectedReasons;

  static SyncRunSummary skippedRound() {
    SyncRunSummary s;
    s.skipped = true;
    return s;
  }
  static SyncRunSummary failed(std::string error) {
    SyncRunSummary s;
    s.error = std::move(error);
    return s;
  }
};

// The first upload of local tasks, as the sync client reports it.
struct SeedStatus {
  bool needsSeed = false;
  bool uploading = false;
  // Stopped before it was complete; the banner offers a retry.
  bool stalled = false;
  std::map<std::string, std::int64_t> rejectedReasons;
  std::int64_t total = 0;
  std::int64_t done = 0;
  std::int64_t stillPending = 0;
  bool operator==(const SeedStatus&) const = default;
  SeedStatus withStillPending(std::int64_t n) const {
    if (n < 0 || n == stillPending) return *this;
    SeedStatus c = *this;
    c.stillPending = n;
    return c;
  }
};

// What one first upload did; `error` is a failure, "timeout", "no_loop_id", "failed" or the
// loop's error text.
struct SeedSummary {
  std::int64_t total = 0;
  std::int64_t done = 0;
  std::int64_t marked = 0;
  std::int64_t renumbered = 0;
  bool stalled = false;
  bool blockedByMigration = false;
  std::int64_t rejected = 0;
  std::map<std::string, std::int64_t> rejectedReasons;
  std::optional<std::string> error;
};
using SeedRunSummary = SeedSummary;

// The display numbers the cloud hands out after a push, as the task badges follow them.
class CloudNumberWatch {
 public:
  virtual ~CloudNumberWatch() = default;
  // Raised when numbers arrived (the task list reloads).
  virtual Observable<std::int64_t>& tick() = 0;
  // Raised whenever the waiting set or the received numbers change (the badges repaint).
  virtual Observable<std::int64_t>& revision() = 0;
  virtual bool isWaiting(const std::string& taskUuid) const = 0;
  virtual std::optional<std::int64_t> receivedDisplayId(const std::string& taskUuid) const = 0;
  // False when nothing was received.
  virtual bool receivedDidOffline(const std::string& taskUuid) const = 0;
};

// Without sync no number is expected and none arrives.
class NoCloudNumberWatch final : public CloudNumberWatch {
 public:
  Observable<std::int64_t>& tick() override { return tick_; }
  Observable<std::int64_t>& revision() override { return revision_; }
  bool isWaiting(const std::string&) const override { return false; }
  std::optional<std::int64_t> receivedDisplayId(const std::string&) const override { return std::nullopt; }
  bool receivedDidOffline(const std::string&) const override { return false; }

 private:
  Observable<std::int64_t> tick_{0};
  Observable<std::int64_t> revision_{0};
};

// What the interface asks of the sync client: switching databases for an account, rounds and
// their summaries, the counters screens reload on, and the cloud's display numbers.
class SyncClient {
 public:
  virtual ~SyncClient() = default;
  virtual bool enabled() const = 0;
  // What the profile shows for the mode.
  QString modeLabel() const { return enabled() ? QStringLiteral("联网同步") : QStringLiteral("本地离线"); }

  virtual Future<bool> enterAccount(const std::string& accountUuid, const std::string& name) = 0;
  virtual Future<Unit> leaveAccount() = 0;
  // Never fails: a failure comes back in the summary's error; a call while a round runs
  // answers at once with a skipped summary.
  virtual Future<SyncRunSummary> runOnce(SyncRoundTrigger trigger) = 0;
  // Stops the core's sync loop; with `wait`, answers once a running round has ended.
  virtual Future<Unit> stopLoop(bool wait) = 0;
  // The one automatic round of a launch: true only the first time it is asked while sync is
  // on; while sync is off it answers false and leaves the slot free.
  virtual bool consumeAutoSyncSlot() = 0;
  // Raised when a round moved task data; the task and dashboard screens reload on it.
  virtual Observable<std::int64_t>& revision() = 0;
  // Raised after sync rounds that may have changed tags.
  virtual Observable<std::int64_t>& tagsRevision() = 0;
  virtual CloudNumberWatch& cloudNumbers() = 0;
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

// The stand-in while sync is off on the desktop, answering as a signed-out device: no round
// runs (each is skipped), no database switches, no automatic round, nothing ever changes.
class SyncOffClient final : public SyncClient {
 public:
  bool enabled() const override { return false; }
  Future<bool> enterAccount(const std::string& accountUuid, const std::string&) override {
    if (accountUuid.empty()) return Future<bool>::done(fail(CoreError::state("enterAccount: empty account uuid")));
    return Future<bool>::done(false);
  }
  Future<Unit> leaveAccount() override { return Future<Unit>::done(ok()); }
  Future<SyncRunSummary> runOnce(SyncRoundTrigger) override {
    return Future<SyncRunSummary>::done(SyncRunSummary::skippedRound());
  }
  Future<Unit> stopLoop(bool) override { return Future<Unit>::done(ok()); }
  bool consumeAutoSyncSlot() override { return false; }
  Observable<std::int64_t>& revision() override { return revision_; }
  Observable<std::int64_t>& tagsRevision() override { return tagsRevision_; }
  CloudNumberWatch& cloudNumbers() override { return numbers_; }

 private:
  Observable<std::int64_t> revision_{0};
  Observable<std::int64_t> tagsRevision_{0};
  NoCloudNumberWatch numbers_;
};

}  // namespace vostrel::app
