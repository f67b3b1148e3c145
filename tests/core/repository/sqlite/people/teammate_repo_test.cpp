/*
 * Runs the teammate repository against a database and covers creation, ordering, search, workload
 * totals and synchronisation. Rows mostly go in through the repository, while the sync columns are
 * read back, and sometimes forced, with SQL. In those columns sync_state 1 marks a row waiting to
 * be pushed and 0 a settled one, and the change id ties an acknowledgement to the exact edit that
 * was pushed. Time comes from the fixture's clock, which moves through advance(), so times and
 * stamps can be compared for equality.
 */
#include "core/repository/sqlite/people/teammate_repo.h"

#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "tests/core/repository/sqlite/people/fixture.h"

namespace vostrel::sqlite {
namespace {

using domain::HLC;
using domain::SyncedTeammate;
using domain::SyncTeammateSnapshot;
using domain::Teammate;

class Teammates : public testing::PeopleDb {
 protected:
  // The base set-up must run first, because the repository is built from the db_ and the clock it
  // prepares.
  void SetUp() override {
    PeopleDb::SetUp();
    repo_ = std::make_unique<TeammateRepo>(db_, clockNow());
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
  // test goes on with a default Teammate, so later errors in the same test may only follow from
  // this one.
  Teammate create(std::string nickname, std::string accountID = "", std::string uuid = "") {
    auto tm = repo_->CreateTeammate(ctx(), std::move(nickname), "", std::move(accountID), std::move(uuid));
    EXPECT_TRUE(tm) << (tm ? "" : tm.error().message());
    return tm.value_or(Teammate{});
  }
  // Inserts a task directly, without going through a task repository. Points are in hundredths, so
  // 250 reads back as 2.5. A deleted task gets a non-null deleted_at; the value 5 itself does not
  // matter.
  void assign(const std::string& teammate, int64_t pointsCenti, bool deleted = false, bool archived = false) {
    // Static, so the number keeps rising across calls and tests and no two tasks in one run share
    // a uuid.
    static int n = 0;
    exec(
        "INSERT INTO tasks (uuid, title, assignee_uuid, points_centi, deleted_at, is_archive, created_at, updated_at) "
        "VALUES (?, 't', ?, ?, ?, ?, 1, 1)",
        {"task-" + std::to_string(++n), teammate, pointsCenti, deleted ? Value{int64_t{5}} : Value{},
         archived ? 1 : 0});
  }
  struct Sync {
    HLC hlc;
    int64_t state;
    std::string changeID;
  };
  // Reads the stored sync columns of one row, so a test can take them before and after a call and
  // compare.
  Sync sync(const std::string& uuid) {
    auto r =
        row("SELECT hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id FROM teammates WHERE uuid = ?", {uuid});
    return {{r.int64(0), static_cast<int32_t>(r.int64(1)), r.text(2)}, r.int64(3), r.text(4)};
  }
  // Goes to the raw column so that NULL comes back as nullopt and can be told apart from an empty
  // string.
  std::optional<std::string> accountOf(const std::string& uuid) {
    return row("SELECT account_id FROM teammates WHERE uuid = ?", {uuid}).optText(0);
  }
  std::unique_ptr<TeammateRepo> repo_;
};

TEST_F(Teammates, CreateStoresAPendingStampedRowWithoutLastUse) {
  const Teammate tm = create("Lily", "", "");
  // An empty uuid argument makes the repository generate one of 21 characters, the same length as
  // the change id.
  EXPECT_EQ(tm.UUID.size(), 21u);
  EXPECT_GT(tm.ID, 0);
  EXPECT_EQ(tm.CreatedAt, now());
  const Sync s = sync(tm.UUID);
  EXPECT_EQ(s.hlc.MS, now());
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.changeID.size(), 21u);
  // An empty account id is stored as NULL, so teammates without an account do not count as sharing
  // one.
  EXPECT_FALSE(accountOf(tm.UUID).has_value());
  EXPECT_TRUE(row("SELECT last_used_at FROM teammates WHERE uuid = ?", {tm.UUID}).isNull(0));
}

TEST_F(Teammates, SameAccountIdReturnsTheExistingTeammateButNicknamesMayRepeat) {
  const Teammate first = create("Wei", "li.wei", "u-1");
  logs_->clear();
  // The known account id wins over the rest of the input: neither "u-2" nor the new nickname is
  // stored. Callers must go on with the returned UUID, not the one they passed in.
  const Teammate second = create("Wei again", "li.wei", "u-2");
  EXPECT_EQ(second.UUID, "u-1");
  EXPECT_EQ(second.Nickname, "Wei");
  EXPECT_EQ(logs_->with("teammate_repo create account_id conflict, return existing").size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM teammates"), 1);

  create("Anna");
  create("Anna");
  EXPECT_EQ(count("SELECT COUNT(*) FROM teammates WHERE nickname = 'Anna'"), 2);
  (void)first;
}

TEST_F(Teammates, ListOrdersByLastUseThenTaskCountThenNewestRow) {
  const Teammate used = create("used");
  const Teammate five = create("five");
  const Teammate twoOld = create("two-old");
  const Teammate twoNew = create("two-new");
  // Five tasks against two each for the next pair. The pair ties on task count, which leaves the
  // newer row to come first; "used" gets no task at all.
  for (int i = 0; i < 5; ++i) assign(five.UUID, 10);
  for (const auto* tm : {&twoOld, &twoNew})
    for (int i = 0; i < 2; ++i) assign(tm->UUID, 10);
  // The mark is set one day in the past, before the rows were even created. "used" still leads the
  // list, so having any last use ranks above having none.
  advance(-86400000);
  ASSERT_TRUE(repo_->UpdateLastUsed(ctx(), used.UUID));
  advance(86400000);

  auto list = repo_->ListTeammates(ctx());
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& tm : *list) names.push_back(tm.Nickname);
  EXPECT_EQ(names, (std::vector<std::string>{"used", "five", "two-new", "two-old"}));
}

TEST_F(Teammates, WorkloadCountsLiveTasksAndArchivedOnesOnlyWhenAsked) {
  const Teammate tm = create("Lily");
  assign(tm.UUID, 250);
  assign(tm.UUID, 900, /*deleted=*/true);
  assign(tm.UUID, 100, false, /*archived=*/true);
  create("idle");

  const struct {
    const char* name;
    bool includeArchived;
    int64_t count;
    // The live task gives 250 / 100 = 2.5. The archived one adds 100 / 100 = 1 when asked for,
    // making 3.5 over two tasks. The deleted one, worth 9, counts in neither case.
    double points;
  } cases[] = {{"live only", false, 1, 2.5}, {"archived included", true, 2, 3.5}};
  for (const auto& tc : cases) {
    const base::Ctx c = WithIncludeArchived(ctx(), tc.includeArchived);
    auto list = repo_->ListTeammates(c);
    ASSERT_TRUE(list) << tc.name;
    ASSERT_EQ(list->size(), 2u) << tc.name;
    // Index 0 is Lily because neither teammate has a last use and she has more tasks than "idle".
    EXPECT_EQ(list->at(0).TaskCount, tc.count) << tc.name;
    EXPECT_DOUBLE_EQ(list->at(0).WorkloadPoints, tc.points) << tc.name;
    EXPECT_EQ(list->at(1).TaskCount, 0) << tc.name;
    EXPECT_DOUBLE_EQ(list->at(1).WorkloadPoints, 0) << tc.name;

    auto stats = repo_->GetWorkloadStats(c);
    ASSERT_TRUE(stats) << tc.name;
    ASSERT_TRUE(stats->contains(tm.UUID)) << tc.name;
    EXPECT_EQ(stats->at(tm.UUID).TaskCount, tc.count) << tc.name;
    EXPECT_DOUBLE_EQ(stats->at(tm.UUID).WorkloadPoints, tc.points) << tc.name;
    // The idle teammate has an entry too, so a teammate without tasks is present in the stats and
    // not left out.
    EXPECT_EQ(stats->size(), 2u) << tc.name;
  }
}

TEST_F(Teammates, ListCarriesPinyinKeysOfTheDisplayName) {
  create("李伟");
  create("小明", "Zhang.San");
  create("Anna 陈");
  auto list = repo_->ListTeammates(ctx());
  ASSERT_TRUE(list);
  std::map<std::string, const Teammate*> byName;
  // These pointers refer to elements of *list, so the list must stay alive and unchanged while the
  // map is used.
  for (const auto& tm : *list) byName[tm.Nickname] = &tm;

  // The keys come from the account id when there is one, otherwise from the nickname. Chinese
  // characters become syllables in the full key and single letters in the initials, while Latin
  // text stays whole in lower case: "Anna 陈" gives "anna chen" and "anna c".
  const struct {
    const char* nickname;
    const char* full;
    const char* initials;
  } cases[] = {
      {"李伟", "liwei", "lw"},
      {"小明", "zhang.san", "zhang.san"},  // the account id is the display name
      {"Anna 陈", "anna chen", "anna c"},
  };
  for (const auto& tc : cases) {
    ASSERT_TRUE(byName.contains(tc.nickname)) << tc.nickname;
    const Teammate& tm = *byName[tc.nickname];
    EXPECT_EQ(tm.PinyinFull, tc.full) << tc.nickname;
    EXPECT_EQ(tm.SortKey, tc.full) << tc.nickname;
    EXPECT_EQ(tm.PinyinInitials, tc.initials) << tc.nickname;
  }
}

TEST_F(Teammates, SearchMatchesNicknameOrAccountIdIgnoringAsciiCaseAndBlanks) {
  create("Lily");
  create("Wei", "li.wei");
  create("Bob", "bob");
  create("李伟");

  // "li" finds Lily by nickname and Wei by the account id "li.wei". It does not find 李伟, although
  // that name's pinyin starts with "li", so search does not use the pinyin keys. Bob matches on
  // both columns but is listed once, and an empty query filters nobody out.
  const struct {
    const char* query;
    std::vector<std::string> want;  // nicknames, order aside
  } cases[] = {
      {"  li ", {"Lily", "Wei"}},
      {"LI", {"Lily", "Wei"}},
      {"bob", {"Bob"}},
      {"李", {"李伟"}},
      {"", {"Lily", "Wei", "Bob", "李伟"}},
      {"zzz", {}},
  };
  for (const auto& tc : cases) {
    auto got = repo_->SearchTeammates(ctx(), tc.query);
    ASSERT_TRUE(got) << tc.query;
    std::vector<std::string> names;
    for (const auto& m : *got) names.push_back(m.Nickname);
    std::sort(names.begin(), names.end());
    auto want = tc.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << "query " << tc.query;
  }
  auto wei = repo_->SearchTeammates(ctx(), "li.wei");
  ASSERT_TRUE(wei);
  ASSERT_EQ(wei->size(), 1u);
  EXPECT_EQ(wei->at(0).AccountID, "li.wei");
}

TEST_F(Teammates, SearchReturnsTheTwentyMostRecentlyUsed) {
  std::vector<std::string> uuids;
  // Each member is marked used one second after the one before, so a higher index means a more
  // recent use. Of the indexes 0 to 24 the search keeps twenty, 24 down to 5, and cuts 0 to 4.
  for (int i = 0; i < 25; ++i) {
    uuids.push_back(create("member " + std::to_string(i)).UUID);
    advance(1000);
    ASSERT_TRUE(repo_->UpdateLastUsed(ctx(), uuids.back()));
  }
  auto got = repo_->SearchTeammates(ctx(), "member");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 20u);
  EXPECT_EQ(got->front().UUID, uuids[24]);
  EXPECT_EQ(got->back().UUID, uuids[5]);
}

TEST_F(Teammates, UpdatesStampTheRowAndAMissingTeammateIsNotFound) {
  const Teammate tm = create("Lily", "lily");
  ASSERT_TRUE(repo_->UpdateTeammateRemark(ctx(), tm.UUID, "designer"));
  const Sync before = sync(tm.UUID);
  // Settles the row by hand; otherwise it would still be pending from its creation, and state 1
  // after the update would prove nothing.
  exec("UPDATE teammates SET sync_state = 0 WHERE uuid = ?", {tm.UUID});

  advance(10);
  ASSERT_TRUE(repo_->UpdateTeammate(ctx(), tm.UUID, "Lily Chen", "", "123"));
  auto got = repo_->GetTeammateByUUID(ctx(), tm.UUID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Nickname, "Lily Chen");
  EXPECT_EQ(got->Phone, "123");
  // UpdateTeammate takes no remark or account id, and both must survive the edit.
  EXPECT_EQ(got->Remark, "designer");
  EXPECT_EQ(got->AccountID, "lily");
  EXPECT_EQ(got->UpdatedAt, now());
  const Sync after = sync(tm.UUID);
  EXPECT_EQ(after.state, 1);
  EXPECT_EQ(after.hlc.Compare(ctx(), before.hlc), 1);
  // A new change id for the edit means that an acknowledgement of the earlier state can no longer
  // match the row.
  EXPECT_NE(after.changeID, before.changeID);

  // The calls are wrapped in lambdas so that they run inside the loop, after the log is cleared.
  // That way each one can be checked for exactly one warning of its own.
  const struct {
    const char* name;
    std::function<base::Status()> call;
    const char* warning;
  } missing[] = {
      {"update", [&] { return repo_->UpdateTeammate(ctx(), "nobody", "x", "", ""); }, "teammate_repo update no rows"},
      {"remark", [&] { return repo_->UpdateTeammateRemark(ctx(), "nobody", "x"); },
       "teammate_repo update remark no rows"},
  };
  for (const auto& tc : missing) {
    logs_->clear();
    auto st = tc.call();
    ASSERT_FALSE(st) << tc.name;
    EXPECT_TRUE(st.error().is(repository::ErrNotFound)) << tc.name;
    EXPECT_EQ(logs_->with(tc.warning).size(), 1u) << tc.name;
  }
  auto none = repo_->GetTeammateByAccountID(ctx(), "nobody");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(repository::ErrNotFound));
}

