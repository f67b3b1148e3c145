// The archive page, the dependency picker, the release flow, the title shortcut and the cards.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "app/screens/task_detail/dependency_picker.h"
#include "app/screens/task_detail/task_archive_screen.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/services/task_rules.h"
#include "app/widgets/dependency_release_dialog.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/long_press_countdown.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/dialog_checks.h"
#include "tests/app/support/test_support.h"
#include "tests/app/task_detail/detail_fixture.h"

namespace vostrel::app::detail_test {

using PartsTest = DetailFixture;

// ---- Archive ---------------------------------------------------------------------------------

TEST_F(PartsTest, ArchiveRunsTheSubtreeAndShowsTheBlockedChain) {
  // Three levels, with the archive started from the middle one. The scope counts the task and what
  // hangs below it, so mid and leaf give 2 and root stays out.
  const Task root = made("归档根");
  const Task mid = made("归档中", root.uuid());
  const Task leaf = made("归档叶", mid.uuid());
  TaskArchiveState s(mid.uuid(), ArchiveApi::of(core));
  s.notice = [this](const Notice& n) { notices.push_back(n); };
  settle(s.load());
  ArchiveView v = s.view();
  EXPECT_EQ(v.scope, QString("本次归档涉及 2 个任务"));
  EXPECT_TRUE(v.archiveEnabled);
  EXPECT_FALSE(v.unarchiveEnabled);
  // The view is read before the run is settled, to catch the state in flight: progress showing and
  // both buttons off, so a second run cannot be started from the page.
  auto running = s.run(true);
  v = s.view();
  EXPECT_TRUE(v.progress);
  EXPECT_FALSE(v.archiveEnabled);
  EXPECT_FALSE(v.unarchiveEnabled);
  settle(running);
  // Settling the run is not enough to read the final view. The context must also say the task is
  // archived, since that is what turns the unarchive button on.
  ASSERT_TRUE(waitUntil([&] { return !s.running() && s.context()->selfArchived; }));
  v = s.view();
  // The elapsed time differs from run to run, so it is cut out of the actual text and put back
  // into the expected one. Only the wording and the count of 2 are really compared.
  EXPECT_EQ(v.done, QString("已归档 2 个任务，耗时 %1 ms").arg(v.done->section("耗时 ", 1).section(" ms", 0, 0)));
  EXPECT_TRUE(v.unarchiveEnabled);

  // The leaf was archived along with mid, so its own page offers neither action and no scope. It
  // shows a blocked chain instead, pointing at the ancestor that holds it.
  TaskArchiveState child(leaf.uuid(), ArchiveApi::of(core));
  settle(child.load());
  v = child.view();
  EXPECT_FALSE(v.scope.has_value());
  EXPECT_FALSE(v.archiveEnabled);
  EXPECT_FALSE(v.unarchiveEnabled);
  ASSERT_TRUE(v.blocked);
  int highlighted = 0;
  // The count and the title check work together: exactly one row is highlighted, and that row is
  // mid. Either check alone would accept a chain that also marks root or the leaf.
  for (const auto& row : v.chain) highlighted += row.highlighted ? 1 : 0;
  EXPECT_EQ(highlighted, 1);
  bool midMarked = false;
  for (const auto& row : v.chain) midMarked |= row.highlighted && row.title == "归档中";
  EXPECT_TRUE(midMarked);
}

TEST_F(PartsTest, ArchiveWithNothingAffectedShowsNoDoneLineAndFailuresRetry) {
  TaskArchiveResult none;
  ArchiveApi api;
  TaskArchiveContext ctx;
  ctx.subtreeCount = 1;
  bool failContext = true;
  // The seams capture the flags by reference, so flipping a flag changes the answer of the next
  // call. The flags are declared before the state object and therefore outlive it.
  api.context = [&](const std::string&) {
    return failContext ? Future<TaskArchiveContext>::done(fail(CoreError::plain("读不到")))
                       : Future<TaskArchiveContext>::done(ctx);
  };
  bool failRun = false;
  api.archive = [&](const std::string&) {
    return failRun ? Future<TaskArchiveResult>::done(fail(CoreError::plain("不行")))
                   : Future<TaskArchiveResult>::done(none);
  };
  // This copies the function, but the copy still refers to the same failRun, so both directions
  // fail or succeed together.
  api.unarchive = api.archive;
  TaskArchiveState s("t", api);
  s.notice = [this](const Notice& n) { notices.push_back(n); };
  settle(s.load());
  EXPECT_EQ(s.view().loadError, QString("加载失败：读不到"));
  failContext = false;
  // The same state object is loaded again after its failure, which shows that a load error does
  // not stick.
  settle(s.load());
  settle(s.run(true));
  // The run succeeded with a default result, so there is no count worth reporting and the done
  // line stays empty.
  EXPECT_FALSE(s.view().done.has_value());
  failRun = true;
  settle(s.run(true));
  EXPECT_EQ(s.view().archiveLabel, "重试");
  // The whole list is compared, so this also proves that the earlier load failure raised no
  // notice. That one is reported in the view's loadError alone.
  EXPECT_EQ(noticeTexts(), std::vector<QString>{"操作失败：不行"});
}

// The two answers stand side by side at their own widths: across the page's column, the one that
// cannot act now was a wide grey bar.
TEST_F(PartsTest, ArchiveButtonsStandAsAPairAtTheirOwnWidths) {
  // Held for the whole test, so that the widths below are measured with the style applied.
  testing::AppStyleScope style;
  ArchiveApi api;
  TaskArchiveContext ctx;
  ctx.subtreeCount = 6;
  api.context = [&](const std::string&) { return Future<TaskArchiveContext>::done(ctx); };
  api.archive = [](const std::string&) { return Future<TaskArchiveResult>::done(TaskArchiveResult{}); };
  api.unarchive = api.archive;
  TaskArchiveScreen screen("t", api);
  screen.resize(1100, 720);
  screen.show();
  // Showing the screen and laying it out leave events pending; geometry read before they are
  // handled could be stale.
  QCoreApplication::processEvents();
  auto* archive = screen.findChild<QPushButton*>("archiveButton");
  auto* unarchive = screen.findChild<QPushButton*>("unarchiveButton");
  ASSERT_TRUE(archive && unarchive);
  // The context does not mark the task as archived, so this button is disabled. It must still take
  // its place in the row at its natural width.
  EXPECT_FALSE(unarchive->isEnabled());
  EXPECT_EQ(archive->y(), unarchive->y());
  // QRect::right() is x + width - 1, so a button at x 10 and 100 wide ends at 109. A neighbour
  // starting at 110 passes and any overlap fails.
  EXPECT_LT(archive->geometry().right(), unarchive->x());
  for (QPushButton* b : {archive, unarchive}) EXPECT_LT(b->width(), 300) << b->objectName().toStdString();

  // A redraw (the run's progress, its reload) leaves no button of the one before behind.
  settle(screen.state().run(true));
  QCoreApplication::processEvents();
  int shown = 0;
  // Visible buttons are counted, not children, because a replaced widget can remain a child until
  // its deferred deletion is handled.
  for (QPushButton* b : screen.findChildren<QPushButton*>("unarchiveButton")) shown += b->isVisible() ? 1 : 0;
  EXPECT_EQ(shown, 1);
}

// ---- Dependency picker -------------------------------------------------------------------------

// A list row of the given uuid, from the record of a real task.
Task node(const std::string& uuid, int children = 0) {
  // Created in the core on the first call only. Later calls patch a copy of this record, so
  // building a page of ten rows adds no further tasks, while every field of a genuine task is
  // present.
  static const nlohmann::json base = [] {
    NewTask t;
    t.title = "模板";
    TaskFacade facade(ViewsCore::get().core());
    return ViewsCore::value(facade.createTask(TraceContext::create(), t)).toJson();
  }();
  nlohmann::json j = base;
  j["uuid"] = uuid;
  j["title"] = uuid;
  j["children_count"] = children;
  return Task::fromJson(j);
}
// Rows are named prefix plus index, and the first `parents` of them get two children. page("h", 9,
// 7) gives h0 to h8, of which h0 to h6 are parents.
std::vector<Task> page(const std::string& prefix, int n, int parents = 0) {
  std::vector<Task> out;
  for (int i = 0; i < n; ++i) out.push_back(node(prefix + std::to_string(i), i < parents ? 2 : 0));
  return out;
}

// Records each search and leaves its answer open, so a test decides when and in which order pages
// land. The api captures this object by address, so it must stay in place and outlive the picker
// state using it.
struct ScriptedSearch {
  struct Call {
    std::string q;
    int offset;
    Promise<std::vector<Task>> answer;
  };
  std::vector<Call> calls;
  TaskPickerApi api(std::vector<Task> recents) {
    TaskPickerApi a;
    // The exclusion list is ignored on purpose of the script: every recent comes back, and the
    // picker has to drop excluded tasks itself.
    a.listRecent = [recents](const TraceContext&, const std::vector<std::string>&) {
      return Future<std::vector<Task>>::done(recents);
    };
    a.search = [this](const TraceContext&, const std::string& q, int, int offset) {
      // The index in calls is the order of the requests. Tests index afresh each time, because a
      // push_back may move the earlier records.
      calls.push_back({q, offset, {}});
      return calls.back().answer.future();
    };
    return a;
  }
};

TEST_F(PartsTest, PickerHidesParentsPagesByTensAndDropsAnOldQuerysPage) {
  ScriptedSearch search;
  // Of the three recents, self is excluded, p has children and r1 is left. The note below counts
  // only p, so an excluded task is not reported as a hidden parent.
  DependencyPickerState s("up", {"self"}, search.api({node("self"), node("p", 3), node("r1")}));
  s.open();
  EXPECT_EQ(s.title(), "添加前置任务");
  ASSERT_EQ(s.shown().size(), 1u);
  EXPECT_EQ(s.hiddenNote(), "已隐藏 1 个父任务（父任务不能作为依赖对端）");

  s.queryChanged("  任务 ");
  EXPECT_TRUE(s.searching());
  search.calls[0].answer.resolve(page("a", 10));
  // Ten rows make a full page, so more may follow. The next request then starts at offset 10.
  EXPECT_TRUE(s.hasMore());
  s.nearEnd();
  ASSERT_EQ(search.calls.size(), 2u);
  EXPECT_EQ(search.calls[1].offset, 10);
  search.calls[1].answer.resolve(page("b", 10, 10));
  // offset() is the start of the last page that landed, not of the next one: 0, then 10, then 20.
  // Whether more remains depends on the rows received, not the rows kept; otherwise a page of ten
  // parents would end the paging early.
  EXPECT_EQ(s.offset(), 10) << "an all-parent page still moves the offset";
  EXPECT_EQ(s.shown().size(), 10u);
  EXPECT_EQ(s.searchHidden(), 10);
  EXPECT_TRUE(s.hasMore());
  s.nearEnd();
  search.calls[2].answer.resolve(page("c", 4));
  // Four rows are fewer than a page of ten, which ends the list.
  EXPECT_FALSE(s.hasMore());
  EXPECT_EQ(s.offset(), 20);

  // A further page of the old query lands after a new query started.
  s.queryChanged("旧");
  // Call 3 is the first page of the old query, call 4 its second page, and call 5 the first page
  // of the new query. Call 4 is answered while call 5 is still open.
  search.calls[3].answer.resolve(page("d", 10));
  s.nearEnd();
  s.queryChanged("新");
  search.calls[4].answer.resolve(page("stale", 10));
  EXPECT_EQ(s.offset(), 0);
  EXPECT_EQ(s.searchHidden(), 0);
  search.calls[5].answer.resolve(page("e", 10));
  s.nearEnd();
  // Had the stale page been taken, the offset would already stand at 10 and this request would ask
  // for 20. It also shows that dropping a page does not block later paging.
  EXPECT_EQ(search.calls[6].offset, 10);
}

TEST_F(PartsTest, PickerSelectionSurvivesTypingAndClearDropsIt) {
  ScriptedSearch search;
  DependencyPickerState s("down", {}, search.api({node("r1"), node("r2")}));
  s.open();
  EXPECT_EQ(s.title(), "添加后置任务");
  s.select(node("r2"));
  s.queryChanged("x");
  EXPECT_TRUE(s.selected().has_value());
  EXPECT_TRUE(s.hiddenNote().isEmpty());
  s.clear();
  EXPECT_FALSE(s.selected().has_value());
  // Both recents return although the search for "x" was never answered, so clearing does not wait
  // for an open request.
  EXPECT_EQ(s.shown().size(), 2u);
  EXPECT_TRUE(s.query().empty());
}

TEST_F(PartsTest, PickerOnTheRealCoreLeavesOutTheTaskAndItsParents) {
  const Task self = made("选择器本身");
  const Task parent = made("选择器父");
  made("选择器子", parent.uuid());
  DependencyPickerState s("up", {self.uuid()}, TaskPickerApi::of(tasks));
  s.open();
  // The shown list cannot tell a load still running from one that has finished, so the wait is on
  // the debug line written for the recents.
  ASSERT_TRUE(waitUntil([&] { return !s.debugLines().empty() && s.debugLines().back().find("recents") != std::string::npos; }));
  for (const Task& t : s.shown()) {
    EXPECT_NE(t.uuid(), self.uuid());
    EXPECT_EQ(t.childrenCount(), 0);
  }
}

TEST_F(PartsTest, FilterLineListsFiveHiddenUuidsThenAnEllipsis) {
  // The nine rows split three ways: h0 to h6 are hidden as parents, h8 is excluded, and h7 alone
  // is kept.
  const DependencyFilter f = filterDependencyCandidates(page("h", 9, 7), {"h8"});
  EXPECT_EQ(f.hidden.size(), 7u);
  EXPECT_EQ(f.kept.size(), 1u);
  EXPECT_EQ(dependencyFilterLine("search", std::string("q"), 0, 9, f, 1),
            "[DepPicker] search q=\"q\" offset=0 got=9 kept=1 hiddenParents=7 "
            "hiddenParentUUIDs=[h0,h1,h2,h3,h4,…] excludedCount=1");
  // An absent query or offset drops its field from the line, and with nothing hidden the uuid list
  // is dropped too. The counts stay even at zero.
  EXPECT_EQ(dependencyFilterLine("recents", std::nullopt, std::nullopt, 0, {}, 0),
            "[DepPicker] recents got=0 kept=0 hiddenParents=0 excludedCount=0");
}

// ---- Release dialog ----------------------------------------------------------------------------

TEST_F(PartsTest, PromotionMarkerTextsAndOutcomes) {
  // The marker is what identifies the refusal. It is stripped before the text reaches the user,
  // and the same sentence without it is not recognised.
  const std::string refused = "DEP_PROMOTE:「A」存在 2 条依赖关系，无法移动";
  EXPECT_TRUE(isDependencyPromotionError(refused));
  EXPECT_EQ(dependencyPromotionUserMessage(refused), "「A」存在 2 条依赖关系，无法移动");
  EXPECT_FALSE(isDependencyPromotionError("「A」存在 2 条依赖关系"));

  std::vector<DependencyItem> items(3);
  items[0].direction = "up";
  items[1].direction = "down";
  items[2].direction = "down";
  const DependencyReleaseTexts t = dependencyReleaseTexts("移动", items, "甲");
  EXPECT_EQ(t.marks, (std::vector<QString>{"◀──FS──", "──FS──▶", "──FS──▶"}));
  EXPECT_EQ(t.confirm, "解除 3 条依赖并移动");
  EXPECT_TRUE(t.body.startsWith("「甲」存在 3 条依赖关系。"));

  using O = DependencyPromotionOutcome;
  struct Case {
    const char* name;
    bool listFails;
    std::vector<DependencyItem> listed;
    bool shown;
    bool answer;
    O outcome;
  };
  // The last three rows answer yes and still must not confirm. An empty list counts as a failed
  // listing, as there is nothing to ask about, and a screen that is gone cancels whatever the
  // answer would be.
  const std::vector<Case> cases{{"dismissed", false, items, true, false, O::cancelled},
                                {"confirmed", false, items, true, true, O::confirmed},
                                {"empty list", false, {}, true, true, O::listFailed},
                                {"list fails", true, items, true, true, O::listFailed},
                                {"screen gone", false, items, false, true, O::cancelled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DependencyPromotionSeams seams;
    seams.listDependencies = [&](const std::string&) {
      return c.listFails ? Future<std::vector<DependencyItem>>::done(fail(CoreError::plain("x")))
                         : Future<std::vector<DependencyItem>>::done(c.listed);
    };
    seams.stillShown = [&] { return c.shown; };
    seams.ask = [&](const QString&, const std::vector<DependencyItem>&, const QString&) {
      return Future<bool>::done(c.answer);
    };
    auto f = handleDependencyPromotion(seams, "移动", "甲", "u");
    // Every seam answers with a finished future, so the whole chain completes inside the call and
    // needs no event loop.
    ASSERT_TRUE(f.ready());
    EXPECT_EQ(*f.result(), c.outcome);
  }
}

// The release question is the one dialog: its rounded card and footer, the release in the danger role.
TEST_F(PartsTest, TheReleaseDialogIsTheOneDialog) {
  testing::AppStyleScope style;
  QWidget window;
  window.resize(480, 600);
  window.show();
  std::vector<DependencyItem> items(2);
  items[0] = {"d1", 41, "确认数据库迁移方案", "up"};
  items[1] = {"d2", 42, "通知客服团队", "down"};
  Future<bool> answer = showDependencyReleaseDialog(&window, "移动", items, "编写上线检查清单");
  auto* d = window.findChild<QDialog*>("dependencyReleaseDialog");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return d->isVisible(); }));
  EXPECT_TRUE(d->property("roundedCard").toBool());
  testing::expectOneFooter(d, "releaseCancel", "releaseConfirm", true);
  d->findChild<QPushButton*>("releaseConfirm")->click();
  ASSERT_TRUE(answer.ready());
  EXPECT_TRUE(*answer.result());
}

