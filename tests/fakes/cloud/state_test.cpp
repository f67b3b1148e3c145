// The stateful fake cloud, driven through the real client: what the sync
// issues rely on of it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "core/cloud/calls.h"
#include "tests/core/cloud/fixture.h"

namespace vostrel::cloud {
namespace {

using testing::CloudTest;

// Builds a push record carrying only title and parent_uuid, both stamped `ms`.0.n1, so a greater
// `ms` wins both fields at once. A missing parent is sent as an explicit null rather than left
// out, which is how the tests make a root.
PushTask Task(std::string uuid, std::optional<std::string> parent, std::string title, int64_t ms,
              std::string cid = "") {
  PushTask t;
  t.uuid = uuid;
  t.hlc = {ms, 0, "n1"};
  // The default change id is derived from uuid and `ms`: Task("a", ..., 50) gives "a-50". Two
  // calls with the same uuid and `ms` therefore count as the same change, while a new `ms` makes a
  // new one.
  t.client_change_id = cid.empty() ? uuid + fmt::format("-{}", ms) : cid;
  t.fields = {{"title", title}, {"parent_uuid", parent ? Json(*parent) : Json(nullptr)}};
  const std::string stamp = std::to_string(ms) + ".0.n1";
  t.field_hlc = {{"title", stamp}, {"parent_uuid", stamp}};
  return t;
}

// Gives each test an account of its own plus push and pull helpers that expect success. Calls that
// are meant to fail go to PushTasks or PullTasks directly, because the helpers would report the
// failure as a test error.
class FakeCloudStateTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    account = fake.state().addAccount("s@x.cn", "S");
    token = fake.state().tokenFor(account);
  }
  // A failed call is recorded with EXPECT and yields a default response, since gtest's ASSERT
  // macros cannot be used in a function that returns a value.
  PushResponse push(std::vector<PushTask> tasks) {
    PushRequest r;
    r.tasks = std::move(tasks);
    auto p = PushTasks(ctx, token, r);
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : PushResponse{};
  }
  // Only the task cursor is set here. The edge, log and comment cursors keep the defaults of
  // PullRequest, so `since` does not narrow those channels.
  PullResponse pull(int64_t since, int64_t limit = 100) {
    PullRequest r;
    r.since_seq = since;
    r.entity_types_supported = true;
    r.limit = limit;
    auto p = PullTasks(ctx, token, r);
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : PullResponse{};
  }
  std::string account, token;
};

TEST_F(FakeCloudStateTest, NumbersChildrenWithTheSmallestFreeNumberAndPagesTheTaskChannel) {
  // "orphan" names a parent that is neither stored nor in the batch. It is refused alone: the
  // other three are still accepted, in the order they were sent.
  auto r = push({Task("root", std::nullopt, "Inbox", 10), Task("a", "root", "A", 11), Task("b", "root", "B", 12),
                 Task("orphan", "nowhere", "X", 13)});
  ASSERT_EQ(r.accepted->size(), 3u);
  EXPECT_FALSE(r.accepted->at(0).display_id.has_value());
  EXPECT_EQ(r.accepted->at(1).display_id, 1);
  EXPECT_EQ(r.accepted->at(2).display_id, 2);
  ASSERT_EQ(r.rejected->size(), 1u);
  EXPECT_EQ(r.rejected->at(0).reason, "parent_not_found");
  EXPECT_EQ(fake.state().ownerRoot(account), "root");

  // Three stored tasks with a limit of 2 split into root and a, then b. The second pull must start
  // from next_seq of the first, or the pages would overlap or skip.
  auto page = pull(0, 2);
  ASSERT_EQ(page.tasks->size(), 2u);
  EXPECT_TRUE(page.has_more);
  auto rest = pull(page.next_seq, 2);
  ASSERT_EQ(rest.tasks->size(), 1u);
  EXPECT_FALSE(rest.has_more);
  EXPECT_EQ(rest.tasks->at(0).uuid, "b");
  EXPECT_EQ(rest.tasks->at(0).root_uuid, "root");
  EXPECT_EQ(rest.tasks->at(0).depth, 1);
  EXPECT_EQ(rest.owner_root_uuid, "root");

  auto head = HeadTasks(ctx, token);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->task_seq, rest.next_seq);
}

TEST_F(FakeCloudStateTest, MergesFieldsByStampAndAcceptsARepeatedBatchOnce) {
  push({Task("root", std::nullopt, "Inbox", 10), Task("a", "root", "new title", 50)});
  // An older edit of the title loses; its stamp is kept out.
  auto older = Task("a", "root", "old title", 20);
  // The change id is "a-20", not seen before, so the push is not taken for a repeat and the title
  // is decided by the stamps alone: 20 loses to 50.
  push({older});
  auto t = fake.state().task(account, "a");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["title"], "new title");
  EXPECT_EQ((*t)["field_hlc"]["title"], "50.0.n1");
  // A newer one wins.
  push({Task("a", "root", "newest", 60)});
  EXPECT_EQ((*fake.state().task(account, "a"))["title"], "newest");

  // An update of a known task also reports created as false, so the unchanged seq is what shows
  // that the repeat wrote nothing. A new seq would make other devices pull the task again.
  const int64_t seqBefore = (*fake.state().task(account, "a"))["seq"];
  auto again = push({Task("a", "root", "newest", 60)});  // same change id
  EXPECT_FALSE(again.accepted->at(0).created);
  EXPECT_EQ((*fake.state().task(account, "a"))["seq"], seqBefore);
}

