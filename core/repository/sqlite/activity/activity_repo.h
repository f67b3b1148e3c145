// The activity logs and the message box, kept in the device-local database
// (or the main one when that did not open): navigation, RPC calls, uploads,
// content-fence hits and the user's message box.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/repository/activity.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// The most entries the message box keeps per owner value.
inline constexpr int64_t kMsgBoxCapPerOwner = 200;

// Keeps the navigation log. Like the other repositories here it holds nothing but a shared
// database handle, so several can work on one Db, which lives at least as long as they do. The
// handle is used without a null check and must be set.
class NavLogRepo final : public repository::NavLogRepository {
 public:
  explicit NavLogRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  // Takes the record by non-const reference because an empty UUID is filled in; one that is
  // already set is stored as it stands.
  base::Status Insert(const base::Ctx& ctx, domain::NavLog& log) override;
  base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) override;
  base::Result<domain::NavLog> GetByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  base::Result<std::vector<domain::NavLog>> GetPage(const base::Ctx& ctx, const repository::NavLogQuery& q) override;
  // A limit of 0 or less gives an empty list.
  base::Result<std::vector<domain::NavLogStat>> GetTopStats(const base::Ctx& ctx, int64_t since, int64_t until,
                                                            int64_t limit) override;
  // Results are day indexes relative to since, so pass the start of the first day wanted as since.
  base::Result<std::vector<domain::NavLogDailyCount>> GetDailyCounts(const base::Ctx& ctx, int64_t since,
                                                                     int64_t until) override;

 private:
  std::shared_ptr<Db> db_;
};

// Keeps the RPC call log, which is written in batches and read back as pages, rankings and latency
// series.
class RpcCallLogRepo final : public repository::RpcCallLogRepository {
 public:
  explicit RpcCallLogRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  // Stores the whole batch or nothing, and fills in empty UUIDs in the caller's vector.
  base::Status InsertBatch(const base::Ctx& ctx, std::vector<domain::RpcCallLog>& logs) override;
  base::Result<std::vector<domain::RpcFunctionCount>> TopFunctions(const base::Ctx& ctx, int64_t since, int64_t until,
                                                                   int64_t limit, const domain::TopSort& sort) override;
  base::Result<domain::RpcCallLog> GetByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  // For the next page, pass the created_at and id of the last row received as beforeTs and
  // beforeID, with since and until unchanged.
  base::Result<std::vector<domain::RpcCallLog>> GetRecentPage(const base::Ctx& ctx, int64_t since, int64_t until,
                                                              int64_t limit, int64_t beforeTs,
                                                              int64_t beforeID) override;
  base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) override;
  // The bounded form of DeleteByCreatedBefore: repeat it until it returns less than limit. A limit
  // of 0 or less is an error.
  base::Result<int64_t> DeleteBatchBefore(const base::Ctx& ctx, int64_t beforeMs, int64_t limit) override;
  // Each bucket carries its start time in milliseconds. A bucketMs of 0 or less is an error.
  base::Result<std::vector<domain::RpcLatencyBucket>> LatencySeries(const base::Ctx& ctx, std::string_view module,
                                                                    std::string_view method, int64_t since,
                                                                    int64_t until, int64_t bucketMs) override;

 private:
  std::shared_ptr<Db> db_;
};

// Keeps the upload log: single inserts, pages, counts per time slot and pruning by age.
class CosUploadLogRepo final : public repository::CosUploadLogRepository {
 public:
  explicit CosUploadLogRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  // Always gives the record a fresh UUID, overwriting any that the caller had set.
  base::Status Insert(const base::Ctx& ctx, domain::CosUploadLog& log) override;
  base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) override;
  base::Result<std::vector<domain::CosUploadLog>> GetPage(const base::Ctx& ctx,
                                                          const repository::CosUploadLogQuery& q) override;
  // Returns bucket indexes counted from since, and fails when bucketMs is 0 or less.
  base::Result<std::vector<domain::CosUploadBucketCount>> GetBucketCounts(const base::Ctx& ctx, int64_t since,
                                                                          int64_t until, int64_t bucketMs) override;

 private:
  std::shared_ptr<Db> db_;
};

// Keeps the content-fence hits; this interface only appends rows and prunes them by age.
class ContentFenceLogRepo final : public repository::ContentFenceLogRepository {
 public:
  explicit ContentFenceLogRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  // All records are stored or none. Empty UUIDs are filled in on the caller's records, and an
  // empty vector is a success.
  base::Status Append(const base::Ctx& ctx, std::vector<domain::ContentFenceLog>& logs) override;
  base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& ctx, int64_t beforeMs) override;

 private:
  std::shared_ptr<Db> db_;
};

class MsgBoxRepo final : public repository::MsgBoxRepository {
 public:
  explicit MsgBoxRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  base::Status Insert(const base::Ctx& ctx, domain::MsgBox& entry) override;
  base::Result<std::vector<domain::MsgBox>> List(const base::Ctx& ctx, std::string_view ownerUUID,
                                                 int64_t limit) override;
  base::Result<int64_t> UnreadCount(const base::Ctx& ctx, std::string_view ownerUUID) override;
  base::Result<int64_t> MarkAllRead(const base::Ctx& ctx, std::string_view ownerUUID) override;
  base::Result<int64_t> DeleteByIDs(const base::Ctx& ctx, std::string_view ownerUUID,
                                    const std::vector<int64_t>& ids) override;

 private:
  std::shared_ptr<Db> db_;
};

}  // namespace vostrel::sqlite
