// One SQLite connection per database file, shared by every thread of the
// process. Statements run one at a time under the connection's lock; a
// transaction holds that lock from BEGIN to COMMIT, so another thread's
// statement waits for it while statements of the transaction's own thread
// pass. Long loads may read through a second, read-only connection instead
// (ReadAside). Every statement is bound to the request context: a cancelled or
// expired context interrupts it, and a thread waiting for the lock gives up.
//
//   auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE status = ?", {2});
//   auto st = db.transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
//     if (auto r = tx.exec(ctx, "UPDATE tasks SET star = 1 WHERE uuid IN ?", {sqlite::In(uuids)}); !r)
//       return base::Fail(r.error());
//     return {};
//   });
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/value.h"

namespace vostrel::sqlite {

class Db;
class Tx;

struct ExecResult {
  int64_t rowsAffected = 0;
  int64_t lastInsertId = 0;
};

// Column reads shared by the live row of a query and a copied row.
// `get` and `scan` are strict (NULL into a non-optional field fails, as Go's
// Scan does); `int64`, `real` and `text` are lenient (NULL reads as 0 or "").
template <class D>
class RowReader {
 public:
  [[nodiscard]] bool isNull(int i) const { return IsNull(self().value(i)); }
  [[nodiscard]] int64_t int64(int i) const {
    int64_t out = 0;
    (void)ConvertInto(self().value(i), out);
    return out;
  }
  [[nodiscard]] double real(int i) const {
    double out = 0;
    (void)ConvertInto(self().value(i), out);
    return out;
  }
  [[nodiscard]] std::string text(int i) const {
    std::string out;
    (void)ConvertInto(self().value(i), out);
    return out;
  }
  [[nodiscard]] std::optional<int64_t> optInt64(int i) const {
    std::optional<int64_t> out;
    (void)ConvertInto(self().value(i), out);
    return out;
  }
  [[nodiscard]] std::optional<std::string> optText(int i) const {
    const Value v = self().value(i);
    if (IsNull(v)) return std::nullopt;
    std::string out;
    (void)ConvertInto(v, out);
    return out;
  }

  template <class T>
  [[nodiscard]] base::Result<T> get(int i) const {
    T out{};
    if (auto s = readInto(i, out); !s) return base::Fail(s.error());
    return out;
  }

  // Reads columns 0, 1, … into the given variables.
  template <class... T>
  [[nodiscard]] base::Status scan(T&... out) const {
    if (static_cast<int>(sizeof...(T)) != self().columns())
      return base::Fail(ErrConversion("sql: expected " + std::to_string(self().columns()) +
                                      " destination arguments in Scan, not " + std::to_string(sizeof...(T))));
    base::Status st;
    int i = 0;
    ((st ? (st = readInto(i++, out), 0) : 0), ...);
    return st;
  }

  template <class T>
  [[nodiscard]] base::Status readInto(int i, T& out) const {
    auto s = ConvertInto(self().value(i), out);
    if (!s) return base::Fail(ScanError(i, self().name(i), s.error()));
    return {};
  }

 private:
  const D& self() const { return static_cast<const D&>(*this); }
  static base::Error ScanError(int i, std::string_view name, const base::Error& cause);
};

base::Error MakeScanError(int i, std::string_view name, const base::Error& cause);
template <class D>
base::Error RowReader<D>::ScanError(int i, std::string_view name, const base::Error& cause) {
  return MakeScanError(i, name, cause);
}

// The current row of a running query; valid until the next step.
class Row : public RowReader<Row> {
 public:
  explicit Row(sqlite3_stmt* s = nullptr);
  [[nodiscard]] int columns() const;
  [[nodiscard]] std::string_view name(int i) const;
  [[nodiscard]] Value value(int i) const;
  // The lenient reads, taken straight from the statement where the column
  // holds the type asked for: the same values without a Value in between.
  [[nodiscard]] bool isNull(int i) const;
  [[nodiscard]] int64_t int64(int i) const;
  [[nodiscard]] double real(int i) const;
  [[nodiscard]] std::string text(int i) const;
  // `out = text(i)` without the column's Value: a text is copied once,
  // straight from the statement, into `out`'s own buffer.
  void textInto(int i, std::string& out) const;

 private:
  // The column's storage class; SQLITE_NULL for a column the row lacks.
  [[nodiscard]] int type(int i) const;
  sqlite3_stmt* s_;
  int columns_;  // the statement's, read once: every column read checks it
};

// A row copied out of its statement.
class OwnedRow : public RowReader<OwnedRow> {
 public:
  OwnedRow() = default;
  OwnedRow(std::vector<Value> values, std::shared_ptr<const std::vector<std::string>> names)
      : values_(std::move(values)), names_(std::move(names)) {}
  static OwnedRow CopyOf(const Row& r, std::shared_ptr<const std::vector<std::string>> names = nullptr);