// ---- Title shortcut ----------------------------------------------------------------------------

TEST_F(PartsTest, TitleHoldCreatesOneInboxTaskAndAFailureAllowsARetry) {
  // Creations are held open, so that a second request can arrive while the first is still running.
  std::vector<Promise<Task>> creations;
  std::vector<Task> opened;
  InboxTaskSeams seams;
  seams.create = [&](const std::string& title) {
    EXPECT_EQ(title, "新任务");
    creations.emplace_back();
    return creations.back().future();
  };
  seams.openEdit = [&](const Task& t) { opened.push_back(t); };
  seams.notice = [this](const Notice& n) { notices.push_back(n); };
  auto* title = new QLabel("详情");
  GlobalNewTaskTitle w(title, NavPages::taskDetail, timers, seams);
  w.show();
  auto* ctl = &w.hold()->controller();
  (void)ctl;
  // Released early: nothing.
  QTest::mousePress(title, Qt::LeftButton);
  // The timers move only when advanced. Letting go at 900 ms ends the hold, so the 3000 ms that
  // follow must neither create a task nor leave a ring.
  timers.advance(900);
  QTest::mouseRelease(title, Qt::LeftButton);
  timers.advance(3000);
  EXPECT_TRUE(creations.empty());
  EXPECT_EQ(w.ring(), nullptr);

  (void)createInboxTaskAndEdit(NavPages::taskDetail, seams);
  (void)createInboxTaskAndEdit(NavPages::taskDetail, seams);
  // The running flag is shared by all callers, not kept per widget. The second call therefore
  // never reaches the create seam, and each creation has to be answered or later calls would be
  // refused as well.
  EXPECT_EQ(creations.size(), 1u) << "a second press while creating";
  creations[0].reject(CoreError::plain("满了"));
  EXPECT_EQ(noticeTexts(), std::vector<QString>{"创建任务失败：满了"});
  EXPECT_FALSE(inboxTaskCreationRunning());
  // The local variable hides the fixture's method of the same name, even within its own
  // initialiser, so this-> is required.
  const Task made = this->made("新任务");
  (void)createInboxTaskAndEdit(NavPages::taskDetail, seams);
  creations[1].resolve(made);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].title(), "新任务");
}

