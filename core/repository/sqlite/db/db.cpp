#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/flush_vfs.h"
#include "core/base/clock.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/base/gofmt.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

constexpr const char* kWatchFunction = "vostrel_watched_write";

// Statements kept prepared for reuse; texts with expanded lists are not kept.
constexpr size_t kStatementCacheLimit = 256;
// VM instructions between two looks at the request context.
constexpr int kProgressInterval = 1000;
// A statement's undo copy of its pages stays in memory whatever its size (-1).
// A bound would move it to a file in chunks of the bound's size, and SQLite's
// file writes take at most 128 KB at a time: a chunk of megabytes was written
// short and the statement failed as "database or disk is full".
constexpr int kStatementJournalSpillBytes = -1;
constexpr auto kLockPoll = std::chrono::milliseconds(20);

bool OnlySpaceOrSemicolons(const char* p) {
  if (!p) return true;
  for (; *p; ++p) {
    if (*p == ';' || std::isspace(static_cast<unsigned char>(*p))) continue;
    if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
      if (!*p) return true;
      continue;
    }
    return false;
  }
  return true;
}

int64_t SystemNowMs() {
  return base::WallNowMs();
}

base::Error CtxError(const base::Ctx& ctx) {
  auto e = ctx.err();
  return e ? *e : base::ErrCanceled();
}

// The connections this thread holds the lock of, once per level: a read inside a transaction or
// an open query of its own stays on that connection and sees what it sees.
thread_local std::vector<const Db*> tHeld;
thread_local int tReadsAside = 0;

bool HeldHere(const Db* db) {
  return std::find(tHeld.begin(), tHeld.end(), db) != tHeld.end();
}

// One statement that can only read: SELECT or WITH first, after spaces and comments. A PRAGMA
// reads what belongs to a connection (its versions, its settings) and stays on its own.
bool PlainRead(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return false;
    } else if (sql.substr(i, 2) == "/*") {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return false;
      i += 2;
    } else {
      break;
    }
  }
  auto startsWith = [&](std::string_view word) {
    if (sql.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
    return sql.size() - i == word.size() || !std::isalnum(static_cast<unsigned char>(sql[i + word.size()]));
  };
  return startsWith("SELECT") || startsWith("WITH");
}

// A connection's page cache (see Connect).
constexpr int kCacheKiB = 16384;
// The page cache of a connection aside: it serves the long loads only, which read each page once
// (a chunk of the list of every task, a count over every level), and whose pages the file system
// keeps anyway. Small: at 100,000 tasks a long load fills whatever cache it is given, and the
// window kept the two caches' 8 MB resident for its life.
constexpr int kAsideCacheKiB = 1024;
// One for the long loads of the app's second worker, one for a long read of its quick one.
constexpr size_t kAsideConnections = 2;
// As the first connection's: a reader waits only while the log is being recovered or reset.
constexpr int kAsideBusyTimeoutMs = 5000;

}  // namespace

ReadAside::ReadAside() {
  ++tReadsAside;
}

ReadAside::~ReadAside() {
  --tReadsAside;
}

base::Error MakeScanError(int i, std::string_view name, const base::Error& cause) {
  return base::Errorf("sql: Scan error on column index %d, name %q: %w", i, name, cause);
}

// ---- rows -------------------------------------------------------------------

int Row::columns() const {
  return s_ ? sqlite3_column_count(s_) : 0;
}

std::string_view Row::name(int i) const {
  const char* n = s_ ? sqlite3_column_name(s_, i) : nullptr;
  return n ? std::string_view(n) : std::string_view();
}

Row::Row(sqlite3_stmt* s) : s_(s), columns_(s ? sqlite3_column_count(s) : 0) {}

Value Row::value(int i) const {
  if (!s_ || i < 0 || i >= columns_) return Value{};
  switch (sqlite3_column_type(s_, i)) {
    case SQLITE_INTEGER: return Value{static_cast<int64_t>(sqlite3_column_int64(s_, i))};
    case SQLITE_FLOAT: return Value{sqlite3_column_double(s_, i)};
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
      return Value{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s_, i)))};
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, i));
      const int n = sqlite3_column_bytes(s_, i);
      return Value{Blob(p, p + n)};
    }
    default: return Value{};
  }
}

int Row::type(int i) const {
  if (!s_ || i < 0 || i >= columns_) return SQLITE_NULL;
  return sqlite3_column_type(s_, i);
}

bool Row::isNull(int i) const {
  return type(i) == SQLITE_NULL;
}

int64_t Row::int64(int i) const {
  switch (type(i)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(s_, i);
    case SQLITE_NULL: return 0;
    default: return RowReader::int64(i);
  }
}