  [[nodiscard]] int columns() const { return static_cast<int>(values_.size()); }
  [[nodiscard]] std::string_view name(int i) const;
  [[nodiscard]] Value value(int i) const { return i >= 0 && i < columns() ? values_[i] : Value{}; }
  [[nodiscard]] const std::vector<Value>& values() const { return values_; }

 private:
  std::vector<Value> values_;
  std::shared_ptr<const std::vector<std::string>> names_;
};

// An open query. It holds the connection's lock until it is destroyed or
// closed, so walk it on the thread that opened it and let it go soon.
//   auto rows = db.query(ctx, "SELECT id, uuid FROM tags");
//   if (!rows) return base::Fail(rows.error());
//   while (true) {
//     auto more = rows->next();
//     if (!more) return base::Fail(more.error());
//     if (!*more) break;
//     use(rows->row().int64(0), rows->row().text(1));
//   }
class Rows {
 public:
  Rows(Rows&& o) noexcept;
  Rows& operator=(Rows&&) = delete;
  Rows(const Rows&) = delete;
  ~Rows();

  // Steps to the next row: true on a row, false at the end.
  [[nodiscard]] base::Result<bool> next();
  [[nodiscard]] const Row& row() const { return row_; }
  [[nodiscard]] std::vector<std::string> columnNames() const;
  // Ends the query early and releases the lock.
  void close();

 private:
  friend class Db;
  friend class Executor;
  Rows(Db* db, sqlite3_stmt* stmt, std::string key, base::Ctx ctx);
  Db* db_;
  sqlite3_stmt* stmt_;
  std::string key_;
  base::Ctx ctx_;
  Row row_;
  bool done_ = false;
  bool stepped_ = false;
};

// What a statement can run on: the database itself or an open transaction.
class Executor {
 public:
  virtual ~Executor() = default;

  // One statement; a text with several statements and no arguments runs as a script.
  base::Result<ExecResult> exec(const base::Ctx& ctx, std::string_view sql, const Binds& binds = {});
  // Several statements, no arguments (schema texts).
  base::Status execScript(const base::Ctx& ctx, std::string_view sql);
  base::Result<Rows> query(const base::Ctx& ctx, std::string_view sql, const Binds& binds = {});

  // The first row, or ErrNoRows.
  base::Result<OwnedRow> queryRow(const base::Ctx& ctx, std::string_view sql, const Binds& binds = {});
  // Every row copied out.
  base::Result<std::vector<OwnedRow>> queryAll(const base::Ctx& ctx, std::string_view sql, const Binds& binds = {});
  // Calls `fn` for each row; an error from `fn` ends the walk and is returned.
  base::Status each(const base::Ctx& ctx, std::string_view sql, const Binds& binds,
                    const std::function<base::Status(const Row&)>& fn);
  // The first column of the first row, strictly converted; ErrNoRows when none.
  template <class T>
  base::Result<T> scalar(const base::Ctx& ctx, std::string_view sql, const Binds& binds = {}) {
    auto row = queryRow(ctx, sql, binds);
    if (!row) return base::Fail(row.error());
    return row->get<T>(0);
  }

  // A statement whose one "IN ?" list may exceed SQLite's variable limit: runs
  // once per chunk (`before` arguments precede the list) and sums the changes.
  base::Result<int64_t> execChunked(const base::Ctx& ctx, std::string_view sql, const InList& list,
                                    const Binds& before = {}, size_t chunk = 0);
  // The same for a query: the rows of every chunk, chunk after chunk.
  base::Result<std::vector<OwnedRow>> queryChunked(const base::Ctx& ctx, std::string_view sql, const InList& list,
                                                   const Binds& before = {}, size_t chunk = 0);

  // Runs `fn` in a transaction (a savepoint when one is open already on this
  // thread): committed when it returns success, rolled back otherwise.
  base::Status transaction(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn);
  // Runs `fn`, which only reads, in one deferred transaction: its statements
  // see one snapshot and take the file's read lock once instead of each
  // taking and dropping it. Inside an open transaction `fn` simply runs in it.
  // A write in `fn` would have to upgrade the snapshot and fail when another
  // connection wrote meanwhile: writes go through `transaction`.
  base::Status readTransaction(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn);

  [[nodiscard]] virtual Db& database() = 0;

