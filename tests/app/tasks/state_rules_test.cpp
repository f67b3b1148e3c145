// The tasks tab's rules that need no core: the number look-up, scope and chip texts, the empty
// messages, back handling and full screen.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/support/app_clock.h"

#include "app/screens/tasks/tasks_screen_state.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/tasks/tasks_fixture.h"

namespace vostrel::app::tasks_rules_test {

using testing::ManualTimers;
using testing::ScriptedUi;

struct LookupCase {
  const char* text;
  bool lookup;
};

TEST(TasksLookupTest, OnlyHashAndAsciiDigitsSearchTheWholeDatabase) {
  const LookupCase cases[] = {{"#12", true},     {" #12 ", true}, {"#0", true},  {"#12a", false},
                              {"# 12", false},   {"12", false},   {"#", false},  {"#１２", false},
                              {"##12", false},   {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isIdLookupQuery(c.text), c.lookup) << c.text;
    EXPECT_EQ(effectiveSearchParentUUID(c.text, std::string("p")).has_value(), !c.lookup) << c.text;
    EXPECT_EQ(searchScopeHintText(c.text), c.lookup ? "搜索范围：全部时间 · 含已完成 · 全库（按 ID 精确定位）"
                                                    : "搜索范围：全部时间 · 含已完成 · 父+子任务")
        << c.text;
  }
}

TEST(TasksLookupTest, DateChipNamesItsKindAndDayWithoutLeadingZeros) {
  const QDateTime day(QDate(2025, 3, 7), QTime(0, 0));
  const std::pair<const char*, const char*> cases[] = {{"completed_on", "📅 完成日期：3月7日"},
                                                       {"created_on", "➕ 创建日期：3月7日"},
                                                       {"start_date_on", "📅 开始日期：3月7日"},
                                                       {"span_contains", "📅 跨度包含：3月7日"}};
  for (const auto& [kind, text] : cases) EXPECT_EQ(dateFilterChipText(DateFilter{kind, day}), text) << kind;
}

// The list of every task's indexes: each uuid finds its own task, a parent its children in list
// order wherever they sit and whether or not the parent is listed, a uuid that only begins or
// ends like another finds nothing.
TEST(TaskTreeIndex, FindsEachTaskAndEachParentsChildrenInListOrder) {
  auto task = [](const char* uuid, const char* parent) {
    nlohmann::json j{{"id", 1}, {"uuid", uuid}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}};
    if (parent) j["parent_task_uuid"] = parent;
    return Task::fromJson(j);
  };
  // In list order: p's children are c2 before c1, apart from one another; o's parent is not listed.
  const TaskTree tree = TaskTree::of({task("p", nullptr), task("c2", "p"), task("q", nullptr), task("o", "gone"),
                                      task("c1", "p"), task("pp", "q"), task("g", "c1")});
  struct Case {
    const char* parent;
    std::vector<std::string> children;
  } cases[] = {{"p", {"c2", "c1"}}, {"q", {"pp"}}, {"gone", {"o"}}, {"c1", {"g"}},
               {"c2", {}},          {"", {}},      {"pq", {}},      {"x", {}}};
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::uint32_t i : tree.childrenOf(c.parent)) got.push_back(tree.tasks[i].uuid());
    EXPECT_EQ(got, c.children) << c.parent;
  }
  for (const Task& t : tree.tasks) {
    const Task* found = tree.find(t.uuid());
    ASSERT_NE(found, nullptr) << t.uuid();
    EXPECT_EQ(found, &t);
  }
  for (const char* missing : {"", "c", "c10", "ppp", "gone", "z"}) EXPECT_EQ(tree.find(missing), nullptr) << missing;
  EXPECT_EQ(TaskTree().find("p"), nullptr);
  EXPECT_TRUE(TaskTree().childrenOf("p").empty());
}

// The state with no core behind it: what it decides on its own.
class TasksHeadless : public ::testing::Test {
 protected:
  std::unique_ptr<TasksScreenState> make() {
    TasksScreenDeps d;
    d.timers = &timers;
    return std::make_unique<TasksScreenState>(d, ui, [this](bool on) { fullScreen.push_back(on); });
  }
  ManualTimers timers;
  ScriptedUi ui;
  std::vector<bool> fullScreen;
};

