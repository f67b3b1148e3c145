// The tasks tab's state on the real core: levels, list loading and paging, header and filters,
// selection and batches, quick create, with a scripted interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>

#include <fmt/format.h>

#include "tests/app/tasks/tasks_fixture.h"

namespace vostrel::app::tasks_state_test {

using testing::TasksOnCore;
using testing::ViewsCore;
using testing::waitUntil;
using testing::ScriptedUiDone;

// Titles carry a tag such as L1 or H2 because tasks of other tests can stay in the shared
// database. Row counts are therefore taken on a level whose parent the test made itself, not on
// the Inbox.
class TasksStateTest : public TasksOnCore {
 protected:
  // A branch of its own under the Inbox: 项目 > 阶段 > 步骤, plus two more children of 项目.
  struct Tree {
    // These are the values made returned at creation. A test that needs what the core holds now,
    // such as the display number or the root's uuid, calls reread with the uuid.
    Task project, stage, step, sibling1, sibling2;
  };
  // Parents are made before their children because each child needs its parent's uuid. The shape
  // gives the numbers used below: the project has three direct children and four descendants, so
  // selecting it with its subtree makes five.
  Tree tree(const std::string& tag) {
    Tree t;
    t.project = made("项目" + tag);
    t.stage = made("阶段" + tag, t.project.uuid());
    t.step = made("步骤" + tag, t.stage.uuid());
    t.sibling1 = made("资料" + tag, t.project.uuid());
    t.sibling2 = made("评审" + tag, t.project.uuid());
    return t;
  }
  // Loads the Inbox level; the root entry then holds the Inbox's filter.
  void startAtInbox(TasksScreenState& s) {
    settle(s.loadFilterState());
    settle(s.loadTasks());
    // A fatal assertion in a helper leaves the helper and not the calling test, so a failure here
    // is followed by whatever the test does next.
    ASSERT_TRUE(s.currentPage().parentFilter);
  }
  // Drills in and lets every refresh the drill started land: the core answers in order, so a
  // refresh asked afterwards is answered last.
  void openLevel(TasksScreenState& s, const Task& task) {
    settle(s.drillIntoTask(task.uuid(), {}, task));
    settle(s.refreshTasks());
  }
  std::vector<std::string> titles(const TasksScreenState& s) {
    std::vector<std::string> out;
    for (const auto& t : s.tasks()) out.push_back(t.title());
    return out;
  }
};

// ---- levels

TEST_F(TasksStateTest, ChildPushesOneLevelAndDescendantRebuildsFromTheRoot) {
  auto t = tree("L1");
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, t.project);
  // The root entry itself stands for the Inbox here, so one push gives two entries: root and
  // project.
  EXPECT_EQ(s->depth(), 2);
  EXPECT_EQ(s->currentPage().parentFilter->parentUUID, t.project.uuid());
  // The step's parent is the stage, not this level's parent: the path is rebuilt from the root.
  openLevel(*s, reread(t.step.uuid()));
  ASSERT_EQ(s->depth(), 5);  // root entry, Inbox, project, stage, step
  // The rebuilt path gives the Inbox an entry of its own at index 1, which moves the project from
  // index 1 to index 2 and the stage to index 3.
  EXPECT_EQ(s->pageStack().entries()[2].parentFilter->title, "项目L1");
  EXPECT_EQ(s->pageStack().entries()[3].parentFilter->title, "阶段L1");
  EXPECT_EQ(s->currentPage().parentFilter->title, "步骤L1");
}

TEST_F(TasksStateTest, BeforeTheInboxIsKnownEvenAChildTakesThePathRebuild) {
  auto t = tree("L2");
  auto s = makeState();
  openLevel(*s, t.project);  // the root entry has no parent filter yet
  // The rebuild leaves root entry, Inbox and project, one more than the two entries a plain push
  // from a loaded Inbox gives.
  EXPECT_EQ(s->depth(), 3);
  EXPECT_EQ(s->pageStack().entries()[1].parentFilter->title, "Inbox");
}

TEST_F(TasksStateTest, PopRestoresTheCoveredLevelsOffsetAndPushClearsSearch) {
  auto t = tree("L3");
  auto s = makeState();
  startAtInbox(*s);
  s->toggleSearch();
  s->onSearchQueryChanged("项目L3");
  quiet();
  // This is the offset the interface reports while the Inbox level is being covered, so it is the
  // value the pop has to bring back.
  ui.scrollOffset = 600;
  openLevel(*s, t.project);
  EXPECT_EQ(s->searchQuery(), "");
  EXPECT_FALSE(s->isSearchExpanded());
  // The reported offset goes back to zero and the old jumps are dropped, so a 600 seen later can
  // come from nothing but the offset stored with the covered level.
  ui.scrollOffset = 0;
  ui.jumps.clear();
  ASSERT_TRUE(settled(s->popPage()));
  // The jump is looked for after a frame has run, not straight after the pop.
  frame();
  EXPECT_EQ(ui.jumps, std::vector<double>{600});
  // The stored offset is used up by the jump. The level starts again from zero, so the same jump
  // is not repeated.
  EXPECT_EQ(s->currentPage().scrollOffset, 0);
}

TEST_F(TasksStateTest, DrillAndBackIssuedTogetherApplyInOrder) {
  auto t = tree("L4");
  auto s = makeState();
  startAtInbox(*s);
  // Neither call is awaited before the next one. A pop that ran at once would find just the root
  // entry and have nothing to remove, so its true result shows that it waited for the push.
  auto drill = s->drillIntoTask(t.project.uuid(), {}, t.project);
  auto pop = s->popPage();
  EXPECT_TRUE(settled(pop)) << "the pop ran after the push had finished";
  settle(drill);
  EXPECT_EQ(s->depth(), 1);
}

TEST_F(TasksStateTest, LevelsKeepTheirStoredFiltersByPosition) {
  auto t = tree("L5");
  auto s = makeState();
  startAtInbox(*s);
  FilterState root = s->filterState();
  root.period = "today";
  s->onFilterTagsChanged(root);
  openLevel(*s, t.project);  // the covered root level is stored as it stands
  // The storage key goes by position: the root level uses filter_state_tasks and a level below it
  // uses filter_state_tasks_sub. Text is compared, so the stored form must be the same JSON dump.
  EXPECT_EQ(*settled(settings.get("filter_state_tasks")), root.toJson().dump());
  FilterState sub = s->filterState();
  sub.period = "near_30d";
  s->onFilterTagsChanged(sub);
  ASSERT_TRUE(settled(s->popPage()));
  // Popping brings back the root's "today" filter, while the "near_30d" filter of the level that
  // was left stays under the sub key.
  EXPECT_EQ(s->filterState(), root);
  EXPECT_EQ(*settled(settings.get("filter_state_tasks_sub")), sub.toJson().dump());
}

