#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/task_facade.h"
#include "app/models/tag.h"

namespace vostrel::app {

// Suggested tags for a task, one generate call shared by everyone asking for the same task at
// the same time; and the user's pick applied by name.
class TagRecommendationService {
 public:
  struct Calls {
    std::function<Future<GeneratedTaskTags>(const TraceContext&, const std::string& taskUuid, bool regenerate)>
        generate;
    std::function<Future<std::vector<Tag>>(const TraceContext&)> listTags;
    std::function<Future<Tag>(const TraceContext&, const std::string& name)> createTag;
    std::function<Future<Unit>(const TraceContext&, const std::string& taskUuid, const std::vector<std::string>&)>
        setTaskTags;
    std::function<Future<Unit>(const TraceContext&, const std::vector<std::string>&)> markUsed;
  };
  // The core's own calls.
  static Calls coreCalls(CoreService& core);

  explicit TagRecommendationService(Calls calls) : calls_(std::move(calls)) {}

  // A pending call for the task is shared, whatever `regenerate` says now.
  SharedFuture<GeneratedTaskTags> recommend(const std::string& taskUuid, bool regenerate);
  // Existing tags by exact name, missing ones created; then the task's tags set and marked used.
  Future<Unit> applySelectedTags(const std::string& taskUuid, const std::vector<std::string>& names);

  static size_t inflight();

 private:
  Calls calls_;
};

}  // namespace vostrel::app
