/*
 * Registers the shared list providers in the container under fixed keys, so screens using the same
 * container get the same lists. Each load asks the core through a facade with a new trace context.
 * The invalidate functions go through dataProviders too, so they also work before a screen has
 * asked for a list.
 */
#include "app/state/data_providers.h"

#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"

namespace vostrel::app {

DataProviders dataProviders(ProviderContainer& c, CoreService& core, StateNode* given) {
  CoreService* svc = &core;
  // The node is linked inside the factory, when a tag list is created. A node given in a later
  // call does not relink an existing list, and with no node at all the list reloads only when
  // invalidated.
  StateNode* tagsRevision = given ? given : syncTagsRevision;
  auto& tasks = c.get<AsyncProvider<std::vector<Task>>>("taskList", [svc] {
    return std::make_unique<AsyncProvider<std::vector<Task>>>(
        [svc] { return TaskFacade(*svc).getTasks(TraceContext::create()); });
  });
  auto tagProvider = [&](const char* key, bool recent) -> AsyncProvider<std::vector<Tag>>& {
    return c.get<AsyncProvider<std::vector<Tag>>>(key, [svc, recent, tagsRevision] {
      auto p = std::make_unique<AsyncProvider<std::vector<Tag>>>([svc, recent] {
        return recent ? TagFacade(*svc).listRecentTags(TraceContext::create())
                      : TagFacade(*svc).getTags(TraceContext::create());
      });
      if (tagsRevision) p->dependOn(*tagsRevision);
      return p;
    });
  };
  auto& tags = tagProvider("tagList", false);
  auto& recent = tagProvider("recentTags", true);
  auto& teammates = c.get<AsyncProvider<std::vector<Teammate>>>("teammateList", [svc] {
    return std::make_unique<AsyncProvider<std::vector<Teammate>>>(
        [svc] { return TagFacade(*svc).listTeammates(TraceContext::create()); });
  });
  return {tasks, tags, recent, teammates};
}

void invalidateTagProviders(ProviderContainer& c, CoreService& core) {
  DataProviders p = dataProviders(c, core);
  p.tagList.invalidate();
  p.recentTags.invalidate();
}

void invalidateTeammateProviders(ProviderContainer& c, CoreService& core) {
  dataProviders(c, core).teammateList.invalidate();
}

}  // namespace vostrel::app
