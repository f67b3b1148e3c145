// The dashboard's figures for the current day, as the interface reads them.
// Day indexes count whole days from the previous week's Monday: 0-6 last
// week, 7-13 this week, 14-20 next week.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/task.h"
#include "core/model/json.h"

namespace vostrel::service {

struct CockpitStats {
  int64_t TodayTodo = 0;                                    // "today_todo"
  int64_t TodayDone = 0;                                    // "today_done"
  int64_t OverdueCount = 0;                                 // "overdue_count"
  int64_t InProgress = 0;                                   // "in_progress"
  std::optional<std::vector<domain::Task>> TodayTasks;      // "today_tasks"; null without a live root
  int64_t SpanTodayCount = 0;                               // "span_today_count"
  std::vector<domain::Task> OverdueTasks;                   // "overdue_tasks"
  std::map<std::string, int64_t> TagDistribution;           // "tag_distribution"
  std::map<int64_t, int64_t> WeeklyCompletion;              // "weekly_completion"
  std::optional<std::map<int64_t, int64_t>> WeeklyAICalls;  // "weekly_ai_calls"; null without AI call data source
  std::map<int64_t, int64_t> WeeklyCreations;               // "weekly_creations"
  std::map<int64_t, double> FutureWorkload;                 // "future_workload"
  int64_t AIPKPercentile = 0;                               // "ai_pk_percentile"; -1 without AI call data
  int64_t StartingTodayCount = 0;                           // "starting_today_count"
};
// Day-index maps have decimal text keys; days without value are absent.
void to_json(model::OJson& j, const CockpitStats& v);

// Percentile rank of the AI calls of seven days against a fixed table; -1
// without data, 99 above its last point.
[[nodiscard]] int64_t CalcAIPKPercentile(int64_t calls, bool hasData);

}  // namespace vostrel::service
