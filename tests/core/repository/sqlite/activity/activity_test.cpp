/*
 * Exercises the message box, navigation, RPC call, upload and fence log repositories against the
 * fixture's SQLite database. The tests write through a repository, then read back through its own
 * queries or with raw SQL through the fixture's count and number helpers, so that a wrong write
 * and a wrong read do not hide each other. Most times are picked by hand, because windows, cursors
 * and buckets turn on single milliseconds. Where a test names a row id such as 3 or 7, it relies
 * on the table being empty at the start and on the order of its inserts.
 */
#include "core/repository/sqlite/activity/activity_repo.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/clock.h"
#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/db_fixture.h"
#include "tests/core/repository/sqlite/activity/common.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;
using vostrel::testing::LogCapture;


class ActivityTest : public DbFixture {};

// ---- message box -------------------------------------------------------------

class MsgBoxTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // The repository is built on the fixture's db, so the base set-up has to come first.
    box = std::make_shared<MsgBoxRepo>(db);
  }
  // Insert fills in the UUID and the ID on the message it is given, so the returned copy
  // identifies the stored row. A failure is recorded with EXPECT because ASSERT cannot leave a
  // function that returns a value.
  domain::MsgBox put(const std::string& owner, int64_t at) {
    domain::MsgBox m;
    m.Kind = "notice";
    m.Title = fmt::format("t{}", at);
    m.OwnerUUID = owner;
    m.CreatedAt = at;
    EXPECT_TRUE(box->Insert(ctx, m));
    return m;
  }
  std::shared_ptr<MsgBoxRepo> box;
};

TEST_F(MsgBoxTest, CapsEachOwnerValueAtTwoHundredDroppingTheOldest) {
  // Alice is filled to exactly 200 rows, at times 1000 to 1199, so the next insert for her is the
  // first that has to trim.
  for (int i = 0; i < 200; ++i) put("alice", 1000 + i);
  for (int i = 0; i < 5; ++i) put("", 10 + i);  // shared entries, older than all of alice's
  // Together with the shared rows this is older than anything of alice's, so a trim that ignored
  // the owner would take one of these six first.
  put("bob", 1);
  // Capturing starts after the fill, so the one trim line counted below comes from the insert at
  // 5000.
  LogCapture logs;
  const auto newest = put("alice", 5000);
  EXPECT_EQ(number("SELECT COUNT(*) FROM msg_box WHERE owner_uuid = 'alice'"), 200);
  // The row at 1000 was alice's oldest, and it is the one that made room.
  EXPECT_EQ(number("SELECT COUNT(*) FROM msg_box WHERE owner_uuid = 'alice' AND created_at = 1000"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM msg_box WHERE owner_uuid = ?", {newest.OwnerUUID}), 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM msg_box WHERE owner_uuid IN ('', 'bob')"), 6);
  EXPECT_EQ(logs.Count("msg_box_repo trimmed"), 1);
  EXPECT_EQ(newest.UUID.size(), 21u);
}

TEST_F(MsgBoxTest, OwnersShareEmptyOwnerEntries) {
  const auto shared = put("", 10);
  put("alice", 20);
  const auto bobs = put("bob", 30);
  // Alice sees her own row and the shared one but not bob's, newest first. A limit of 0 does not
  // mean an empty list.
  auto list = box->List(ctx, "alice", 0).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Title, "t20");
  EXPECT_EQ(box->UnreadCount(ctx, "alice").value(), 2);
  EXPECT_EQ(box->MarkAllRead(ctx, "alice").value(), 2);
  // Bob started with two unread entries, his own and the shared one; alice's call took the shared
  // one from him.
  EXPECT_EQ(box->UnreadCount(ctx, "bob").value(), 1);  // the shared entry is read for everyone
  // A delete reaches the rows the owner can see: bob's id is passed over with a count of 0 and no
  // error, while the shared row goes although alice does not own it.
  EXPECT_EQ(box->DeleteByIDs(ctx, "alice", {bobs.ID}).value(), 0);
  EXPECT_EQ(box->DeleteByIDs(ctx, "alice", {shared.ID}).value(), 1);
  // An empty id list succeeds and deletes nothing.
  EXPECT_EQ(box->DeleteByIDs(ctx, "alice", {}).value(), 0);
}

TEST_F(MsgBoxTest, FailedInsertLeavesNothing) {
  const auto first = put("alice", 1);
  domain::MsgBox dup;
  // The reused UUID is what makes the insert fail; owner and time play no part.
  dup.UUID = first.UUID;
  dup.Kind = "k";
  dup.Title = "t";
  auto st = box->Insert(ctx, dup);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("insert msg_box: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM msg_box"), 1);
}

// ---- navigation ----------------------------------------------------------------

