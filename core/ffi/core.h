// The core instance and its composition root: CoreInit opens the databases,
// builds every repository and service, registers the RPC modules in their
// fixed order and starts the background work; CoreClose takes it apart in a
// fixed order. Everything built lives in one CoreInstance.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/event/bus.h"
#include "core/ffi/navlog_service.h"
#include "core/ffi/rpc.h"
#include "core/ffi/rpclog_service.h"
#include "core/ffi/task_group.h"
#include "core/repository/sqlite/activity/activity_repo.h"
#include "core/repository/sqlite/activity/ai_usage_repo.h"
#include "core/repository/sqlite/activity/chat_repo.h"
#include "core/repository/sqlite/activity/draft_repo.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/local.h"
#include "core/repository/sqlite/db/sealed_settings.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/db/usage.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/people/teammate_repo.h"
#include "core/repository/sqlite/people/user_repo.h"
#include "core/repository/sqlite/tag/entity_tag_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/ports.h"

namespace vostrel::service {
class ChangeLogService;
class ChangeLogSink;
class CommentService;
class EmojiService;
class EntityTagService;
class ExportService;
class TagService;
class TaskService;
class TeammateService;
class AIService;
class ChatEngine;
class AccountService;
class AppSecretService;
class DeviceService;
class DeviceListService;
class UserService;
class UserBindingService;
class IdentityService;
class ImportSyncRunner;
class OfflineImporter;
}  // namespace vostrel::service

namespace vostrel::sync {
class SyncService;
class CloudPushScheduler;
}  // namespace vostrel::sync

namespace vostrel::crypto {
class SecretBox;
}  // namespace vostrel::crypto

namespace vostrel::ffi {

class CleanupService;
class CosUploadLogService;
class SyncAPI;
struct UploadPorts;

// The core's build version (a short source revision, "dev" when unknown),
// also written into the crash sentinel, and its build time ("unknown").
[[nodiscard]] std::string_view CoreVersion();
[[nodiscard]] std::string_view CoreBuildTime();

struct CoreInstance {
  std::string dbPath;
  std::shared_ptr<sqlite::Db> mainDB;
  // The device-local database; null when it could not be used (its tables then stay in the main one).
  std::shared_ptr<sqlite::Db> localDB;
  std::string localPath;
  std::optional<sqlite::LocalStore> localStore;
  // The database of chat and activity logs: the local one when usable, else the main one.
  std::shared_ptr<sqlite::Db> logDB;

  std::shared_ptr<sqlite::CachedSettingRepo> settingRepo;
  std::shared_ptr<service::SettingStore> settings;  // the same store as the services see it

  std::shared_ptr<sqlite::TaskRepo> taskRepo;
  std::shared_ptr<sqlite::TagRepo> tagRepo;
  std::shared_ptr<sqlite::EntityTagRepo> entityTagRepo;
  std::shared_ptr<sqlite::CommentRepo> commentRepo;
  std::shared_ptr<sqlite::TeammateRepo> teammateRepo;
  std::shared_ptr<sqlite::UserRepo> userRepo;
  std::shared_ptr<sqlite::ChatRepo> chatRepo;
  std::shared_ptr<sqlite::SessionRepo> sessionRepo;
  std::shared_ptr<sqlite::AICallRepo> aiCallRepo;
  std::shared_ptr<sqlite::TaskDraftRepo> draftRepo;
  std::shared_ptr<sqlite::MsgBoxRepo> msgBoxRepo;
  std::shared_ptr<sqlite::NavLogRepo> navLogRepo;
  std::shared_ptr<sqlite::RpcCallLogRepo> rpcLogRepo;

  std::shared_ptr<event::EventBus> eventBus;
  std::shared_ptr<service::ChangeLogSink> changeLogSink;
  std::shared_ptr<service::CloudPush> cloudPush;
  std::shared_ptr<service::CurrentUserService> currentUser;

  std::shared_ptr<service::TaskService> taskSvc;
  std::shared_ptr<service::TagService> tagSvc;
  std::shared_ptr<service::EmojiService> emojiSvc;
  std::shared_ptr<service::EntityTagService> entityTagSvc;
  std::shared_ptr<service::CommentService> commentSvc;
  std::shared_ptr<service::ChangeLogService> changeLogSvc;
  std::shared_ptr<service::TeammateService> teammateSvc;
  std::shared_ptr<service::ExportService> exportSvc;
  std::shared_ptr<NavLogService> navLogSvc;
  std::shared_ptr<RpcLogService> rpcLogSvc;
  std::shared_ptr<service::AIService> aiSvc;
  std::shared_ptr<service::ChatEngine> chatEngine;

