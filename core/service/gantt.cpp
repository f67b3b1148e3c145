/*
 * Turns tasks into bar geometry in two passes over the same list. The first gets a span per task
 * from EffectiveGanttRange and widens one common range over the valid ones. The second expresses a
 * span's offset and length as fractions of that common range. A task without dates leaves the
 * common range alone but still gets a record, so the record at index i belongs to task i.
 */
#include "core/service/gantt.h"

#include <chrono>

namespace vostrel::service {

namespace {

// The same clock time on the next calendar day of the time's zone.
model::Time NextCalendarDay(const model::Time& t) {
  const model::Civil c = t.Reading();
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(c.year)),
                                        std::chrono::month(static_cast<unsigned>(c.month)),
                                        std::chrono::day(static_cast<unsigned>(c.day))};
  // Going through sys_days carries over month and year ends: 31 January plus one day is 1
  // February. Rebuilding the time from its civil parts keeps the clock reading where the zone
  // changes its offset, which adding 24 hours would not.
  const std::chrono::year_month_day next{std::chrono::sys_days(ymd) + std::chrono::days(1)};
  return model::Time::Date(static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
                           static_cast<int>(static_cast<unsigned>(next.day())), c.hour, c.minute, c.second,
                           c.nanosecond, t.Location());
}

// Whole hours plus the fraction, as a duration's Hours() reads, over 24.
double Days(std::chrono::nanoseconds d) {
  constexpr int64_t kHour = 3600LL * 1000 * 1000 * 1000;
  // Ninety minutes splits into 1 whole hour and 0.5 of one, so 1.5 / 24 gives 0.0625 days.
  const int64_t n = d.count();
  const double hours = static_cast<double>(n / kHour) + static_cast<double>(n % kHour) / static_cast<double>(kHour);
  return hours / 24;
}

}  // namespace

void to_json(model::OJson& j, const GanttBarInfo& v) {
  // The cast picks the TaskRef overload; without it the call would come back to this function.
  to_json(j, static_cast<const meta::TaskRef&>(v));
  model::PutValue(j, "bar_type", v.BarType);
  model::PutValue(j, "left_ratio", v.LeftRatio);
  model::PutValue(j, "width_ratio", v.WidthRatio);
}

GanttRange EffectiveGanttRange(const domain::Task& task) {
  const bool hasStart = !task.StartDate.IsZero();
  const bool hasDue = !task.DueDate.IsZero();
  GanttRange r;
  if (hasStart && hasDue) {
    r = {task.StartDate, NextCalendarDay(task.DueDate), true};
  } else if (hasStart) {
    r = {task.StartDate, task.StartDate, true};
  } else if (hasDue) {
    r = {task.DueDate, NextCalendarDay(task.DueDate), true};
  }
  // A due date more than a day before the start would draw a bar of negative
  // width, and its start could lie past the end of the whole range.
  if (r.Valid && r.End < r.Begin) std::swap(r.Begin, r.End);
  return r;
}

std::vector<GanttBarInfo> ComputeGanttBars(const base::Ctx&, std::span<const domain::Task> tasks) {
  std::vector<GanttBarInfo> out;
  if (tasks.empty()) return out;
  std::vector<GanttRange> ranges;
  ranges.reserve(tasks.size());
  bool any = false;
  model::Time rangeStart, rangeEnd;
  for (const auto& t : tasks) {
    ranges.push_back(EffectiveGanttRange(t));
    const auto& r = ranges.back();
    if (!r.Valid) continue;
    if (!any) {
      rangeStart = r.Begin;
      rangeEnd = r.End;
      any = true;
      continue;
    }
    if (r.Begin < rangeStart) rangeStart = r.Begin;
    if (r.End > rangeEnd) rangeEnd = r.End;
  }
  const double totalDays = any ? Days(rangeEnd.Sub(rangeStart)) : 0;

  out.reserve(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    const auto& r = ranges[i];
    GanttBarInfo bar;
    bar.TaskUUID = tasks[i].UUID;
    if (!r.Valid) {
      bar.BarType = kGanttNone;
    } else if (r.Begin == r.End) {
      bar.BarType = kGanttDiamond;
      // With start-only tasks that share one moment the common range has no length, and the
      // diamond sits in the middle instead of dividing by zero.
      bar.LeftRatio = totalDays > 0 ? Days(r.Begin.Sub(rangeStart)) / totalDays : 0.5;
    } else if (totalDays > 0) {
      bar.BarType = kGanttBar;
      // With a common range from 1 to 11 March, a task from 3 March due on the 5th spans 3 to 6
      // March: left 2/10 = 0.2, width 3/10 = 0.3.
      bar.LeftRatio = Days(r.Begin.Sub(rangeStart)) / totalDays;
      bar.WidthRatio = Days(r.End.Sub(r.Begin)) / totalDays;
    } else {
      bar.BarType = kGanttDiamond;
      bar.LeftRatio = 0.5;
    }
    out.push_back(std::move(bar));
  }
  return out;
}

}  // namespace vostrel::service
