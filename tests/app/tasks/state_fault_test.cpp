// The tasks tab's start-up checks and failures on the fake core: scripted answers and refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "tests/app/facade/facade_fixture.h"
#include "tests/app/tasks/tasks_fixture.h"

namespace vostrel::app::tasks_fault_test {

using testing::ScriptedUi;
using testing::ScriptedUiDone;
using testing::waitUntil;

// Holds what the tests share: a scripted UI, the four facades over the fixture's core, and the
// upload folder. A test scripts the core's answers, makes the state, runs an action to its end
// with `settle`, then reads the state, `ui.calls`, `ui.snacks` or the core's call counts.
// Scripting a method again replaces its answer for later calls, which is how a test turns a
// success into a failure halfway.
class TasksFaultTest : public testing::FacadeFixture {
 protected:
  // Each call replaces the facades, and the state gets only raw pointers to them. A state from an
  // earlier `make()` must therefore be gone before the next call; the looping tests see to that by
  // keeping `s` inside the loop body.
  std::unique_ptr<TasksScreenState> make() {
    system = std::make_unique<SystemFacade>(*core);
    assistant = std::make_unique<AssistantFacade>(*core);
    history = std::make_unique<HistoryFacade>(*core);
    tasks = std::make_unique<TaskFacade>(*core);
    TasksScreenDeps d;
    d.core = core.get();
    d.system = system.get();
    d.tasks = tasks.get();
    d.timers = &timers;
    d.assistant = assistant.get();
    d.history = history.get();
    // Reads `folder` when the state asks, not when the state is made, so a test may swap the
    // folder after `make()`. A folder that could not be created arrives as an empty string inside
    // a filled optional, not as `nullopt`.
    d.uploadFolder = [this]() -> std::optional<std::string> { return folder->path().toStdString(); };
    return std::make_unique<TasksScreenState>(d, ui, [](bool) {});
  }
  // Waits only until the future is ready and does not look at its result. A time-out is a fatal
  // failure here, but it returns from this helper alone: the calling test runs on to its next
  // line.
  template <class T>
  void settle(Future<T> f) {
    ASSERT_TRUE(waitUntil([&] { return f.ready(); }));
  }
  // Returns the repair messages in the order they were shown. The prefix "repaired:" is nine
  // characters long, so `substr(9)` leaves the bare text.
  std::vector<std::string> repairedTexts() const {
    std::vector<std::string> out;
    for (const auto& c : ui.calls) {
      if (c.rfind("repaired:", 0) == 0) out.push_back(c.substr(9));
    }
    return out;
  }

