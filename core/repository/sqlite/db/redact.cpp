/*
 * Overwrites credentials in a copy of the database before it is packed, and refuses the pack when
 * a column with a credential-like name has not been declared. Columns are found by name in the
 * live schema and compared with two fixed lists, while secrets in the settings table are found by
 * row key. RedactSensitiveColumns runs the guard first, then the overwrites, then VACUUM, and
 * removes the side files only after closing and checkpointing. GuardLocalSensitiveColumnsAt runs
 * just the undeclared-column check on a second kind of copy and changes no values.
 */
#include "core/repository/sqlite/db/redact.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/open.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Empty in the current schema; a column added here has every value overwritten.
constexpr std::array<ColumnRef, 0> kRedactColumns = {};

// Columns whose names contain a credential word but are kept as they are: "prompt_tokens" contains
// "token", "object_key" contains "key". Without its entry here, such a column makes the guard
// refuse the pack. An entry whose column no longer exists is not reported.
constexpr std::array<ColumnRef, 5> kKnownSafeColumns = {{
    {"ai_call_log", "prompt_tokens"},
    {"ai_call_log", "completion_tokens"},
    {"settings", "key"},
    {"cos_upload_logs", "object_key"},
    {"restore_op_row", "row_key"},
}};

// Each entry reads table, match column, match value, column to overwrite. These secrets sit in
// settings.value, a name with no credential word, so the column scan cannot find them.
constexpr std::array<RowRef, 3> kRedactRows = {{
    {"settings", "key", "account_session", "value"},
    {"settings", "key", "app_secret_local", "value"},
    {"settings", "key", "ai.api_key", "value"},
}};

// Keep these in lower case: ContainsWord lowers the name it searches, not the word.
constexpr std::array<std::string_view, 6> kCredentialWords = {"key",      "token",      "secret",
                                                              "password", "credential", "auth"};

// Suffixes SQLite appends to the database path for its rollback journal, write-ahead log and
// shared memory index.
constexpr std::array<std::string_view, 3> kSideFiles = {"-journal", "-wal", "-shm"};

// Finds a substring, not a whole word, ignoring case for ASCII letters: "API_Key" becomes
// "api_key" and contains "key". Bytes outside A to Z stay as they are.
bool ContainsWord(std::string_view name, std::string_view word) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower.find(word) != std::string::npos;
}

// Any failure of stat counts as absent, including a folder that may not be searched.
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Takes the code by value, so a caller that does other work first has to save errno before it.
base::Error ErrnoError(int err) {
  return base::Error(std::strerror(err));
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

// Opens a copy as the main database is opened, without its temporary folder.
// A missing copy is an error: opening it would make an empty database.
base::Result<std::shared_ptr<Db>> OpenCopy(const base::Ctx& ctx, const std::string& path) {
  if (!fileExists(path)) return base::Fail(base::Errorf("stat %s: %w", path, ErrnoError(errno)));
  return openDB(ctx, path, false);
}

// Both lists count equally as a decision about a column, so they merge into one set of
// "table.column" names.
std::set<std::string> Declared(std::span<const ColumnRef> redact, std::span<const ColumnRef> safe) {
  std::set<std::string> out;
  for (const auto& c : redact) out.insert(c.text());
  for (const auto& c : safe) out.insert(c.text());
  return out;
}

// Matches the full "table.column" text exactly, so declaring settings.key says nothing about a
// "key" column in another table. The result keeps the order of the input.
std::vector<std::string> Undeclared(const std::vector<std::string>& sensitive, std::span<const ColumnRef> redact,
                                    std::span<const ColumnRef> safe) {
  const auto declared = Declared(redact, safe);
  std::vector<std::string> out;
  for (const auto& c : sensitive)
    if (!declared.contains(c)) out.push_back(c);
  return out;
}

}  // namespace

// Has to give the same "table.column" form that SensitiveColumns builds, since the guard compares
// the two as strings.
std::string ColumnRef::text() const {
  return std::string(Table) + "." + std::string(Column);
}