TEST_F(TasksHeadless, EmptyMessageFollowsSearchStarAndLevel) {
  auto s = make();
  EXPECT_EQ(s->emptyMessage(), "暂无任务");
  EXPECT_EQ(s->emptyCreateLabel(), "");
  s->onSearchQueryChanged(" #12 ");
  EXPECT_EQ(s->emptyMessage(), "未找到 display ID 为「#12」的任务");
  EXPECT_EQ(s->emptyCreateLabel(), "创建任务\"#12\"");
  s->onSearchQueryChanged("报告");
  EXPECT_EQ(s->emptyMessage(), "未找到包含「报告」的任务");
  s->onSearchQueryChanged("");
  FilterState star = s->filterState();
  star.star = true;
  s->onFilterTagsChanged(star);
  EXPECT_EQ(s->emptyMessage(), "暂无星标任务，在任务列表中点击星标添加");
  star.statuses = {};
  s->onFilterTagsChanged(star);
  EXPECT_EQ(s->emptyMessage(), "没有符合条件的星标任务");
}

// A search-language condition that finds nothing offers no task to create: the bar's button and
// the empty list's both follow this label. Plain words, numbers included, are offered as titles.
TEST_F(TasksHeadless, ASearchLanguageConditionOffersNoTaskToCreate) {
  struct Case {
    const char* query;
    const char* label;
  } cases[] = {
      {"TAG:不存在的标签", ""},
      {"tag:工作", ""},
      {"报告 OR 周报", ""},
      {"not 家", ""},
      {"a and b", ""},
      {"OWNER:张三", ""},
      {"报告", "创建任务\"报告\""},
      {"ANDROID 适配", "创建任务\"ANDROID 适配\""},
      {"标签:工作", "创建任务\"标签:工作\""},
      {"#12", "创建任务\"#12\""},
  };
  auto s = make();
  for (const auto& c : cases) {
    s->onSearchQueryChanged(c.query);
    EXPECT_EQ(s->emptyCreateLabel(), c.label) << c.query;
  }
}

TEST_F(TasksHeadless, SearchStartAndEndRestoreTheFilterExactly) {
  auto s = make();
  FilterState mine = s->filterState();
  mine.period = "today";
  mine.tagUUID = "t1";
  mine.tagLabel = "紧急";
  mine.sortBy = "points";
  mine.sortAsc = false;
  s->onFilterTagsChanged(mine);
  s->onSearchQueryChanged("周");
  EXPECT_EQ(s->filterState().period, "all");
  EXPECT_EQ(s->filterState().statuses, (FilterLabels{"待办", "进行中", "已完成"}));
  EXPECT_FALSE(s->filterState().tagUUID);
  EXPECT_EQ(s->filterState().sortBy, "points");
  EXPECT_FALSE(s->filterState().sortAsc);
  s->onSearchQueryChanged("周报");  // one text to another keeps the search filter
  EXPECT_EQ(s->filterBeforeSearch(), mine);
  s->onSearchQueryChanged("  ");
  EXPECT_EQ(s->filterState(), mine);
  EXPECT_FALSE(s->filterBeforeSearch());
}

TEST_F(TasksHeadless, SearchSwitchAndQuickCreateSwitchExcludeEachOther) {
  auto s = make();
  s->toggleSearch();
  s->onSearchQueryChanged("会议");
  s->toggleSearch();  // closing keeps the text: the dot tells it
  EXPECT_TRUE(s->showSearchDot());
  EXPECT_EQ(s->searchQuery(), "会议");
  s->toggleQuickCreate();  // opening the bar clears the search
  EXPECT_TRUE(s->isInputExpanded());
  EXPECT_EQ(s->searchQuery(), "");
  EXPECT_FALSE(s->showSearchDot());
  s->toggleSearch();
  EXPECT_FALSE(s->isInputExpanded());
  EXPECT_TRUE(s->isSearchExpanded());
}

