/*
 * Routes update traffic both ways between an updater controller and a method channel. Calls from
 * the channel reach the controller through handle(), while the controller's delegate callbacks
 * become text events in emitEvent(). That function logs an event, then either sends it through the
 * sink or queues it until a registerUpdateEventSink call flushes the queue. The channel and the
 * controller may be set up in either order, since code that needs one tests for it first.
 */
#include "runner/updater_bridge.h"

#include "runner/logging.h"

namespace vostrel::runner {

UpdaterBridge::UpdaterBridge(std::function<void()> activateApp) : activateApp_(std::move(activateApp)) {}

void UpdaterBridge::installChannel(channel::Messenger& messenger) {
  auto channel =
      std::make_shared<channel::MethodChannel>(messenger, channel::Side::native, std::string(channel::kUpdateChannel));
  // The sink's copy of the shared pointer keeps the channel alive after this function returns.
  eventSink_ = [channel](const std::string& level, const std::string& message) {
    channel->invokeMethod("updateEvent", nlohmann::json{{"level", level}, {"message", message}});
  };
  channel->setMethodCallHandler(
      [this](const channel::MethodCall& call, channel::ReplyCallback reply) { handle(call, reply); });
}

void UpdaterBridge::handle(const channel::MethodCall& call, const channel::ReplyCallback& reply) {
  if (call.method == "checkForUpdates") {
    if (!controller_) {
      reply(channel::Reply::error("updater_unavailable", "更新组件尚未就绪，请稍后再试"));
      return;
    }
    activateApp_();
    controller_->checkForUpdates();
    reply(channel::Reply::success());
  } else if (call.method == "registerUpdateEventSink") {
    markEventSinkReady();
    reply(channel::Reply::success());
  } else {
    reply(channel::Reply::notImplemented());
  }
}

void UpdaterBridge::launch(const UpdaterFactory& factory) {
  if (controller_ || !factory) return;
  // Delegate callbacks made while the factory runs still see a null controller_, because the
  // assignment happens afterwards.
  controller_ = factory(*this);
}

void UpdaterBridge::emitEvent(const std::string& level, const std::string& message) {
  if (level == "error") {
    qCCritical(lcUpdate).noquote() << "update:" << QString::fromStdString(message);
  } else {
    qCInfo(lcUpdate).noquote() << "update:" << QString::fromStdString(message);
  }
  if (sinkReady_ && eventSink_) {
    eventSink_(level, message);
    return;
  }
  pending_.emplace_back(level, message);
}

void UpdaterBridge::markEventSinkReady() {
  if (!eventSink_) return;
  // The flag is set and the queue emptied before the replay, so an event raised by a sink call
  // goes straight out instead of growing the vector being iterated.
  sinkReady_ = true;
  auto taken = std::exchange(pending_, {});
  for (const auto& [level, message] : taken) eventSink_(level, message);
}

bool UpdaterBridge::shouldHandleShowingScheduledUpdate(const UpdateItem&, bool immediateFocus) {
  return immediateFocus;
}

void UpdaterBridge::willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item, bool userInitiated) {
  // User-started checks return here, which also keeps the checkForUpdates() call below from
  // repeating itself if it leads back here as user-initiated.
  if (userInitiated) return;
  if (handleShowingUpdate) {
    emitEvent("info", "scheduled update " + item.displayVersion + " shown in immediate focus");
    return;
  }
  emitEvent("info", "scheduled update " + item.displayVersion + " found; bringing alert to focus");
  if (controller_) {
    activateApp_();
    controller_->checkForUpdates();
  }
}

void UpdaterBridge::didFindValidUpdate(const UpdateItem& item) {
  emitEvent("info", "found update " + item.displayVersion + " (" + item.version + ")");
}

void UpdaterBridge::didNotFindUpdate(const UpdateError& error) {
  emitEvent("info", "no update available: " + error.description);
}

void UpdaterBridge::didDownloadUpdate(const UpdateItem& item) {
  emitEvent("info", "downloaded update " + item.displayVersion);
}

void UpdaterBridge::willInstallUpdate(const UpdateItem& item) {
  emitEvent("info", "installing update " + item.displayVersion);
}

void UpdaterBridge::didAbortWithError(const UpdateError& error) {
  emitEvent("error", "aborted " + error.failureText());
}

void UpdaterBridge::didFinishUpdateCycle(const std::optional<UpdateError>& error) {
  if (error) emitEvent("error", "cycle failed " + error->failureText());
}

}  // namespace vostrel::runner
