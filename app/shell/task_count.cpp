#include "app/shell/task_count.h"

#include "app/core_bridge/task_facade.h"
#include "app/models/json_reader.h"

namespace vostrel::app {

Future<std::int64_t> countListedTasks(CoreService& core, const TraceContext& ctx) {
  TaskFilter all;
  all.period = "all";
  all.showDiscard = true;
  all.includeAllDescendants = true;
  // Counting every task of a large database takes a while: no screen's own call waits for it.
  return core.rpcAPIOffThread<std::int64_t>(
      ctx, "Task", "CountMatching", TaskFacade::countParams(all, TimeContext::now()),
      [](const json& data) -> Result<std::int64_t> { return JsonReader(data, "Task.CountMatching").integer("count"); },
      CoreService::Lane::bulk)
      .recover([](const CoreError& e) -> Result<std::int64_t> {
        // No Inbox yet (a fresh home before consent makes it): its tree holds no task.
        if (e.kind == CoreError::Kind::rpc && e.message == "not found") return 0;
        return fail(e);
      });
}

}  // namespace vostrel::app