TEST_F(TasksStateTest, ARemovedFilterStaysRemovedAfterARestartAndASearchNeverReplacesIt) {
  auto t = tree("L6");
  auto first = makeState();
  startAtInbox(*first);
  FilterState starred = first->filterState();
  starred.star = true;
  starred.period = "today";
  // The change is awaited here, so the starred filter is settled before the second change replaces
  // it and the two cannot land in the wrong order.
  settle(first->onFilterTagsChanged(starred));
  FilterState removed = starred;
  removed.star = false;  // the ⭐ chip's ✕
  settle(first->onFilterTagsChanged(removed));
  quiet();

  // A restart with no level change between: the state is made again from the stored filter.
  first.reset();
  // The new state shares nothing with the first one but the stored settings, so an equal filter
  // after loading proves that the removal was stored.
  auto second = makeState();
  startAtInbox(*second);
  EXPECT_EQ(second->filterState(), removed);

  // The search's own filter shows while it runs, and the level keeps its filter when covered.
  second->onSearchQueryChanged("步骤");
  // This has to hold for the checks below to mean anything: if the search used the same filter as
  // the level, storing the wrong one would go unnoticed.
  ASSERT_NE(second->filterState(), removed);
  // Storing in the middle of a search must write the filter kept from before the search, not the
  // one on show.
  settle(second->persistFilterState());
  EXPECT_EQ(*settled(settings.get("filter_state_tasks")), removed.toJson().dump());
  openLevel(*second, t.project);
  EXPECT_EQ(*settled(settings.get("filter_state_tasks")), removed.toJson().dump());
  ASSERT_TRUE(settled(second->popPage()));
  EXPECT_EQ(second->filterState(), removed);
}

TEST_F(TasksStateTest, TwoDetailNavigationsOpenOnePage) {
  auto t = tree("L6");
  auto s = makeState();
  // The detail page counts as open until this promise is resolved, which keeps the first
  // navigation running while the second is asked.
  Promise<Unit> closed;
  ui.onDetail = [&](const Task&) { return closed.future(); };
  auto first = s->navigateToTaskDetail(t.stage.uuid());
  // The second call must come after the page has opened. Without the wait it could be made before
  // the first navigation reached the interface.
  ASSERT_TRUE(waitUntil([&] { return ui.called("detail:"); }));
  auto second = s->navigateToTaskDetail(t.stage.uuid());
  EXPECT_TRUE(second.ready()) << "dropped while the first runs";
  closed.resolve(Unit{});
  settle(first);
  // Calls are recorded as text with a prefix, so the pages opened are counted by the "detail:"
  // prefix whatever follows it.
  EXPECT_EQ(std::count_if(ui.calls.begin(), ui.calls.end(), [](auto& c) { return c.rfind("detail:", 0) == 0; }), 1);
  // An unknown uuid must still end the navigation. The count of one below shows that it opened
  // nothing, and also that the guard had been released without a second page.
  settle(s->navigateToTaskDetail("no-such-task"));  // ABORT: nothing opens
  EXPECT_EQ(std::count_if(ui.calls.begin(), ui.calls.end(), [](auto& c) { return c.rfind("detail:", 0) == 0; }), 1);
}

TEST_F(TasksStateTest, FailedRollUpAfterADrillSaysSoAndKeepsTheLevel) {
  auto t = tree("L7");
  auto s = makeState();
  startAtInbox(*s);
  // A task the core cannot roll up (it does not exist), reached as a child of this level.
  Task ghost = Task::fromJson({{"id", 1}, {"uuid", "ghost-uuid"}, {"title", "幽灵"},
                               {"created_at", 1741327509000}, {"updated_at", 1741327509000},
                               {"parent_task_uuid", s->currentPage().parentFilter->parentUUID}});
  // The ghost names the Inbox as its parent, so it is pushed as a direct child. A path rebuild
  // would have to ask the core about a task it does not have.
  openLevel(*s, ghost);
  EXPECT_EQ(s->depth(), 2);
  ASSERT_FALSE(ui.snacks.empty());
  EXPECT_EQ(ui.snacks.back().text.rfind("汇总下级数据失败: ", 0), 0u) << ui.snacks.back().text;
  // The syncing flag must fall on failure as well as on success, or the level would show a roll-up
  // that never ends.
  EXPECT_FALSE(s->isSyncingChildren());
}

TEST_F(TasksStateTest, RootPickerPushesAnotherRootAndIgnoresTheCurrentOne) {
  auto s = makeState();
  startAtInbox(*s);
  const std::string inbox = s->currentPage().parentFilter->parentUUID;
  // The picker answers with the Inbox, which is already the current root, so the depth must stay
  // at one.
  ui.onPickRoot = [&](const std::string&) { return ScriptedUiDone(std::optional<Task>(reread(inbox))); };
  settle(s->showRootPicker());
  EXPECT_EQ(s->depth(), 1);
  EXPECT_TRUE(ui.called("pickRoot:" + inbox));
}

// ---- list

TEST_F(TasksStateTest, FiftyMatchesAskOneMorePageAndFortyNineNone) {
  // Fifty is the page size. A full page cannot tell whether more rows follow, so 50 matches leave
  // hasMore true and cost one more, empty page; 49 rows are a short page and end the list at once.
  for (int n : {50, 49}) {
    SCOPED_TRACE(n);
    Task parent = made(fmt::format("批量父{}", n));
    for (int i = 0; i < n; ++i) made(fmt::format("子{:02d}", i), parent.uuid());
    auto s = makeState();
    startAtInbox(*s);
    openLevel(*s, parent);
    ASSERT_EQ(s->tasks().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(s->totalCount(), n);
    EXPECT_EQ(s->hasMore(), n == 50);
    // The requests of the drill are forgotten here, so the count below holds just what building
    // the cards causes.
    ViewsCore::clearSent();
    // Asking for the inputs of a card near the end is what starts the next page, so every row is
    // built once as a full scroll would do.
    for (int i = 0; i < n; ++i) (void)s->cardInputs(i);
    frame();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoadingMore(); }));
    quiet();
    // With 50 rows the extra request brings nothing and turns hasMore off; with 49 none is sent.
    // Both cases end with the same rows and the same footer.
    EXPECT_EQ(ViewsCore::sent("Task.ListFiltered").size(), n == 50 ? 1u : 0u);
    EXPECT_FALSE(s->hasMore());
    EXPECT_EQ(s->tasks().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(s->footerText(), "没有更多数据");
  }
}

