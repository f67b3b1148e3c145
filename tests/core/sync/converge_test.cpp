// Two devices of one account on the stateful fake, each with its own
// database file, node id and wall clock: offline edits, then runs in both
// orders, and both devices and the server agree.
#include "core/domain/apptime.h"
#include "tests/core/sync/run_fixture.h"

namespace vostrel::sync::testing {
namespace {

// The second device; the fixture's own database is the first.
struct Device {
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> repo;
  std::shared_ptr<service::SettingStore> settings;
  std::unique_ptr<SyncService> svc;
  // B's own wall clock. The time is held behind a pointer, so a test can move it after the service
  // and contexts have been set up.
  sqlite::testing::FixedClock clock;
};

class ConvergeTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    b.db = sqlite::testing::Migrated(ctx(), dir_.file("b.db"));
    b.repo = std::make_shared<sqlite::TaskRepo>(b.db);
    b.settings = service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(b.db));
    // Both devices must act for the same account, or B would not see what A uploads.
    Must(b.settings->SetValue(ctxB(), "current_user_uuid", account));
    b.svc = std::make_unique<SyncService>(b.repo, user, b.settings, transport);
    // Reads the time at each call, so later changes to B's clock reach the service.
    b.svc->SetClock([this] { return *b.clock.ms; });
    *b.clock.ms = now();
    // One root and one task, uploaded by A and pulled by B.
    addPending(aTask("R").titled("Inbox"));
    addPending(aTask("T").titled("start").under("R", "R", 1).numbered(1));
    syncA();
    syncB();
  }
  void TearDown() override {
    // The service holds the repository, so it goes before the repository is closed, and both go
    // before the base fixture is torn down.
    b.svc.reset();
    b.repo->Close();
    RunTest::TearDown();
  }
  // Carries B's clock. Every call on B's stores has to use it, since the plain context belongs to
  // A.
  base::Ctx ctxB() const { return b.clock.ctx(ctx()); }
  void syncA() {
    auto out = svc->Sync(ctx(), {});
    ASSERT_TRUE(out.ok()) << out.Err->message();
  }
  void syncB() {
    auto out = b.svc->Sync(ctxB(), {});
    ASSERT_TRUE(out.ok()) << out.Err->message();
  }
  // The first device runs twice: its first run uploads its edit, the other device then pulls that
  // and uploads its own, and the last run brings that back.
  void syncInOrder(bool aFirst) {
    if (aFirst) {
      syncA();
      syncB();
      syncA();
    } else {
      syncB();
      syncA();
      syncB();
    }
  }
  std::string fieldB(const std::string& column) {
    auto r = b.db->queryRow(ctxB(), "SELECT " + column + " FROM tasks WHERE uuid = 'T'");
    return r ? r->text(0) : "<none>";
  }
  std::string fieldA(const std::string& column) { return text("SELECT " + column + " FROM tasks WHERE uuid = 'T'"); }
  // The stamps in field_hlc must agree too, since equal values under different stamps could still
  // part at a later merge. Neither side may have rows left to upload.
  void expectConverged() {
    for (const char* col : {"title", "description", "field_hlc", "deleted_at IS NULL"})
      EXPECT_EQ(fieldA(col), fieldB(col)) << col;
    EXPECT_EQ(pendingCount(), 0);
    auto pendingB = b.db->queryRow(ctxB(), "SELECT COUNT(*) FROM tasks WHERE sync_state = 1");
    ASSERT_TRUE(pendingB);
    EXPECT_EQ(pendingB->int64(0), 0);
    auto server = fake.state().task(account, "T");
    ASSERT_TRUE(server);
    EXPECT_EQ((*server)["title"], fieldA("title"));
  }
  Device b;
};

TEST_F(ConvergeTest, OneFieldOnBothDevicesTakesTheLaterStamp) {
  for (bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst ? "A first" : "B first");
    advance(1000);
    *b.clock.ms = now() + 1000;
    // B's clock is one second ahead of A's, so B has the later stamp whichever device runs first.
    Must(repo_->UpdateFields(ctx(), "T", {.Title = std::string("from A")}));
    Must(b.repo->UpdateFields(ctxB(), "T", {.Title = std::string("from B")}));
    syncInOrder(aFirst);
    EXPECT_EQ(fieldA("title"), "from B");
    expectConverged();
  }
}

TEST_F(ConvergeTest, DifferentFieldsBothSurvive) {
  advance(1000);
  *b.clock.ms = now() + 500;
  // B's edit is half a second later but touches another field. Stamps are compared field by field,
  // so it does not displace A's title.
  Must(repo_->UpdateFields(ctx(), "T", {.Title = std::string("title by A")}));
  Must(b.repo->UpdateFields(ctxB(), "T", {.Description = std::string("notes by B")}));
  syncInOrder(false);
  EXPECT_EQ(fieldA("title"), "title by A");
  EXPECT_EQ(fieldA("description"), "notes by B");
  expectConverged();
}

TEST_F(ConvergeTest, AClockTenMinutesAheadDoesNotWinOverALaterEditAfterAPull) {
  *b.clock.ms = now() + 600000;
  Must(b.repo->UpdateFields(ctxB(), "T", {.Title = std::string("ahead")}));
  syncB();
  syncA();
  EXPECT_EQ(fieldA("title"), "ahead") << "the stamp ahead is the latest so far";
  // A's wall clock is now still 599 seconds behind the stamp it pulled. The next edit wins only
  // because A stamps it past the latest stamp it has seen.
  advance(1000);
  Must(repo_->UpdateFields(ctx(), "T", {.Title = std::string("after the pull")}));
  syncA();
  syncB();
  EXPECT_EQ(fieldB("title"), "after the pull") << "the pulled stamp moved A's clock past it";
  expectConverged();
}

TEST_F(ConvergeTest, OneMoreRunMovesNothing) {
  advance(1000);
  Must(repo_->UpdateFields(ctx(), "T", {.Title = std::string("x")}));
  syncInOrder(true);
  fake.clearCalls();
  // A ran last but had nothing new to send, so B is already up to date.
  auto again = b.svc->Sync(ctxB(), {});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.Result->Pushed, 0);
  EXPECT_EQ(again.Result->Pulled, 0);
  auto head = b.svc->Head(ctxB());
  ASSERT_TRUE(head);
  EXPECT_FALSE(head->Changed);
}

}  // namespace
}  // namespace vostrel::sync::testing
