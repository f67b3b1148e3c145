/*
 * Checks how task stamps are made, stored and compared, and how the sort clause for top lists is
 * built. A stamp is milliseconds, counter and node, compared in that order. The repository's clock
 * starts from the highest stamp in the tables, its stamps are written to a task's row and to the
 * JSON map of its fields, and those stored values in turn push later stamps upwards. Tests of the
 * clock and of row writes use the database fixture; the others call free functions directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/base/gofmt.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/activity/task_top_order.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Tests must seed their stamps before the first clockOf call, because the starting point is taken
// from the tables when the clock is made.
class TaskClockTest : public TaskRepoTest {};

TEST_F(TaskClockTest, EmptyDatabaseStartsAtTheWallClock) {
  auto clock = Must(repo_->clockOf(ctx()));
  const domain::HLC h = clock->Now(ctx());
  EXPECT_EQ(h.MS, now());
  EXPECT_EQ(h.Counter, 0);
  // The node part comes from the settings table, so stamps made on this database carry the same
  // node as long as that setting stays.
  EXPECT_EQ(h.Node, text("SELECT value FROM settings WHERE key = 'sync_node_id'"));
  EXPECT_EQ(h.Node.size(), 8u);
}

TEST_F(TaskClockTest, SeedIsTheHighestStampOfTasksDependenciesAndComments) {
  // This row has the largest counter, 9, but an earlier time; it must lose, because the counter
  // only decides between equal milliseconds.
  add(aTask("T").stamped(now() + 1000, 9, "x"));
  addEdge("T", "U");
  exec("UPDATE task_dependencies SET hlc_ms = ?, hlc_counter = 2", {now() + 5000});
  exec(
      "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, hlc_ms, hlc_counter) "
      "VALUES ('c', 'T', 'x', 1, 1, ?, 1)",
      {now() + 5000});
  exec("INSERT INTO tags (uuid, name, created_at, updated_at, hlc_ms) VALUES ('g', 'g', 1, 1, ?)", {now() + 9000});
  auto clock = Must(repo_->clockOf(ctx()));
  const domain::HLC h = clock->Now(ctx());
  // The dependency at 5000 ms ahead with counter 2 beats the comment at the same time with counter
  // 1. The wall clock is behind that, so the time is held and the counter goes from 2 to 3.
  EXPECT_EQ(h.MS, now() + 5000) << "a peer ahead holds the clock until real time passes it; tags do not count";
  EXPECT_EQ(h.Counter, 3);
}

TEST_F(TaskClockTest, RacingFirstCallersShareOneClockAndSetClockResets) {
  std::vector<std::shared_ptr<domain::Clock>> got(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock; the index is captured by
  // value because the loop goes on changing it.
  for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = Must(repo_->clockOf(ctx())); });
  for (auto& t : threads) t.join();
  for (const auto& c : got) EXPECT_EQ(c, got.front());
  repo_->SetClock(ctx(), nullptr);
  // The vector still owns the first clock, so the new one cannot be given the same address and the
  // pointers are sure to differ.
  EXPECT_NE(Must(repo_->clockOf(ctx())), got.front());
}

TEST(FieldStampsTest, BuildFieldHLCGivesAllSixteenKeysOneStamp) {
  const base::Ctx ctx;
  const std::string text = BuildFieldHLC(ctx, domain::HLC{1718000000000, 3, "node0001"});
  const auto j = nlohmann::json::parse(text);
  ASSERT_EQ(j.size(), 16u);
  for (std::string_view k : kFieldHLCKeys) EXPECT_EQ(j[std::string(k)], "1718000000000.3.node0001") << k;
  EXPECT_THAT(text, StartsWith(R"({"assignee_uuid":)")) << "keys in ascending byte order";
}

TEST(FieldStampsTest, BuildFieldHLCWritesWhatTheEncoderWrites) {
  const base::Ctx ctx;
  // Nodes a settings file could hold: plain, and with what JSON must escape or
  // cannot hold (an invalid byte sequence encodes as "{}").
  const std::string nodes[] = {"node0001", "n o-_.:~", "q\"uote", "back\\slash", "tab\there", "节点", "\xff\xfe", ""};
  for (const std::string& node : nodes) {
    SCOPED_TRACE(node);
    const domain::HLC stamp{1718000000000, 12, node};
    // The same stamps go through the general encoder as a reference. The two results must agree
    // byte for byte, including the escaping of odd node names.
    FieldStamps m;
    for (std::string_view k : kFieldHLCKeys) m.emplace(std::string(k), stamp.String());
    EXPECT_EQ(BuildFieldHLC(ctx, stamp), encodeFieldHLC(m));
  }
}

TEST(FieldStampsTest, MaxFieldStamp) {
  const base::Ctx ctx;
  struct Case {
    std::string text;
    bool found;
    std::string stamp;  // or the error's start
  };
  // An empty object, null and an empty stamp mean that nothing was found, which is not an error;
  // empty text, a non-object, a number or a malformed stamp is. In the fourth case 5.2.m wins over
  // 5.1.n by its counter and over 4.9.z by its time, and in the fifth the node decides.
  const std::vector<Case> cases = {
      {"{}", false, ""},
      {"null", false, ""},
      {R"({"title":""})", false, ""},
      {R"({"title":"5.1.n","status":"5.2.m","star":"4.9.z"})", true, "5.2.m"},
      {R"({"title":"5.1.a","status":"5.1.z"})", true, "5.1.z"},
      {"", false, R"(parse field_hlc "": )"},
      {"[1]", false, R"(parse field_hlc "[1]": )"},
      {R"({"title":5})", false, R"(parse field_hlc "{\"title\":5}": )"},
      {R"({"title":"1.2"})", false, R"(parse field_hlc[title] "1.2": )"},
  };
  for (const Case& c : cases) {
    auto m = maxFieldStamp(ctx, c.text);
    // Expected errors are recognized by their first word, which works because a stamp starts with
    // a digit.
    const bool wantError = c.stamp.starts_with("parse");
    ASSERT_EQ(m.has_value(), !wantError) << c.text;
    if (wantError) {
      EXPECT_THAT(m.error().message(), StartsWith(c.stamp)) << c.text;
      continue;
    }
    EXPECT_EQ(m->found, c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(m->stamp.String(), c.stamp) << c.text;
    }
  }
}

TEST(FieldStampsTest, NextParentStatsStampIsLaterThanEverythingTheRowHolds) {
  const base::Ctx ctx;
  int64_t wall = 1000;
  // The wall time stays at 1000, below every stamp used here, so the results are decided by the
  // stored stamps alone.
  domain::Clock clock(0, 0, "me", [&] { return wall; });
  // The title's 3000.4 is later than the row's 2000.1, so the next stamp is 3000.5 with the
  // clock's own node.
  auto next = nextParentStatsStamp(ctx, clock, {2000, 1, "p"}, R"({"title":"3000.4.p"})");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->String(), "3000.5.me");
  // Empty field text is accepted here and leaves only the row's stamp to pass, whereas
  // maxFieldStamp reports it as an error.
  auto fromRow = nextParentStatsStamp(ctx, clock, {9000, 0, "p"}, "");
  EXPECT_EQ(fromRow->String(), "9000.1.me");
  auto bad = nextParentStatsStamp(ctx, clock, {9500, 0, "p"}, R"({"title":"x"})");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), StartsWith("parse field_hlc[title]"));
  EXPECT_EQ(clock.Now(ctx).String(), "9500.1.me") << "the row stamp was observed before the failure";
}

TEST_F(TaskClockTest, StampFieldsSetsTheKeysAndKeepsTheOthers) {
  add(aTask("T").stamped(5, 0, "old", R"({"title":"5.0.old"})"));
  const std::array<std::string_view, 2> keys = {"status", "progress"};
  // This stamp is later than the row's 5.0, so it is written exactly as passed in. The title is
  // not among the keys and keeps its old stamp.
  const domain::HLC stamp{now(), 2, "me"};
  Must(db_->transaction(ctx(), [&](Tx& tx) { return repo_->stampFieldsTx(ctx(), tx, "T", keys, stamp, "cid"); }));
  EXPECT_EQ(text("SELECT field_hlc FROM tasks WHERE uuid = 'T'"),
            base::Sprintf(R"({"progress":"%d.2.me","status":"%d.2.me","title":"5.0.old"})", now(), now()));
  const OwnedRow r =
      row("SELECT hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id FROM tasks WHERE uuid = 'T'");
  EXPECT_EQ(r.int64(0), now());
  EXPECT_EQ(r.int64(1), 2);
  EXPECT_EQ(r.text(2), "me");
  EXPECT_EQ(r.int64(3), 1);
  EXPECT_EQ(r.text(4), "cid");
}

TEST_F(TaskClockTest, StampFieldsFailures) {
  add(aTask("BAD").stamped(0, 0, "", "[]"));
  const std::array<std::string_view, 1> keys = {"title"};
  const std::span<const std::string_view> none;
  const domain::HLC stamp{now(), 0, "me"};
  // With no keys the call succeeds even for a task that does not exist; the same task with one key
  // gives ErrNoRows.
  Must(db_->transaction(ctx(), [&](Tx& tx) { return repo_->stampFieldsTx(ctx(), tx, "missing", none, stamp, "c"); }));
  auto missing =
      db_->transaction(ctx(), [&](Tx& tx) { return repo_->stampFieldsTx(ctx(), tx, "missing", keys, stamp, "c"); });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrNoRows));
  // The stored text is valid JSON but an array, so there is no map to add the key to and the write
  // is refused.
  auto bad = db_->transaction(ctx(), [&](Tx& tx) { return repo_->stampFieldsTx(ctx(), tx, "BAD", keys, stamp, "c"); });
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), StartsWith(R"(parse field_hlc "[]": )"));
  // The failed call leaves the task without a pending state, so the row is as it was.
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'BAD'"), 0);
}

TEST(TopOrderClauseTest, OrdersBySortThenTieBreak) {
  const base::Ctx ctx;
  // SQLite puts NULLs first in an ascending sort. The extra IS NULL term is 0 for known durations
  // and 1 for missing ones, which moves the missing ones to the end in both directions.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"count_asc", "count ASC, scene ASC"},
      {"count_desc", "count DESC, scene ASC"},
      {"duration_asc", "(avg_duration_ms IS NULL) ASC, avg_duration_ms ASC, scene ASC"},
      {"duration_desc", "(avg_duration_ms IS NULL) ASC, avg_duration_ms DESC, scene ASC"},
  };
  for (const auto& [sort, want] : cases) EXPECT_EQ(Must(topOrderClause(ctx, sort, "scene ASC")), want) << sort;
  // Sort names must match exactly: an empty name, other letter case or trailing text gives an
  // error that quotes the name.
  for (std::string bad : {"", "COUNT_ASC", "count_asc; DROP TABLE x"}) {
    auto r = topOrderClause(ctx, bad, "scene ASC");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "topOrderClause: unsupported sort " + base::Quote(bad));
  }
}

}  // namespace
}  // namespace vostrel::sqlite::testing
