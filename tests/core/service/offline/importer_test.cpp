// Import rounds against a fake sync runner that plays the cloud: preview and
// apply, resumes after pauses and interruptions, refusals, the self-check and
// the progress figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/repository/sqlite/db/settings.h"
#include "core/service/offline/importer.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

namespace fs = std::filesystem;
using testing::AddTask;
using testing::Count;
using testing::MergeFixture;
using testing::MustExec;
using testing::SetSetting;

// Takes every pending task it is not told to refuse, a few per run.
class FakeRunner final : public ImportSyncRunner {
 public:
  explicit FakeRunner(std::shared_ptr<sqlite::Db> db) : db_(std::move(db)) {}
  base::Result<sync::SyncResult> RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) override {
    ++runs;
    // The count is already raised and includes pulls, so a callback aiming at a push must look at
    // the options too. Failing here ends the run before any row is touched.
    if (onRun) {
      if (auto s = onRun(runs, opts); !s) return base::Fail(s.error());
    }
    sync::SyncResult r;
    if (opts.PullOnly) {
      ++pulls;
      return r;
    }
    // These hold for each push in every test, including the extra one made by expectDone: a
    // restore round, with chunk failures deferred, in chunks of 16.
    EXPECT_TRUE(opts.RestoreRound);
    EXPECT_TRUE(opts.DeferChunkFailure);
    EXPECT_EQ(opts.PushChunkSize, 16);
    // The fixed order makes a run that stops at its limit take the same rows each time.
    auto rows = db_->queryAll(ctx, "SELECT uuid FROM tasks WHERE sync_state = 1 ORDER BY uuid");
    if (!rows) return base::Fail(rows.error());
    for (const auto& row : *rows) {
      const std::string u = row.text(0);
      // Offline, every pending row is passed over and the run reports one deferred chunk, however
      // many rows there are. A refused row is passed over without that sign, which lets the
      // importer tell a lost connection from a refusal.
      if (refused.contains(u) || (offline && r.Pushed >= 0)) {
        if (offline) r.DeferredChunks = 1;
        continue;
      }
      if (r.Pushed >= perRun) continue;
      (void)db_->exec(ctx, "UPDATE tasks SET sync_state = 0 WHERE uuid = ?", {u});
      cloud.insert(u);
      ++r.Pushed;
    }
    // Counted after the updates and over the whole table, so it includes refused rows and those
    // beyond the limit.
    r.StillPending = Count(*db_, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1");
    return r;
  }

  std::shared_ptr<sqlite::Db> db_;
  std::set<std::string> cloud;
  std::set<std::string> refused;
  // Rows taken per push. The default is far above the fixture's 13 uploads, so one run clears a
  // segment unless a test lowers it.
  int64_t perRun = 1000;
  bool offline = false;
  int runs = 0;
  int pulls = 0;
  std::function<base::Status(int, const sync::SyncOptions&)> onRun;
};

// Each test starts with one task in the live database and 14 in the offline one, and drives the
// importer through a runner whose refusals, limits and callbacks it can set.
class ImporterTest : public MergeFixture {
 protected:
  void SetUp() override {
    MergeFixture::SetUp();
    settings = std::make_shared<sqlite::SettingRepo>(live);
    runner = std::make_unique<FakeRunner>(live);
    importer = std::make_unique<OfflineImporter>(live, dir.file("live.db"),
                                                 std::make_shared<SettingStoreOf<sqlite::SettingRepo>>(settings),
                                                 runner.get());
    // Keeps the importer's copies inside the test directory, where the first test looks for
    // leftovers.
    importer->SetCopyRoot(dir.path().string());
    // The live Inbox, and an offline file with its own Inbox and a project.
    AddTask(*live, {.uuid = "L", .created = 1});
    SetSetting(*live, "inbox_task_uuid", "L");
    AddTask(*offline, {.uuid = "A", .created = 2});
    SetSetting(*offline, "inbox_task_uuid", "A");
    for (int i = 1; i <= 5; ++i)
      AddTask(*offline, {.uuid = "in" + std::to_string(i), .root = "A", .parent = "A", .depth = 1, .display = i});
    // With this root the file holds 14 tasks: A and its five, P and its seven. A folds into the
    // live Inbox L, which leaves 13 to upload. Numbers 1 to 5 occur under both roots, which is
    // allowed because they are unique per root only.
    AddTask(*offline, {.uuid = "P", .created = 3});
    for (int i = 1; i <= 7; ++i)
      AddTask(*offline, {.uuid = "pr" + std::to_string(i), .root = "P", .parent = "P", .depth = 1, .display = i});
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  }

