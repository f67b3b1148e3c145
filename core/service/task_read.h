// Records of the task service's composed reads.
#pragma once

#include <vector>

#include "core/domain/comment.h"
#include "core/domain/task.h"

namespace vostrel::service {

// A task with its change-log entries, newest first.
struct TaskHistory {
  domain::Task Task;
  std::vector<domain::TaskChangeLog> ChangeLogs;
};

}  // namespace vostrel::service
