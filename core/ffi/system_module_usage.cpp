// The System methods of the data-usage screen: the size report of both
// databases, the vacuum and the purges of the cleanup service. A refused or
// failed purge is an answer with ok false, never an RPC error.
#include "core/ffi/cleanup_service.h"
#include "core/ffi/module_support.h"
#include "core/ffi/system_module.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// Turns storage figures and cleanup results into replies for the data-usage calls. The reply
// structs pair wire keys with members through fields(), and UsageAPI fills them from the usage
// repository, the optional local store and the cleanup service, reached through a weak pointer
// that is locked per call. Purges copy the service's figures first and then add the outcome, so a
// failure still shows how far the work got. A missing core or service is an error status, whereas
// a purge that the service refuses is a reply with ok false.
struct UsageTableItem {
  std::string Name;
  int64_t Rows = 0, Bytes = 0, IndexBytes = 0;
  // Binds wire keys to members; the strings are the contract with the caller, so members can be
  // renamed freely but keys cannot.
  static auto fields() {
    return Fields(F("name", &UsageTableItem::Name), F("rows", &UsageTableItem::Rows), F("bytes", &UsageTableItem::Bytes),
                  F("index_bytes", &UsageTableItem::IndexBytes));
  }
};

std::vector<UsageTableItem> usageTableItems(const std::vector<domain::TableUsage>& in) {
  std::vector<UsageTableItem> out;
  out.reserve(in.size());
  // The braces fill the item by position. Three of the members share one integer type, so
  // reordering the declaration would mix up the figures without a compile error.
  for (const auto& t : in) out.push_back({t.Name, t.Rows, t.Bytes, t.IndexBytes});
  return out;
}

// Combines main and local database figures. The Local members keep their zero, false or empty
// defaults when no local store exists, so a reader cannot tell that case from an empty store.
struct DataUsageResult {
  int64_t FileBytes = 0, WALBytes = 0, PageSize = 0, PageCount = 0, FreelistPages = 0;
  bool DBStatOK = false;
  std::vector<UsageTableItem> Tables;
  int64_t SoftDeletedTasks = 0, SoftDeletedPurgeable = 0, SoftDeletedRelatedRows = 0;
  int64_t ChangeLogs = 0, ChangeLogsPending = 0, ChangeLogsSkipped = 0;
  int64_t Preview7d = 0, Preview10d = 0, Preview30d = 0;
  int64_t LocalFileBytes = 0, LocalWALBytes = 0;
  bool LocalDBStatOK = false;
  std::vector<UsageTableItem> LocalTables;
  bool SyncConfigured = false;
  static auto fields() {
    using R = DataUsageResult;
    return Fields(F("file_bytes", &R::FileBytes), F("wal_bytes", &R::WALBytes), F("page_size", &R::PageSize),
                  F("page_count", &R::PageCount), F("freelist_pages", &R::FreelistPages), F("dbstat_ok", &R::DBStatOK),
                  F("tables", &R::Tables), F("soft_deleted_tasks", &R::SoftDeletedTasks),
                  F("soft_deleted_purgeable", &R::SoftDeletedPurgeable),
                  F("soft_deleted_related_rows", &R::SoftDeletedRelatedRows), F("change_logs", &R::ChangeLogs),
                  F("change_logs_pending", &R::ChangeLogsPending), F("change_logs_skipped", &R::ChangeLogsSkipped),
                  F("preview_7d", &R::Preview7d), F("preview_10d", &R::Preview10d), F("preview_30d", &R::Preview30d),
                  F("local_file_bytes", &R::LocalFileBytes), F("local_wal_bytes", &R::LocalWALBytes),
                  F("local_dbstat_ok", &R::LocalDBStatOK), F("local_tables", &R::LocalTables),
                  F("sync_configured", &R::SyncConfigured));
  }
};

