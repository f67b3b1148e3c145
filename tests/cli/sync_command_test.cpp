// The sync command over a sync engine whose answers the test decides: the
// status report without any round, the flag checks before any round, what a
// round prints, and the refusal of prod without an APP key.
#include <filesystem>
#include <fstream>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

// Runs the sync command in-process against a FakeSync: each test sets the engine's answer, runs
// the command, then reads the exit code, the printed text, the recorded SyncOptions and the
// settings rows of the test's database. The answer in result and error stays in force until a test
// overwrites it, so one run's setup carries into the next. The list of calls also grows over the
// whole test, so an empty list proves that no run so far reached the engine.
class SyncCommandTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    initDb();
    sync_ = std::make_shared<FakeSync>();
  }
  // Replaces the whole config file under the test's HOME, so nothing from an earlier call in the
  // same test carries over. The temporary stream closes at the end of its statement, which flushes
  // the text before the mode becomes 0600.
  void writeConfig(const std::string& text) {
    std::filesystem::create_directories(home_.path() / ".config");
    std::ofstream(home_.file(".config/vostrel-cli.json5")) << text;
    std::filesystem::permissions(home_.file(".config/vostrel-cli.json5"), std::filesystem::perms::owner_read |
                                                                               std::filesystem::perms::owner_write);
  }
};

TEST_F(SyncCommandTest, StatusReadsTheLibraryOnly) {
  auto j = cli({"sync", "--status"}, true);
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.json(), (nlohmann::json{{"pending", 0},
                                      {"pending_logs", 0},
                                      {"pending_comments", 0},
                                      {"last_seq", 0},
                                      {"daemon_online", false}}));
  createTask("待推");  // and the Inbox it is filed under
  // The stored cursor is not a number, so the text report shows seq as unknown and still prints
  // its other lines.
  exec("INSERT INTO settings (key, value, created_at, updated_at) VALUES ('sync_last_seq', 'x7', 1, 1)");
  auto text = cli({"sync", "--status"});
  EXPECT_TRUE(text.outHas("待推送:      2 条\n")) << text.out;
  EXPECT_TRUE(text.outHas("拉取游标:    seq=未知（读取失败）\n"));
  EXPECT_TRUE(text.outHas("daemon:      不在（CLI 直连库）\n"));
  EXPECT_TRUE(sync_->calls.empty());
  // A status report must not claim the library: the owner row stays absent, unlike after a pushing
  // run.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'current_user_uuid'"), 0);
}

