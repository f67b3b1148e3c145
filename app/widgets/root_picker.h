#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/trace_context.h"
#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/support/future.h"

// Choosing a root task, and running a tree repair behind a check of this device's inbox
// identity: when the repair fails because the identity is not trusted, the user fixes the
// identity and the repair runs once more.
namespace vostrel::app {

class SystemFacade;

// The four core calls both need.
struct RootTreeApi {
  std::function<Future<std::vector<Task>>(const TraceContext&)> listRootTasks;
  std::function<Future<Unit>(const TraceContext&, const std::string& uuid)> setInboxIdentity;
  std::function<Future<InboxIdentityState>(const TraceContext&)> getInboxIdentityState;
  std::function<Future<Unit>(const TraceContext&)> resetInboxAsRoot;

  static RootTreeApi of(SystemFacade& system);
};

// The chosen root, or nothing. With `promote` the choice becomes this device's inbox identity.
Future<std::optional<Task>> showRootPickerSheet(QWidget* context, RootTreeApi api, bool promote,
                                                const std::string& currentUUID = {});

// True when the action finally succeeded; false when the user or the identity check ended the
// attempt. An error the identity does not explain comes back as the action's own error.
Future<bool> guardRepairAction(QWidget* context, RootTreeApi api, std::function<Future<Unit>()> action,
                               bool actionAlreadyFailed = false,
                               std::optional<TraceContext> ctx = std::nullopt);

}  // namespace vostrel::app
