/*
 * Pins down what the rest of the app may rely on from a sync client. The client without sync must
 * answer at once, succeed with empty results and publish no change, so callers need no special
 * case for it. Its calls go through the interface while counters listen on its four change nodes.
 * A second test uses a small enabled client to check the mode label and the text names of the
 * triggers.
 */
#include <gtest/gtest.h>

#include "app/state/sync_client.h"
#include "tests/app/support/sync_client_stub.h"

namespace vostrel::app {
namespace {

// Counts the changes of a notifier.
struct Changes {
  // The connection has no context object and lasts as long as the node. It holds this address, so
  // a Changes must not move or go away while the node can still signal.
  explicit Changes(StateNode& node) { QObject::connect(&node, &StateNode::changed, [this] { ++count; }); }
  int count = 0;
};

// Without sync the screens see a signed-out device: nothing runs, nothing is expected, nothing changes.
TEST(SyncOffClientTest, AnswersAsASignedOutDevice) {
  SyncOffClient sync;
  SyncClient& client = sync;
  // Connected before the first call, so a change made by one of the calls below is counted.
  Changes data(client.revision()), tags(client.tagsRevision());
  Changes ticks(client.cloudNumbers().tick()), numbers(client.cloudNumbers().revision());

  EXPECT_FALSE(client.enabled());
  EXPECT_EQ(client.modeLabel(), QStringLiteral("本地离线"));
  EXPECT_FALSE(client.consumeAutoSyncSlot());
  EXPECT_FALSE(client.consumeAutoSyncSlot()) << "no launch's round, however often it is asked";

  for (SyncRoundTrigger trigger : {SyncRoundTrigger::manual, SyncRoundTrigger::statusRetry, SyncRoundTrigger::foreground,
                                   SyncRoundTrigger::firstFrame, SyncRoundTrigger::editDisplayId,
                                   SyncRoundTrigger::seed, SyncRoundTrigger::poll}) {
    Future<SyncRunSummary> round = client.runOnce(trigger);
    // The future must be finished on return; the test never waits for it.
    ASSERT_TRUE(round.ready()) << syncTriggerName(trigger);
    const Result<SyncRunSummary>& summary = round.result();
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->skipped) << syncTriggerName(trigger);
    EXPECT_FALSE(summary->error);
    // With skipped set, the four counts must add up to nothing, so no caller reports work done.
    EXPECT_EQ(summary->pushed + summary->pulled + summary->rejected + summary->stillPending, 0);
  }
  // Whether or not the caller asks to wait, there is no loop to stop and the answer is an
  // immediate success.
  for (bool wait : {false, true}) {
    Future<Unit> stopped = client.stopLoop(wait);
    ASSERT_TRUE(stopped.ready());
    EXPECT_TRUE(stopped.result().has_value());
  }

  CloudNumberWatch& watch = client.cloudNumbers();
  EXPECT_FALSE(watch.isWaiting("task-1"));
  EXPECT_EQ(watch.receivedDisplayId("task-1"), std::nullopt);
  EXPECT_FALSE(watch.receivedDidOffline("task-1"));

  // An empty uuid is a caller's mistake and fails even without sync. A proper uuid succeeds with
  // false, which means that the account was not entered.
  Future<bool> entered = client.enterAccount("", "Me");
  ASSERT_TRUE(entered.ready());
  ASSERT_FALSE(entered.result().has_value());
  EXPECT_EQ(entered.result().error().text(), "enterAccount: empty account uuid");
  EXPECT_EQ(*client.enterAccount("acct-1", "Me").result(), false) << "no database switches";
  EXPECT_TRUE(client.leaveAccount().result().has_value());

  // Checked last, so it covers the calls above: both revisions are still at 0 and no signal came.
  EXPECT_EQ(client.revision().value() + client.tagsRevision().value(), 0);
  EXPECT_EQ(data.count + tags.count + ticks.count + numbers.count, 0);
}

TEST(SyncClientTest, TheModeLabelFollowsTheSwitchAndTriggersKeepTheirNames) {
  // It overrides enabled() but not modeLabel(), so the label checked below has to be worked out
  // from the switch.
  struct On final : testing::SyncClientStub {
    bool enabled() const override { return true; }
    Future<bool> enterAccount(const std::string&, const std::string&) override { return Future<bool>::done(true); }
    Future<Unit> leaveAccount() override { return Future<Unit>::done(ok()); }
    Future<SyncRunSummary> runOnce(SyncRoundTrigger) override { return Future<SyncRunSummary>::done({}); }
  } on;
  EXPECT_EQ(on.modeLabel(), QStringLiteral("联网同步"));

  const std::pair<SyncRoundTrigger, const char*> names[] = {
      {SyncRoundTrigger::manual, "manual"},         {SyncRoundTrigger::statusRetry, "statusRetry"},
      {SyncRoundTrigger::foreground, "foreground"}, {SyncRoundTrigger::firstFrame, "firstFrame"},
      {SyncRoundTrigger::editDisplayId, "editDisplayId"}, {SyncRoundTrigger::seed, "seed"},
      {SyncRoundTrigger::poll, "poll"}};
  // Compared as text, because equal names need not share one pointer.
  for (const auto& [trigger, name] : names) EXPECT_STREQ(syncTriggerName(trigger), name);
}

}  // namespace
}  // namespace vostrel::app
