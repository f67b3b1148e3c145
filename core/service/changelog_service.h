// The change-log operations of the task side: reading the entries of one
// entity (after writing what is still queued), adding one from outside and
// deleting one. Entries of assignee changes written before they carried
// member references get them filled in as they are read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/repository/task_repository.h"
#include "core/repository/teammate.h"
#include "core/service/changelog_writer.h"

namespace vostrel::service {

inline constexpr int kDefaultChangeLogLimit = 128;

class ChangeLogService {
 public:
  // `teammates` may be null: no member references are filled in then. Without
  // a writer, entries are inserted at once.
  ChangeLogService(std::shared_ptr<repository::TaskRecordStore> repo,
                   std::shared_ptr<repository::TeammateRepository> teammates, std::shared_ptr<ChangeLogWriter> writer);

  // Newest first, at most 128.
  [[nodiscard]] base::Result<std::vector<domain::TaskChangeLog>> GetChangeLogs(const base::Ctx& ctx,
                                                                               std::string_view entityType,
                                                                               std::string_view entityUUID);
  // Every entry when `limit` is 0 or less. Entries still queued are written first.
  [[nodiscard]] base::Result<std::vector<domain::TaskChangeLog>> GetChangeLogsLimited(const base::Ctx& ctx,
                                                                                      std::string_view entityType,
                                                                                      std::string_view entityUUID,
                                                                                      int limit);
  // Removes the entry with that id, also one still queued; no entry is no error.
  [[nodiscard]] base::Status DeleteChangeLog(const base::Ctx& ctx, std::string_view id);
  // Records one entry (operator "user" when empty); fails only on the entity type.
  [[nodiscard]] base::Status AddChangeLog(const base::Ctx& ctx, std::string_view entityType,
                                          std::string_view entityUUID, std::vector<domain::ChangeEntry> changes,
                                          std::string source, std::string op);

 private:
  void backfillAssigneeSegments(const base::Ctx& ctx, std::string_view entityUUID,
                                std::vector<domain::TaskChangeLog>& entries);

  std::shared_ptr<repository::TaskRecordStore> repo_;
  std::shared_ptr<repository::TeammateRepository> teammates_;
  std::shared_ptr<ChangeLogWriter> writer_;
};

}  // namespace vostrel::service
