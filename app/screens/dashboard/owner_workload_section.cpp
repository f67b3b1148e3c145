#include "app/screens/dashboard/owner_workload_section.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/screens/dashboard/cockpit_charts.h"
#include "app/ui/spinner.h"
#include "app/ui/child_widgets.h"
#include "app/ui/theme.h"
#include "app/widgets/status_island.h"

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
    : QWidget(parent),
      core_(core),
      timers_(timers),
      assignee_(std::move(assigneeUuid)),
      island_(std::make_unique<StatusIslandController>(timers)) {
  setObjectName("owner-workload-section");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(theme::kSpaceS);
  // Neither elapsed seconds nor a success tick here.
  auto* island = new StatusIsland(*island_, StatusIslandStyle::standard(), false, false, this);
  col->addWidget(new WorkloadHeader(kOwnerTip, island, this));
  rebuild();
}

OwnerWorkloadSection::~OwnerWorkloadSection() {
  islandDelay_.reset();
  deleteChildWidgets(this);
  island_->dispose();
}

void OwnerWorkloadSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!std::exchange(started_, true)) load();
}

void OwnerWorkloadSection::load() {
  const int mine = ++loads_;
  loading_ = true;
  failed_ = false;
  rebuild();
  QPointer<OwnerWorkloadSection> self(this);
  islandDelay_ = timers_.start(kIslandDelayMs, [self, mine] {
    if (self && mine == self->loads_) self->island_->startForwardTimer();
  });
  const BoundLogger log = freshLogger();
  TaskFacade(core_).getOwnerWorkload(TraceContext::create(), assignee_).then(
      [self, mine, log](const Result<std::map<std::int64_t, double>>& r) {
        if (!self || mine != self->loads_) return;
        self->islandDelay_.reset();
        if (r) {
          double peak = 0;
          for (const auto& [day, points] : *r) peak = std::max(peak, points);
          log.info(fmt::format("[OWNER-WORKLOAD] loaded assignee={} days={} peak={:.1f}", self->assignee_, r->size(),
                               peak));
          self->workload_ = *r;
        } else {
          log.error("[OWNER-WORKLOAD] load failed assignee=" + self->assignee_ + " error=" + r.error().text());
          self->failed_ = true;
        }
        self->loading_ = false;
        self->island_->reset();
        self->rebuild();
      });
}

void OwnerWorkloadSection::rebuild() {
  delete body_;
  body_ = new QWidget(this);
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  if (loading_) {
    auto* spinner = new BusySpinner(20, body_);
    spinner->setObjectName("owner-workload-loading");
    col->addWidget(spinner, 0, Qt::AlignCenter);
  } else if (failed_) {
    auto* text = new QLabel(QStringLiteral("加载失败"), body_);
    text->setObjectName("owner-workload-failed");
    theme::setTextRole(text, theme::TextRole::tertiary);
    col->addWidget(text, 0, Qt::AlignCenter);
    auto* retry = new QPushButton(QStringLiteral("重试"), body_);
    retry->setObjectName("owner-workload-retry");
    connect(retry, &QPushButton::clicked, this, &OwnerWorkloadSection::load);
    col->addWidget(retry, 0, Qt::AlignCenter);
  } else {
    std::map<int, double> days;
    for (const auto& [day, points] : workload_) days[static_cast<int>(day)] = points;
    WorkloadChart::Options o;
    o.absoluteScale = true;
    o.emptyText = QStringLiteral("该负责人在近三周内没有排期任务");
    col->addWidget(new WorkloadChart(std::move(days), QDate::currentDate(), std::move(o), body_));
  }
  layout()->addWidget(body_);
}

}  // namespace vostrel::app