// Holds the totals of both databases after a vacuum, not separate figures for them.
struct UsageVacuumReply {
  int64_t BeforeBytes = 0, AfterBytes = 0;
  bool OK = false;
  int64_t Busy = 0;
  static auto fields() {
    return Fields(F("before_bytes", &UsageVacuumReply::BeforeBytes), F("after_bytes", &UsageVacuumReply::AfterBytes),
                  F("ok", &UsageVacuumReply::OK), F("busy", &UsageVacuumReply::Busy));
  }
};

struct UsageDaysParams {
  // An omitted value remains 0, which is not an accepted period, so the caller has to choose one.
  int64_t Days = 0;
  static auto fields() { return Fields(F("days", &UsageDaysParams::Days)); }
};

// FailedStage and ErrorMessage matter when OK is false; the counts may be filled even then.
struct PurgeLogsReply {
  bool OK = false;
  int64_t ServerDeleted = 0, LocalDeleted = 0, BeforeBytes = 0, AfterBytes = 0;
  bool VacuumOK = false;
  int64_t VacuumBusy = 0;
  bool ServerSkipped = false;
  std::string ErrorMessage, FailedStage;
  static auto fields() {
    using R = PurgeLogsReply;
    return Fields(F("ok", &R::OK), F("server_deleted", &R::ServerDeleted), F("local_deleted", &R::LocalDeleted),
                  F("before_bytes", &R::BeforeBytes), F("after_bytes", &R::AfterBytes), F("vacuum_ok", &R::VacuumOK),
                  F("vacuum_busy", &R::VacuumBusy), F("server_skipped", &R::ServerSkipped),
                  F("error_message", &R::ErrorMessage), F("failed_stage", &R::FailedStage));
  }
};

// One key list for both tombstone replies, so a figure added here appears in both. It must match
// the members of TombstoneFigures, and R must name the reply type at the point of use.
#define VOSTREL_TOMBSTONE_FIELDS(R)                                                                       \
  F("server_attachment_rows", &R::ServerAttachmentRows), F("server_demoted", &R::ServerDemoted),          \
      F("local_purged", &R::LocalPurged), F("local_related", &R::LocalRelated),                           \
      F("before_bytes", &R::BeforeBytes), F("after_bytes", &R::AfterBytes), F("vacuum_ok", &R::VacuumOK), \
      F("vacuum_busy", &R::VacuumBusy), F("server_skipped", &R::ServerSkipped),                           \
      F("error_message", &R::ErrorMessage), F("failed_stage", &R::FailedStage)

// Shared base of the two soft-delete replies, which lets one copy function fill either of them.
struct TombstoneFigures {
  int64_t ServerAttachmentRows = 0, ServerDemoted = 0, LocalPurged = 0, LocalRelated = 0;
  int64_t BeforeBytes = 0, AfterBytes = 0;
  bool VacuumOK = false;
  int64_t VacuumBusy = 0;
  bool ServerSkipped = false;
  std::string ErrorMessage, FailedStage;
};

struct PurgeSoftDeletedReply : TombstoneFigures {
  bool OK = false;
  static auto fields() {
    using R = PurgeSoftDeletedReply;
    return Fields(F("ok", &R::OK), VOSTREL_TOMBSTONE_FIELDS(R));
  }
};

// Adds the job identifier and server mode to the shared figures; the identifier is what
// PurgeJobStatus takes to follow the job.
struct PurgeStartReply : TombstoneFigures {
  bool OK = false;
  std::string JobUUID, ServerMode;
  static auto fields() {
    using R = PurgeStartReply;
    return Fields(F("ok", &R::OK), F("job_uuid", &R::JobUUID), F("server_mode", &R::ServerMode),
                  VOSTREL_TOMBSTONE_FIELDS(R));
  }
};
#undef VOSTREL_TOMBSTONE_FIELDS

struct UsageJobParams {
  std::string JobUUID;
  static auto fields() { return Fields(F("job_uuid", &UsageJobParams::JobUUID)); }
};