 private:
  // The query on `db` itself; one that would write, met on a connection aside, runs on the first.
  static base::Result<Rows> queryOn(Db& db, const base::Ctx& ctx, std::string_view sql, const Binds& binds);
};

struct ConnectOptions {
  bool readOnly = false;
  bool create = true;
};

// While one lives on a thread, that thread's plain reads (one SELECT or WITH statement) of a
// database that allows it (Db::allowReadsAside) run on another connection of the same file,
// except inside a transaction or an open query of the thread's own on the first. A long load
// (the dashboard's figures, the list of every task, a count over every level) then never holds
// the connection that short reads and every write wait for, nor the one another thread's long
// load reads on. Each statement still sees everything committed before it.
class ReadAside {
 public:
  ReadAside();
  ~ReadAside();
  ReadAside(const ReadAside&) = delete;
  ReadAside& operator=(const ReadAside&) = delete;
};

class Db final : public Executor, public std::enable_shared_from_this<Db> {
 public:
  // Opens the one connection of a file. A path beginning with "file:" is an
  // SQLite URI; any other path is taken literally (never parsed as a URI).
  static base::Result<std::shared_ptr<Db>> Connect(const std::string& path, ConnectOptions opts = {});
  ~Db() override;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Db& database() override { return *this; }

  // The path as given to Connect, and the file SQLite resolved ("" in memory).
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string fileName();

  // The clock of automatic record times (milliseconds since the epoch).
  void setClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }
  [[nodiscard]] int64_t nowMs() const { return nowMs_(); }

  // SQLite's limit on arguments of one statement.
  [[nodiscard]] int maxVariables();
  // True while this thread is inside a transaction of this connection.
  [[nodiscard]] bool inTransaction();
  // Pages this connection has read from the file or its WAL since it opened
  // (its page cache misses); 0 once closed.
  [[nodiscard]] int64_t pageReads();
  // A number that moves whenever the main database changes, through this
  // connection or another one (seen once this connection reads again), so
  // what was read under one value may be kept while it holds; none when it
  // cannot be read.
  [[nodiscard]] std::optional<uint32_t> dataVersion();
  // Where the main database stands: another connection's last commit (PRAGMA data_version, read
  // afresh from the file), the schema's version and this connection's own changes: its row
  // writes to the watched tables when there are any (see watchWrites), else all its changes.
  // Counts read under one stamp may be kept while a fresh stamp equals it. None inside a
  // transaction of this thread that has written (its work may still roll back) or that would
  // have to make the watch's triggers, or when it cannot be read; inside one that has only
  // read, the stamp of its snapshot.
  struct ChangeStamp {
    int64_t others = 0;
    int64_t schema = 0;
    int64_t own = 0;
    bool operator==(const ChangeStamp&) const = default;
  };
  [[nodiscard]] std::optional<ChangeStamp> changeStamp(const base::Ctx& ctx);
  // Counts this connection's row writes to these tables of the main database, through temporary
  // triggers (the file's schema is untouched), so that writes elsewhere (a chat message, a log
  // row) leave a stamp standing. The triggers are made at the next stamp, and again after a
  // schema change; while they cannot be made, every change counts.
  void watchWrites(const std::vector<std::string>& tables);

  // Lets the ReadAside scopes of any thread read this file through connections of their own,
  // read-only, each opened when a long read finds the others taken (at most two) and kept until
  // the close. Only a file in WAL mode has them, where their reads and this connection's writes
  // never wait for each other; any other runs every read here.
  void allowReadsAside();

  base::Status close();
  [[nodiscard]] bool closed() const { return conn_ == nullptr; }
  // The close is coming: from now on a statement of another thread that only reads, outside a
  // transaction that writes, stops at its next progress check with an error, so the close waits
  // for no long read (a list of every task, a count). Writes and their transactions run to their
  // end, and so does everything the calling thread runs (the close's own work). Callable while
  // another thread uses the connection.
  void stopReads();

  // A damaged file: set by the first statement that meets SQLITE_CORRUPT or SQLITE_NOTADB (or by
  // a check that found damage). From then on every statement that would write is refused with
  // ErrDamagedDB, the connection is query-only, and closing it leaves the file as it is (no
  // checkpoint), so the damage is never written over.
  [[nodiscard]] bool damaged() const { return damaged_.load(std::memory_order_acquire); }
  void markDamaged(const std::string& why);
  // Called once, on the thread whose statement found the damage, with SQLite's words.
  void onDamaged(std::function<void(const std::string& why)> fn);
  // Called on the failing statement's thread each time a write fails for a full disk.
  void onDiskFull(std::function<void()> fn);
  // Closing leaves the file as it is: no checkpoint of the log into it.
  void keepFileOnClose();
  // Runs `check` once, just before the first statement of this connection that writes, so a run
  // that only reads pays nothing for it; damage it finds refuses that write and every later one.
  void checkBeforeFirstWrite(std::function<base::Status(Db&)> check);
  // The PRAGMA data_version at which a check last found the file whole on this connection (none
  // before): while it stays, only this connection has written since.
  [[nodiscard]] std::optional<int64_t> foundWhole() const;
  void setFoundWhole(std::optional<int64_t> dataVersion);
  // Keeps what an upgrade of the file holds (its lock) until the migration of this connection
  // ends or the connection closes.
  void holdWhileUpgrading(std::shared_ptr<void> hold) { upgradeHold_ = std::move(hold); }
  void upgradeDone() { upgradeHold_.reset(); }

