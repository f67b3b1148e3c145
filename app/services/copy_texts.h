#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/support/time_format.h"

// The texts the interface puts on the clipboard: a task's summary and copies of log and
// statistics rows with the context they were taken in.
namespace vostrel::app {

// Stored description text to plain text (mention and task-reference pills as their labels).
using MentionToPlainText = std::function<std::string(const std::string& stored)>;

// Ancestors nearest first; dependencies none when they were not loaded.
std::string buildTaskCopyText(const std::vector<AncestorInfo>& ancestors,
                              const std::optional<std::vector<DependencyItem>>& dependencies, const Task& task,
                              const MentionToPlainText& toPlain);

using CopyWindow = std::pair<std::int64_t, std::int64_t>;  // [since, until) in Unix ms

// "today", "days7", "days30", "months3" and their labels.
const char* statsRangeKey(StatsRange r);
const char* statsRangeLabel(StatsRange r);

nlohmann::ordered_json buildCopyContext(std::int64_t copiedAt, StatsRange range, const std::string& screen,
                                        const std::string& screenRoute, const std::string& tab,
                                        const CopyWindow& window);
// The core's export of one log entry with "context" set; throws nlohmann::json::exception
// for a payload that is not JSON and std::invalid_argument for one that is not an object.
std::string buildEntryCopyJson(std::int64_t copiedAt, StatsRange range, const std::string& payload,
                               const std::string& screen, const std::string& screenRoute, const CopyWindow& window);
std::string buildCopyJson(std::int64_t copiedAt, StatsRange range, const nlohmann::ordered_json& row,
                          const std::string& screen, const std::string& screenRoute, const CopyWindow& window);
std::string buildStatCopyJson(std::int64_t copiedAt, StatsRange range, std::int64_t rank, const std::string& rankBy,
                              const nlohmann::ordered_json& row, const std::string& screen,
                              const std::string& screenRoute, const CopyWindow& window);
std::string renderStatCopyText(std::int64_t count, std::int64_t rank, const std::string& sortLabel,
                               const std::string& name, const CopyWindow& window);

}  // namespace vostrel::app
