/*
 * Sends an entry to the background sink when one is set and straight to the store otherwise,
 * turning write failures into log lines instead of passing them to the caller.
 */
#include "core/service/changelog_writer.h"

#include <utility>

#include "core/tclog/tclog.h"

namespace vostrel::service {

ChangeLogWriter::ChangeLogWriter(std::shared_ptr<repository::TaskRecordStore> repo, std::string component)
    : repo_(std::move(repo)),
      insertFailed_(component + " insert change log failed"),
      flushFailed_(component + " flush change log sink failed") {}

void ChangeLogWriter::SetSink(std::shared_ptr<ChangeLogSink> sink) {
  std::lock_guard lk(mu_);
  sink_ = std::move(sink);
}

// Returns a copy taken under the lock, so the sink stays alive for the caller's use even if
// SetSink replaces it meanwhile, and mu_ is not held during the sink's own work.
std::shared_ptr<ChangeLogSink> ChangeLogWriter::sink() const {
  std::lock_guard lk(mu_);
  return sink_;
}

void ChangeLogWriter::Log(const base::Ctx& ctx, domain::TaskChangeLog entry) const {
  if (auto s = sink()) {
    s->Enqueue(ctx, std::move(entry));
    return;
  }
  if (auto st = repo_->InsertChangeLog(ctx, entry); !st) {
    tclog::WithContext(ctx).Error(insertFailed_, "task_uuid", entry.TaskUUID, "error", st.error());
  }
}

void ChangeLogWriter::Flush(const base::Ctx& ctx) const {
  auto s = sink();
  if (!s) return;
  if (auto st = s->Flush(ctx); !st) tclog::WithContext(ctx).Error(flushFailed_, "error", st.error());
}

}  // namespace vostrel::service
