// The restore page and its renumber sheet, headless over scripted core answers: texts, the
// phases an apply ends in, the continue after a finished restore, the undo, late answers.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "app/screens/sync/renumber_sheet.h"
#include "app/screens/sync/restore.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"
#include "tests/app/sync/scripted.h"

namespace vostrel::testing {
namespace {

using app::CoreError;
using app::Future;
using app::ImportProgress;
using app::ImportReport;
using app::Promise;
using app::RenumberMismatch;
using app::RenumberResolution;
using app::RenumberResolveResult;
using app::RestoreRollbackInfo;
using app::RestoreRollbackReport;
using app::RestoreSyncState;
using Phase = app::RestoreSyncState::Phase;

template <class T>
using Script = Scripted<T>;

// Puts a page on scripted operations. Each call to the core gives a future that stays open until
// the test answers it, so a test decides when and in what order answers come, while dialogs answer
// at once. The callbacks hold this object's address, so it must not be moved, and the page is
// declared last so that it is destroyed before the timers and scripts it uses.
struct Harness {
  Script<ImportReport> estimate, apply;
  Script<ImportProgress> progress, pause;
  Script<RestoreRollbackInfo> info;
  Script<RestoreRollbackReport> rollback;
  Script<RenumberResolveResult> resolve;
  Script<app::SyncRunSummary> round;
  std::vector<bool> confirmAnswers;  // answers of the next dialogs, in order
  std::vector<std::vector<app::RestoreLine>> confirmShown, undoShown;
  std::optional<bool> closedWith;
  int sheetsOpened = 0;
  ManualTimers timers;
  std::unique_ptr<RestoreSyncState> state;