  // The empty origin counts as "migrate", and all tiers are asked for.
  ImportArgs args(bool preview = false) {
    return ImportArgs{dir.file("offline.db"), std::string(kPrimaryLocal), preview, TierSet{.All = true}, ""};
  }
  // An absent key, a failed query and an empty value all come back as "", so a check against ""
  // does not tell them apart.
  std::string setting(std::string_view key) {
    auto v = live->scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {key});
    return v ? *v : "";
  }
  // The end every round must reach: nothing pending, the cloud holds every
  // offline task (the Inbox container folded away), a further run pushes nothing.
  void expectDone(const ImportReport& r) {
    // The report and the stored state have to agree, as a later import resumes from the stored
    // one.
    EXPECT_EQ(r.State, "done");
    EXPECT_EQ(setting(kImportState), "done");
    EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
    std::set<std::string> want = {"P"};
    for (int i = 1; i <= 5; ++i) want.insert("in" + std::to_string(i));
    for (int i = 1; i <= 7; ++i) want.insert("pr" + std::to_string(i));
    for (const auto& u : want) EXPECT_TRUE(runner->cloud.contains(u)) << u;
    EXPECT_FALSE(runner->cloud.contains("A"));
    // Calls the runner directly with the options it demands of every push. A result of 0 shows
    // that the finished round left nothing behind.
    sync::SyncOptions push;
    push.RestoreRound = push.DeferChunkFailure = true;
    push.PushChunkSize = 16;
    EXPECT_EQ(runner->RunSync(ctx, push)->Pushed, 0);
    // Looks for a number used twice under one root; tasks without a number are left out, since
    // NULLs would group together.
    EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM (SELECT root_task_uuid, display_id FROM task_tree WHERE "
                           "display_id IS NOT NULL GROUP BY 1, 2 HAVING COUNT(*) > 1)"),
              0);
  }

  std::shared_ptr<sqlite::SettingRepo> settings;
  std::unique_ptr<FakeRunner> runner;
  std::unique_ptr<OfflineImporter> importer;
};

TEST_F(ImporterTest, PreviewThenApplyOnOneSnapshot) {
  // Default arguments carry no path. The refusal has to come before any state is stored, which the
  // check below confirms.
  auto empty = importer->Import(ctx, ImportArgs{});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "离线库路径为空");
  EXPECT_EQ(setting(kImportState), "");

  auto preview = importer->Import(ctx, args(true));
  ASSERT_TRUE(preview.has_value()) << preview.error().message();
  EXPECT_EQ(preview->State, "previewing");
  // One fewer than the source count, because the offline Inbox container is not uploaded as a task
  // of its own.
  EXPECT_EQ(preview->NewUpload, 13);
  EXPECT_EQ(preview->SourceTasks, 14);
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks"), 1) << "a preview merges nothing";
  // The preview leaves one snapshot beside the live database. Its path is kept to compare after
  // the apply.
  const auto snapshots = importSnapshotPaths(dir.file("live.db"));
  ASSERT_EQ(snapshots.size(), 1u);

  auto done = importer->Import(ctx, args());
  ASSERT_TRUE(done.has_value()) << done.error().message();
  expectDone(*done);
  EXPECT_EQ(done->Pushed, 13);
  EXPECT_EQ(done->PushTotal, 13);
  EXPECT_EQ(importSnapshotPaths(dir.file("live.db")), snapshots) << "the preview's snapshot is the round's";
  // The next incremental import starts from this apply, not from the preview.
  EXPECT_GE(std::stoll(setting(kImportedAt)), std::stoll(snapshots[0].substr(snapshots[0].rfind(".bak-") + 5)));
  EXPECT_EQ(setting(kImportPendingRoots), "") << "bookkeeping cleared";
  // The working copy of the offline file must be gone once the round is over.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".vostrel-offline-"));
}

