// The data usage page headless over scripted core answers on a manual clock: its texts, the
// change-log purge with and without sync, the soft-deleted purge and the server job it waits on.
#include "app/screens/sync/data_usage.h"
#include "app/support/time_format.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/sync/scripted.h"

namespace vostrel::testing {
namespace {

using app::CoreError;
using app::DataUsage;
using app::DataUsageTable;
using app::Future;
using app::PurgeChangeLogsOutcome;
using app::PurgeJobProgress;
using app::PurgeSoftDeletedOutcome;

// The ops installed by open() capture this harness, so it must stay at one address from then on.
// The state is declared last and is therefore destroyed first, while the scripts and timers its
// callbacks use still exist.
struct UsageHarness {
  Scripted<DataUsage> load;
  Scripted<PurgeChangeLogsOutcome> logs;
  Scripted<PurgeSoftDeletedOutcome> soft;
  Scripted<PurgeJobProgress> job;
  Scripted<app::SyncRunSummary> round;
  int cleared = 0;
  std::vector<std::string> jobAsked;
  std::vector<std::int64_t> pollTimes;
  std::vector<std::string> bars;
  std::vector<std::pair<std::string, std::vector<std::string>>> results;
  ManualTimers timers;
  std::unique_ptr<app::DataUsageState> state;