TEST_F(FakeCloudStateTest, AMovedTaskTakesItsSubtreeIntoTheNewRoot) {
  // Starts with r1 > a > b > c beside r2 > x. Numbers are handed out per root, so a and x can both
  // hold 1 until the move brings them together.
  push({Task("r1", std::nullopt, "One", 10), Task("r2", std::nullopt, "Two", 11), Task("x", "r2", "X", 12),
        Task("a", "r1", "A", 13), Task("b", "a", "B", 14), Task("c", "b", "C", 15)});
  // Marks the end of the task channel before the move, so the later pull returns just what the
  // move touched.
  const int64_t before = pull(0).next_seq;
  // Only the moved task is sent; its children follow on the server.
  push({Task("a", "x", "A", 20)});
  struct Want {
    const char* uuid;
    int64_t depth;
  };
  // Seeded with the number of x, which already lives in r2; each insert below fails if a moved
  // task reuses a number taken there.
  std::set<int64_t> numbers = {(*fake.state().task(account, "x"))["display_id"].get<int64_t>()};
  // x sits at depth 1, so a lands at 2 and its descendants at 3 and 4.
  for (const Want& w : std::vector<Want>{{"a", 2}, {"b", 3}, {"c", 4}}) {
    auto t = fake.state().task(account, w.uuid);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["root_uuid"], "r2") << w.uuid;
    EXPECT_EQ((*t)["depth"], w.depth) << w.uuid;
    EXPECT_TRUE(numbers.insert((*t)["display_id"].get<int64_t>()).second) << w.uuid << " numbered twice in r2";
  }
  auto page = pull(before);
  std::vector<std::string> got;
  for (const auto& t : *page.tasks) got.push_back(t.uuid);
  // The order matters too: the moved task comes first and its descendants follow from the top
  // down, so a parent arrives before its child. The untouched x is absent.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));

  // Within one root only the depths change, and the numbers stay.
  const auto bNumber = (*fake.state().task(account, "b"))["display_id"];
  // Moving a from under x to directly under r2 lifts the subtree by one level: b goes from 3 to 2
  // and c from 4 to 3. Stamp 30 is needed to beat the 20 of the previous move.
  push({Task("a", "r2", "A", 30)});
  EXPECT_EQ((*fake.state().task(account, "b"))["depth"], 2);
  EXPECT_EQ((*fake.state().task(account, "c"))["depth"], 3);
  EXPECT_EQ((*fake.state().task(account, "b"))["display_id"], bNumber);
}

TEST_F(FakeCloudStateTest, KeepsEdgesLogsCommentsAndTagsOnTheirOwnChannels) {
  push({Task("root", std::nullopt, "Inbox", 10), Task("a", "root", "A", 11), Task("b", "root", "B", 12)});
  PushRequest r;
  // Field by field: GCC 12 takes the strings of a braced edge for maybe uninitialised.
  auto edge = [](std::string to, std::string change) {
    PushEdge e;
    e.task_uuid = "a";
    e.depends_on_uuid = std::move(to);
    e.type = "FS";
    e.hlc.ms = 20;
    e.hlc.node = "n1";
    e.client_change_id = std::move(change);
    return e;
  };
  r.edges.push_back(edge("b", "e1"));
  r.edges.push_back(edge("ghost", "e2"));
  ChangeLogComb log;
  log.uuid = "log-1";
  log.task_uuid = "a";
  // Forty days before the fake's default clock, old enough for the PurgeLogs call below to take
  // it. The LL is needed because 40 * 86400000 is 3456000000, beyond a 32-bit int.
  log.created_at = 1718000000000 - 40LL * 86400000;
  r.change_logs = {log};
  PushComment ok, big;
  ok.c.uuid = "c1";
  ok.c.task_uuid = "a";
  ok.c.content = "hi";
  ok.c.hlc = {21, 0, "n1"};
  // Copies the valid comment so that, apart from its uuid, the oversized content is the only
  // difference and so the only cause of the refusal.
  big.c = ok.c;
  big.c.uuid = "c2";
  big.c.content = std::string(5000, 'x');
  r.comments = {ok, big};
  PushTag tag;
  tag.t = {"tag-1", "work", "#f00", std::nullopt, {22, 0, "n1"}};
  r.tags = {tag};
  auto p = PushTasks(ctx, token, r);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->edge_accepted->size(), 1u);
  EXPECT_EQ(p->edge_rejected->at(0).reason, "endpoint_not_found");
  EXPECT_EQ(p->log_accepted->size(), 1u);
  EXPECT_EQ(p->comment_rejected->at(0).v.reason, "content_too_large");
  EXPECT_TRUE(p->tags->at(0).v.accepted);

  auto all = pull(0);
  EXPECT_EQ(all.edges->size(), 1u);
  EXPECT_EQ(all.logs->size(), 1u);
  EXPECT_EQ(all.comments->size(), 1u);
  EXPECT_EQ(all.tags->size(), 1u);
  // Each channel counts its own sequence, so a caught-up client has to hand back four separate
  // cursors; one cursor cannot stand in for another.
  PullRequest after;
  after.edge_since_seq = all.edge_next_seq;
  after.log_since_seq = all.log_next_seq;
  after.comment_since_seq = all.comment_next_seq;
  after.since_seq = all.next_seq;
  auto none = PullTasks(ctx, token, after);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->tasks->empty());
  EXPECT_TRUE(none->edges->empty());
  EXPECT_TRUE(none->logs->empty());
  EXPECT_TRUE(none->comments->empty());

  auto purged = PurgeLogs(ctx, token, 30);
  ASSERT_TRUE(purged);
  EXPECT_EQ(purged->deleted, 1);
  // The purge watermark is also passed on by later pulls, which lets a device that did not ask for
  // the purge learn of it.
  EXPECT_EQ(pull(0).logs_purged_before_ms, purged->watermark_ms);
}

