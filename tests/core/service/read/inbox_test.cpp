/*
 * Checks how the service finds, creates, records and repairs the Inbox, the root task whose uuid
 * is held in two settings rows. One row names the uuid and the other says where that knowledge
 * came from, and together with the live roots they decide the reported state: ok, claimed, missing
 * or not_live_root. Tests seed tasks and settings, resolve the Inbox, then read both rows back to
 * see whether the record was kept or written. Repairs that move stray roots are expected to run
 * only once the identity is trusted.
 */
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/service/read/read_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::HasSubstr;

class InboxTest : public TaskServiceTest {
 protected:
  // The marker keeps a setting that cannot be read apart from one that is stored as an empty
  // string.
  std::string setting(const std::string& key) {
    auto s = settings_->GetByKey(ctx(), key);
    return s ? s->Value : "<absent>";
  }
  // Turns an error into text as well, so a failed lookup shows its message in the comparison
  // instead of ending the test.
  std::string state() {
    auto s = svc_->InboxIdentity(ctx());
    return s ? s->State : "error: " + s.error().message();
  }
};

TEST_F(InboxTest, AnEmptyDatabaseGetsAnObservedInboxOnceWithoutDates) {
  // With no task at all, merely asking for the root creates the Inbox and records it as observed.
  auto inbox = svc_->GetRootTask(ctx());
  ASSERT_TRUE(inbox) << inbox.error().message();
  EXPECT_EQ(inbox->Title, "Inbox");
  EXPECT_EQ(inbox->Points, 0) << "the Inbox's own 0 points are not the default";
  // All conditions sit in one query, so the count is 1 only if the same row meets every one of
  // them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND start_date IS NULL AND due_date IS NULL AND "
                  "priority = 0 AND description = '' AND points_centi = 0",
                  {inbox->UUID}),
            1);
  EXPECT_EQ(setting("inbox_task_uuid"), inbox->UUID);
  EXPECT_EQ(setting("inbox_identity_source"), "observed:" + inbox->UUID);
  EXPECT_EQ(state(), "ok");

  // Drops the lines from the first call, so the check below covers only the second one.
  logs_->clear();
  auto again = svc_->GetOrCreateInbox(ctx());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->UUID, inbox->UUID);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_TRUE(logs_->with("task_service recorded inbox identity").empty());
}

