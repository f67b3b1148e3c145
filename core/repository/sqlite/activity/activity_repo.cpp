/*
 * Writes, reads and prunes four activity logs in SQLite: navigation, RPC calls, uploads and
 * content-fence hits. The repository classes share the file-local helpers for batch inserts,
 * lookups by UUID, paging and pruning, and run their own SQL for the aggregates. Methods that take
 * since and until treat them as a half-open window in milliseconds: a row at since counts, a row
 * at until does not. Pages run newest first, and the last row's created_at and id serve as the
 * cursor for the next page. Database errors other than a UUID that was not found are logged here
 * and then handed back.
 */
#include "core/repository/sqlite/activity/activity_repo.h"

#include <algorithm>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/activity/task_top_order.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Inserts the records with as few multi-row statements as the variable limit
// allows; several statements share one transaction so a failure writes nothing.
template <Stored T>
base::Status insertAll(const base::Ctx& ctx, Db& db, std::vector<T>& recs) {
  const auto cols = model::Table<T>::Columns();
  // Auto-increment columns are left out so that SQLite assigns them. The pointers refer to
  // elements reached through cols, which therefore has to stay in scope until the last bind.
  std::vector<const model::Column<T>*> used;
  for (const auto& c : cols)
    if (!c.Has(model::kAutoIncrement)) used.push_back(&c);
  // The column list and the one-row placeholder group are built once and reused by every
  // statement. Both follow the order of used, and the values below are bound in that same order;
  // changing one without the others would put values in the wrong columns.
  std::string head = "INSERT INTO " + QuoteIdent(model::Table<T>::kName) + " (";
  std::string row = "(";
  for (size_t i = 0; i < used.size(); ++i) {
    if (i) {
      head += ", ";
      row += ", ";
    }
    head += QuoteIdent(used[i]->name);
    row += "?";
  }
  head += ") VALUES ";
  row += ")";
  // Each row takes one bound variable per column. With a limit of 999 and 10 columns a statement
  // holds 99 rows, so 250 records go out as 99, 99 and 52. The floor of 1 keeps the loop moving
  // when a single row has more columns than the limit.
  const size_t perStmt = std::max<size_t>(1, static_cast<size_t>(db.maxVariables()) / used.size());
  // Takes the Executor interface so that the same loop can run directly on the database or inside
  // a transaction.
  auto run = [&](Executor& ex) -> base::Status {
    for (size_t start = 0; start < recs.size(); start += perStmt) {
      const size_t end = std::min(recs.size(), start + perStmt);
      std::string sql = head;
      Binds binds;
      for (size_t i = start; i < end; ++i) {
        // Prepares the record in place and must come before the binds below, which read the
        // record's columns. This is why recs is not const.
        model::PrepareCreate(ctx, recs[i], db.nowMs());
        if (i > start) sql += ", ";
        sql += row;
        for (const auto* c : used) binds.add(c->get(ctx, recs[i]));
      }
      if (auto r = ex.exec(ctx, sql, binds); !r) return base::Fail(r.error());
    }
    return {};
  };
  // A single SQL statement is atomic in SQLite by itself, so the explicit transaction is only
  // opened when the records need more than one.
  if (recs.size() <= perStmt) return run(db);
  return db.transaction(ctx, [&](Tx& tx) { return run(tx); });
}

// Deletes rows strictly older than beforeMs and returns how many went; a row stamped exactly
// beforeMs stays.
base::Result<int64_t> deleteBefore(const base::Ctx& ctx, Db& db, std::string_view table, int64_t beforeMs,
                                   std::string_view failMsg) {
  // A table name cannot be a bound parameter, so it is joined into the SQL text. Pass only fixed
  // names here, as the callers in this file do, and never outside input.
  auto r = db.exec(ctx, "DELETE FROM " + std::string(table) + " WHERE created_at < ?", {beforeMs});
  if (!r) {
    tclog::WithContext(ctx).Error(failMsg, "before", beforeMs, "error", r.error());
    return base::Fail(r.error());
  }
  return r->rowsAffected;
}

