// The task service of the composition root, in a file of its own so the
// task service's headers meet no other service's.
#include "core/ffi/core.h"
#include "core/service/task_service.h"

namespace vostrel::ffi {

void BuildTaskService(const base::Ctx& ctx, CoreInstance& core) {
  core.taskSvc = std::make_shared<service::TaskService>(core.taskRepo, core.tagRepo, core.settings);
  core.taskSvc->SetEventBus(ctx, core.eventBus);
  core.taskSvc->SetChatRepo(ctx, core.chatRepo);
  core.taskSvc->SetAICallRepo(ctx, core.aiCallRepo);
  core.taskSvc->SetTeammateRepo(ctx, core.teammateRepo);
  core.taskSvc->SetChangeLogSink(ctx, core.changeLogSink);
}

}  // namespace vostrel::ffi
