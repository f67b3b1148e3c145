// The teammate and tag count sections on the real core: open leaf tasks counted as the task list
// would filter them, a fast answer that never shows the island, and the taps with their log lines.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/core_bridge/app_logger.h"
#include "app/ui/spinner.h"
#include "app/core_bridge/tag_facade.h"
#include "app/screens/dashboard/task_stat_sections.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace vostrel::app::dashboard_test {

// Collects each console line of the logger, so that a test can check what a section logs on
// loading and on a tap.
class TaskStatSectionsTest : public DashboardFixture {
 protected:
  void SetUp() override {
    // This override hides the base version, which has to be called for the dashboard settings to
    // be written.
    DashboardFixture::SetUp();
    AppLogger::setConsoleWriter([this](const std::string& line) { lines.push_back(line); });
  }
  // The writer captures this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { AppLogger::setConsoleWriter(nullptr); }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  TagFacade tags{core};
  std::vector<std::string> lines;
};

// Five tasks are assigned to the teammate, but the parent is no leaf and one task is done, so 5 -
// 2 = 3 are counted.
TEST_F(TaskStatSectionsTest, ThreeAssignedAndNoMentionsAndAFastAnswerNeverShowsTheIsland) {
  const Teammate mate = StartedCore::value(tags.createTeammate(TraceContext::create(), "小王"));
  const Task parent = made("父任务");
  std::vector<Task> mine;
  for (const char* title : {"一", "二", "三"}) mine.push_back(made(title, parent.uuid()));
  const Task done = made("已完成的");
  for (const Task& t : mine) StartedCore::value(tags.setTaskAssignee(TraceContext::create(), t.uuid(), mate.uuid()));
  StartedCore::value(tags.setTaskAssignee(TraceContext::create(), parent.uuid(), mate.uuid()));
  StartedCore::value(tags.setTaskAssignee(TraceContext::create(), done.uuid(), mate.uuid()));
  StartedCore::value(tasks.updateTaskStatus(TraceContext::create(), done.uuid(), TaskStatus::done));

  int assignedTaps = 0, mentionTaps = 0;
  TeammateTaskStatsSection section(core, timers, mate.uuid(), "小王", [&] { ++assignedTaps; }, [&] { ++mentionTaps; });
  section.resize(400, 200);
  section.show();
  EXPECT_TRUE(section.loading());
  EXPECT_TRUE(section.findChild<BusySpinner*>("stat-loading"));
  ASSERT_TRUE(waitUntil([&] { return !section.loading(); }));
  EXPECT_FALSE(section.failed());
  EXPECT_EQ(section.assigned(), 3) << "the parent and the finished task are not counted";
  EXPECT_EQ(section.mentions(), 0);
  // The 200 ms pass only after the answer. A start timer left armed by the finished load would
  // bring up the island here.
  timers.advance(CountSectionBase::kIslandDelayMs + 100);
  EXPECT_EQ(section.island().state(), StatusIslandState::idle) << "answered before 200 ms: no island";
  EXPECT_TRUE(logged("[TASK-STATS] loaded uuid=" + mate.uuid() + " assigneeCount=3 mentionCount=0"));

  auto* blue = section.findChild<QWidget*>("teammate-stat-mentions");
  ASSERT_TRUE(blue);
  // A card with a count of 0 still takes the tap, calls its handler and logs it.
  QTest::mouseClick(blue, Qt::LeftButton);
  EXPECT_EQ(mentionTaps, 1);
  EXPECT_TRUE(logged("[TASK-STATS] tap mention uuid=" + mate.uuid() + " count=0"));
  auto* green = section.findChild<QWidget*>("teammate-stat-assigned");
  bool labelled = false;
  for (auto* l : green->findChildren<QLabel*>()) labelled = labelled || l->text() == "👤 指派给小王";
  EXPECT_TRUE(labelled);
}

TEST_F(TaskStatSectionsTest, ATagCardCountsItsOpenTasksAndLogsItsTap) {
  // The tag is new, so the count is exactly the two tasks below, whatever else the core holds.
  const Tag tag = StartedCore::value(tags.createTag(TraceContext::create(), "统计标签"));
  for (const char* title : {"甲", "乙"}) {
    const Task t = made(title);
    StartedCore::value(tags.setTaskTags(TraceContext::create(), t.uuid(), {tag.uuid()}));
  }
  int taps = 0;
  TaskCountParams p;
  // Only the tag is set. The mention filter stays empty, which is why the log lines say
  // mention=null.
  p.tagUUID = tag.uuid();
  TaskStatCardSection card(core, timers, "🏷 #统计标签", p, "[TAG-STAT]", [&] { ++taps; });
  card.show();
  ASSERT_TRUE(waitUntil([&] { return !card.loading(); }));
  EXPECT_EQ(card.count(), 2);
  QTest::mouseClick(card.findChild<QWidget*>("task-stat-card"), Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(logged("[TAG-STAT] tap mention=null tag=" + tag.uuid() + " count=2"));
  // The searched part stops at elapsedMs= because the time itself differs from run to run.
  EXPECT_TRUE(logged("[TAG-STAT] loaded mention=null tag=" + tag.uuid() + " count=2 elapsedMs="));
}

}  // namespace vostrel::app::dashboard_test