TEST_F(TasksStateTest, DiscardedTasksCountOnlyWithTheirStatus) {
  Task parent = made("放弃父");
  made("进行", parent.uuid());
  made("放弃的", parent.uuid(), TaskStatus::discard);
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, parent);
  // The level has two children, but the discarded one is neither listed nor counted until its
  // status label is in the filter.
  EXPECT_EQ(s->totalCount(), 1);
  FilterState f = s->filterState();
  f.statuses.insert("放弃");
  s->onFilterTagsChanged(f);
  quiet();
  // The total is awaited by itself because it need not arrive together with the rows.
  ASSERT_TRUE(waitUntil([&] { return s->totalCount() == 2; }));
  EXPECT_EQ(s->tasks().size(), 2u);
}

TEST_F(TasksStateTest, NumberLookUpSearchesEverythingOtherTextsTheLevel) {
  auto t = tree("S1");
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, t.project);
  openLevel(*s, reread(t.stage.uuid()));
  ASSERT_EQ(s->depth(), 3);
  // The number is read from the core again, since the display number is what the search matches
  // and it cannot be known beforehand.
  const std::string number = fmt::format("#{}", *reread(t.project.uuid()).displayId());
  struct Case {
    std::string text;
    bool scoped;
  };
  // A hash followed by digits alone is a number look-up. If the project's number is 7, "#7"
  // searches everywhere, while "#7a" and "# 12" are plain words and stay inside the level.
  for (const Case& c : {Case{number, false}, Case{number + "a", true}, Case{"# 12", true}}) {
    // The list is emptied for each text, or the wait would be met at once by the request of the
    // text before.
    ViewsCore::clearSent();
    s->onSearchQueryChanged(c.text);
    ASSERT_TRUE(waitUntil([] { return !ViewsCore::sent("Task.ListFiltered").empty(); })) << c.text;
    auto sent = ViewsCore::sent("Task.ListFiltered");
    // An unscoped look-up leaves parent_uuid out of the request altogether; it is not sent with an
    // empty value.
    EXPECT_EQ(sent.back().contains("parent_uuid"), c.scoped) << c.text << " " << sent.back().dump();
    EXPECT_EQ(sent.back().value("include_all_descendants", false), !c.scoped)
        << c.text << ": a word search keeps the level's direct children while the switch is off";
    EXPECT_EQ(sent.back().value("search", ""), c.text);
  }
  // The loop ended on a word search, so the number is searched again before the rows are checked.
  s->onSearchQueryChanged(number);
  // The level's own rows stand until the newest load lands, which ends the loading.
  ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && !s->tasks().empty(); }));
  // Other tests' tasks in the shared database may carry numbers with the same leading digits.
  const bool found = std::any_of(s->tasks().begin(), s->tasks().end(),
                                 [&](const Task& row) { return row.uuid() == t.project.uuid(); });
  EXPECT_TRUE(found) << "found outside the level";
}

// A number three levels below the Inbox is found from the Inbox and from a level beside its own:
// the look-up is not the root's direct children.
TEST_F(TasksStateTest, ANumberLookUpFindsATaskThreeLevelsDownFromAnyLevel) {
  auto t = tree("S3");
  const Task& deep = t.step;  // Inbox > 项目 > 阶段 > 步骤
  // The line below reads the optional number, so the test stops here if the core has given none.
  ASSERT_TRUE(reread(deep.uuid()).displayId().has_value());
  const std::string number = fmt::format("#{}", *reread(deep.uuid()).displayId());
  struct Case {
    const char* where;
    std::vector<Task> levels;
  };
  // The sibling has no children and the step is not below it. A look-up tied to the current level
  // would find nothing there.
  const Case cases[] = {{"the Inbox", {}}, {"a sibling's level", {t.project, reread(t.sibling1.uuid())}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // A new state for each case keeps the levels and the search of the first case out of the
    // second.
    auto s = makeState();
    startAtInbox(*s);
    for (const Task& level : c.levels) openLevel(*s, level);
    s->onSearchQueryChanged(number);
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_TRUE(waitUntil([&] {
      return std::any_of(s->tasks().begin(), s->tasks().end(),
                         [&](const Task& row) { return row.uuid() == deep.uuid(); });
    })) << "not found: " << s->emptyMessage();
    // The count follows the first page.
    EXPECT_TRUE(waitUntil([&] { return s->totalCount() == 1; }))
        << "one task carries the number, counted " << s->totalCount();
  }
}

TEST_F(TasksStateTest, ALoadOverlappedByANewerRefreshKeepsTheNewerRows) {
  auto t = tree("S2");
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, t.project);
  // Three rows stand before the race and none of them is done. The newer filter therefore matches
  // nothing, and a single row at the end would have to come from the older load.
  ASSERT_EQ(s->tasks().size(), 3u);
  // The full load waits for the parent's roll-up; the refresh of a done-only filter lands first.
  auto load = s->loadTasks();
  FilterState done = s->filterState();
  done.statuses = FilterLabels{"已完成"};
  s->onFilterTagsChanged(done);
  settle(load);
  // On a loaded machine the refresh may land after the full load: the load is dropped either way.
  ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->tasks().empty(); }));
  // Everything still under way is given time to land before the second look, because late rows
  // would otherwise appear after the test had passed.
  quiet();
  EXPECT_TRUE(s->tasks().empty()) << "the older load's rows came back";
  EXPECT_FALSE(s->isLoading()) << "a dropped load still ends the loading state";
}

TEST_F(TasksStateTest, APageAskedBeforeARefreshReplacedTheRowsIsDropped) {
  Task parent = made("分页父");
  for (int i = 0; i < 60; ++i) made(fmt::format("页{:02d}", i), parent.uuid());
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, parent);
  ASSERT_EQ(s->tasks().size(), 50u);
  // Both are started before either lands. The page was asked for the rows that the refresh
  // replaces, so adding it to the new rows could repeat or skip some.
  auto refresh = s->refreshTasks();
  auto page = s->loadMore();
  settle(refresh);
  settle(page);
  EXPECT_EQ(s->tasks().size(), 50u);
  EXPECT_TRUE(s->hasMore()) << "the next scroll near the end asks again";
  // After the drop, hasMore is still true and a new request works: 50 rows plus the remaining 10
  // give 60.
  settle(s->loadMore());
  EXPECT_EQ(s->tasks().size(), 60u);
}

