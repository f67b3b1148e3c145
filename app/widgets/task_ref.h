#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/core_bridge/trace_context.h"
#include "app/models/task.h"
#include "app/support/future.h"

namespace vostrel::app {

class Navigator;

using TaskFetcher = std::function<Future<std::optional<Task>>(const TraceContext&, const std::string& uuid)>;

// A click on a task pill: the task is loaded afresh and its detail page opened, or brought back
// when one is open already; a task that is gone or not yet synced says so. Never fails.
Future<Unit> openTaskRef(QWidget* context, const std::string& uuid, const TaskFetcher& getTask,
                         Navigator* navigator = nullptr);

}  // namespace vostrel::app
