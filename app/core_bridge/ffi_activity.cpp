/*
 * Counts visible timed calls and declared operations and drives one status indicator from them.
 * Starting either kind discards a pending settle timer; when both counts are zero a 250 ms timer
 * starts, and settleNow then reports the whole burst as failed, quiet or complete.
 */
#include "app/core_bridge/ffi_activity.h"

#include "app/core_bridge/app_logger.h"

namespace vostrel::app {

FfiCallHandle::~FfiCallHandle() {
  visibility_.reset();
}

void FfiCallHandle::cancel() {
  if (ended_) return;
  ended_ = true;
  visibility_.reset();
  FfiActivity* activity = activity_;
  activity_ = nullptr;
  // Only a call that outlasted its 200 ms delay was counted, so ending a 50 ms call leaves
  // visibleCalls_ alone.
  if (visible_ && activity) activity->ffiEnd();
}

FfiActivity::FfiActivity(Timers& timers)
    : timers_(timers),
      controller_(timers, [](const std::string& text) { freshLogger().info("[FfiActivity] " + text); }) {}

std::shared_ptr<FfiCallHandle> FfiActivity::beginTimedCall(bool tracked) {
  std::shared_ptr<FfiCallHandle> handle(new FfiCallHandle());
  // An untracked handle keeps ended_ true, so its cancel does nothing.
  if (!tracked) return handle;
  handle->ended_ = false;
  handle->activity_ = this;
  std::weak_ptr<FfiCallHandle> weak = handle;
  handle->visibility_ = timers_.start(200, [weak] {
    auto h = weak.lock();
    if (!h || h->ended_) return;
    h->visible_ = true;
    h->activity_->ffiBegin();
  });
  return handle;
}

void FfiActivity::ffiBegin() {
  ++visibleCalls_;
  onActivityStart();
}

void FfiActivity::ffiEnd() {
  --visibleCalls_;
  maybeScheduleSettle();
}

void FfiActivity::declaredBegin() {
  ++declared_;
  onActivityStart();
}

void FfiActivity::declaredEnd(bool failed, std::optional<std::string> message) {
  if (message) pendingMessage_ = std::move(message);
  if (failed) failed_ = true;
  --declared_;
  maybeScheduleSettle();
}

void FfiActivity::onActivityStart() {
  settleTimer_.reset();
  if (controller_.state() == StatusIslandState::running) {
    // Carries the text on show into the resumed burst, unless newer text or a failure is already
    // waiting.
    if (controller_.message() && !pendingMessage_ && !failed_) pendingMessage_ = controller_.message();
    controller_.notifyActivityResumed();
  } else {
    controller_.startForwardTimer();
  }
}

void FfiActivity::maybeScheduleSettle() {
  if (visibleCalls_ != 0 || declared_ != 0) return;
  settleTimer_ = timers_.start(250, [this] { settleNow(); });
}

void FfiActivity::settleNow() {
  bool failed = std::exchange(failed_, false);
  std::optional<std::string> message = std::exchange(pendingMessage_, std::nullopt);
  // Failure wins: success text from another operation in the same burst is dropped.
  if (failed) {
    controller_.fail();
  } else if (!message) {
    controller_.finishQuietly();
  } else {
    controller_.complete(std::move(message));
  }
}

}  // namespace vostrel::app