// Over every level a long scroll keeps thousands of rows: the rows of a later page hold their
// root's and parent's uuids, their ancestors and their tags as the same copies as the rows
// before them, not one copy a page.
TEST_F(TasksStateTest, LaterPagesShareTheRootParentAncestorsAndTagsOfTheRowsBefore) {
  Task top = made("共享顶");
  Task mid = made("共享中", top.uuid());
  std::vector<std::string> leaves;
  // Seventy leaves and their parent make 71 descendants of the top task: 50 on the first page and
  // 21 on the second.
  for (int i = 0; i < 70; ++i) leaves.push_back(made(fmt::format("共享叶{:02d}", i), mid.uuid()).uuid());
  const Tag tag = ViewsCore::value(people.createTag(TraceContext::create(), "共享签P1"));
  (void)ViewsCore::value(batch.batchUpdateTaskTags(TraceContext::create(), leaves, {tag.uuid()}, {}));
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, top);
  // The switch is a stored setting and may already be on, so it is toggled just when it is off.
  if (!s->includeAllDescendants()) settle(s->toggleExpandDescendants());
  quiet();
  ASSERT_EQ(s->tasks().size(), 50u);
  settle(s->loadMore());
  ASSERT_EQ(s->tasks().size(), 71u);
  // The first leaf of the first page and the last of the second, both under 共享中.
  const Task& early = s->tasks()[1];
  // Row 0 is the middle task itself, so the leaves take rows 1 to 70. Row 1 lies on the first page
  // and row 70 on the second.
  const Task& late = s->tasks()[70];
  ASSERT_EQ(early.parentTaskUuid(), mid.uuid());
  ASSERT_EQ(late.parentTaskUuid(), mid.uuid());
  // Addresses are compared, not values: two separate copies of the same uuid would be equal as
  // text and the test would pass without any sharing.
  EXPECT_EQ(&early.rootTaskUuid(), &late.rootTaskUuid()) << "the root's uuid is held once a page";
  EXPECT_EQ(&*early.parentTaskUuid(), &*late.parentTaskUuid()) << "the parent's uuid is held once a page";
  ASSERT_FALSE(late.ancestors().empty());
  EXPECT_EQ(&early.ancestors(), &late.ancestors()) << "siblings' ancestors are held once a page";
  ASSERT_EQ(late.tags().size(), 1u);
  EXPECT_EQ(late.tags()[0].name(), "共享签P1");
  EXPECT_TRUE(early.tags()[0].sharesFieldsWith(late.tags()[0])) << "the tag is held once a page";
  // The stored switch is turned off again, since a later test that opens a level expects its
  // direct children.
  settle(s->toggleExpandDescendants());
}

// Shared or not, a row shows what the core last said: a tag renamed between two pages reads
// with its new name on the later page, and on every row once the rows are replaced.
TEST_F(TasksStateTest, ATagRenamedBetweenTwoPagesReadsNewOnTheLaterPageAndAfterARefresh) {
  Task parent = made("改名父");
  std::vector<std::string> children;
  for (int i = 0; i < 60; ++i) children.push_back(made(fmt::format("改名子{:02d}", i), parent.uuid()).uuid());
  const Tag tag = ViewsCore::value(people.createTag(TraceContext::create(), "旧名R1"));
  (void)ViewsCore::value(batch.batchUpdateTaskTags(TraceContext::create(), children, {tag.uuid()}, {}));
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, parent);
  ASSERT_EQ(s->tasks().size(), 50u);
  (void)ViewsCore::value(people.updateTag(TraceContext::create(), tag.uuid(), tag.color(), "新名R1"));
  settle(s->loadMore());
  ASSERT_EQ(s->tasks().size(), 60u);
  // A row without tags gives the text "(none)", so a lost tag shows up as a failed comparison and
  // not as a read past an empty list.
  auto tagName = [&](std::size_t row) {
    const auto& tags = s->tasks()[row].tags();
    return tags.empty() ? std::string("(none)") : tags[0].name();
  };
  // Row 0 was loaded before the rename and nothing has replaced it, so it must still read the old
  // name.
  EXPECT_EQ(tagName(0), "旧名R1") << "a row already shown changed without a reload";
  // Row 59 came with the second page, after the rename. Sharing tags by uuid alone would hand it
  // the first page's copy and the old name, so a copy may be shared just when its contents agree.
  EXPECT_EQ(tagName(59), "新名R1") << "the later page took the first page's copy of the tag";
  settle(s->refreshTasks());
  ASSERT_GE(s->tasks().size(), 1u);
  EXPECT_EQ(tagName(0), "新名R1") << "the replaced rows kept the old copy";
}

TEST_F(TasksStateTest, VisibilitySettlesAfterAQuietQuarterSecondOnlyInSelectionMode) {
  auto t = tree("S3");
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, t.project);
  settle(s->loadAllTasks());
  s->onTaskVisibilityChanged(t.stage.uuid(), 0.5);
  // This is longer than the quiet time of 250, so a timer started outside selection mode would
  // have fired by now.
  timers.advance(300);
  EXPECT_TRUE(s->visibleUUIDs().contains(t.stage.uuid())) << "exactly half counts";
  EXPECT_TRUE(s->settledVisibleUUIDs().empty()) << "no timer outside selection mode";
  s->enterSelectionMode(reread(t.sibling1.uuid()));
  s->onTaskVisibilityChanged(t.sibling1.uuid(), 0.9);
  timers.advance(200);
  // This report restarts the wait at 200. At 400 just 200 have passed since it, so nothing has
  // settled; the last 50 complete the 250. The share of 0.49 is under half, so this row itself
  // does not count as visible.
  s->onTaskVisibilityChanged(t.sibling2.uuid(), 0.49);
  timers.advance(200);
  EXPECT_FALSE(s->settledVisibleUUIDs().contains(t.sibling1.uuid())) << "each report restarts the wait";
  timers.advance(50);
  EXPECT_TRUE(s->settledVisibleUUIDs().contains(t.sibling1.uuid()));
  EXPECT_FALSE(s->settledVisibleUUIDs().contains(t.sibling2.uuid()));
}

// ---- header

TEST_F(TasksStateTest, ExpandSwitchStoresItsValueAndListsDescendants) {
  auto t = tree("H1");
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, t.project);
  EXPECT_EQ(s->tasks().size(), 3u);
  // The switch's value is remembered because it is a stored setting, and the text and the row
  // count expected below depend on it.
  const bool before = s->includeAllDescendants();
  settle(s->toggleExpandDescendants());
  EXPECT_EQ(*settled(settings.get("expand_descendants_enabled")), before ? "0" : "1");
  quiet();
  // With the switch on, the step joins the three direct children and makes four rows.
  EXPECT_EQ(s->tasks().size(), before ? 3u : 4u);
  // Either way the stored switch ends off: a switch that was on has just been turned off, and one
  // that was off is toggled back.
  if (!before) settle(s->toggleExpandDescendants());
}

