/*
 * Keeps a log of storage uploads, one row per attempt, and serves it back as time buckets and
 * pages. A CosUploadRecorder lives for the length of one upload, notes start time and trace, and
 * on its first Commit hands a finished row to the service. The service inserts it on a background
 * task, so the upload neither waits for the database nor fails because of it. If no outcome was
 * committed, the recorder's destructor records a failure.
 */
#include "core/ffi/cos_upload_log_service.h"

#include "core/domain/apptime.h"
#include "core/ffi/logs_common.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// An empty result means that the context carries no trace; the row's TraceID then stays unset.
std::string uploadTraceIDOf(const base::Ctx& ctx) {
  if (const tclog::TraceData* t = tclog::TraceDataOf(ctx); t) return t->Tid;
  return {};
}

}  // namespace

CosUploadLogService::CosUploadLogService(std::shared_ptr<repository::CosUploadLogRepository> repo,
                                         std::shared_ptr<service::SettingStore> settings,
                                         std::shared_ptr<TaskGroup> tasks)
    : repo_(std::move(repo)), settings_(std::move(settings)), tasks_(std::move(tasks)) {}

void CosUploadLogService::WriteAsync(const base::Ctx& ctx, domain::CosUploadLog row) {
  auto repo = repo_;
  // Copied before the row is moved into the task, because the warning below still needs them when
  // the task is refused.
  const std::string source = row.Source, status = row.Status;
  const bool started = tasks_->Go(ctx, [repo, row = std::move(row)](const base::Ctx& c) mutable {
    // Detaching from cancellation lets the row be written even if the surrounding work was
    // cancelled, which is when a failed upload is worth recording. The two-second limit takes its
    // place as the bound on the insert.
    auto [wc, cancel] = c.withoutCancel().withTimeout(std::chrono::seconds(2));
    if (auto s = repo->Insert(wc, row); !s)
      tclog::WithContext(c).Warn("cos upload log write failed", "source", row.Source, "status", row.Status, "error",
                                 s.error().message());
    cancel();
  });
  // A refused task means the row is lost; the log line is its only trace, as the caller gets no
  // result.
  if (!started)
    tclog::WithContext(ctx).Warn("cos upload log write failed", "source", source, "status", status, "error",
                                 "core is shutting down");
}

base::Result<CosUploadStats> CosUploadLogService::GetStats(const base::Ctx& ctx, int64_t since, int64_t until,
                                                           int64_t bucketMs) {
  const auto log = tclog::WithContext(ctx);
  // Zero selects daily buckets. Any other width than an hour or a day is refused before the
  // repository is asked.
  if (bucketMs == 0) bucketMs = kDayMs;
  if (bucketMs != kHourMs && bucketMs != kDayMs) {
    auto err = base::Errorf("cos_upload_log_service: unsupported bucket_ms %d (want %d or %d)", bucketMs, kHourMs,
                            kDayMs);
    log.Warn("cos_upload_log_service reject bucket_ms", "since", since, "until", until, "bucket_ms", bucketMs, "error",
             err.message());
    return base::Fail(err);
  }
  auto counts = repo_->GetBucketCounts(ctx, since, until, bucketMs);
  if (!counts) {
    log.Error("cos_upload_log_service get bucket counts failed", "error", counts.error().message());
    return base::Fail(counts.error());
  }
  return CosUploadStats{since, bucketMs, std::move(*counts)};
}

base::Result<CosUploadLogPage> CosUploadLogService::GetPage(const base::Ctx& ctx, repository::CosUploadLogQuery q) {
  const int64_t limit = PageLimit(q.Limit);
  // One row more than the page is requested, to learn whether another page exists without a count
  // query. With a limit of 50, 51 rows back mean HasMore and the last is dropped; 50 or fewer mean
  // that this is the end.
  q.Limit = static_cast<decltype(q.Limit)>(limit + 1);
  auto rows = repo_->GetPage(ctx, q);
  if (!rows) {
    tclog::WithContext(ctx).Error("cos_upload_log_service get page failed", "limit", limit, "error",
                                  rows.error().message());
    return base::Fail(rows.error());
  }
  CosUploadLogPage page;
  page.HasMore = static_cast<int64_t>(rows->size()) > limit;
  if (page.HasMore) rows->resize(static_cast<size_t>(limit));
  page.Items = std::move(*rows);
  return page;
}

void CosUploadLogService::CleanupIfNeeded(const base::Ctx& ctx) {
  auto repo = repo_;
  // The delete callback holds its own reference to the repository and not this, so it does not
  // depend on the service's lifetime.
  CleanupDaily(ctx, settings_, *tasks_,
               {"cos upload log", "last_cos_upload_log_cleanup_date", 100,
                [repo](const base::Ctx& c, int64_t cutoff) { return repo->DeleteByCreatedBefore(c, cutoff); }});
}

// The clock starts here, so the recorder should be created before the upload begins; DurationMs
// covers the time up to the commit.
CosUploadRecorder::CosUploadRecorder(const base::Ctx& ctx, std::shared_ptr<CosUploadLogService> svc,
                                     std::string source)
    : svc_(std::move(svc)),
      ctx_(ctx),
      source_(std::move(source)),
      startedAt_(domain::NowStorage(ctx)),
      traceID_(uploadTraceIDOf(ctx)) {}

// Covers early returns and exceptions: an upload that leaves its scope without a Commit still gets
// a row.
CosUploadRecorder::~CosUploadRecorder() {
  Finish();
}

void CosUploadRecorder::SetObjectKey(std::string_view key) {
  // Signed links would put a usable signature into the database, so anything resembling a URL is
  // refused and only its length logged. A plain key containing "?" is refused as well. Call this
  // before Commit, since the row takes the key at that moment.
  if (key.find("://") != std::string_view::npos || key.find('?') != std::string_view::npos ||
      key.find("q-signature") != std::string_view::npos) {
    tclog::WithContext(ctx_).Error("cos_upload recorder: 落点像 URL / 签名链接，拒绝入库（落 NULL）", "len",
                                   static_cast<int64_t>(key.size()));
    return;
  }
  objectKey_ = std::string(key);
}

void CosUploadRecorder::Commit(std::string_view status, std::string_view errorText) {
  // The first outcome wins; later calls, including the one from the destructor, change nothing.
  if (committed_) return;
  committed_ = true;
  write(status, errorText);
}

void CosUploadRecorder::Finish() {
  if (committed_) return;
  tclog::WithContext(ctx_).Warn("cos upload recorder: no terminal commit, recording as failed", "source", source_,
                                "elapsed_ms", domain::NowStorage(ctx_) - startedAt_);
  Commit("failed", "未走到终态");
}

void CosUploadRecorder::write(std::string_view status, std::string_view errorText) {
  // Without a service the recorder does nothing, so callers can use it even when no upload log is
  // kept.
  if (!svc_) return;
  domain::CosUploadLog row;
  row.CreatedAt = startedAt_;
  row.Source = source_;
  row.SizeBytes = sizeBytes_;
  row.DurationMs = domain::NowStorage(ctx_) - startedAt_;
  row.Status = std::string(status);
  // Empty texts leave the optional columns unset, so a missing error, key or trace can be told
  // from an empty one.
  if (!errorText.empty()) row.Error = std::string(errorText);
  if (!objectKey_.empty()) row.ObjectKey = objectKey_;
  if (!traceID_.empty()) row.TraceID = traceID_;
  svc_->WriteAsync(ctx_, std::move(row));
}

}  // namespace vostrel::ffi