double Row::real(int i) const {
  switch (type(i)) {
    case SQLITE_FLOAT: return sqlite3_column_double(s_, i);
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(s_, i));
    case SQLITE_NULL: return 0;
    default: return RowReader::real(i);
  }
}

std::string Row::text(int i) const {
  switch (type(i)) {
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s_, i)));
    }
    case SQLITE_NULL: return {};
    default: return RowReader::text(i);
  }
}

void Row::textInto(int i, std::string& out) const {
  const int kind = type(i);
  if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) {
    out = text(i);
    return;
  }
  const void* p = nullptr;
  if (kind == SQLITE_TEXT) p = sqlite3_column_text(s_, i);
  if (kind == SQLITE_BLOB) p = sqlite3_column_blob(s_, i);
  if (!p) {
    out.clear();
    return;
  }
  out.assign(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s_, i)));
}

OwnedRow OwnedRow::CopyOf(const Row& r, std::shared_ptr<const std::vector<std::string>> names) {
  std::vector<Value> values;
  const int n = r.columns();
  values.reserve(n);
  for (int i = 0; i < n; ++i) values.push_back(r.value(i));
  if (!names) {
    auto v = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < n; ++i) v->emplace_back(r.name(i));
    names = std::move(v);
  }
  return OwnedRow(std::move(values), std::move(names));
}

std::string_view OwnedRow::name(int i) const {
  if (!names_ || i < 0 || i >= static_cast<int>(names_->size())) return {};
  return (*names_)[i];
}

Rows::Rows(Db* db, sqlite3_stmt* stmt, std::string key, base::Ctx ctx)
    : db_(db), stmt_(stmt), key_(std::move(key)), ctx_(std::move(ctx)), row_(stmt) {}

Rows::Rows(Rows&& o) noexcept
    : db_(o.db_),
      stmt_(o.stmt_),
      key_(std::move(o.key_)),
      ctx_(std::move(o.ctx_)),
      row_(o.row_),
      done_(o.done_),
      stepped_(o.stepped_) {
  o.db_ = nullptr;
  o.stmt_ = nullptr;
}

Rows::~Rows() {
  close();
}

void Rows::close() {
  if (!db_) return;
  if (stmt_) db_->giveBack(key_, stmt_);
  stmt_ = nullptr;
  row_ = Row();
  db_->release();
  db_ = nullptr;
}

base::Result<bool> Rows::next() {
  if (!db_ || !stmt_ || done_) return false;
  const int rc = db_->step(ctx_, stmt_);
  if (rc == SQLITE_ROW) {
    // A first step may have compiled the statement again (the schema moved
    // since it was cached), so its columns are counted once more then.
    if (!stepped_) row_ = Row(stmt_);
    stepped_ = true;
    return true;
  }
  done_ = true;
  if (rc == SQLITE_DONE) return false;
  return base::Fail(db_->stepError(ctx_, rc));
}

std::vector<std::string> Rows::columnNames() const {
  std::vector<std::string> out;
  for (int i = 0; i < row_.columns(); ++i) out.emplace_back(row_.name(i));
  return out;
}

// ---- connection ---------------------------------------------------------------

struct Db::ActiveCtx {
  ActiveCtx(Db& db, const base::Ctx* ctx) : db_(db), prev_(db.active_) { db.active_ = ctx; }
  ~ActiveCtx() { db_.active_ = prev_; }
  Db& db_;
  const base::Ctx* prev_;
};

struct Db::MayWrite {
  MayWrite(Db& db, bool writes) : db_(db), prev_(db.mayWrite_) { db.mayWrite_ = prev_ || writes; }
  ~MayWrite() { db_.mayWrite_ = prev_; }
  Db& db_;
  bool prev_;
};

Db::Db(std::string path, sqlite3* conn) : path_(std::move(path)), conn_(conn), nowMs_(SystemNowMs) {}

Db::~Db() {
  (void)close();
}

