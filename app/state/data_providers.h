#pragma once

#include <vector>

#include "app/models/tag.h"
#include "app/models/task.h"
#include "app/models/teammate.h"
#include "app/state/state.h"

namespace vostrel::app {

class CoreService;

// The task, tag and teammate lists screens share: one load each, kept until invalidated. The
// tag lists also reload whenever `tagsRevision` (the sync client's) changes.
struct DataProviders {
  AsyncProvider<std::vector<Task>>& taskList;
  AsyncProvider<std::vector<Tag>>& tagList;
  AsyncProvider<std::vector<Tag>>& recentTags;
  AsyncProvider<std::vector<Teammate>>& teammateList;
};
DataProviders dataProviders(ProviderContainer& c, CoreService& core, StateNode* tagsRevision = nullptr);
// The sync client's tags revision, set at start: the tag lists follow it when no other is given.
inline StateNode* syncTagsRevision = nullptr;

void invalidateTagProviders(ProviderContainer& c, CoreService& core);
void invalidateTeammateProviders(ProviderContainer& c, CoreService& core);

// What a statistics card counts.
struct TaskCountParams {
  std::optional<std::string> mentionUUID;
  std::optional<std::string> tagUUID;
  std::string logText() const {
    return "mention=" + mentionUUID.value_or("null") + " tag=" + tagUUID.value_or("null");
  }
};

}  // namespace vostrel::app
