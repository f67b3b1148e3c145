// The detail page's state on the real core: its loads, the path card's drill, the dependency
// actions, sharing and copying, moving and the successor.
#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include "app/nav/task_detail_nav.h"
#include "app/widgets/long_press_countdown.h"
#include "tests/app/task_detail/detail_fixture.h"

namespace vostrel::app::detail_test {

using DetailStateTest = DetailFixture;

// ---- Page, menu, loads ----------------------------------------------------------------------

TEST_F(DetailStateTest, MenuFollowsDeveloperModeAndGivesEachDisabledReason) {
  // A task made without a parent lands in the inbox, so the inbox is the tree's root.
  const Task top = made("菜单上层");
  const Task child = made("菜单子", top.uuid());
  made("菜单孙", child.uuid());
  const Task leaf = made("菜单叶", top.uuid());
  // The path runs from the task up to its root, so the last entry is the root.
  const auto path = ViewsCore::value(tasks.getAncestorPath(TraceContext::create(), leaf.uuid()));
  const Task root = path.back();
  ASSERT_FALSE(root.parentTaskUuid().has_value() && !root.parentTaskUuid()->empty());
  struct Case {
    const char* name;
    Task task;
    bool dev;
    std::vector<std::string> values;
    bool successorEnabled;
    QString reason;
  };
  // A task with children can't get a successor, and the entry then stays in the menu, disabled and
  // with its reason. That holds for the root and for the middle task alike, so having a parent
  // makes no difference. "archive" shows up in the two cases with developer mode on.
  const std::vector<Case> cases{
      {"root", root, false, {"create_successor", "share_image"}, false, "当前任务有子任务，不能新建后置任务"},
      {"parent with a parent", reread(child.uuid()), true, {"create_successor", "share_image", "archive"}, false,
       "当前任务有子任务，不能新建后置任务"},
      {"leaf with a parent", reread(leaf.uuid()), true, {"create_successor", "share_image", "archive"}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devMode = c.dev;
    // The menu is built from the task the page was opened with, so no load is started or awaited.
    auto s = open(c.task, recordingUi());
    const auto entries = s->menuEntries();
    std::vector<std::string> values;
    for (const auto& e : entries) values.push_back(e.value);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(entries[0].enabled, c.successorEnabled);
    EXPECT_EQ(entries[0].reason, c.reason);
  }
}

TEST_F(DetailStateTest, ReturningReloadsWhatChangedMeanwhileWithoutSpinners) {
  const Task a = made("回来的任务");
  const Task b = made("新前置");
  auto s = openLoaded(a, recordingUi());
  EXPECT_TRUE(s->dependencies().empty());
  // Both changes go through the facades, behind the state's back, as if made on another screen
  // while this page was covered.
  depend(a, b);
  ViewsCore::value(tasks.updateTaskTitle(TraceContext::create(), a.uuid(), "改过的标题"));
  s->reload();
  // The flags are checked right after the call, before answers can arrive: a reload keeps the old
  // content on screen instead of going back to the loading look.
  EXPECT_FALSE(s->dependenciesLoading());
  EXPECT_FALSE(s->pathLoading());
  ASSERT_TRUE(waitUntil([&] { return s->dependencies().size() == 1 && s->task().title() == "改过的标题"; }));
  EXPECT_EQ(s->dependencies()[0].taskUuid, b.uuid());
}

TEST_F(DetailStateTest, ClosingWhileLoadsRunChangesNothing) {
  const Task a = made("关闭中");
  // Two of the loads are answered by hand, so the test decides that they come after the page was
  // closed. The holders are shared, because the api's callbacks are copied.
  auto held = std::make_shared<Held<std::vector<Task>>>();
  auto deps = std::make_shared<Held<std::vector<DependencyItem>>>();
  TaskDetailApi api = TaskDetailApi::of(core);
  api.ancestorPath = [held](const std::string&) { return held->promise.future(); };
  api.listDependencies = [deps](const std::string&) { return deps->promise.future(); };
  auto s = open(a, recordingUi(), api);
  int changes = 0;
  QObject::connect(s.get(), &TaskDetailState::changed, [&] { ++changes; });
  s->start();
  s->close();
  // Counted after close(), so that only changes caused by the late answers would show up.
  const int before = changes;
  held->promise.resolve({reread(a.uuid())});
  deps->promise.resolve({});
  EXPECT_EQ(changes, before);
  // The flags are still true because the answers were dropped whole: a closed page doesn't even
  // mark its loads as finished.
  EXPECT_TRUE(s->pathLoading());
  EXPECT_TRUE(s->dependenciesLoading());
}

TEST_F(DetailStateTest, AnOlderLoadAnsweringLastIsDropped) {
  const Task a = made("两次加载");
  std::vector<Promise<std::vector<DependencyItem>>> answers;
  TaskDetailApi api = TaskDetailApi::of(core);
  // Each call adds its own promise, so answers[0] belongs to the first load and answers[1] to the
  // second, and they can be settled in either order.
  api.listDependencies = [&](const std::string&) {
    answers.emplace_back();
    return answers.back().future();
  };
  auto s = open(a, recordingUi(), api);
  (void)s->startDependenciesLoad();
  (void)s->startDependenciesLoad();
  DependencyItem newer;
  newer.taskUuid = "newer";
  DependencyItem older;
  older.taskUuid = "older";
  // The second load answers first and its list is taken. The first one's answer then comes last
  // but belongs to a load that was replaced, so it must not overwrite the newer list.
  answers[1].resolve({newer});
  answers[0].resolve({older});
  ASSERT_EQ(s->dependencies().size(), 1u);
  EXPECT_EQ(s->dependencies()[0].taskUuid, "newer");
}

// ---- Path card -------------------------------------------------------------------------------

TEST_F(DetailStateTest, PathRunsFromTheTaskToItsRootAndADrillTakesTheChainFromItsCard) {
  // The inbox is reached through a throwaway task: made without a parent, it lands there, and the
  // end of its path is the inbox.
  const Task inbox = ViewsCore::value(tasks.getAncestorPath(TraceContext::create(), made("找根").uuid())).back();
  EXPECT_EQ(openLoaded(inbox, recordingUi())->path().size(), 1u);
  const Task parent = made("路径父", inbox.uuid());
  const Task leaf = made("路径叶", parent.uuid());
  const Task root = inbox;
  auto s = openLoaded(leaf, recordingUi(), std::nullopt, std::make_shared<DrillExitRoute>(leaf));
  ASSERT_EQ(s->path().size(), 3u);
  EXPECT_EQ(s->path()[0].uuid(), leaf.uuid());
  EXPECT_EQ(s->path()[2].uuid(), root.uuid());
  // Index 1 is the parent's card in the path leaf, parent, root. The drill carries the chain from
  // that card upwards, so the parent and the root go along and the leaf is left out.
  s->drillInto(1);
  ASSERT_EQ(drills.size(), 1u);
  EXPECT_EQ(drills[0].parentUUID, parent.uuid());
  ASSERT_EQ(drills[0].ancestorChain.size(), 2u);
  EXPECT_EQ(drills[0].ancestorChain[0].uuid(), parent.uuid());
  EXPECT_EQ(drills[0].ancestorChain[1].uuid(), root.uuid());
  EXPECT_TRUE(s->drillExitRunning());
  s->drillInto(0);
  EXPECT_EQ(drills.size(), 1u) << "a drill during the slide is ignored";
  // The ignored second drill must not close the page again either: one entry for two calls.
  EXPECT_EQ(closedWith, std::vector<bool>{true});
}

TEST_F(DetailStateTest, AnUnmarkedRouteLogsR2AndStillPops) {
  const Task a = made("无标记");
  // Opened without a route, so the state has nothing that could play the slide. It logs the
  // fallback and closes the page all the same.
  auto s = openLoaded(a, recordingUi());
  settle(s->playDrillExit());
  EXPECT_TRUE(logged("[R2] drill exit: route 不是 DrillExitRoute，退化为系统反向转场"));
  EXPECT_EQ(closedWith, std::vector<bool>{true});
  auto route = std::make_shared<DrillExitRoute>(a);
  auto marked = openLoaded(a, recordingUi(), std::nullopt, route);
  (void)marked->playDrillExit();
  // The call's result is not awaited: the route must be marked as exiting at once, while the slide
  // is still to come.
  EXPECT_TRUE(route->exiting().value());
}

TEST_F(DetailStateTest, TagsTheUserRemovedStayRemoved) {
  const Task a = made("去掉标签");
  nlohmann::json j = a.toJson();
  j["tags"] = nlohmann::json::array({{{"id", 1}, {"uuid", "tag-1"}, {"name", "旧标签"}, {"color", "#FF0000"}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}}});
  j["emojis"] = nlohmann::json::array({"🔥"});
  // The page opens with a tag and an emoji that the core doesn't have for this task, as if they
  // had been removed after the list was drawn.
  const Task opening = Task::fromJson(j);
  ASSERT_EQ(opening.tags().size(), 1u);
  auto s = openLoaded(opening, recordingUi());
  // An empty list from the core is an answer, not a gap to fill from the opening copy. Merging the
  // two would bring removed tags back.
  EXPECT_TRUE(s->task().tags().empty());
  EXPECT_TRUE(s->task().emojis().empty());
}

TEST_F(DetailStateTest, CommentCountFollowsTheLiveSectionElseTheTask) {
  const Task a = made("评论数");
  nlohmann::json j = a.toJson();
  j["comment_count"] = 4;
  auto s = open(Task::fromJson(j), recordingUi());
  EXPECT_EQ(s->commentCount(), 4);
  std::optional<int> live;
  // The live section can be there without knowing its count yet. An empty value then falls back to
  // the task's 4, and a known one, here 6, wins over it.
  s->liveCommentCount = [&] { return live; };
  EXPECT_EQ(s->commentCount(), 4);
  live = 6;
  EXPECT_EQ(s->commentCount(), 6);
}

// ---- Dependencies ----------------------------------------------------------------------------

TEST_F(DetailStateTest, AddingSendsTheEndsByDirectionAndExcludesTheLinkedTasks) {
  const Task a = made("本任务");
  const Task pre = made("选中的前置");
  const Task post = made("选中的后置");
  std::vector<std::vector<std::string>> excludedSeen;
  std::optional<Task> pick = pre;
  TaskDetailUi ui = recordingUi();
  // The picker reads the pick when it is called, so changing the variable between the two adds
  // changes what is chosen.
  ui.pickDependency = [&](const std::string&, const std::vector<std::string>& excluded) {
    excludedSeen.push_back(excluded);
    return Future<std::optional<Task>>::done(pick);
  };
  auto s = openLoaded(a, ui);
  // The direction decides who waits. With "up" this task depends on the pick; with "down" the ends
  // swap and the pick depends on this task.
  settle(s->addDependency("up"));
  pick = post;
  settle(s->addDependency("down"));
  const auto sent = ViewsCore::sent("Task.AddDependency");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["task_uuid"], a.uuid());
  EXPECT_EQ(sent[0]["depends_on_uuid"], pre.uuid());
  EXPECT_EQ(sent[1]["task_uuid"], post.uuid());
  EXPECT_EQ(sent[1]["depends_on_uuid"], a.uuid());
  // The second picker already excludes the predecessor added a moment before, so the first add had
  // reloaded the list by the time its future was settled.
  EXPECT_EQ(excludedSeen[1], (std::vector<std::string>{a.uuid(), pre.uuid()}));
  EXPECT_EQ(s->dependencies().size(), 2u);
}

