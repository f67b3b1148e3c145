// The tag operations the commands use, kept behind plain functions so the
// command files need not see the tag service's header next to the task
// service's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "core/base/error.h"
#include "core/domain/results.h"
#include "core/domain/tag.h"

namespace vostrel::cli::tagops {

// The colour of a tag that a task command creates by name.
inline constexpr std::string_view kNewTagColor = "#1976D2";

[[nodiscard]] std::shared_ptr<service::TagService> Make(Session& s);
[[nodiscard]] base::Result<std::vector<domain::Tag>> ListTags(App& app);
[[nodiscard]] base::Result<domain::Tag> GetOrCreate(App& app, std::string_view name, std::string_view color);
[[nodiscard]] base::Status SetTaskTags(App& app, std::string_view taskUUID, const std::vector<std::string>& tagUUIDs);
[[nodiscard]] base::Status UpdateTagsLastUsed(App& app, const std::vector<std::string>& tagUUIDs);
[[nodiscard]] base::Result<std::vector<domain::Tag>> GetTaskTags(App& app, std::string_view taskUUID);
[[nodiscard]] base::Status DeleteTag(App& app, int64_t id);
[[nodiscard]] base::Result<std::vector<domain::TagMatch>> SearchTags(App& app, std::string_view query,
                                                                     std::optional<int64_t> limit);

}  // namespace vostrel::cli::tagops
