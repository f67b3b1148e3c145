/*
 * Sends settings, maintenance and root-task requests to the core through CoreService and turns the
 * replies into typed futures. A typical method names a service and a remote method, builds the
 * JSON parameters and hands over a parser that runs on the reply. Plain objects and lists use the
 * parsers of reply_parsers.h, and counts go through parseCount. The callbacks capture a logger, a
 * promise or the core pointer by value and never the facade itself, so a pending reply does not
 * depend on the facade still existing. Calls that take no trace context create one.
 */
#include "app/core_bridge/system_facade.h"

#include <fmt/format.h>

#include "app/core_bridge/reply_parsers.h"

namespace vostrel::app {

// Static, so the reply lambdas can call it without capturing the facade. {"count": 3} gives 3; a
// caller that must tell a missing answer from a real 0 has to test the data for null itself.
std::int64_t SystemFacade::parseCount(const json& data, const char* what) {
  if (data.is_null()) return 0;
  return JsonReader(data, what).integer("count");
}

// Shared path for System methods that take no parameters and whose answer body does not matter.
// Success here says only that the call went through, since the data is dropped unread.
Future<Unit> SystemFacade::send(const TraceContext& ctx, const std::string& method) {
  return core_.rpcAPI<Unit>(ctx, "System", method, json::object(), ignoreReply());
}

Future<std::map<std::string, std::string>> SystemFacade::getAllSettings(const TraceContext& ctx) {
  return core_.rpcAPI<std::map<std::string, std::string>>(
      ctx, "System", "GetAllSettings", json::object(), [](const json& data) -> Result<std::map<std::string, std::string>> {
        std::map<std::string, std::string> out;
        // Null has to be caught before requireObject, which accepts an object only; here it means
        // no settings, not an error.
        if (data.is_null()) return out;
        for (const auto& [k, v] : requireObject(data, "System.GetAllSettings").items()) {
          // The key is part of the label, so an error about the value of "theme" can name
          // System.GetAllSettings.theme instead of the whole reply.
          out[k] = textValue(v, "System.GetAllSettings." + k);
        }
        return out;
      });
}

Future<Unit> SystemFacade::clearPurgeJobUuid(const TraceContext& ctx) {
  return core_.setSetting(ctx, "cleanup.purge_job_uuid", "");
}

void SystemFacade::setPageContext(const std::string& route, const std::string& title,
                                  const std::optional<std::string>& taskUuid, std::optional<std::int64_t> displayId) {
  if (!core_.ready()) return;
  json p{{"route", route}, {"title", title}};
  // An absent id is left out of the parameters, not sent as null. The tests are for presence, not
  // for value, so a display id of 0 is still sent.
  if (taskUuid) p["task_uuid"] = *taskUuid;
  if (displayId) p["display_id"] = *displayId;
  core_.rpcCallRaw(CoreService::buildRPCEnvelope(TraceContext::create(), "System", "SetPageContext", p));
}

Future<json> SystemFacade::getPageContext() {
  // The promise is copied into the callback and shares its state with the future returned below,
  // so the answer arrives although this function's own copy is gone by then.
  Promise<json> out;
  core_.rpcData(TraceContext::create(), "System", "GetPageContext", json::object()).then([out](const Result<json>& r) {
    // The result is tested before it is dereferenced, as a failed one holds no data. A successful
    // reply that is not an object, such as [1], also becomes null, so the caller sees one kind of
    // "nothing" and never an error.
    out.resolve(r && r->is_object() ? *r : json(nullptr));
  });
  return out.future();
}

Future<MemStats> SystemFacade::memStats() {
  // The future is already resolved, so a caller needs no separate path for an early start, but it
  // cannot tell these zeros from measured ones.
  if (!core_.ready()) return Future<MemStats>::done(MemStats{});
  return core_.rpcAPI<MemStats>(TraceContext::create(), "System", "MemStats", json::object(),
                                [](const json& data) -> Result<MemStats> {
                                  JsonReader r(data, "System.MemStats");
                                  // Fractions are cut off, not rounded: a heap_mb of 12.7 is kept
                                  // as 12. A missing figure becomes 0 and does not fail the reply.
                                  return MemStats{r.number("heap_mb"), r.number("sys_mb")};
                                });
}

Future<DataUsage> SystemFacade::dataUsage(const TraceContext& ctx) {
  return core_.rpcAPI<DataUsage>(ctx, "System", "DataUsage", json::object(), objectReply<DataUsage>("DataUsage"));
}

Future<PurgeChangeLogsOutcome> SystemFacade::purgeChangeLogs(const TraceContext& ctx, std::int64_t days) {
  return core_.rpcAPI<PurgeChangeLogsOutcome>(ctx, "System", "PurgeChangeLogs", json{{"days", days}},
                                              objectReply<PurgeChangeLogsOutcome>("PurgeChangeLogsOutcome"));
}

Future<PurgeSoftDeletedOutcome> SystemFacade::purgeSoftDeletedStart(const TraceContext& ctx) {
  return core_.rpcAPI<PurgeSoftDeletedOutcome>(ctx, "System", "PurgeSoftDeletedStart", json::object(),
                                               objectReply<PurgeSoftDeletedOutcome>("PurgeSoftDeletedOutcome"));
}

// One call gives one reading of the job. Nothing here repeats it, so a caller that follows a purge
// has to ask again with the same uuid.
Future<PurgeJobProgress> SystemFacade::purgeJobStatus(const TraceContext& ctx, const std::string& jobUuid) {
  return core_.rpcAPI<PurgeJobProgress>(ctx, "System", "PurgeJobStatus", json{{"job_uuid", jobUuid}},
                                        objectReply<PurgeJobProgress>("PurgeJobProgress"));
}

Future<DbInspection> SystemFacade::inspectDb(const TraceContext& ctx, const std::string& path) {
  return core_.rpcAPI<DbInspection>(ctx, "System", "InspectDB", json{{"db_path", path}},
                                    objectReply<DbInspection>("DbInspection"));
}

Future<Unit> SystemFacade::clearData(const TraceContext& ctx) {
  // The answer may come after this facade, often a temporary, is gone.
  CoreService* core = &core_;
  // The core service itself must still exist when the reply comes, since only its address is kept.
  // The bump happens on the reply and not on sending, so the generation does not move while the
  // core may still be clearing.
  return send(ctx, "ClearData").map([core](const Unit&) {
    core->bumpSettingsGeneration();
    return ok();
  });
}

Future<Unit> SystemFacade::seedData(const TraceContext& ctx) {
  return send(ctx, "SeedData");
}

Future<json> SystemFacade::ensureOnboardingTasks(const TraceContext& ctx) {
  return core_.rpcAPI<json>(ctx, "System", "EnsureOnboardingTasks", json::object(), [](const json& data) -> Result<json> {
    // Null becomes an empty object, so a successful result is an object in every case; any other
    // shape fails in requireObject.
    if (data.is_null()) return json::object();
    return requireObject(data, "System.EnsureOnboardingTasks");
  });
}

Future<std::vector<Task>> SystemFacade::listRootTasks(const TraceContext& ctx) {
  BoundLogger log = AppLogger::fromContext(ctx);
  log.info("[RootSwitcher] listRootTasks via rpcAPI");
  return core_.rpcAPI<std::vector<Task>>(ctx, "System", "ListRootTasks", json::object(), listReply<Task>("Task list"))
      .map([log](const std::vector<Task>& roots) {
        // Only for the log line: roots "a" and "b" are joined as "a,b". A null reply has already
        // become an empty list and is logged with count=0.
        std::string uuids;
        for (const auto& t : roots) uuids += (uuids.empty() ? "" : ",") + t.uuid();
        log.info(fmt::format("[RootSwitcher] listRootTasks returned count={} roots={}", roots.size(), uuids));
        // The list is passed on unchanged; this step exists to log it.
        return Result<std::vector<Task>>(roots);
      });
}

// Asks the File service, not System, for the root. The map step logs the decoded task and passes
// it on as it is, so it does not run on data that failed to decode as a task.
Future<Task> SystemFacade::getInboxTask() {
  BoundLogger log = freshLogger();
  log.info("[Inbox] reading the Inbox root via File.GetRootTask");
  return core_.rpcAPI<Task>(TraceContext::create(), "File", "GetRootTask", json::object(), objectReply<Task>("Task"))
      .map([log](const Task& t) {
        log.info(fmt::format("[Inbox] Inbox root uuid={} title=\"{}\" children={} progress={}", t.uuid(), t.title(),
                             t.childrenCount(), t.progress()));
        return Result<Task>(t);
      });
}

Future<Unit> SystemFacade::setInboxIdentity(const TraceContext& ctx, const std::string& uuid) {
  return core_.rpcAPI<Unit>(ctx, "System", "SetInboxIdentity", json{{"uuid", uuid}}, ignoreReply());
}

Future<InboxIdentityState> SystemFacade::getInboxIdentityState(const TraceContext& ctx) {
  return core_.rpcAPI<InboxIdentityState>(ctx, "System", "GetInboxIdentityState", json::object(),
                                          [](const json& data) -> Result<InboxIdentityState> {
                                            // Unlike objectReply, there is no requireObject in
                                            // front: whatever the core sends, null included,
                                            // reaches fromJson, which alone decides what is
                                            // acceptable.
                                            return InboxIdentityState::fromJson(data);
                                          });
}

Future<Unit> SystemFacade::resetInboxAsRoot(const TraceContext& ctx) {
  BoundLogger log = AppLogger::fromContext(ctx);
  log.info("[RestoreRoots] resetInboxAsRoot via rpcAPI");
  // The closing line is logged from the reply callback, so in the log "done" means the core has
  // answered, not just that the request left.
  return send(ctx, "ResetInboxAsRoot").map([log](const Unit&) {
    log.info("[RestoreRoots] resetInboxAsRoot done");
    return ok();
  });
}

Future<std::int64_t> SystemFacade::reparentOrphansToInbox(const TraceContext& ctx) {
  // Null counts as 0, while an object whose count is not an integer fails the call.
  return core_.rpcAPI<std::int64_t>(ctx, "System", "ReparentOrphansToInbox", json::object(),
                                    [](const json& d) -> Result<std::int64_t> { return parseCount(d, "count"); });
}

Future<std::int64_t> SystemFacade::restoreDeletedRootTasks(const TraceContext& ctx) {
  BoundLogger log = AppLogger::fromContext(ctx);
  log.info("[RestoreRoots] restoreDeletedRootTasks via rpcAPI");
  return core_.rpcAPI<std::int64_t>(ctx, "System", "RestoreDeletedRootTasks", json::object(),
                                    [log](const json& d) -> Result<std::int64_t> {
                                      std::int64_t n = parseCount(d, "count");
                                      // With null data, n is parseCount's default and not a number
                                      // the core reported, so it is returned but not logged as a
                                      // returned count.
                                      if (!d.is_null()) log.info(fmt::format("[RestoreRoots] restoreDeletedRootTasks returned count={}", n));
                                      return n;
                                    });
}

Future<std::int64_t> SystemFacade::fixOrphanDisplayIDs(const TraceContext& ctx) {
  BoundLogger log = AppLogger::fromContext(ctx);
  log.info("[DisplayIDRepair] fixOrphanDisplayIDs via rpcAPIAsync");
  // Takes the asynchronous call with its own time limit as last argument: 480,000 ms, which is 8
  // minutes. The other calls of this file pass no limit.
  return core_.rpcAPIAsync<std::int64_t>(
      ctx, "System", "FixOrphanDisplayIDs", json::object(),
      [log](const json& d) -> Result<std::int64_t> {
        std::int64_t n = parseCount(d, "count");
        if (!d.is_null()) log.info(fmt::format("[DisplayIDRepair] fixOrphanDisplayIDs returned count={}", n));
        return n;
      },
      kFixOrphanDisplayIDsTimeoutMs);
}

Future<std::int64_t> SystemFacade::countOrphanRoots(const TraceContext& ctx) {
  BoundLogger log = AppLogger::fromContext(ctx);
  return core_.rpcAPI<std::int64_t>(ctx, "System", "CountOrphanRoots", json::object(),
                                    [log](const json& d) -> Result<std::int64_t> {
                                      std::int64_t n = parseCount(d, "count");
                                      // As in the repairs above, a count is logged only when the
                                      // core sent data.
                                      if (!d.is_null()) log.info(fmt::format("[OrphanRepair] CountOrphanRoots returned count={}", n));
                                      return n;
                                    });
}

Future<std::optional<MaxLevelInfo>> SystemFacade::getMaxLevelInfo(const TraceContext& ctx) {
  return core_.rpcAPI<std::optional<MaxLevelInfo>>(ctx, "System", "GetMaxLevelInfo", json::object(),
                                                   [](const json& d) -> Result<std::optional<MaxLevelInfo>> {
                                                     // Null is a successful answer without a value, so
                                                     // callers must check the optional as well as the
                                                     // result. It has to be tested first, because
                                                     // requireObject would turn it into a parse error.
                                                     if (d.is_null()) return std::nullopt;
                                                     return MaxLevelInfo::fromJson(requireObject(d, "MaxLevelInfo"));
                                                   });
}

}  // namespace vostrel::app