TEST_F(ActivityTest, NavigationPagesStatsAndDays) {
  NavLogRepo nav(db);
  const int64_t since = 1700000000000;
  struct Ev {
    std::string type, route, action;
    int64_t at;
  };
  // The times sit on both sides of the day boundary: since + kDay - 1 is the last millisecond of
  // day 0 and since + kDay the first of day 1.
  for (const auto& e : std::vector<Ev>{{"page_enter", "/b", "", since},
                                       {"page_enter", "/b", "", since + kDay - 1},
                                       {"page_enter", "/a", "", since + kDay},
                                       {"page_leave", "/a", "", since + 5},
                                       {"page_leave", "/a", "", since + 6},
                                       {"action", "/a", "save", since + 3 * kDay}}) {
    // A given id is kept (the caller has answered it); an empty one is made.
    domain::NavLog l;
    // Even times bring an id and odd ones do not, so four of the six rows keep a given id and two
    // get a generated one.
    const std::string given = e.at % 2 == 0 ? fmt::format("given-{}", e.at) : "";
    l.UUID = given;
    l.EventType = e.type;
    l.Route = e.route;
    l.Action = e.action;
    l.CreatedAt = e.at;
    ASSERT_TRUE(nav.Insert(ctx, l));
    if (given.empty()) {
      EXPECT_EQ(l.UUID.size(), 21u);
    } else {
      EXPECT_EQ(l.UUID, given);
      EXPECT_EQ(nav.GetByUUID(ctx, given)->Route, e.route);
    }
  }
  auto days = nav.GetDailyCounts(ctx, since, since + 10 * kDay).value();
  // Day indexes count from since. Day 0 holds two page_enter rows; its two page_leave rows are not
  // counted, and day 3, which has just an action, does not appear at all.
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].DayIdx, 0);
  EXPECT_EQ(days[0].Count, 2);
  EXPECT_EQ(days[1].DayIdx, 1);

  auto stats = nav.GetTopStats(ctx, since, since + 10 * kDay, 10).value();
  ASSERT_EQ(stats.size(), 3u);  // page_leave never counted
  EXPECT_EQ(stats[0].Route, "/b");
  EXPECT_EQ(stats[1].Route, "/a");
  EXPECT_EQ(stats[1].EventType, "page_enter");  // same count: route, then action order ("" < "save")
  EXPECT_EQ(stats[2].EventType, "action");

  auto all = nav.GetPage(ctx, {since, since + 10 * kDay, 0, 5, 10}).value();  // a cursor at 0 is no cursor
  EXPECT_EQ(all.size(), 6u);
  // all[1] is the second newest row, at since + kDay, so four of the six lie behind it. The cursor
  // row itself is not repeated.
  auto next = nav.GetPage(ctx, {since, since + 10 * kDay, all[1].CreatedAt, all[1].ID, 10}).value();
  EXPECT_EQ(next.size(), 4u);
  EXPECT_TRUE(nav.GetByUUID(ctx, "none").error().is(repository::ErrNotFound));
  EXPECT_EQ(nav.GetByUUID(ctx, all[0].UUID)->Action, "save");
  // The bound is exclusive: the row at exactly since + kDay stays, and the four rows of day 0 go.
  EXPECT_EQ(nav.DeleteByCreatedBefore(ctx, since + kDay).value(), 4);
}