TEST_F(DetailStateTest, ARefusedCycleShowsTheCoresTextAndDoesNotReload) {
  const Task a = made("环甲");
  const Task b = made("环乙");
  depend(b, a);
  TaskDetailUi ui = recordingUi();
  ui.pickDependency = [&](const std::string&, const std::vector<std::string>&) {
    return Future<std::optional<Task>>::done(std::optional<Task>(b));
  };
  auto s = openLoaded(a, ui);
  // Opening the page has itself listed the dependencies, so the record is cleared to let the last
  // check see a reload caused by the refusal.
  ViewsCore::clearSent();
  settle(s->addDependency("up"));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].style, NoticeStyle::error);
  EXPECT_FALSE(notices[0].text.isEmpty());
  EXPECT_TRUE(ViewsCore::sent("Task.ListDependencies").empty());
}

TEST_F(DetailStateTest, RemovingByDirectionAndOpeningAPeer) {
  const Task a = made("删依赖");
  const Task on = made("它等的");
  const Task waits = made("等它的");
  depend(a, on);
  depend(waits, a);
  auto s = openLoaded(a, recordingUi());
  ASSERT_EQ(s->dependencies().size(), 2u);
  // The loop runs over a copy: each removal reloads the list, and that would pull the elements
  // away from under a loop over the state's own vector.
  for (const auto& d : std::vector<DependencyItem>(s->dependencies())) settle(s->removeDependency(d));
  const auto sent = ViewsCore::sent("Task.RemoveDependency");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(s->dependencies().empty());
  settle(s->openPeerTask(on.uuid(), "dependency"));
  // A task the core doesn't know opens no page. The failure goes to the log together with the
  // place the tap came from.
  settle(s->openPeerTask("no-such-task", "reference"));
  EXPECT_EQ(opened, std::vector<std::string>{on.uuid()});
  EXPECT_TRUE(logged("[DEPS] open peer failed source=reference taskUUID=no-such-task"));
}

