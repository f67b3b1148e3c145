// How a service writes one change-log entry: queued in the shared background
// writer when one is set (the desktop core), inserted at once otherwise (the
// command-line tool). A failed write never fails the operation that made it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/base/ctx.h"
#include "core/domain/comment.h"
#include "core/repository/task_repository.h"
#include "core/service/changelog_sink.h"

namespace vostrel::service {

class ChangeLogWriter {
 public:
  // `component` begins the log lines ("task_service", "teammate_service").
  ChangeLogWriter(std::shared_ptr<repository::TaskRecordStore> repo, std::string component);

  // Set at start-up; the command-line tool sets none.
  void SetSink(std::shared_ptr<ChangeLogSink> sink);
  [[nodiscard]] std::shared_ptr<ChangeLogSink> sink() const;

  void Log(const base::Ctx& ctx, domain::TaskChangeLog entry) const;
  // Writes what the sink holds now (nothing without a sink); a failure is
  // logged and the caller goes on.
  void Flush(const base::Ctx& ctx) const;

 private:
  std::shared_ptr<repository::TaskRecordStore> repo_;
  std::string insertFailed_;
  std::string flushFailed_;
  mutable std::mutex mu_;
  std::shared_ptr<ChangeLogSink> sink_;
};

}  // namespace vostrel::service