TEST_F(TasksStateTest, ADismissedFilterSheetStoresNothingAndDoesNotRefresh) {
  auto s = makeState();
  startAtInbox(*s);
  ViewsCore::clearSent();
  // No answer is scripted yet, so the sheet closes as dismissed. That must differ from confirming
  // an unchanged filter, and it sends neither a setting nor a list request.
  settle(s->openFilterSheet());
  EXPECT_TRUE(ViewsCore::sent("System.SetSetting").empty());
  EXPECT_TRUE(ViewsCore::sent("Task.ListFiltered").empty());
  EXPECT_FALSE(s->isFilterSheetOpen());
  FilterState chosen = s->filterState();
  chosen.period = "near_30d";
  ui.onFilterSheet = [&](const FilterState&) { return ScriptedUiDone(std::optional<FilterState>(chosen)); };
  settle(s->openFilterSheet());
  EXPECT_EQ(ViewsCore::sent("System.SetSetting").size(), 1u);
  EXPECT_EQ(ViewsCore::sent("Task.ListFiltered").size(), 1u) << "the sheet's result refreshes once";
  // A refresh from the return while the flag was still up would come on top of the one for the
  // chosen filter, which is why the count of one is taken before this call.
  s->didPopNext();  // the sheet's own pop: the flag is down, this refresh is the return's
}

TEST_F(TasksStateTest, FilterRequestsApplySearchTagDateOrNothing) {
  auto t = tree("H2");
  auto s = makeState();
  startAtInbox(*s);
  const bool expandBefore = s->includeAllDescendants();
  {  // nothing: the switch is left as it was
    TabFilterRequest none;
    settle(s->applyFilterRequest(none));
    EXPECT_EQ(s->includeAllDescendants(), expandBefore);
  }
  {  // search and tag: the tag waits in the saved filter until the search ends
    TabFilterRequest r;
    // The blanks around the text are cut off: " 阶段H2 " becomes "阶段H2".
    r.searchQuery = " 阶段H2 ";
    r.tagUUID = "tag-1";
    r.tagLabel = "紧急";
    settle(s->applyFilterRequest(r));
    EXPECT_TRUE(s->isSearchExpanded());
    EXPECT_EQ(s->searchQuery(), "阶段H2");
    EXPECT_TRUE(s->includeAllDescendants());
    ASSERT_TRUE(s->filterBeforeSearch());
    // While the search runs, its own filter is the current one. The tag is therefore put into the
    // saved filter and comes into force when the text is emptied.
    EXPECT_EQ(s->filterBeforeSearch()->tagUUID, "tag-1");
    s->onSearchQueryChanged("");
    EXPECT_EQ(s->filterState().tagUUID, "tag-1");
  }
  {  // a date: stores "1"; closing the chip keeps the switch and restores the stored filter
    TabFilterRequest r;
    r.dateFilter = DateFilter{"completed_on", QDateTime(QDate::currentDate(), QTime(0, 0))};
    settle(s->applyFilterRequest(r));
    quiet();
    EXPECT_EQ(*settled(settings.get("expand_descendants_enabled")), "1");
    // A date on completed_on narrows the statuses to the done label, since a task without that
    // status has no completion to match.
    EXPECT_EQ(s->filterState().statuses, FilterLabels{"已完成"});
    settle(s->closeDateFilter());
    EXPECT_FALSE(s->dateFilter());
    EXPECT_TRUE(s->includeAllDescendants());
    // The filter is compared with what storage holds, which shows that the done status set for the
    // date was not stored over the user's own filter.
    EXPECT_EQ(s->filterState(), settled(s->readFilterState(true)));
  }
  {  // a parent with its chain drills into it
    TabFilterRequest r;
    r.parentUUID = t.stage.uuid();
    // The chain runs upwards, from the target itself to its ancestors. Two tasks on top of the
    // root entry give a depth of three.
    r.ancestorChain = {reread(t.stage.uuid()), reread(t.project.uuid())};
    settle(s->applyFilterRequest(r));
    EXPECT_EQ(s->depth(), 3);
    EXPECT_EQ(s->currentPage().parentFilter->parentUUID, t.stage.uuid());
  }
  // This pair leaves the switch off from either value: one toggle if it was on, two if it was off.
  settle(s->toggleExpandDescendants());
  if (s->includeAllDescendants()) settle(s->toggleExpandDescendants());
}

TEST_F(TasksStateTest, RibbonShowsInboxThenTheLevelWithItsProgress) {
  auto t = tree("H3");
  // One of the project's three children is done, so the roll-up must give a progress above zero.
  ViewsCore::value(tasks.updateTaskStatus(TraceContext::create(), t.sibling1.uuid(), TaskStatus::done));
  auto s = makeState();
  // The ribbon and the hint have to work before anything is loaded, when the root entry has no
  // parent filter yet.
  EXPECT_EQ(s->ribbonTitle(), "Inbox");
  EXPECT_EQ(s->searchHint(), "搜索标题、描述或标签...");
  startAtInbox(*s);
  EXPECT_EQ(s->currentPage().parentFilter->displayId, 0);
  openLevel(*s, t.project);
  EXPECT_EQ(s->ribbonTitle(), "项目H3");
  EXPECT_EQ(s->searchHint(), "搜索子任务...");
  // Progress is awaited because the roll-up can land after the level is already on show.
  EXPECT_TRUE(waitUntil([&] { return s->currentPage().parentFilter->progress > 0.0; }));
  settle(s->onRibbonClose());
  EXPECT_EQ(s->depth(), 1);
}

// ---- selection and batches

TEST_F(TasksStateTest, SelectingAParentTakesItsSubtreeAndDeselectingReleasesIt) {
  auto t = tree("M1");
  auto s = makeState();
  settle(s->loadAllTasks());
  s->enterSelectionMode(reread(t.stage.uuid()));
  // Entering the mode on the stage takes its step along, which makes two.
  EXPECT_EQ(s->selectedUUIDs().size(), 2u);
  s->toggleTaskSelection(reread(t.project.uuid()));
  // The project brings the stage, the step and both siblings, so five with itself. The stage was
  // already selected and is not counted twice, but now it is held by the project and no longer by
  // its own pick.
  EXPECT_EQ(s->selectedUUIDs().size(), 5u);
  EXPECT_TRUE(s->autoSelectedUUIDs().contains(t.stage.uuid())) << "an own pick becomes auto-selected";
  // A held row follows its selected ancestor. If the tap took it out, the project would stay
  // selected with just part of its subtree.
  s->toggleTaskSelection(reread(t.step.uuid()));
  EXPECT_TRUE(s->selectedUUIDs().contains(t.step.uuid())) << "a held row ignores taps";
  s->toggleTaskSelection(reread(t.project.uuid()));
  EXPECT_TRUE(s->selectedUUIDs().empty());
  EXPECT_TRUE(s->isSelectionMode()) << "the mode stays with nothing selected";
}