base::Result<std::shared_ptr<Db>> Db::Connect(const std::string& path, ConnectOptions opts) {
  // Nothing reads SQLite's memory statistics, and keeping them takes a global
  // lock around every allocation. Only possible before SQLite's first use; a
  // refusal later changes nothing.
  static const bool noMemoryStatistics = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
  (void)noMemoryStatistics;
  // A statement inside a transaction that may stop halfway (triggers, OR
  // IGNORE) keeps the old copy of every page it touches. Past 64 KB SQLite
  // moves that copy to a temporary file, so each row a restore writes, whose
  // tree triggers touch a few dozen pages, cost a write per page. In memory
  // instead: the copy holds only the pages one statement changes.
  static const bool statementJournalInMemory = [] {
    return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalSpillBytes) == SQLITE_OK;
  }();
  (void)statementJournalInMemory;
  UseSparingFlushes();
  int flags = opts.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (!opts.readOnly && opts.create) flags |= SQLITE_OPEN_CREATE;
  // Our own lock serialises every use of the connection.
  flags |= SQLITE_OPEN_NOMUTEX;
  if (path.starts_with("file:")) flags |= SQLITE_OPEN_URI;
  sqlite3* conn = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &conn, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
    if (conn) sqlite3_close(conn);
    return base::Fail(ErrSqlite(msg));
  }
  sqlite3_extended_result_codes(conn, 1);
  // The default cache of 2 MB re-read, page by page, the text index a search
  // over every level walks (some 15 MB at 100k tasks) and a level's rows. A
  // cache the size of the task table's pages (64 MB) stayed resident for the
  // life of the window once a search or a long read had walked them; the file
  // system keeps those pages anyway. The cache grows only with the pages a
  // connection reads.
  sqlite3_exec(conn, fmt::format("PRAGMA cache_size = -{}", kCacheKiB).c_str(), nullptr, nullptr, nullptr);
  // Plans never depend on bound values. Otherwise every statement with
  // "LIKE ?" is compiled a second time at its first step after each binding,
  // to look at the pattern for a prefix an index could serve: with no column
  // of the schema in the NOCASE collation no index ever can, and the second
  // compile of a search costs as much as the first.
  sqlite3_db_config(conn, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
  std::shared_ptr<Db> db(new Db(path, conn));
  if (const char* f = sqlite3_db_filename(conn, "main")) db->file_ = f;
  db->readOnly_ = opts.readOnly;
  sqlite3_progress_handler(conn, kProgressInterval, &Db::onProgress, db.get());
  // What the watch triggers call (see watchWrites); nothing else calls it.
  sqlite3_create_function_v2(
      conn, kWatchFunction, 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, db.get(),
      [](sqlite3_context* c, int, sqlite3_value**) {
        static_cast<Db*>(sqlite3_user_data(c))->watchedWrites_.fetch_add(1, std::memory_order_relaxed);
      },
      nullptr, nullptr, nullptr);
  return db;
}

int Db::onProgress(void* self) {
  Db& db = *static_cast<Db*>(self);
  const base::Ctx* ctx = db.active_;
  if (ctx && ctx->done()) return 1;
  // A read the close would otherwise wait for; nothing that has written, or may, is cut short.
  const std::thread::id closer = db.readsStoppedBy_.load(std::memory_order_acquire);
  return closer != std::thread::id() && closer != std::this_thread::get_id() && !db.mayWrite_ &&
                 sqlite3_txn_state(db.conn_, nullptr) != SQLITE_TXN_WRITE
             ? 1
             : 0;
}

std::string Db::fileName() {
  std::lock_guard lock(mu_);
  if (!conn_) return {};
  const char* f = sqlite3_db_filename(conn_, "main");
  return f ? f : "";
}

