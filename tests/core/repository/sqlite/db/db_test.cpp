/*
 * Checks the SQLite layer through real databases: in memory where one connection is enough, in a
 * temporary file where a second connection, WAL or a full schema matters. Tests build a small
 * table, run statements and compare rows, error kinds or stamps with values worked out by hand.
 * The threaded tests use a mutex, a condition variable and flags to place a cancel, a close or a
 * competing statement at a known point of another statement's run. Their deadlines either prove
 * that a thread waited or keep a failed stop from running on. Raw SQLite calls on the shared
 * handle are made while holding the connection's lock.
 */
#include "core/repository/sqlite/db/db.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/domain/user.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/probes.h"
#include "tests/core/repository/sqlite/testdb.h"
#include "tests/core/repository/sqlite/db/common.h"

namespace vostrel::sqlite {
namespace {

using namespace std::chrono_literals;
using testing::Count;
using testing::MustExec;
using testing::TempDir;


// Two calls give two unrelated databases, since a `:memory:` database belongs to its own
// connection. The check is an EXPECT because gtest's ASSERT macros can only return from void
// functions.
std::shared_ptr<Db> Memory() {
  auto db = Db::Connect(":memory:");
  EXPECT_TRUE(db.has_value());
  return *db;
}

// Even ids from 2 to 1000 go into `ids`, 500 in total, which is more than the limits of 70 and 33
// passed below, so both chunked calls have to combine several statements.
TEST(Statements, InListsExpandOutsideQuotesAndChunkToTheLimit) {
  auto db = Memory();
  MustExec(*db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
  std::vector<int64_t> ids;
  for (int i = 1; i <= 1000; ++i) {
    MustExec(*db, "INSERT INTO t (id, name) VALUES (?, ?)", {i, fmt::format("n{}", i)});
    if (i % 2 == 0) ids.push_back(i);
  }

  // Three question marks but two arguments: the quoted one is text and must not take a value. Of
  // ids 1, 2 and 3, the last condition leaves 2 and 3, hence a count of 2.
  auto n = db->scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t WHERE name <> '?' AND id IN ? AND id > ?",
                               {In(std::vector<int64_t>{1, 2, 3}), 1});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 2);
  // An empty list is a valid argument that matches no row, so callers need no special case for it.
  EXPECT_EQ(*db->scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t WHERE id IN ?", {In(std::vector<int64_t>{})}), 0);

  // ORDER BY sorts only within one statement. The overall order also rests on `ids` being
  // ascending and the chunks being run in turn, which is why the last row must be 1000.
  auto rows = db->queryChunked(kCtx, "SELECT id FROM t WHERE id IN ? ORDER BY id", In(ids), {}, 70);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), ids.size());
  EXPECT_EQ(rows->back().int64(0), 1000);

  // Here the list is the second placeholder while its ids are passed ahead of the other arguments,
  // so values must be matched to placeholders by kind and not by position in the call. The result
  // is the sum over the chunks: 500 even rows go and 500 odd ones stay.
  auto deleted = db->execChunked(kCtx, "DELETE FROM t WHERE name LIKE ? AND id IN ?", In(ids), {"n%"}, 33);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(*deleted, 500);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM t"), 500);
}

// A search's pattern changes with every call; its statement stays compiled.
TEST(Statements, ABoundLikePatternDoesNotRecompileTheStatement) {
  auto db = Memory();
  MustExec(*db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
  // SQLite may prepare a statement again when a new value is bound to the right side of LIKE,
  // because the pattern can decide whether an index is usable. The index gives the planner such a
  // choice.
  MustExec(*db, "CREATE INDEX t_name ON t (name)");
  MustExec(*db, "INSERT INTO t (name) VALUES ('alpha'), ('beta'), ('alphabet')");
  constexpr std::string_view kSearch = "SELECT COUNT(*) FROM t WHERE name LIKE ?";
  for (const auto& [pattern, want] :
       std::vector<std::pair<std::string, int64_t>>{{"alpha%", 2}, {"%bet%", 2}, {"b%", 1}, {"%", 3}})
    EXPECT_EQ(*db->scalar<int64_t>(kCtx, kSearch, {pattern}), want) << pattern;
  // The loop below walks the connection's prepared statements through the raw handle, so the
  // connection is held for its whole length.
  auto lock = db->lock(kCtx);
  ASSERT_TRUE(lock);
  // Starts at -1 so that a statement which is no longer prepared fails the test too: 0 means both
  // that it was found and that it was never prepared again.
  int recompiled = -1;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db->handle(), nullptr); s; s = sqlite3_next_stmt(db->handle(), s))
    if (std::string_view(sqlite3_sql(s)) == kSearch)
      recompiled = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
  EXPECT_EQ(recompiled, 0);
}

