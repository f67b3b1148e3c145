#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/models/task.h"
#include "app/state/state.h"
#include "app/support/timers.h"

namespace vostrel::engine {
class PreferencesPlugin;
}

namespace vostrel::app {

class CoreService;

struct DevModeState {
  int tapCount = 0;
  bool enabled = false;
  bool operator==(const DevModeState&) const = default;
};

// Developer mode: five taps on the about icon, each within 3 s of the last, turn it on; it is
// kept in the preferences under "dev_mode_enabled".
class DevModeNotifier final : public Notifier<DevModeState> {
 public:
  static constexpr const char* kKey = "dev_mode_enabled";
  DevModeNotifier(engine::PreferencesPlugin* prefs, std::function<QDateTime()> now,
                  std::function<void()> endPickMode = {});
  Result<Unit> handleTap();
  Result<Unit> setEnabled(bool on);

 private:
  Result<Unit> persist(bool on);
  engine::PreferencesPlugin* prefs_;
  std::function<QDateTime()> now_;
  std::function<void()> endPickMode_;
  QDateTime lastTapAt_ = QDateTime::fromMSecsSinceEpoch(0);
};

// The page titles the bug report names its pages by.
std::string bugPageTitle(const std::string& route);
// "2025-03-05 09:04:07"
std::string bugTimeText(const QDateTime& local);

// The report prompt after a shake, and the report itself as a task "bug:<page>".
class ShakeFeedbackNotifier final : public Notifier<bool> {
 public:
  static constexpr std::int64_t kCoolDownMs = 3000;
  struct Deps {
    Timers* timers = nullptr;
    std::function<QDateTime()> now;
    // "<version>+<build>", or nothing when the package cannot be read.
    std::function<std::optional<std::string>()> appVersion;
    std::string gitRevision;
    std::string platform;  // "linux <version>"
    std::function<Future<Task>(const std::string& title, const std::string& description, const QDateTime& day)> create;
  };
  explicit ShakeFeedbackNotifier(Deps deps) : deps_(std::move(deps)) {}

  bool coolingDown() const { return coolingDown_; }
  void trigger();
  void dismiss();
  Future<Task> confirm(const std::string& route);
  // The description of a report for `route` at `now`.
  std::string description(const std::string& route, const QDateTime& now);

  // The core's task creation for `create`.
  static std::function<Future<Task>(const std::string&, const std::string&, const QDateTime&)> coreCreate(
      CoreService& core);

 private:
  Deps deps_;
  bool coolingDown_ = false;
  std::optional<std::string> appInfoText_;
  std::vector<std::unique_ptr<TimerHandle>> coolDowns_;
};

// Task uuids whose AI tag suggestion runs; every change publishes a new set.
class AiTagGenerationNotifier final : public Notifier<std::set<std::string>> {
 public:
  const std::set<std::string>& start(const std::string& uuid);
  const std::set<std::string>& done(const std::string& uuid);
};

}  // namespace vostrel::app