// ---- Sharing and copying ---------------------------------------------------------------------

TEST_F(DetailStateTest, PackageShareReportsTheFirstFailureAndWritesNoEntry) {
  const Task a = made("分享");
  int logged = 0;
  TaskDetailApi api = TaskDetailApi::of(core);
  api.logOperation = [&](TaskOp, const std::string&, const std::string&) {
    ++logged;
    return Future<Unit>::done(Unit{});
  };
  // The share reads this variable by reference at the time of the call, so the second attempt gets
  // the new answer without opening another state.
  BatchShareResult answer{0, 1, {"任务不存在"}, 0};
  TaskDetailUi ui = recordingUi();
  ui.shareTasks = [&](const std::string&, bool) { return Future<BatchShareResult>::done(answer); };
  auto s = openLoaded(a, ui, api);
  settle(s->shareTask());
  EXPECT_EQ(noticeTexts(), std::vector<QString>{"分享失败: 任务不存在"});
  EXPECT_EQ(logged, 0);
  // The flag has to fall after a failure too, because the second share below depends on it.
  EXPECT_FALSE(s->sharing());
  answer = {1, 0, {}, 0};
  settle(s->shareTask());
  EXPECT_EQ(logged, 1);
}

TEST_F(DetailStateTest, PictureKeepsTheDescriptionOnlyWithSixtyPixelsLeft) {
  const Task a = made("图片");
  struct Case {
    int frame;
    std::optional<int> budget;
  };
  // Frame and description together get 1600 pixels on this page: a frame of 1500 leaves 100, which
  // becomes the budget. A frame of 1560 leaves 40, less than sixty, so the picture is drawn
  // without the description.
  for (const Case c : {Case{1500, 100}, Case{1560, std::nullopt}}) {
    SCOPED_TRACE(c.frame);
    std::vector<std::optional<int>> rendered;
    TaskDetailUi ui = recordingUi();
    ui.pageSize = [] { return QSize(400, 800); };
    ui.measureShareImage = [&] { return Future<int>::done(c.frame); };
    ui.renderShareImage = [&](std::optional<int> budget) {
      rendered.push_back(budget);
      return Future<SharePng>::done(SharePng{QByteArray("png"), 10, 10, 1.0});
    };
    ui.sharePng = [](const QByteArray&) { return Future<bool>::done(true); };
    auto s = open(a, ui);
    settle(s->shareImage());
    EXPECT_EQ(rendered, std::vector<std::optional<int>>{c.budget});
    EXPECT_FALSE(s->generatingImage());
  }
}