TEST(Statements, WrongArgumentCountIsAnError) {
  auto db = Memory();
  // SQLite reads an unbound placeholder as NULL, so without this check the missing second value
  // would pass silently.
  auto r = db->exec(kCtx, "SELECT ?, ?", {1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sql: expected 2 arguments, got 1");
}

TEST(Statements, StrictScanRefusesNullWhereLenientReadsGiveZero) {
  auto db = Memory();
  auto row = db->queryRow(kCtx, "SELECT NULL AS a, '42' AS b, 1.5 AS c");
  ASSERT_TRUE(row);
  std::string a;
  int64_t b = 0;
  double c = 0;
  // The first column alone decides this failure: a plain string has no way to hold NULL, and the
  // message names the column by index and name.
  auto st = row->scan(a, b, c);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrConversion));
  EXPECT_EQ(st.error().message(),
            R"(sql: Scan error on column index 0, name "a": converting NULL to string is unsupported)");

  std::optional<std::string> maybe;
  // With an optional as target the same NULL is accepted, and the scan goes on to convert the text
  // '42' to the number 42.
  ASSERT_TRUE(row->scan(maybe, b, c));
  EXPECT_FALSE(maybe.has_value());
  EXPECT_EQ(b, 42);
  EXPECT_EQ(c, 1.5);
  // The lenient readers turn the same NULL into an empty string and 0, so a caller that must tell
  // NULL from these values needs isNull, get or an optional.
  EXPECT_EQ(row->text(0), "");
  EXPECT_EQ(row->int64(0), 0);
  EXPECT_FALSE(row->get<int64_t>(2).has_value()) << "1.5 is no integer";

  auto none = db->queryRow(kCtx, "SELECT 1 WHERE 0");
  // A query without rows is an error of its own kind, not an empty row. NotFoundIfNoRows then
  // turns that kind into the repository's not-found error.
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(ErrNoRows));
  EXPECT_TRUE(NotFoundIfNoRows(none.error()).is(repository::ErrNotFound));
  // The list stands in a condition that does not depend on the row: 1 is in (1, 2), so both rows
  // of the subquery are counted.
  EXPECT_EQ(*db->scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM (SELECT 1 UNION SELECT 2) WHERE 1 IN ?", {In({1, 2})}), 2);
}

TEST(Statements, LenientReadsOfTheLiveRowEqualThoseOfItsCopy) {
  auto db = Memory();
  // The columns cover the conversions where two readers could drift apart: the largest 64-bit
  // integer, negative zero, text with a numeric prefix or leading blank, an exponent, blobs, empty
  // values and a non-ASCII letter.
  const std::string sql =
      "SELECT NULL, 42, -7, 9223372036854775807, 1.5, 2.0, -0.0, '42', '12abc', ' 3', 'text', '', '1e3', x'3132', "
      "x'', 'ü'";
  int rows = 0;
  ASSERT_TRUE(db->each(kCtx, sql, {}, [&](const Row& r) -> base::Status {
    ++rows;
    // The copy has to be compared inside the callback, while the live row still stands on its
    // statement.
    const OwnedRow copy = OwnedRow::CopyOf(r);
    // Runs from -1 to columns() inclusive, so one index before the first column and one past the
    // last are read as well. Both kinds of row must answer those alike.
    for (int i = -1; i <= r.columns(); ++i) {
      EXPECT_EQ(r.isNull(i), copy.isNull(i)) << i;
      EXPECT_EQ(r.int64(i), copy.int64(i)) << i;
      EXPECT_EQ(r.real(i), copy.real(i)) << i;
      EXPECT_EQ(r.text(i), copy.text(i)) << i;
    }
    return {};
  }));
  // Without this count the test would also pass if the callback never ran.
  EXPECT_EQ(rows, 1);
}

// The set joined where an "IN ?" list stood gives the list's rows in the
// list's order: each text once, the texts in byte order.
TEST(Statements, APlainJsonSetJoinedGivesTheRowsOfAnInList) {
  struct Case {
    // `want` is the exact JSON text, or nullopt for a set that is refused as a whole because one
    // text holds a quote, a backslash, a control character or a non-ASCII byte. In the third case
    // " ~" shows that blank and tilde still pass, and the doubled "t1" comes out once.
    std::vector<std::string> texts;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{"a"}, R"(["a"])"},
      {{"t1", "00000000-0000-4000-8000-000000000001", "t1", "V1StGXR8_Z5jdHi6B-myT", " ~"},
       R"([" ~","00000000-0000-4000-8000-000000000001","V1StGXR8_Z5jdHi6B-myT","t1"])"},
      {{"a", "quo\"te"}, std::nullopt},
      {{"back\\slash"}, std::nullopt},
      {{"new\nline"}, std::nullopt},
      {{"\x7f"}, std::nullopt},
      {{"中文"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainJsonSet(c.texts), c.want) << (c.texts.empty() ? "" : c.texts.back());

  auto db = Memory();
  MustExec(*db, "CREATE TABLE t (uuid TEXT, n INTEGER)");
  MustExec(*db, "CREATE INDEX t_uuid ON t(uuid, n)");
  // The second column falls from 9 to 2 as rows are added, so insertion order differs from index
  // order. The three "t1" rows get 8, 4 and 2 and must come back as 2, 4, 8.
  int n = 0;
  for (const char* u : {"t2", "t1", "t3", "10", "t 4", "t1", "t3", "t1"})
    MustExec(*db, "INSERT INTO t VALUES (?, ?)", {u, 9 - n++});
  // Out of order, with "t1" twice and one text that no row has. The matches are one "10", one "t
  // 4", three "t1" and two "t3", which makes the 7 rows expected below; "t2" is left out.
  const std::vector<std::string> wanted = {"t3", "10", "t1", "t1", "none", "t 4"};
  auto listed = db->queryAll(kCtx, "SELECT uuid, n FROM t WHERE uuid IN ?", {In(wanted)});
  // In SQLite, CROSS JOIN keeps the left table as the outer loop, so the rows follow the sorted
  // JSON array. A plain JOIN would let the planner swap the two and lose that order.
  auto joined = db->queryAll(kCtx, "SELECT t.uuid, t.n FROM json_each(?) j CROSS JOIN t ON t.uuid = j.value",
                             {*PlainJsonSet(wanted)});
  ASSERT_TRUE(listed && joined);
  ASSERT_EQ(joined->size(), 7u);
  ASSERT_EQ(listed->size(), joined->size());
  // Compared position by position because neither query has an ORDER BY: equal sets in different
  // orders must fail.
  for (size_t i = 0; i < joined->size(); ++i) {
    EXPECT_EQ((*joined)[i].text(0), (*listed)[i].text(0)) << i;
    EXPECT_EQ((*joined)[i].int64(1), (*listed)[i].int64(1)) << i;
  }
}

TEST(Statements, ConstraintFailuresCarryTheirKind) {
  auto db = Memory();
  MustExec(*db, "CREATE TABLE t (name TEXT NOT NULL UNIQUE)");
  MustExec(*db, "INSERT INTO t VALUES ('a')");
  auto dup = db->exec(kCtx, "INSERT INTO t VALUES ('a')");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().is(ErrConstraint));
  // A repeated value and a NULL in a NOT NULL column are both constraint errors. Only the first is
  // a unique violation, so code that treats duplicates specially must ask this question and not
  // just test for ErrConstraint.
  EXPECT_TRUE(IsUniqueViolation(dup.error()));
  auto null = db->exec(kCtx, "INSERT INTO t VALUES (NULL)");
  ASSERT_FALSE(null);
  EXPECT_TRUE(null.error().is(ErrConstraint));
  EXPECT_FALSE(IsUniqueViolation(null.error()));
  auto bad = db->exec(kCtx, "INSERT INTO nowhere VALUES (1)");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(ErrSqlite));
}