TEST_F(PartsTest, TitleHoldOnTheRealCoreOpensTheEditScreenOnTheNewTask) {
  std::vector<Task> opened;
  InboxTaskSeams seams;
  seams.create = [this](const std::string& title) {
    NewTask t;
    t.title = title;
    return tasks.createTask(TraceContext::create(), t);
  };
  seams.openEdit = [&](const Task& t) { opened.push_back(t); };
  auto* title = new QLabel("详情");
  GlobalNewTaskTitle w(title, NavPages::taskDetail, timers, seams);
  w.show();
  QTest::mousePress(title, Qt::LeftButton);
  timers.advance(1500);
  // After 1500 ms of holding the ring is there, and the further 2500 ms complete the hold. The
  // button is still down when the task is created.
  EXPECT_NE(w.ring(), nullptr);
  timers.advance(2500);
  ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0].title(), "新任务");
  QTest::mouseRelease(title, Qt::LeftButton);
}

// ---- Cards -------------------------------------------------------------------------------------

QStringList texts(QWidget& w) {
  // Searches at every depth, labels first and then buttons. The order is not that of the layout,
  // so callers should test for contained texts, not positions.
  QStringList out;
  for (auto* l : w.findChildren<QLabel*>()) out << l->text();
  for (auto* b : w.findChildren<QPushButton*>()) out << b->text();
  return out;
}