TEST_F(ImporterTest, APausedRoundResumesInEachSegment) {
  // At two rows a run, the five Inbox tasks need three pushes, so a pause after one push leaves
  // some pending.
  runner->perRun = 2;
  // Pause during the first segment, then during the second.
  int pauseAt = 2;
  // A pull does not trigger the pause even when its number fits. The request is made from inside
  // the run, which still takes its rows before the importer can act on it.
  runner->onRun = [&](int run, const sync::SyncOptions& o) -> base::Status {
    if (!o.PullOnly && run == pauseAt) importer->RequestPause();
    return {};
  };
  auto first = importer->Import(ctx, args());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->State, "pushing_inbox");
  EXPECT_GT(first->StillPending, 0);
  EXPECT_EQ(setting(kImportState), "pushing_inbox");

  auto progress = importer->Progress(ctx);
  ASSERT_TRUE(progress.has_value());
  // While the Inbox segment is open, the total covers its five tasks only; P and its seven are not
  // counted yet.
  EXPECT_EQ(progress->Total, 5);
  EXPECT_EQ(progress->Done, 5 - progress->StillPending);

  // Run numbers carry on from the first import, so the pause is set relative to them. At most
  // three Inbox tasks are left, which two pushes clear, so the fourth run from here falls in the
  // second segment even if one of the runs is a pull.
  pauseAt = runner->runs + 4;
  auto second = importer->Import(ctx, args());
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->State, "pushing_rest");
  // The run number to pause at has passed by now, so this import goes through to the end.
  auto third = importer->Import(ctx, args());
  ASSERT_TRUE(third.has_value()) << third.error().message();
  expectDone(*third);
}

TEST_F(ImporterTest, InterruptionsBeforeAndAfterTheMergeCommit) {
  // Cut off inside the merge: nothing committed, no pending-roots marker.
  SetSetting(*live, std::string(kImportState), "merging");
  // The stored source is the very file imported next, so the round is not taken for one from
  // another source. With "merging" stored and no pending roots, the merge has to run from the
  // start.
  SetSetting(*live, std::string(kImportSourcePath), importSourceKey(dir.file("offline.db")));
  auto fresh = importer->Import(ctx, args());
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  expectDone(*fresh);

  // Cut off after the commit, before "merged" was written: the push resumes.
  SetSetting(*live, std::string(kImportState), "merging");
  // Rebuilds the moment after the commit: the rows are merged, two still wait to be pushed, and
  // the state says "merging".
  MustExec(*live, "UPDATE tasks SET sync_state = 1 WHERE uuid IN ('pr1', 'pr2')");
  // Emptied so that it ends up holding just what the resumed push sends.
  runner->cloud.clear();
  // This marker is what tells the two interruptions apart: its presence means the merge was
  // committed and only the push is left.
  SetSetting(*live, std::string(kImportPendingRoots), R"(["pr1","pr2"])");
  auto resumed = importer->Import(ctx, args());
  ASSERT_TRUE(resumed.has_value()) << resumed.error().message();
  EXPECT_EQ(resumed->State, "done");
  // Exactly the two pending rows; tasks already synced are not sent again.
  EXPECT_EQ(runner->cloud, (std::set<std::string>{"pr1", "pr2"}));
  // The live Inbox plus the 13 merged tasks.
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks"), 14) << "merged once";
}

TEST_F(ImporterTest, ANetworkDropOrAChangedSourceKeepsTheRoundResumable) {
  // A lost connection shows as a deferred chunk rather than an error, so the import returns a
  // report with a resumable state instead of failing.
  runner->offline = true;
  auto dropped = importer->Import(ctx, args());
  ASSERT_TRUE(dropped.has_value()) << dropped.error().message();
  EXPECT_EQ(dropped->State, "pushing_inbox");
  runner->offline = false;

  // Another source file while the round is open: a full new round.
  fs::copy_file(dir.file("offline.db"), dir.file("other.db"));
  // The copy has the same contents, so its path alone marks it as another source. Its tasks were
  // already merged by the first round, and the new round has to cope with that.
  auto other = args();
  other.OfflineDBPath = dir.file("other.db");
  auto restarted = importer->Import(ctx, other);
  ASSERT_TRUE(restarted.has_value()) << restarted.error().message();
  expectDone(*restarted);
  EXPECT_EQ(setting(kImportSourcePath), importSourceKey(dir.file("other.db")));
  // Two rounds have run, yet a single snapshot may remain.
  EXPECT_EQ(importSnapshotPaths(dir.file("live.db")).size(), 1u);
}