TEST_F(DetailStateTest, CopyWaitsForThePendingLoadAndLeavesFailedDependenciesOut) {
  const Task a = made("复制我");
  const Task b = made("复制的前置");
  depend(a, b);
  auto held = std::make_shared<std::optional<Promise<std::vector<DependencyItem>>>>();
  bool failLoad = false;
  TaskDetailApi api = TaskDetailApi::of(core);
  api.listDependencies = [&, held](const std::string&) -> Future<std::vector<DependencyItem>> {
    if (failLoad) return Future<std::vector<DependencyItem>>::done(fail(CoreError::plain("坏了")));
    // A new promise is put in place for each load, so the test has to resolve it after the load
    // has started; before that the holder is empty.
    held->emplace();
    return (*held)->future();
  };
  auto s = open(a, recordingUi(), api);
  s->start();
  // Asked for while the dependencies are still loading. Copying at once would give a summary that
  // silently lacks them.
  auto copied = s->copyTaskSummary();
  EXPECT_TRUE(clipboard.isEmpty()) << "the copy waits for the load";
  auto items = ViewsCore::value(batch.listDependencies(TraceContext::create(), a.uuid()));
  (*held)->resolve(items);
  settle(copied);
  EXPECT_TRUE(clipboard.contains(QString::fromStdString(b.title())));
  EXPECT_EQ(noticeTexts().back(), "任务已复制");

  failLoad = true;
  // The future is settled even though the load fails, since settle waits for an answer of either
  // kind.
  settle(s->startDependenciesLoad().future());
  EXPECT_TRUE(s->dependenciesFailed());
  settle(s->copyTaskSummary());
  // The clipboard still held the first summary with this title, so the check proves two things: a
  // new text was written, and the list from the earlier load was not reused after the failure.
  EXPECT_FALSE(clipboard.contains(QString::fromStdString(b.title())));
}

