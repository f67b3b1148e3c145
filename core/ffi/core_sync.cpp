// The sync side of the composition root: the transport over the signed-in
// session, the engine with its repositories, guard and progress events, the
// Sync module with its loop, the display-number hooks and the debounced push.
#include <atomic>
#include <filesystem>

#include "core/cloud/transport.h"
#include "core/ffi/client_info.h"
#include "core/ffi/core.h"
#include "core/ffi/sync_module.h"
#include "core/service/account_service.h"
#include "core/service/task_service.h"
#include "core/service/teammate_service.h"
#include "core/service/user_service.h"
#include "core/sync/cloud_push.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

using namespace std::chrono_literals;

// Caps the follow-up runs that one burst of held-back tasks can ask for. With the counter at 0,
// twenty runs may each request another; the next one reads 20, requests nothing and sets the
// counter back to 0.
constexpr int kMaxChainedPushes = 20;

// Adapter that lets the sync service trim the usage change log through its own purger interface,
// without knowing the SQLite repository. It shares ownership, so the repository lives as long as
// the service that holds the purger.
class UsagePurger final : public sync::ChangeLogPurger {
 public:
  explicit UsagePurger(std::shared_ptr<sqlite::UsageRepository> usage) : usage_(std::move(usage)) {}
  base::Result<int64_t> PurgeChangeLogsBefore(const base::Ctx& ctx, int64_t cutoffMs) override {
    return usage_->PurgeChangeLogsBefore(ctx, cutoffMs);
  }

 private:
  std::shared_ptr<sqlite::UsageRepository> usage_;
};

// The values are matched by position, so their order must follow the fields of ClientInfoWire;
// swapping two of the same type would still compile and send them under the wrong names.
cloud::ClientInfoWire wireOf(const ClientInfo& c) {
  return {c.AppVersion, c.AppVerNumber, c.SchemaVersion, c.Platform, c.DeviceID, c.DeviceModel};
}

// Needs core.syncAPI to be set already, since the runner is built on it and the finished importer
// is handed back to it at the end.
void buildImporter(CoreInstance& core) {
  core.importRunner = std::make_shared<ImportRunner>(core.syncAPI);
  // The importer gets only a raw pointer to the runner. core.importRunner is the owner and has to
  // outlive the importer.
  core.importer =
      std::make_shared<service::OfflineImporter>(core.mainDB, core.dbPath, core.settings, core.importRunner.get());
  core.importer->SetCopyRoot(OfflineCopyRoot(core.dbPath));
  // A restore runs local-only while no session with a token exists.
  std::weak_ptr<service::AccountService> account = core.accountSvc;
  // The gate answers false in each doubtful case: the account service is gone, the session lookup
  // failed, there is no session, or its token is empty.
  core.importer->SetCloudGate([account](const base::Ctx& c) {
    auto a = account.lock();
    if (!a) return false;
    auto s = a->CurrentSession(c);
    return s && s->has_value() && !(*s)->Token.empty();
  });
  core.syncAPI->SetImporter(core.importer);
}

}  // namespace