struct JobStatusReply {
  bool OK = false;
  std::string JobUUID;
  // Status starts at -1 so that an unfilled reply does not look like a job with status 0.
  int64_t Status = -1, ProgressDone = 0, ProgressTotal = 0, AttachmentRows = 0, Demoted = 0;
  std::string LastError, ErrorMessage;
  static auto fields() {
    using R = JobStatusReply;
    return Fields(F("ok", &R::OK), F("job_uuid", &R::JobUUID), F("status", &R::Status),
                  F("progress_done", &R::ProgressDone), F("progress_total", &R::ProgressTotal),
                  F("attachment_rows", &R::AttachmentRows), F("demoted", &R::Demoted),
                  F("last_error", &R::LastError), F("error_message", &R::ErrorMessage));
  }
};

// The stage a refusal names, whatever step the service was in.
std::string usageStageOf(const base::Error& e, const std::string& stage) {
  // These two errors override the recorded stage. If the service had noted "local" and failed with
  // ErrCleanupServerTooOld, the caller would still see "server"; other errors keep "local".
  if (e.is(ErrCleanupSyncPending)) return "sync_pending";
  if (e.is(ErrCleanupServerTooOld)) return "server";
  return stage;
}

// Copies figures and the recorded stage but not ErrorMessage, which comes from the status. It must
// run before finish, which reads FailedStage and may replace it.
void usageCopyTombstones(const CleanupResult& from, TombstoneFigures& to) {
  to.ServerAttachmentRows = from.ServerAttachmentRows;
  to.ServerDemoted = from.ServerDemoted;
  to.LocalPurged = from.LocalPurged;
  to.LocalRelated = from.LocalRelated;
  to.BeforeBytes = from.BeforeBytes;
  to.AfterBytes = from.AfterBytes;
  to.VacuumOK = from.VacuumOK;
  to.VacuumBusy = from.VacuumBusy;
  to.ServerSkipped = from.ServerSkipped;
  to.FailedStage = from.FailedStage;
}

// Holds the core weakly, so this object does not prolong its life; a method locks it for the
// length of one call and answers with an error once it is gone.
class UsageAPI {
 public:
  explicit UsageAPI(std::weak_ptr<CoreInstance> core) : core_(std::move(core)) {}

  base::Status DataUsage(const base::Ctx& ctx, TagNoParams&, DataUsageResult& r) {
    auto c = core_.lock();
    if (!c || !c->mainDB) return base::Fail(base::Error("data usage: core 未初始化"));
    if (!c->usageRepo) return base::Fail(base::Error("data usage: usage repo 未初始化"));
    domain::UsageReport rep;
    // The main database report is mandatory: if it fails, the whole call fails and the local store
    // is not asked.
    if (auto s = c->usageRepo->Usage(ctx, c->dbPath, rep); !s)
      return LogFailed(ctx, "System.DataUsage failed", s.error());
    r.FileBytes = rep.FileBytes;
    r.WALBytes = rep.WALBytes;
    r.PageSize = rep.PageSize;
    r.PageCount = rep.PageCount;
    r.FreelistPages = rep.FreelistPages;
    r.DBStatOK = rep.DBStatOK;
    r.Tables = usageTableItems(rep.Tables);
    r.SoftDeletedTasks = rep.SoftDeletedTasks;
    r.SoftDeletedPurgeable = rep.SoftDeletedPurgeable;
    r.SoftDeletedRelatedRows = rep.SoftDeletedRelatedRows;
    r.ChangeLogs = rep.ChangeLogs;
    r.ChangeLogsPending = rep.ChangeLogsPending;
    r.ChangeLogsSkipped = rep.ChangeLogsSkipped;
    r.Preview7d = rep.Preview7d;
    r.Preview10d = rep.Preview10d;
    r.Preview30d = rep.Preview30d;
    // The local part is optional, and a failure to list its tables only leaves LocalTables empty
    // and LocalDBStatOK false; the file sizes read just before are kept.
    if (c->localStore) {
      auto [file, wal] = c->localStore->FileBytes(ctx);
      r.LocalFileBytes = file;
      r.LocalWALBytes = wal;
      if (auto t = c->localStore->Tables(ctx); t) {
        r.LocalTables = usageTableItems(t->tables);
        r.LocalDBStatOK = t->fromDBStat;
      } else {
        tclog::WithContext(ctx).Warn("System.DataUsage: local tables failed", "error", t.error().message());
      }
    }
    // The hook may be unset, and calling an empty std::function would throw, so an unset hook
    // reads as not configured.
    r.SyncConfigured = c->syncConfigured ? c->syncConfigured(ctx) : false;
    tclog::WithContext(ctx).Info("System.DataUsage: ok", "file_bytes", r.FileBytes, "local_file_bytes",
                                 r.LocalFileBytes);
    return {};
  }

