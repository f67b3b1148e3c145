// Tags on entities other than tasks (in practice teammates). Tasks carry
// their tags through the task operations.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/tag.h"
#include "core/repository/entity_tag.h"

namespace vostrel::service {

class EntityTagService {
 public:
  explicit EntityTagService(std::shared_ptr<repository::EntityTagRepository> repo);

  // Only "teammate" is written here; "task" and anything else are refused.
  [[nodiscard]] base::Status SetEntityTags(const base::Ctx& ctx, std::string_view entityType,
                                           std::string_view entityUUID, const std::vector<std::string>& tagUUIDs);
  [[nodiscard]] base::Result<std::vector<domain::Tag>> GetEntityTags(const base::Ctx& ctx, std::string_view entityType,
                                                                     std::string_view entityUUID);
  [[nodiscard]] base::Result<std::map<std::string, std::vector<domain::Tag>>> GetTagsForEntities(
      const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs);
  [[nodiscard]] base::Result<std::vector<std::string>> ListTaggedEntityUUIDs(const base::Ctx& ctx,
                                                                             std::string_view entityType,
                                                                             std::string_view tagUUID);

 private:
  std::shared_ptr<repository::EntityTagRepository> repo_;
};

}  // namespace vostrel::service