TEST(Statements, DataVersionMovesWithEveryChangeOfTheFileAndNotWithReads) {
  // A file is needed because a second connection has to change the same database further down.
  TempDir dir;
  auto db = testing::OpenOrDie(kCtx, dir.file("v.db"));
  MustExec(*db, "CREATE TABLE t (v INTEGER)");
  const auto start = db->dataVersion();
  ASSERT_TRUE(start);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(db->dataVersion(), start) << "a read changes nothing";

  MustExec(*db, "INSERT INTO t VALUES (1)");
  const auto own = db->dataVersion();
  EXPECT_NE(own, start) << "a write of this connection";

  auto other = Db::Connect(dir.file("v.db"));
  ASSERT_TRUE(other) << other.error().message();
  MustExec(**other, "INSERT INTO t VALUES (2)");
  // This read comes before the version is asked again on purpose: the change made by the other
  // connection is expected to show once this one has read.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM t"), 2);
  EXPECT_NE(db->dataVersion(), own) << "a write of another connection, seen by the next read";
  ASSERT_TRUE((*other)->close());

  ASSERT_TRUE(db->close());
  EXPECT_FALSE(db->dataVersion()) << "a closed connection has none";
}

// A stamp of watched tables moves with every row written to them, by this connection or
// another, and with the schema; a write to another table of this connection leaves it.
TEST(Statements, AStampOfWatchedTablesMovesOnlyWithTheirWritesOrAnotherConnections) {
  TempDir dir;
  auto db = testing::OpenOrDie(kCtx, dir.file("w.db"));
  MustExec(*db, "CREATE TABLE kept (v INTEGER)");
  MustExec(*db, "CREATE TABLE other (v INTEGER)");
  // Only `kept` is watched. Its name is used again after the table is dropped and created anew, so
  // the watch has to follow the name and not one particular table.
  db->watchWrites({"kept"});
  auto other = Db::Connect(dir.file("w.db"));
  ASSERT_TRUE(other) << other.error().message();
  // A null `on` runs nothing and only asks for the stamp again. `moves` is relative to the step
  // just before, so the order of the steps is part of the test.
  struct Step {
    std::string name;
    Executor* on;
    std::string sql;
    bool moves;
  };
  const std::vector<Step> steps = {
      {"nothing written", nullptr, "", false},
      {"a row of another table", db.get(), "INSERT INTO other VALUES (1)", false},
      {"a watched row inserted", db.get(), "INSERT INTO kept VALUES (1)", true},
      {"a watched row updated", db.get(), "UPDATE kept SET v = 2", true},
      {"an update that matches no row", db.get(), "UPDATE kept SET v = 3 WHERE v = 99", false},
      {"every watched row deleted", db.get(), "DELETE FROM kept", true},
      {"another table, by another connection", other->get(), "INSERT INTO other VALUES (2)", true},
      {"the watched table made anew", db.get(), "DROP TABLE kept", true},
      {"", db.get(), "CREATE TABLE kept (v INTEGER)", true},
      {"a row of the new table", db.get(), "INSERT INTO kept VALUES (5)", true},
      {"another table after the schema change", db.get(), "UPDATE other SET v = 7", false},
  };
  MustExec(*db, "INSERT INTO other VALUES (0)");
  {
    // Asked midway through a read: a stamp all the same, the triggers made later.
    auto rows = db->query(kCtx, "SELECT v FROM other");
    // The unfinished row cursor keeps a read open on the connection while the stamp is asked.
    // Leaving the block ends that read before the starting stamp is taken.
    ASSERT_TRUE(rows && rows->next().value_or(false));
    EXPECT_TRUE(db->changeStamp(kCtx));
  }
  auto stamp = db->changeStamp(kCtx);
  ASSERT_TRUE(stamp);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name.empty() ? s.sql : s.name);
    if (s.on) MustExec(*s.on, s.sql);
    const auto now = db->changeStamp(kCtx);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now != *stamp, s.moves);
    // The stamp is carried forward so that a step is judged by its own statement alone. Compared
    // with the first stamp, the steps expected to change nothing would fail after the first insert
    // into `kept`.
    stamp = now;
  }
  ASSERT_TRUE(db->transaction(kCtx, [&](Tx&) -> base::Status {
    EXPECT_FALSE(db->changeStamp(kCtx)) << "none inside a transaction";
    return {};
  }));
  ASSERT_TRUE((*other)->close());
}

