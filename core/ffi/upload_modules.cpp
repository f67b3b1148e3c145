/*
 * Exposes the debug and object storage calls to RPC callers. The upload methods check their input,
 * copy what the job needs and hand a closure to startUploadJob, so their reply says only that the
 * job started; its outcome arrives through the events sent by the Run functions. Deep link parsing
 * and the two log queries answer directly. Both API classes hold the core weakly and lock it on
 * each call that needs it, so a module can outlive the core and then answers with an error.
 */
#include "core/ffi/upload_modules.h"

#include <filesystem>

#include "core/ffi/breadcrumb.h"
#include "core/ffi/deeplink.h"
#include "core/ffi/module_support.h"
#include "core/ffi/upload_jobs.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// The upload methods never touch their result: this default is the whole success reply.
struct UploadStatusResult {
  std::string Status = "started";
  static auto fields() { return Fields(F("status", &UploadStatusResult::Status)); }
};

// Lets both argument types list the shared fields once. &R::IncludeLog has the type of a pointer
// to a member of UploadPackArgs even when R is the derived type, so Fields has to accept base and
// derived member pointers side by side.
#define VOSTREL_PACK_FIELDS(R)                                                                              \
  F("include_log", &R::IncludeLog), F("include_db", &R::IncludeDb), F("include_local_db", &R::IncludeLocalDb), \
      F("include_device_info", &R::IncludeDeviceInfo), F("history_zips", &R::HistoryZips)

// Optional, so that a value left out can be told from an explicit false or 0; uploadPackConfig
// supplies the defaults.
struct UploadPackArgs {
  std::optional<bool> IncludeLog, IncludeDb, IncludeLocalDb, IncludeDeviceInfo;
  std::optional<int64_t> HistoryZips;
};
struct DebugUploadArgs : UploadPackArgs {
  static auto fields() { return Fields(VOSTREL_PACK_FIELDS(DebugUploadArgs)); }
};
struct DebugUploadEmailArgs : UploadPackArgs {
  std::string Email, AuthCode;
  static auto fields() {
    return Fields(VOSTREL_PACK_FIELDS(DebugUploadEmailArgs), F("email", &DebugUploadEmailArgs::Email),
                  F("auth_code", &DebugUploadEmailArgs::AuthCode));
  }
};
#undef VOSTREL_PACK_FIELDS
struct DebugUploadImagesArgs {
  std::vector<std::string> Paths;
  static auto fields() { return Fields(F("paths", &DebugUploadImagesArgs::Paths)); }
};
struct DebugDeepLinkArgs {
  std::string URI;
  static auto fields() { return Fields(F("uri", &DebugDeepLinkArgs::URI)); }
};
// Unlike the other types here, the wire keys are capitalised: "Route" and "Params".
struct DebugDeepLinkResult {
  std::string Route;
  std::map<std::string, std::string> Params;
  static auto fields() { return Fields(F("Route", &DebugDeepLinkResult::Route), F("Params", &DebugDeepLinkResult::Params)); }
};
struct CosUploadArgs {
  std::string FilePath, KeyPrefix;
  static auto fields() {
    return Fields(F("file_path", &CosUploadArgs::FilePath), F("key_prefix", &CosUploadArgs::KeyPrefix));
  }
};
// Handed to the service as they come, zeros included; this layer sets no default range or bucket.
struct UploadStatsParams {
  int64_t Since = 0, Until = 0, BucketMs = 0;
  static auto fields() {
    return Fields(F("since", &UploadStatsParams::Since), F("until", &UploadStatsParams::Until),
                  F("bucket_ms", &UploadStatsParams::BucketMs));
  }
};
struct UploadStatsResult {
  int64_t Since = 0, BucketMs = 0;
  std::vector<domain::CosUploadBucketCount> Daily;
  static auto fields() {
    return Fields(F("since", &UploadStatsResult::Since), F("bucket_ms", &UploadStatsResult::BucketMs),
                  F("daily", &UploadStatsResult::Daily));
  }
};
// The cursor is a pair, creation time and row id, and both parts are passed on together. An id
// alongside the time can tell apart rows created in the same millisecond or other time unit.
struct UploadListParams {
  int64_t Since = 0, Until = 0;
  int64_t Limit = 0;
  int64_t CursorCreatedAt = 0, CursorID = 0;
  static auto fields() {
    return Fields(F("since", &UploadListParams::Since), F("until", &UploadListParams::Until), F("limit", &UploadListParams::Limit),
                  F("cursor_created_at", &UploadListParams::CursorCreatedAt), F("cursor_id", &UploadListParams::CursorID));
  }
};
struct UploadPageResult {
  std::vector<domain::CosUploadLog> Items;
  bool HasMore = false;
  static auto fields() { return Fields(F("items", &UploadPageResult::Items), F("has_more", &UploadPageResult::HasMore)); }
};