  // Vacuums the main database, then the local one if present, and adds up the results. An error
  // from the main vacuum ends the call before the local store is touched.
  base::Status VacuumDB(const base::Ctx& ctx, TagNoParams&, UsageVacuumReply& r) {
    auto c = core_.lock();
    if (!c || !c->mainDB) return base::Fail(base::Error("vacuum db: core 未初始化"));
    if (!c->usageRepo) return base::Fail(base::Error("vacuum db: usage repo 未初始化"));
    auto v = c->usageRepo->Vacuum(ctx, c->dbPath);
    if (!v) return LogFailed(ctx, "System.VacuumDB failed", v.error());
    r.BeforeBytes = v->BeforeBytes;
    r.AfterBytes = v->AfterBytes;
    r.OK = v->VacuumOK;
    r.Busy = v->Busy;
    if (c->localStore) {
      const domain::VacuumResult l = c->localStore->Vacuum(ctx);
      // Sizes are summed: 100 and 20 bytes before, 60 and 15 after, give 120 and 75.
      r.BeforeBytes += l.BeforeBytes;
      r.AfterBytes += l.AfterBytes;
      // OK needs both vacuums to succeed, while the busy figures are added, so one busy database
      // is enough to make Busy non-zero.
      r.OK = r.OK && l.VacuumOK;
      r.Busy += l.Busy;
    }
    tclog::WithContext(ctx).Info("System.VacuumDB: done", "before", r.BeforeBytes, "after", r.AfterBytes, "ok", r.OK,
                                 "busy", r.Busy);
    return {};
  }

  base::Status PurgeChangeLogs(const base::Ctx& ctx, UsageDaysParams& p, PurgeLogsReply& r) {
    // Checked before the service is looked up, so a wrong period gets the "args" answer even with
    // no core running. The accepted values match the three previews in the usage report.
    if (p.Days != 7 && p.Days != 10 && p.Days != 30) {
      r.FailedStage = "args";
      r.ErrorMessage = "只支持 7 / 10 / 30 天";
      return {};
    }
    auto svc = service(ctx, "purge change logs");
    if (!svc) return base::Fail(svc.error());
    // Passed by reference and copied whether or not the purge succeeded, so rows deleted before a
    // later stage failed are still reported.
    CleanupResult out;
    auto s = (*svc)->PurgeChangeLogs(ctx, p.Days, out);
    r.ServerDeleted = out.ServerDeleted;
    r.LocalDeleted = out.LocalDeleted;
    r.BeforeBytes = out.BeforeBytes;
    r.AfterBytes = out.AfterBytes;
    r.VacuumOK = out.VacuumOK;
    r.VacuumBusy = out.VacuumBusy;
    r.ServerSkipped = out.ServerSkipped;
    r.FailedStage = out.FailedStage;
    r.OK = s.has_value();
    if (!s) {
      r.ErrorMessage = s.error().message();
      // Has to come after the copy of FailedStage above, because that stage is the fallback for
      // errors without a name of their own.
      r.FailedStage = usageStageOf(s.error(), r.FailedStage);
    }
    return {};
  }