TEST_F(TasksHeadless, MoreMenuOffersTheImageOnlyWithRows) {
  auto s = make();
  EXPECT_EQ(s->moreMenuItems(), std::vector<std::string>{"fullscreen"});
}

// Back requests, first match wins; at depth 1 with nothing open the navigator pops.
TEST_F(TasksHeadless, BackClosesOneThingAtATimeInOrder) {
  auto s = make();
  EXPECT_FALSE(s->handleBack());
  s->toggleSearch();
  EXPECT_FALSE(s->handleBack()) << "the search bar does not block";
  s->toggleQuickCreate();
  s->enterFullScreen();
  EXPECT_FALSE(s->isInputExpanded()) << "full screen closes the bars";
  s->toggleQuickCreate();
  ASSERT_TRUE(s->isInputExpanded());
  EXPECT_TRUE(s->handleBack());
  EXPECT_FALSE(s->isFullScreen());
  EXPECT_TRUE(s->isInputExpanded());
  EXPECT_TRUE(s->handleBack());
  EXPECT_FALSE(s->isInputExpanded());
  EXPECT_FALSE(s->handleBack());
  EXPECT_EQ(fullScreen, (std::vector<bool>{true, false}));
}

TEST_F(TasksHeadless, FullScreenClosesSearchInputAndChatAndLeavingReopensNothing) {
  auto s = make();
  s->toggleQuickCreate();
  (void)s->handleAiSend("你好", {});  // no assistant: the failure answer, panel open
  ASSERT_TRUE(s->isChatExpanded());
  s->enterFullScreen();
  EXPECT_FALSE(s->isSearchExpanded());
  EXPECT_FALSE(s->isInputExpanded());
  EXPECT_FALSE(s->isChatExpanded());
  s->exitFullScreen();
  s->exitFullScreen();
  EXPECT_FALSE(s->isInputExpanded());
  EXPECT_FALSE(s->isChatExpanded());
  EXPECT_EQ(fullScreen, (std::vector<bool>{true, false}));
}

// The panel keys its bubbles by id: a failure answered in the same millisecond as the message it
// answers must not share its id, or only one of the two is drawn.
TEST_F(TasksHeadless, AnAnswerInTheSameMillisecondTakesItsOwnId) {
  setAppWallClock([] { return std::int64_t{1'797'300'000'000}; });
  auto s = make();
  (void)s->handleAiSend("你好", {});  // no assistant: the failure answer comes at once
  (void)s->handleAiSend("再试一次", {});
  setAppWallClock({});
  ASSERT_EQ(s->chatMessages().size(), 4u);
  std::set<std::string> ids;
  for (const ChatMessage& m : s->chatMessages()) {
    EXPECT_TRUE(m.id.starts_with("msg-17973")) << m.id;
    ids.insert(m.id);
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(s->chatMessages()[0].id, "msg-1797300000000");
}

TEST_F(TasksHeadless, PopAtDepthOneDropsNothing) {
  auto s = make();
  auto popped = s->popPage();
  ASSERT_TRUE(popped.ready());
  EXPECT_FALSE(*popped.result());
  EXPECT_EQ(s->depth(), 1);
}

TEST_F(TasksHeadless, ChatCancelAndActionEquality) {
  auto s = make();
  ChatAction a;
  a.type = "create_task";
  a.paramsText = R"({"title":"写周报"})";
  ChatAction b = a;
  b.description = "其他说明";
  ChatAction c = a;
  c.paramsText = R"({"title":"别的"})";
  ChatAction none1;
  none1.type = "move";
  ChatAction none2 = none1;
  EXPECT_TRUE(TasksScreenState::actionEquals(a, b));
  EXPECT_FALSE(TasksScreenState::actionEquals(a, c));
  EXPECT_TRUE(TasksScreenState::actionEquals(none1, none2)) << "two absent titles are equal";
  s->cancelChatActions("no-such-id");  // changes nothing, sends nothing
  EXPECT_TRUE(s->chatMessages().empty());
}

}  // namespace vostrel::app::tasks_rules_test
