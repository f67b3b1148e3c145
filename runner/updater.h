#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The software-update framework as the runner sees it. This platform has none; the runner
// is written against this interface so that an updater can be plugged in, and tests drive it.
namespace vostrel::runner {

struct UpdateItem {
  std::string displayVersion;
  std::string version;
};

struct UpdateError {
  std::string domain;
  long long code = 0;
  std::string description;
  std::optional<std::string> underlying;

  // "<domain> code=<code> <description> underlying=<underlying or nil>"
  std::string failureText() const {
    return domain + " code=" + std::to_string(code) + " " + description + " underlying=" + underlying.value_or("nil");
  }
};

// Questions and notices of the updater and of its standard user driver.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  virtual bool supportsGentleScheduledUpdateReminders() const = 0;
  virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
  virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item, bool userInitiated) = 0;
  virtual void didFindValidUpdate(const UpdateItem& item) = 0;
  virtual void didNotFindUpdate(const UpdateError& error) = 0;
  virtual void didDownloadUpdate(const UpdateItem& item) = 0;
  virtual void willInstallUpdate(const UpdateItem& item) = 0;
  virtual void didAbortWithError(const UpdateError& error) = 0;
  virtual void didFinishUpdateCycle(const std::optional<UpdateError>& error) = 0;
};

// The standard updater controller: started at once when made; shows its own windows.
class Updater {
 public:
  virtual ~Updater() = default;
  // A user-initiated check.
  virtual void checkForUpdates() = 0;
};

// Makes the controller with the delegate for both roles; null where no updater exists.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdaterDelegate& delegate)>;

}  // namespace vostrel::runner