TEST_F(DetailStateTest, OperationsAreLoggedOnlyAfterTheClipboardTookThem) {
  const Task a = made("记录操作");
  std::vector<TaskOp> ops;
  TaskDetailApi api = TaskDetailApi::of(core);
  api.logOperation = [&](TaskOp op, const std::string&, const std::string&) {
    ops.push_back(op);
    return Future<Unit>::done(Unit{});
  };
  auto s = openLoaded(a, recordingUi(), api);
  clipboardWorks = false;
  settle(s->copyTaskSummary());
  // The long press copies the task as JSON and the call before it copies the summary. Both fail
  // here, and each shows its own notice without an entry in the operation log.
  settle(s->onLongPressComplete());
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(noticeTexts(), (std::vector<QString>{"复制失败", "复制失败"}));
  clipboardWorks = true;
  settle(s->onLongPressComplete());
  // One entry for three attempts: the log tells what the user really got, so it is written after
  // the clipboard has accepted the text.
  EXPECT_EQ(ops, std::vector<TaskOp>{TaskOp::copyJson});
  EXPECT_TRUE(clipboard.contains(QString::fromStdString(a.uuid())));
}

TEST_F(DetailStateTest, CopyHoldRunsTheRingAndAnEarlyReleaseCopiesNothing) {
  const Task a = made("长按复制");
  auto s = openLoaded(a, recordingUi());
  s->startLongPress();
  EXPECT_TRUE(s->copyHoldActive());
  timers.advance(500);
  EXPECT_EQ(ringNumber(s->ringController().value()), 2);
  // 500 + 800 puts the hold at 1300 ms, where the ring counts 1 after having shown 2.
  timers.advance(800);
  EXPECT_EQ(ringNumber(s->ringController().value()), 1);
  s->cancelLongPress();
  EXPECT_FALSE(s->copyHoldActive());
  // Enough time passes for the old hold to have run out, so a countdown left running after the
  // release would copy something here.
  timers.advance(2000);
  EXPECT_TRUE(clipboard.isEmpty());
  s->startLongPress();
  timers.advance(2100);
  // The hold ends with the timers, but the copy may still wait for an answer, so the clipboard is
  // polled.
  ASSERT_TRUE(waitUntil([&] { return !clipboard.isEmpty(); }));
  EXPECT_FALSE(s->copyHoldActive());
}