TEST_F(TasksStateTest, CapsuleDeselectsAVisibleHeldRowThroughItsHiddenAncestor) {
  auto t = tree("M2");
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, t.project);
  settle(s->loadAllTasks());
  s->enterSelectionMode(reread(t.project.uuid()));  // the level's parent, not a visible row
  s->onTaskVisibilityChanged(t.stage.uuid(), 1);
  s->onTaskVisibilityChanged(t.sibling1.uuid(), 1);
  // The capsule goes by the settled visible rows, so the quiet time has to pass before its state
  // is read.
  timers.advance(250);
  EXPECT_EQ(s->capsuleState(), SelectionTriState::all);
  // Both visible rows are held by the project, which is not visible. To release them the tap has
  // to deselect the project, and that empties the whole selection.
  s->onCapsuleTap();
  EXPECT_TRUE(s->selectedUUIDs().empty());
  // Nothing is selected now, so this tap selects the visible rows. The stage brings its hidden
  // step, while the second sibling was never reported visible and stays out: 2 + 1 = 3.
  s->onCapsuleTap();
  EXPECT_EQ(s->selectedUUIDs().size(), 3u) << "stage, its step and the one sibling";
}

TEST_F(TasksStateTest, ParentWithTwoChildrenAssignsThreeAndDeletesOneWithNoCascade) {
  Task parent = made("交付");
  Task a = made("设计", parent.uuid());
  Task b = made("编码", parent.uuid());
  Teammate member = ViewsCore::value(people.createTeammate(TraceContext::create(), "小王"));
  auto s = makeState();
  settle(s->loadAllTasks());
  s->enterSelectionMode(reread(parent.uuid()));
  // The sheet hands over each pick through the callback while it is open, so one sheet can lead to
  // several requests before its future ends.
  ui.onTeammates = [&](std::function<void(const Teammate&)> pick) {
    pick(member);
    pick(member);  // two picks assign twice
    return ScriptedUiDone(Unit{});
  };
  settle(s->onBatchAssignPressed());
  ASSERT_TRUE(waitUntil([&] { return ViewsCore::sent("Teammate.BatchSetAssignee").size() == 2; }));
  // An assignment names every selected task, the children too, unlike the deletion below, which
  // names just the top of the subtree.
  EXPECT_EQ(ViewsCore::sent("Teammate.BatchSetAssignee")[0]["task_uuids"].size(), 3u);
  ASSERT_TRUE(waitUntil([&] { return !ui.snacks.empty(); }));
  EXPECT_EQ(ui.snacks.front().text, "已指派 3 项任务给 小王");
  EXPECT_FALSE(s->isSelectionMode());

  // The assignment left selection mode, so the parent is selected again for the deletion.
  s->enterSelectionMode(reread(parent.uuid()));
  std::vector<TaskWithChildCount> listed;
  ui.onDelete = [&](std::int64_t, std::int64_t, const std::vector<TaskWithChildCount>& parents) {
    listed = parents;
    return ScriptedUiDone(true);
  };
  settle(s->onBatchDeletePressed());
  EXPECT_TRUE(ui.called("delete:3/0"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].task.title(), "交付");
  EXPECT_EQ(listed[0].childCount, 2);
  ASSERT_EQ(ViewsCore::sent("Task.BatchDelete").size(), 1u);
  // The core deletes a subtree with its parent, so just the parent's uuid is sent and the message
  // counts one, although the dialog was opened for three tasks.
  EXPECT_EQ(ViewsCore::sent("Task.BatchDelete")[0]["task_uuids"], nlohmann::json({parent.uuid()}));
  EXPECT_EQ(ui.snacks.back().text, "已删除 1 个任务");
  EXPECT_FALSE(ViewsCore::value(tasks.getTask(TraceContext::create(), b.uuid())));
  (void)a;
}

TEST_F(TasksStateTest, TaggingThreeTargetsReportsThreeAndAnUnchangedSheetSendsNothing) {
  Task parent = made("标签父");
  made("标签子一", parent.uuid());
  made("标签子二", parent.uuid());
  Tag tag = ViewsCore::value(people.createTag(TraceContext::create(), "重要M3"));
  auto s = makeState();
  settle(s->loadAllTasks());
  s->enterSelectionMode(reread(parent.uuid()));
  // A dismissed sheet gives no choice at all and leaves the selection in place for the next press.
  settle(s->onBatchTagPressed());  // dismissed
  // The answer repeats what the sheet was opened with, so there is no difference to send.
  ui.onTags = [&](const std::vector<Tag>& initial, const std::vector<std::string>& emojis) {
    return ScriptedUiDone(std::optional<TagEmojiChoice>(TagEmojiChoice{initial, emojis}));
  };
  settle(s->onBatchTagPressed());  // no change: nothing is sent
  EXPECT_TRUE(ViewsCore::sent("Task.BatchUpdateTags").empty());
  EXPECT_TRUE(ViewsCore::sent("Task.BatchUpdateEmojis").empty());
  s->enterSelectionMode(reread(parent.uuid()));
  ui.onTags = [&](const std::vector<Tag>&, const std::vector<std::string>&) {
    return ScriptedUiDone(std::optional<TagEmojiChoice>(TagEmojiChoice{{tag}, {"🔥"}}));
  };
  settle(s->onBatchTagPressed());
  EXPECT_EQ(ViewsCore::sent("Task.BatchUpdateTags").size(), 1u);
  EXPECT_EQ(ViewsCore::sent("Task.BatchUpdateEmojis").size(), 1u);
  // Tags and emojis go out as two requests for the same tasks, yet the message counts the three
  // tasks once and not six updates.
  EXPECT_EQ(ui.snacks.back().text, "已更新 3 项任务的标签/表情");
  EXPECT_FALSE(s->isSelectionMode());
}

// One row of the date test: how the selection is built, the exact message expected, and whether a
// request may go out. A row that sends nothing must also keep selection mode.
struct DateCase {
  const char* name;
  bool childLocked;
  bool extraLeaf;
  const char* text;
  bool sends;
};

