// The people tasks are assigned to: which fields a teammate accepts, the
// current user's own teammate, assigning one task or many, the change-log
// entries of these edits and the cloud pushes after them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/results.h"
#include "core/domain/teammate.h"
#include "core/repository/task_repository.h"
#include "core/repository/teammate.h"
#include "core/service/changelog_sink.h"
#include "core/service/changelog_writer.h"
#include "core/service/ports.h"

namespace vostrel::service {

class TeammateService {
 public:
  struct Deps {
    std::shared_ptr<repository::TeammateRepository> teammates;
    std::shared_ptr<CurrentUserService> users;
    std::shared_ptr<repository::TaskRecordStore> tasks;
    std::shared_ptr<SettingStore> settings;  // read for the cloud mode; may be null
  };
  explicit TeammateService(Deps deps);

  // Set at start-up (the command-line tool sets neither); shut-down clears the
  // requestor before it stops the push scheduler.
  void SetCloudPush(std::shared_ptr<CloudPushRequestor> requestor);
  void SetChangeLogSink(std::shared_ptr<ChangeLogSink> sink);

  // The current user's teammate (same uuid, the user's name), made when missing.
  [[nodiscard]] base::Result<domain::Teammate> EnsureCurrentTeammate(const base::Ctx& ctx);
  [[nodiscard]] base::Result<std::vector<domain::Teammate>> ListTeammates(const base::Ctx& ctx);
  [[nodiscard]] base::Result<std::vector<domain::TeammateMatch>> SearchTeammates(const base::Ctx& ctx,
                                                                                 std::string_view query);
  [[nodiscard]] base::Result<std::map<std::string, domain::TeammateMatch>> GetWorkloadStats(const base::Ctx& ctx);
  // An account id already held returns that teammate.
  [[nodiscard]] base::Result<domain::Teammate> CreateTeammate(const base::Ctx& ctx, std::string_view nickname,
                                                              std::string_view email, std::string_view accountID);
  // The teammate as stored after the edit.
  [[nodiscard]] base::Result<domain::Teammate> UpdateTeammate(const base::Ctx& ctx, std::string_view uuid,
                                                              std::string_view nickname, std::string_view email,
                                                              std::string_view phone);
  [[nodiscard]] base::Result<domain::Teammate> UpdateTeammateRemark(const base::Ctx& ctx, std::string_view uuid,
                                                                    std::string_view remark);
  // None or "" removes the assignee.
  [[nodiscard]] base::Status SetTaskAssignee(const base::Ctx& ctx, std::string_view taskUUID,
                                             const std::optional<std::string>& assigneeUUID);
  // Updated counts every task handled without error, unchanged ones too.
  [[nodiscard]] BatchOutcome BatchSetAssignee(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                              const std::optional<std::string>& assigneeUUID);

 private:
  void logChange(const base::Ctx& ctx, domain::TaskChangeLog entry);
  [[nodiscard]] base::Result<bool> setAssignee(const base::Ctx& ctx, std::string_view taskUUID,
                                               const std::optional<std::string>& assigneeUUID);
  [[nodiscard]] base::Result<std::optional<domain::Teammate>> findEmailOwner(const base::Ctx& ctx,
                                                                             std::string_view email);

  Deps d_;
  CloudPush cloudPush_;
  ChangeLogWriter changeLog_;
};

}  // namespace vostrel::service
