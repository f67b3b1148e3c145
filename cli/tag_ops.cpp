/*
 * Forwards each tag operation to the session's tag service with the run's context and hands back
 * its result or error. Make builds such a service from the session's task repository, tag
 * repository and settings; the other functions call through app.s.tags, so that member must be set
 * before they run.
 */
#include "cli/tag_ops.h"

#include "core/service/tag_service.h"

namespace vostrel::cli::tagops {

std::shared_ptr<service::TagService> Make(Session& s) {
  return std::make_shared<service::TagService>(service::TagService::Deps{s.taskRepo, s.tagRepo, s.settings});
}

base::Result<std::vector<domain::Tag>> ListTags(App& app) {
  return app.s.tags->ListTags(app.ctx);
}

base::Result<domain::Tag> GetOrCreate(App& app, std::string_view name, std::string_view color) {
  auto r = app.s.tags->GetOrCreateTagByName(app.ctx, name, color);
  if (!r) return base::Fail(r.error());
  // The service's answer wraps the tag in a larger result; callers get the tag alone.
  return r->Tag;
}

base::Status SetTaskTags(App& app, std::string_view taskUUID, const std::vector<std::string>& tagUUIDs) {
  return app.s.tags->SetTaskTags(app.ctx, taskUUID, tagUUIDs);
}

base::Status UpdateTagsLastUsed(App& app, const std::vector<std::string>& tagUUIDs) {
  return app.s.tags->UpdateTagsLastUsed(app.ctx, tagUUIDs);
}

base::Result<std::vector<domain::Tag>> GetTaskTags(App& app, std::string_view taskUUID) {
  return app.s.tags->GetTaskTags(app.ctx, taskUUID);
}

base::Status DeleteTag(App& app, int64_t id) {
  return app.s.tags->DeleteTag(app.ctx, id);
}

base::Result<std::vector<domain::TagMatch>> SearchTags(App& app, std::string_view query, std::optional<int64_t> limit) {
  return app.s.tags->SearchTags(app.ctx, query, limit);
}

}  // namespace vostrel::cli::tagops