TEST_F(TasksStateTest, BatchDatesSkipParentsAndLockedTasks) {
  const DateCase cases[] = {
      {"parent and locked child", true, false, "所选任务中有 1 个父任务、1 个已锁定，均无法修改日期", false},
      {"plus a free leaf", true, true, "已更新 1 项任务的日期，跳过 1 个父任务，跳过 1 个已锁定任务", true},
  };
  ui.onDates = [] {
    return ScriptedUiDone(std::optional<DateRangeChoice>(DateRangeChoice{QDateTime::currentDateTime(), {}}));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task parent = made("日期父");
    Task child = made("日期子", parent.uuid());
    if (c.childLocked) ViewsCore::value(tasks.updateTaskDateLock(TraceContext::create(), child.uuid(), 1));
    std::optional<Task> leaf;
    if (c.extraLeaf) leaf = made("日期单");
    auto s = makeState();
    settle(s->loadAllTasks());
    s->enterSelectionMode(reread(parent.uuid()));
    // The extra task lies outside the parent's subtree, so it is picked by itself. Of three
    // selected tasks one is a parent and one is locked, which leaves one to update.
    if (leaf) s->toggleTaskSelection(*leaf);
    ViewsCore::clearSent();
    settle(s->onBatchEditDatePressed());
    // The parent and the locked child are sorted out before sending, so a selection of nothing
    // else causes no request and not an empty one.
    EXPECT_EQ(ViewsCore::sent("Task.BatchUpdateDate").size(), c.sends ? 1u : 0u);
    ASSERT_FALSE(ui.snacks.empty());
    EXPECT_EQ(ui.snacks.back().text, c.text);
    EXPECT_EQ(s->isSelectionMode(), !c.sends) << "only a sent change leaves the mode";
  }
}

// The sheet opens on the first selected root's dates. Confirming its start unchanged (the only way
// this sheet changes a due date is to tap a start first) keeps every task's own start; the due
// goes to all, and a task whose own start lies after it is refused by the core and counted.
TEST_F(TasksStateTest, BatchDatesKeepEachTasksStartUnlessTheSheetSetsOne) {
  // Dates are whole days counted from today at midnight, so the cases hold on whatever day the
  // tests run.
  auto day = [](int d) { return QDateTime(QDate::currentDate().addDays(d), QTime(0, 0)); };
  // The start values are what each task must have afterwards. In the third case the due is day 1:
  // the root from day 0 and the early task from day -3 accept it, the late one starts on day 2, is
  // refused, and keeps its due on day 5.
  struct Case {
    const char* name;
    std::optional<int> start;  // none: the sheet's start stays on the root's
    int due;
    int rootStart, earlyStart, lateStart;  // afterwards
    bool lateDueMoved;
    const char* text;
  };
  const Case cases[] = {
      {"due only", std::nullopt, 6, 0, -3, 2, true, "已更新 3 项任务的日期"},
      {"start and due", 1, 6, 1, 1, 1, true, "已更新 3 项任务的日期"},
      {"due before one's start", std::nullopt, 1, 0, -3, 2, false, "已更新 2 项任务的日期，1 个失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dated = [&](const std::string& title, int start, int due) {
      Task t = made(title);
      ViewsCore::value(tasks.updateTaskDates(TraceContext::create(), t.uuid(), day(start), day(due)));
      return t;
    };
    Task root = dated(std::string("根") + c.name, 0, 1);
    // The task is promoted because the sheet takes its opening dates from a selected root, and a
    // task that made puts under the Inbox is not one.
    ViewsCore::value(
        core.rpcData(TraceContext::create(), "Task", "PromoteToRoot", nlohmann::json{{"uuid", root.uuid()}}));
    Task early = dated("早开始", -3, 3);
    Task late = dated("晚开始", 2, 5);
    auto s = makeState();
    settle(s->loadAllTasks());
    // The root is picked second, so a sheet that opened on the first selected task would show day
    // -3 and not day 0.
    s->enterSelectionMode(reread(early.uuid()));
    s->toggleTaskSelection(reread(root.uuid()));
    s->toggleTaskSelection(reread(late.uuid()));
    ui.onDates = [&] {
      // Without a start of its own, the case gives back the very start the sheet was opened with,
      // as a user does who confirms without changing it.
      const auto start = c.start ? std::optional<QDateTime>(day(*c.start)) : ui.datesOpenedWith.start;
      // The due is set to the last second of its day: midnight plus 86399 seconds is 23:59:59.
      return ScriptedUiDone(std::optional<DateRangeChoice>(DateRangeChoice{start, day(c.due).addSecs(86399)}));
    };
    ViewsCore::clearSent();
    settle(s->onBatchEditDatePressed());

    ASSERT_TRUE(ui.datesOpenedWith.start);
    EXPECT_EQ(ui.datesOpenedWith.start->date(), day(0).date()) << "the sheet opens on the root's dates";
    const auto sent = ViewsCore::sent("Task.BatchUpdateDate");
    ASSERT_EQ(sent.size(), 1u);
    // An unchanged start must be left out of the request. If it were sent, every selected task
    // would be moved to the root's start.
    EXPECT_EQ(sent[0].contains("start_date"), c.start.has_value()) << sent[0].dump();
    const std::pair<const Task*, int> starts[] = {{&root, c.rootStart}, {&early, c.earlyStart}, {&late, c.lateStart}};
    for (const auto& [task, start] : starts) {
      const Task after = reread(task->uuid());
      SCOPED_TRACE(after.title());
      EXPECT_EQ(after.startDate()->date(), day(start).date());
      const bool moved = task != &late || c.lateDueMoved;
      // Day 5 is the due the late task was made with, expected where the core refused the change.
      EXPECT_EQ(after.dueDate()->date(), day(moved ? c.due : 5).date());
    }
    ASSERT_FALSE(ui.snacks.empty());
    EXPECT_EQ(ui.snacks.back().text, c.text);
    EXPECT_FALSE(s->isSelectionMode());
    // The root is no longer under the Inbox, so it is deleted before the next case makes its own.
    ViewsCore::value(core.rpcData(TraceContext::create(), "Task", "Delete", nlohmann::json{{"uuid", root.uuid()}}));
  }
}

TEST_F(TasksStateTest, BatchDatesWithNothingChosenClearNothing) {
  Task a = made("无日期甲");
  Task b = made("无日期乙");
  auto s = makeState();
  settle(s->loadAllTasks());
  s->enterSelectionMode(reread(a.uuid()));
  s->toggleTaskSelection(reread(b.uuid()));
  // Children of the Inbox only: the sheet opens empty, and "确定" at once answers no dates.
  ui.onDates = [] { return ScriptedUiDone(std::optional<DateRangeChoice>(DateRangeChoice{})); };
  ViewsCore::clearSent();
  settle(s->onBatchEditDatePressed());
  // Neither date may be filled in when no root is selected, or confirming at once would set dates
  // that nobody chose.
  EXPECT_FALSE(ui.datesOpenedWith.start || ui.datesOpenedWith.due);
  EXPECT_TRUE(ViewsCore::sent("Task.BatchUpdateDate").empty());
  for (const auto& t : {a, b}) {
    // The tasks have dates from the start, so a request that cleared them would show here.
    EXPECT_TRUE(reread(t.uuid()).startDate()) << t.title();
    EXPECT_TRUE(reread(t.uuid()).dueDate()) << t.title();
  }
}

