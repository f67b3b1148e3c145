/*
 * Fills the inbox with four sample projects, each a small random tree of tasks with dates around
 * today. SeedData resolves the inbox first, then runs one SeedGenerator over the sample list; the
 * generator creates a project, hangs tasks below it and finally changes the status of some
 * childless ones. All random choices come from one engine with a fixed seed, so adding, removing
 * or reordering a draw changes everything generated after it. The first error ends the run, and
 * tasks created before it are not removed here.
 */
#include <array>
#include <chrono>
#include <random>
#include <utility>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/service/onboarding.h"
#include "core/service/task_service.h"

namespace vostrel::service {

namespace {

struct SampleProject {
  std::string_view title;
  std::string_view description;
};

constexpr std::array<SampleProject, 4> kSampleProjects{{
    {"Qt 跨平台界面开发学习", "用 Qt 构建一套跨平台的项目管理系统"},
    {"Q2 季度总结", "整理 Q2 业务数据、产出汇报 PPT"},
    {"新房装修", "新家硬装与软装采购计划"},
    {"读书笔记", "《人月神话》阅读与笔记整理"},
}};

constexpr std::string_view kSeedSource = "seed";

// The same clock time `days` calendar days later in the time's zone.
model::Time AddCalendarDays(const model::Time& t, int64_t days) {
  // Works on the calendar date instead of adding multiples of 24 hours, so a daylight saving
  // change in between does not shift the clock time. Going through sys_days carries over month
  // ends: January 25 plus 14 days is February 8.
  const model::Civil c = t.Reading();
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(c.year)),
                                        std::chrono::month(static_cast<unsigned>(c.month)),
                                        std::chrono::day(static_cast<unsigned>(c.day))};
  const std::chrono::year_month_day d{std::chrono::sys_days(ymd) + std::chrono::days(days)};
  return model::Time::Date(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                           static_cast<int>(static_cast<unsigned>(d.day())), c.hour, c.minute, c.second, c.nanosecond,
                           t.Location());
}

class SeedGenerator {
 public:
  // The service is held by reference and must outlive the generator.
  SeedGenerator(TaskService& svc, model::Time now, std::string inboxUUID)
      : rng_(42), now_(now), svc_(svc), inboxUUID_(std::move(inboxUUID)) {}

  base::Status generateProject(const base::Ctx& ctx, std::string_view title, std::string_view description) {
    CreateOptions po;
    po.Title = std::string(title);
    po.Description = std::string(description);
    po.StartDate = AddCalendarDays(now_, -14);
    po.DueDate = AddCalendarDays(now_, 14);
    auto project =
        svc_.CreateTreeTask(ctx, std::move(po), {WithParent(inboxUUID_), WithSource(std::string(kSeedSource))});
    if (!project) return base::Fail(base::Errorf("create project %s: %w", title, project.error()));

    const int64_t extra = draw(0, 1);
    const int64_t n = draw(0, 2);
    // Either 2 or 3: only nodes with a smaller Depth may become parents, which limits how deep the
    // tree grows.
    const int64_t depthBelow = extra + 2;
    std::vector<domain::TaskNode> nodes{std::move(*project)};
    // n is 0 to 2, so a project gets at most 9 to 11 tasks.
    for (int64_t i = 1; i <= n + 9; ++i) {
      const domain::TaskNode* parent = nullptr;
      // Up to ten random picks look for a parent that is shallow enough. If all fail, the project
      // simply ends with fewer tasks.
      for (int attempt = 0; attempt < 10 && !parent; ++attempt) {
        const auto& candidate = nodes[static_cast<size_t>(draw(0, static_cast<int64_t>(nodes.size()) - 1))];
        // This pointer into nodes is valid only until the push_back below, which may reallocate;
        // the parent's UUID is read before that.
        if (candidate.Depth < depthBelow) parent = &candidate;
      }
      if (!parent) break;
      CreateOptions o;
      o.Title = base::Sprintf("%s 任务-%d", title, i);
      // randomDate excludes its upper bound, so starts fall 10 days back to 4 days ahead and due
      // dates 5 to 19 days ahead. The ranges do not meet, which keeps each due date after its
      // start.
      o.StartDate = randomDate(-10, 5);
      o.DueDate = randomDate(5, 20);
      auto child =
          svc_.CreateTreeTask(ctx, std::move(o), {WithParent(parent->UUID), WithSource(std::string(kSeedSource))});
      if (!child) return base::Fail(base::Errorf("create tree task: %w", child.error()));
      nodes.push_back(std::move(*child));
    }

    // Runs after the whole tree exists, because a task that is childless now could have gained
    // children earlier in the loop above.
    for (const auto& node : nodes) {
      auto has = svc_.repo()->HasChildren(ctx, node.UUID);
      if (!has) return base::Fail(base::Errorf("check children of %s: %w", node.UUID, has.error()));
      if (*has) continue;
      // About 60 percent of the childless tasks go on to a status draw; the rest stay as created.
      if (std::uniform_real_distribution<double>(0, 1)(rng_) >= 0.6) continue;
      UpdateOptions u;
      u.Status = static_cast<domain::Status>(draw(0, 2));
      if (auto r = svc_.Update(ctx, node.ID, u); !r) return base::Fail(r.error());
    }
    return {};
  }

 private:
  int64_t draw(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }
  model::Time randomDate(int64_t low, int64_t high) { return AddCalendarDays(now_, low + draw(0, high - low - 1)); }

  std::mt19937_64 rng_;
  model::Time now_;
  TaskService& svc_;
  std::string inboxUUID_;
};

}  // namespace

base::Status SeedData(const base::Ctx& ctx, TaskService& svc) {
  auto inbox = svc.resolveInbox(ctx);
  if (!inbox) return base::Fail(base::Errorf("resolve inbox before seeding: %w", inbox.error()));
  // One time base and one generator serve all projects. A new generator per project would restart
  // the seed and repeat the same sequence of draws.
  SeedGenerator gen(svc, model::Time::FromSys(domain::WallNow(ctx), model::Zone::Local()), inbox->UUID);
  for (const auto& p : kSampleProjects) {
    if (auto s = gen.generateProject(ctx, p.title, p.description); !s) return s;
  }
  return {};
}

}  // namespace vostrel::service
