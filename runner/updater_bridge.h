#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/channel/channel.h"
#include "runner/updater.h"

namespace vostrel::runner {

// Binds the updater to the interface: user-initiated checks come in over the update channel,
// and the updater's progress and failures go out as update events, queued until the interface
// says it listens.
class UpdaterBridge final : public UpdaterDelegate {
 public:
  // `activateApp` brings the application to the front.
  explicit UpdaterBridge(std::function<void()> activateApp);

  // Window step: the update channel's handler and the event sink.
  void installChannel(channel::Messenger& messenger);
  // Launch step: makes the controller when there is none.
  void launch(const UpdaterFactory& factory);

  bool hasController() const { return controller_ != nullptr; }
  bool sinkReady() const { return sinkReady_; }
  size_t pendingCount() const { return pending_.size(); }

  bool supportsGentleScheduledUpdateReminders() const override { return true; }
  bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
  void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item, bool userInitiated) override;
  void didFindValidUpdate(const UpdateItem& item) override;
  void didNotFindUpdate(const UpdateError& error) override;
  void didDownloadUpdate(const UpdateItem& item) override;
  void willInstallUpdate(const UpdateItem& item) override;
  void didAbortWithError(const UpdateError& error) override;
  void didFinishUpdateCycle(const std::optional<UpdateError>& error) override;

 private:
  void emitEvent(const std::string& level, const std::string& message);
  void markEventSinkReady();
  void handle(const channel::MethodCall& call, const channel::ReplyCallback& reply);

  std::function<void()> activateApp_;
  std::unique_ptr<Updater> controller_;
  std::function<void(const std::string& level, const std::string& message)> eventSink_;
  bool sinkReady_ = false;
  std::vector<std::pair<std::string, std::string>> pending_;
};

}  // namespace vostrel::runner
