#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/status/status_island_controller.h"
#include "app/support/future.h"
#include "app/support/timers.h"

namespace vostrel::app {

class FfiActivity;

// One timed core call: it shows in the indicator only once it has run for 200 ms.
class FfiCallHandle {
 public:
  ~FfiCallHandle();
  // Ends the call; only the first call does anything.
  void cancel();

 private:
  friend class FfiActivity;
  FfiCallHandle() = default;

  FfiActivity* activity_ = nullptr;  // cleared when the handle ends
  std::unique_ptr<TimerHandle> visibility_;
  bool visible_ = false;
  bool ended_ = true;
};

// Turns running core calls and declared operations into one shared progress indicator.
class FfiActivity {
 public:
  explicit FfiActivity(Timers& timers);

  StatusIslandController& controller() { return controller_; }

  std::shared_ptr<FfiCallHandle> beginTimedCall(bool tracked);
  void declaredBegin();
  void declaredEnd(bool failed, std::optional<std::string> message);

 private:
  friend class FfiCallHandle;
  void ffiBegin();
  void ffiEnd();
  void onActivityStart();
  void maybeScheduleSettle();
  void settleNow();

  Timers& timers_;
  StatusIslandController controller_;
  int visibleCalls_ = 0;
  int declared_ = 0;
  std::unique_ptr<TimerHandle> settleTimer_;
  bool failed_ = false;
  std::optional<std::string> pendingMessage_;
};

// Runs an action as one declared operation of the indicator: its success text shows when the
// burst settles; a failure marks the burst failed unless `reportFailure` is false.
template <class T>
Future<T> runStatusOp(FfiActivity& activity, std::optional<std::string> successText,
                      const std::function<Future<T>()>& action, bool reportFailure = true) {
  activity.declaredBegin();
  Promise<T> out;
  action().then([&activity, out, successText, reportFailure](const Result<T>& r) {
    if (r) {
      activity.declaredEnd(false, successText);
    } else {
      activity.declaredEnd(reportFailure, std::nullopt);
    }
    out.settle(r);
  });
  return out.future();
}

}  // namespace vostrel::app