TEST_F(Teammates, LastUseMarksDoNotSync) {
  const Teammate tm = create("Lily");
  exec("UPDATE teammates SET sync_state = 0 WHERE uuid = ?", {tm.UUID});
  const Sync before = sync(tm.UUID);
  advance(5000);
  ASSERT_TRUE(repo_->UpdateLastUsed(ctx(), tm.UUID));
  // An unknown uuid is no error here, unlike in UpdateTeammate, which returns ErrNotFound.
  ASSERT_TRUE(repo_->UpdateLastUsed(ctx(), "nobody"));
  auto got = repo_->GetTeammateByUUID(ctx(), tm.UUID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->LastUsedAt.Millis(), now());
  // The update time moves, but the stamp and the sync state do not, so marking a use never queues
  // the row for a push.
  EXPECT_EQ(got->UpdatedAt, now());
  const Sync after = sync(tm.UUID);
  EXPECT_EQ(after.state, 0);
  EXPECT_EQ(after.hlc, before.hlc);
}

TEST_F(Teammates, PendingRowsComeOutOldestStampFirstAndOnlyAnUnchangedPushIsMarkedSynced) {
  // The clock moves between the three creations, so A has the oldest stamp and the expected order
  // is fixed. C is then settled by hand and must not be listed.
  const Teammate a = create("A", "acc-a");
  advance(10);
  const Teammate b = create("B");
  advance(10);
  const Teammate c = create("C");
  exec("UPDATE teammates SET sync_state = 0 WHERE uuid = ?", {c.UUID});

  EXPECT_EQ(*repo_->CountPendingSyncTeammates(ctx()), 2);
  // A limit of 0 means no limit: both pending rows come back, while a limit of 1 below cuts the
  // list.
  auto pending = repo_->ListPendingSyncTeammates(ctx(), 0);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);
  EXPECT_EQ(pending->at(0).UUID, a.UUID);
  EXPECT_EQ(pending->at(0).AccountID, "acc-a");
  EXPECT_FALSE(pending->at(1).AccountID.has_value());
  ASSERT_EQ(repo_->ListPendingSyncTeammates(ctx(), 1)->size(), 1u);

  // B is edited after the push was built; C takes A's account id on the server.
  const auto pushedA = pending->at(0);
  const auto pushedB = pending->at(1);
  // This edit gives B a new change id, so the acknowledgement carrying pushedB.ChangeID arrives
  // too late. B has to stay pending with its new nickname, or the edit would be lost.
  ASSERT_TRUE(repo_->UpdateTeammate(ctx(), b.UUID, "B edited", "", ""));
  const HLC server{now() + 1, 0, "server"};
  // A's change id still matches, so its row takes the server's values and stamp. That includes the
  // missing account id, which clears "acc-a". The entry for an unknown uuid is skipped without
  // failing the call.
  std::vector<SyncedTeammate> acks = {
      {a.UUID, pushedA.ChangeID, "A", "a@x", "", "", std::nullopt, server},
      {b.UUID, pushedB.ChangeID, "B", "", "", "", std::nullopt, server},
      {"unknown", "x", "", "", "", "", std::nullopt, server},
  };
  ASSERT_TRUE(repo_->MarkTeammatesSynced(ctx(), acks));

  EXPECT_EQ(sync(a.UUID).state, 0);
  EXPECT_EQ(sync(a.UUID).hlc, server);
  // Once settled, the row has no change id left, so the same acknowledgement cannot match it
  // again.
  EXPECT_EQ(sync(a.UUID).changeID, "");
  EXPECT_FALSE(accountOf(a.UUID).has_value());
  EXPECT_EQ(repo_->GetTeammateByUUID(ctx(), a.UUID)->Email, "a@x");
  EXPECT_EQ(sync(b.UUID).state, 1);
  EXPECT_EQ(repo_->GetTeammateByUUID(ctx(), b.UUID)->Nickname, "B edited");

  const std::string cChange = "c-change";
  // Sets up a clash: C waits for an acknowledgement that will bring "acc-x", while A already holds
  // that id. The server's answer wins, so the id moves to C and A is left without one.
  exec("UPDATE teammates SET sync_state = 1, sync_change_id = ? WHERE uuid = ?", {cChange, c.UUID});
  exec("UPDATE teammates SET account_id = 'acc-x' WHERE uuid = ?", {a.UUID});
  ASSERT_TRUE(repo_->MarkTeammatesSynced(ctx(), {{c.UUID, cChange, "C", "", "", "", "acc-x", server}}));
  EXPECT_EQ(accountOf(c.UUID), "acc-x");
  EXPECT_FALSE(accountOf(a.UUID).has_value());
}

