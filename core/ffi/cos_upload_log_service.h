// The upload log: one row per upload to object storage (debug pack, image
// pack, share package), written in the background by the job's recorder and
// read back by the developer screens page by page and as counts per hour or
// day. Rows older than 100 days go at most once a day.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/logs.h"
#include "core/ffi/task_group.h"
#include "core/repository/activity.h"
#include "core/service/ports.h"

namespace vostrel::ffi {

struct CosUploadStats {
  int64_t Since = 0;
  int64_t BucketMs = 0;
  std::vector<domain::CosUploadBucketCount> Daily;
};

struct CosUploadLogPage {
  std::vector<domain::CosUploadLog> Items;
  bool HasMore = false;
};

class CosUploadLogService {
 public:
  static constexpr int64_t kHourMs = 3600000;
  static constexpr int64_t kDayMs = 86400000;

  // Inserts and the clean-up run in `tasks`, which shut-down drains.
  CosUploadLogService(std::shared_ptr<repository::CosUploadLogRepository> repo,
                      std::shared_ptr<service::SettingStore> settings, std::shared_ptr<TaskGroup> tasks);

  // Inserts in the background within 2 s; a failure is only logged.
  void WriteAsync(const base::Ctx& ctx, domain::CosUploadLog row);
  // A width of 0 means a day; only an hour or a day is accepted.
  [[nodiscard]] base::Result<CosUploadStats> GetStats(const base::Ctx& ctx, int64_t since, int64_t until,
                                                      int64_t bucketMs);
  // Limit 0 or below: 50; above 200: 200.
  [[nodiscard]] base::Result<CosUploadLogPage> GetPage(const base::Ctx& ctx, repository::CosUploadLogQuery q);
  void CleanupIfNeeded(const base::Ctx& ctx);

 private:
  std::shared_ptr<repository::CosUploadLogRepository> repo_;
  std::shared_ptr<service::SettingStore> settings_;
  std::shared_ptr<TaskGroup> tasks_;
};

// One upload's row, owned by its job: committed once with the outcome, and
// recorded as failed when the job ends without committing.
class CosUploadRecorder {
 public:
  // Starts the clock; the trace id is the context's. A null service writes nothing.
  CosUploadRecorder(const base::Ctx& ctx, std::shared_ptr<CosUploadLogService> svc, std::string source);
  CosUploadRecorder(const CosUploadRecorder&) = delete;
  CosUploadRecorder& operator=(const CosUploadRecorder&) = delete;
  // Finish().
  ~CosUploadRecorder();

  void SetSize(int64_t n) { sizeBytes_ = n; }
  // A key that looks like a URL or a signed link is refused and stays null.
  void SetObjectKey(std::string_view key);
  // The first call writes the row; later ones do nothing.
  void Commit(std::string_view status, std::string_view errorText);
  // Writes "failed" with "未走到终态" unless something was committed.
  void Finish();

 private:
  void write(std::string_view status, std::string_view errorText);

  std::shared_ptr<CosUploadLogService> svc_;
  base::Ctx ctx_;
  std::string source_;
  int64_t startedAt_ = 0;
  std::string traceID_;
  std::optional<int64_t> sizeBytes_;
  std::string objectKey_;
  bool committed_ = false;
};

}  // namespace vostrel::ffi
