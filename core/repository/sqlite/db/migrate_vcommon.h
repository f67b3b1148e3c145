// Small pieces the coded upgrade steps share: probes, markers and a
// transaction whose begin and commit failures carry the step's own texts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/probes.h"

namespace vostrel::sqlite::migration {

inline void Print(const base::Ctx& ctx, std::string_view line) {
  PrintMigrationLine(ctx, line);
}

// A statement whose error is wrapped with `context` ("context: cause").
inline base::Status Exec(const base::Ctx& ctx, Executor& ex, std::string_view sql, std::string_view context,
                         const Binds& binds = {}) {
  auto r = ex.exec(ctx, sql, binds);
  if (!r) return base::Fail(context.empty() ? r.error() : base::Errorf("%s: %w", context, r.error()));
  return {};
}

// "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?" above 0.
inline base::Result<bool> MasterHasTable(const base::Ctx& ctx, Executor& ex, std::string_view table) {
  auto n = ex.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", {table});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

// The marker's value, or none when no row holds the key.
inline base::Result<std::optional<std::string>> ReadMarker(const base::Ctx& ctx, Executor& ex, std::string_view key) {
  auto row = ex.queryRow(ctx, "SELECT value FROM settings WHERE key = ?", {key});
  if (!row) {
    if (row.error().is(ErrNoRows)) return std::optional<std::string>();
    return base::Fail(row.error());
  }
  return std::optional<std::string>(row->text(0));
}

inline base::Status WriteDoneMarker(const base::Ctx& ctx, Executor& ex, std::string_view key) {
  auto r = ex.exec(ctx,
                   "INSERT INTO settings (key, value, updated_at) VALUES (?, 'done', ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = 'done', updated_at = excluded.updated_at",
                   {key, domain::NowStorage(ctx)});
  if (!r) return base::Fail(r.error());
  return {};
}

// A setting written with "ON CONFLICT(key) DO UPDATE SET value = excluded.value, …".
inline base::Status UpsertSetting(const base::Ctx& ctx, Executor& ex, std::string_view key, std::string_view value,
                                  int64_t now) {
  auto r = ex.exec(ctx,
                   "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                   {key, value, now});
  if (!r) return base::Fail(r.error());
  return {};
}

// Runs `fn` in one transaction. A failing BEGIN is wrapped with
// `beginContext` and a failing COMMIT with `commitContext` (each left
// unwrapped when empty); the work's own errors pass unchanged.
inline base::Status StepTx(const base::Ctx& ctx, Db& db, std::string_view beginContext, std::string_view commitContext,
                           const std::function<base::Status(Tx&)>& fn) {
  bool began = false, worked = false;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    began = true;
    auto s = fn(tx);
    worked = static_cast<bool>(s);
    return s;
  });
  if (st) return {};
  if (!began && !beginContext.empty()) return base::Fail(base::Errorf("%s: %w", beginContext, st.error()));
  if (began && worked && !commitContext.empty()) return base::Fail(base::Errorf("%s: %w", commitContext, st.error()));
  return st;
}

// Adds a column when its probe finds it missing; true when added.
inline base::Result<bool> AddColumnIfMissing(const base::Ctx& ctx, Executor& ex, std::string_view table,
                                             std::string_view column, std::string_view alter,
                                             std::string_view checkContext, std::string_view addContext) {
  auto has = tableHasColumn(ctx, ex, table, column);
  if (!has) return base::Fail(base::Errorf("%s: %w", checkContext, has.error()));
  if (*has) return false;
  if (auto s = Exec(ctx, ex, alter, addContext); !s) return base::Fail(s.error());
  return true;
}

}  // namespace vostrel::sqlite::migration
