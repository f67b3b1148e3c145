/*
 * Builds the running core and takes it apart again. StartCore opens the main database, checks it
 * for damage and migrates it, opens the device-local database, and then fills one CoreInstance
 * with repositories, services and the assistant before it registers the modules and hooks the
 * dispatcher. Calls then reach the services through the registered modules, while slow work runs
 * in the instance's task group. StopCore ends the sources of work first, drains that group and
 * closes the databases last. Order matters in both directions, because builders copy pointers that
 * earlier builders have set.
 */
#include "core/ffi/core.h"
#include "core/base/clock.h"

#include <chrono>

#include "core/base/build_stamp.h"
#include "core/bridge/bridge.h"
#include "core/domain/apptime.h"
#include "core/ffi/client_info.h"
#include "core/ffi/cos_upload_log_service.h"
#include "core/net/http.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/file_check.h"
#include "core/repository/sqlite/db/own_file.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/sealed_settings.h"
#include "core/service/assistant/chat_engine.h"
#include "core/service/assistant/net_transport.h"
#include "core/service/changelog_service.h"
#include "core/service/changelog_sink.h"
#include "core/service/comment_service.h"
#include "core/service/emoji_service.h"
#include "core/service/export_service.h"
#include "core/service/tag_entity_service.h"
#include "core/service/tag_service.h"
#include "core/service/teammate_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// Async methods, writes and clean-ups get this long to end at shut-down.
constexpr std::chrono::seconds kDrainBound{10};

int64_t wallClockMs() {
  return base::WallNowMs();
}