  // Direct access for the few callers that need the C API (backups); hold
  // the returned lock while using the handle.
  [[nodiscard]] base::Result<std::unique_lock<std::recursive_timed_mutex>> lock(const base::Ctx& ctx);
  [[nodiscard]] sqlite3* handle() { return conn_; }

 private:
  friend class Executor;
  friend class Rows;
  friend class Tx;
  Db(std::string path, sqlite3* conn);

  struct ActiveCtx;
  struct MayWrite;
  base::Status acquire(const base::Ctx& ctx);
  void release();
  base::Result<sqlite3_stmt*> prepare(const base::Ctx& ctx, const std::string& sql, bool* multi);
  void giveBack(const std::string& key, sqlite3_stmt* s);
  base::Status bindAll(sqlite3_stmt* s, const std::vector<Value>& values);
  base::Error lastError(int rc);
  // The refusal of a write on a damaged file; none when the statement only reads.
  std::optional<base::Error> refusedWrite(sqlite3_stmt* s);
  base::Error stepError(const base::Ctx& ctx, int rc);
  int step(const base::Ctx& ctx, sqlite3_stmt* s);
  // `ownTemp`: the connection's own temporary objects, which never touch the file.
  base::Status runScript(const base::Ctx& ctx, std::string_view sql, bool ownTemp = false);
  // Runs `fn` one transaction level deeper; a throw from it is rethrown after `undo`.
  base::Status runNested(const std::function<base::Status(Tx&)>& fn, const std::function<void()>& undo);
  base::Status runTx(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn);
  base::Status runReadTx(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn);
  base::Status plain(const char* sql);
  static int onProgress(void* self);
  // The connection a read of this thread goes to instead of this one; none when it stays here.
  std::shared_ptr<Db> asideFor(std::string_view sql);
  std::shared_ptr<Db> openAside();

  std::string path_;
  std::string file_;  // as SQLite resolved it at the open ("" in memory or temporary)
  Db* asideOf_ = nullptr;  // for a connection aside, the first one, which owns it
  bool readOnly_ = false;
  sqlite3* conn_;
  std::recursive_timed_mutex mu_;
  const base::Ctx* active_ = nullptr;
  std::atomic<std::thread::id> readsStoppedBy_{};
  // What runs on the connection may write (a statement that is not read-only, a script, BEGIN or
  // COMMIT): set by the thread that holds the lock, read by the progress check on that thread.
  bool mayWrite_ = false;
  int txDepth_ = 0;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> cache_;
  size_t cached_ = 0;
  std::function<int64_t()> nowMs_;
  // watchWrites: the tables, the schema version the triggers were made under, the writes seen.
  bool installWatch(const base::Ctx& ctx);
  std::vector<std::string> watched_;
  std::optional<int64_t> watchSchema_;
  std::atomic<int64_t> watchedWrites_{0};
  std::atomic<bool> damaged_{false};
  std::function<void(const std::string&)> onDamaged_;
  std::function<base::Status(Db&)> beforeFirstWrite_;
  std::atomic<int64_t> foundWhole_{kNotFoundWhole};
  static constexpr int64_t kNotFoundWhole = INT64_MIN;
  std::function<void()> onDiskFull_;
  std::mutex asideMu_;  // the three below
  bool asideAllowed_ = false;
  bool asideFailed_ = false;  // an open that failed is not tried again
  // Kept until this object goes, even once closed: a query of another thread may still hold one.
  std::vector<std::shared_ptr<Db>> asides_;
  std::shared_ptr<void> upgradeHold_;
};

// An open transaction. It lives only inside the function given to
// `transaction`; its statements run on the connection that holds the lock.
class Tx final : public Executor {
 public:
  explicit Tx(Db& db) : db_(db) {}
  Db& database() override { return db_; }

 private:
  Db& db_;
};

// The wrapper the repositories run their multi-statement writes through: a
// failure is logged ("gorm transaction failed") and returned unchanged.
base::Status dbTransaction(const base::Ctx& ctx, Db& db, const std::function<base::Status(Tx&)>& fn);
inline base::Status runTransaction(const base::Ctx& ctx, Db& db, const std::function<base::Status(Tx&)>& fn) {
  return dbTransaction(ctx, db, fn);
}

}  // namespace vostrel::sqlite