// Fetches one record by its UUID. A missing row comes back as ErrNotFound for the caller to judge.
template <Stored T>
base::Result<T> byUUID(const base::Ctx& ctx, Db& db, std::string_view uuid, std::string_view failMsg) {
  auto rec = First<T>(ctx, db, "uuid = ?", {uuid});
  // Not finding the row is an ordinary answer, so it is not logged as an error; other failures
  // are.
  if (!rec && !rec.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error(failMsg, "uuid", uuid, "error", rec.error());
  return rec;
}

// "created_at >= ? AND created_at < ?" and, with a cursor, the rows before it.
// A cursor inside the window is the walk's one upper bound, compared as one
// row value: beside the window's own end the planner would start at that end
// and pass every row newer than the cursor.
template <Stored T>
base::Result<std::vector<T>> keysetPage(const base::Ctx& ctx, Db& db, int64_t since, int64_t until, bool useCursor,
                                        int64_t cursorTs, int64_t cursorID, int64_t limit) {
  std::string tail;
  Binds binds;
  // When the cursor's time is at or past until, each row in the window is already older than the
  // cursor, so the plain window in the else branch gives the same rows. Otherwise the cursor
  // replaces until. With since 100, until 200 and cursor (150, 7), rows (150, 6) and (149, 9)
  // qualify, while (150, 7) and (150, 8) do not.
  if (useCursor && cursorTs < until) {
    tail = "WHERE created_at >= ? AND (created_at, id) < (?, ?)";
    binds.add(since).add(cursorTs).add(cursorID);
  } else {
    tail = "WHERE created_at >= ? AND created_at < ?";
    binds.add(since).add(until);
  }
  // The id settles the order of rows that share a millisecond. It has to match the (created_at,
  // id) cursor comparison, or pages could repeat or skip rows.
  tail += " ORDER BY created_at DESC, id DESC LIMIT ?";
  binds.add(limit);
  return Find<T>(ctx, db, tail, binds);
}

}  // namespace

// ---- navigation ------------------------------------------------------------

base::Status NavLogRepo::Insert(const base::Ctx& ctx, domain::NavLog& log) {
  // The caller may already have answered the id it gave the row.
  if (log.UUID.empty()) log.UUID = base::NanoId();
  // The qualified name reaches the free mapping function; a plain Insert would find this member
  // function instead.
  if (auto st = sqlite::Insert(ctx, *db_, log); !st) {
    tclog::WithContext(ctx).Error("navlog_repo insert failed", "error", st.error());
    return st;
  }
  return {};
}

base::Result<int64_t> NavLogRepo::DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) {
  return deleteBefore(ctx, *db_, "navigation_logs", beforeMs, "navlog_repo delete by created before failed");
}

base::Result<domain::NavLog> NavLogRepo::GetByUUID(const base::Ctx& ctx, std::string_view uuid) {
  return byUUID<domain::NavLog>(ctx, *db_, uuid, "navlog_repo get by uuid failed");
}

// A cursor time of 0 or less asks for the first page, and CursorID is then ignored.
base::Result<std::vector<domain::NavLog>> NavLogRepo::GetPage(const base::Ctx& ctx, const repository::NavLogQuery& q) {
  auto page = keysetPage<domain::NavLog>(ctx, *db_, q.Since, q.Until, q.CursorCreatedAt > 0, q.CursorCreatedAt,
                                         q.CursorID, q.Limit);
  if (!page)
    tclog::WithContext(ctx).Error("navlog_repo get page failed", "since", q.Since, "until", q.Until, "limit", q.Limit,
                                  "error", page.error());
  return page;
}