DependencyItem dep(const char* uuid, const char* dir, TaskStatus status) {
  DependencyItem d;
  d.taskUuid = uuid;
  d.direction = dir;
  d.status = status;
  d.title = uuid;
  return d;
}

TEST_F(PartsTest, DependencyCardLayouts) {
  {
    SCOPED_TRACE("bare leaf");
    DependencyCard card({}, &timers, nullptr);
    const QStringList t = texts(card);
    EXPECT_TRUE(t.contains("任务关系"));
    EXPECT_TRUE(t.contains("＋ 添加前置"));
    EXPECT_TRUE(t.contains("＋ 添加后置"));
    EXPECT_FALSE(t.contains("暂无依赖"));
  }
  {
    SCOPED_TRACE("parent with an old dependency");
    DependencyCardInputs in;
    // Not being editable removes the add buttons but keeps the cross on an existing dependency, so
    // one left from before the task became a parent can still be removed.
    in.editable = false;
    in.dependencies = {dep("a", "up", TaskStatus::todo)};
    DependencyCard card(in, &timers, nullptr);
    const QStringList t = texts(card);
    EXPECT_TRUE(t.contains("日期与进度由子任务汇总，父任务不参与依赖关系"));
    EXPECT_FALSE(t.contains("＋ 添加前置"));
    EXPECT_EQ(card.findChildren<QWidget*>("peerRemoveHold").size(), 1);
  }
  {
    SCOPED_TRACE("progress");
    DependencyCardInputs in;
    // One of the three predecessors is done, and the one in progress counts for nothing yet: 1 / 3
    // gives 33.3%. The only successor is discarded, which leaves that group nothing to measure.
    in.dependencies = {dep("a", "up", TaskStatus::done), dep("b", "up", TaskStatus::todo),
                       dep("c", "up", TaskStatus::inProgress), dep("d", "down", TaskStatus::discard)};
    in.references = {ReferenceItem{"r", 3, false, "引用的", TaskStatus::todo}};
    DependencyCard card(in, &timers, nullptr);
    const auto rings = card.findChildren<ProgressRing*>();
    ASSERT_EQ(rings.size(), 1) << "the all-abandoned group has no ring";
    EXPECT_EQ(rings[0]->color(), 0xFF2196F3u);
    const QStringList t = texts(card);
    EXPECT_TRUE(t.contains("33.3%"));
    EXPECT_TRUE(t.contains("前置 · 3 条"));
    EXPECT_TRUE(t.contains("引用关系来自任务描述，请在描述中增删"));
    // Four dependencies give four crosses; the fifth row is the reference, which can only be
    // changed through the description.
    EXPECT_EQ(card.findChildren<QWidget*>("peerRemoveHold").size(), 4) << "reference rows have no ✕";
  }
  // A complete group changes the ring's colour, and its percentage drops the decimal.
  EXPECT_EQ(progressRingColor(1.0), 0xFF009688u);
  EXPECT_EQ(formatProgressPercent(1.0), "100%");
}