// A page after a cursor holds the window's rows older than it, newest first,
// ties in time by id: cursors inside the window (on a tie, between ties, on
// the oldest row), at its ends and beyond them; a cursor time of 0 is none.
TEST_F(ActivityTest, LogPagesAfterACursorHoldTheWindowsOlderRows) {
  NavLogRepo nav(db);
  // Inserted into an empty table, these get ids 1 to 8 in order, so the ties are ids 2 to 4 at
  // time 200 and ids 6 and 7 at time 400.
  const int64_t at[] = {100, 200, 200, 200, 300, 400, 400, 500};
  for (int64_t t : at) {
    domain::NavLog l;
    l.EventType = "action";
    l.CreatedAt = t;
    ASSERT_TRUE(nav.Insert(ctx, l));
  }
  // This page without a cursor is the reference: each case filters it in memory and so inherits
  // its order, ids 8 down to 1.
  const auto all = nav.GetPage(ctx, {0, 10000, 0, 0, 100}).value();
  ASSERT_EQ(all.size(), 8u);
  struct Case {
    int64_t since, until, cursorAt, cursorID;
  };
  const std::vector<Case> cases = {
      {0, 10000, 400, 7},  {0, 10000, 400, 6}, {0, 10000, 200, 3}, {0, 10000, 200, 2},  {0, 10000, 100, 1},
      {0, 10000, 250, 99}, {150, 450, 400, 7}, {150, 450, 450, 0}, {150, 450, 900, 1},  {150, 450, 200, 2},
      {150, 450, 150, 0},  {150, 450, 120, 5}, {0, 10000, 0, 5},   {0, 10000, 501, 0},
  };
  for (const Case& c : cases) {
    // For the window 150 to 450 and the cursor 400/7 this yields 6, 5, 4, 3, 2: id 7 is the cursor
    // itself, id 8 lies past the window and id 1 before it.
    std::vector<int64_t> want;
    for (const auto& l : all)
      if (l.CreatedAt >= c.since && l.CreatedAt < c.until &&
          (c.cursorAt <= 0 || l.CreatedAt < c.cursorAt || (l.CreatedAt == c.cursorAt && l.ID < c.cursorID)))
        want.push_back(l.ID);
    // The large limit must come first, because the pass with limit 2 cuts want down in place and a
    // later pass would compare against the shortened list.
    for (const int64_t limit : {100, 2}) {
      std::vector<int64_t> got;
      const auto page = nav.GetPage(ctx, {c.since, c.until, c.cursorAt, c.cursorID, limit}).value();
      for (const auto& l : page) got.push_back(l.ID);
      if (static_cast<int64_t>(want.size()) > limit) want.resize(static_cast<size_t>(limit));
      EXPECT_EQ(got, want) << c.since << ".." << c.until << " after " << c.cursorAt << "/" << c.cursorID << " limit "
                           << limit;
    }
  }
}

// ---- RPC calls -------------------------------------------------------------------

TEST_F(ActivityTest, RpcCallsBatchTopAndSeries) {
  RpcCallLogRepo rpc(db);
  const int64_t since = 1700000000000;
  std::vector<domain::RpcCallLog> logs;
  // The leading 0 and empty string leave the row id and UUID to the repository; a missing duration
  // is kept apart from a duration of 0.
  auto call = [&](std::string module, std::string method, int64_t at, std::optional<int64_t> dur) {
    logs.push_back({0, "", std::move(module), std::move(method), at, dur});
  };
  call("task", "get", since + 1, 10);
  call("task", "get", since + 2, 30);
  call("task", "list", since + 3, 100);
  call("sync", "push", since + 4, std::nullopt);
  call("task", "get", since + 3600000, std::nullopt);
  // One log brings its own UUID and four do not. The batch has to keep the first and give the
  // others distinct ones, hence five distinct values below.
  logs[0].UUID = "kept";
  ASSERT_TRUE(rpc.InsertBatch(ctx, logs));
  EXPECT_EQ(rpc.GetByUUID(ctx, "kept")->Method, "get");
  EXPECT_EQ(count("SELECT COUNT(DISTINCT uuid) FROM rpc_call_log"), 5);

  auto byDuration = rpc.TopFunctions(ctx, since, since + kDay, 10, "duration_desc").value();
  ASSERT_EQ(byDuration.size(), 3u);
  // The single list call took 100 ms, which puts it ahead of get, whose known durations are 10 and
  // 30.
  EXPECT_EQ(byDuration[0].Method, "list");
  EXPECT_EQ(byDuration.back().Method, "push");  // no duration at all: last
  EXPECT_FALSE(byDuration.back().AvgDurationMs.has_value());
  auto byCount = rpc.TopFunctions(ctx, since, since + kDay, 10, "count_desc").value();
  // All three get calls count here, including the one that has no duration.
  EXPECT_EQ(byCount[0].Count, 3);
  // An unknown sort is refused with an error that quotes it, not replaced by a default.
  auto bad = rpc.TopFunctions(ctx, since, since + kDay, 10, "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "topOrderClause: unsupported sort \"\"");

  auto series = rpc.LatencySeries(ctx, "task", "get", since, since + kDay, 3600000).value();
  // Buckets are an hour wide and start at since. The calls at +1 and +2 share the first, averaging
  // (10 + 30) / 2 = 20; the call at +3600000 opens the second, which exists although it has no
  // average. Hours without calls give no entry.
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].BucketStart, since);
  EXPECT_EQ(series[0].AvgDurationMs, 20);
  EXPECT_EQ(series[1].BucketStart, since + 3600000);
  EXPECT_FALSE(series[1].AvgDurationMs.has_value());

  // A before-time of 0 with an id still applies the cursor.
  EXPECT_TRUE(rpc.GetRecentPage(ctx, since, since + kDay, 10, 0, 5).value().empty());
  // With both the time and the id at 0 there is no cursor, so all five rows come back.
  EXPECT_EQ(rpc.GetRecentPage(ctx, since, since + kDay, 10, 0, 0).value().size(), 5u);

  // A batch size of 0 is an error, and the unchanged count shows that nothing was deleted.
  EXPECT_FALSE(rpc.DeleteBatchBefore(ctx, since + kDay, 0));
  EXPECT_EQ(count("SELECT COUNT(*) FROM rpc_call_log"), 5);
  // Three rows lie before since + 4, but the batch size of 2 stops the delete after the two
  // oldest, so the row at since + 3 survives along with the two later ones.
  EXPECT_EQ(rpc.DeleteBatchBefore(ctx, since + 4, 2).value(), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM rpc_call_log WHERE created_at <= ?", {since + 2}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rpc_call_log"), 3);
}