  // Building the state already asks for the stored job and for the figures, so both requests are
  // waiting when this returns. A test has to answer them before the page leaves its loading view.
  void open() {
    app::DataUsageOps ops;
    ops.load = [this] { return load.next(); };
    ops.purgeChangeLogs = [this](std::int64_t) { return logs.next(); };
    ops.purgeSoftStart = [this] { return soft.next(); };
    // The time is noted when the poll is asked, not when it is answered, so pollTimes measures the
    // waits between polls. Entry 0 of both lists belongs to the query made at opening; polls of a
    // started job begin at entry 1.
    ops.jobStatus = [this](const std::string& uuid) {
      jobAsked.push_back(uuid);
      pollTimes.push_back(timers.nowMs());
      return job.next();
    };
    ops.clearJobUuid = [this] {
      ++cleared;
      return Future<app::Unit>::done(app::Unit{});
    };
    ops.syncRound = [this] { return round.next(); };
    app::DataUsageUi ui;
    // Both confirmations say yes at once, so a tap or a chosen number of days runs straight on to
    // the point where the operation waits for a timer.
    ui.confirmChangeLogs = [](std::int64_t) { return Future<bool>::done(true); };
    ui.confirmSoftPurge = [] { return Future<bool>::done(true); };
    ui.showResult = [this](const std::string& t, const std::vector<std::string>& l) {
      results.emplace_back(t, l);
      return Future<app::Unit>::done(app::Unit{});
    };
    ui.showBar = [this](const std::string& t) { bars.push_back(t); };
    state = std::make_unique<app::DataUsageState>(std::move(ops), std::move(ui), timers);
  }
  // Opened, no stored job, the figures loaded.
  void openWith(const DataUsage& u) {
    open();
    // An ok reply without a status means there is no job. At opening that is the normal case; the
    // same reply to a poll of a job just started counts as a failure.
    job.answer(PurgeJobProgress{.ok = true});
    load.answer(u);
  }
  // A missing item yields a marker instead of a null dereference, so the failed comparison shows
  // what happened. The text is copied out before the local view that owns the item goes away.
  std::string text(std::string_view key) const {
    const auto v = state->view();
    const auto* i = v.find(key);
    return i ? i->text : "<none>";
  }
  // The returned pointer points into the static view, which keeps it valid after the call. The
  // next item() call, on whichever harness, replaces that view, so use one item before asking for
  // another.
  const app::DataUsageItem* item(std::string_view key) const {
    static app::DataUsageView v;
    v = state->view();
    return v.find(key);
  }
};

// The figures fit together: 4096 × 1280 pages make the 5,242,880 bytes of the file, and the log
// table's 500,000 bytes of data plus 100,000 of index over 2,000 rows average 300 bytes a row. A
// test that changes logs changes that average too.
DataUsage usage(std::int64_t logs = 2000, std::int64_t pending = 0, bool sync = false) {
  DataUsage u;
  u.fileBytes = 5'242'880;
  u.dbstatOk = true;
  u.pageSize = 4096;
  u.pageCount = 1280;
  u.tables = {{"tasks", 180, 200'000, 40'000}, {"task_change_logs", logs, 500'000, 100'000}, {"x_custom", 3, 0, 0}};
  u.changeLogs = logs;
  u.changeLogsPending = pending;
  u.preview7d = 800;
  u.preview10d = 500;
  u.preview30d = 100;
  u.softDeletedTasks = 4;
  u.softDeletedPurgeable = 3;
  u.syncConfigured = sync;
  return u;
}

TEST(DataUsageTexts, NumbersPreviewsAndResultLines) {
  struct {
    std::int64_t n;
    const char* text;
  } nums[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {-1234, "-1,234"}, {1234567, "1,234,567"}};
  for (const auto& c : nums) EXPECT_EQ(app::dataUsageNum(c.n), c.text);
  const DataUsage u = usage();
  EXPECT_EQ(app::dataUsageLogBytes(u), 600'000);
  // The size is the log table's bytes in proportion to the rows removed: 600,000 × 500 / 2,000 =
  // 150,000.
  EXPECT_EQ(app::dataUsagePreviewText(u, 10), "将删除 500 条 · 约 " + app::formatBytes(150'000));
  DataUsage none = u;
  // With no rows there is no average to scale, so the estimate is left out and the count stands
  // alone.
  none.changeLogs = 0;
  EXPECT_EQ(app::dataUsagePreviewText(none, 30), "将删除 100 条");
  EXPECT_EQ(app::dataUsageTableLabel("task_tree"), "任务树几何");
  EXPECT_EQ(app::dataUsageTableLabel("x_custom"), "x_custom");
  // The file grew from 1,000 to 2,000 here; the freed amount stops at 0 rather than going
  // negative.
  EXPECT_EQ(app::dataUsageVacuumLine(true, 1000, 2000),
            "文件 " + app::formatBytes(1000) + " → " + app::formatBytes(2000) + "（释放 " + app::formatBytes(0) + "）");
  struct {
    const char *stage, *message;
    bool skipped, localRan;
    const char* line;
  } failures[] = {
      {"local", "", true, false, "本机删除失败 —— 未登录同步账号，云端未清理完"},
      {"local", "disk full", false, false, "本机删除失败（disk full） —— 云端已清理，重试会继续清理本机"},
      {"server", "x", false, true, "服务端未完成清理，本机已清理（x）"},
      {"server", "", false, false, "服务端未完成清理，本机也未删除"},
      {"sync_pending", "", false, false, "还有未上传的记录，未执行清理"},
      {"", "odd", false, false, "未执行清理（odd）"},
  };
  // The stage picks the sentence, and a message that isn't empty is added in brackets. For "local"
  // the skipped flag changes what is said of the cloud; for "server" localRan decides whether the
  // local rows are reported as gone.
  for (const auto& f : failures)
    EXPECT_EQ(app::dataUsageFailureLine(f.stage, f.message, f.skipped, f.localRan), f.line);
  // vacuumOk is left unset, which is why the third line reports an uncompressed file although the
  // deletion itself counts as done.
  PurgeChangeLogsOutcome skipped{.ok = true, .serverDeleted = 2, .localDeleted = 7, .serverSkipped = true};
  EXPECT_EQ(app::changeLogsResultLines(skipped)[0], "未登录同步账号，仅清理本机（云端此前已删 2 条）");
  EXPECT_EQ(app::changeLogsResultLines(skipped)[1], "本机删除 7 条");
  EXPECT_EQ(app::changeLogsResultLines(skipped)[2], "文件未压缩（数据库忙或空间不足），删除已生效，可稍后重试");
  EXPECT_EQ(app::purgeJobProgressText(PurgeJobProgress{.status = 0, .ok = true}), "服务端排队中，稍后继续…");
  EXPECT_EQ(app::purgeJobProgressText(PurgeJobProgress{.status = 1, .progressDone = 1200, .ok = true}),
            "服务端清理中：已处理 1,200 条");
}

TEST(DataUsageState, LoadCardsAndTheLocalCard) {
  UsageHarness h;
  h.open();
  EXPECT_TRUE(h.state->view().loading);
  h.job.answer(PurgeJobProgress{.ok = true});
  // A failure of the first load takes over the page, since there are no figures to fall back on.
  // The raw "db closed" isn't shown; the user gets the general text.
  h.load.answer(app::fail(CoreError::rpc("db closed", "INTERNAL")));
  EXPECT_EQ(h.state->view().error.value_or(""), "读取失败：操作失败，请稍后重试");
  h.state->retryLoad();
  EXPECT_TRUE(h.state->view().loading);
  h.load.answer(usage());
  EXPECT_EQ(h.text("data-usage-pages"), "页 1,280 × " + app::formatBytes(4096) + "，可回收 0 页");
  const auto* row = h.item("data-usage-table-task_change_logs");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text, "变更记录");
  EXPECT_EQ(row->right, "2,000 行  " + app::formatBytes(500'000) + "（索引 " + app::formatBytes(100'000) + "）");
  // The log table is the largest of the three in the fixture, and its bar is full.
  EXPECT_DOUBLE_EQ(row->bar.value_or(-1), 1.0);
  EXPECT_EQ(h.text("data-usage-logs-figure"), "2,000 条 · " + app::formatBytes(600'000) + " · 待上传 0 条");
  // A failed reload keeps the figures and says so in the bar.
  h.state->reload();
  h.load.answer(app::fail(CoreError::timeout("slow")));
  EXPECT_FALSE(h.state->view().error);
  ASSERT_EQ(h.bars.size(), 1u);
  EXPECT_EQ(h.bars[0], "刷新失败：请求超时，请检查网络后重试");
  // Two reloads answered out of order: the older answer is dropped.
  h.state->reload();
  h.state->reload();
  DataUsage newer = usage(42);
  // back() is the later of the two open requests, so 42 arrives first. The answer of 7 then goes
  // to the earlier request and must leave the figure at 42.
  h.load.open.back().resolve(newer);
  h.load.answer(usage(7));
  EXPECT_TRUE(h.text("data-usage-logs-figure").starts_with("42 条 ")) << h.text("data-usage-logs-figure");

  struct {
    std::int64_t bytes;
    std::vector<DataUsageTable> tables;
    bool shown;
  } local[] = {{0, {}, false}, {4096, {}, true}, {0, {{"chat_history", 2, 0, 0}}, true}};
  // Either a file size or a table with rows is enough to show the card; the last row has 0 bytes
  // and still gets one.
  for (const auto& c : local) {
    DataUsage u = usage();
    u.localFileBytes = c.bytes;
    u.localTables = c.tables;
    UsageHarness l;
    l.openWith(u);
    EXPECT_EQ(l.state->view().card("data-usage-local") != nullptr, c.shown) << c.bytes;
  }
}

TEST(DataUsageState, ChangeLogPurgeWithAndWithoutSync) {
  // Nothing to clean, or rows still pending: the button is off.
  for (auto [logs, pending] : {std::pair{0, 0}, std::pair{10, 5}}) {
    UsageHarness h;
    h.openWith(usage(logs, pending));
    EXPECT_FALSE(h.item("data-usage-purge-logs")->enabled);
    if (pending) {
      EXPECT_EQ(h.text("data-usage-logs-pending"), "有 5 条未上传，无法清理");
    }
  }
  // Sync off: no round, the cleaning label, the result, a reload.
  {
    UsageHarness h;
    h.openWith(usage());
    h.state->tapPurgeLogs();
    EXPECT_EQ(h.item("data-usage-days-10")->right, "将删除 500 条 · 约 " + app::formatBytes(150'000));
    // The choice is confirmed at once and the label appears straight away, but the purge itself
    // sits behind a zero-delay timer that advance(0) fires.
    h.state->chooseDays(10);
    EXPECT_EQ(h.state->progressLabel().value_or(""), "正在清理…");
    EXPECT_EQ(h.logs.calls, 0) << "the operation waits for the dialog's frame";
    h.timers.advance(0);
    EXPECT_EQ(h.round.calls, 0);
    h.logs.answer(PurgeChangeLogsOutcome{.ok = true, .serverDeleted = 400, .localDeleted = 500, .beforeBytes = 2000,
                                         .afterBytes = 1000, .vacuumOk = true});
    EXPECT_FALSE(h.state->progressLabel());
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0].first, "清理变更记录");
    EXPECT_EQ(h.results[0].second[0], "云端删除 400 条");
    // One load from opening and one started by the finished purge.
    EXPECT_EQ(h.load.calls, 2);
  }
  // Sync on: the round decides; a refused round purges nothing and says why.
  struct Case {
    // A Result lets one table hold rounds that ended with a summary and a round that failed
    // outright. The third case is a round without an error that still leaves 2 rows pending, and
    // that alone stops the purge.
    app::Result<app::SyncRunSummary> round;
    std::string bar;
  } cases[] = {
      {app::SyncRunSummary::skippedRound(), "同步正在进行中，未执行清理"},
      {app::SyncRunSummary::failed("x"), "同步失败，未执行清理"},
      {app::SyncRunSummary{.stillPending = 2}, "还有 2 条未上传，未执行清理"},
      {app::fail(CoreError::rpc("断开", "NET")), "同步失败：断开，未执行清理"},
  };
  for (const auto& c : cases) {
    UsageHarness h;
    h.openWith(usage(2000, 0, true));
    h.state->tapPurgeLogs();
    h.state->chooseDays(30);
    EXPECT_EQ(h.state->progressLabel().value_or(""), "正在同步…");
    h.timers.advance(0);
    h.round.answer(c.round);
    EXPECT_EQ(h.logs.calls, 0);
    ASSERT_EQ(h.bars.size(), 1u);
    EXPECT_EQ(h.bars[0], c.bar);
    EXPECT_FALSE(h.state->progressLabel());
  }
  // A round that goes through, then a purge that throws.
  UsageHarness h;
  h.openWith(usage(2000, 0, true));
  h.state->tapPurgeLogs();
  h.state->chooseDays(7);
  h.timers.advance(0);
  h.round.answer(app::SyncRunSummary{});
  h.logs.answer(app::fail(CoreError::rpc("locked", "INTERNAL")));
  ASSERT_EQ(h.bars.size(), 1u);
  EXPECT_EQ(h.bars[0], "清理失败：数据正忙，请稍后重试");
}

// The local part is already finished in this answer, 3 tasks and 9 related rows, while the server
// part goes on as job-1. The local counts have to be kept until the job ends, when the result
// dialog shows them.
PurgeSoftDeletedOutcome asyncStart() {
  PurgeSoftDeletedOutcome o;
  o.ok = true;
  o.serverMode = "async";
  o.jobUuid = "job-1";
  o.localPurged = 3;
  o.localRelated = 9;
  o.vacuumOk = true;
  return o;
}

TEST(SoftPurge, AJobDoneAtOnceAndOneThatStaysQueued) {
  UsageHarness h;
  h.openWith(usage());
  EXPECT_EQ(h.jobAsked, (std::vector<std::string>{""})) << "the stored job is looked for at opening";
  h.state->tapPurgeSoft();
  h.timers.advance(0);
  h.soft.answer(asyncStart());
  EXPECT_EQ(h.state->progressLabel().value_or(""), "已提交给服务端清理…");
  // The first poll comes 1.5 s after the start was answered, not at once.
  h.timers.advance(1500);
  ASSERT_EQ(h.jobAsked.back(), "job-1");
  h.job.answer(PurgeJobProgress{.status = 2, .attachmentRows = 40, .demoted = 3, .ok = true});
  // A finished job is forgotten, so the next opening doesn't find it again.
  EXPECT_EQ(h.cleared, 1);
  ASSERT_EQ(h.results.size(), 1u);
  EXPECT_EQ(h.results[0].second[0], "云端降级 3 个任务，删除 40 行从属数据");
  EXPECT_EQ(h.results[0].second[1], "本机删除 3 个任务 · 9 行关联数据");
  h.load.answer(usage());
  EXPECT_EQ(h.text("data-usage-job-line"), "服务端清理已完成（降级 3 个任务）");
  EXPECT_EQ(h.item("data-usage-purge-retry"), nullptr);

  // Queued for good: waits of 1.5, 2 … 4.5 s, then 5 s, until 600 s of waits and polls.
  UsageHarness q;
  q.openWith(usage());
  q.state->tapPurgeSoft();
  q.timers.advance(0);
  q.soft.answer(asyncStart());
  const std::int64_t started = q.timers.nowMs();
  // Small steps let each poll be answered in the step that made it, so answers add almost nothing
  // to the clock. The limit of 700 s ends the loop if the page never gives up.
  while (q.results.empty()) {
    const size_t before = q.job.calls;
    q.timers.advance(100);
    if (static_cast<size_t>(q.job.calls) > before) q.job.answer(PurgeJobProgress{.status = 0, .ok = true});
    ASSERT_LT(q.timers.nowMs() - started, 700'000);
  }
  std::vector<std::int64_t> gaps;
  // Starting at 2 skips the opening query and compares each poll with the one before; the first
  // gap is 2,000 because the wait of 1,500 before poll 1 is checked on its own below.
  for (size_t i = 2; i < q.pollTimes.size() && gaps.size() < 9; ++i) gaps.push_back(q.pollTimes[i] - q.pollTimes[i - 1]);
  EXPECT_EQ(gaps, (std::vector<std::int64_t>{2000, 2500, 3000, 3500, 4000, 4500, 5000, 5000, 5000}));
  EXPECT_EQ(q.pollTimes[1] - started, 1500);
  EXPECT_GE(q.timers.nowMs() - started, 600'000);
  // The first seven waits add up to 21 s, and steps of 5 s from there pass 596 s and land on 601
  // s, so the end may overshoot 600 s by up to one wait.
  EXPECT_LE(q.timers.nowMs() - started, 605'000);
  EXPECT_EQ(q.results[0].second[0],
            "服务端未完成清理，本机已清理（等待服务端清理超时，作业可能仍在服务端运行，可稍后重试查看）");
  q.load.answer(usage());
  EXPECT_TRUE(q.item("data-usage-purge-retry"));
}

TEST(SoftPurge, PollFailuresAndAJobLeftRunning) {
  // A poll without an answer for 20 s; an "ok" without a status; a failed job with a blank reason.
  struct Case {
    std::optional<PurgeJobProgress> reply;  // none: never answered
    std::string first;
    // Only the job that the server reports as failed, status 3, stays active; one that can't be
    // reached or found is let go.
    bool jobKept;
  } cases[] = {
      {std::nullopt, "服务端未完成清理，本机已清理（轮询服务端作业失败：服务端响应超时）", false},
      {PurgeJobProgress{.ok = true}, "服务端未完成清理，本机已清理（服务端找不到这次清理的作业，请重试）", false},
      {PurgeJobProgress{.status = 3, .lastError = "  ", .ok = true},
       "服务端未完成清理，本机已清理（服务端没有给出失败原因）", true},
  };
  for (const auto& c : cases) {
    UsageHarness h;
    h.openWith(usage());
    h.state->tapPurgeSoft();
    h.timers.advance(0);
    h.soft.answer(asyncStart());
    h.timers.advance(1500);
    if (c.reply) {
      h.job.answer(*c.reply);
    } else {
      // The poll stays open and the clock alone runs it into its 20 s limit.
      h.timers.advance(20'000);
    }
    ASSERT_EQ(h.results.size(), 1u) << c.first;
    EXPECT_EQ(h.results[0].second[0], c.first);
    EXPECT_EQ(h.state->activeJob().has_value(), c.jobKept);
  }

  // Opening while a stored job runs: its line, a refresh every 3 s, none once it is done.
  UsageHarness r;
  // openWith() would answer that no job is stored, so the two opening requests are answered by
  // hand here.
  r.open();
  r.job.answer(PurgeJobProgress{.status = 1, .progressDone = 120, .ok = true});
  r.load.answer(usage());
  EXPECT_EQ(r.text("data-usage-job-line"), "服务端清理中：已处理 120 条");
  EXPECT_TRUE(r.item("data-usage-purge-soft")->enabled);
  r.timers.advance(3000);
  // The query at opening is the first call and the tick at 3 s the second. That one is left
  // unanswered on purpose, so the next tick finds a poll still open and must not ask again.
  ASSERT_EQ(r.job.calls, 2);
  r.timers.advance(3000);
  EXPECT_EQ(r.job.calls, 2) << "ticks never overlap their polls";
  r.job.answer(PurgeJobProgress{.status = 1, .progressDone = 300, .ok = true});
  EXPECT_EQ(r.text("data-usage-job-line"), "服务端清理中：已处理 300 条");
  r.timers.advance(3000);
  r.job.answer(PurgeJobProgress{.status = 2, .demoted = 7, .ok = true});
  EXPECT_FALSE(r.state->jobTimerRunning());
  EXPECT_EQ(r.cleared, 1);
  const int calls = r.job.calls;
  // Time for ten more ticks, had the timer kept running.
  r.timers.advance(30'000);
  EXPECT_EQ(r.job.calls, calls);

  // No rows and no job: the button is off and says why.
  DataUsage empty = usage();
  // Both counts go to 0 while the rest of the fixture stays, so the button can only be off because
  // of the soft-deleted rows.
  empty.softDeletedTasks = 0;
  empty.softDeletedPurgeable = 0;
  UsageHarness e;
  e.openWith(empty);
  EXPECT_FALSE(e.item("data-usage-purge-soft")->enabled);
  EXPECT_EQ(e.text("data-usage-soft-reason"), "没有已删除的数据");
}

}  // namespace
}  // namespace vostrel::testing