TEST_F(TasksStateTest, AMoveUnderATaskWithDependenciesAsksAndRepeatsWithRelease) {
  Task target = made("目标P");
  Task before = made("前置P");
  Task moving = made("移动P");
  ViewsCore::value(batch.addDependency(TraceContext::create(), target.uuid(), before.uuid()));
  auto s = makeState();
  settle(s->loadAllTasks());
  s->enterSelectionMode(reread(moving.uuid()));
  ui.onMoveTarget = [&](const std::vector<std::string>&) {
    // The target is read again for each move, so the state gets the task as the core holds it and
    // not the copy from before the dependency was added.
    return ScriptedUiDone(std::optional<Task>(reread(target.uuid())));
  };
  settle(s->onBatchMovePressed());  // the release is cancelled: nothing more happens
  EXPECT_TRUE(ui.called("promotion:移动"));
  EXPECT_TRUE(s->isSelectionMode());
  // The core refuses the first request because of the target's dependency. With the release
  // cancelled it is not repeated, and the selection stays.
  EXPECT_EQ(ViewsCore::sent("Task.BatchChangeParent").size(), 1u);
  ui.onPromotion = [] { return ScriptedUiDone(DependencyPromotionOutcome::confirmed); };
  settle(s->onBatchMovePressed());
  auto sent = ViewsCore::sent("Task.BatchChangeParent");
  // The second press starts from the beginning: request two goes without the release and is
  // refused again, and request three repeats it with the release. With the one from the first
  // press that makes three.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[2]["release_target_deps"].get<bool>());
  EXPECT_EQ(reread(moving.uuid()).parentTaskUuid(), target.uuid());
  EXPECT_EQ(ui.snacks.back().text, "已移动 1 个任务");
  EXPECT_FALSE(s->isSelectionMode());
}

// ---- quick create

TEST_F(TasksStateTest, QuickCreateSendsParentAndProjectOnlyBelowTheRoot) {
  auto t = tree("C1");
  auto s = makeState();
  startAtInbox(*s);
  ViewsCore::clearSent();
  settle(s->handleQuickCreate("根下新建C1"));
  auto sent = ViewsCore::sent("Task.Create");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].contains("parent_uuid"));
  EXPECT_FALSE(sent[0].contains("project_id"));
  EXPECT_EQ(sent[0]["points"], 0.1);
  // A quick-created task starts and is due at the same moment, so both fields must carry the same
  // value.
  EXPECT_EQ(sent[0]["start_date"], sent[0]["due_date"]);
  openLevel(*s, t.project);
  // Two levels down the parent and the project differ: the parent is the stage, while the project
  // is the root of its tree. One level down, a mix-up of the two would be harder to see.
  openLevel(*s, reread(t.stage.uuid()));
  ViewsCore::clearSent();
  settle(s->handleQuickCreate("深处新建C1"));
  sent = ViewsCore::sent("Task.Create");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["parent_uuid"], t.stage.uuid());
  EXPECT_EQ(sent[0]["project_id"], reread(t.stage.uuid()).rootTaskUuid());
  EXPECT_EQ(ui.snacks.back().text, "任务创建成功");
}

TEST_F(TasksStateTest, DepthWarningOffersContinueOnceAndTheLimitNone) {
  auto t = tree("C2");
  // A limit of two levels is already passed by Inbox, project and stage, so the next creation has
  // to warn.
  settle(settings.set("max_task_depth", "2"));
  auto s = makeState();
  startAtInbox(*s);
  openLevel(*s, t.project);
  openLevel(*s, reread(t.stage.uuid()));
  ui.onDepth = [](const std::string&, const std::string&, bool offer) {
    // The script continues just where the dialog offers it, so a second dialog without the offer
    // ends in a cancel and cannot loop.
    return ScriptedUiDone(offer ? DepthDialogChoice::continueCreate : DepthDialogChoice::cancel);
  };
  ViewsCore::clearSent();
  settle(s->handleQuickCreate("太深C2"));
  ASSERT_TRUE(waitUntil([&] { return ui.calls.size() >= 1 && ui.called("depth:"); }));
  quiet();
  std::vector<std::string> depthCalls;
  for (const auto& c : ui.calls) {
    if (c.rfind("depth:", 0) == 0) depthCalls.push_back(c);
  }
  ASSERT_FALSE(depthCalls.empty());
  EXPECT_EQ(depthCalls.front(), "depth:层级提醒+continue") << depthCalls.front();
  // The first creation is refused and leads to the dialog; continuing sends the same creation
  // again with force_create, which makes two.
  ASSERT_TRUE(waitUntil([] { return ViewsCore::sent("Task.Create").size() == 2; }));
  auto created = ViewsCore::sent("Task.Create");
  EXPECT_TRUE(created[1]["force_create"].get<bool>()) << "继续创建 forces the repeat";
  // The limit is a stored setting, so it is raised again before other tests build deeper trees.
  settle(settings.set("max_task_depth", "16"));
}

TEST_F(TasksStateTest, SixteenLevelsReachTheLimitWithoutContinue) {
  settle(settings.set("max_task_depth", "16"));
  std::optional<std::string> parent;
  Task last;
  // Fifteen tasks below the Inbox fill sixteen levels, so the task created at the end would be the
  // seventeenth.
  for (int i = 0; i < 15; ++i) {  // the Inbox is the first level
    last = made(fmt::format("层{}", i + 1), parent);
    parent = last.uuid();
  }
  auto s = makeState();
  startAtInbox(*s);
  // Just the uuid is given here, so the state has to find the task and its path by itself.
  settle(s->drillIntoTask(last.uuid()));
  quiet();
  settle(s->handleQuickCreate("第十七层"));
  quiet();
  EXPECT_TRUE(ui.called("depth:层级上限"));
  // The first check matches the start of the recorded call and would also accept a dialog with the
  // offer; this one rules the offer out.
  EXPECT_FALSE(ui.called("depth:层级上限+continue"));
  settle(settings.set("max_task_depth", "4"));
}

}  // namespace vostrel::app::tasks_state_test
