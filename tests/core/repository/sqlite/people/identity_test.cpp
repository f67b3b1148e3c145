/*
 * Checks how a database seeded for the user 'local' is moved to an account uuid, how its sync
 * cursor is dropped, and how a session is copied into another database file in sealed form. The
 * fixture seeds one user, its binding, its teammate mirror, three tasks and three settings. The
 * tests call the code under test once or twice and then read the tables with plain SQL. The
 * expected counts depend on that seed, so an added seed row can shift several of them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/crypto/secretbox.h"
#include "core/repository/sqlite/db/sealed_settings.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/people/identity_repo.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::StartsWith;

class IdentityTest : public TaskRepoTest {
 protected:
  void SetUp() override {
    TaskRepoTest::SetUp();
    exec("INSERT INTO users (uuid, name, created_at, updated_at) VALUES ('local', 'me', 1, 1)");
    exec(
        "INSERT INTO user_bindings (uuid, user_uuid, provider, open_id, bound_at, created_at, updated_at) "
        "VALUES ('b1', 'local', 'wechat', 'o1', 1, 1, 1)");
    exec("INSERT INTO teammates (uuid, nickname, created_at, updated_at) VALUES ('local', 'me', 1, 1)");
    // MINE has 'local' as creator and assignee, GONE has it as creator and is soft-deleted, THEIRS
    // has another creator. A move from 'local' must therefore change two creators and leave one.
    auto mine = aTask("MINE");
    mine.creatorUUID = "local";
    mine.assigneeUUID = "local";
    add(mine);
    auto gone = aTask("GONE").deleted();
    gone.creatorUUID = "local";
    add(gone);
    auto theirs = aTask("THEIRS");
    theirs.creatorUUID = "someone";
    add(theirs);
    // Two keys match 'sync_last_%'. The third shows that clearing picks by key and does not empty
    // the table.
    exec(
        "INSERT INTO settings (key, value, updated_at) VALUES ('sync_last_seq', '42', 1), "
        "('sync_last_owner', 'local', 1), ('other', 'kept', 1)");
  }
  int64_t named(std::string_view sql) { return count(std::string(sql)); }
};

TEST_F(IdentityTest, RefusesEmptyUuidsAndIgnoresEqualOnes) {
  IdentityRepo repo(db_);
  auto empty = repo.AlignOwner(ctx(), "", "acct");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), R"(align owner: uuid is empty (from="", to="acct"))");
  // Equal uuids succeed without doing the work of a move: both cursor keys are still there, while
  // a real move removes them.
  Must(repo.AlignOwner(ctx(), "local", "local"));
  EXPECT_EQ(named("SELECT COUNT(*) FROM settings WHERE key LIKE 'sync_last_%'"), 2);
}

TEST_F(IdentityTest, ReownsEverythingAndRenamesTheMirror) {
  IdentityRepo repo(db_);
  Must(repo.AlignOwner(ctx(), "local", "acct"));
  EXPECT_EQ(named("SELECT COUNT(*) FROM users WHERE uuid = 'acct'"), 1);
  EXPECT_EQ(named("SELECT COUNT(*) FROM user_bindings WHERE user_uuid = 'acct'"), 1);
  EXPECT_EQ(named("SELECT COUNT(*) FROM tasks WHERE creator_uuid = 'acct'"), 2) << "deleted tasks too";
  EXPECT_EQ(text("SELECT assignee_uuid FROM tasks WHERE uuid = 'MINE'"), "acct");
  EXPECT_EQ(text("SELECT creator_uuid FROM tasks WHERE uuid = 'THEIRS'"), "someone");
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'MINE'"), 0) << "no field stamp";
  // Unlike the tasks, the renamed mirror row becomes pending (state 1) and gets a fresh change id.
  const OwnedRow mirror = row("SELECT sync_state, sync_change_id FROM teammates WHERE uuid = 'acct'");
  EXPECT_EQ(mirror.int64(0), 1);
  EXPECT_EQ(mirror.text(1).size(), 21u);
  EXPECT_EQ(named("SELECT COUNT(*) FROM settings WHERE key LIKE 'sync_last_%'"), 0);
  EXPECT_EQ(named("SELECT COUNT(*) FROM settings WHERE key = 'other'"), 1);
}

TEST_F(IdentityTest, DropsTheOldMirrorWhenTheAccountHasItsRow) {
  // With this row present, renaming 'local' to 'acct' would leave two rows for one uuid. The old
  // mirror goes, and the account's row keeps its nickname and its settled state.
  exec("INSERT INTO teammates (uuid, nickname, created_at, updated_at, sync_state) VALUES ('acct', 'cloud', 1, 1, 0)");
  Must(IdentityRepo(db_).AlignOwner(ctx(), "local", "acct"));
  EXPECT_EQ(named("SELECT COUNT(*) FROM teammates"), 1);
  const OwnedRow kept = row("SELECT nickname, sync_state FROM teammates WHERE uuid = 'acct'");
  EXPECT_EQ(kept.text(0), "cloud");
  EXPECT_EQ(kept.int64(1), 0);
}

TEST_F(IdentityTest, AFailingStepRollsBackTheEarlierOnes) {
  // In SQLite, RAISE(ABORT) undoes just the failing statement and leaves an open transaction open.
  // Changes from earlier steps disappear only because AlignOwner rolls back as a whole.
  exec("CREATE TRIGGER refuse_creator BEFORE UPDATE OF creator_uuid ON tasks BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto st = IdentityRepo(db_).AlignOwner(ctx(), "local", "acct");
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), StartsWith("align owner: repoint task creator: "));
  EXPECT_EQ(named("SELECT COUNT(*) FROM users WHERE uuid = 'local'"), 1);
  EXPECT_EQ(named("SELECT COUNT(*) FROM user_bindings WHERE user_uuid = 'local'"), 1);
  EXPECT_EQ(named("SELECT COUNT(*) FROM teammates WHERE uuid = 'local'"), 1);
  EXPECT_EQ(text("SELECT assignee_uuid FROM tasks WHERE uuid = 'MINE'"), "local");
}

TEST_F(IdentityTest, ClearSyncCursorOnly) {
  Must(IdentityRepo(db_).ClearSyncCursor(ctx()));
  EXPECT_EQ(named("SELECT COUNT(*) FROM settings WHERE key LIKE 'sync_last_%'"), 0);
  EXPECT_EQ(named("SELECT COUNT(*) FROM users WHERE uuid = 'local'"), 1);
}

TEST_F(IdentityTest, CopySessionRowUpgradesTheTargetAndSealsTheSession) {
  const std::string target = dir_.file("account.db");
  {
    // An older file: only the first versions applied.
    auto old = Migrated(ctx(), target, 70);
    // The older file is closed before the copy, so no other handle is open on it while it is
    // upgraded.
    Must(old->close());
  }
  auto box = std::make_shared<crypto::SecretBox>(dir_.file("secrets.key"));
  Must(CopySessionRow(ctx(), target, R"({"token":"t0ps3cret"})", box));
  auto db = OpenOrDie(ctx(), target);
  EXPECT_GT(Count(*db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations"), 70);
  // Reading the column directly bypasses the sealing store and shows what is really on disk. The
  // store below then needs the same box to get the JSON back.
  const std::string stored =
      Must(db->scalar<std::string>(ctx(), "SELECT value FROM settings WHERE key = 'account_session'"));
  EXPECT_TRUE(crypto::SecretBox::IsSealed(stored)) << "never in the clear";
  SealedSettingStore sealed(std::make_shared<SettingRepo>(db), box);
  EXPECT_EQ(Must(sealed.GetByKey(ctx(), "account_session")).Value, R"({"token":"t0ps3cret"})");
  // Without a box the copy fails; it does not fall back to storing the session as plain text.
  EXPECT_FALSE(CopySessionRow(ctx(), target, "x", nullptr));
}

}  // namespace
}  // namespace vostrel::sqlite::testing