TEST_F(Teammates, MarkPendingExceptMarksEveryOtherSettledRowOnce) {
  const Teammate a = create("A");
  const Teammate b = create("B");
  const Teammate c = create("C");
  create("still pending");
  // Settles three of the four rows. The fourth is still pending from its creation and must not be
  // counted as newly marked below.
  exec("UPDATE teammates SET sync_state = 0, sync_change_id = '' WHERE uuid IN ?", {In({a.UUID, b.UUID, c.UUID})});

  auto n = repo_->MarkTeammatesPendingExcept(ctx(), {b.UUID});
  ASSERT_TRUE(n);
  // A and C are marked, B is excepted. Each later call finds only what is still settled: B alone
  // gives 1, then nothing gives 0, and all four rows end up pending.
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(sync(a.UUID).state, 1);
  EXPECT_EQ(sync(a.UUID).changeID.size(), 21u);
  EXPECT_EQ(sync(b.UUID).state, 0);

  EXPECT_EQ(*repo_->MarkTeammatesPendingExcept(ctx(), {}), 1);
  EXPECT_EQ(*repo_->MarkTeammatesPendingExcept(ctx(), {}), 0);
  EXPECT_EQ(*repo_->CountPendingSyncTeammates(ctx()), 4);
}

TEST_F(Teammates, SnapshotWritesOnlyItemsNewerThanTheLocalRow) {
  const Teammate local = create("local", "", "u-local");  // stamped now, counter 0
  const Teammate holder = create("holder", "acc-1", "u-holder");
  const HLC localStamp = sync(local.UUID).hlc;

  // Stamps compare by milliseconds, then counter, then node, and only a strictly newer one is
  // written. "older" loses on milliseconds despite its counter of 9, "equal" loses the tie, and
  // "newer" wins through the longer node name alone. With the insert of "new" that makes two
  // writes.
  const std::vector<SyncTeammateSnapshot> items = {
      {"u-new", "new", "n@x", "1", "r", std::nullopt, {now() - 100, 0, "peer"}, 11, 22},
      {"u-local", "older", "", "", "", std::nullopt, {localStamp.MS - 1, 9, "peer"}, 1, 1},
      {"u-local", "equal", "", "", "", std::nullopt, localStamp, 1, 1},
      {"u-local", "newer", "e", "p", "r", "acc-1", {localStamp.MS, localStamp.Counter, localStamp.Node + "z"}, 1, 0},
  };
  auto n = repo_->ApplyTeammateSnapshot(ctx(), items);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 2);

  auto fresh = repo_->GetTeammateByUUID(ctx(), "u-new");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->CreatedAt, 11);
  EXPECT_EQ(fresh->UpdatedAt, 22);
  // Rows written from a snapshot are settled and have no change id, so they are not sent back to
  // the server.
  EXPECT_EQ(sync("u-new").state, 0);
  EXPECT_EQ(sync("u-new").changeID, "");

  auto won = repo_->GetTeammateByUUID(ctx(), "u-local");
  ASSERT_TRUE(won);
  EXPECT_EQ(won->Nickname, "newer");
  EXPECT_EQ(won->UpdatedAt, local.UpdatedAt);  // 0 keeps the local update time
  EXPECT_EQ(won->AccountID, "acc-1");
  // "acc-1" belonged to the holder, and the winning item gives it to "u-local". The holder loses
  // it, because one account id stays with one teammate.
  EXPECT_FALSE(accountOf(holder.UUID).has_value());
  EXPECT_EQ(sync("u-local").state, 0);
}

