// The storage interfaces of the activity logs and the message box. Times are
// Unix milliseconds; pages are keyset pages by (created_at, id) descending.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/funcs.h"
#include "core/domain/logs.h"
#include "core/domain/logstats.h"
#include "core/repository/params.h"

namespace vostrel::repository {

// Contract for storing and reading NavLog entries. Calls report failure through Status or Result,
// so a caller must test the result before using its value.
class NavLogRepository {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~NavLogRepository() = default;
  // Always under a new uuid.
  [[nodiscard]] virtual base::Status Insert(const base::Ctx& ctx, domain::NavLog& log) = 0;
  // The cutoff is an absolute Unix time in milliseconds, not an age: to keep the last day, pass
  // the current time minus 86400000.
  [[nodiscard]] virtual base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) = 0;
  // The view is borrowed: its text must stay alive until the call returns.
  [[nodiscard]] virtual base::Result<domain::NavLog> GetByUUID(const base::Ctx& ctx, std::string_view uuid) = 0;
  // Takes its arguments as one query object, unlike GetRecentPage below, which spells out its
  // range and cursor.
  [[nodiscard]] virtual base::Result<std::vector<domain::NavLog>> GetPage(const base::Ctx& ctx,
                                                                          const NavLogQuery& q) = 0;
  // `since` and `until` are Unix milliseconds; `limit` caps the number of stats, not the log
  // entries counted.
  [[nodiscard]] virtual base::Result<std::vector<domain::NavLogStat>> GetTopStats(const base::Ctx& ctx, int64_t since,
                                                                                  int64_t until, int64_t limit) = 0;
  // Page entries per 24 hours counted from `since`; empty days are left out.
  [[nodiscard]] virtual base::Result<std::vector<domain::NavLogDailyCount>> GetDailyCounts(const base::Ctx& ctx,
                                                                                           int64_t since,
                                                                                           int64_t until) = 0;
};

// Contract for RpcCallLog entries, which are written in batches only. Old rows can go in one sweep
// or in bounded steps, and the statistics are read over a time range.
class RpcCallLogRepository {
 public:
  virtual ~RpcCallLogRepository() = default;
  // One multi-row insert; empty uuids are filled.
  [[nodiscard]] virtual base::Status InsertBatch(const base::Ctx& ctx, std::vector<domain::RpcCallLog>& logs) = 0;
  // `sort` decides which functions count as top, so with a small `limit` it changes which ones are
  // returned, not just their order.
  [[nodiscard]] virtual base::Result<std::vector<domain::RpcFunctionCount>> TopFunctions(
      const base::Ctx& ctx, int64_t since, int64_t until, int64_t limit, const domain::TopSort& sort) = 0;
  [[nodiscard]] virtual base::Result<domain::RpcCallLog> GetByUUID(const base::Ctx& ctx, std::string_view uuid) = 0;
  // `beforeTs` and `beforeID` form one cursor and must come from the same row, the last of the
  // previous page. The id settles ties: after a page ending at time 1000 with id 8, the next may
  // begin at time 1000 with id 7. Passing the time alone could skip or repeat rows that share a
  // millisecond.
  [[nodiscard]] virtual base::Result<std::vector<domain::RpcCallLog>> GetRecentPage(const base::Ctx& ctx, int64_t since,
                                                                                    int64_t until, int64_t limit,
                                                                                    int64_t beforeTs,
                                                                                    int64_t beforeID) = 0;
  // Has no row bound, so one call covers the whole backlog; DeleteBatchBefore is the form for
  // working in steps.
  [[nodiscard]] virtual base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) = 0;
  // At most `limit` (> 0) of the oldest rows before the cutoff.
  [[nodiscard]] virtual base::Result<int64_t> DeleteBatchBefore(const base::Ctx& ctx, int64_t beforeMs,
                                                                int64_t limit) = 0;
  // Latency of one module and method over time. `bucketMs` is the width of a bucket in
  // milliseconds: a range of 86400000 at 3600000 spans 24 widths.
  [[nodiscard]] virtual base::Result<std::vector<domain::RpcLatencyBucket>> LatencySeries(const base::Ctx& ctx,
                                                                                          std::string_view module,
                                                                                          std::string_view method,
                                                                                          int64_t since, int64_t until,
                                                                                          int64_t bucketMs) = 0;
};

// Contract for CosUploadLog entries, written one at a time, with paged reads and counts per time
// bucket.
class CosUploadLogRepository {
 public:
  virtual ~CosUploadLogRepository() = default;
  // The entry is passed by non-const reference, so an implementation may write to it; do not rely
  // on it being unchanged afterwards.
  [[nodiscard]] virtual base::Status Insert(const base::Ctx& ctx, domain::CosUploadLog& log) = 0;
  [[nodiscard]] virtual base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::CosUploadLog>> GetPage(const base::Ctx& ctx,
                                                                                const CosUploadLogQuery& q) = 0;
  // The bucket width is the caller's choice, unlike the fixed 24 hours of GetDailyCounts. A range
  // of 3600000 at a width of 300000 spans twelve widths.
  [[nodiscard]] virtual base::Result<std::vector<domain::CosUploadBucketCount>> GetBucketCounts(const base::Ctx& ctx,
                                                                                                int64_t since,
                                                                                                int64_t until,
                                                                                                int64_t bucketMs) = 0;
};

// Offers only appending and deletion by age; entries cannot be read back through this interface.
class ContentFenceLogRepository {
 public:
  virtual ~ContentFenceLogRepository() = default;
  // One Status covers the whole vector, so a failure does not tell which entry caused it.
  [[nodiscard]] virtual base::Status Append(const base::Ctx& ctx, std::vector<domain::ContentFenceLog>& logs) = 0;
  [[nodiscard]] virtual base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) = 0;
};

// Entries with an empty owner are shared by every owner.
class MsgBoxRepository {
 public:
  virtual ~MsgBoxRepository() = default;
  // Keeps at most 200 entries per owner value, dropping the oldest.
  [[nodiscard]] virtual base::Status Insert(const base::Ctx& ctx, domain::MsgBox& entry) = 0;
  // The sharing rule above applies here: entries stored with an empty owner concern this owner
  // too, not only those under its own uuid.
  [[nodiscard]] virtual base::Result<std::vector<domain::MsgBox>> List(const base::Ctx& ctx, std::string_view ownerUUID,
                                                                       int64_t limit) = 0;
  [[nodiscard]] virtual base::Result<int64_t> UnreadCount(const base::Ctx& ctx, std::string_view ownerUUID) = 0;
  // Works on an owner as a whole; this interface has no call to mark a single entry.
  [[nodiscard]] virtual base::Result<int64_t> MarkAllRead(const base::Ctx& ctx, std::string_view ownerUUID) = 0;
  // Entries are named by numeric id, not by uuid, and the owner is passed along with them, so an
  // implementation can tell whose entries are meant.
  [[nodiscard]] virtual base::Result<int64_t> DeleteByIDs(const base::Ctx& ctx, std::string_view ownerUUID,
                                                          const std::vector<int64_t>& ids) = 0;
};

}  // namespace vostrel::repository