  // Making the page already asks for an estimate and for the undo point, so both are open when
  // this returns. The default size is 1.5 times 1048576 bytes, which the page shows as 1.5 MB.
  void open(std::int64_t bytes = 1572864, std::int64_t tasks = 40) {
    app::RestoreSyncOps ops;
    ops.estimate = [this](const std::string&, const std::string&) { return estimate.next(); };
    ops.apply = [this](const std::string&, const std::string&) { return apply.next(); };
    ops.progress = [this] { return progress.next(); };
    ops.pause = [this] { return pause.next(); };
    ops.rollbackInfo = [this] { return info.next(); };
    ops.rollback = [this] { return rollback.next(); };
    ops.resolve = [this](const std::vector<RenumberResolution>&, bool) { return resolve.next(); };
    ops.syncRound = [this] { return round.next(); };
    app::RestoreSyncUi ui;
    auto answer = [this] {
      // With no answer queued the dialog says no, so a dialog a test did not plan for cannot start
      // a restore or an undo.
      bool yes = !confirmAnswers.empty() && confirmAnswers.front();
      if (!confirmAnswers.empty()) confirmAnswers.erase(confirmAnswers.begin());
      return Future<bool>::done(yes);
    };
    ui.confirmRestore = [this, answer](const std::vector<app::RestoreLine>& l, const std::string&) {
      confirmShown.push_back(l);
      return answer();
    };
    ui.confirmUndo = [this, answer](const std::vector<app::RestoreLine>& l) {
      undoShown.push_back(l);
      return answer();
    };
    ui.openSheet = [this](auto, auto, auto) {
      ++sheetsOpened;
      return Future<app::Unit>::done(app::Unit{});
    };
    ui.close = [this](bool ok) { closedWith = ok; };
    app::DbInspection in;
    in.fileSizeBytes = bytes;
    in.tasksCount = tasks;
    // The last parameter, 1000, is the period of the progress poll in milliseconds; the tests
    // advance the clock by the same amount for one tick.
    state = std::make_unique<RestoreSyncState>(RestoreSyncState::Params{"/tmp/backup.db", "备份.db", in, 1000},
                                               std::move(ops), std::move(ui), timers);
  }
  app::RestoreSyncView view() const { return state->view(); }
  std::string text(std::string_view key) const {
    // The view is returned by value and find gives a pointer into it, so the copy has to live
    // until the text is taken.
    const auto v = view();
    const auto* l = v.find(key);
    return l ? l->text : "<none>";
  }
  // Confirms and starts a run from idle (the estimate before the dialog answered as given).
  void startRun(const ImportReport& estimateAgain = {}) {
    // The tap asks for a fresh estimate, and the dialog opens after its answer. The opening
    // estimate must have been answered before, or the answer below would go to that one and the
    // run would not start.
    confirmAnswers = {true};
    state->tapPrimary();
    estimate.answer(estimateAgain);
    ASSERT_EQ(state->phase(), Phase::running);
  }
};

ImportReport report(std::string state, std::int64_t pending = 0) {
  ImportReport r;
  r.state = std::move(state);
  r.stillPending = pending;
  return r;
}

// An empty want or got means that there is no such number, on the backup's side or the current
// one. The title is made from the uuid so that rows can be told apart.
RenumberMismatch numberRow(std::string uuid, std::string reason, std::optional<std::int64_t> want,
                          std::optional<std::int64_t> got, bool canUseBackup = true, std::string blocker = {}) {
  RenumberMismatch m;
  m.uuid = uuid;
  m.title = "任务 " + uuid;
  m.reason = std::move(reason);
  m.want = want;
  m.got = got;
  m.canUseBackup = canUseBackup;
  m.blocker = std::move(blocker);
  return m;
}

TEST(RestoreTexts, SizesLabelsAndUndoReports) {
  // One MB is 1048576 bytes here, and one decimal is kept even when it is zero: 10485760 gives
  // 10.0.
  EXPECT_EQ(app::restoreMb(1572864), "1.5 MB");
  EXPECT_EQ(app::restoreMb(10485760), "10.0 MB");
  ImportReport none, twelve;
  twelve.softDeleted = 12;
  // No estimate yet and an estimate that deletes nothing give the same plain label; the count
  // appears once there is something to delete.
  EXPECT_EQ(app::restoreConfirmLabel(std::nullopt), "覆盖恢复");
  EXPECT_EQ(app::restoreConfirmLabel(none), "覆盖恢复");
  EXPECT_EQ(app::restoreConfirmLabel(twelve), "覆盖并删除 12 条");

  // Parts with a zero count are left out, but the sentence about the push stays. When not signed
  // in, the long advice on later uploads appears just if the undo changed something; the last case
  // changed nothing and gets the short one.
  struct Case {
    RestoreRollbackReport r;
    std::string text;
  } cases[] = {
      {{}, "这一轮没有需要再撤销的行。\n推送 0 条。"},
      {{.rolledBackTasks = 2, .restoredRows = 9, .pushed = 4, .noActionRows = 1, .conflicts = 3},
       "本地已撤销 2 条任务、写回 9 行旧值。\n另有 1 条已无需处理。\n另有 3 条恢复后被改过，已跳过。\n推送 4 条。"},
      {{.removedTags = 1, .localOnly = true},
       "本地已删除 1 个标签。\n未登录，这一轮没有推送；参与同步的改动会在下一轮同步时上行（编号的改动不会随普通同步上行，"
       "登录后需要再点一次撤销）。"},
      {{.localOnly = true}, "这一轮没有需要再撤销的行。\n未登录，这一轮没有推送。"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::restoreUndoReportText(c.r), c.text);

  // Twelve conflict rows: ten listed by title (or kind), then the rest counted.
  RestoreRollbackInfo info;
  // The separate conflict count is left unset, so the 12 in the text comes from the rows
  // themselves.
  info.available = true;
  info.insertedTasks = 5;
  info.removedChildRows = 2;
  // Row 0 has a title, row 2 has the key task:r2, row 3 tag:g3 and the others k with their index.
  // The four kinds of label checked below come from these.
  for (int i = 0; i < 12; ++i)
    info.conflictRows.push_back({(i == 2 ? "task:r" : i == 3 ? "tag:g" : "k") + std::to_string(i), "edited_after_restore",
                                 i == 0 ? R"({"title":"甲任务"})" : ""});
  const auto lines = app::restoreUndoLines(info);
  // One summary, one heading, ten rows and one line for the rest make 13; of the 12 conflicts, 2
  // stay unlisted.
  ASSERT_EQ(lines.size(), 1u + 1u + 10u + 1u);
  EXPECT_EQ(lines[0].text,
            "计划撤销这次恢复带进来的 5 条任务、2 条关联记录。（计划条数：上一轮已撤过、或已经不存在的行不会再动；实际结果看撤销后的报告）");
  EXPECT_EQ(lines[1].text, "共 12 条恢复后被改过，会被跳过：");
  EXPECT_EQ(lines[2].key, "restore-rollback-conflict-k0");
  EXPECT_EQ(lines[2].text, "· 甲任务（edited_after_restore）");
  // Untitled rows are named by their kind, never by their internal key.
  EXPECT_EQ(lines[3].text, "· 一条无标题的记录（edited_after_restore）");
  EXPECT_EQ(lines[4].text, "· 一条无标题的任务（edited_after_restore）");
  EXPECT_EQ(lines[5].text, "· 一个无标题的标签（edited_after_restore）");
  EXPECT_EQ(lines.back().key, "restore-rollback-conflict-more");
  EXPECT_EQ(lines.back().text, "还有 2 条未列出");
}

TEST(RestoreState, OpeningPreviewAndEstimateFailures) {
  Harness h;
  h.open();
  // Opening the page is enough to ask for both; no tap is needed.
  EXPECT_EQ(h.estimate.calls, 1);
  EXPECT_EQ(h.info.calls, 1);
  EXPECT_EQ(h.text("restore-size"), "文件体积 1.5 MB · 40 个任务");
  ImportReport e;
  e.sourceTasks = 40;
  e.restored = 30;
  e.newUpload = 2;
  e.softDeleted = 12;
  e.deletedAfterBackup = 3;
  h.estimate.answer(e);
  EXPECT_EQ(h.text("restore-preview-counts"), "备份内任务 40　将覆盖 30　将新增 2");
  // The 3 created after the backup are part of the 12 deleted, not added to them.
  EXPECT_EQ(h.text("restore-preview-deleted"), "将删除 12 条（其中 3 条创建于备份之后）");
  EXPECT_EQ(h.view().find("restore-preview-at-risk"), nullptr);
  EXPECT_EQ(h.view().primary.label, "覆盖并删除 12 条");
  EXPECT_TRUE(h.view().primary.destroys) << "the restore overwrites and deletes: its button says so in the danger colour";

  // A later estimate that fails keeps the numbers, says so, and the dialog repeats the note.
  h.confirmAnswers = {false};
  // The tap does not open the dialog directly. It asks for a new estimate first, so that the
  // dialog speaks of current numbers, and the button is off meanwhile.
  h.state->tapPrimary();
  EXPECT_FALSE(h.view().primary.enabled) << "confirming";
  // An ordinary failure leaves the last good numbers usable. The rejected plan further down is
  // told apart by its code and takes the restore away.
  h.estimate.answer(app::fail(CoreError::rpc("busy", "INTERNAL")));
  EXPECT_EQ(h.text("restore-preview-counts"), "备份内任务 40　将覆盖 30　将新增 2");
  EXPECT_EQ(h.text("restore-preview-error"), "估算没能刷新，以上数字是上一次成功估算的结果。");
  ASSERT_EQ(h.confirmShown.size(), 1u);
  EXPECT_EQ(h.confirmShown[0][0].text, "将覆盖 30 条、新增 2 条、预计删除 12 条（其中 3 条创建于备份之后）。");
  EXPECT_EQ(h.confirmShown[0][1].key, "restore-confirm-stale");
  EXPECT_EQ(h.state->phase(), Phase::idle) << "the dialog said no";
  EXPECT_TRUE(h.view().primary.enabled);
  EXPECT_EQ(h.apply.calls, 0);

  // A rejected plan: no preview, a strong warning, no restore; the undo still follows its point.
  Harness r;
  r.open();
  // The undo point is answered before the estimate here; the two answers do not depend on each
  // other.
  r.info.answer(RestoreRollbackInfo{.available = true});
  r.estimate.answer(app::fail(CoreError::rpc("duplicate number", "RESTORE_PLAN_REJECTED")));
  EXPECT_EQ(r.view().find("restore-preview-counts"), nullptr);
  ASSERT_NE(r.view().find("restore-preview-error"), nullptr);
  EXPECT_EQ(r.view().find("restore-preview-error")->text, "这份备份无法恢复。");
  EXPECT_EQ(r.view().find("restore-preview-error")->style, app::RestoreLine::Style::strongWarning);
  EXPECT_FALSE(r.view().primary.enabled);
  EXPECT_TRUE(r.view().undo.shown && r.view().undo.enabled);
  // The tap on the disabled button must do nothing: a second estimate would raise the count above
  // 1.
  r.state->tapPrimary();
  EXPECT_EQ(r.estimate.calls, 1);

  // Two estimates in flight: the older answer is dropped.
  Harness late;
  late.open();
  late.confirmAnswers = {false};
  late.state->tapPrimary();  // the second estimate
  ImportReport newer;
  newer.softDeleted = 1;
  // The open list is in the order of the calls, so its back is the second estimate; the answer in
  // the next step reaches the first one, which is out of date.
  late.estimate.open.back().resolve(newer);
  late.estimate.answer(app::fail(CoreError::rpc("x", "RESTORE_PLAN_REJECTED")));
  // Had the old rejection been taken, the label would have lost its count and the button would be
  // off.
  EXPECT_EQ(late.view().primary.label, "覆盖并删除 1 条");
  EXPECT_TRUE(late.view().primary.enabled);
}

// Each case ends the apply in another way. An answer with state done and nothing pending finishes;
// pending rows or an unfinished renumbering pause the page with a way to go on; an error gives a
// retry.
TEST(RestoreState, WhereAnApplyEnds) {
  RenumberMismatch a = numberRow("a", "number_differs", 7, 9), b = numberRow("b", "no_number", 3, std::nullopt);
  ImportReport two = report("renumbering");
  two.renumberMismatch = 2;
  two.renumberMismatches = {a, b};
  ImportReport compacted = report("done");
  // Both sizes are equal on purpose: a compaction that freed nothing gets the explanation that the
  // rollback records still hold the space.
  compacted.compact = app::CompactReport{10485760, 10485760};
  compacted.restored = 4;
  struct Case {
    std::string name;
    app::Result<ImportReport> answer;
    Phase phase;
    std::string label;
    std::string key, text;
  } cases[] = {
      {"pending", report("done", 3), Phase::paused, "继续", "restore-progress", "还剩 3 条待同步"},
      {"finish", report("renumbering"), Phase::paused, "继续", "restore-renumber-finish-failed",
       "恢复未完成：编号收尾没有跑完（可重试，或撤销这一轮）"},
      {"mismatches", two, Phase::paused, "处理不一致（2 条）", "restore-renumber-mismatch",
       "恢复未完成：2 条编号与备份不一致"},
      {"compacted", compacted, Phase::done, "完成", "restore-compact-note",
       "本地数据已压缩：10.0 MB → 10.0 MB（腾出的空间正被回滚记录占着，回滚点过期后才会释放）"},
      {"failed", app::fail(CoreError::rpc("断网了", "NETWORK")), Phase::failed, "重试", "restore-run-error",
       "同步失败：断网了"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.open();
    // The two opening requests are answered first, so that the estimate startRun answers is the
    // one asked for by its tap.
    h.estimate.answer(ImportReport{});
    h.info.answer(RestoreRollbackInfo{});
    h.startRun();
    EXPECT_EQ(h.view().primary.label, "暂停");
    EXPECT_FALSE(h.view().primary.destroys) << "pausing destroys nothing";
    EXPECT_EQ(h.view().find("restore-rollback-button"), nullptr);
    // The poll reads the progress every second without waiting for a read.
    h.timers.advance(1000);
    // The first read is still open at the second tick, and a second read goes out all the same.
    h.timers.advance(1000);
    EXPECT_EQ(h.progress.calls, 2);
    h.progress.answer(ImportProgress{.done = 5});
    EXPECT_EQ(h.text("restore-progress"), "已同步 5 条");
    h.apply.answer(c.answer);
    EXPECT_EQ(h.state->phase(), c.phase);
    EXPECT_EQ(h.view().primary.label, c.label);
    EXPECT_FALSE(h.view().primary.destroys);
    EXPECT_EQ(h.text(c.key), c.text);
    // Five periods pass; a poll still running would have added five reads.
    h.timers.advance(5000);
    EXPECT_EQ(h.progress.calls, 2) << "the poll stops with the apply";
    EXPECT_EQ(h.info.calls, 2) << "the undo point is read again";
    if (c.name == "mismatches") {
      EXPECT_EQ(h.text("restore-renumber-subtitle"), "数据已完整恢复，只有编号不同。");
      EXPECT_TRUE(h.view().recheck.shown);
      h.state->tapPrimary();
      EXPECT_EQ(h.sheetsOpened, 1);
    }
    if (c.name == "failed") {
      // The retry goes straight to the apply. The one queued yes was used by the first run, so a
      // dialog here would have said no and the count would have stayed at 1.
      h.state->tapPrimary();
      EXPECT_EQ(h.apply.calls, 2) << "重试 runs the apply again";
    }
  }
}

// A dialog's lines that scroll stop at rest after a whole line: none is cut by the edge above the
// answers, however many there are.
TEST(RestoreDialog, ScrollingLinesEndAfterAWholeLine) {
  // Neighbouring counts and one much longer list move the end of the content, so a height that
  // fits one of them by chance is not enough.
  for (int count : {14, 15, 16, 30}) {
    SCOPED_TRACE(count);
    std::vector<app::RestoreLine> lines{{"restore-undo-summary", "计划撤销这次恢复带进来的 9 条任务、27 条关联记录、2 个标签。"}};
    for (int i = 0; i < count; ++i)
      lines.push_back({"", "· 准备周会材料 " + std::to_string(i) + "（恢复后被改过）", app::RestoreLine::Style::small});
    QWidget window;
    window.resize(1100, 720);
    QDialog* d = app::restoreDialog(&window, "撤销这次恢复？", lines, "撤销", "cancel", "ok");
    d->adjustSize();
    d->show();
    // Layout happens while events are handled; before that the geometry read below would not be
    // final.
    QCoreApplication::processEvents();
    auto* scroll = d->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    const int shown = scroll->viewport()->height();
    int cut = 0;
    for (QLabel* l : scroll->widget()->findChildren<QLabel*>()) {
      // The view is scrolled to the top, so the labels' positions compare directly with its
      // height. QRect's bottom is the last row inside the rectangle, hence the 1: a label of
      // height 20 at 0 ends at 20 and is not cut by an edge at 20.
      const int top = l->geometry().top(), bottom = l->geometry().bottom() + 1;
      if (top < shown && bottom > shown) ++cut;
    }
    EXPECT_EQ(cut, 0) << "a line straddles the edge at " << shown;
    delete d;
  }
}

// A restore that answers before the first progress tick still pushed its rows: the paused page
// counts them, and keeps the poll's count when the poll saw more.
TEST(RestoreState, APausedPageCountsThePushedRowsOfAnApplyThatAnsweredAtOnce) {
  // The larger count wins: 161 pushed with no tick shows 161, 161 pushed after a poll of 170 keeps
  // 170. With nothing counted the preparing text stays.
  const struct {
    const char* name;
    std::int64_t polled;  // -1: no tick before the answer
    std::int64_t pushed;
    const char* shown;
  } cases[] = {
      {"answered before any tick", -1, 161, "已同步 161 条"},
      {"nothing pushed", -1, 0, "正在准备…"},
      {"the poll saw more", 170, 161, "已同步 170 条"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.open();
    h.estimate.answer(ImportReport{});
    h.info.answer(RestoreRollbackInfo{});
    h.startRun();
    if (c.polled >= 0) {
      h.timers.advance(1000);
      h.progress.answer(ImportProgress{.done = c.polled});
    }
    // Renumbering with no mismatch rows ends in the paused phase, where the progress line is still
    // shown.
    ImportReport finish = report("renumbering");
    finish.pushed = c.pushed;
    h.apply.answer(finish);
    ASSERT_EQ(h.state->phase(), Phase::paused);
    EXPECT_EQ(h.text("restore-progress"), c.shown);
  }
}

// A finished restore that left rows pending continues with an ordinary round, never a second
// restore; it is done once the round leaves nothing pending and no error.
TEST(RestoreState, ContinueAfterAFinishedRestoreRunsOneSyncRound) {
  Harness h;
  h.open();
  h.estimate.answer(ImportReport{});
  h.info.answer(RestoreRollbackInfo{});
  h.startRun();
  h.apply.answer(report("done", 3));
  ASSERT_EQ(h.state->phase(), Phase::paused);
  h.state->tapPrimary();
  EXPECT_EQ(h.round.calls, 1);
  EXPECT_EQ(h.apply.calls, 1) << "no second Sync.ImportOffline";
  EXPECT_FALSE(h.view().primary.enabled) << "one round at a time";
  // A tap during the round is dropped, not queued; the count stays at 1 also after the round has
  // answered.
  h.state->tapPrimary();
  EXPECT_EQ(h.round.calls, 1);
  // The round pushed two of the three rows and then failed: the new count and the error are both
  // shown, and the page stays paused.
  app::SyncRunSummary partly;
  partly.stillPending = 1;
  partly.error = "服务端忙";
  h.round.answer(partly);
  EXPECT_EQ(h.state->phase(), Phase::paused);
  EXPECT_EQ(h.text("restore-progress"), "还剩 1 条待同步");
  EXPECT_EQ(h.text("restore-run-error"), "同步失败：服务端忙");
  h.state->tapPrimary();
  // A skipped round did not look at the pending rows, so its empty counts must not be read as
  // nothing left to do.
  h.round.answer(app::SyncRunSummary::skippedRound());
  EXPECT_EQ(h.state->phase(), Phase::paused) << "a skipped round settles nothing";
  EXPECT_EQ(h.text("restore-round-skipped"), "另一轮同步正在进行，这次没有推送；稍后再点「继续」。")
      << "and says so";
  EXPECT_EQ(h.text("restore-progress"), "还剩 1 条待同步") << "the count shown stays";
  h.state->tapPrimary();
  EXPECT_EQ(h.view().find("restore-round-skipped"), nullptr) << "gone once the next round starts";
  // A default summary has no pending rows, no error and no skipped mark, which is what finishing
  // needs.
  h.round.answer(app::SyncRunSummary{});
  EXPECT_EQ(h.state->phase(), Phase::done);
  EXPECT_EQ(h.view().find("restore-run-error"), nullptr);
  EXPECT_EQ(h.apply.calls, 1);
  // In the done phase the same button closes the page, and true tells the caller that the restore
  // went through.
  h.state->tapPrimary();
  EXPECT_EQ(h.closedWith, true);
}

TEST(RestoreState, PauseReceiptsAndUndo) {
  Harness h;
  h.open();
  h.estimate.answer(ImportReport{});
  h.info.answer(RestoreRollbackInfo{.available = true});
  h.startRun();
  // A pause that fails returns to running.
  h.state->tapPrimary();
  EXPECT_EQ(h.state->phase(), Phase::pausing);
  EXPECT_FALSE(h.view().primary.enabled);
  // The apply is still open behind the failed pause, so the page goes back to running and the
  // apply's answer is still taken below.
  h.pause.answer(app::fail(CoreError::timeout("timed out")));
  EXPECT_EQ(h.state->phase(), Phase::running);

  ImportReport one = report("renumbering");
  one.renumberMismatch = 1;
  // This reason cannot be settled by choosing a number, so the row remains in the receipt even
  // though the restore counts as done.
  one.renumberMismatches = {numberRow("u", "not_alive", 4, 5)};
  h.apply.answer(one);
  h.info.answer(RestoreRollbackInfo{.available = true});
  // 重新核对 sends the empty resolution; a receipt with done ends the restore as it is.
  h.state->tapRecheck();
  EXPECT_TRUE(h.view().find("restore-renumber-resolving"));
  RenumberResolveResult done;
  done.done = true;
  done.renumberMismatches = one.renumberMismatches;
  h.resolve.answer(done);
  h.info.answer(RestoreRollbackInfo{.available = true});
  EXPECT_EQ(h.state->phase(), Phase::done);
  // The count comes from the rows still in the receipt: one row left, one task kept as it is.
  EXPECT_EQ(h.text("restore-renumber-accepted-note"), "其中 1 条无法恢复编号，已按现状保留。");

  // A failed undo hides what the restore claimed; 关闭 closes with false.
  h.confirmAnswers = {true};
  h.state->tapUndo();
  ASSERT_EQ(h.undoShown.size(), 1u);
  EXPECT_TRUE(h.view().find("restore-rollback-busy"));
  // Both calls fail, the undo first and then the reading of the undo point. The message of the
  // undo is the one that matters and must stay.
  h.rollback.answer(app::fail(CoreError::rpc("写回失败", "INTERNAL")));
  h.info.answer(app::fail(CoreError::timeout("slow")));
  EXPECT_EQ(h.text("restore-rollback-error"), "写回失败") << "a read failure never replaces it";
  // A failed undo may have written back part of the rows, so the page can no longer claim what the
  // restore achieved. The button then closes with false and not with the true of a finished
  // restore.
  EXPECT_TRUE(h.state->doneClaimsStale());
  EXPECT_EQ(h.view().find("restore-done-restored"), nullptr);
  EXPECT_EQ(h.view().primary.label, "关闭");
  h.state->tapPrimary();
  EXPECT_EQ(h.closedWith, false);

  // A successful undo returns to idle, reports, and estimates again.
  Harness u;
  u.open();
  u.estimate.answer(ImportReport{});
  u.info.answer(RestoreRollbackInfo{.available = true});
  u.confirmAnswers = {true};
  u.state->tapUndo();
  u.rollback.answer(RestoreRollbackReport{.rolledBackTasks = 1, .pushed = 1});
  // The undo changed the database, so the old preview no longer fits and the page asks for a new
  // one without a tap.
  EXPECT_EQ(u.estimate.calls, 2);
  u.estimate.answer(ImportReport{});
  u.info.answer(RestoreRollbackInfo{});
  EXPECT_EQ(u.state->phase(), Phase::idle);
  EXPECT_EQ(u.text("restore-rollback-result"), "本地已撤销 1 条任务。\n推送 1 条。");
  // The new undo point is answered as not available, so there is nothing left to undo and the
  // button goes.
  EXPECT_FALSE(u.view().undo.shown);
}

TEST(RenumberSheet, RowsChoicesAndAnswers) {
  std::vector<RenumberResolveResult> receipts;
  std::vector<std::pair<std::vector<RenumberResolution>, bool>> sent;
  Script<RenumberResolveResult> resolve;
  // The outer optional says whether the sheet has closed at all, the inner one whether it closed
  // with a receipt.
  std::optional<std::optional<RenumberResolveResult>> closed;
  auto make = [&](std::vector<RenumberMismatch> rows) {
    return std::make_unique<app::RenumberSheetState>(
        std::move(rows),
        [&](const std::vector<RenumberResolution>& r, bool accept) {
          sent.emplace_back(r, accept);
          return resolve.next();
        },
        [&](const RenumberResolveResult& r) { receipts.push_back(r); },
        [&](std::optional<RenumberResolveResult> r) { closed = r; });
  };
  // One row for each kind: a can take either number, b has no current one, c may not take the
  // backup's, and d cannot be settled by a choice.
  auto s = make({numberRow("a", "number_differs", 7, 9), numberRow("b", "no_number", 7, std::nullopt),
                 numberRow("c", "number_differs", 2, 4, false, "#2 已被另一条任务占用"),
                 numberRow("d", "backup_unavailable", 5, 3)});
  struct Row {
    size_t i;
    std::string detail, backup, current, choice;
    bool backupEnabled;
  } rows[] = {
      {0, "当前 #9   备份 #7", "用备份 #7", "保留当前 #9", "backup", true},
      {1, "当前 无编号   备份 #7", "用备份 #7", "重新分配", "backup", true},
      {2, "当前 #4   备份 #2", "用备份 #2", "保留当前 #4", "current", false},
  };
  // A row starts with the backup's number where it may use it and with the current one otherwise,
  // so c starts on current. Without a current number the second choice reads as a new assignment.
  for (const auto& r : rows) {
    const auto v = s->rowView(r.i);
    EXPECT_TRUE(v.resolvable);
    EXPECT_EQ(v.detail, r.detail);
    EXPECT_EQ(v.backup.label, r.backup);
    EXPECT_EQ(v.current.label, r.current);
    EXPECT_EQ(v.backup.enabled, r.backupEnabled);
    EXPECT_EQ(s->choiceOf(s->rows()[r.i].uuid), r.choice);
  }
  EXPECT_EQ(s->rowView(2).blocker.value_or(""), "#2 已被另一条任务占用");
  EXPECT_FALSE(s->rowView(3).resolvable);
  EXPECT_EQ(s->rowView(3).key, "renumber-sheet-note-d");
  EXPECT_EQ(s->rowView(3).detail, "backup_unavailable（当前 #3，备份 #5）");
  // Rows a and b; c is blocked and d has no choice.
  EXPECT_EQ(s->backupCapable(), 2);

  s->setAll("current");
  // Row d is not counted, as it has no choice to set.
  EXPECT_EQ(s->countOf("current"), 3);
  s->setAll("backup");
  EXPECT_EQ(s->countOf("backup"), 2) << "c cannot take the backup's number";
  // The blocked side is refused for a single choice as well as for the choice for all rows, so no
  // submit can carry it.
  s->choose("c", "backup");
  EXPECT_EQ(s->choiceOf("c"), "current");

  // A submit sends the resolvable rows in order; while it runs nothing closes the sheet.
  s->submit(false);
  ASSERT_EQ(sent.size(), 1u);
  // Four rows, but three resolutions: d is left out, and c goes with its current number.
  ASSERT_EQ(sent[0].first.size(), 3u);
  EXPECT_EQ(sent[0].first[2].decision, "current");
  EXPECT_FALSE(sent[0].second);
  EXPECT_FALSE(s->requestClose());
  // The answer leaves two unresolvable rows: the sheet stays open and says how to finish.
  RenumberResolveResult left;
  left.renumberMismatches = {numberRow("d", "backup_unavailable", 5, 3), numberRow("e", "offline_minted", 1, 8)};
  left.remaining = 2;
  resolve.answer(left);
  // A receipt is passed on for a successful answer even if the sheet stays open, so the page can
  // follow what is already settled.
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_FALSE(closed);
  EXPECT_EQ(s->sheetError().value_or(""), "还有 2 条无法通过选择编号解决；点下面的「接受剩余 2 条并完成」可以收尾");
  EXPECT_EQ(s->resolvableCount(), 0);
  // Accepting sends no resolutions, only the flag; a failure keeps the sheet.
  s->submit(true);
  EXPECT_TRUE(sent.back().first.empty());
  EXPECT_TRUE(sent.back().second);
  // A failed request shows its message and clears the submitting mark, so the same button can be
  // used again.
  resolve.answer(app::fail(CoreError::rpc("忙", "BUSY")));
  EXPECT_EQ(s->sheetError().value_or(""), "失败：忙");
  EXPECT_FALSE(s->submitting());
  s->submit(true);
  RenumberResolveResult pending;
  // No mismatch row is left, so the sheet has nothing more to ask and closes. The 2 pending rows
  // travel in the receipt for the page to deal with.
  pending.stillPending = 2;
  resolve.answer(pending);
  ASSERT_TRUE(closed);
  ASSERT_TRUE(closed->has_value());
  EXPECT_EQ((*closed)->stillPending, 2);
  // Three requests were answered, the one in the middle with an error.
  EXPECT_EQ(receipts.size(), 2u) << "a failed request gives no receipt";
}

// The list's delegate paints the chips and takes their clicks.
TEST(RenumberSheet, ClicksOnTheChipsChoose) {
  app::RenumberSheet sheet({numberRow("a", "number_differs", 7, 9)},
                           [](const std::vector<RenumberResolution>&, bool) {
                             return Future<RenumberResolveResult>::done(RenumberResolveResult{});
                           },
                           {}, {});
  sheet.resize(480, 400);
  sheet.show();
  QListView* list = sheet.list();
  // The list's row rectangles are meaningful once the window is shown and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  const QRect row = list->visualRect(list->model()->index(0, 0));
  // The chips are painted and not widgets, so their places come from the delegate's own
  // calculation. The rectangles are in the viewport's coordinates, which is why the clicks go to
  // the viewport and not to the list.
  const auto [backup, current] = app::RenumberRowDelegate::chipRects(row, sheet.state().rowView(0));
  EXPECT_EQ(sheet.state().choiceOf("a"), "backup");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, current.center());
  EXPECT_EQ(sheet.state().choiceOf("a"), "current");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, backup.center());
  EXPECT_EQ(sheet.state().choiceOf("a"), "backup");
  EXPECT_EQ(sheet.findChild<QPushButton*>("renumber-sheet-submit")->text(), "完成（1 条）");
  EXPECT_FALSE(sheet.findChild<QPushButton*>("renumber-sheet-accept")->isVisible());
}

// At rest the list shows whole rows only, whatever height the sheet gets: the list's viewport ends
// at a row's edge, and the rows below are reached by scrolling.
TEST(RenumberSheet, TheListEndsAfterAWholeRow) {
  std::vector<RenumberMismatch> rows;
  for (int i = 0; i < 8; ++i) rows.push_back(numberRow("r" + std::to_string(i), "number_differs", i + 1, i + 20));
  // The heights are not chosen as multiples of a row, so the list has to adjust its own viewport
  // to end at a row's edge.
  for (int height : {420, 480, 555}) {
    SCOPED_TRACE(height);
    app::RenumberSheet sheet(rows, [](const std::vector<RenumberResolution>&, bool) {
      // The promise is never resolved; nothing here submits, so the answer is not needed.
      return Promise<RenumberResolveResult>().future();
    }, {}, {});
    sheet.resize(480, height);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QListView* list = sheet.list();
    const int shown = list->viewport()->height();
    int straddling = 0;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
      const QRect row = list->visualRect(list->model()->index(r, 0));
      // A row counts as cut if it starts above the edge and ends below it; one that ends exactly
      // at the edge, or lies wholly below it, does not.
      if (row.top() < shown && row.bottom() + 1 > shown) ++straddling;
    }
    EXPECT_EQ(straddling, 0) << "a row is cut at " << shown;
    // A viewport of height 0 would cut no row and pass the check above without showing anything.
    EXPECT_GT(shown, 0);
  }
}

}  // namespace
}  // namespace vostrel::testing