  // The cloud account. Its secrets (the session, the APP-key copy, the
  // assistant's key) are sealed with one key held beside the user's config.
  std::shared_ptr<crypto::SecretBox> secretBox;
  std::shared_ptr<sqlite::SealedSettingStore> sealedSettingRepo;
  std::shared_ptr<service::SettingStore> sealedSettings;  // the same store as the services see it
  std::shared_ptr<service::AccountService> accountSvc;
  std::shared_ptr<service::AppSecretService> appSecretSvc;
  std::shared_ptr<service::DeviceService> deviceSvc;
  std::shared_ptr<service::DeviceListService> deviceListSvc;
  std::shared_ptr<service::UserService> userSvc;
  std::shared_ptr<service::UserBindingService> bindingSvc;
  std::shared_ptr<service::IdentityService> identitySvc;
  // Data usage and cleanup (the System module's purges and vacuum).
  std::shared_ptr<sqlite::UsageRepository> usageRepo;
  std::shared_ptr<CleanupService> cleanupSvc;
  // True when an account session with a token exists; empty: not configured.
  std::function<bool(const base::Ctx&)> syncConfigured;
  // Uploads: the upload log (null after shut-down and in the log-only start),
  // what the jobs reach outside, and the group they run in (the one CoreClose
  // drains first).
  std::shared_ptr<CosUploadLogService> cosUploadLogSvc;
  std::shared_ptr<UploadPorts> uploads;
  TaskGroup* jobs = nullptr;

  // The sync engine, the Sync module with its loop, and the debounced push.
  std::shared_ptr<sync::SyncService> syncSvc;
  std::shared_ptr<SyncAPI> syncAPI;
  std::shared_ptr<sync::CloudPushScheduler> cloudPushScheduler;
  // The one offline importer, handed to the Sync module; its runs go through
  // the module's runner, which it reaches through `importRunner`.
  std::shared_ptr<service::ImportSyncRunner> importRunner;
  std::shared_ptr<service::OfflineImporter> importer;

  // Hooks of the sync side; either may be empty.
  // Resumes the display-number round of an interrupted restore.
  std::function<base::Status(const base::Ctx&)> resumeRestoreRenumber;
  // Asks the server to fill missing display numbers; the number filled.
  std::function<base::Result<int64_t>(const base::Ctx&)> displayIDBackfill;

  // The instance itself, for modules that read it at call time.
  std::weak_ptr<CoreInstance> self;
  // Background work of this instance (writes, clean-ups, the pending vacuum).
  std::shared_ptr<TaskGroup> tasks;
};

// One place of the fixed registration order; `make` is empty for a module
// whose service is not part of this build yet.
struct ModuleEntry {
  const char* name;
  std::function<std::shared_ptr<Module>(const base::Ctx&, CoreInstance&)> make;
};
// The modules in the order CoreInit registers them.
[[nodiscard]] const std::vector<ModuleEntry>& ModuleTable();

struct StartFailure {
  std::string code;  // "DB_ERROR", "MIGRATE_ERROR"
  base::Error error;
};

// The task service over the instance's repositories, with its collaborators set.
void BuildTaskService(const base::Ctx& ctx, CoreInstance& core);
// The account services over the cloud client; the user service becomes the current-user service.
void BuildAccountServices(const base::Ctx& ctx, CoreInstance& core);
// The usage repository, the cleanup service, the upload log and the upload
// jobs' ports (events through `dispatcher`, jobs in its group).
void BuildDiagnostics(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher);
// The sync engine, the Sync module and the cloud-push scheduler (after the diagnostics).
void BuildSync(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher);
// The main database's temporary folder, where private copies of other
// database files go; empty when it is missing (the system's is used then).
[[nodiscard]] std::string OfflineCopyRoot(const std::string& dbPath);
// Stops the scheduler and cancels the loop; the drain of the instance's tasks joins them.
void StopSync(const base::Ctx& ctx, CoreInstance& core);
// The core of a host without a database: an instance holding only the
// database path (`dataDir`/vostrel.db) and the Debug module over it.
[[nodiscard]] std::shared_ptr<CoreInstance> StartLogOnlyCore(const base::Ctx& ctx, const std::string& dataDir,
                                                             Registry& registry, Dispatcher& dispatcher);
// The upload jobs' ports of the build: object storage, mail, events.
[[nodiscard]] std::shared_ptr<UploadPorts> DefaultUploadPorts(const base::Ctx& ctx, CoreInstance& core,
                                                              Dispatcher& dispatcher);

// Builds a started core over `dbPath` and registers its modules in `registry`.
[[nodiscard]] std::expected<std::shared_ptr<CoreInstance>, StartFailure> StartCore(const base::Ctx& ctx,
                                                                                   const std::string& dbPath,
                                                                                   Registry& registry,
                                                                                   Dispatcher& dispatcher);
// Stops background work and closes the databases; the main database's close
// failure is returned (the instance is then still usable for another try).
[[nodiscard]] base::Status StopCore(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher);

}  // namespace vostrel::ffi