// Gives the absolute "tmp" directory beside the database, for example "/data/app/tmp" for
// "/data/app/core.db". It never creates the directory: when that is missing, is no directory or
// cannot be resolved, the result is an empty string, as it is for an empty dbPath.
std::string OfflineCopyRoot(const std::string& dbPath) {
  if (dbPath.empty()) return {};
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::absolute(std::filesystem::path(dbPath).parent_path() / "tmp", ec);
  return !ec && std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

// Expects the repositories, settings, tasks, cloudPush and the account, task and teammate services
// to be in core already; of the repositories only usageRepo is tested for null. Most callbacks
// built here hold weak pointers and lock them on each call, so a stored callback does not keep its
// target alive and has a defined answer once the target is gone.
void BuildSync(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher) {
  const base::Ctx bg = base::Ctx::Background();
  std::shared_ptr<service::AccountService> account = core.accountSvc;
  std::weak_ptr<service::SettingStore> settings = core.settings;
  // The bearer and the client info are fetched through callbacks instead of being passed as
  // values, so a later sign-in or settings change reaches the transport without rebuilding it.
  auto transport = std::make_shared<cloud::SrvrpcTransport>(
      [account](const base::Ctx& c, std::string_view) -> base::Result<std::string> {
        if (!account) return base::Fail(service::ErrNotLoggedIn());
        return service::SessionBearer(c, *account);
      },
      [settings] {
        auto s = settings.lock();
        return wireOf(ClientInfoSnapshot(base::Ctx::Background(), s.get()));
      });
  auto svc = std::make_shared<sync::SyncService>(core.taskRepo, core.currentUser, core.settings, transport);
  svc->SetTagRepository(core.tagRepo);
  svc->SetTeammateRepository(core.teammateRepo);
  svc->SetEntityTagRepository(core.entityTagRepo);
  if (core.usageRepo) svc->SetUsageRepository(std::make_shared<UsagePurger>(core.usageRepo));
  std::weak_ptr<service::IdentityService> identity = core.identitySvc;
  svc->SetAccountGuard([identity](const base::Ctx& c) -> base::Result<std::string> {
    auto id = identity.lock();
    if (!id) return base::Fail(service::ErrNotLoggedIn());
    return id->CurrentAccountUUID(c);
  });
  auto sender = dispatcher.sender();
  svc->SetProgressEmitter(bg, [sender](const base::Ctx& c, std::string_view event, const model::OJson& payload) {
    if (!sender) return base::Status{};
    // The replace handler turns invalid UTF-8 in the payload into U+FFFD. With the library's
    // default handler, dump would throw on such a string, and titles or messages can carry any
    // bytes.
    return sender(c, event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
  core.syncSvc = svc;

  std::weak_ptr<TaskGroup> tasks = core.tasks;
  // Returns false when the task group is gone or refuses the work, so the caller can tell that fn
  // will not run.
  auto spawn = [tasks](const base::Ctx& c, std::function<void(const base::Ctx&)> fn) {
    auto group = tasks.lock();
    return group && group->Go(c, std::move(fn));
  };
  core.syncAPI = SyncAPI::Create(bg, svc, core.settings, sender, spawn);
  std::weak_ptr<SyncAPI> api = core.syncAPI;
  // The two hooks differ once the API is gone: the backfill reports an error because its caller
  // expects a count, while resuming a renumbering counts as success with nothing to do.
  core.displayIDBackfill = [api](const base::Ctx& c) -> base::Result<int64_t> {
    auto a = api.lock();
    if (!a) return base::Fail("sync service unavailable");
    return a->BackfillDisplayIDs(c);
  };
  core.resumeRestoreRenumber = [api](const base::Ctx& c) -> base::Status {
    auto a = api.lock();
    return a ? a->ResumeRestoreRenumber(c) : base::Status{};
  };
  buildImporter(core);

  // The push after local edits; a run whose tasks the backlog gate held back
  // asks for another, at most 20 in a row.
  auto chain = std::make_shared<std::atomic<int>>(0);
  // The run callback is needed to construct the scheduler, yet must reach that scheduler itself.
  // This shared slot is filled right after construction, and being weak it avoids a cycle in which
  // scheduler and callback keep each other alive.
  auto scheduler = std::make_shared<std::weak_ptr<sync::CloudPushScheduler>>();
  auto run = [api, chain, scheduler](const base::Ctx& c) -> base::Status {
    auto a = api.lock();
    if (!a) return {};
    sync::SyncOptions opts;
    opts.PushOnly = true;
    auto res = a->RunSync(c, opts);
    // A failed run leaves before the counter is touched and requests no follow-up itself.
    if (!res) return base::Fail(res.error());
    tclog::WithContext(c).Info("cloud push after local change ok", "pushed", res->Pushed, "pulled", res->Pulled,
                               "rejected", res->Rejected.size(), "still_pending", res->StillPending, "deferred",
                               res->DeferredByBacklog.size(), "chain", chain->load());
    // Another run is requested only if this one pushed something. With nothing pushed, the backlog
    // has not moved and an immediate repeat would meet the same gate.
    if (res->Pushed > 0 && !res->DeferredByBacklog.empty() && chain->load() < kMaxChainedPushes) {
      ++*chain;
      if (auto s = scheduler->lock()) s->Request(c);
    } else {
      chain->store(0);
    }
    return {};
  };
  core.cloudPushScheduler = std::make_shared<sync::CloudPushScheduler>(run, 500ms, sync::SystemAfterFunc, spawn);
  *scheduler = core.cloudPushScheduler;
  core.cloudPush->Set(core.cloudPushScheduler);
  core.taskSvc->SetCloudPush(ctx, core.cloudPushScheduler);
  core.teammateSvc->SetCloudPush(core.cloudPushScheduler);
}

// The order matters: the teammate service and the shared push slot are unhooked first, so they
// cannot request a push from a scheduler that is stopping. Each member is tested for null, so this
// also works on a core whose sync side was not built.
void StopSync(const base::Ctx& ctx, CoreInstance& core) {
  if (core.teammateSvc) core.teammateSvc->SetCloudPush(nullptr);
  if (core.cloudPush) core.cloudPush->Set(nullptr);
  if (core.cloudPushScheduler) core.cloudPushScheduler->Stop(ctx);
  // The loop's round ends with its cancelled calls; the drain that follows joins it.
  if (core.syncAPI && core.syncAPI->loop()) core.syncAPI->loop()->StopWithTimeout(0ms);
}

}  // namespace vostrel::ffi