int Db::maxVariables() {
  std::lock_guard lock(mu_);
  if (!conn_) return 999;
  return sqlite3_limit(conn_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

bool Db::inTransaction() {
  std::unique_lock lock(mu_, std::try_to_lock);
  return lock.owns_lock() && txDepth_ > 0;
}

int64_t Db::pageReads() {
  std::lock_guard lock(mu_);
  if (!conn_) return 0;
  int current = 0, highest = 0;
  if (sqlite3_db_status(conn_, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0) != SQLITE_OK) return 0;
  return current;
}

std::optional<uint32_t> Db::dataVersion() {
  std::lock_guard lock(mu_);
  if (!conn_) return std::nullopt;
  unsigned int version = 0;
  if (sqlite3_file_control(conn_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return std::nullopt;
  return version;
}

std::optional<Db::ChangeStamp> Db::changeStamp(const base::Ctx& ctx) {
  std::lock_guard lock(mu_);
  if (!conn_) return std::nullopt;
  // The lock is held: a transaction open here is this thread's. One that has
  // written may still roll back; one that has only read sees one snapshot.
  const bool inTx = txDepth_ > 0 || !sqlite3_get_autocommit(conn_);
  if (inTx && sqlite3_txn_state(conn_, "main") == SQLITE_TXN_WRITE) return std::nullopt;
  auto others = scalar<int64_t>(ctx, "PRAGMA data_version");
  auto schema = scalar<int64_t>(ctx, "PRAGMA schema_version");
  if (!others || !schema) return std::nullopt;
  if (!watched_.empty() && watchSchema_ != *schema) {
    // Triggers made inside a transaction would go with its rollback.
    if (inTx) return std::nullopt;
    watchSchema_ = installWatch(ctx) ? schema.value() : std::optional<int64_t>();
  }
  const int64_t own = watchSchema_ ? watchedWrites_.load() : sqlite3_total_changes64(conn_);
  return ChangeStamp{*others, *schema, own};
}

void Db::watchWrites(const std::vector<std::string>& tables) {
  std::lock_guard lock(mu_);
  for (const auto& t : tables)
    if (std::find(watched_.begin(), watched_.end(), t) == watched_.end()) watched_.push_back(t);
  watchSchema_.reset();
}

// Called under mu_. Each watched table gets a row trigger per kind of write that bumps the
// count; a table that is not there (yet) leaves the watch off.
bool Db::installWatch(const base::Ctx& ctx) {
  // Schema changes wait for a moment with no statement running (a read may ask for a stamp midway).
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn_, nullptr); s; s = sqlite3_next_stmt(conn_, s))
    if (sqlite3_stmt_busy(s)) return false;
  for (const auto& table : watched_) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      char* sql = sqlite3_mprintf("CREATE TEMP TRIGGER IF NOT EXISTS \"vostrel_watch_%w_%s\" AFTER %s ON main.\"%w\" "
                                  "BEGIN SELECT %s(); END",
                                  table.c_str(), op, op, table.c_str(), kWatchFunction);
      const auto st = runScript(ctx, sql, true);
      sqlite3_free(sql);
      if (!st) return false;
    }
  }
  // Writes made before the triggers were not counted: moving the count keeps an older stamp from matching.
  watchedWrites_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void Db::stopReads() {
  readsStoppedBy_.store(std::this_thread::get_id(), std::memory_order_release);
  std::lock_guard guard(asideMu_);
  for (const auto& a : asides_) a->stopReads();
}

void Db::allowReadsAside() {
  std::lock_guard guard(asideMu_);
  asideAllowed_ = true;
}

std::shared_ptr<Db> Db::asideFor(std::string_view sql) {
  if (tReadsAside == 0 || HeldHere(this) || !PlainRead(sql)) return nullptr;
  std::lock_guard guard(asideMu_);
  if (!asideAllowed_) return nullptr;
  // A read made while walking an open query of this thread's own stays on its connection.
  for (const auto& a : asides_)
    if (HeldHere(a.get())) return a;
  for (const auto& a : asides_) {
    if (a->mu_.try_lock()) {
      a->mu_.unlock();
      return a;
    }
  }
  if (asides_.size() < kAsideConnections && !asideFailed_) {
    if (auto a = openAside()) return asides_.emplace_back(std::move(a));
    asideFailed_ = true;
  }
  // Every one is reading: wait for one of them, never for this connection.
  return asides_.empty() ? nullptr : asides_.front();
}

// Called under asideMu_, never under mu_: the point is not to wait for this connection.
std::shared_ptr<Db> Db::openAside() {
  auto log = tclog::Std();
  if (file_.empty() || path_.starts_with("file:") || readsStoppedBy_.load() != std::thread::id()) return nullptr;
  auto opened = Connect(file_, ConnectOptions{.readOnly = readOnly_, .create = false});
  if (!opened) {
    log.Warn("sqlite: a connection for long reads did not open; they read on the first", "db", path_, "error",
             opened.error());
    return nullptr;
  }
  std::shared_ptr<Db> db = std::move(*opened);
  sqlite3* c = db->conn_;
  // Outside WAL a reader's lock would hold a writer's commit back.
  std::string mode;
  sqlite3_exec(
      c, "PRAGMA journal_mode",
      [](void* out, int n, char** values, char**) {
        if (n > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
      },
      &mode, nullptr);
  for (char& ch : mode) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (mode != "wal") {
    (void)db->close();
    return nullptr;
  }
  sqlite3_exec(c, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
  sqlite3_exec(c, fmt::format("PRAGMA cache_size = -{}", kAsideCacheKiB).c_str(), nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(c, kAsideBusyTimeoutMs);
  // This connection only reads: its close never checkpoints the log, and damage it meets is this file's.
  sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  db->nowMs_ = nowMs_;
  db->asideOf_ = this;
  db->onDamaged([this](const std::string& why) { markDamaged(why); });
  return db;
}

base::Status Db::close() {
  {
    // Before this connection's lock: a long read on the second one may be waiting for it.
    std::vector<std::shared_ptr<Db>> asides;
    {
      std::lock_guard guard(asideMu_);
      asideAllowed_ = false;
      asides = asides_;
    }
    for (const auto& a : asides) (void)a->close();
  }
  std::lock_guard lock(mu_);
  upgradeHold_.reset();
  if (!conn_) return {};
  for (auto& [key, list] : cache_)
    for (sqlite3_stmt* s : list) sqlite3_finalize(s);
  cache_.clear();
  cached_ = 0;
  sqlite3_progress_handler(conn_, 0, nullptr, nullptr);
  // close_v2 lets a query still open elsewhere finish; the handle goes when it does.
  const int rc = sqlite3_close_v2(conn_);
  conn_ = nullptr;
  if (rc != SQLITE_OK) return base::Fail(ErrSqlite(sqlite3_errstr(rc)));
  return {};
}

base::Result<std::unique_lock<std::recursive_timed_mutex>> Db::lock(const base::Ctx& ctx) {
  if (auto s = acquire(ctx); !s) return base::Fail(s.error());
  // The lock given out is let go without release().
  tHeld.pop_back();
  return std::unique_lock<std::recursive_timed_mutex>(mu_, std::adopt_lock);
}

base::Status Db::acquire(const base::Ctx& ctx) {
  if (ctx.done()) return base::Fail(CtxError(ctx));
  while (!mu_.try_lock_for(kLockPoll)) {
    if (ctx.done()) return base::Fail(CtxError(ctx));
  }
  if (!conn_) {
    mu_.unlock();
    return base::Fail(ErrSqlite("sql: database is closed"));
  }
  tHeld.push_back(this);
  return {};
}

void Db::release() {
  if (auto it = std::find(tHeld.rbegin(), tHeld.rend(), this); it != tHeld.rend()) tHeld.erase(std::next(it).base());
  mu_.unlock();
}

namespace {
bool IsDamage(int rc) {
  return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

// SQLite counts a read of the journal mode as a write; it only reads the header.
bool ReadsJournalMode(sqlite3_stmt* s) {
  const char* text = sqlite3_sql(s);
  if (!text) return false;
  std::string_view sql(text);
  while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
  std::string lowered;
  for (char c : sql.substr(0, 64)) lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lowered.starts_with("pragma journal_mode") && sql.find('=') == std::string_view::npos;
}
constexpr const char* kRefusedWrite = "数据文件已损坏，为免损坏扩大已停止写入";
}  // namespace

base::Error Db::lastError(int rc) {
  std::string msg = conn_ ? sqlite3_errmsg(conn_) : sqlite3_errstr(rc);
  if ((rc & 0xff) == SQLITE_CONSTRAINT) return ErrConstraint(std::move(msg));
  if (IsDamage(rc)) {
    markDamaged(msg);
    return DamagedError(std::move(msg));
  }
  if ((rc & 0xff) == SQLITE_FULL && onDiskFull_) onDiskFull_();
  return ErrSqlite(std::move(msg));
}

std::optional<base::Error> Db::refusedWrite(sqlite3_stmt* s) {
  if (s && (sqlite3_stmt_readonly(s) || ReadsJournalMode(s))) return std::nullopt;
  if (beforeFirstWrite_) {
    // Only damage stops the write; a check that could not run leaves it to SQLite.
    (void)std::exchange(beforeFirstWrite_, nullptr)(*this);
  }
  if (!damaged()) return std::nullopt;
  return DamagedError(kRefusedWrite);
}

void Db::checkBeforeFirstWrite(std::function<base::Status(Db&)> check) {
  std::lock_guard lock(mu_);
  beforeFirstWrite_ = std::move(check);
}

std::optional<int64_t> Db::foundWhole() const {
  const int64_t v = foundWhole_.load(std::memory_order_acquire);
  if (v == kNotFoundWhole) return std::nullopt;
  return v;
}

void Db::setFoundWhole(std::optional<int64_t> dataVersion) {
  foundWhole_.store(dataVersion.value_or(kNotFoundWhole), std::memory_order_release);
}

void Db::markDamaged(const std::string& why) {
  std::function<void(const std::string&)> tell;
  {
    std::lock_guard lock(mu_);
    if (damaged_.exchange(true, std::memory_order_acq_rel)) return;
    if (conn_) {
      // Whatever slips past the refusals below still cannot change the file.
      sqlite3_exec(conn_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
      sqlite3_db_config(conn_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    tell = onDamaged_;
  }
  tclog::Std().Error("sqlite: database file is damaged; writes are refused from now on", "db", path_, "error", why);
  if (tell) tell(why);
}

void Db::onDamaged(std::function<void(const std::string&)> fn) {
  std::lock_guard lock(mu_);
  onDamaged_ = std::move(fn);
}

void Db::onDiskFull(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  onDiskFull_ = std::move(fn);
}

void Db::keepFileOnClose() {
  std::lock_guard lock(mu_);
  if (conn_) sqlite3_db_config(conn_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

base::Error Db::stepError(const base::Ctx& ctx, int rc) {
  if ((rc & 0xff) == SQLITE_INTERRUPT && ctx.done()) return CtxError(ctx);
  return lastError(rc);
}

int Db::step(const base::Ctx& ctx, sqlite3_stmt* s) {
  ActiveCtx active(*this, &ctx);
  MayWrite writes(*this, !sqlite3_stmt_readonly(s));
  return sqlite3_step(s);
}

base::Result<sqlite3_stmt*> Db::prepare(const base::Ctx&, const std::string& sql, bool* multi) {
  *multi = false;
  auto it = cache_.find(sql);
  if (it != cache_.end() && !it->second.empty()) {
    sqlite3_stmt* s = it->second.back();
    it->second.pop_back();
    --cached_;
    return s;
  }
  sqlite3_stmt* s = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v3(conn_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, &tail);
  if (rc != SQLITE_OK) return base::Fail(lastError(rc));
  if (!OnlySpaceOrSemicolons(tail)) *multi = true;
  return s;
}

void Db::giveBack(const std::string& key, sqlite3_stmt* s) {
  if (!s) return;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (!conn_ || key.empty() || cached_ >= kStatementCacheLimit) {
    sqlite3_finalize(s);
    return;
  }
  cache_[key].push_back(s);
  ++cached_;
}

base::Status Db::bindAll(sqlite3_stmt* s, const std::vector<Value>& values) {
  const int want = sqlite3_bind_parameter_count(s);
  if (want != static_cast<int>(values.size()))
    return base::Fail(ErrSqlite(base::Sprintf("sql: expected %d arguments, got %d", want, values.size())));
  for (int i = 0; i < want; ++i) {
    const Value& v = values[i];
    int rc = SQLITE_OK;
    switch (v.index()) {
      case 0: rc = sqlite3_bind_null(s, i + 1); break;
      case 1: rc = sqlite3_bind_int64(s, i + 1, std::get<int64_t>(v)); break;
      case 2: rc = sqlite3_bind_double(s, i + 1, std::get<double>(v)); break;
      case 3: {
        const auto& t = std::get<std::string>(v);
        rc = sqlite3_bind_text64(s, i + 1, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default: {
        const auto& b = std::get<Blob>(v);
        rc = sqlite3_bind_blob64(s, i + 1, b.data(), b.size(), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) return base::Fail(lastError(rc));
  }
  return {};
}

base::Status Db::runScript(const base::Ctx& ctx, std::string_view sql, bool ownTemp) {
  // Scripts change the schema or many rows: none runs on a damaged file.
  if (ownTemp && damaged()) return base::Fail(DamagedError(kRefusedWrite));
  if (!ownTemp)
    if (auto refused = refusedWrite(nullptr)) return base::Fail(std::move(*refused));
  ActiveCtx active(*this, &ctx);
  MayWrite writes(*this, true);
  char* err = nullptr;
  const std::string text(sql);
  const int rc = sqlite3_exec(conn_, text.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  std::string msg = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  if ((rc & 0xff) == SQLITE_INTERRUPT && ctx.done()) return base::Fail(CtxError(ctx));
  if ((rc & 0xff) == SQLITE_CONSTRAINT) return base::Fail(ErrConstraint(std::move(msg)));
  if (IsDamage(rc)) {
    markDamaged(msg);
    return base::Fail(DamagedError(std::move(msg)));
  }
  if ((rc & 0xff) == SQLITE_FULL && onDiskFull_) onDiskFull_();
  return base::Fail(ErrSqlite(std::move(msg)));
}

base::Status Db::plain(const char* sql) {
  char* err = nullptr;
  ActiveCtx none(*this, nullptr);
  MayWrite writes(*this, true);
  const int rc = sqlite3_exec(conn_, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  std::string msg = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  if (IsDamage(rc)) {
    markDamaged(msg);
    return base::Fail(DamagedError(std::move(msg)));
  }
  if ((rc & 0xff) == SQLITE_FULL && onDiskFull_) onDiskFull_();
  return base::Fail(ErrSqlite(std::move(msg)));
}

base::Status Db::runNested(const std::function<base::Status(Tx&)>& fn, const std::function<void()>& undo) {
  ++txDepth_;
  base::Status st;
  try {
    Tx tx(*this);
    st = fn(tx);
  } catch (...) {
    --txDepth_;
    undo();
    throw;
  }
  --txDepth_;
  return st;
}

base::Status Db::runTx(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn) {
  if (auto s = acquire(ctx); !s) return s;
  struct Unlock {
    Db& db;
    ~Unlock() { db.release(); }
  } unlock{*this};

  const int depth = txDepth_;
  const std::string sp = "vostrel_sp_" + std::to_string(depth);
  const bool readOnly = sqlite3_db_readonly(conn_, "main") == 1;
  if (auto s = plain(depth == 0 ? (readOnly ? "BEGIN" : "BEGIN IMMEDIATE") : ("SAVEPOINT " + sp).c_str()); !s) return s;
  auto rollback = [&] {
    if (depth == 0) {
      // An interrupted write may already have rolled the whole transaction back.
      if (!sqlite3_get_autocommit(conn_)) (void)plain("ROLLBACK");
    } else if (!sqlite3_get_autocommit(conn_)) {
      (void)plain(("ROLLBACK TO " + sp).c_str());
      (void)plain(("RELEASE " + sp).c_str());
    }
  };

  base::Status st = runNested(fn, rollback);
  if (st && ctx.done()) st = base::Fail(CtxError(ctx));
  if (!st) {
    rollback();
    return st;
  }
  if (auto s = plain(depth == 0 ? "COMMIT" : ("RELEASE " + sp).c_str()); !s) {
    rollback();
    return s;
  }
  return {};
}

base::Status Db::runReadTx(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn) {
  if (auto s = acquire(ctx); !s) return s;
  struct Unlock {
    Db& db;
    ~Unlock() { db.release(); }
  } unlock{*this};
  if (txDepth_ > 0 || !sqlite3_get_autocommit(conn_)) {
    Tx tx(*this);
    return fn(tx);
  }
  if (auto s = plain("BEGIN"); !s) return s;
  base::Status st = runNested(fn, [&] {
    if (!sqlite3_get_autocommit(conn_)) (void)plain("ROLLBACK");
  });
  if (st && ctx.done()) st = base::Fail(CtxError(ctx));
  if (sqlite3_get_autocommit(conn_)) return st;
  if (!st) {
    (void)plain("ROLLBACK");
    return st;
  }
  if (auto s = plain("COMMIT"); !s) {
    if (!sqlite3_get_autocommit(conn_)) (void)plain("ROLLBACK");
    return s;
  }
  return {};
}

// ---- executor -----------------------------------------------------------------

base::Result<ExecResult> Executor::exec(const base::Ctx& ctx, std::string_view sql, const Binds& binds) {
  Db& db = database();
  auto expanded = ExpandLists(sql, binds);
  if (!expanded) return base::Fail(expanded.error());
  if (auto s = db.acquire(ctx); !s) return base::Fail(s.error());
  struct Unlock {
    Db& db;
    ~Unlock() { db.release(); }
  } unlock{db};

  bool multi = false;
  const std::string key = binds.hasList() ? std::string() : expanded->sql;
  auto stmt = db.prepare(ctx, expanded->sql, &multi);
  if (!stmt) return base::Fail(stmt.error());
  if (multi) {
    sqlite3_finalize(*stmt);
    if (!expanded->values.empty()) return base::Fail(ErrSqlite("sql: a text of several statements takes no arguments"));
    if (auto s = db.runScript(ctx, expanded->sql); !s) return base::Fail(s.error());
    return ExecResult{sqlite3_changes64(db.conn_), sqlite3_last_insert_rowid(db.conn_)};
  }
  if (!*stmt) return ExecResult{};
  sqlite3_stmt* s = *stmt;
  if (auto refused = db.refusedWrite(s)) {
    db.giveBack(key, s);
    return base::Fail(std::move(*refused));
  }
  if (auto b = db.bindAll(s, expanded->values); !b) {
    db.giveBack(key, s);
    return base::Fail(b.error());
  }
  int rc;
  while ((rc = db.step(ctx, s)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    auto err = db.stepError(ctx, rc);
    db.giveBack(key, s);
    return base::Fail(std::move(err));
  }
  ExecResult r{sqlite3_changes64(db.conn_), sqlite3_last_insert_rowid(db.conn_)};
  db.giveBack(key, s);
  return r;
}

base::Status Executor::execScript(const base::Ctx& ctx, std::string_view sql) {
  Db& db = database();
  if (auto s = db.acquire(ctx); !s) return s;
  auto st = db.runScript(ctx, sql);
  db.release();
  return st;
}

base::Result<Rows> Executor::query(const base::Ctx& ctx, std::string_view sql, const Binds& binds) {
  Db& db = database();
  if (std::shared_ptr<Db> aside = db.asideFor(sql)) return queryOn(*aside, ctx, sql, binds);
  return queryOn(db, ctx, sql, binds);
}

base::Result<Rows> Executor::queryOn(Db& db, const base::Ctx& ctx, std::string_view sql, const Binds& binds) {
  auto expanded = ExpandLists(sql, binds);
  if (!expanded) return base::Fail(expanded.error());
  if (auto s = db.acquire(ctx); !s) return base::Fail(s.error());
  bool multi = false;
  std::string key = binds.hasList() ? std::string() : expanded->sql;
  auto stmt = db.prepare(ctx, expanded->sql, &multi);
  if (!stmt) {
    db.release();
    return base::Fail(stmt.error());
  }
  if (multi || !*stmt) {
    if (*stmt) sqlite3_finalize(*stmt);
    db.release();
    return base::Fail(ErrSqlite(multi ? "sql: a query must be one statement" : "sql: empty query"));
  }
  // A WITH may lead into a write, which only the first connection makes.
  if (db.asideOf_ && !sqlite3_stmt_readonly(*stmt)) {
    db.giveBack(key, *stmt);
    db.release();
    return queryOn(*db.asideOf_, ctx, sql, binds);
  }
  if (auto refused = db.refusedWrite(*stmt)) {
    db.giveBack(key, *stmt);
    db.release();
    return base::Fail(std::move(*refused));
  }
  if (auto b = db.bindAll(*stmt, expanded->values); !b) {
    db.giveBack(key, *stmt);
    db.release();
    return base::Fail(b.error());
  }
  // The lock taken above now belongs to the rows.
  return Rows(&db, *stmt, std::move(key), ctx);
}

base::Result<OwnedRow> Executor::queryRow(const base::Ctx& ctx, std::string_view sql, const Binds& binds) {
  auto rows = query(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  auto more = rows->next();
  if (!more) return base::Fail(more.error());
  if (!*more) return base::Fail(ErrNoRows());
  return OwnedRow::CopyOf(rows->row());
}

base::Result<std::vector<OwnedRow>> Executor::queryAll(const base::Ctx& ctx, std::string_view sql, const Binds& binds) {
  auto rows = query(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  std::vector<OwnedRow> out;
  std::shared_ptr<const std::vector<std::string>> names;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    if (!names) names = std::make_shared<const std::vector<std::string>>(rows->columnNames());
    out.push_back(OwnedRow::CopyOf(rows->row(), names));
  }
  return out;
}

base::Status Executor::each(const base::Ctx& ctx, std::string_view sql, const Binds& binds,
                            const std::function<base::Status(const Row&)>& fn) {
  auto rows = query(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(more.error());
    if (!*more) return {};
    if (auto s = fn(rows->row()); !s) return s;
  }
}

namespace {

size_t ChunkSize(Db& db, const Binds& before, size_t chunk) {
  if (chunk > 0) return chunk;
  const int limit = db.maxVariables() - static_cast<int>(before.size());
  return static_cast<size_t>(std::max(1, std::min(limit, 32766)));
}

template <class F>
base::Status ForChunks(const InList& list, const Binds& before, size_t size, F&& fn) {
  const auto& v = list.values;
  size_t start = 0;
  do {
    const size_t end = std::min(v.size(), start + size);
    Binds b = before;
    b.add(InList{std::vector<Value>(v.begin() + static_cast<std::ptrdiff_t>(start),
                                    v.begin() + static_cast<std::ptrdiff_t>(end))});
    if (auto s = fn(b); !s) return s;
    start = end;
  } while (start < v.size());
  return {};
}

}  // namespace

base::Result<int64_t> Executor::execChunked(const base::Ctx& ctx, std::string_view sql, const InList& list,
                                            const Binds& before, size_t chunk) {
  int64_t total = 0;
  auto st = ForChunks(list, before, ChunkSize(database(), before, chunk), [&](const Binds& b) -> base::Status {
    auto r = exec(ctx, sql, b);
    if (!r) return base::Fail(r.error());
    total += r->rowsAffected;
    return {};
  });
  if (!st) return base::Fail(st.error());
  return total;
}

base::Result<std::vector<OwnedRow>> Executor::queryChunked(const base::Ctx& ctx, std::string_view sql,
                                                           const InList& list, const Binds& before, size_t chunk) {
  std::vector<OwnedRow> out;
  auto st = ForChunks(list, before, ChunkSize(database(), before, chunk), [&](const Binds& b) -> base::Status {
    auto r = queryAll(ctx, sql, b);
    if (!r) return base::Fail(r.error());
    for (auto& row : *r) out.push_back(std::move(row));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return out;
}

base::Status Executor::transaction(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn) {
  return database().runTx(ctx, fn);
}

base::Status Executor::readTransaction(const base::Ctx& ctx, const std::function<base::Status(Tx&)>& fn) {
  return database().runReadTx(ctx, fn);
}

base::Status dbTransaction(const base::Ctx& ctx, Db& db, const std::function<base::Status(Tx&)>& fn) {
  auto st = db.transaction(ctx, fn);
  if (!st) tclog::WithContext(ctx).Error("db transaction failed", "error", st.error());
  return st;
}

}  // namespace vostrel::sqlite