// A vacuum an earlier operation asked for; true when it ran to the end.
base::Result<bool> runPendingVacuum(const base::Ctx& ctx, CoreInstance& core) {
  const auto log = tclog::WithContext(ctx);
  // The request is a stored setting, so it survives a restart. A missing key or any value other
  // than "1" means there is nothing to do and gives false; only a failed read is an error.
  auto flag = core.settings->GetByKey(ctx, "pending_vacuum");
  if (!flag) {
    if (flag.error().is(repository::ErrNotFound)) return false;
    return base::Fail(flag.error());
  }
  if (flag->Value != "1") return false;
  // An incomplete vacuum gives false and leaves the flag at "1", so the next start tries again.
  const domain::VacuumResult r = sqlite::vacuumOn(ctx, *core.mainDB, core.dbPath, "main");
  if (!r.VacuumOK) {
    log.Warn("pending_vacuum: vacuum not completed, keep flag", "busy", r.Busy);
    return false;
  }
  // Cleared only after the vacuum has finished. If this write fails, the flag is still "1" and the
  // next start repeats the vacuum.
  if (auto s = core.settings->SetValue(ctx, "pending_vacuum", "0"); !s) {
    log.Warn("pending_vacuum: clear flag failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  log.Info("pending_vacuum: done", "before", r.BeforeBytes, "after", r.AfterBytes);
  return true;
}

// Called only when the device-local database is in use, and after the settings store exists, since
// both markers are settings in the main database.
void wireLocalMarkers(const base::Ctx& ctx, CoreInstance& core, bool movedRows) {
  const auto log = tclog::WithContext(ctx);
  auto split = core.settings->GetByKey(ctx, "local_db_split_v1");
  if (!split) {
    // The marker keeps the time, in milliseconds, of the first start that found it absent. Only
    // "not found" leads to a write; after any other read error the marker may well exist, and
    // writing would replace its older time.
    if (split.error().is(repository::ErrNotFound)) {
      if (auto s = core.settings->SetValue(ctx, "local_db_split_v1", std::to_string(wallClockMs())); !s)
        log.Error("CoreInit: write split marker failed", "error", s.error().message());
    } else {
      log.Error("CoreInit: read split marker failed", "error", split.error().message());
    }
  }
  core.localStore = sqlite::NewLocalStore(ctx, core.localDB, core.localPath);
  // Deleting rows leaves free pages inside an SQLite file until a vacuum. StartCore queues
  // runPendingVacuum after this point, so the request can be served in the same start.
  if (movedRows)
    if (auto s = core.settings->SetValue(ctx, "pending_vacuum", "1"); !s)
      log.Warn("CoreInit: write pending_vacuum failed", "error", s.error().message());
}

#ifdef VOSTREL_CORE_TEST_HOOKS
// Test builds reach loopback fakes only: whatever bases a test database
// holds, a started core never talks to a real host.
class LoopbackOnlyTransport final : public service::ProviderTransport {
 public:
  explicit LoopbackOnlyTransport(std::shared_ptr<service::ProviderTransport> inner) : inner_(std::move(inner)) {}
  base::Result<service::ProviderReply> Send(const base::Ctx& ctx, const service::ProviderRequest& req) override {
    // The check looks at the address of each request, not at the configured bases, so it also
    // covers a base changed while the core runs. A refused request never reaches the inner
    // transport.
    if (!net::IsLoopbackURL(req.URL)) return base::Fail("test build: refusing an address that is not loopback");
    return inner_->Send(ctx, req);
  }

 private:
  std::shared_ptr<service::ProviderTransport> inner_;
};
#endif

// The assistant's road to its providers and the fence's word list: the core's HTTP client.
std::shared_ptr<service::ProviderTransport> NewCoreTransport() {
  auto transport = std::make_shared<service::NetProviderTransport>();
#ifdef VOSTREL_CORE_TEST_HOOKS
  return std::make_shared<LoopbackOnlyTransport>(transport);
#else
  return transport;
#endif
}

// The reply code of a main database that cannot be opened for work.
std::string OpenFailureCode(const base::Error& e) {
  // These four codes reach the caller unchanged, so it can tell the cases apart; an error with any
  // other code, or with none, becomes "DB_ERROR".
  for (std::string_view code : {sqlite::kDamagedCode, sqlite::kNewerCode, sqlite::kEmptyCode, sqlite::kForeignCode})
    if (e.code() == code) return std::string(code);
  return "DB_ERROR";
}

// The interface hears of a file found damaged while the core runs, once, and shows why it stops.
void TellDamaged(const std::string& dbPath, const std::string& why) {
  // The reason is made valid UTF-8 first because JSON text must be UTF-8. The event uses the
  // background context, as the damage callback is given no call context of its own.
  model::Json payload = {{"path", dbPath}, {"error", base::ValidUtf8(why)}};
  if (auto s = bridge::SendEvent(base::Ctx::Background(), "db.damaged", payload.dump()); !s)
    tclog::Std().Warn("db.damaged event not delivered", "error", s.error().message());
}

// Gives the fallback in three cases: the read failed, the key is missing, or the stored value is
// empty. Storing an empty value therefore brings the default back.
std::string settingOr(const base::Ctx& ctx, CoreInstance& core, std::string_view key, std::string fallback) {
  auto v = core.settings->GetByKey(ctx, key);
  return v && !v->Value.empty() ? v->Value : fallback;
}

// Runs last in buildServices: it copies the sealed settings, the log repositories, the task group
// and the task, tag and export services, all of which must be set by then.
void buildAssistant(const base::Ctx& ctx, CoreInstance& core) {
  service::AIServiceDeps d;
  d.transport = NewCoreTransport();
  // The assistant's key is sealed at rest.
  d.aiCfgRepo = std::make_shared<sqlite::AIConfigRepo>(core.sealedSettingRepo);
  d.chatRepo = core.chatRepo;
  d.balanceRepo = std::make_shared<sqlite::BalanceRepo>(core.logDB);
  d.rtRepo = std::make_shared<sqlite::AIRequestLogRepo>(core.logDB);
  d.aiCallRepo = core.aiCallRepo;
  d.settingRepo = core.settings;
  d.fenceRepo = std::make_shared<sqlite::ContentFenceLogRepo>(core.logDB);
  // A default-constructed AIEndpoints supplies the fallbacks, so a setting replaces a base only
  // when it is not empty. The three settings are read here once, while the service is being built.
  service::AIEndpoints defaults;
  d.endpoints.DeepSeekBase = settingOr(ctx, core, "ai.deepseek_api_base", defaults.DeepSeekBase);
  d.endpoints.MoonshotBase = settingOr(ctx, core, "ai.moonshot_api_base", defaults.MoonshotBase);
  d.endpoints.FenceBase = settingOr(ctx, core, "fence.wordlist_base", defaults.FenceBase);
  d.appVersion = std::string(CoreVersion());
  // The weak pointer keeps the assistant from prolonging the group's life. When the group is gone
  // or takes no more work, the function is dropped without being run and only a warning remains.
  std::weak_ptr<TaskGroup> tasks = core.tasks;
  d.spawn = [tasks](const base::Ctx& c, std::function<void(const base::Ctx&)> fn) {
    if (auto group = tasks.lock(); !group || !group->Go(c, std::move(fn)))
      tclog::WithContext(c).Warn("assistant background work refused: core is closing");
  };
  core.aiSvc = std::make_shared<service::AIService>(std::move(d));
  core.aiSvc->InitFence(base::Ctx::Background());
  // Its keys go back in one commit at every start, not in one synced commit each.
  const base::Status applied = core.mainDB->transaction(ctx, [&](sqlite::Tx&) -> base::Status {
    // The status of UpdateConfig is also the result of the transaction, so a failure rolls its
    // writes back together. It is then logged and the start goes on.
    auto stored = core.aiSvc->GetConfig(ctx);
    return stored ? core.aiSvc->UpdateConfig(ctx, stored->Provider, stored->APIKey, stored->Model)
                  : core.aiSvc->UpdateConfig(ctx, "deepseek", "", "");
  });
  if (!applied) {
    // The cache kept values the rollback took back.
    core.settingRepo->Clear(ctx);
    tclog::WithContext(ctx).Warn("CoreInit: apply ai config failed", "error", applied.error().message());
  }
  // The chat engine and the assistant's users depend on each other's services, so the link from
  // the task and tag services back to the assistant is made by setters, once both sides exist.
  core.taskSvc->SetAIService(ctx, core.aiSvc);
  // Task.GenerateTags asks the tag service, which needs the same AI service.
  core.tagSvc->SetTagSuggester(core.aiSvc);
  // The last argument lets the engine run several steps in one main-database transaction without
  // knowing the database type; a failed status from the steps rolls them back. With a separate log
  // database, chat rows are outside this transaction.
  core.chatEngine = std::make_shared<service::ChatEngine>(service::ChatEngineDeps{
      core.aiSvc, core.taskSvc, core.tagSvc, core.taskRepo, core.chatRepo, core.sessionRepo, core.exportSvc, 10,
      [db = core.mainDB](const base::Ctx& c, const std::function<base::Status()>& fn) {
        return db->transaction(c, [&](sqlite::Tx&) { return fn(); });
      }});
}

// Follows the order of dependencies. Constructors receive copies of the shared pointers, so a
// member read before it is set would be passed on as null and stay null in that service, even
// after the member is filled.
void buildServices(const base::Ctx& ctx, CoreInstance& core) {
  core.tasks = std::make_shared<TaskGroup>();
  core.taskRepo = std::make_shared<sqlite::TaskRepo>(core.mainDB);
  core.tagRepo = std::make_shared<sqlite::TagRepo>(core.mainDB);
  core.entityTagRepo = std::make_shared<sqlite::EntityTagRepo>(core.mainDB, core.tagRepo);
  // Comments share the clock source of the task repository, which must therefore be built first.
  core.commentRepo = std::make_shared<sqlite::CommentRepo>(core.mainDB, core.taskRepo->clockSource());
  core.teammateRepo = std::make_shared<sqlite::TeammateRepo>(core.mainDB);
  core.userRepo = std::make_shared<sqlite::UserRepo>(core.mainDB);
  core.draftRepo = std::make_shared<sqlite::TaskDraftRepo>(core.mainDB);
  // The repositories from here on sit on logDB, which may be the device-local file; those above
  // belong to the main database.
  core.chatRepo = std::make_shared<sqlite::ChatRepo>(core.logDB);
  core.sessionRepo = std::make_shared<sqlite::SessionRepo>(core.logDB);
  core.aiCallRepo = std::make_shared<sqlite::AICallRepo>(core.logDB);
  core.msgBoxRepo = std::make_shared<sqlite::MsgBoxRepo>(core.logDB);
  core.navLogRepo = std::make_shared<sqlite::NavLogRepo>(core.logDB);
  core.rpcLogRepo = std::make_shared<sqlite::RpcCallLogRepo>(core.logDB);

  core.entityTagSvc = std::make_shared<service::EntityTagService>(core.entityTagRepo);
  core.eventBus = std::make_shared<event::EventBus>();
  // Sets currentUser, which the teammate service takes in the next statement, and accountSvc,
  // which the diagnostics need later.
  BuildAccountServices(ctx, core);
  core.teammateSvc = std::make_shared<service::TeammateService>(
      service::TeammateService::Deps{core.teammateRepo, core.currentUser, core.taskRepo, core.settings});
  // One sink serves the teammate service and all writers made below, so StopCore has a single
  // place to stop.
  core.changeLogSink = service::ChangeLogSink::Start(ctx, core.taskRepo);
  core.teammateSvc->SetChangeLogSink(core.changeLogSink);
  // Until the cloud-push scheduler exists no requestor is set, so local changes ask for no push.
  core.cloudPush = std::make_shared<service::CloudPush>(core.settings);

  // Gives each service its own writer over the shared sink; a writer made without this helper
  // would lack that sink. The component name is not unique to a service: the emoji and the
  // change-log service both pass "task_service".
  auto writer = [&](const char* component) {
    auto w = std::make_shared<service::ChangeLogWriter>(core.taskRepo, component);
    w->SetSink(core.changeLogSink);
    return w;
  };
  core.tagSvc = std::make_shared<service::TagService>(
      service::TagService::Deps{core.taskRepo, core.tagRepo, core.settings, writer("tag_service"), core.cloudPush});
  core.emojiSvc = std::make_shared<service::EmojiService>(
      service::EmojiService::Deps{core.taskRepo, core.tagRepo, core.settings, writer("task_service")});
  core.commentSvc = std::make_shared<service::CommentService>(core.commentRepo, core.cloudPush);
  core.changeLogSvc =
      std::make_shared<service::ChangeLogService>(core.taskRepo, core.teammateRepo, writer("task_service"));
  core.exportSvc = std::make_shared<service::ExportService>(core.taskRepo, core.tagRepo, core.commentRepo);
  // After the comment service: the task detail reads through it.
  BuildTaskService(ctx, core);

  core.navLogSvc = std::make_shared<NavLogService>(core.navLogRepo, core.settings, core.tasks);
  core.rpcLogSvc = std::make_shared<RpcLogService>(core.rpcLogRepo, core.settings);
  buildAssistant(ctx, core);
}

}  // namespace

std::string_view CoreVersion() {
  const std::string_view revision = base::buildStamp().revision;
  return revision == "unknown" ? "dev" : revision;
}

std::string_view CoreBuildTime() { return base::buildStamp().timeUtc; }

// Only opening, checking and migrating can fail the start, and they come before the registry or
// the dispatcher is touched, so a failed start leaves no module or hook behind. Later problems are
// logged and the core runs on, for instance without a device-local database.
std::expected<std::shared_ptr<CoreInstance>, StartFailure> StartCore(const base::Ctx& ctx, const std::string& dbPath,
                                                                     Registry& registry, Dispatcher& dispatcher) {
  const auto log = tclog::WithContext(ctx);
  auto db = sqlite::Open(ctx, dbPath);
  if (!db) return std::unexpected(StartFailure{OpenFailureCode(db.error()), db.error()});
  // A damaged page of any table stops the start before anything is read or written over it; a
  // large file is checked beside the first screen instead (see below). A file found whole
  // before and not changed since is not checked again.
  const bool checkAtOnce = sqlite::CheckAtOnce(dbPath);
  // Asked before the migration, which may write to the file: the mark counts only for a file that
  // has not changed since it was made.
  const bool marked = sqlite::MarkedClean(dbPath);
  if (checkAtOnce) {
    // This check stands for the open's own one before its first write.
    (*db)->checkBeforeFirstWrite(nullptr);
    if (auto s = sqlite::CheckUnlessMarked(ctx, **db, dbPath); !s) {
      (*db)->keepFileOnClose();
      (void)(*db)->close();
      // Only a finding of damage marks the file. A check that failed for another reason also stops
      // the start, but must not brand the file as damaged.
      if (s.error().is(sqlite::ErrDamagedDB)) sqlite::MarkDamaged(dbPath);
      return std::unexpected(StartFailure{OpenFailureCode(s.error()), s.error()});
    }
  }
  (*db)->onDamaged([dbPath](const std::string& why) {
    // The mark is set before the interface is told, so it stands even when the event is not
    // delivered. The path is captured by value because the callback outlives this call.
    sqlite::MarkDamaged(dbPath);
    TellDamaged(dbPath, why);
  });
  (*db)->onDiskFull([dbPath] {
    if (auto s = bridge::SendEvent(base::Ctx::Background(), "db.disk_full", model::Json{{"path", dbPath}}.dump()); !s)
      tclog::Std().Warn("db.disk_full event not delivered", "error", s.error().message());
  });
  auto core = std::make_shared<CoreInstance>();
  // Set before any builder or module runs, so they can take the instance from it. Being weak, it
  // does not make the instance keep itself alive.
  core->self = core;
  core->dbPath = dbPath;
  core->mainDB = *db;

  // The same probe is logged before and after the migration, so that a changed inbox identity can
  // be traced to it.
  sqlite::TaskRepo::LogInboxIdentityProbe(ctx, *core->mainDB, "before-migrate");
  sqlite::MigrateOptions migrateOpts;
  migrateOpts.print = [](std::string_view) {};  // the library has no console
  // Comes before the local database and the services, which rely on the migrated tables.
  if (auto s = sqlite::migrate(ctx, *core->mainDB, migrateOpts); !s) {
    (void)core->mainDB->close();
    // A file found damaged on the way says so, whichever step met it.
    return std::unexpected(
        StartFailure{s.error().code() == sqlite::kDamagedCode ? std::string(sqlite::kDamagedCode) : "MIGRATE_ERROR",
                     s.error()});
  }
  sqlite::TaskRepo::LogInboxIdentityProbe(ctx, *core->mainDB, "after-migrate");
  // The long loads of the app's second worker read beside its quick calls.
  core->mainDB->allowReadsAside();
  if (auto v = sqlite::CurrentSchemaVersion(ctx, *core->mainDB); v) {
    RecordClientSchemaVersion(*v);
  } else {
    log.Warn("CoreInit: read schema version failed", "error", v.error().message());
  }

  // Receives the main database as well, because rows can move out of it; deletedFromMain later
  // decides whether a vacuum is requested.
  sqlite::LocalDatabase local = sqlite::OpenLocalDatabase(ctx, dbPath, *core->mainDB);
  core->localDB = local.db;
  core->localPath = local.db ? local.path : std::string();
  // Without a local database this is the same object as mainDB, not a second connection, so
  // closing mainDB closes the log database too.
  core->logDB = local.db ? local.db : core->mainDB;

  core->settingRepo = sqlite::NewCachedSettingRepo(ctx, core->mainDB);
  core->settings = service::AdaptSettings(core->settingRepo);
  // The diagnostics use the task repository, the account service and the task group that
  // buildServices has just set, so these calls cannot change places.
  buildServices(ctx, *core);
  BuildDiagnostics(ctx, *core, dispatcher);
  BuildSync(ctx, *core, dispatcher);
  if (core->localDB) wireLocalMarkers(ctx, *core, local.deletedFromMain);

  // An entry without a make function is passed over, and a make function that returns null
  // registers nothing.
  for (const ModuleEntry& entry : ModuleTable()) {
    if (!entry.make) continue;
    if (auto m = entry.make(ctx, *core)) registry.Register(ctx, std::move(m));
  }
  // The hook captures the log service and not the instance, so the dispatcher does not keep the
  // whole core alive.
  auto rpcLog = core->rpcLogSvc;
  dispatcher.SetCallHook([rpcLog](const base::Ctx& c, std::string_view module, std::string_view method,
                                  std::optional<int64_t> ms) { rpcLog->Log(c, module, method, ms); });
  rpcLog->Start(ctx);
  auto settings = core->settingRepo;
  // The setting is read again for each context, so a change counts from the next call on. "1"
  // includes archived tasks, any other stored value excludes them, and a failed or empty-handed
  // read leaves the context as it came.
  dispatcher.SetContextDecorator([settings](const base::Ctx& c) {
    auto v = settings->GetByKey(c, "archive_include_in_list");
    if (!v) return c;
    return sqlite::WithIncludeArchived(c, v->Value == "1");
  });
  log.Info("CoreInit success");

  core->navLogSvc->CleanupIfNeeded(ctx);
  core->rpcLogSvc->CleanupIfNeeded(ctx);
  core->cosUploadLogSvc->CleanupIfNeeded(ctx);
  // These three get the background context, so what they begin is not tied to the context of the
  // start call.
  core->aiSvc->QueryBalanceIfDue(base::Ctx::Background());
  core->aiSvc->RefreshFenceIfDue(base::Ctx::Background());
  core->aiSvc->CleanupFenceLogsIfNeeded(base::Ctx::Background());
  // The instance owns the task group; a strong pointer inside a queued task would keep the
  // instance alive through its own group.
  std::weak_ptr<CoreInstance> weak = core;
  // A file with checkAtOnce true was checked above. With checkAtOnce false, an unmarked file is
  // checked here in the background and a marked one is not checked in this start.
  if (!checkAtOnce && !marked) {
    (void)core->tasks->Go(ctx, [weak, dbPath](const base::Ctx& c) {
      // The state is taken before the check and the mark is made for that state. If the file
      // changes during the check, the mark no longer fits and cannot vouch for the newer content.
      const auto before = sqlite::StateOf(dbPath);
      auto st = sqlite::CheckTablesOf(c, dbPath);
      if (st && before) sqlite::MarkClean(dbPath, *before);
      if (st || !st.error().is(sqlite::ErrDamagedDB)) return;
      if (auto alive = weak.lock()) alive->mainDB->markDamaged(st.error().message());
    });
  }
  (void)core->tasks->Go(ctx, [weak](const base::Ctx& c) {
    // Runs in the task group because a vacuum rewrites the whole file and would hold up the start.
    if (auto alive = weak.lock()) {
      if (auto r = runPendingVacuum(c, *alive); !r)
        tclog::WithContext(c).Warn("CoreInit: pending vacuum failed", "error", r.error().message());
    }
  });
  return core;
}

// The null checks allow an instance that was only partly filled. They also allow a second call
// after a failed close of the main database: the local one is gone by then and the main one is
// tried again.
base::Status StopCore(const base::Ctx& ctx, CoreInstance& core, Dispatcher& dispatcher) {
  const auto log = tclog::WithContext(ctx);
  // Ends the assistant's pauses so its turns drain at once.
  if (core.aiSvc) core.aiSvc->Close();
  StopSync(ctx, core);
  // Waits at most 10 seconds. Tasks that are still running then are counted in the log and the
  // shut-down goes on without them, which is why tasks must cope with a closed database.
  if (core.tasks && !core.tasks->Drain(kDrainBound))
    log.Warn("CoreClose: background tasks still running", "count", core.tasks->Running());
  if (core.taskRepo) core.taskRepo->Close();
  if (core.changeLogSink) core.changeLogSink->Stop(ctx);
  (void)tclog::Flush();
  if (core.rpcLogSvc) core.rpcLogSvc->Stop(ctx);
  // Both callbacks hold objects of this instance; removing them releases those objects and leaves
  // the dispatcher free for another core.
  dispatcher.SetCallHook(nullptr);
  dispatcher.SetContextDecorator(nullptr);
  // Let go before the databases close, since its repository works on logDB.
  core.cosUploadLogSvc.reset();
  // A failed close is ignored here, unlike that of the main database. logDB is not reset, so it
  // may still point to the closed local database afterwards.
  if (core.localDB) {
    (void)core.localDB->close();
    core.localDB.reset();
  }
  if (core.mainDB && !core.mainDB->closed())
    if (auto s = core.mainDB->close(); !s) return s;
  return {};
}

}  // namespace vostrel::ffi