TEST_F(FakeCloudStateTest, CapabilitySwitchesAndTokensDecideWhatIsAnswered) {
  // Changes a copy, so nothing takes effect until setCapabilities, and the switches not named here
  // keep their values.
  auto caps = fake.state().capabilities();
  caps.edges = false;
  caps.head = false;
  fake.state().setCapabilities(caps);
  auto p = pull(0);
  EXPECT_FALSE(p.edge_supported);
  // A switched-off kind is left out of the reply altogether, which differs from an empty list
  // meaning that there are no edges.
  EXPECT_FALSE(p.edges.has_value());
  auto head = HeadTasks(ctx, token);
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().is(ErrMethodNotFound));

  fake.state().revokeToken(token);
  auto out = PullTasks(ctx, token, PullRequest{});
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is(ErrUnauthorized));

  // Scripted replies go in front of the state.
  token = fake.state().tokenFor(account);
  fake.script("Task.Pull", fakes::Reply::Code(2, "busy", Json{{"retry_after_s", 3}}));
  auto limited = PullTasks(ctx, token, PullRequest{});
  ASSERT_FALSE(limited);
  EXPECT_EQ(ErrorAs<RateLimitedError>(limited.error())->RetryAfterS, 3);
  // The scripted reply was used up by the call before, so this one reaches the state again.
  EXPECT_TRUE(PullTasks(ctx, token, PullRequest{}));

  // A reply with a condition lets the requests before the one it waits for
  // through to the state; dropped replies answer nothing.
  fakes::Reply forLimit50 = fakes::Reply::Code(7, "refused");
  // A request without a limit reads as 0 and does not match. The pull with limit 10 thus leaves
  // the reply waiting, the first with 50 consumes it, and the second with 50 succeeds.
  forLimit50.when = [](const fakes::RecordedCall& c) { return c.params.value("limit", 0) == 50; };
  fake.script("Task.Pull", forLimit50);
  (void)pull(0, 10);  // the state answers it
  PullRequest fifty;
  fifty.limit = 50;
  EXPECT_FALSE(PullTasks(ctx, token, fifty));
  EXPECT_TRUE(PullTasks(ctx, token, fifty));
  fake.script("Task.Pull", fakes::Reply::Code(7, "refused"));
  fake.script("Task.Pull", fakes::Reply::Code(7, "refused"));
  EXPECT_EQ(fake.unscript("Task.Pull"), 2u);
  EXPECT_TRUE(PullTasks(ctx, token, fifty));
}

TEST_F(FakeCloudStateTest, TombstonePurgeFreesTheNumberAndRunsAsAJob) {
  push({Task("root", std::nullopt, "Inbox", 10), Task("a", "root", "A", 11)});
  auto del = Task("a", "root", "A", 30);
  // A deletion is an ordinary field merged by stamp, so it needs its own field_hlc entry next to
  // the value.
  del.fields["deleted_at_ms"] = 1718000000000;
  del.field_hlc["deleted_at_ms"] = "30.0.n1";
  push({del});
  auto job = PurgeTombstonesAsync(ctx, token, 200);
  ASSERT_TRUE(job);
  auto st = JobStatus(ctx, token, job->job_uuid);
  ASSERT_TRUE(st);
  // Asked once without polling: the fake has the job's result ready by the first status call.
  EXPECT_EQ(st->status, 2);
  EXPECT_EQ(Json::parse(st->result)["demoted"], 1);
  // The purged task can still be looked up; it is marked with a purge time instead of being
  // erased.
  EXPECT_GT((*fake.state().task(account, "a"))["purged_at_ms"].get<int64_t>(), 0);
  // The number 1 that a held is free again, so c gets 1 rather than 2.
  auto next = push({Task("c", "root", "C", 40)});
  EXPECT_EQ(next.accepted->at(0).display_id, 1);
}

}  // namespace
}  // namespace vostrel::cloud