TEST(Transactions, CommitOnSuccessRollbackOnErrorAndSavepointsNest) {
  auto db = Memory();
  MustExec(*db, "CREATE TABLE t (v INTEGER)");
  ASSERT_TRUE(db->transaction(kCtx, [&](Tx& tx) -> base::Status {
    MustExec(tx, "INSERT INTO t VALUES (1)");
    EXPECT_TRUE(db->inTransaction());
    // The inner failure undoes only the inner work.
    auto inner = tx.transaction(kCtx, [&](Tx& in) -> base::Status {
      MustExec(in, "INSERT INTO t VALUES (2)");
      return base::Fail("inner failed");
    });
    // The outer function looks at the inner error but does not return it, so the outer transaction
    // still commits.
    EXPECT_FALSE(inner);
    MustExec(tx, "INSERT INTO t VALUES (3)");
    return {};
  }));
  EXPECT_FALSE(db->inTransaction());
  // SQL does the comparison so that the whole content is checked through one number: 1 only if the
  // rows are exactly 1 and 3, with 2 undone.
  EXPECT_EQ(Count(*db, "SELECT group_concat(v) = '1,3' FROM t"), 1);

  auto st = db->transaction(kCtx, [&](Tx& tx) -> base::Status {
    MustExec(tx, "INSERT INTO t VALUES (4)");
    return base::Fail("no");
  });
  ASSERT_FALSE(st);
  // The error returned by the function comes out unchanged after the rollback, and row 4 is gone:
  // the count stays at 2.
  EXPECT_EQ(st.error().message(), "no");
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM t"), 2);
}

