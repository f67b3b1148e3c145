#pragma once

#include <cstdint>
#include <string>

#include "app/core_bridge/core_service.h"

// The settings tab's task count: the length of the core's task list, read from the reply's text
// without building the tasks, so a large database costs one pass over the text.
namespace vostrel::app {

// The number of entries of the reply's "data" list (none counts as 0); the core's error, or a
// parse error for a reply that is not a task list.
Result<std::int64_t> countTasksInReply(const std::string& replyText);

Future<std::int64_t> countListedTasks(CoreService& core, const TraceContext& ctx);

}  // namespace vostrel::app
