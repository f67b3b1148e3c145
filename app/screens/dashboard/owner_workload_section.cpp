/*
 * Shows one assignee's daily load as a chart under a header with an explanatory tip. The base
 * class decides when to load; fetch() asks the core for points by day and stores them, and
 * content() turns the stored map into the chart. The daily loads arrive ready from the core, so
 * the tip's rules are described here but not computed.
 */
#include "app/screens/dashboard/owner_workload_section.h"

#include <QDate>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>

#include "app/support/json_dates.h"
#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/screens/dashboard/cockpit_charts.h"

namespace vostrel::app {

namespace {
const QStringList kOwnerTip{
    QStringLiteral("计算方式："),
    QStringLiteral("• 取该负责人名下的叶子任务（无子任务，不含已放弃）"),
    QStringLiteral("• 每个任务 points 平均分摊到任务起止日期跨度上"),
    QStringLiteral("• taskStart = max(start_date, planned_start, 上周一)"),
    QStringLiteral("• taskEnd = max(due_date, planned_end)"),
    QStringLiteral("• 当日负载 = 所有覆盖该天任务的分摊值之和"),
    QStringLiteral("• 柱高按绝对刻度：10 点 = 满格"),
    QStringLiteral("• 绿 = <5, 黄 = 5-10, 红 = >10"),
};
}  // namespace

OwnerWorkloadSection::OwnerWorkloadSection(CoreService& core, Timers& timers, std::string assigneeUuid,
                                           QWidget* parent)
    : LoadingSection(timers, "owner-workload-section", QStringLiteral("owner-workload"), parent),
      core_(core),
      assignee_(std::move(assigneeUuid)) {
  // The header goes in before rebuild() appends the body below it. As loading_ starts true, this
  // first rebuild shows the spinner and does not reach content().
  column()->addWidget(new WorkloadHeader(kOwnerTip, newIsland(), this));
  rebuild();
}

// `this` is used just inside the function given to answer(), which the base skips once the section
// is gone or the load replaced. A failure leaves workload_ as it was. For loads of 3.5 and 12.0 on
// two days the log says days=2 peak=12.0; an empty map gives peak=0.0.
void OwnerWorkloadSection::fetch(Answer answer) {
  const BoundLogger log = freshLogger();
  TaskFacade(core_).getOwnerWorkload(TraceContext::create(), assignee_).then(
      [this, answer, log](const Result<std::map<std::int64_t, double>>& r) {
        answer([&] {
          if (!r) {
            log.error("[OWNER-WORKLOAD] load failed assignee=" + assignee_ + " error=" + r.error().text());
            return false;
          }
          double peak = 0;
          for (const auto& [day, points] : *r) peak = std::max(peak, points);
          log.info(fmt::format("[OWNER-WORKLOAD] loaded assignee={} days={} peak={:.1f}", assignee_, r->size(), peak));
          workload_ = *r;
          return true;
        });
      });
}

QWidget* OwnerWorkloadSection::content(QWidget* parent) {
  std::map<int, double> days;
  for (const auto& [day, points] : workload_) days[static_cast<int>(day)] = points;
  WorkloadChart::Options o;
  // Matches the tip, where 10 points fill a bar whatever the other days hold.
  o.absoluteScale = true;
  o.emptyText = QStringLiteral("该负责人在近三周内没有排期任务");
  return new WorkloadChart(std::move(days), appNow().date(), std::move(o), parent);
}

}  // namespace vostrel::app