// GIVEN a reader inside a read transaction and a writer on another connection
// WHEN the writer commits between two of the reader's statements
// THEN the reader still sees its snapshot, the writer was not kept waiting,
// and the reader sees the new row once its transaction is over.
TEST(Transactions, AReadTransactionSeesOneSnapshotAndLetsWritersIn) {
  TempDir dir;
  auto reader = testing::OpenOrDie(kCtx, dir.file("snap.db"));
  MustExec(*reader, "CREATE TABLE t (v INTEGER)");
  MustExec(*reader, "INSERT INTO t VALUES (1)");
  auto writer = Db::Connect(dir.file("snap.db"));
  ASSERT_TRUE(writer);

  int64_t before = -1, after = -1;
  auto st = reader->readTransaction(kCtx, [&](Tx& tx) -> base::Status {
    // This count has to come before the other connection's insert, since it is what the later
    // count within the same transaction is measured against.
    before = *tx.scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t");
    EXPECT_TRUE(reader->inTransaction());
    // No busy time-out on the writer: a reader holding more than a read lock would refuse it at once.
    auto w = (*writer)->exec(kCtx, "INSERT INTO t VALUES (2)");
    // The write runs on the reader's own thread in the middle of its transaction. Had it to wait
    // for the reader it could never succeed, as the reader cannot end before this call returns.
    EXPECT_TRUE(w) << (w ? "" : w.error().message());
    after = *tx.scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t");
    return {};
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(reader->inTransaction());
  EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM t"), 2);
}

TEST(Transactions, AReadTransactionEndsOnFailureAndJoinsAnOpenTransaction) {
  TempDir dir;
  auto db = testing::OpenOrDie(kCtx, dir.file("join.db"));
  MustExec(*db, "CREATE TABLE t (v INTEGER)");

  auto failed = db->readTransaction(kCtx, [&](Tx& tx) -> base::Status {
    EXPECT_EQ(*tx.scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t"), 0);
    return base::Fail("read failed");
  });
  // A failed read must still end its transaction. The insert by the other connection and the count
  // after it show that no lock and no old snapshot were left behind.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "read failed");
  EXPECT_FALSE(db->inTransaction());
  auto other = Db::Connect(dir.file("join.db"));
  ASSERT_TRUE(other);
  EXPECT_TRUE((*other)->exec(kCtx, "INSERT INTO t VALUES (1)"));
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM t"), 1);

  // Inside a write transaction the reads see its own rows, and its commit stands.
  ASSERT_TRUE(db->transaction(kCtx, [&](Tx& tx) -> base::Status {
    MustExec(tx, "INSERT INTO t VALUES (2)");
    // Called on the database and not on `tx`, yet on the same thread, so it joins the open
    // transaction. It sees 2 rows: the one committed by the other connection and the uncommitted
    // one.
    return db->readTransaction(kCtx, [&](Tx& in) -> base::Status {
      EXPECT_EQ(*in.scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t"), 2);
      return {};
    });
  }));
  // Counted on the other connection, which sees committed rows only. The end of the inner read
  // must therefore neither have rolled back the outer write nor kept it from committing.
  EXPECT_EQ(Count(**other, "SELECT COUNT(*) FROM t"), 2);
}

// A function the statement itself calls, so the cancellation lands while it runs.
void RegisterCancelHook(Db& db, std::function<void()>* cancel) {
  // Registering a function uses the raw handle, so the connection is held until this function
  // returns.
  auto lock = db.lock(kCtx);
  ASSERT_TRUE(lock);
  // SQLite keeps the bare pointer to `cancel`, so the function object must outlive the last
  // statement that calls cancel_now(). The two null pointers at the end mark it as a scalar
  // function without aggregate steps.
  sqlite3_create_function(
      db.handle(), "cancel_now", 0, SQLITE_UTF8, cancel,
      [](sqlite3_context* c, int, sqlite3_value**) {
        (*static_cast<std::function<void()>*>(sqlite3_user_data(c)))();
        // The fixed result 1 makes the condition `cancel_now() > 1` false for each row, so the
        // queries that use it never accept a row.
        sqlite3_result_int(c, 1);
      },
      nullptr, nullptr);
}

// The recursion has no limit and the filter rejects what it produces, so this count can end only
// by interruption. The first row tested already triggers the cancel.
constexpr std::string_view kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c WHERE cancel_now() > 1";

TEST(Cancellation, CancellingTheRequestInterruptsARunningStatement) {
  auto db = Memory();
  auto [ctx, cancel] = kCtx.withCancel();
  std::function<void()> hook = cancel;
  RegisterCancelHook(*db, &hook);

  auto r = db->queryRow(ctx, kEndless);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(base::ErrCanceled)) << r.error().message();

  // The connection works on for other requests.
  EXPECT_EQ(Count(*db, "SELECT 7"), 7);
  // The context stays cancelled, so even a statement that would finish at once is refused under
  // it. The count above shows that the connection itself is still usable.
  auto again = db->exec(ctx, "SELECT 1");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(base::ErrCanceled));
}

TEST(Cancellation, ACancelledWriteRollsItsTransactionBack) {
  TempDir dir;
  auto db = testing::OpenOrDie(kCtx, dir.file("c.db"));
  MustExec(*db, "CREATE TABLE t (v INTEGER)");
  auto [ctx, cancel] = kCtx.withCancel();
  std::function<void()> hook = cancel;
  RegisterCancelHook(*db, &hook);

  auto st = db->transaction(ctx, [&](Tx& tx) -> base::Status {
    MustExec(tx, "INSERT INTO t VALUES (1)");
    // The endless select feeds an insert, so the interruption strikes a writing statement after an
    // earlier one has already added a row.
    auto r = tx.exec(ctx,
                     "INSERT INTO t SELECT x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                     "FROM c) SELECT x FROM c WHERE cancel_now() > 1)");
    if (!r) return base::Fail(r.error());
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(base::ErrCanceled));
  // The earlier insert had succeeded, so a count of 0 shows that the whole transaction was undone
  // and not just the interrupted statement.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM t"), 0);
  EXPECT_FALSE(db->inTransaction());
}

// Runs `work` on a thread of its own; its SQL calls pause_once(), which the first time waits
// until this thread has announced the close, so the close lands while the statement runs.
struct ReadsStoppedMidStatement {
  std::mutex mu;
  std::condition_variable cv;
  // Both flags are guarded by `mu`. The worker sets `running`, the thread that calls run() sets
  // `stopped`, and neither is ever reset, so one object serves one run.
  bool running = false, stopped = false;
  // SQL calls this for row after row. Once `stopped` is set it returns at once, so the remaining
  // rows pass without waiting. It captures `this` and the connection keeps its address, so no
  // statement may call pause_once() after the object is gone or moved.
  std::function<void()> pause = [this] {
    std::unique_lock lock(mu);
    if (stopped) return;
    running = true;
    cv.notify_all();
    cv.wait(lock, [&] { return stopped; });
  };

  // `work` has to reach pause_once() at least once: the wait for `running` below has no deadline
  // of its own.
  base::Status run(Db& db, const std::function<base::Status(const base::Ctx&)>& work) {
    {
      // Held only for the registration. If this thread kept the connection until the worker
      // started, the worker's statement could not get in.
      auto lock = db.lock(kCtx);
      EXPECT_TRUE(lock);
      sqlite3_create_function(
          db.handle(), "pause_once", 0, SQLITE_UTF8, &pause,
          [](sqlite3_context* c, int, sqlite3_value**) {
            (*static_cast<std::function<void()>*>(sqlite3_user_data(c)))();
            sqlite3_result_int(c, 1);
          },
          nullptr, nullptr);
    }
    base::Status result;
    std::thread worker([&] {
      // Only a safety net: a read that is never stopped ends here instead of hanging the suite.
      auto [ctx, cancel] = kCtx.withTimeout(120s);
      result = work(ctx);
      cancel();
    });
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return running; });
      // Called while the worker is held inside its statement, so stopReads() has to return without
      // waiting for that statement. `stopped` is set afterwards, so the statement resumes only
      // once the stop has been announced.
      db.stopReads();
      stopped = true;
      cv.notify_all();
    }
    // After the join this thread may read `result` without the mutex.
    worker.join();
    return result;
  }
};

// pause_once() yields 1, so the filter rejects each row and the count never completes: this read
// ends only if it is stopped.
constexpr std::string_view kEndlessRead =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c WHERE pause_once() > 1";
// The finite counterpart: the filter accepts each row, giving exactly 300000. Work that must not
// be stopped can therefore be seen to finish.
constexpr std::string_view kLongRows =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) SELECT x FROM c WHERE "
    "pause_once() = 1";