  ScriptedUi ui;
  std::unique_ptr<SystemFacade> system;
  std::unique_ptr<TaskFacade> tasks;
  std::unique_ptr<AssistantFacade> assistant;
  std::unique_ptr<HistoryFacade> history;
  // Swapping in another folder destroys the old `QTemporaryDir`, which deletes its directory if
  // that is still there.
  std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
};

// One row of the orphan check's table: what the core answers, whether the user agrees to repair,
// and what the UI must then have been asked.
struct OrphanCase {
  const char* name;
  nlohmann::json count;  // data, or null for a failing count
  bool repair;
  nlohmann::json reparented;  // data, or null for a failing reparent
  bool gateRetries;
  // Holds the UI calls other than the "repaired:" ones, in order; those go to `repaired` without
  // their prefix.
  std::vector<std::string> calls;
  std::vector<std::string> repaired;
};

TEST_F(TasksFaultTest, OrphanCheckAsksOnlyForOrphansAndFallsBackToTheGate) {
  // The final text follows the reparent's count, not the first one: with 2 orphans counted and 0
  // reparented, the user reads that none were found. A failed or zero count asks the user nothing,
  // and a refusal ends after "orphan:2" with no progress shown.
  const OrphanCase cases[] = {
      {"count fails", nullptr, true, {{"count", 1}}, false, {}, {}},
      {"none", {{"count", 0}}, true, {{"count", 1}}, false, {}, {}},
      {"later", {{"count", 2}}, false, {{"count", 2}}, false, {"orphan:2"}, {}},
      {"reparent finds none", {{"count", 2}}, true, {{"count", 0}}, false,
       {"orphan:2", "progress:正在修复...正在关联游离任务到 Inbox...", "closeProgress"},
       {"没有发现游离任务，数据正常。"}},
      {"reparent two", {{"count", 2}}, true, {{"count", 2}}, false,
       {"orphan:2", "progress:正在修复...正在关联游离任务到 Inbox...", "closeProgress"},
       {"已将 2 个游离任务关联到 Inbox。"}},
      {"reparent fails, gate retries", {{"count", 3}}, true, nullptr, true,
       {"orphan:3", "progress:正在修复...正在关联游离任务到 Inbox...", "closeProgress", "guard"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the calls of the row before. It has to come before `onOrphan` and `onGuard` are set,
    // as the assignment replaces the handlers too.
    ui = ScriptedUi{};
    if (c.count.is_null()) {
      replyError("System.CountOrphanRoots", "db locked");
    } else {
      reply("System.CountOrphanRoots", c.count);
    }
    if (c.reparented.is_null()) {
      replyError("System.ReparentOrphansToInbox", "inbox untrusted");
    } else {
      reply("System.ReparentOrphansToInbox", c.reparented);
    }
    ui.onOrphan = [repair = c.repair](std::int64_t) { return ScriptedUiDone(repair); };
    // The gate gives up without calling the retry it was handed, so a failed reparent ends at
    // "guard" with no repaired text.
    ui.onGuard = [](std::function<Future<std::int64_t>()>) { return ScriptedUiDone(false); };
    auto s = make();
    settle(s->checkOrphanTasks());
    std::vector<std::string> calls;
    for (const auto& call : ui.calls) {
      if (call.rfind("repaired:", 0) != 0) calls.push_back(call);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(repairedTexts(), c.repaired);
  }
}

// The first reparent is refused, which brings up the gate; the gate puts things right and calls
// the retry. The text must name the 4 from the retry, not the 1 orphan counted at the start, and
// the two reparent calls are the refused one and the retry.
TEST_F(TasksFaultTest, AGateThatRepairsRunsTheReparentOnceMoreAndReportsItsCount) {
  reply("System.CountOrphanRoots", {{"count", 1}});
  replyError("System.ReparentOrphansToInbox", "inbox untrusted");
  ui.onOrphan = [](std::int64_t) { return ScriptedUiDone(true); };
  ui.onGuard = [this](std::function<Future<std::int64_t>()> retry) {
    // The new answer must be in place before `retry()` runs, or the retry would meet the same
    // refusal.
    reply("System.ReparentOrphansToInbox", {{"count", 4}});
    return retry().map([](const std::int64_t&) -> Result<bool> { return true; });
  };
  auto s = make();
  settle(s->checkOrphanTasks());
  EXPECT_EQ(repairedTexts(), std::vector<std::string>{"已将 4 个游离任务关联到 Inbox。"});
  EXPECT_EQ(calls("System.ReparentOrphansToInbox"), 2);
}

TEST_F(TasksFaultTest, AFailedFullLoadKeepsTheRowsAndEndsLoading) {
  reply("Task.CountMatching", {{"count", 1}});
  reply("Task.ListFiltered", nlohmann::json::array({testing::taskJson("u-1", {{"title", "留下"}})}));
  // These two fail during both loads. The first load must still bring in its row, so neither
  // failure may empty the list.
  replyError("Task.SyncFromChildren", "gone");
  replyError("Task.Get", "gone");
  reply("File.GetRootTask", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Gantt.ComputeBars", nlohmann::json::array());
  auto s = make();
  settle(s->loadTasks());
  ASSERT_EQ(s->tasks().size(), 1u);
  // Only the row list fails now, while the count still answers 1. The row from the first load has
  // to stay, and loading has to end although nothing new came.
  replyError("Task.ListFiltered", "db locked");
  settle(s->loadTasks());
  EXPECT_EQ(s->tasks().size(), 1u);
  EXPECT_EQ(s->tasks().front().title(), "留下");
  EXPECT_FALSE(s->isLoading());
}

TEST_F(TasksFaultTest, APromotionRefusalOnTheRootPageIsAPlainCreateFailure) {
  // The code before the colon marks a refusal that could lead to a promotion question. On the root
  // page there is none to ask, so the code is cut off and the rest is shown as an ordinary
  // failure.
  replyError("Task.Create", "DEP_PROMOTE:父任务有依赖");
  auto s = make();
  settle(s->handleQuickCreate("新任务"));
  EXPECT_FALSE(ui.called("promotion:"));
  ASSERT_FALSE(ui.snacks.empty());
  EXPECT_EQ(ui.snacks.back().text, "创建失败: 父任务有依赖");
}

// Data with a parent cycle (a is b's parent and b is a's): every walk of the tree ends.
TEST_F(TasksFaultTest, AParentCycleInTheDataStopsEveryWalk) {
  reply("Task.List", nlohmann::json::array({testing::taskJson("a", {{"parent_task_uuid", "b"}, {"title", "甲"}}),
                                            testing::taskJson("b", {{"parent_task_uuid", "a"}, {"title", "乙"}}),
                                            testing::taskJson("c", {{"parent_task_uuid", "b"}, {"title", "丙"}})}));
  auto s = make();
  settle(s->loadAllTasks());
  ASSERT_EQ(s->allTasks().size(), 3u);
  const Task a = s->allTasks()[0];
  const Task c = s->allTasks()[2];
  // Going down from a gives b, then c and a again. The walk must stop at the a it has already
  // seen, leaving three selected.
  s->enterSelectionMode(a);
  EXPECT_EQ(s->selectedUUIDs().size(), 3u);
  // Climbing from c goes b, a, b and so on without ever meeting "no-such", so this returns only if
  // the climb notices the repeat.
  EXPECT_FALSE(s->isDescendantOf(c, "no-such"));
  EXPECT_TRUE(s->isDescendantOfUUID("c", "a"));
  SelectionSet subtree;
  s->collectDescendants("a", subtree);
  EXPECT_EQ(subtree.size(), 3u);
  // No task in a cycle is a real top, so two answers pass: no target at all, or a. A target of b
  // or c fails.
  EXPECT_FALSE(s->resolveDeselectTarget(c).has_value() && s->resolveDeselectTarget(c)->uuid() != "a");
  s->toggleTaskSelection(a);
  EXPECT_TRUE(s->selectedUUIDs().empty());
}

TEST_F(TasksFaultTest, AMixedAssistantResultSummarisesCreatesMovesAndFailures) {
  auto action = [](const char* type, const char* title) {
    return nlohmann::json{{"type", type}, {"description", "d"}, {"params", {{"title", title}}}};
  };
  // The messages are built from these four results, not from the two actions sent below. The two
  // successful creates share one message with two segments, the move gives a second message with
  // its count of 3, and the failed create appears only in the error snack.
  reply("Chat.ExecuteActions",
        {{"results",
          nlohmann::json::array(
              {{{"action", action("create_task", "一")}, {"task", testing::taskJson("n1", {{"title", "一"}, {"display_id", 7}})}, {"success", true}},
               {{"action", action("create_task", "二")}, {"task", testing::taskJson("n2", {{"title", "二"}})}, {"success", true}},
               {{"action", action("move_task", "三")}, {"move_result", {{"moved_count", 3}}}, {"success", true}},
               {{"action", action("create_task", "四")}, {"success", false}, {"error", "x"}}})}});
  reply("Task.CountMatching", {{"count", 0}});
  reply("Task.ListFiltered", nlohmann::json::array());
  auto s = make();
  std::vector<ChatAction> sent;
  for (const char* t : {"一", "二"}) sent.push_back(ChatAction::fromJson(action("create_task", t)));
  settle(s->executeChatActions("msg-x", sent));
  ASSERT_EQ(s->chatMessages().size(), 2u);
  EXPECT_EQ(s->chatMessages()[0].content, "已为您创建以下任务：");
  EXPECT_EQ(s->chatMessages()[0].segments.size(), 2u);
  EXPECT_EQ(s->chatMessages()[0].segments[0].displayId, 7);
  EXPECT_EQ(s->chatMessages()[1].content, "已移动 3 个任务");
  ASSERT_FALSE(ui.snacks.empty());
  EXPECT_EQ(ui.snacks.back().text, "1 个操作失败");
  EXPECT_EQ(ui.snacks.back().style, SnackStyle::error);
}

TEST_F(TasksFaultTest, ExportOfDeletedTasksOpensNoDialogAndThePackageFolderGoes) {
  reply("Task.List", nlohmann::json::array({testing::taskJson("a", {{"title", "甲"}})}));
  auto s = make();
  settle(s->loadAllTasks());
  s->enterSelectionMode(s->allTasks()[0]);
  replyError("Export.TaskExportZip", "no matching tasks");
  settle(s->onBatchShareLongPressComplete());
  EXPECT_FALSE(ui.called("upload"));
  EXPECT_EQ(ui.snacks.back().text, "选中的任务都已被删除");
  EXPECT_FALSE(QDir(folder->path()).exists()) << "the private folder goes on every path";

  // The first try removed its folder, so the second needs a new one. It runs on the selection made
  // above, with no second `enterSelectionMode`.
  folder = std::make_unique<QTemporaryDir>();
  const QString package = folder->path() + "/pack.zip";
  // An empty file is enough: the test only needs something on disk whose removal it can see after
  // the upload.
  QFile(package).open(QIODevice::WriteOnly);
  reply("Export.TaskExportZip", {{"file_path", package.toStdString()}, {"file_name", "pack.zip"}, {"exported", 1},
                                 {"skipped", 1}});
  settle(s->onBatchShareLongPressComplete());
  EXPECT_TRUE(ui.called("upload"));
  EXPECT_EQ(ui.snacks.back().text, "已导出 1 个任务，跳过 1 个（任务已被删除）");
  EXPECT_FALSE(QFile::exists(package));
}

TEST_F(TasksFaultTest, AnExportFolderThatCouldNotBeMadeExportsNothingAndRemovesNothing) {
  reply("Task.List", nlohmann::json::array({testing::taskJson("a", {{"title", "甲"}})}));
  auto s = make();
  settle(s->loadAllTasks());
  s->enterSelectionMode(s->allTasks()[0]);
  // An invalid temporary folder has an empty path: the working folder, were it taken for one.
  folder = std::make_unique<QTemporaryDir>(QStringLiteral("/nonexistent-vostrel-parent/export-XXXXXX"));
  // The rest of the test means something only if the folder really failed; its parent does not
  // exist, so Qt leaves the path empty.
  ASSERT_TRUE(folder->path().isEmpty());
  QTemporaryDir work;
  const QString before = QDir::currentPath();
  // Moves into a throwaway folder first. If the empty path were cleaned up as the working folder,
  // keep.txt would vanish, and nothing outside this folder would be at risk.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  QFile(QStringLiteral("keep.txt")).open(QIODevice::WriteOnly);
  // The core would answer with a successful export, so the failure text can come only from the
  // missing folder.
  reply("Export.TaskExportZip", {{"file_path", "pack.zip"}, {"file_name", "pack.zip"}, {"exported", 1}});
  settle(s->onBatchShareLongPressComplete());
  EXPECT_TRUE(QFile::exists(work.path() + "/keep.txt"));
  QDir::setCurrent(before);
  EXPECT_FALSE(ui.called("upload"));
  EXPECT_EQ(ui.snacks.back().text, "导出失败：无法创建临时目录");
}

// The core answers one call at a time: the first rows, which wait for the parent's progress,
// must not queue behind every task.
TEST_F(TasksFaultTest, EveryTaskIsAskedOnlyOnceTheFirstRowsAreIn) {
  reply("Task.CountMatching", {{"count", 1}});
  reply("Task.ListFiltered", nlohmann::json::array({testing::taskJson("row", {{"title", "行"}})}));
  reply("File.GetRootTask", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Task.SyncFromChildren", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Gantt.ComputeBars", nlohmann::json::array());
  reply("Task.List", nlohmann::json::array({testing::taskJson("row"), testing::taskJson("other")}));
  auto s = make();
  s->firstShow();
  ASSERT_TRUE(waitUntil([&] { return s->allTasks().size() == 2; }));
  EXPECT_EQ(s->tasks().size(), 1u);
  EXPECT_FALSE(s->isLoading());
  std::vector<std::string> order;
  for (const auto& e : testing::fakeCoreJournal()) {
    if (e["call"] == "RPCCall") order.push_back(e["method"]);
  }
  // Gives the position of a method's first call, or `order.size()` if it was never called. The
  // assertion below rules out that second case for the sync, since a missing call would otherwise
  // pass for a very late one.
  auto at = [&](const std::string& m) { return std::find(order.begin(), order.end(), m) - order.begin(); };
  ASSERT_LT(at("Task.SyncFromChildren"), static_cast<std::ptrdiff_t>(order.size()));
  EXPECT_GT(at("Task.List"), at("Task.SyncFromChildren")) << "every task was asked before the first rows' progress";
}

// A search typed while every task is being listed is answered without waiting for that list.
TEST_F(TasksFaultTest, ASearchTypedWhileEveryTaskIsListedGetsItsRowsAtOnce) {
  reply("Task.CountMatching", {{"count", 1}});
  reply("Task.ListFiltered", nlohmann::json::array({testing::taskJson("hit", {{"title", "写周报"}})}));
  reply("File.GetRootTask", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Task.SyncFromChildren", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Gantt.ComputeBars", nlohmann::json::array());
  script("Task.List", {{"gate", "slow"}, {"reply", {{"data", nlohmann::json::array()}}}});
  auto s = make();
  auto all = s->loadAllTasks();
  // The search must be typed while the list is already held at the gate; typed earlier, it could
  // simply run first and prove nothing.
  ASSERT_TRUE(waitUntil([&] { return calls("Task.List") == 1; }));
  s->onSearchQueryChanged("周报");
  EXPECT_TRUE(waitUntil([&] { return s->tasks().size() == 1 && !s->isLoading(); }))
      << "the search waited behind the list of every task";
  ASSERT_EQ(s->tasks().size(), 1u);
  EXPECT_EQ(s->tasks()[0].uuid(), "hit");
  // Shows that the rows came while the full list was still held, not after it.
  EXPECT_FALSE(all.ready());
  FakeCore_OpenGate("slow");
  settle(all);
}

// Two overlapping reloads of every task: only the newer one's tasks and index stay.
TEST_F(TasksFaultTest, OverlappingReloadsOfEveryTaskKeepTheNewerTreeWhole) {
  script("Task.List", {{"gate", "slow"},
                       {"reply", {{"data", nlohmann::json::array({testing::taskJson("old", {{"title", "旧"}})})}}}});
  auto s = make();
  auto first = s->loadAllTasks();
  // The first call must have reached the core with the gated answer before the script is replaced,
  // or both loads would get the new tree.
  ASSERT_TRUE(waitUntil([&] { return calls("Task.List") == 1; }));
  reply("Task.List", nlohmann::json::array({testing::taskJson("p", {{"title", "父"}}),
                                            testing::taskJson("c", {{"title", "子"}, {"parent_task_uuid", "p"}})}));
  auto second = s->loadAllTasks();
  FakeCore_OpenGate("slow");
  settle(first);
  settle(second);
  ASSERT_EQ(s->allTasks().size(), 2u);
  EXPECT_EQ(s->allTasks()[0].uuid(), "p");
  EXPECT_FALSE(s->isDescendantOfUUID("old", "p"));
  EXPECT_TRUE(s->isDescendantOfUUID("c", "p")) << "the index is not of the kept list";
  s->enterSelectionMode(s->allTasks()[0]);
  EXPECT_EQ(s->selectedUUIDs().size(), 2u);
}

// Asks made while every task is listed are answered together by one more list, started after
// the running one: lists queued one per ask would outlive the worker's time-out at scale.
TEST_F(TasksFaultTest, AsksForEveryTaskMadeWhileOneRunsShareOneMoreList) {
  script("Task.List", {{"gate", "slow"},
                       {"reply", {{"data", nlohmann::json::array({testing::taskJson("old", {{"title", "旧"}})})}}}});
  auto s = make();
  auto first = s->loadAllTasks();
  ASSERT_TRUE(waitUntil([&] { return calls("Task.List") == 1; }));
  reply("Task.List", nlohmann::json::array({testing::taskJson("new", {{"title", "新"}})}));
  auto second = s->loadAllTasks();
  auto third = s->loadAllTasks();
  // Gives a wrongly started second list time to reach the core. Checked straight away, the count
  // of 1 would hold even if one were on its way.
  for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(calls("Task.List"), 1) << "nothing more is asked while a list runs";
  FakeCore_OpenGate("slow");
  settle(first);
  settle(second);
  settle(third);
  // One call for the running list and one shared by the second and third asks.
  EXPECT_EQ(calls("Task.List"), 2);
  ASSERT_EQ(s->allTasks().size(), 1u);
  EXPECT_EQ(s->allTasks()[0].uuid(), "new") << "the later asks see the list made after them";
  settle(s->loadAllTasks());
  EXPECT_EQ(calls("Task.List"), 3) << "an ask after the lists ended starts its own";
}

// A list's count may come after its first page: over every level it reads the whole library.
// The page is shown at once and the count when it comes, on one level as on every level.
TEST_F(TasksFaultTest, TheFirstPageIsShownBeforeItsCountAndTheCountFollows) {
  for (const bool allLevels : {false, true}) {
    SCOPED_TRACE(allLevels ? "every level" : "one level");
    // Each run has its own gate name, so the second run's count is held by a gate that the first
    // has not opened.
    script("Task.CountMatching", {{"gate", allLevels ? "count-all" : "count-one"}, {"reply", {{"data", {{"count", 7}}}}}});
    reply("Task.ListFiltered", nlohmann::json::array({testing::taskJson("row", {{"title", "行"}})}));
    reply("File.GetRootTask", testing::taskJson("inbox", {{"title", "Inbox"}}));
    reply("Task.SyncFromChildren", testing::taskJson("inbox", {{"title", "Inbox"}}));
    reply("Gantt.ComputeBars", nlohmann::json::array());
    reply("Task.List", nlohmann::json::array());
    auto s = make();
    if (allLevels) settle(s->toggleExpandDescendants());
    if (!allLevels) settle(s->refreshTasks());
    ASSERT_EQ(s->tasks().size(), 1u) << "the page waited for its count";
    // The load has settled with the gate still closed, so the total is still 0; it turns to 7 only
    // after the gate opens.
    EXPECT_EQ(s->totalCount(), 0);
    FakeCore_OpenGate(allLevels ? "count-all" : "count-one");
    EXPECT_TRUE(waitUntil([&] { return s->totalCount() == 7; }));
  }
}

// The count over every level is read beside the pages: scrolling on does not wait for it.
TEST_F(TasksFaultTest, ANextPageOverEveryLevelDoesNotWaitForTheCount) {
  // A full page is what tells the state that more rows may follow, as the count is still held when
  // `hasMore()` is checked.
  nlohmann::json page = nlohmann::json::array();
  for (int i = 0; i < TasksScreenState::kPageSize; ++i) page.push_back(testing::taskJson("r" + std::to_string(i)));
  script("Task.CountMatching", {{"gate", "count"}, {"reply", {{"data", {{"count", 80}}}}}});
  reply("Task.ListFiltered", page);
  reply("File.GetRootTask", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Task.SyncFromChildren", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Gantt.ComputeBars", nlohmann::json::array());
  reply("Task.List", nlohmann::json::array());
  auto s = make();
  settle(s->toggleExpandDescendants());
  ASSERT_TRUE(s->hasMore());
  reply("Task.ListFiltered", nlohmann::json::array({testing::taskJson("last")}));
  auto more = s->loadMore();
  // Waits before the gate is opened, so the page can only be ready if it did not need the count.
  // The check is not fatal, so the gate is still opened afterwards.
  EXPECT_TRUE(waitUntil([&] { return more.ready(); }, 3000)) << "the next page queued behind the count";
  FakeCore_OpenGate("count");
  settle(more);
  EXPECT_EQ(s->tasks().size(), static_cast<std::size_t>(TasksScreenState::kPageSize) + 1);
  EXPECT_TRUE(waitUntil([&] { return s->totalCount() == 80; }));
}

// A count that comes after a newer request's rows is not shown with them, though that
// request's own count failed.
TEST_F(TasksFaultTest, ALateCountOfAnOlderRequestIsNotShownWithNewerRows) {
  reply("File.GetRootTask", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Task.SyncFromChildren", testing::taskJson("inbox", {{"title", "Inbox"}}));
  reply("Gantt.ComputeBars", nlohmann::json::array());
  reply("Task.List", nlohmann::json::array());
  reply("Task.ListFiltered", nlohmann::json::array({testing::taskJson("old")}));
  script("Task.CountMatching", {{"gate", "old-count"}, {"reply", {{"data", {{"count", 9}}}}}});
  auto s = make();
  settle(s->toggleExpandDescendants());
  ASSERT_TRUE(waitUntil([&] { return calls("Task.CountMatching") == 1; }));
  reply("Task.ListFiltered", nlohmann::json::array({testing::taskJson("new")}));
  replyError("Task.CountMatching", "db locked");
  settle(s->refreshTasks());
  ASSERT_EQ(s->tasks().size(), 1u);
  EXPECT_EQ(s->tasks()[0].uuid(), "new");
  FakeCore_OpenGate("old-count");
  // Both counts must have been asked, and the event passes below let the late 9 arrive, before a
  // total of 0 proves that it was dropped.
  ASSERT_TRUE(waitUntil([&] { return calls("Task.CountMatching") == 2; }));
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(s->totalCount(), 0) << "the older request's count was shown with the newer rows";
}

}  // namespace vostrel::app::tasks_fault_test