TEST_F(PartsTest, TappingTheCrossOnlyHintsAndAHoldRemoves) {
  DependencyCardInputs in;
  in.dependencies = {dep("a", "up", TaskStatus::todo)};
  int removed = 0;
  in.onRemoveDependency = [&](const DependencyItem&) { ++removed; };
  QWidget window;
  window.resize(500, 400);
  // The window is the parent and deletes the card, so the card is not freed here.
  auto* card = new DependencyCard(in, &timers, nullptr, &window);
  card->resize(500, 300);
  window.show();
  auto* x = card->findChild<QLabel*>("peerRemove");
  ASSERT_NE(x, nullptr);
  // A click presses and releases with no time passing on the test timers, so it can never become a
  // hold.
  QTest::mouseClick(x, Qt::LeftButton);
  timers.advance(100);
  EXPECT_EQ(removed, 0);
  QTest::mousePress(x, Qt::LeftButton);
  timers.advance(3000);
  QTest::mouseRelease(x, Qt::LeftButton);
  // Exactly one: the release that follows a completed hold must not trigger a second removal.
  EXPECT_EQ(removed, 1);
}

TEST_F(PartsTest, TimeCardRows) {
  const Task base = made("时间卡");
  struct Case {
    const char* name;
    int status;
    bool completed;
    std::size_t rows;
  };
  // The third row needs both the done status (2) and a completion time. Either one alone gives two
  // rows, so a reopened task that still carries its old completion time does not show it.
  for (const Case c : {Case{"done without completion", 2, false, 2}, Case{"reopened", 0, true, 2},
                       Case{"done", 2, true, 3}}) {
    SCOPED_TRACE(c.name);
    nlohmann::json j = base.toJson();
    j["status"] = c.status;
    j["completed_at"] = c.completed ? nlohmann::json(1741327509000) : nlohmann::json(nullptr);
    const auto rows = timelineRows(Task::fromJson(j));
    EXPECT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows[0].first, "创建时间");
  }
}

}  // namespace vostrel::app::detail_test
