// The task sync writes over the task and comment repositories: the field
// stamps and tombstones go in the same transaction as the row they stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/domain/task.h"
#include "core/repository/task_sync_writes.h"

namespace vostrel::sqlite {

class TaskRepo;
class CommentRepo;

class StampedTaskWrites final : public repository::TaskSyncWrites {
 public:
  StampedTaskWrites(std::shared_ptr<TaskRepo> tasks, std::shared_ptr<CommentRepo> comments);

  base::Status UpdateWithFieldStamps(const base::Ctx& ctx, domain::Task& task, domain::TaskChangeLog* changeLog,
                                     const std::vector<std::string>& keys) override;
  base::Status StampFields(const base::Ctx& ctx, std::string_view uuid, const std::vector<std::string>& keys) override;
  base::Result<int64_t> DeleteStamped(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                      int64_t deletedAtMs) override;

 private:
  base::Result<domain::HLC> nextStamp(const base::Ctx& ctx);

  std::shared_ptr<TaskRepo> tasks_;
  std::shared_ptr<CommentRepo> comments_;
};

}  // namespace vostrel::sqlite