TEST_F(Teammates, FailedSnapshotWritesNothingAndReportsNoCount) {
  // The trigger rejects only the third item, so two inserts have already gone through when the
  // call fails. An empty table afterwards shows that the whole snapshot is rolled back.
  exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON teammates WHEN NEW.uuid = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<SyncTeammateSnapshot> items = {
      {"ok-1", "one", "", "", "", std::nullopt, {now(), 0, "peer"}, 1, 1},
      {"ok-2", "two", "", "", "", std::nullopt, {now(), 1, "peer"}, 1, 1},
      {"boom", "three", "", "", "", std::nullopt, {now(), 2, "peer"}, 1, 1},
  };
  auto n = repo_->ApplyTeammateSnapshot(ctx(), items);
  ASSERT_FALSE(n);
  EXPECT_NE(n.error().message().find("refused"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM teammates"), 0);
  EXPECT_EQ(logs_->with("teammate_repo apply snapshot failed").size(), 1u);
}

TEST_F(Teammates, LocalEditsAfterASnapshotStampPastWhatItObserved) {
  // One minute ahead of the local clock. A stamp taken from the local time would be older than the
  // row it changes and would lose against it, so the edit keeps the remote milliseconds and raises
  // the counter from 4 to 5.
  const HLC remote{now() + 60000, 4, "peer"};
  ASSERT_EQ(*repo_->ApplyTeammateSnapshot(ctx(), {{"u-1", "x", "", "", "", std::nullopt, remote, 1, 1}}), 1);
  ASSERT_TRUE(repo_->UpdateTeammate(ctx(), "u-1", "y", "", ""));
  const Sync s = sync("u-1");
  EXPECT_EQ(s.hlc.MS, remote.MS);
  EXPECT_EQ(s.hlc.Counter, 5);
  EXPECT_EQ(s.state, 1);
}

TEST_F(Teammates, ClockSeedsFromTagsTasksAndTeammates) {
  // These rows are inserted after the repository is built but before it gives out its first stamp.
  // The highest stamp is the tag's: +7000 beats +6000 although the task has the higher counter.
  // The next stamp is therefore +7000 with counter 6 + 1 = 7.
  exec("INSERT INTO tags (uuid, name, created_at, updated_at, hlc_ms, hlc_counter) VALUES ('g', 'n', 1, 1, ?, 6)",
       {now() + 7000});
  exec("INSERT INTO tasks (uuid, created_at, updated_at, hlc_ms, hlc_counter) VALUES ('t', 1, 1, ?, 9)",
       {now() + 6000});
  const Teammate tm = create("x");
  EXPECT_EQ(sync(tm.UUID).hlc.MS, now() + 7000);
  EXPECT_EQ(sync(tm.UUID).hlc.Counter, 7);
}

}  // namespace
}  // namespace vostrel::sqlite