  base::Status PurgeSoftDeleted(const base::Ctx& ctx, TagNoParams&, PurgeSoftDeletedReply& r) {
    auto svc = service(ctx, "purge soft deleted");
    if (!svc) return base::Fail(svc.error());
    CleanupResult out;
    auto s = (*svc)->PurgeSoftDeleted(ctx, out);
    usageCopyTombstones(out, r);
    // Turns the status into OK, message and stage; the RPC itself then succeeds either way.
    finish(s, r);
    return {};
  }

  // Differs from PurgeSoftDeleted in also returning a job identifier and the server mode; figures,
  // message and stage are built the same way.
  base::Status PurgeSoftDeletedStart(const base::Ctx& ctx, TagNoParams&, PurgeStartReply& r) {
    auto svc = service(ctx, "purge soft deleted start");
    if (!svc) return base::Fail(svc.error());
    PurgeStartResult out;
    auto s = (*svc)->PurgeSoftDeletedStart(ctx, out);
    usageCopyTombstones(out, r);
    r.JobUUID = out.JobUUID;
    r.ServerMode = out.ServerMode;
    finish(s, r);
    return {};
  }

  base::Status PurgeJobStatus(const base::Ctx& ctx, UsageJobParams& p, JobStatusReply& r) {
    auto svc = service(ctx, "purge job status");
    if (!svc) return base::Fail(svc.error());
    PurgeJobProgress out;
    auto s = (*svc)->PurgeJobStatus(ctx, p.JobUUID, out);
    r.JobUUID = out.JobUUID;
    r.Status = out.Status;
    r.ProgressDone = out.ProgressDone;
    r.ProgressTotal = out.ProgressTotal;
    r.AttachmentRows = out.AttachmentRows;
    r.Demoted = out.Demoted;
    r.LastError = out.LastError;
    r.OK = s.has_value();
    if (!s) {
      // Overrides whatever the service had put in Status, so a failed query cannot be read as a
      // job state. The progress figures copied above stay as they were.
      r.Status = -1;
      r.ErrorMessage = s.error().message();
    }
    return {};
  }

 private:
  // Common entry of the purge methods. The returned shared pointer keeps the service object alive
  // after the local lock on the core ends; the prefix in what tells which call failed.
  base::Result<std::shared_ptr<CleanupService>> service(const base::Ctx&, std::string_view what) {
    auto c = core_.lock();
    if (!c || !c->mainDB) return base::Fail(base::Errorf("%s: core 未初始化", what));
    if (!c->cleanupSvc) return base::Fail(base::Errorf("%s: cleanup service 未初始化", what));
    return c->cleanupSvc;
  }

  template <class R>
  static void finish(const base::Status& s, R& r) {
    // Works on any reply with OK, ErrorMessage and FailedStage. On success the message and stage
    // are left as they are.
    r.OK = s.has_value();
    if (!s) {
      r.ErrorMessage = s.error().message();
      r.FailedStage = usageStageOf(s.error(), r.FailedStage);
    }
  }

  std::weak_ptr<CoreInstance> core_;
};

}  // namespace

void AddSystemUsageMethods(Module& m, std::weak_ptr<CoreInstance> core) {
  // The registered methods share this one object, whose only state is the weak pointer to the
  // core.
  auto api = std::make_shared<UsageAPI>(std::move(core));
  m.Add("DataUsage", api, &UsageAPI::DataUsage);
  m.Add("VacuumDB", api, &UsageAPI::VacuumDB);
  m.Add("PurgeChangeLogs", api, &UsageAPI::PurgeChangeLogs);
  m.Add("PurgeSoftDeleted", api, &UsageAPI::PurgeSoftDeleted);
  m.Add("PurgeSoftDeletedStart", api, &UsageAPI::PurgeSoftDeletedStart);
  m.Add("PurgeJobStatus", api, &UsageAPI::PurgeJobStatus);
}

}  // namespace vostrel::ffi
