/*
 * Turns the request's epoch dates into task values, has the gantt service compute the bars from
 * them, and offers that call as the Gantt module.
 */
#include "core/ffi/gantt_module.h"

#include "core/domain/apptime.h"

namespace vostrel::ffi {

base::Status GanttAPI::ComputeBars(const base::Ctx& ctx, GanttBarsParams& p, GanttBarList& r) {
  std::vector<domain::Task> tasks(p.Tasks.size());
  for (size_t i = 0; i < p.Tasks.size(); ++i) {
    const GanttTaskInput& in = p.Tasks[i];
    tasks[i].UUID = in.UUID;
    // 0 means not set, so the field keeps its default and is not converted as if it were a date.
    if (in.StartDate != 0) tasks[i].StartDate = domain::TimeOf(ctx, in.StartDate);
    if (in.DueDate != 0) tasks[i].DueDate = domain::TimeOf(ctx, in.DueDate);
  }
  r.Bars = service::ComputeGanttBars(ctx, tasks);
  return {};
}

std::shared_ptr<Module> NewGanttModule() {
  auto api = std::make_shared<GanttAPI>();
  auto m = std::make_shared<Module>("Gantt");
  m->Add("ComputeBars", api, &GanttAPI::ComputeBars);
  return m;
}

}  // namespace vostrel::ffi