// With nothing set, the pack has logs, database, device info and 3 history zips but not the local
// database. Only unset values get a default: history_zips 0 stays 0 and include_log false stays
// false.
DebugPackConfig uploadPackConfig(const UploadPackArgs& a, const std::string& localPath) {
  return {.IncludeLog = a.IncludeLog.value_or(true),
          .IncludeDb = a.IncludeDb.value_or(true),
          .IncludeLocalDb = a.IncludeLocalDb.value_or(false),
          .IncludeDeviceInfo = a.IncludeDeviceInfo.value_or(true),
          .HistoryZips = a.HistoryZips.value_or(3),
          .LocalDBPath = localPath};
}

// A started job keeps what it uses alive: the ports and the log service of
// the instance it started on.
bool startUploadJob(const base::Ctx& ctx, CoreInstance& c, std::function<void(const base::Ctx&, const UploadPorts&)> fn) {
  // The closure owns this shared_ptr, which keeps *ports valid for the whole run; JobEvents and
  // the progress callbacks hold plain references into it.
  auto ports = c.uploads;
  // A core without a job runner or ports gives the same false as a runner that declines the job,
  // so callers report all three alike. The job works with the context the runner passes in, not
  // with the one of this call.
  if (!c.jobs || !ports) return false;
  return c.jobs->Go(ctx, [ports, fn = std::move(fn)](const base::Ctx& jc) { fn(jc, *ports); });
}

// Shared by the four upload methods, so callers see one text whenever a job could not be started.
base::Error uploadNotStarted() {
  return base::Error("core is shutting down");
}

class DebugAPI {
 public:
  // Weak, so the module does not keep the core alive.
  explicit DebugAPI(std::weak_ptr<CoreInstance> core) : core_(std::move(core)) {}

  // The checks run before the job starts, so a missing core, database path or log folder fails the
  // call itself and sends no event. Later problems, such as a failed pack, reach the caller only
  // as events.
  base::Status UploadDebugPackage(const base::Ctx& ctx, DebugUploadArgs& p, UploadStatusResult&) {
    const auto log = tclog::WithContext(ctx);
    log.Info("Debug.UploadDebugPackage called");
    auto c = core_.lock();
    if (!c || c->dbPath.empty()) return base::Fail(base::Error("core not initialized"));
    const std::string logDir = LogFolder();
    if (logDir.empty()) return base::Fail(base::Error("logDir not set — call InitLogFile first"));
    const DebugPackConfig cfg = uploadPackConfig(p, c->localPath);
    log.Info("debug pack config", "includeLog", cfg.IncludeLog, "includeDb", cfg.IncludeDb, "includeLocalDb",
             cfg.IncludeLocalDb, "includeDeviceInfo", cfg.IncludeDeviceInfo, "historyZips", cfg.HistoryZips);
    auto svc = c->cosUploadLogSvc;
    const std::string dbPath = c->dbPath;
    // Captures by value: the parameters and the locked core belong to this call and may be gone
    // while the job still runs. c itself is not captured, so a long upload does not hold the core.
    if (!startUploadJob(ctx, *c, [svc, dbPath, logDir, cfg](const base::Ctx& jc, const UploadPorts& ports) {
          RunUpload(jc, ports, svc, dbPath, logDir, cfg);
        }))
      return base::Fail(uploadNotStarted());
    return {};
  }

