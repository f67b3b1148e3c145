/*
 * Passes tag operations on entities through to the repository, adding a check of the entity type
 * on writes. The read methods hand their arguments and results on unchanged, so they accept type
 * names that SetEntityTags refuses.
 */
#include "core/service/tag_entity_service.h"

#include <utility>

#include "core/base/gofmt.h"

namespace vostrel::service {

EntityTagService::EntityTagService(std::shared_ptr<repository::EntityTagRepository> repo) : repo_(std::move(repo)) {}

base::Status EntityTagService::SetEntityTags(const base::Ctx& ctx, std::string_view entityType,
                                             std::string_view entityUUID, const std::vector<std::string>& tagUUIDs) {
  // Tasks are refused with their own message, which points the caller to the task operation,
  // before the general test rejects other unknown types. Both checks come before the repository
  // call, so a refused type writes nothing.
  if (entityType == "task") return base::Fail("entity tag: task 请走 Task.SetTags");
  if (entityType != "teammate") return base::Fail(base::Sprintf("entity tag: 未知实体类型 %q", entityType));
  // Only the error matters here: the value of a successful call is dropped, as the method reports
  // a bare status.
  auto n = repo_->SetEntityTags(ctx, entityType, entityUUID, tagUUIDs);
  if (!n) return base::Fail(n.error());
  return {};
}

base::Result<std::vector<domain::Tag>> EntityTagService::GetEntityTags(const base::Ctx& ctx,
                                                                       std::string_view entityType,
                                                                       std::string_view entityUUID) {
  return repo_->GetEntityTags(ctx, entityType, entityUUID);
}

base::Result<std::map<std::string, std::vector<domain::Tag>>> EntityTagService::GetTagsForEntities(
    const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs) {
  return repo_->GetTagsForEntities(ctx, entityType, entityUUIDs);
}

base::Result<std::vector<std::string>> EntityTagService::ListTaggedEntityUUIDs(const base::Ctx& ctx,
                                                                               std::string_view entityType,
                                                                               std::string_view tagUUID) {
  return repo_->ListTaggedEntityUUIDs(ctx, entityType, tagUUID);
}

}  // namespace vostrel::service