// Counts page entries and actions per route, event type and action, largest count first. Other
// event types are left out.
base::Result<std::vector<domain::NavLogStat>> NavLogRepo::GetTopStats(const base::Ctx& ctx, int64_t since,
                                                                      int64_t until, int64_t limit) {
  // SQLite reads a negative LIMIT as no limit at all. Clamping to 0 turns such a value into an
  // empty result.
  limit = std::max<int64_t>(limit, 0);
  std::vector<domain::NavLogStat> out;
  auto st = db_->each(ctx,
                      "SELECT route, event_type, action, COUNT(*) AS count FROM navigation_logs "
                      "WHERE created_at >= ? AND created_at < ? AND event_type IN ('page_enter','action') "
                      "GROUP BY route, event_type, action ORDER BY count DESC, route ASC, action ASC LIMIT ?",
                      {since, until, limit}, [&](const Row& r) -> base::Status {
                        out.push_back({r.text(0), r.text(1), r.text(2), r.int64(3)});
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("navlog_repo get top stats failed", "since", since, "until", until, "limit", limit,
                                  "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Counts page entries per 24-hour day measured from since, not per calendar day. A day without
// entries has no element in the result, so callers must go by the index and not by position.
base::Result<std::vector<domain::NavLogDailyCount>> NavLogRepo::GetDailyCounts(const base::Ctx& ctx, int64_t since,
                                                                               int64_t until) {
  std::vector<domain::NavLogDailyCount> out;
  // Integer division gives the day index: with since 1000, a row at 86401000 lands in day 1 and
  // one at 86400999 still in day 0. The created_at >= since condition keeps the index from going
  // negative. The first since bound is for the subtraction, the second for the window.
  auto st = db_->each(ctx,
                      "SELECT (created_at - ?) / 86400000 AS day_idx, COUNT(*) AS count FROM navigation_logs "
                      "WHERE created_at >= ? AND created_at < ? AND event_type = 'page_enter' "
                      "GROUP BY day_idx ORDER BY day_idx",
                      {since, since, until}, [&](const Row& r) -> base::Status {
                        out.push_back({r.int64(0), r.int64(1)});
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("navlog_repo get daily counts failed", "since", since, "until", until, "error",
                                  st.error());
    return base::Fail(st.error());
  }
  return out;
}

// ---- RPC calls ---------------------------------------------------------------

base::Status RpcCallLogRepo::InsertBatch(const base::Ctx& ctx, std::vector<domain::RpcCallLog>& logs) {
  // An empty batch succeeds at once, without touching the database.
  if (logs.empty()) return {};
  // Batches come from the call log's flusher, on its own clock: its ids never take a scripted draw.
  for (auto& l : logs)
    if (l.UUID.empty()) l.UUID = base::TraceNanoId();
  // The insert writes all of the batch or none of it, so after an error the caller still holds
  // records that were not stored.
  if (auto st = insertAll(ctx, *db_, logs); !st) {
    tclog::WithContext(ctx).Error("rpc_call_log_repo insert batch failed", "count", static_cast<int64_t>(logs.size()),
                                  "error", st.error());
    return st;
  }
  return {};
}

// Ranks RPC functions by the requested sort, with call count and average duration for each module
// and method pair.
base::Result<std::vector<domain::RpcFunctionCount>> RpcCallLogRepo::TopFunctions(const base::Ctx& ctx, int64_t since,
                                                                                 int64_t until, int64_t limit,
                                                                                 const domain::TopSort& sort) {
  // ORDER BY terms cannot be bound as parameters, so the clause is built as text. A sort that
  // topOrderClause refuses ends the call before any SQL runs.
  auto order = topOrderClause(ctx, sort, "module ASC, method ASC");
  if (!order) {
    tclog::WithContext(ctx).Error("rpc_call_log_repo top functions bad sort", "sort", sort, "error", order.error());
    return base::Fail(order.error());
  }
  std::vector<domain::RpcFunctionCount> out;
  auto st = db_->each(ctx,
                      "SELECT module, method, COUNT(*) AS count, CAST(AVG(duration_ms) AS INTEGER) AS avg_duration_ms "
                      "FROM rpc_call_log WHERE created_at >= ? AND created_at < ? GROUP BY module, method ORDER BY " +
                          *order + " LIMIT ?",
                      {since, until, limit}, [&](const Row& r) -> base::Status {
                        // AVG skips NULL durations and yields NULL when a group has no others,
                        // hence the optional read. The cast drops the fraction: durations 10 and
                        // 11 average to 10.
                        out.push_back({r.text(0), r.text(1), r.int64(2), r.optInt64(3)});
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("rpc_call_log_repo top functions failed", "since", since, "until", until, "limit",
                                  limit, "sort", sort, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

base::Result<domain::RpcCallLog> RpcCallLogRepo::GetByUUID(const base::Ctx& ctx, std::string_view uuid) {
  return byUUID<domain::RpcCallLog>(ctx, *db_, uuid, "rpc_call_log_repo get by uuid failed");
}

base::Result<std::vector<domain::RpcCallLog>> RpcCallLogRepo::GetRecentPage(const base::Ctx& ctx, int64_t since,
                                                                            int64_t until, int64_t limit,
                                                                            int64_t beforeTs, int64_t beforeID) {
  // Either cursor value being non-zero turns the cursor on; passing 0 for both asks for the first
  // page.
  auto page = keysetPage<domain::RpcCallLog>(ctx, *db_, since, until, beforeTs != 0 || beforeID != 0, beforeTs,
                                             beforeID, limit);
  if (!page)
    tclog::WithContext(ctx).Error("rpc_call_log_repo get recent page failed", "since", since, "until", until, "limit",
                                  limit, "before_ts", beforeTs, "before_id", beforeID, "error", page.error());
  return page;
}

base::Result<int64_t> RpcCallLogRepo::DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) {
  return deleteBefore(ctx, *db_, "rpc_call_log", beforeMs, "rpc_call_log_repo delete by created before failed");
}

// Deletes at most limit rows older than beforeMs, oldest first, so that a large backlog can be
// cleared in short steps. A return value below limit means that no older row was left when the
// statement ran.
base::Result<int64_t> RpcCallLogRepo::DeleteBatchBefore(const base::Ctx& ctx, int64_t beforeMs, int64_t limit) {
  // A limit of 0 would delete nothing, and a negative one would lift the cap in SQLite, so both
  // are refused before the delete.
  if (limit <= 0) {
    tclog::WithContext(ctx).Error("rpc_call_log_repo delete batch before: non-positive limit", "limit", limit);
    return base::Fail(base::Errorf("delete batch limit must be positive, got %d", limit));
  }
  // The subquery carries the LIMIT because SQLite accepts one directly on DELETE only when built
  // with a special option.
  auto r = db_->exec(ctx,
                     "DELETE FROM rpc_call_log WHERE id IN (SELECT id FROM rpc_call_log WHERE created_at < ? "
                     "ORDER BY created_at, id LIMIT ?)",
                     {beforeMs, limit});
  if (!r) {
    tclog::WithContext(ctx).Error("rpc_call_log_repo delete batch before failed", "before", beforeMs, "limit", limit,
                                  "error", r.error());
    return base::Fail(r.error());
  }
  return r->rowsAffected;
}

// Groups the calls of one function into slots of bucketMs counted from since, oldest first. Slots
// without calls are absent, so a chart has to fill the gaps itself.
base::Result<std::vector<domain::RpcLatencyBucket>> RpcCallLogRepo::LatencySeries(const base::Ctx& ctx,
                                                                                  std::string_view module,
                                                                                  std::string_view method,
                                                                                  int64_t since, int64_t until,
                                                                                  int64_t bucketMs) {
  // A zero width would fold every call into one bucket at `since`.
  if (bucketMs <= 0) return base::Fail(base::Errorf("rpc_call_log_repo: bucketMs must be > 0, got %d", bucketMs));
  std::vector<domain::RpcLatencyBucket> out;
  auto st = db_->each(ctx,
                      "SELECT (created_at - ?) / ? AS bucket_idx, COUNT(*) AS count, "
                      "CAST(AVG(duration_ms) AS INTEGER) AS avg_duration_ms FROM rpc_call_log "
                      "WHERE created_at >= ? AND created_at < ? AND module = ? AND method = ? "
                      "GROUP BY bucket_idx ORDER BY bucket_idx",
                      {since, bucketMs, since, until, module, method}, [&](const Row& r) -> base::Status {
                        // Turns the bucket index back into the start time of the bucket. With
                        // since 1000 and bucketMs 500, a call at 1700 has index 1 and is reported
                        // under 1500.
                        out.push_back({since + bucketMs * r.int64(0), r.int64(1), r.optInt64(2)});
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("rpc_call_log_repo latency series failed", "module", module, "method", method,
                                  "since", since, "until", until, "bucket_seconds", bucketMs, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// ---- uploads -----------------------------------------------------------------

base::Status CosUploadLogRepo::Insert(const base::Ctx& ctx, domain::CosUploadLog& log) {
  // Unlike the navigation log, this replaces whatever UUID the record carried; the caller reads
  // the new one from log afterwards.
  log.UUID = base::NanoId();
  if (auto st = sqlite::Insert(ctx, *db_, log); !st) {
    tclog::WithContext(ctx).Error("cos_upload_log_repo insert failed", "error", st.error());
    return st;
  }
  return {};
}

base::Result<int64_t> CosUploadLogRepo::DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) {
  return deleteBefore(ctx, *db_, "cos_upload_logs", beforeMs, "cos_upload_log_repo delete by created before failed");
}

base::Result<std::vector<domain::CosUploadLog>> CosUploadLogRepo::GetPage(const base::Ctx& ctx,
                                                                          const repository::CosUploadLogQuery& q) {
  auto page = keysetPage<domain::CosUploadLog>(ctx, *db_, q.Since, q.Until, q.CursorCreatedAt > 0, q.CursorCreatedAt,
                                               q.CursorID, q.Limit);
  if (!page)
    tclog::WithContext(ctx).Error("cos_upload_log_repo get page failed", "since", q.Since, "until", q.Until, "limit",
                                  q.Limit, "error", page.error());
  return page;
}

// Counts uploads per slot of bucketMs from since. Slots without uploads are absent.
base::Result<std::vector<domain::CosUploadBucketCount>> CosUploadLogRepo::GetBucketCounts(const base::Ctx& ctx,
                                                                                          int64_t since, int64_t until,
                                                                                          int64_t bucketMs) {
  // The width is the divisor in the SQL below, so zero and negative values are turned away first.
  if (bucketMs <= 0) return base::Fail(base::Errorf("cos_upload_log_repo: bucketMs must be > 0, got %d", bucketMs));
  std::vector<domain::CosUploadBucketCount> out;
  auto st = db_->each(ctx,
                      "SELECT (created_at - ?) / ? AS bucket_idx, COUNT(*) AS count FROM cos_upload_logs "
                      "WHERE created_at >= ? AND created_at < ? GROUP BY bucket_idx ORDER BY bucket_idx",
                      {since, bucketMs, since, until}, [&](const Row& r) -> base::Status {
                        // The first value is the plain bucket index, not a time as in
                        // LatencySeries. The caller gets the start of the slot as since + index *
                        // bucketMs.
                        out.push_back({r.int64(0), r.int64(1)});
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("cos_upload_log_repo get bucket counts failed", "since", since, "until", until,
                                  "bucket_ms", bucketMs, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// ---- content fence -------------------------------------------------------------

base::Status ContentFenceLogRepo::Append(const base::Ctx& ctx, std::vector<domain::ContentFenceLog>& logs) {
  if (logs.empty()) return {};
  // UUIDs the caller has already set are kept; only empty ones are filled in, and the caller sees
  // them in logs.
  for (auto& l : logs)
    if (l.UUID.empty()) l.UUID = base::NanoId();
  // Goes through the shared batch insert, so a failure part way through leaves none of these rows
  // behind.
  if (auto st = insertAll(ctx, *db_, logs); !st) {
    tclog::WithContext(ctx).Error("content_fence_log_repo insert failed", "count", static_cast<int64_t>(logs.size()),
                                  "error", st.error());
    return st;
  }
  return {};
}

base::Result<int64_t> ContentFenceLogRepo::DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) {
  return deleteBefore(ctx, *db_, "content_fence_logs", beforeMs,
                      "content_fence_log_repo delete by created before failed");
}

}  // namespace vostrel::sqlite