  // Differs from UploadDebugPackage in needing an address and an auth code, and in capturing no
  // log service, since mail writes no upload row. Neither value is logged here.
  base::Status UploadDebugToEmail(const base::Ctx& ctx, DebugUploadEmailArgs& p, UploadStatusResult&) {
    tclog::WithContext(ctx).Info("Debug.UploadDebugToEmail called");
    auto c = core_.lock();
    if (!c || c->dbPath.empty()) return base::Fail(base::Error("core not initialized"));
    const std::string logDir = LogFolder();
    if (logDir.empty()) return base::Fail(base::Error("logDir not set — call InitLogFile first"));
    if (p.Email.empty()) return base::Fail(base::Error("email is required"));
    if (p.AuthCode.empty()) return base::Fail(base::Error("auth code is required"));
    const DebugPackConfig cfg = uploadPackConfig(p, c->localPath);
    const std::string dbPath = c->dbPath, email = p.Email, code = p.AuthCode;
    if (!startUploadJob(ctx, *c, [dbPath, logDir, cfg, email, code](const base::Ctx& jc, const UploadPorts& ports) {
          RunEmailUpload(jc, ports, dbPath, logDir, cfg, email, code);
        }))
      return base::Fail(uploadNotStarted());
    return {};
  }

  base::Status UploadLocalImages(const base::Ctx& ctx, DebugUploadImagesArgs& p, UploadStatusResult&) {
    tclog::WithContext(ctx).Info("Debug.UploadLocalImages called");
    auto c = core_.lock();
    if (!c) return base::Fail(base::Error("core not initialized"));
    // Only the presence of a log folder is required; its path is not given to the job.
    if (LogFolder().empty()) return base::Fail(base::Error("logDir not set"));
    if (p.Paths.empty()) return base::Fail(base::Error("no image paths provided"));
    auto svc = c->cosUploadLogSvc;
    const std::string dbPath = c->dbPath;
    if (!startUploadJob(ctx, *c, [svc, dbPath, paths = p.Paths](const base::Ctx& jc, const UploadPorts& ports) {
          RunImageUpload(jc, ports, svc, dbPath, paths);
        }))
      return base::Fail(uploadNotStarted());
    return {};
  }

  base::Status ParseDeepLink(const base::Ctx& ctx, DebugDeepLinkArgs& p, DebugDeepLinkResult& r) {
    // The qualifier is needed: inside this class the plain name finds this method, not the free
    // function.
    auto parsed = ffi::ParseDeepLink(ctx, p.URI);
    if (!parsed) return LogFailed(ctx, "Debug.ParseDeepLink failed", parsed.error(), "uri", LogSafe(p.URI));
    r.Route = parsed->Route;
    r.Params = parsed->Params;
    return {};
  }

 private:
  std::weak_ptr<CoreInstance> core_;
};

// Combines starting a share upload with reading the upload log. UploadFile needs the whole core
// for its job runner and ports, while the two queries need just the log service.
class CosAPI {
 public:
  explicit CosAPI(std::weak_ptr<CoreInstance> core) : core_(std::move(core)) {}

  base::Status UploadFile(const base::Ctx& ctx, CosUploadArgs& p, UploadStatusResult&) {
    const auto log = tclog::WithContext(ctx);
    log.Info("Cos.UploadFile called");
    auto c = core_.lock();
    if (!c) return base::Fail(base::Error("core not initialized"));
    if (p.FilePath.empty()) return base::Fail(base::Error("file_path is required"));
    constexpr std::string_view kSharePrefix = "vostrel-debug-log/share";
    // The prefix has no effect on where the file goes. A different one is logged and the upload
    // goes on, so callers that send it do not fail.
    if (!p.KeyPrefix.empty() && p.KeyPrefix != kSharePrefix)
      log.Warn("Cos.UploadFile: key_prefix ignored", "requested", LogSafe(p.KeyPrefix), "actual", kSharePrefix);
    std::error_code ec;
    // Fails only when the file is known to be absent. If the lookup itself errors, ec is set and
    // the job starts anyway; RunUploadFile then reports the problem when it reads the size.
    if (!std::filesystem::exists(p.FilePath, ec) && !ec) {
      log.Error("file not found", "path", LogSafe(p.FilePath, 512));
      return base::Fail(base::Errorf("file not found: %s", p.FilePath));
    }
    auto svc = c->cosUploadLogSvc;
    if (!startUploadJob(ctx, *c, [svc, path = p.FilePath](const base::Ctx& jc, const UploadPorts& ports) {
          RunUploadFile(jc, ports, svc, path);
        }))
      return base::Fail(uploadNotStarted());
    return {};
  }