TEST_F(ImporterTest, RowsTheServerAlwaysRefusesEndTheImport) {
  // The refused task lies under P, so the Inbox segment completes and the import stops in the
  // second one.
  runner->refused = {"pr3"};
  auto r = importer->Import(ctx, args());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "仍有 1 条推不上去（服务端拒绝），迁移已中止");
  // The state stays in the push segment although the import failed, so the next call resumes
  // there. Once the refusal is lifted, expectDone also requires pr3 in the cloud.
  EXPECT_EQ(setting(kImportState), "pushing_rest");
  runner->refused.clear();
  auto again = importer->Import(ctx, args());
  ASSERT_TRUE(again.has_value()) << again.error().message();
  expectDone(*again);
}

TEST_F(ImporterTest, APrePullFailureStopsAnImportBeforeItMerges) {
  // Only the pull fails; a push would go through, so the failure can come from nowhere but the
  // pull before the merge.
  runner->onRun = [](int, const sync::SyncOptions& o) -> base::Status {
    if (o.PullOnly) return base::Fail(base::Error("无法连接服务端"));
    return {};
  };
  auto r = importer->Import(ctx, args());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "拉取云端现状失败：无法连接服务端");
  // The state has not moved on to the merge, and the live database still holds just its Inbox, so
  // there is nothing to undo.
  EXPECT_EQ(setting(kImportState), "previewing");
  EXPECT_EQ(Count(*live, "SELECT COUNT(*) FROM tasks"), 1);
}

TEST_F(ImporterTest, ProgressOfThePushSegments) {
  struct Case {
    std::string state;
    // Stored totals as text; an empty inbox means that the key is absent.
    std::string inbox, rest;
    int pending;
    int64_t total, done;
  };
  // In the second segment the total is both parts: 30 + 70 = 100, less 25 pending gives 75 done.
  // In the first it is the Inbox alone: 30 - 25 = 5. Without a stored Inbox total both figures are
  // 0. With 3 + 4 = 7 against 25 pending, the result is held at 0 rather than going negative.
  // Outside the push segments both are 0 whatever is stored.
  const Case cases[] = {
      {"pushing_rest", "30", "70", 25, 100, 75},
      {"pushing_inbox", "30", "70", 25, 30, 5},
      {"pushing_inbox", "", "70", 25, 0, 0},
      {"pushing_rest", "3", "4", 25, 7, 0},
      {"merged", "30", "70", 25, 0, 0},
  };
  // Adds 25 pending tasks, q1 to q25, without tree rows; the figures depend on the tasks table
  // alone.
  MustExec(*live,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
           "INSERT INTO tasks (uuid, title, created_at, updated_at, sync_state) SELECT 'q' || i, 't', 1, 1, 1 FROM n");
  for (const auto& tc : cases) {
    SetSetting(*live, std::string(kImportState), tc.state);
    // Totals of the case before have to go first, or the case without an Inbox total would read
    // the 30 left there.
    MustExec(*live, "DELETE FROM settings WHERE key IN (?, ?)", {kImportTotalInbox, kImportTotalRest});
    if (!tc.inbox.empty()) SetSetting(*live, std::string(kImportTotalInbox), tc.inbox);
    SetSetting(*live, std::string(kImportTotalRest), tc.rest);
    auto p = importer->Progress(ctx);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->Total, tc.total) << tc.state << tc.inbox;
    EXPECT_EQ(p->Done, tc.done) << tc.state << tc.inbox;
  }
}

