// What the task commands share: resolving a task reference ("#1234", a uuid
// or a bare number) to one live task, the task's label and JSON map, status
// words and labels, date and points parsing, tag-name normalisation and tag
// objects.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/app.h"
#include "core/base/error.h"
#include "core/domain/tag.h"
#include "core/domain/task.h"
#include "core/model/time.h"
#include "core/repository/sqlite/task/task_repo.h"

namespace vostrel::cli {

struct ResolvedRef {
  std::string uuid;
  std::string label;
};

[[nodiscard]] base::Result<ResolvedRef> ResolveTaskRef(App& app, std::string_view origin, std::string_view ref);
// The live task a reference names, with ResolveTaskRef's errors.
[[nodiscard]] base::Result<domain::Task> ResolveTask(App& app, std::string_view origin, std::string_view ref);
// Nothing without an error when no task matched.
[[nodiscard]] base::Result<std::optional<domain::Task>> LookupTaskRef(App& app, std::string_view origin,
                                                                      std::string_view ref);
[[nodiscard]] base::Result<std::optional<domain::Task>> LookupTaskRefByDisplayID(App& app, int64_t number);

// Many references resolved at once, each answered as LookupTaskRef would:
// an error, no task, or the index of its task's key in `keys`. The tasks
// themselves are not read.
struct RefLookups {
  std::vector<sqlite::TaskKey> keys;
  [[nodiscard]] std::vector<base::Result<std::optional<size_t>>> resolve(App& app, std::string_view origin,
                                                                         std::span<const std::string> refs);
};

// "#12 title", "#- title" without a number.
[[nodiscard]] std::string TaskLabel(const domain::Task& t);
[[nodiscard]] std::string NumberLabel(const std::optional<int64_t>& displayID);
[[nodiscard]] nlohmann::json TaskToMap(const domain::Task& t);
[[nodiscard]] std::string StatusLabel(int64_t status);

[[nodiscard]] std::vector<domain::Tag> SortedTags(std::vector<domain::Tag> tags);
[[nodiscard]] nlohmann::json TagToMap(const domain::Tag& t);
// Sorted by name.
[[nodiscard]] nlohmann::json TagsToMaps(const std::vector<domain::Tag>& tags);
[[nodiscard]] std::optional<domain::Tag> FindTagByNameFold(const std::vector<domain::Tag>& tags, std::string_view name);
// Names sorted, joined by ", ".
[[nodiscard]] std::string TagNames(const std::vector<domain::Tag>& tags);

[[nodiscard]] base::Result<int64_t> ParseUpdateStatus(std::string_view text);
[[nodiscard]] int64_t LenientStatus(std::string_view text);
// RFC 3339, or a zone-less date-time or date read in the machine's local zone.
[[nodiscard]] base::Result<model::Time> ParseCLIDate(std::string_view flag, std::string_view text);
[[nodiscard]] base::Status ValidatePoints(double points);
// 0 (unset) to 4 (critical), the values the flag's help names.
[[nodiscard]] base::Status ValidatePriority(int64_t priority);
[[nodiscard]] base::Result<std::vector<std::string>> NormalizeTagNames(const std::vector<std::string>& names);

[[nodiscard]] std::string TrimSpace(std::string_view s);
[[nodiscard]] std::string Lower(std::string_view s);
[[nodiscard]] std::string OneLine(std::string_view s);
[[nodiscard]] size_t CodePoints(std::string_view s);
// Go's %g: the shortest text that reads back exactly.
[[nodiscard]] std::string FormatG(double v);

}  // namespace vostrel::cli
