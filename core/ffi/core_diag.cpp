// The diagnostics of the composition root (data usage and cleanup, the upload
// log and the upload jobs' ports), in a file of its own so their headers meet
// no other service's.
#include <filesystem>

#include "core/cloud/calls.h"
#include "core/cloud/transport.h"
#include "core/ffi/cleanup_service.h"
#include "core/ffi/core.h"
#include "core/ffi/cos_upload_log_service.h"
#include "core/ffi/upload_jobs.h"
#include "core/ffi/upload_modules.h"
#include "core/repository/sqlite/activity/activity_repo.h"
#include "core/service/account_service.h"

namespace vostrel::ffi {

namespace {

// The account may be null, as it is in the log-only start. The ports are still complete then, but
// each credential fetch fails with "not logged in".
std::shared_ptr<UploadPorts> uploadPorts(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher,
                                         std::shared_ptr<service::AccountService> account) {
  auto ports = std::make_shared<UploadPorts>();
  // Temporary credentials of the signed-in account, fetched for every upload and never stored.
  CosUploader::FetchCredential fetch = [account](const base::Ctx& c) -> base::Result<cloud::CosCredential> {
    if (!account) return base::Fail(service::ErrNotLoggedIn());
    // The token is asked for at each fetch, so signing in or out takes effect without rebuilding
    // the ports.
    auto token = service::SessionBearer(c, *account);
    if (!token) return base::Fail(token.error());
    return cloud::FetchCosCredential(c, *token);
  };
  ports->cos = std::make_shared<CosUploader>(DefaultCosEndpoint(), std::move(fetch));
  ports->smtp = DefaultSmtpOptions();
  // The log-only start has no settings and keeps the default mail host. Otherwise a non-empty
  // "smtp.host" replaces the host alone; the other mail options stay as they are.
  if (core.settings)
    if (auto host = core.settings->GetByKey(ctx, "smtp.host"); host && !host->Value.empty())
      ports->smtp.host = host->Value;
  ports->sendEvent = dispatcher.sender();
  return ports;
}

}  // namespace

std::shared_ptr<UploadPorts> DefaultUploadPorts(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher) {
  return uploadPorts(ctx, core, dispatcher, core.accountSvc);
}

// Opens no database, so mainDB, settings and tasks stay null and whatever works on this instance
// must allow for that. The uploads are set before the Debug module is made over the instance.
std::shared_ptr<CoreInstance> StartLogOnlyCore(const base::Ctx& ctx, const std::string& dataDir, Registry& registry,
                                               Dispatcher& dispatcher) {
  auto core = std::make_shared<CoreInstance>();
  core->self = core;
  // A dataDir of "/data" gives "/data/vostrel.db"; the file is not opened or created here.
  core->dbPath = (std::filesystem::path(dataDir) / "vostrel.db").string();
  core->jobs = &dispatcher.tasks();
  core->uploads = DefaultUploadPorts(ctx, *core, dispatcher);
  registry.Register(ctx, NewDebugModule(core));
  return core;
}

// Must follow buildServices, which sets the repositories, the account service and the task group
// copied here.
void BuildDiagnostics(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher) {
  core.usageRepo = std::make_shared<sqlite::TaskUsageRepo>(core.mainDB, core.taskRepo);
  std::weak_ptr<sqlite::Db> db = core.mainDB;
  CleanupService::Deps d;
  // Holds the database weakly, so the cleanup service does not keep it alive; a count asked for
  // after its release gives an error instead of a number.
  d.countPendingChangeLogs = [db](const base::Ctx& c) -> base::Result<int64_t> {
    auto main = db.lock();
    if (!main) return base::Fail(base::Error("database closed"));
    return CountPendingChangeLogsForTasks(c, *main);
  };
  d.usage = core.usageRepo;
  d.settings = core.settings;
  d.dbPath = core.dbPath;
  // The server steps run signed in with the session's token; without one they are skipped.
  auto account = core.accountSvc;
  // One transport serves both the calls and the jobs. It asks for the token through this function
  // instead of storing one, so a later sign-in is picked up.
  auto transport = std::make_shared<cloud::SrvrpcTransport>(
      [account](const base::Ctx& c, std::string_view) -> base::Result<std::string> {
        if (!account) return base::Fail(service::ErrNotLoggedIn());
        return service::SessionBearer(c, *account);
      },
      nullptr);
  d.transport = transport;
  d.jobs = transport;
  core.cleanupSvc = std::make_shared<CleanupService>(std::move(d));
  // A missing account, a failed read, no session and an empty token all count as not configured.
  core.syncConfigured = [account](const base::Ctx& c) {
    if (!account) return false;
    auto s = account->CurrentSession(c);
    return s && *s && !(*s)->Token.empty();
  };

  core.cosUploadLogSvc = std::make_shared<CosUploadLogService>(std::make_shared<sqlite::CosUploadLogRepo>(core.logDB),
                                                               core.settings, core.tasks);
  // A plain pointer to the dispatcher's own group: the instance does not own it, so the dispatcher
  // must outlive its use.
  core.jobs = &dispatcher.tasks();
  core.uploads = uploadPorts(ctx, core, dispatcher, account);
}

}  // namespace vostrel::ffi