TEST(CloseAnnounced, AReadOfAnotherThreadStopsWhereAWriteRunsToItsEnd) {
  struct Case {
    const char* name;
    std::function<base::Status(Db&, const base::Ctx&)> work;
    // True where the work must fail because of the stop, false where it must complete and leave
    // its rows in t.
    bool stops;
  };
  auto read = [](Db& db, const base::Ctx& ctx) -> base::Status {
    auto r = db.queryRow(ctx, kEndlessRead);
    return r ? base::Status{} : base::Fail(r.error());
  };
  const Case cases[] = {
      {"a read", read, true},
      {"a read transaction",
       [read](Db& db, const base::Ctx& ctx) { return db.readTransaction(ctx, [&](Tx&) { return read(db, ctx); }); },
       true},
      {"a statement that writes",
       [](Db& db, const base::Ctx& ctx) -> base::Status {
         // The select is long but part of a writing statement, so it has to run through although
         // reads are being stopped.
         auto r = db.exec(ctx, "INSERT INTO t " + std::string(kLongRows));
         return r ? base::Status{} : base::Fail(r.error());
       },
       false},
      {"a read inside a write transaction",
       [](Db& db, const base::Ctx& ctx) {
         // The long select only reads, but it belongs to a transaction that writes its result
         // afterwards. Stopping it would lose that write, so here too the work must succeed.
         return db.transaction(ctx, [&](Tx& tx) -> base::Status {
           auto n = tx.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM (" + std::string(kLongRows) + ")");
           if (!n) return base::Fail(n.error());
           auto r = tx.exec(ctx, "INSERT INTO t VALUES (?)", {*n});
           return r ? base::Status{} : base::Fail(r.error());
         });
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stop is never taken back, so a case gets its own file and connection.
    TempDir dir;
    auto db = testing::OpenOrDie(kCtx, dir.file("stop.db"));
    MustExec(*db, "CREATE TABLE t (v INTEGER)");
    ReadsStoppedMidStatement stop;
    base::Status st = stop.run(*db, [&](const base::Ctx& ctx) { return c.work(*db, ctx); });
    if (c.stops) {
      ASSERT_FALSE(st);
      // A deadline error would mean that the worker's 120-second net ended the read and not the
      // stop.
      EXPECT_FALSE(st.error().is(base::ErrDeadlineExceeded)) << st.error().message();
    } else {
      EXPECT_TRUE(st) << st.error().message();
      // The writing statement leaves 300000 rows, the write transaction a single row holding the
      // count; both satisfy this check.
      EXPECT_GT(Count(*db, "SELECT COUNT(*) FROM t"), 0);
    }
    // What the closing thread itself reads runs whole.
    EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM (" + std::string(kLongRows) + ")"), 300000);
  }
}

TEST(Transactions, AnotherThreadsStatementWaitsForTheWholeTransaction) {
  TempDir dir;
  auto db = testing::OpenOrDie(kCtx, dir.file("lock.db"));
  MustExec(*db, "CREATE TABLE t (who TEXT)");

  std::mutex mu;
  std::condition_variable cv;
  // Guarded by `mu`: `inside` lets the other thread begin its attempt, `otherDone` lets the
  // transaction go on after it.
  bool inside = false, otherDone = false;
  base::Error otherErr;
  bool otherOk = true;

  // Declared outside the transaction's function so that the thread can be joined after the
  // transaction has ended.
  std::thread other;
  auto st = db->transaction(kCtx, [&](Tx& tx) -> base::Status {
    MustExec(tx, "INSERT INTO t VALUES ('tx-1')");
    other = std::thread([&] {
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return inside; });
      }
      // Within its deadline the statement cannot get in while the transaction is open.
      auto [ctx, cancel] = kCtx.withTimeout(300ms);
      auto r = db->exec(ctx, "INSERT INTO t VALUES ('other')");
      cancel();
      std::lock_guard lock(mu);
      otherOk = r.has_value();
      if (!r) otherErr = r.error();
      otherDone = true;
      cv.notify_all();
    });
    {
      // The transaction's thread sleeps here until the other attempt is over, so the 300 ms of
      // that attempt fall wholly within the open transaction.
      std::unique_lock lock(mu);
      inside = true;
      cv.notify_all();
      cv.wait(lock, [&] { return otherDone; });
    }
    // Statements of the transaction's own thread still pass.
    MustExec(tx, "INSERT INTO t VALUES ('tx-2')");
    return {};
  });
  // The join comes before `otherOk` and `otherErr` are read without the mutex.
  other.join();
  ASSERT_TRUE(st);
  EXPECT_FALSE(otherOk);
  EXPECT_TRUE(otherErr.is(base::ErrDeadlineExceeded)) << otherErr.message();
  // Both rows of the transaction are there and 'other' is not: the statement that timed out did
  // not run late. The insert after this shows that the connection is free again, giving 3 rows.
  EXPECT_EQ(Count(*db, "SELECT group_concat(who, ',') = 'tx-1,tx-2' FROM t"), 1);
  MustExec(*db, "INSERT INTO t VALUES ('other')");
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM t"), 3);
}

// What a statement run under ReadAside on another thread meets while this thread holds a write
// transaction of `db` that has added a row to t: the committed rows (it read on the second
// connection) or its deadline (it waited for this one).
struct AsideRead {
  bool waited = false;
  // Stays at -1 when the read fails, so a failure other than the deadline shows up as neither a
  // wait nor a valid count.
  int64_t rows = -1;
};