TEST_F(DetailStateTest, TheUploadedPackageIsPrivateAndGoneAfterwards) {
  const Task a = made("上传包");
  std::string seenPath;
  QFileDevice::Permissions dirPerms, filePerms;
  TaskDetailApi api = TaskDetailApi::of(core);
  for (bool uploadFails : {false, true}) {
    SCOPED_TRACE(uploadFails);
    // The permissions are read during the upload, the one moment when the package is sure to
    // exist. The lambda captures the loop variable, so it is set anew in each round.
    api.uploadFile = [&](const std::string& path) {
      seenPath = path;
      filePerms = QFileInfo(QString::fromStdString(path)).permissions();
      dirPerms = QFileInfo(QFileInfo(QString::fromStdString(path)).absolutePath()).permissions();
      return uploadFails ? Future<std::string>::done(fail(CoreError::plain("上传失败")))
                         : Future<std::string>::done(std::string("cos/key.zip"));
    };
    std::vector<TaskOp> ops;
    api.logOperation = [&](TaskOp op, const std::string&, const std::string&) {
      ops.push_back(op);
      return Future<Unit>::done(Unit{});
    };
    TaskDetailUi ui = recordingUi();
    // Stands for the dialog: it runs the upload at once and turns an error into an empty result,
    // so the state sees a failed upload as no key.
    ui.uploadDialog = [](std::function<Future<std::string>()> upload) {
      return upload().map([](const std::string& k) { return Result<std::optional<std::string>>(k); })
          .recover([](const CoreError&) { return std::optional<std::string>(); });
    };
    auto s = openLoaded(a, ui, api);
    settle(s->onShareLongPressComplete());
    ASSERT_FALSE(seenPath.empty());
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt reports the current user's rights in the User flags beside the Owner flags, so these are
    // masked out. What is left must be exactly read and write for the owner, with no bit for group
    // or others.
    EXPECT_EQ(filePerms & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), owner);
    EXPECT_FALSE(dirPerms & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
    // The file and its directory must both be gone after a failed upload as well, so the clean-up
    // can't hang on success.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(seenPath)));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(QString::fromStdString(seenPath)).absolutePath()));
    EXPECT_EQ(ops.size(), uploadFails ? 0u : 1u);
  }
}

// ---- Moving and the successor ----------------------------------------------------------------

TEST_F(DetailStateTest, MovePickerExcludesTheTaskAndKeepsToItsRoot) {
  const Task root = made("移动根");
  const Task a = made("要移动的", root.uuid());
  std::string excluded, rootSeen;
  TaskDetailUi ui = recordingUi();
  ui.pickMoveTarget = [&](const std::string& e, const std::string& r) {
    excluded = e;
    rootSeen = r;
    return Future<std::optional<Task>>::done(std::optional<Task>());
  };
  auto s = openLoaded(a, ui);
  settle(s->onMoveTask());
  EXPECT_EQ(excluded, a.uuid());
  // The picker is kept to the tree the task lives in, and the root it gets must be the one the
  // core holds for the task. Choosing nothing then sends no move.
  EXPECT_EQ(rootSeen, reread(a.uuid()).rootTaskUuid());
  EXPECT_FALSE(rootSeen.empty());
  EXPECT_TRUE(ViewsCore::sent("Task.BatchChangeParent").empty());
}