TEST_F(InboxTest, AFallbackRootIsOnlyClaimedUntilTheUserConfirmsIt) {
  // Two live roots without any identity rows: the one added first is picked, but only as a claim.
  auto oldest = addTask(aTask("first root"));
  auto younger = addTask(aTask("second root"));
  auto inbox = svc_->GetRootTask(ctx());
  ASSERT_TRUE(inbox);
  EXPECT_EQ(inbox->UUID, oldest);
  EXPECT_EQ(setting("inbox_identity_source"), "claimed:" + oldest);
  EXPECT_EQ(state(), "claimed");

  auto refused = svc_->ReparentOrphansToInbox(ctx());
  ASSERT_FALSE(refused.Status);
  EXPECT_TRUE(refused.Status.error().is(ErrInboxIdentityNotObserved));
  EXPECT_EQ(refused.Status.error().message(),
            "根身份是兜底认领的（非观察所得）：修它会改错树，已跳过（未改动任何数据）（identity=" + oldest + "）");
  // The refusal left the tree alone: `younger` is still a root.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = ? AND parent_task_uuid IS NULL", {younger}), 1);

  // Explicit confirmation turns the same uuid from claimed into ok, and the repair that was just
  // refused may now run.
  ASSERT_TRUE(svc_->SetInboxIdentity(ctx(), oldest));
  EXPECT_EQ(state(), "ok");
  // Resets the counter so that the single push expected below belongs to the repair alone.
  push_->reset();
  auto moved = svc_->ReparentOrphansToInbox(ctx());
  ASSERT_TRUE(moved.Status) << moved.Status.error().message();
  EXPECT_EQ(moved.Moved, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = ? AND parent_task_uuid = ?", {younger, oldest}), 1);
  EXPECT_EQ(push_->requests(), 1);
}

TEST_F(InboxTest, AnObservedIdentityIsNeverReplacedByAFallback) {
  auto gone = addTask(aTask("old inbox").deleted());
  observeInbox(gone);
  auto other = addTask(aTask("other root"));
  auto inbox = svc_->GetRootTask(ctx());
  ASSERT_TRUE(inbox);
  EXPECT_EQ(inbox->UUID, other);
  // The live root is returned to the caller, but the record still names the deleted task. The
  // state therefore is not ok, and a repair has no target.
  EXPECT_EQ(setting("inbox_task_uuid"), gone);
  EXPECT_EQ(state(), "not_live_root");
  EXPECT_TRUE(svc_->RepairTargetUUID(ctx()).error().is(ErrInboxIdentityNotLiveRoot));
}

TEST_F(InboxTest, AnObservedIdentityWithoutAnyLiveRootGetsAnUnrecordedInbox) {
  auto gone = addTask(aTask("old inbox").deleted());
  observeInbox(gone);
  auto inbox = svc_->GetRootTask(ctx());
  ASSERT_TRUE(inbox) << inbox.error().message();
  // A new Inbox is made so that the caller gets a root, while both settings rows keep naming the
  // old one.
  EXPECT_NE(inbox->UUID, gone);
  EXPECT_EQ(setting("inbox_task_uuid"), gone);
  EXPECT_EQ(setting("inbox_identity_source"), "observed:" + gone);
  EXPECT_EQ(logs_->with("身份是观察所得的但库里没有活根").size(), 1u);
}

// The create command reads the Inbox's uuid alone: the same root, the same
// identity records and the same new Inbox as the whole read.
TEST_F(InboxTest, TheInboxUuidAloneResolvesAsTheWholeTask) {
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  // Fixed uuids let both runs of a case build identical roots, so their outcomes can be compared
  // by value.
  auto root = [](std::string title, std::string uuid) {
    TaskSpec t = aTask(std::move(title));
    t.uuid = std::move(uuid);
    return t;
  };
  // The set-ups are stored as functions because each one runs twice, on tables emptied just
  // before.
  const Case cases[] = {
      {"empty database", [] {}},
      {"two roots, no identity",
       [&] {
         addTask(root("first root", "R1"));
         addTask(root("second root", "R2"));
       }},
      {"observed root gone, another live",
       [&] {
         observeInbox(addTask(root("old inbox", "G").deleted()));
         addTask(root("other root", "R3"));
       }},
      {"observed root gone, none live", [&] { observeInbox(addTask(root("old inbox", "G").deleted())); }},
  };
  // Everything that the two ways of resolving must agree on: the root, both identity rows, the
  // number of tasks and the number of warnings.
  struct Outcome {
    std::string uuid, identity, source;
    int64_t tasks = 0;
    size_t warnings = 0;
  };
  auto outcome = [&](const Case& c, bool whole) {
    exec("DELETE FROM task_tree");
    exec("DELETE FROM tasks");
    exec("DELETE FROM settings WHERE key IN ('inbox_task_uuid', 'inbox_identity_source')");
    c.setup();
    // Cleared after the set-up, so the warning count covers the resolve call alone.
    logs_->clear();
    Outcome o;
    if (whole) {
      auto t = svc_->resolveInbox(ctx());
      EXPECT_TRUE(t) << t.error().message();
      if (t) o.uuid = t->UUID;
    } else {
      auto u = svc_->resolveInboxUUID(ctx());
      EXPECT_TRUE(u) << u.error().message();
      if (u) o.uuid = *u;
    }
    o.identity = setting("inbox_task_uuid");
    o.source = setting("inbox_identity_source");
    o.tasks = count("SELECT COUNT(*) FROM tasks");
    o.warnings = logs_->with("身份是观察所得的但库里没有活根").size();
    // A new Inbox's uuid differs from run to run.
    if (o.identity == o.uuid) o.identity = "<the root>";
    // Keeps the prefix and replaces only the uuid: `claimed:R1` with root `R1` becomes
    // `claimed:<the root>`. A source naming another task, such as `observed:G` when the root is
    // `R3`, stays as it is.
    if (o.source.ends_with(o.uuid)) o.source = o.source.substr(0, o.source.size() - o.uuid.size()) + "<the root>";
    // Must come last, because the two replacements above compare against the real uuid. Roots made
    // by the set-ups are not titled exactly `Inbox`, so they keep their uuid and picking a wrong
    // one would still show.
    if (count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND title = 'Inbox'", {o.uuid}) == 1) o.uuid = "<new Inbox>";
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome whole = outcome(c, true);
    const Outcome alone = outcome(c, false);
    EXPECT_EQ(alone.uuid, whole.uuid);
    EXPECT_EQ(alone.identity, whole.identity);
    EXPECT_EQ(alone.source, whole.source);
    EXPECT_EQ(alone.tasks, whole.tasks);
    EXPECT_EQ(alone.warnings, whole.warnings);
  }
}

TEST_F(InboxTest, OnlyALiveRootCanBecomeTheIdentity) {
  auto root = addTask(aTask("root"));
  auto child = addTask(aTask("child").under(root, root, 1));
  auto gone = addTask(aTask("gone").deleted());
  // Three ways of not being a live root: having a parent, being deleted and not existing.
  for (const auto& uuid : {child, gone, std::string("no-such-task")}) {
    auto st = svc_->SetInboxIdentity(ctx(), uuid);
    ASSERT_FALSE(st) << uuid;
    EXPECT_TRUE(st.error().is(ErrInboxIdentityNotLiveRoot)) << uuid;
    EXPECT_THAT(st.error().message(), HasSubstr("（identity=" + uuid + "）"));
  }
  EXPECT_EQ(svc_->SetInboxIdentity(ctx(), "").error().message(), "根身份不能为空");
  // None of the refused calls, the empty uuid included, left an identity behind.
  EXPECT_EQ(setting("inbox_task_uuid"), "<absent>");
}

TEST_F(InboxTest, OnlyAnObservedOrCloudSourceNamingTheRecordedUuidIsTrusted) {
  auto root = addTask(aTask("root"));
  struct Case {
    std::string source;
    std::string state;
  };
  // Trust needs a known prefix, the colon and the exact recorded uuid. An empty uuid, an unknown
  // or empty prefix, another task's uuid and a missing colon all drop to claimed, not to missing.
  const std::vector<Case> cases = {
      {"observed:" + root, "ok"},           {"cloud:" + root, "ok"},
      {"claimed:" + root, "claimed"},       {"observed:", "claimed"},
      {"bogus:" + root, "claimed"},         {":" + root, "claimed"},
      {"observed:someone-else", "claimed"}, {"observed" + root, "claimed"},
  };
  setSetting("inbox_task_uuid", root);
  for (const auto& c : cases) {
    setSetting("inbox_identity_source", c.source);
    EXPECT_EQ(state(), c.state) << c.source;
  }
}

TEST_F(InboxTest, RepairsRefuseWithoutIdentity) {
  // No identity rows exist here, and the repair target is refused rather than falling back to some
  // root.
  auto r = svc_->RepairTargetUUID(ctx());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "根身份缺失：无法确定要修哪棵树，已跳过（未改动任何数据）");
  EXPECT_EQ(state(), "missing");
}

TEST_F(InboxTest, WithoutSettingsStoreTheIdentityIsMissingAndCannotBeSet) {
  auto root = addTask(aTask("root"));
  // A second service without a settings store: reading the identity reports it as missing instead
  // of failing, setting it is an error, and the live root is still found.
  TaskService svc(taskRepo_, tagRepo_, nullptr);
  EXPECT_EQ(Must(svc.InboxIdentityUUID(ctx())), "");
  EXPECT_EQ(Must(svc.InboxIdentity(ctx())).State, "missing");
  EXPECT_EQ(svc.SetInboxIdentity(ctx(), root).error().message(), "设置仓库不可用：无法确立根身份");
  EXPECT_EQ(Must(svc.GetRootTask(ctx())).UUID, root);
}

TEST_F(InboxTest, OrphanRepairBackfillsTreeRowsAndPushesEvenWithNothingToMove) {
  auto inbox = addTask(aTask("Inbox"));
  observeInbox(inbox);
  // Inserted by hand to get a task that has no `task_tree` row.
  exec("INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('treeless', 'no row', 1, 1)");
  auto res = svc_->ReparentOrphansToInbox(ctx());
  ASSERT_TRUE(res.Status) << res.Status.error().message();
  // The backfilled row is placed under the Inbox but is not counted as a move; the push is
  // requested all the same.
  EXPECT_EQ(res.Moved, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'treeless' AND parent_task_uuid = ?", {inbox}), 1);
  EXPECT_EQ(push_->requests(), 1);
}

TEST_F(InboxTest, OrphanRepairLeavesATooDeepRootWhereItIsAndSaysSo) {
  auto inbox = addTask(aTask("Inbox"));
  observeInbox(inbox);
  auto deep = addTask(aTask("deep root"));
  std::string parent = deep;
  // Each level hangs under the one before. The deep root at depth 0 and levels 1 to 15 make 16
  // levels, so one more above them, the Inbox, would make 17 and pass the limit of 16.
  for (int d = 1; d <= 15; ++d) parent = addTask(aTask("level").under(parent, deep, d));
  auto shallow = addTask(aTask("shallow root"));

  auto res = svc_->ReparentOrphansToInbox(ctx());
  ASSERT_TRUE(res.Status) << res.Status.error().message();
  // The refusal of one root does not stop the repair: the shallow root is still moved, and the
  // call as a whole succeeds.
  EXPECT_EQ(res.Moved, 1);
  ASSERT_EQ(res.Refused.size(), 1u);
  EXPECT_EQ(res.Refused[0].UUID, deep);
  EXPECT_EQ(res.Refused[0].Reason, "移动后超过最高层级限制（16 层）");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = ? AND parent_task_uuid IS NULL", {deep}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = ? AND parent_task_uuid = ?", {shallow, inbox}), 1);
}

}  // namespace
}  // namespace vostrel::service::testing