// The reader is started and joined within the transaction, so its whole attempt meets the
// uncommitted row. The transaction then commits, and later reads find one row more than before.
AsideRead ReadBesideATransaction(Db& db, std::string_view sql) {
  AsideRead out;
  auto st = db.transaction(kCtx, [&](Tx& tx) -> base::Status {
    MustExec(tx, "INSERT INTO t VALUES (2)");
    std::thread reader([&] {
      // Made on the reader's own thread and alive during the statement, as that is the thread
      // whose read is to go aside.
      ReadAside aside;
      auto [ctx, cancel] = kCtx.withTimeout(300ms);
      auto n = db.scalar<int64_t>(ctx, sql);
      cancel();
      out.waited = !n && n.error().is(base::ErrDeadlineExceeded);
      if (n) out.rows = *n;
    });
    reader.join();
    return {};
  });
  EXPECT_TRUE(st);
  return out;
}

// An empty path means a database in memory. The table starts with one committed row, so a read
// that ignores an open insert counts 1 and a later one 2.
std::shared_ptr<Db> WithOneRow(const std::string& path, const char* journal) {
  auto db = path.empty() ? Memory() : testing::OpenOrDie(kCtx, path);
  MustExec(*db, fmt::format("PRAGMA journal_mode = {}", journal));
  MustExec(*db, "CREATE TABLE t (v INTEGER)");
  MustExec(*db, "INSERT INTO t VALUES (1)");
  return db;
}

