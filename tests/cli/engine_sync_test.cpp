// The tool's sync port over a real engine against the fake cloud.
#include "cli/engine_sync.h"
#include "tests/core/sync/run_fixture.h"

namespace vostrel::sync::testing {
namespace {

TEST_F(RunTest, ToolPortMapsOptionsAndResult) {
  add(aTask("R"));
  addPending(aTask("c1").under("R", "R", 1));
  // The fixture's svc keeps ownership; the empty deleter stops the shared_ptr from freeing the
  // engine a second time.
  std::shared_ptr<SyncService> engine(svc.get(), [](SyncService*) {});
  auto port = cli::NewEngineSync(engine);
  EXPECT_FALSE(port->HasRootBootstrapCandidate(ctx()));
  auto dry = port->Sync(ctx(), {.dryRun = true});
  ASSERT_TRUE(dry);
  EXPECT_EQ(fake.count(), 0u);
  auto pushed = port->Sync(ctx(), {.pushOnly = true});
  ASSERT_TRUE(pushed) << pushed.error().message();
  EXPECT_EQ(pushed->pushed, 2) << "c1 and, through the parent retry, its root";
  EXPECT_EQ(fake.count("Task.Pull"), 0u);
  // The two flags exclude each other, so the port returns an error instead of picking one.
  auto both = port->Sync(ctx(), {.pushOnly = true, .pullOnly = true});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), "--push-only 与 --pull-only 只能二选一");
}

TEST_F(RunTest, ToolPortSeesAPendingBootstrap) {
  // R is still unsent and the settings name it as the Inbox root; the test above, with R added by
  // add and no such settings, gets false.
  addPending(aTask("R"));
  set("inbox_task_uuid", "R");
  set("inbox_identity_source", "observed:R");
  std::shared_ptr<SyncService> engine(svc.get(), [](SyncService*) {});
  EXPECT_TRUE(cli::NewEngineSync(engine)->HasRootBootstrapCandidate(ctx()));
}

}  // namespace
}  // namespace vostrel::sync::testing