TEST_F(ActivityTest, ManyRowsGoInAsOneAtomicBatch) {
  RpcCallLogRepo rpc(db);
  std::vector<domain::RpcCallLog> logs(20000);
  for (size_t i = 0; i < logs.size(); ++i) logs[i] = {0, "", "m", "x", static_cast<int64_t>(i + 1), 1};
  ASSERT_TRUE(rpc.InsertBatch(ctx, logs));
  EXPECT_EQ(count("SELECT COUNT(*) FROM rpc_call_log"), 20000);
  std::vector<domain::RpcCallLog> clash(20000);
  for (size_t i = 0; i < clash.size(); ++i) clash[i] = {0, "", "m", "y", 1, 1};
  // InsertBatch has written the generated UUIDs back into logs; without that this would copy an
  // empty id and there would be no clash.
  clash.back().UUID = logs.front().UUID;  // fails in the last statement
  EXPECT_FALSE(rpc.InsertBatch(ctx, clash));
  // The count has not moved, so the rows ahead of the clashing one were rolled back with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rpc_call_log"), 20000);
}

// The call log is written by a flusher on its own clock: under a scripted source its rows take no
// draw, so the record ids the requests draw stay the same from run to run.
TEST_F(ActivityTest, TheCallLogsRowsTakeNoScriptedDraw) {
  RpcCallLogRepo rpc(db);
  std::atomic<int> next{0};
  // The installed source refers to the local counter next, so it must be taken out again before
  // this test returns by any path.
  base::InstallScriptedRandomSource([&next](std::span<uint8_t> out) {
    for (uint8_t& b : out) b = static_cast<uint8_t>(next++);
  });
  std::vector<domain::RpcCallLog> logs(3);
  for (size_t i = 0; i < logs.size(); ++i) logs[i] = {0, "", "Task", "Get", static_cast<int64_t>(i + 1), 1};
  // The results go into locals and are checked after the source is removed: an ASSERT placed here
  // could return early and leave the source installed with a dangling reference.
  const bool written = bool(rpc.InsertBatch(ctx, logs));
  const int drawn = next.load();
  base::InstallScriptedRandomSource({});
  ASSERT_TRUE(written);
  EXPECT_EQ(drawn, 0);
  // Without any scripted draw the three generated ids still have to differ.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT uuid) FROM rpc_call_log"), 3);
}

// ---- uploads and fence ----------------------------------------------------------

TEST_F(ActivityTest, UploadBucketsNeedAPositiveWidth) {
  CosUploadLogRepo cos(db);
  for (int64_t at : {1000, 1999, 2000, 5000}) {
    domain::CosUploadLog l;
    l.Source = "avatar";
    l.Status = "ok";
    l.CreatedAt = at;
    ASSERT_TRUE(cos.Insert(ctx, l));
  }
  auto buckets = cos.GetBucketCounts(ctx, 1000, 6000, 1000).value();
  // Bucket indexes are (time - 1000) / 1000: 1000 and 1999 fall in 0, 2000 in 1 and 5000 in 4. The
  // empty buckets 2 and 3 are left out, which is why the third entry has index 4.
  ASSERT_EQ(buckets.size(), 3u);
  EXPECT_EQ(buckets[0].Count, 2);
  EXPECT_EQ(buckets[2].BucketIdx, 4);
  // A width of 0 cannot divide the range, and comes back as an error that names the value.
  auto bad = cos.GetBucketCounts(ctx, 1000, 6000, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "cos_upload_log_repo: bucketMs must be > 0, got 0");
  EXPECT_EQ(cos.GetPage(ctx, {0, 10000, 2000, 3, 10})->size(), 2u);  // the row at 2000 is id 3

  ContentFenceLogRepo fence(db);
  std::vector<domain::ContentFenceLog> hits(2);
  for (auto& h : hits) h.Word = "w";
  ASSERT_TRUE(fence.Append(ctx, hits));
  // One past the fixture's current time, so that a row stamped at this very moment would still
  // fall before the bound.
  EXPECT_EQ(fence.DeleteByCreatedBefore(ctx, now() + 1).value(), 2);
}

}  // namespace
}  // namespace vostrel::sqlite
