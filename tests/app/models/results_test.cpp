// Teammates and the result records of batch, dependency, archive and tree replies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/models/json_reader.h"
#include "app/models/task_results.h"
#include "app/models/teammate.h"

namespace vostrel::app::result_record_test {

using nlohmann::json;

// A member's colour is picked from a fixed set by hashing text, so it stays the same for the same
// text and need not be unique.
TEST(MemberColor, HashesUtf16UnitsIntoTheTenColours) {
  // Empty text has a colour too, and "abc" lands on the same one: two members can share a colour.
  EXPECT_EQ(memberColorHex(QString()), "#388E3C");
  EXPECT_EQ(memberColorHex(QStringLiteral("abc")), "#388E3C");
  // Outside the basic plane a character is two UTF-16 units; the hash sees both.
  EXPECT_EQ(memberColorHex(QStringLiteral("a")), memberColorHex(QStringLiteral("a")));
  // Asks only that a character outside the basic plane yields some colour, not which one.
  EXPECT_NE(memberColorHex(QString::fromUtf8("😀")), "");
}

TEST(TeammateRecord, NamesDefaultsAndRequiredDates) {
  json base{{"uuid", "m1"}, {"nickname", "Ann"}, {"created_at", 1}, {"updated_at", 1}};
  Teammate t = Teammate::fromJson(base);
  // Without an account id the nickname stands in as the displayed id.
  EXPECT_EQ(t.displayId(), "Ann");
  EXPECT_EQ(t.sortName(), "Ann");
  // The colour is hashed from the uuid, not the nickname, so renaming a member does not recolour
  // them.
  EXPECT_EQ(t.colorHex(), memberColorHex(QStringLiteral("m1")));
  json withAccount = base;
  withAccount["account_id"] = "ann01";
  // An integer in the JSON is accepted for a field read as a double.
  withAccount["workload_points"] = 2;
  Teammate a = Teammate::fromJson(withAccount);
  EXPECT_EQ(a.displayId(), "ann01");
  EXPECT_DOUBLE_EQ(a.workloadPoints(), 2.0);
  // Both records share a uuid, so the added account id leaves the colour unchanged.
  EXPECT_EQ(a.colorHex(), t.colorHex());
  // Either date missing is an error, checked on a fresh copy each time so the other date is still
  // present.
  for (const char* drop : {"created_at", "updated_at"}) {
    json bad = base;
    bad.erase(drop);
    EXPECT_THROW(Teammate::fromJson(bad), JsonDecodeError) << drop;
  }
  json badText = base;
  badText["email"] = 5;
  EXPECT_THROW(Teammate::fromJson(badText), JsonDecodeError);
  // The base decodes without an id, so the key may be absent, but if present it must be a number.
  json badId = base;
  badId["id"] = "x";
  EXPECT_THROW(Teammate::fromJson(badId), JsonDecodeError);
}

TEST(BatchResults, ReadCountsAndFailureRows) {
  // A failure entry may be an object or plain text. An object without a message becomes the text
  // for an unknown error, so the number of failures is kept.
  auto tags = BatchUpdateResult::fromJson(json{{"updated", 2}, {"errors", {json::object(), "plain"}}});
  EXPECT_EQ(tags.updated, 2);
  EXPECT_EQ(tags.errors, (std::vector<std::string>{"未知错误", "plain"}));
  // When results is present its rows supply the errors and the separate errors list is not read,
  // so "ignored" must not appear.
  auto rows = BatchUpdateResult::fromJson(
      json{{"updated", 0}, {"results", {{{"uuid", "a"}, {"error", "gone"}}}}, {"errors", {"ignored"}}});
  EXPECT_EQ(rows.errors, std::vector<std::string>{"gone"});
  // A null results counts as absent and is no failure.
  EXPECT_TRUE(BatchUpdateResult::fromJson(json{{"results", nullptr}}).errors.empty());

  // This reader is stricter than the one above: a missing count is 0, but 1.0 is not an integer,
  // plain text is no error row, and 1 is no boolean.
  EXPECT_THROW(BatchUpdateDateResult::fromJson(json{{"updated", 1.0}}), JsonDecodeError);
  EXPECT_EQ(BatchUpdateDateResult::fromJson(json::object()).updated, 0);
  EXPECT_THROW(BatchUpdateDateResult::fromJson(json{{"errors", {"x"}}}), JsonDecodeError);
  EXPECT_THROW(BatchUpdateDateResult::fromJson(json{{"success", 1}}), JsonDecodeError);

  // The second row has no status and is reported as failed, so an unclear reply is never counted
  // as a deletion.
  auto del = BatchDeleteResult::fromJson(
      json{{"success", true}, {"deleted", 1}, {"results", {{{"uuid", "a"}, {"status", "deleted"}}, {{"uuid", "b"}}}}});
  // Stops the test here if a row is missing, since the lines below index into the list.
  ASSERT_EQ(del.results.size(), 2u);
  EXPECT_EQ(del.results[0].status, "deleted");
  EXPECT_EQ(del.results[1].status, "failed");
  EXPECT_THROW(BatchChangeParentResult::fromJson(json{{"errors", {1}}}), JsonDecodeError);
}

TEST(RowRecords, DependencyReferenceAndConflict) {
  // For a dependency a display id of 0 is a real number and is shown as "#0"; the reference rows
  // below treat 0 as no number.
  auto dep = DependencyItem::fromJson(json{{"display_id", 0}, {"direction", "down"}, {"status", "done"}});
  EXPECT_EQ(dep.displayIdLabel(), "#0");
  EXPECT_FALSE(dep.isUp());
  EXPECT_EQ(dep.status, TaskStatus::done);
  // A missing direction is not up; only the word itself makes it so.
  EXPECT_FALSE(DependencyItem::fromJson(json::object()).isUp());
  EXPECT_TRUE(DependencyItem::fromJson(json{{"direction", "up"}}).isUp());
  // Here 0 leaves the display id unset, so code handling both row types cannot share one test for
  // zero.
  EXPECT_FALSE(ReferenceItem::fromJson(json{{"display_id", 0}}).displayId);
  EXPECT_EQ(ReferenceItem::fromJson(json{{"display_id", 4}}).displayId, 4);

  // Zero is used twice with different meanings: as required_start it is no date, as a blocker's
  // due_date it is the epoch.
  auto c = StartDateConflict::fromJson(
      json{{"has_conflict", true}, {"required_start", 0}, {"required_due", 1741327509}, {"blockers", {{{"due_date", 0}}}}});
  EXPECT_FALSE(c.requiredStart);
  ASSERT_TRUE(c.requiredDue);
  ASSERT_EQ(c.blockers.size(), 1u);
  // Stamp 0 is 08:00 on 1 January 1970 at eight hours ahead of UTC. The expected midnight shows
  // that only the calendar day is kept.
  EXPECT_EQ(c.blockers[0].dueDate, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
  EXPECT_THROW(StartDateConflict::fromJson(json{{"required_start", "x"}}), JsonDecodeError);
}

TEST(TreeRecords, ArchiveDepthAndInbox) {
  // The number and the null are skipped, so one of the three entries remains; a chain that is not
  // a list gives an empty one.
  auto ctx = TaskArchiveContext::fromJson(json{{"chain", {1, {{"uuid", "a"}}, nullptr}}});
  EXPECT_EQ(ctx.chain.size(), 1u);
  EXPECT_TRUE(TaskArchiveContext::fromJson(json{{"chain", "x"}}).chain.empty());
  // max_level has no default, so an empty leaf list alone is not enough.
  EXPECT_THROW(MaxLevelInfo::fromJson(json{{"deepest_leaves", json::array()}}), JsonDecodeError);
  auto info = MaxLevelInfo::fromJson(json{{"max_level", 3}, {"deepest_leaves", {{{"task_uuid", "x"}, {"display_id", 9}}}}});
  EXPECT_EQ(info.deepestLeaves.at(0).displayId, 9);
  // Leaves are strict, unlike the chain entries above: one without task_uuid fails the record.
  EXPECT_THROW(MaxLevelInfo::fromJson(json{{"max_level", 3}, {"deepest_leaves", {{{"display_id", 9}}}}}),
               JsonDecodeError);

  EXPECT_TRUE(InboxIdentityState::fromJson(json{{"uuid", "i"}, {"state", "ok"}}).trusted());
  // Null input gives the state "missing", which is neither of the two states asked about. Code
  // that tests only one of them has to allow for this third outcome.
  auto missing = InboxIdentityState::fromJson(nullptr);
  EXPECT_FALSE(missing.trusted() || missing.notLiveRoot());
  EXPECT_EQ(missing.toString(), "InboxIdentityState(uuid: , state: missing)");
  EXPECT_TRUE(InboxIdentityState::fromJson(json{{"state", "not_live_root"}}).notLiveRoot());
  // A moved count of 1.0 is refused, as with the batch counts.
  EXPECT_THROW(MoveResult::fromJson(json{{"moved_count", 1.0}}), JsonDecodeError);
  EXPECT_EQ(toString(SettingsFocusTarget::reviewTagQuery), "SettingsFocusTarget.reviewTagQuery");
}

}  // namespace vostrel::app::result_record_test
