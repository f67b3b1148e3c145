#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/support/selection.h"

// The filter of one tasks-tab level: which tasks it lists and in which order. Stored as JSON text
// in the settings, built by the shell from other tabs' requests and printed by share images.
namespace vostrel::app {

using FilterLabels = OrderedSet<std::string>;

// {key, label}, in the order the filter sheet offers them.
inline constexpr std::array<std::pair<const char*, const char*>, 9> kFilterPeriods{{
    {"all", "全部"}, {"overdue", "已过期"}, {"today", "今天"}, {"near_7d", "近7天"}, {"near_30d", "近30天"},
    {"near_60d", "近60天"}, {"near_120d", "近120天"}, {"further", "更远"}, {"noschedule", "未安排"}}};
inline constexpr std::array<std::pair<const char*, const char*>, 6> kFilterSortKeys{{
    {"createdAt", "创建时间"}, {"updatedAt", "修改时间"}, {"plannedStart", "开始时间"},
    {"plannedEnd", "结束时间"}, {"points", "任务点"}, {"status", "状态"}}};
inline constexpr std::array<const char*, 4> kFilterStatusLabels{"待办", "进行中", "已完成", "放弃"};
inline constexpr std::array<const char*, 2> kFilterTaskKinds{"父任务", "子任务"};

struct FilterState;

// copyWith's arguments: an unset field keeps the current value; a clear flag drops both halves of
// its pair and wins over values passed for it. The sort key only changes in a filter built whole.
struct FilterChanges {
  std::optional<std::string> period;
  std::optional<FilterLabels> statuses, parentChild;
  std::optional<bool> star, hasTag, hasEmoji;
  std::optional<std::string> mentionUUID, mentionLabel, tagUUID, tagLabel, assigneeUUID, assigneeLabel;
  std::optional<bool> sortAsc;
  bool clearMention = false, clearTag = false, clearAssignee = false;
};

struct FilterState {
  std::string period = "near_7d";
  FilterLabels statuses{"待办", "进行中"};
  FilterLabels parentChild{"父任务", "子任务"};
  bool star = false;
  bool hasTag = false;
  bool hasEmoji = false;
  std::optional<std::string> mentionUUID, mentionLabel, tagUUID, tagLabel, assigneeUUID, assigneeLabel;
  std::string sortBy = "plannedEnd";
  bool sortAsc = true;
  bool operator==(const FilterState&) const = default;

  FilterState copyWith(const FilterChanges& c) const;
  // All fourteen keys, in field order; the sets in their order; absent texts as null.
  nlohmann::ordered_json toJson() const;
  // None when the object cannot be read as a filter (an empty set included).
  static std::optional<FilterState> fromJson(const nlohmann::json& object);

  bool showTodo() const { return statuses.contains("待办"); }
  bool showInProgress() const { return statuses.contains("进行中"); }
  bool showDone() const { return statuses.contains("已完成"); }
  bool showDiscard() const { return statuses.contains("放弃"); }
  bool showParentTasks() const { return parentChild.contains("父任务"); }
  bool showChildTasks() const { return parentChild.contains("子任务"); }
};

// One active condition as a chip shows it; the sort entry has no remover.
struct FilterTagEntry {
  std::string label;
  bool isSort = false;
  std::function<FilterState(const FilterState&)> onRemove;
};

// The active conditions in chip order, the sort entry last.
std::vector<FilterTagEntry> activeFilterEntries(const FilterState& filter);
std::vector<std::string> activeFilterLabels(const FilterState& filter);

}  // namespace vostrel::app