// Names the overwritten column without the match value, so all three settings entries appear as
// "settings.value" in logs and errors.
std::string RowRef::text() const {
  return std::string(Table) + "." + std::string(RedactColumn);
}

std::span<const ColumnRef> redactColumns() {
  return kRedactColumns;
}
std::span<const ColumnRef> knownSafeColumns() {
  return kKnownSafeColumns;
}
std::span<const RowRef> redactRows() {
  return kRedactRows;
}

// Errs towards matching: "author_id" contains "auth" and would have to be declared before a pack
// is allowed.
bool looksLikeCredential(std::string_view name) {
  return std::any_of(kCredentialWords.begin(), kCredentialWords.end(),
                     [&](std::string_view w) { return ContainsWord(name, w); });
}

bool settingLooksLikeCredential(std::string_view key) {
  // A login session is as good as a password ("account_session").
  return looksLikeCredential(key) || ContainsWord(key, "session");
}

// Returns sorted "table.column" names for tables only, leaving out SQLite's own. The guard's
// binary search depends on that order.
base::Result<std::vector<std::string>> SensitiveColumns(const base::Ctx& ctx, Executor& db) {
  std::vector<std::string> tables;
  {
    auto rows =
        db.query(ctx, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    if (!rows) {
      tclog::WithContext(ctx).Error("debug_redact: enumerate tables failed", "error", rows.error());
      return base::Fail(base::Errorf("enumerate tables: %w", rows.error()));
    }
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(base::Errorf("iterate tables: %w", more.error()));
      if (!*more) break;
      auto name = rows->row().get<std::string>(0);
      if (!name) return base::Fail(base::Errorf("scan table name: %w", name.error()));
      tables.push_back(std::move(*name));
    }
  }

  std::vector<std::string> out;
  for (const auto& table : tables) {
    auto rows = db.query(ctx, "PRAGMA table_info(" + QuoteIdent(table) + ")");
    if (!rows) {
      tclog::WithContext(ctx).Error("debug_redact: table_info failed", "table", table, "error", rows.error());
      return base::Fail(base::Errorf("table_info(%s): %w", table, rows.error()));
    }
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(base::Errorf("iterate table_info(%s): %w", table, more.error()));
      if (!*more) break;
      // Field 1 of a table_info row is the column name; field 0 is its position.
      auto column = rows->row().get<std::string>(1);
      if (!column) return base::Fail(base::Errorf("scan table_info(%s): %w", table, column.error()));
      if (looksLikeCredential(*column)) out.push_back(table + "." + *column);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Checks both directions: a credential-like column in neither list is refused, and so is a redact
// entry not found in the schema. The lists are parameters, so the check can run with others than
// the built-in ones.
base::Status detail::guardSensitiveColumnsWith(const base::Ctx& ctx, Executor& db, std::span<const ColumnRef> redact,
                                               std::span<const ColumnRef> safe) {
  auto sensitive = SensitiveColumns(ctx, db);
  if (!sensitive) return base::Fail(sensitive.error());
  if (auto undeclared = Undeclared(*sensitive, redact, safe); !undeclared.empty())
    return base::Fail(
        base::Errorf("拒绝打包：列 %s 的名字像凭证，但既不在 redactColumns 也不在 knownSafeColumns "
                     "里。请到 core/repository/sqlite/redact 决定它是该脱敏还是本来就安全，然后再打包",
                     Join(undeclared)));
  std::vector<std::string> missing;
  // The search covers credential-like names only, so a redact entry needs one of the credential
  // words in its column name, or it is reported as missing even when the column exists.
  for (const auto& c : redact)
    if (!std::binary_search(sensitive->begin(), sensitive->end(), c.text())) missing.push_back(c.text());
  if (!missing.empty())
    return base::Fail(
        base::Errorf("拒绝打包：redactColumns 点名了 %s，但库里找不到这一列（表或列被改名/"
                     "删除了）。现在的打包等于**没有脱敏**，请更新 core/repository/sqlite/redact",
                     Join(missing)));
  return {};
}

base::Status GuardSensitiveColumns(const base::Ctx& ctx, Executor& db) {
  return detail::guardSensitiveColumnsWith(ctx, db, redactColumns(), knownSafeColumns());
}

// An entry that matches no row is not an error and logs 0 rows; a failed UPDATE stops the loop and
// leaves the earlier ones applied.
base::Status applyRedactRows(const base::Ctx& ctx, Executor& db) {
  auto log = tclog::WithContext(ctx);
  for (const RowRef& r : redactRows()) {
    auto res = db.exec(ctx,
                       "UPDATE " + QuoteIdent(r.Table) + " SET " + QuoteIdent(r.RedactColumn) + " = ? WHERE " +
                           QuoteIdent(r.MatchColumn) + " = ?",
                       {kRedactedValue, r.MatchValue});
    if (!res) {
      log.Error("debug_redact: row update failed", "column", r.text(), "error", res.error());
      return base::Fail(base::Errorf("redact row %s: %w", r.text(), res.error()));
    }
    log.Info("debug_redact: row redacted", "column", r.text(), "rows", res->rowsAffected);
  }
  return {};
}

// Catches credential settings that kRedactRows does not name, judged by their key. The three named
// there already hold the redacted value when this runs after applyRedactRows, so the query skips
// them.
base::Status redactCredentialSettings(const base::Ctx& ctx, Executor& db) {
  auto log = tclog::WithContext(ctx);
  // Keys are gathered first and updated afterwards, so the table is not changed while it is being
  // read.
  std::vector<std::string> keys;
  auto st =
      db.each(ctx, "SELECT key FROM settings WHERE value <> ?", {kRedactedValue}, [&](const Row& r) -> base::Status {
        std::string key = r.text(0);
        if (settingLooksLikeCredential(key)) keys.push_back(std::move(key));
        return {};
      });
  if (!st) {
    log.Error("debug_redact: list settings failed", "error", st.error());
    return base::Fail(base::Errorf("list settings: %w", st.error()));
  }
  for (const auto& key : keys) {
    auto res = db.exec(ctx, "UPDATE settings SET value = ? WHERE key = ?", {kRedactedValue, key});
    if (!res) {
      log.Error("debug_redact: setting update failed", "key", key, "error", res.error());
      return base::Fail(base::Errorf("redact setting %s: %w", key, res.error()));
    }
    log.Info("debug_redact: setting redacted", "key", key);
  }
  return {};
}

// Works in place on the file at path, so pass a copy, not the database in use. The steps share no
// transaction: after an error the copy may be partly redacted and must not be packed.
base::Status RedactSensitiveColumns(const base::Ctx& ctx, const std::string& path) {
  auto log = tclog::WithContext(ctx);
  auto opened = OpenCopy(ctx, path);
  if (!opened) {
    log.Error("debug_redact: open db copy failed", "path", path, "error", opened.error());
    return base::Fail(base::Errorf("open db copy: %w", opened.error()));
  }
  std::shared_ptr<Db> db = std::move(*opened);
  // The copy holds credentials until it is rewritten below.
  if (::chmod(path.c_str(), 0600) != 0) {
    // Saved at once because closing the database may change errno.
    const int err = errno;
    (void)db->close();
    return base::Fail(base::Errorf("restrict db copy: %w", ErrnoError(err)));
  }

  // Gathers the steps in one lambda so that every early return still reaches the close below.
  auto work = [&]() -> base::Status {
    if (auto r = db->exec(ctx, "PRAGMA secure_delete = ON"); !r)
      return base::Fail(base::Errorf("secure_delete: %w", r.error()));
    // Runs before the first overwrite, so a refused copy keeps its values.
    if (auto s = GuardSensitiveColumns(ctx, *db); !s) {
      log.Error("debug_redact: guard rejected the pack", "path", path, "error", s.error());
      return s;
    }
    for (const ColumnRef& c : redactColumns()) {
      // The <> test passes over values already redacted and NULLs, so the logged count covers rows
      // really changed.
      auto res = db->exec(ctx,
                          "UPDATE " + QuoteIdent(c.Table) + " SET " + QuoteIdent(c.Column) + " = ? WHERE " +
                              QuoteIdent(c.Column) + " <> ?",
                          {kRedactedValue, kRedactedValue});
      if (!res) {
        log.Error("debug_redact: update failed", "column", c.text(), "error", res.error());
        return base::Fail(base::Errorf("redact %s: %w", c.text(), res.error()));
      }
      log.Info("debug_redact: column redacted", "column", c.text(), "rows", res->rowsAffected);
    }
    if (auto s = applyRedactRows(ctx, *db); !s) return s;
    if (auto s = redactCredentialSettings(ctx, *db); !s) return s;
    // An UPDATE leaves the old value in free space, in the old page of the
    // main file and in the log; rewriting the whole file leaves none of it.
    if (auto r = db->exec(ctx, "VACUUM"); !r) {
      log.Error("debug_redact: vacuum failed", "path", path, "error", r.error());
      return base::Fail(base::Errorf("vacuum db copy: %w", r.error()));
    }
    return {};
  };
  auto st = work();
  auto closed = db->close();
  db.reset();
  // A failed redaction is reported ahead of a failed close, as it is the cause worth knowing.
  if (!st) return st;
  if (!closed) {
    log.Error("debug_redact: close db copy failed", "error", closed.error());
    return base::Fail(base::Errorf("close db copy: %w", closed.error()));
  }

  // Has to come before the side files are removed: the log may still hold committed pages, and
  // deleting it first could bring the old values back in the main file.
  if (auto busy = checkpointTruncate(ctx, path, kBusyTimeoutMs); !busy) {
    log.Error("debug_redact: checkpoint before sidecar cleanup failed", "path", path, "error", busy.error());
    return base::Fail(base::Errorf("checkpoint before sidecar cleanup: %w", busy.error()));
  }
  for (std::string_view suffix : kSideFiles) {
    const std::string side = path + std::string(suffix);
    if (!fileExists(side)) continue;
    log.Warn("debug_redact: removing sqlite sidecar left by redaction", "path", side);
    // A file that vanished since the check above is as good as removed.
    if (::unlink(side.c_str()) != 0 && errno != ENOENT)
      return base::Fail(base::Errorf("remove sidecar %s: %w", side, ErrnoError(errno)));
  }
  return {};
}

// Unlike the full guard, this does not require the redact columns to exist in the copy.
base::Status GuardLocalSensitiveColumnsAt(const base::Ctx& ctx, const std::string& path) {
  auto opened = OpenCopy(ctx, path);
  if (!opened) return base::Fail(base::Errorf("open local db copy: %w", opened.error()));
  std::shared_ptr<Db> db = std::move(*opened);
  auto sensitive = SensitiveColumns(ctx, *db);
  auto closed = db->close();
  db.reset();
  // The scan result is held until the database is closed, and its error takes precedence over one
  // from closing.
  if (!sensitive) return base::Fail(base::Errorf("enumerate local sensitive columns: %w", sensitive.error()));
  if (!closed) return base::Fail(base::Errorf("close local db copy: %w", closed.error()));

  for (std::string_view suffix : kSideFiles) (void)::unlink((path + std::string(suffix)).c_str());

  if (auto undeclared = Undeclared(*sensitive, redactColumns(), knownSafeColumns()); !undeclared.empty())
    return base::Fail(
        base::Errorf("拒绝打包：本地库列 %s 的名字像凭证，但既不在 redactColumns 也不在 knownSafeColumns "
                     "里。请到 core/repository/sqlite/redact 表态后再打包",
                     Join(undeclared)));
  return {};
}

}  // namespace vostrel::sqlite
