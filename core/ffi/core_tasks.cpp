// The task service of the composition root, in a file of its own so the
// task service's headers meet no other service's.
#include "core/ffi/core.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/task/stamped_writes.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/comment_service.h"
#include "core/service/task_service.h"

namespace vostrel::ffi {

void BuildTaskService(const base::Ctx& ctx, CoreInstance& core) {
  core.taskSvc = std::make_shared<service::TaskService>(core.taskRepo, core.tagRepo, core.settings);
  core.taskSvc->SetEventBus(ctx, core.eventBus);
  core.taskSvc->SetChatRepo(ctx, core.chatRepo);
  core.taskSvc->SetAICallRepo(ctx, core.aiCallRepo);
  core.taskSvc->SetTeammateRepo(ctx, core.teammateRepo);
  core.taskSvc->SetChangeLogSink(ctx, core.changeLogSink);
  // Without them updates and deletions refuse: their field stamps could never upload.
  core.taskSvc->SetSyncWrites(ctx, std::make_shared<sqlite::StampedTaskWrites>(core.taskRepo, core.commentRepo));
  core.taskSvc->SetCommentService(ctx, core.commentSvc);
}

}  // namespace vostrel::ffi
