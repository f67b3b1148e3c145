// Geometry of the Gantt strip: for each task a bar, a single-day diamond or
// nothing, placed as fractions of the time range the whole set covers. Pure:
// reads no storage and cannot fail.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/task.h"
#include "core/meta/wire.h"
#include "core/model/json.h"
#include "core/model/time.h"

namespace vostrel::service {

inline constexpr std::string_view kGanttBar = "bar";
inline constexpr std::string_view kGanttDiamond = "diamond";
inline constexpr std::string_view kGanttNone = "none";

struct GanttBarInfo : meta::TaskRef {
  std::string BarType;    // "bar_type"
  double LeftRatio = 0;   // "left_ratio"
  double WidthRatio = 0;  // "width_ratio"
  friend bool operator==(const GanttBarInfo&, const GanttBarInfo&) = default;
};
void to_json(model::OJson& j, const GanttBarInfo& v);

// The span a task covers: a due day counts whole (up to the next day at the
// same clock time), a task with only a start date is an empty range. A due
// date before the start gives the two ends in time order.
struct GanttRange {
  model::Time Begin;
  model::Time End;
  bool Valid = false;
};
[[nodiscard]] GanttRange EffectiveGanttRange(const domain::Task& task);

// One record per task, in input order; empty for an empty input.
[[nodiscard]] std::vector<GanttBarInfo> ComputeGanttBars(const base::Ctx& ctx, std::span<const domain::Task> tasks);

}  // namespace vostrel::service
