// Bar geometry of the Gantt strip for a list of task date ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ffi/rpc.h"
#include "core/service/gantt.h"

namespace vostrel::ffi {

// Dates are epoch numbers (seconds or milliseconds); 0 is not set.
struct GanttTaskInput {
  std::string UUID;
  int64_t StartDate = 0;
  int64_t DueDate = 0;
  static auto fields() {
    return Fields(F("uuid", &GanttTaskInput::UUID), F("start_date", &GanttTaskInput::StartDate),
                  F("due_date", &GanttTaskInput::DueDate));
  }
};
struct GanttBarsParams {
  std::vector<GanttTaskInput> Tasks;
  static auto fields() { return Fields(F("tasks", &GanttBarsParams::Tasks)); }
};
// Always a list, [] for no tasks.
struct GanttBarList {
  std::vector<service::GanttBarInfo> Bars;
  static auto fields() { return Fields(F("bars", &GanttBarList::Bars)); }
};

class GanttAPI {
 public:
  base::Status ComputeBars(const base::Ctx& ctx, GanttBarsParams& p, GanttBarList& r);
};

[[nodiscard]] std::shared_ptr<Module> NewGanttModule();

}  // namespace vostrel::ffi