TEST_F(ImporterTest, SelfCheckRefusals) {
  struct Case {
    std::string name;
    std::string sql;
    // The uuids passed to the check as newly inserted. Just the two depth cases name any; the
    // others are found without them.
    std::vector<std::string> inserted;
    std::string want;
  };
  std::string dangling;
  // Seven rows under a parent that does not exist: more than the five samples a message may list,
  // so the limit is put to the test.
  for (int i = 1; i <= 7; ++i)
    dangling += "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth) VALUES ('d" +
                std::to_string(i) + "', 'd" + std::to_string(i) + "', 'L', 'ghost', 1);";
  // The duplicate case has two rows but reports 1, as it counts clashing pairs of root and number.
  // In the depth case c sits at 3 under a parent at 1, where 2 is due. In the leak case both r3
  // and the Inbox L are pending roots, hence 2.
  const Case cases[] = {
      {"dangling", dangling, {}, "自检失败（dangling-parent）：7 行不一致；样本："},
      {"duplicate",
       "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) VALUES "
       "('x1', 'x1', 'L', 'L', 1, 4), ('x2', 'x2', 'L', 'L', 1, 4)",
       {},
       "自检失败（duplicate-display）：1 行不一致；样本：根 L / 号 4 / 任务 x1,x2"},
      {"depth",
       "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth) VALUES "
       "('p', 'p', 'L', 'L', 1), ('c', 'c', 'L', 'p', 3)",
       {"p", "c"},
       "自检失败（depth-mismatch）：c depth=3，父 p depth=1"},
      {"root depth",
       "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth) VALUES "
       "('r2', 'r2', 'r2', NULL, 1)",
       {"r2"},
       "自检失败（depth-mismatch）：根 r2 的 depth=1"},
      {"leak",
       "INSERT INTO tasks (uuid, title, created_at, updated_at, sync_state) VALUES ('r3', 't', 1, 1, 1);"
       "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth) VALUES ('r3', 'r3', 'r3', 0);"
       "UPDATE tasks SET sync_state = 1 WHERE uuid = 'L'",
       {},
       "自检失败（inbox-container-leak）：2 个根处于待推状态"},
  };
  for (const auto& tc : cases) {
    // Each case plants its faulty rows and runs the check inside one transaction, so the check
    // sees them before anything is committed.
    auto st = live->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      if (auto s = tx.execScript(ctx, tc.sql); !s) return s;
      auto check = selfCheck(ctx, tx, tc.inserted);
      EXPECT_FALSE(check.has_value()) << tc.name;
      if (!check) {
        // Only the beginning is compared, so a case can leave out the samples that follow.
        EXPECT_TRUE(check.error().message().starts_with(tc.want)) << check.error().message();
        if (tc.name == "dangling") {
          const std::string& m = check.error().message();
          size_t n = 0;
          // Each sample is counted by its opening mark. The step after a hit moves past it, or the
          // same place would be found again.
          for (size_t pos = 0; (pos = m.find("子 ", pos)) != std::string::npos; ++pos) ++n;
          EXPECT_EQ(n, 5u) << "five samples at most: " << m;
        }
      }
      // Failing on purpose undoes the planted rows, so every case starts from the same database.
      return base::Fail(base::Error("roll back"));
    });
    EXPECT_FALSE(st.has_value());
  }
  // With all cases rolled back the check must pass, which shows both that nothing was left behind
  // and that a sound database is not refused.
  auto ok = live->transaction(ctx, [&](sqlite::Tx& tx) { return selfCheck(ctx, tx, {}); });
  EXPECT_TRUE(ok.has_value());
}

}  // namespace
}  // namespace vostrel::service

namespace vostrel::service {
namespace {

TEST(ImportArguments, TiersAndOrigins) {
  struct Case {
    std::vector<std::string> tiers;
    std::string error;  // empty: accepted
  };
  // The order of the rules shows in the messages: ["all", "comments"] also lacks "tasks", but the
  // rule about "all" is the one reported.
  const Case cases[] = {
      {{}, "tiers 不能为空：至少要给 [\"tasks\"]（可选档位 comments / changelogs；[\"all\"] 表示全表）"},
      {{"tasks", "photos"}, "未知的档位 \"photos\"（只接受 tasks / comments / changelogs / all）"},
      {{"tasks", "tasks"}, "tiers 里有重复项 \"tasks\""},
      {{"all", "comments"}, "\"all\" 不能与其它档位同用：要么给 [\"all\"]，要么给档位列"},
      {{"comments"}, "tiers 必须含 \"tasks\"：任务档不可省"},
      {{"tasks", "comments"}, ""},
      {{"all"}, ""},
  };
  for (const auto& tc : cases) {
    auto t = parseTiers(tc.tiers);
    if (tc.error.empty()) {
      // The message is read only when the expectation fails, so an accepted list does not touch an
      // error it lacks.
      EXPECT_TRUE(t.has_value()) << t.error().message();
    } else {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().message(), tc.error);
    }
  }
  EXPECT_TRUE(parseTiers({"all"})->All);
  EXPECT_TRUE(parseTiers({"tasks", "comments"})->Comments);
  // An empty origin falls back to "migrate". On a refusal value_or gives "", which fails the
  // comparison instead of reading an absent value.
  EXPECT_EQ(parseOrigin("").value_or(""), "migrate");
  EXPECT_EQ(parseOrigin("restore").value_or(""), "restore");
  // Origins are matched with regard to case, and the refusal quotes the text as received.
  EXPECT_EQ(parseOrigin("Restore").error().message(), "origin 只能是 migrate / restore，收到 \"Restore\"");
}

}  // namespace
}  // namespace vostrel::service
