// The task module's methods that reach the tag service.
#include "core/ffi/task_module.h"

#include "core/ffi/module_support.h"
#include "core/service/tag_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

base::Status TaskAPI::SetTags(const base::Ctx& ctx, TaskSetTagsParams& p, TaskEmpty&) {
  // SetTaskTags yields only success or an error, so the empty result stays unnamed and untouched.
  if (auto s = s_.tags->SetTaskTags(ctx, p.TaskUUID, p.TagUUIDs); !s)
    return LogFailed(ctx, "Task.SetTags failed", s.error());
  return {};
}

base::Status TaskAPI::BatchUpdateTags(const base::Ctx& ctx, TaskBatchTagsParams& p, TaskBatchOutcome& r) {
  // Failures of single tasks come back as data, not as an error, so this method returns success
  // even when some tasks failed. Callers must look at Results.
  auto res = s_.tags->BatchUpdateTaskTags(ctx, p.TaskUUIDs, p.Add, p.Remove);
  r.Updated = res.Updated;
  // Goes through NullWhenEmpty so that a batch without failures reports no list.
  r.Results = NullWhenEmpty(std::move(res.Failures));
  tclog::WithContext(ctx).Info("Task.BatchUpdateTags done", "updated", r.Updated);
  return {};
}

base::Status TaskAPI::GenerateTags(const base::Ctx& ctx, TaskGenerateTagsParams& p, TaskGeneratedTags& r) {
  auto v = s_.tags->GenerateTaskTags(ctx, p.TaskUUID, p.Regenerate);
  if (!v) return LogFailed(ctx, "Task.GenerateTags failed", v.error());
  // Safe to move from, because v is local and not read again.
  r.Tags = std::move(v->Tags);
  r.Model = std::move(v->Model);
  return {};
}

}  // namespace vostrel::ffi