TEST_F(SyncCommandTest, ExclusiveFlagsAndDryRunNeverAlign) {
  auto both = cli({"sync", "--push-only", "--pull-only"});
  EXPECT_EQ(both.code, 1);
  EXPECT_TRUE(both.errHas("Error: --push-only 与 --pull-only 只能二选一"));
  EXPECT_TRUE(sync_->calls.empty());

  sync_->result.pending = {{"u1", "写周报"}};
  sync_->result.stillPending = 1;
  sync_->result.nextSeq = 4;
  auto dry = cli({"sync", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_TRUE(dry.outHas("待推送 1 条（本批清单，游标 seq=4）:\n  u1  写周报\n剩余待推送 1 条\n（--dry-run 不发网络请求、不落库）\n"))
      << dry.out;
  // A dry run does reach the engine, once, with dryRun passed on. The 200 is the command's own
  // limit, as no --limit is given.
  ASSERT_EQ(sync_->calls.size(), 1u);
  EXPECT_TRUE(sync_->calls[0].dryRun);
  EXPECT_EQ(sync_->calls[0].limit, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'current_user_uuid'"), 0);
}

TEST_F(SyncCommandTest, ARoundPrintsItsCountsSignalsAndRejections) {
  SyncResult& r = sync_->result;
  r.pushed = 2;
  r.pulled = 3;
  r.nextSeq = 7;
  r.stillPending = 5;
  r.truncated = true;
  r.edgesPushed = 1;
  // A negative count means unknown: the printed line says so instead of showing -1.
  r.edgeBlocked = -1;
  r.logSyncUnsupported = true;
  r.commentStillPending = 2;
  // The line break is folded to a blank in the warning, which keeps it on one line. A failed log
  // sync leaves the exit code at 0.
  r.logSyncError = "stage\nfailed";
  auto ok = cli({"sync", "--push-only", "--limit", "50"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_TRUE(ok.outHas("✅ 推送 2 条，拉取 3 条（游标 seq=7）\n剩余待推送 5 条（本批清单取满单批上限）\n"
                        "依赖边 推 1 / 拉 0；依赖边被拒数未知\n服务端暂不支持变更记录同步\n评论待推 2\n"))
      << ok.out;
  EXPECT_TRUE(ok.errHas("⚠️  变更记录未同步（stage failed），任务已同步；稍后可用 vostrelcli sync 重试\n")) << ok.err;
  // The fake ignores the options and reports 3 pulled rows even for a push-only run, so only the
  // recorded call shows that the flags got through.
  EXPECT_TRUE(sync_->calls.at(0).pushOnly);
  EXPECT_EQ(sync_->calls.at(0).limit, 50);
  // A pushing run makes the push owner the library's.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'current_user_uuid' AND value = 'vostrel-alpha-shared'"),
            1);

  // r refers to the engine's own result, so this clears the counts of the first round for the runs
  // below.
  r = SyncResult{};
  r.rejected = {{"u9", "标题为空"}};
  auto rejected = cli({"sync"});
  EXPECT_EQ(rejected.code, 1);
  EXPECT_TRUE(rejected.outHas("⚠️  被拒 1 条:\n  u9  标题为空\n")) << rejected.out;
  EXPECT_TRUE(rejected.errHas("Error: 有 1 条被服务端拒绝"));

  // The rejection set above is still in place, so the JSON run exits 1 too, while its document is
  // just this record.
  r.record = {{"pushed", 0}, {"pulled", 0}};
  auto json = cli({"sync"}, true);
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.json(), (nlohmann::json{{"pushed", 0}, {"pulled", 0}}));

  // FakeSync looks at error before result, so the leftover result no longer matters.
  sync_->error = "dial tcp 127.0.0.1:1: connection refused";
  auto down = cli({"sync"});
  EXPECT_EQ(down.code, 1);
  EXPECT_TRUE(down.errHas("Error: dial tcp 127.0.0.1:1: connection refused"));
}

TEST_F(SyncCommandTest, ProdWithoutAnAppKeyIsRefusedBeforeAnyRound) {
  const std::string refusal = "prod 环境需要 APP key：请先运行 vostrelcli auth login";
  auto s = cli({"sync", "--env", "prod"});
  EXPECT_EQ(s.code, 1);
  EXPECT_TRUE(s.errHas("Error: " + refusal)) << s.err;
  // The local write stands, so create exits 0 and carries the refusal only as the reason in its
  // sync receipt.
  auto created = cli({"task", "create", "--title", "x", "--env", "prod"}, true);
  EXPECT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.json()["sync"]["reason"], refusal);
  auto listed = cli({"task", "list", "--env", "prod", "--max-age", "0"}, true);
  EXPECT_EQ(listed.json()["freshness"]["reason"], "自动拉取失败：" + refusal) << listed.out;
  writeConfig("{ env: 'prod', auth: { mode: 'mock', uid: 'owner-p' } }");
  EXPECT_TRUE(cli({"sync"}).errHas(refusal));
  EXPECT_TRUE(sync_->calls.empty());

  writeConfig("{ env: 'prod', auth: { mode: 'appkey', uid: 'owner-p', key: 'vsk_0123456789abcdef' } }");
  EXPECT_EQ(cli({"sync", "--allow-identity-switch"}).code, 0);
  EXPECT_EQ(sync_->calls.size(), 1u);
}

TEST_F(SyncCommandTest, IdentityGuardAndAlignmentAroundThePush) {
  writeConfig("{ auth: { mode: 'mock', uid: 'owner-x' } }");
  // A fresh library passes for any uid; its first push makes the uid its owner.
  ASSERT_EQ(cli({"sync", "--push-only"}).code, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'current_user_uuid' AND value = 'owner-x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE uuid = 'owner-x' AND name = '内测同步账号（占位）' AND "
                  "account_type = 'local'"),
            1);
  // Without the pointer the earliest users row is adopted, and it is not the configured one.
  exec("DELETE FROM settings WHERE key = 'current_user_uuid'");
  // With the table emptied, the row added next is the only one that can be adopted.
  exec("DELETE FROM users");
  exec("INSERT INTO users (uuid, name, account_type, created_at, updated_at) VALUES ('early', 'e', 'local', 0, 0)");
  auto adopted = cli({"sync", "--status"});
  EXPECT_EQ(adopted.code, 1);
  EXPECT_TRUE(adopted.errHas("最早创建的那行 ⇒ 收养结果 = early，与声明的身份不一致。")) << adopted.err;
  // Passing the guard on a pushing command rewrites the owner.
  ASSERT_EQ(cli({"sync", "--allow-identity-switch"}).code, 0);
  // The same command failed above; it passes without the flag only if the push stored the new
  // owner.
  EXPECT_EQ(cli({"sync", "--status"}).code, 0);
}

}  // namespace
}  // namespace vostrel::cli::testing
