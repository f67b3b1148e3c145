#pragma once

#include <cstdint>

#include "app/core_bridge/core_service.h"

// The settings tab's task count: the core counts, so a large database costs one counting query
// instead of a list of every task sent across and read.
namespace vostrel::app {

// Every task of the Inbox's tree, whatever its status or level (the Inbox itself is no task of
// the user's: a database without tasks counts 0).
Future<std::int64_t> countListedTasks(CoreService& core, const TraceContext& ctx);

}  // namespace vostrel::app