TEST(ReadsAside, ALongLoadReadsTheCommittedRowsBesideAnotherThreadsTransaction) {
  struct Case {
    const char* name;
    bool file;
    const char* journal;
    // Reading aside has to be allowed for a database; the third case is like the first apart from
    // this flag and must wait.
    bool allowed;
    std::string_view sql;
    bool aside;
    bool counts = true;  // the statement answers the rows of t
  };
  // To go aside, a statement needs a file, WAL mode, the permission and a text that only reads;
  // the waiting cases each lack one of these. A leading WITH does not settle it, as it may
  // introduce a select or an insert.
  const Case cases[] = {
      {"a plain read of a WAL file", true, "WAL", true, "SELECT COUNT(*) FROM t", true},
      {"a read beginning with WITH and a comment", true, "WAL", true,
       "  -- all rows\n WITH r AS (SELECT v FROM t) SELECT COUNT(*) FROM r", true},
      {"a file that does not allow it", true, "WAL", false, "SELECT COUNT(*) FROM t", false},
      {"a file outside WAL", true, "DELETE", true, "SELECT COUNT(*) FROM t", false},
      {"a database in memory", false, "MEMORY", true, "SELECT COUNT(*) FROM t", false},
      // A pragma reads what belongs to its connection.
      {"a pragma", true, "WAL", true, "PRAGMA data_version", false, false},
      {"a WITH that writes", true, "WAL", true, "WITH n(v) AS (SELECT 7) INSERT INTO t SELECT v FROM n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto db = WithOneRow(c.file ? dir.file("aside.db") : std::string(), c.journal);
    if (c.allowed) db->allowReadsAside();
    const AsideRead got = ReadBesideATransaction(*db, c.sql);
    EXPECT_EQ(got.waited, !c.aside);
    if (c.aside) {
      EXPECT_EQ(got.rows, 1) << "the other thread's row is not committed";
    }
    if (!c.counts) continue;
    // Once committed, the next read aside sees it.
    std::thread after([&] {
      ReadAside aside;
      // One row from the setup and one committed by the transaction make 2. This holds for the
      // waiting cases as well, as nothing is in their way now.
      EXPECT_EQ(*db->scalar<int64_t>(kCtx, c.sql), 2);
    });
    after.join();
  }
}

TEST(ReadsAside, TwoLongLoadsReadAtOnceBesideAWriteTransaction) {
  TempDir dir;
  auto db = WithOneRow(dir.file("two.db"), "WAL");
  db->allowReadsAside();
  std::mutex mu;
  std::condition_variable cv;
  bool walking = false, done = false;
  // The first load stands in the middle of its rows while the second one reads.
  std::thread first([&] {
    ReadAside aside;
    auto rows = db->query(kCtx, "SELECT v FROM t");
    ASSERT_TRUE(rows);
    // After this step the cursor stands on a row and its read stays open until the thread is
    // released.
    ASSERT_TRUE(*rows->next());
    std::unique_lock lock(mu);
    walking = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return walking; });
  }
  // Three things overlap here: the first load's open cursor, this thread's write transaction and
  // the second load. If either of the others kept the second load out, it would run into its 300
  // ms deadline.
  const AsideRead second = ReadBesideATransaction(*db, "SELECT COUNT(*) FROM t");
  {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
  first.join();
  EXPECT_FALSE(second.waited);
  EXPECT_EQ(second.rows, 1);
}

TEST(ReadsAside, ReadsInsideTheThreadsOwnTransactionSeeItsWrites) {
  TempDir dir;
  auto db = WithOneRow(dir.file("own.db"), "WAL");
  db->allowReadsAside();
  // Covers the transaction below on the same thread, so the reads inside it are asked to go aside
  // while they must still see uncommitted work.
  ReadAside aside;
  auto st = db->transaction(kCtx, [&](Tx& tx) -> base::Status {
    MustExec(tx, "INSERT INTO t VALUES (2)");
    EXPECT_EQ(*tx.scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t"), 2);
    // A read on the second connection would count only the committed row and give 1. The answer 2
    // shows that the thread's own transaction takes precedence over reading aside.
    EXPECT_EQ(*db->scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t"), 2) << "through the database, not the Tx";
    return base::Fail(base::Errorf("roll back"));
  });
  EXPECT_FALSE(st);
  // The guard is still alive, but the transaction has been rolled back, so just the first row
  // remains.
  EXPECT_EQ(*db->scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t"), 1);
}

TEST(ReadsAside, TheCloseStopsALongReadAsideAndEndsTheSecondConnection) {
  TempDir dir;
  auto db = WithOneRow(dir.file("close.db"), "WAL");
  db->allowReadsAside();
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  // Starts as a success, so the check at the end fails unless the loader really stored an error.
  base::Result<int64_t> read = 0;
  std::thread loader([&] {
    ReadAside aside;
    // A short read first shows that reading aside works for this thread, so a failure of the long
    // one can be put down to the stop.
    auto first = db->scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t");
    EXPECT_TRUE(first);
    {
      std::lock_guard lock(mu);
      started = true;
      cv.notify_all();
    }
    // The deadline only ends the test if the close fails to stop the read.
    auto [ctx, cancel] = kCtx.withTimeout(60s);
    read = db->scalar<int64_t>(ctx,
                               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                               "SELECT COUNT(*) FROM c");
    cancel();
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started; });
  }
  // `started` is raised before the endless statement begins; the pause gives that statement time
  // to get under way.
  std::this_thread::sleep_for(50ms);
  // The endless read holds only the second connection: this one still writes meanwhile.
  MustExec(*db, "INSERT INTO t VALUES (2)");
  // The stop is announced before the close, because the loader's read would not end by itself and
  // the loader is joined only afterwards.
  db->stopReads();
  EXPECT_TRUE(db->close());
  loader.join();
  ASSERT_FALSE(read) << "stopped, not run to its end";
  EXPECT_FALSE(read.error().is(base::ErrDeadlineExceeded)) << read.error().message();
  // A new thread asks after the close: the read must fail and not open the file again.
  std::thread late([&] {
    ReadAside aside;
    EXPECT_FALSE(db->scalar<int64_t>(kCtx, "SELECT COUNT(*) FROM t")) << "closed";
  });
  late.join();
}

TEST(Mapper, InsertFillsKeyAndTimesFirstAndFindReadBackUpdateBumpsTime) {
  TempDir dir;
  auto db = testing::Migrated(kCtx, dir.file("m.db"));
  // A fixed clock makes the stored times exact values to compare with.
  db->setClock([] { return int64_t{1700000000000}; });

  domain::Setting s;
  s.UUID = "u-1";
  s.Key = "theme";
  s.Value = "dark";
  // Insert writes the new key and both times back into `s`, so the object matches its row without
  // another read.
  ASSERT_TRUE(Insert(kCtx, *db, s));
  EXPECT_GT(s.ID, 0);
  EXPECT_EQ(s.CreatedAt, 1700000000000);
  EXPECT_EQ(s.UpdatedAt, 1700000000000);

  // First takes the bare condition, while Find below is given its text with the WHERE. The column
  // name is quoted because KEY is an SQL keyword.
  auto got = First<domain::Setting>(kCtx, *db, "\"key\" = ?", {"theme"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->ID, s.ID);
  EXPECT_EQ(got->Value, "dark");
  auto missing = First<domain::Setting>(kCtx, *db, "\"key\" = ?", {"nope"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(repository::ErrNotFound));

  // The clock moves on by 5000, so a time written by the update can be told from one left by the
  // insert.
  db->setClock([] { return int64_t{1700000005000}; });
  got->Value = "light";
  // Only "value" is named, yet the update time is expected to change with it, while the creation
  // time must stay as it was.
  auto n = UpdateColumns(kCtx, *db, *got, {"value"});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  auto all = Find<domain::Setting>(kCtx, *db, "WHERE \"key\" = ?", {"theme"});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].Value, "light");
  EXPECT_EQ((*all)[0].UpdatedAt, 1700000005000);
  EXPECT_EQ((*all)[0].CreatedAt, 1700000000000);
}

TEST(Probes, MissingTablesHaveNoColumns) {
  auto db = Memory();
  MustExec(*db, "CREATE TABLE entity_tags (id INTEGER, tag_uuid TEXT)");
  EXPECT_TRUE(*tableExists(kCtx, *db, "entity_tags"));
  EXPECT_TRUE(*tableHasColumn(kCtx, *db, "entity_tags", "tag_uuid"));
  EXPECT_FALSE(*tableHasColumn(kCtx, *db, "entity_tags", "nope"));
  EXPECT_FALSE(*tableExists(kCtx, *db, "ghost"));
  // A missing table answers false and not an error: the result is dereferenced here, so it has to
  // hold a value.
  EXPECT_FALSE(*tableHasColumn(kCtx, *db, "ghost", "id"));
  EXPECT_TRUE(hasEntityTagsTable(*db));
  // A second call to Memory() gives an empty database, so the table made above is not visible in
  // it.
  EXPECT_FALSE(hasEntityTagsTable(*Memory()));
}

TEST(Fragments, NotArchivedFollowsTheRequestFlag) {
  EXPECT_EQ(NotArchived(kCtx, "t"), "t.is_archive = 0");
  // With archived rows included, the text is still a condition on the column, so a query can join
  // it with AND in either case.
  EXPECT_EQ(NotArchived(WithIncludeArchived(kCtx, true), "t"), "t.is_archive IN (0, 1)");
  // An explicit false gives the same text as no flag at all, and the alias passed in becomes the
  // prefix.
  EXPECT_EQ(NotArchived(WithIncludeArchived(kCtx, false), "tk"), "tk.is_archive = 0");
}

}  // namespace
}  // namespace vostrel::sqlite