TEST_F(DetailStateTest, APromotionRefusalAsksAndFollowsTheAnswer) {
  using O = DependencyPromotionOutcome;
  for (O outcome : {O::confirmed, O::cancelled, O::listFailed}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    // The records live in the fixture and would carry over from one outcome to the next, so they
    // are emptied in each round.
    ViewsCore::clearSent();
    notices.clear();
    closedWith.clear();
    const Task root = made("提升根");
    const Task target = made("有依赖的目标", root.uuid());
    const Task other = made("目标的前置", root.uuid());
    // Giving the target a dependency of its own is what makes the core refuse the first move and
    // so brings up the question.
    depend(target, other);
    const Task a = made("被移动", root.uuid());
    int asked = 0;
    TaskDetailUi ui = recordingUi();
    ui.pickMoveTarget = [&](const std::string&, const std::string&) {
      return Future<std::optional<Task>>::done(std::optional<Task>(target));
    };
    ui.promotion = [&](const QString& verb, const QString&, const std::string& uuid) {
      ++asked;
      EXPECT_EQ(verb, "移动");
      EXPECT_EQ(uuid, target.uuid());
      return Future<O>::done(outcome);
    };
    int spinners = 0, spinnersClosed = 0;
    // Each spinner hands back the function that closes it. The counts must match for every
    // outcome, or the page would stay blocked after a refusal.
    ui.showBlocking = [&]() -> std::function<void()> {
      ++spinners;
      return [&] { ++spinnersClosed; };
    };
    auto s = openLoaded(a, ui);
    settle(s->onMoveTask());
    // After a yes the second move may still be under way when onMoveTask has answered, so the test
    // waits for the page to close or a notice to appear. The other two outcomes have nothing more
    // to wait for.
    ASSERT_TRUE(waitUntil([&] {
      return outcome != O::confirmed || !closedWith.empty() || !notices.empty();
    }));
    const auto sent = ViewsCore::sent("Task.BatchChangeParent");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(spinners, spinnersClosed);
    switch (outcome) {
      case O::confirmed:
        // The first move goes out without permission to release the target's dependencies and is
        // refused. The same move is sent again with the permission once the user has agreed.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0]["release_target_deps"], false);
        EXPECT_EQ(sent[1]["release_target_deps"], true);
        EXPECT_EQ(closedWith, std::vector<bool>{true});
        EXPECT_EQ(noticeTexts(), std::vector<QString>{"已移动任务"});
        EXPECT_EQ(reread(a.uuid()).parentTaskUuid(), target.uuid());
        break;
      case O::cancelled:
        // One move was sent and refused, and no second one followed, so the task still sits under
        // its old parent. The user said no, so there is no notice either.
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(reread(a.uuid()).parentTaskUuid(), root.uuid());
        break;
      case O::listFailed:
        EXPECT_EQ(sent.size(), 1u);
        ASSERT_EQ(notices.size(), 1u);
        // The core's refusal starts with a marker meant for the program. The notice must carry
        // readable text without it.
        EXPECT_FALSE(notices[0].text.contains("DEP_PROMOTE:"));
        EXPECT_FALSE(notices[0].text.isEmpty());
        break;
    }
  }
}

TEST_F(DetailStateTest, ADoubleClickCreatesOneSuccessorAndOpensItsEditScreen) {
  const Task root = made("后置根");
  const Task a = made("前一个", root.uuid());
  auto s = openLoaded(a, recordingUi());
  ViewsCore::clearSent();
  auto first = s->createSuccessor();
  // The second call comes before the first has been answered. It must still settle, but without
  // creating a task or opening a second edit screen.
  auto second = s->createSuccessor();
  settle(first);
  settle(second);
  EXPECT_EQ(ViewsCore::sent("Task.Create").size(), 1u);
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].title(), "新任务");
  EXPECT_FALSE(s->creatingSuccessor());
  // The link is read back from the new task's side: the successor waits for the task it was made
  // from, not the other way round.
  const auto deps = ViewsCore::value(batch.listDependencies(TraceContext::create(), edited[0].uuid()));
  ASSERT_EQ(deps.size(), 1u);
  EXPECT_EQ(deps[0].taskUuid, a.uuid());
}

}  // namespace vostrel::app::detail_test