  base::Status GetUploadStats(const base::Ctx& ctx, UploadStatsParams& p, UploadStatsResult& r) {
    auto svc = service();
    if (!svc) return base::Fail(base::Error("core not initialized"));
    auto st = svc->GetStats(ctx, p.Since, p.Until, p.BucketMs);
    if (!st) return LogFailed(ctx, "CosAPI.GetUploadStats failed", st.error(), "since", p.Since, "until", p.Until);
    // Since and BucketMs come from the service's answer, not from the request, so a caller should
    // place the buckets by these values.
    r.Since = st->Since;
    r.BucketMs = st->BucketMs;
    r.Daily = std::move(st->Daily);
    tclog::WithContext(ctx).Info("CosAPI.GetUploadStats OK", "since", p.Since, "until", p.Until, "bucket_ms",
                                 r.BucketMs, "buckets", static_cast<int64_t>(r.Daily.size()));
    return {};
  }

  base::Status ListUploadLogs(const base::Ctx& ctx, UploadListParams& p, UploadPageResult& r) {
    auto svc = service();
    if (!svc) return base::Fail(base::Error("core not initialized"));
    repository::CosUploadLogQuery q;
    q.Since = p.Since;
    q.Until = p.Until;
    q.CursorCreatedAt = p.CursorCreatedAt;
    q.CursorID = p.CursorID;
    // The cast follows the type of the query's field, so it stays right if that type changes. No
    // bound is applied to the limit here.
    q.Limit = static_cast<decltype(q.Limit)>(p.Limit);
    auto page = svc->GetPage(ctx, q);
    if (!page)
      return LogFailed(ctx, "CosAPI.ListUploadLogs failed", page.error(), "since", p.Since, "until", p.Until, "limit",
                       p.Limit);
    r.Items = std::move(page->Items);
    r.HasMore = page->HasMore;
    tclog::WithContext(ctx).Info("CosAPI.ListUploadLogs OK", "count", static_cast<int64_t>(r.Items.size()),
                                 "has_more", r.HasMore);
    return {};
  }

 private:
  // Null both when the core is gone and when it has no log service, so either case reads "core not
  // initialized". The returned pointer keeps the service alive for the query even if the core goes
  // away meanwhile.
  std::shared_ptr<CosUploadLogService> service() const {
    auto c = core_.lock();
    return c ? c->cosUploadLogSvc : nullptr;
  }
  std::weak_ptr<CoreInstance> core_;
};

}  // namespace

// The four methods share one api object, which Add receives as a shared_ptr. The core need not be
// ready yet, since it is first looked at during a call.
std::shared_ptr<Module> NewDebugModule(std::weak_ptr<CoreInstance> core) {
  auto api = std::make_shared<DebugAPI>(std::move(core));
  auto m = std::make_shared<Module>("Debug");
  m->Add("UploadDebugPackage", api, &DebugAPI::UploadDebugPackage);
  m->Add("UploadDebugToEmail", api, &DebugAPI::UploadDebugToEmail);
  m->Add("UploadLocalImages", api, &DebugAPI::UploadLocalImages);
  m->Add("ParseDeepLink", api, &DebugAPI::ParseDeepLink);
  return m;
}

// Callers address this module as "COS" in capitals, although the log lines spell it "Cos" or
// "CosAPI".
std::shared_ptr<Module> NewCosModule(std::weak_ptr<CoreInstance> core) {
  auto api = std::make_shared<CosAPI>(std::move(core));
  auto m = std::make_shared<Module>("COS");
  m->Add("UploadFile", api, &CosAPI::UploadFile);
  m->Add("GetUploadStats", api, &CosAPI::GetUploadStats);
  m->Add("ListUploadLogs", api, &CosAPI::ListUploadLogs);
  return m;
}

}  // namespace vostrel::ffi
