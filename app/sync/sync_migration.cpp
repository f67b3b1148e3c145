#include "app/sync/sync_migration.h"

#include <chrono>

#include "app/core_bridge/app_logger.h"
#include "app/models/json_reader.h"

namespace vostrel::app {

namespace {
std::vector<RenumberMismatch> mismatchesOf(const JsonReader& r) {
  return r.objectsSkipping<RenumberMismatch>("renumber_mismatches");
}
void textOrAbsent(const JsonReader& r, const char* key) { (void)r.text(key); }

Future<json> noCore() { return Future<json>::done(fail(CoreError::state("core not set"))); }

template <class T>
Future<T> syncCall(const std::string& method, json params) {
  if (!SyncMigration::core) return Future<T>::done(fail(CoreError::state("core not set")));
  return SyncMigration::core->rpcAPI<T>(TraceContext::create(), "Sync", method, std::move(params),
                                        [](const json& d) -> Result<T> { return T::fromJson(d); });
}
template <class T>
Future<T> asyncCall(const std::string& method, json params, std::int64_t timeoutMs) {
  if (!SyncMigration::core) return Future<T>::done(fail(CoreError::state("core not set")));
  return SyncMigration::core->rpcAPIAsync<T>(
      TraceContext::create(), "Sync", method, std::move(params),
      [](const json& d) -> Result<T> { return T::fromJson(d); }, timeoutMs);
}
}  // namespace

CompactReport CompactReport::fromJson(const json& data) {
  JsonReader r(data, "CompactReport");
  (void)r.number("tasks_deleted");
  (void)r.number("rows_deleted");
  return {r.number("bytes_before"), r.number("bytes_after")};
}

RenumberMismatch RenumberMismatch::fromJson(const json& data) {
  JsonReader r(data, "RenumberMismatch");
  RenumberMismatch m;
  m.uuid = r.text("uuid");
  m.title = r.text("title");
  textOrAbsent(r, "root");
  m.want = r.numberOrNull("want");
  m.got = r.numberOrNull("got");
  m.reason = r.text("reason");
  m.canUseBackup = r.boolean("can_use_backup");
  m.blocker = r.text("blocker");
  return m;
}

ImportReport ImportReport::fromJson(const json& data) {
  JsonReader r(data, "ImportReport");
  ImportReport x;
  x.state = r.text("state");
  x.sourceTasks = r.number("source_tasks");
  x.onlineTasks = r.number("online_tasks");
  x.newUpload = r.number("new_upload");
  x.conflictLocal = r.number("conflict_local");
  x.conflictCloud = r.number("conflict_cloud");
  x.skippedDeleted = r.number("skipped_deleted");
  x.sameUuid = r.number("same_uuid");
  x.sameUuidChanged = r.number("same_uuid_changed");
  x.pushed = r.number("pushed");
  x.pulled = r.number("pulled");
  x.renumbered = r.number("renumbered");
  x.materializedTombstones = r.number("materialized_tombstones");
  x.pushTotal = r.number("push_total");
  x.pullTruncated = r.boolean("pull_truncated");
  x.prePullSeq = r.number("pre_pull_seq");
  x.stillPending = r.number("still_pending");
  x.localOnly = r.boolean("local_only");
  x.pushRejected = r.number("push_rejected");
  x.restored = r.number("restored");
  x.revived = r.number("revived");
  x.softDeleted = r.number("soft_deleted");
  x.deletedAfterBackup = r.number("deleted_after_backup");
  x.childRowsToDelete = r.number("child_rows_to_delete");
  x.tagsToDelete = r.number("tags_to_delete");
  x.localPendingAtRisk = r.number("local_pending_at_risk");
  x.orphansRepaired = r.number("orphans_repaired");
  x.renumberMismatch = r.number("renumber_mismatch");
  x.renumberMismatches = mismatchesOf(r);
  x.tombstonesCleared = r.number("tombstones_cleared");
  x.duplicatesRepaired = r.number("duplicates_repaired");
  x.displayIdsFilled = r.number("display_ids_filled");
  x.backupMtimeMs = r.number("backup_mtime_ms");
  if (const json* c = r.objectOrNull("compact")) x.compact = CompactReport::fromJson(*c);
  return x;
}

ImportReport ImportReport::withRenumber(std::vector<RenumberMismatch> list, std::string newState) const {
  ImportReport c = *this;
  c.renumberMismatch = static_cast<std::int64_t>(list.size());
  c.renumberMismatches = std::move(list);
  c.state = std::move(newState);
  return c;
}

RenumberResolveResult RenumberResolveResult::fromJson(const json& data) {
  JsonReader r(data, "RenumberResolveResult");
  RenumberResolveResult x;
  x.done = r.boolean("done");
  x.resolved = r.number("resolved");
  x.remaining = r.number("remaining");
  x.stillPending = r.number("still_pending");
  x.renumberMismatches = mismatchesOf(r);
  return x;
}

ImportProgress ImportProgress::fromJson(const json& data) {
  JsonReader r(data, "ImportProgress");
  return {r.text("state"), r.text("origin"), r.number("total"), r.number("done"), r.number("still_pending")};
}
std::string ImportProgress::text() const {
  return "ImportProgress(" + state + " origin=" + origin + " " + std::to_string(done) + "/" + std::to_string(total) +
         " pending=" + std::to_string(stillPending) + ")";
}

RollbackConflictBrief RollbackConflictBrief::fromJson(const json& data) {
  JsonReader r(data, "RollbackConflictBrief");
  textOrAbsent(r, "table");
  return {r.text("row_key"), r.text("reason"), r.text("current_val")};
}
std::string RollbackConflictBrief::title() const {
  if (currentVal.empty()) return "";
  json v = json::parse(currentVal, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return "";
  auto t = v.find("title");
  return t != v.end() && t->is_string() ? t->get<std::string>() : "";
}

RestoreRollbackInfo RestoreRollbackInfo::fromJson(const json& data) {
  JsonReader r(data, "RestoreRollbackInfo");
  RestoreRollbackInfo x;
  x.available = r.boolean("available");
  x.stale = r.boolean("stale");
  x.staleReason = r.text("stale_reason");
  textOrAbsent(r, "op_uuid");
  x.finishedMs = r.number("finished_ms");
  x.startedMs = r.number("started_ms");
  x.insertedTasks = r.number("inserted_tasks");
  x.insertedTags = r.number("inserted_tags");
  x.removedChildRows = r.number("removed_child_rows");
  x.noActionRows = r.number("no_action_rows");
  x.conflicts = r.number("conflicts");
  x.conflictRows = r.objects<RollbackConflictBrief>("conflict_rows");
  return x;
}

RestoreRollbackReport RestoreRollbackReport::fromJson(const json& data) {
  JsonReader r(data, "RestoreRollbackReport");
  RestoreRollbackReport x;
  x.rolledBackTasks = r.number("rolled_back_tasks");
  x.removedChildRows = r.number("removed_child_rows");
  x.removedTags = r.number("removed_tags");
  x.restoredRows = r.number("restored_rows");
  x.pushed = r.number("pushed");
  x.noActionRows = r.number("no_action_rows");
  x.localOnly = r.boolean("local_only");
  if (const json* list = r.listOrNull("conflicts")) {
    for (const auto& c : *list) {
      JsonReader cr(requireObject(c, "conflicts"), "RollbackConflict");
      for (const char* k : {"table", "row_key", "reason", "current_val", "before_val", "after_val"}) (void)cr.text(k);
      ++x.conflicts;
    }
  }
  (void)r.number("tombstones_cleared");
  (void)r.number("duplicates_repaired");
  (void)r.number("display_ids_filled");
  return x;
}

void SyncMigration::ensureDefaults() {
  if (!importCallFn) {
    importCallFn = [](const TraceContext& ctx, const json& params) -> Future<json> {
      if (!core) return noCore();
      return core->rpcAPIAsync<json>(ctx, "Sync", "ImportOffline", params,
                                     [](const json& d) -> Result<json> { return d; }, kApplyTimeoutMs);
    };
  }
  if (!estimateFn) {
    estimateFn = [](const std::string& path, const std::string& primary) {
      return syncCall<ImportReport>("RestoreEstimate", json{{"offline_db_path", path}, {"primary_side", primary}});
    };
  }
  if (!progressFn) progressFn = [] { return syncCall<ImportProgress>("ImportProgress", json::object()); };
}

Future<ImportReport> SyncMigration::estimate(const std::string& path, const std::string& primary) {
  ensureDefaults();
  return estimateFn(path, primary);
}

Future<ImportReport> SyncMigration::apply(const std::string& path, const std::string& primary) {
  ensureDefaults();
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = AppLogger::fromContext(ctx);
  log.info("[SyncMigration] start path=" + path + " primary=" + primary + " mode=apply origin=restore tiers=" +
           "RestoreTiers(all)");
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [started] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  };
  json params{{"offline_db_path", path}, {"primary_side", primary}, {"mode", "apply"},
              {"tiers", json::array({"all"})}, {"origin", "restore"}};
  Promise<ImportReport> out;
  importCallFn(ctx, params).then([out, log, elapsed](const Result<json>& r) {
    Result<ImportReport> report = r ? Result<ImportReport>(ImportReport{}) : Result<ImportReport>(fail(r.error()));
    if (r) {
      try {
        report = ImportReport::fromJson(*r);
      } catch (const std::exception& e) {
        report = fail(CoreError::parse(e.what()));
      }
    }
    if (!report) {
      log.error("[SyncMigration] failed mode=apply durationMs=" + elapsed() + ": " + report.error().text());
    } else {
      log.info("[SyncMigration] done mode=apply durationMs=" + elapsed() + " state=" + report->state +
               " newUpload=" + std::to_string(report->newUpload) + " pushed=" + std::to_string(report->pushed) +
               " pulled=" + std::to_string(report->pulled));
    }
    out.settle(report);
  });
  return out.future();
}

Future<ImportProgress> SyncMigration::progress() {
  ensureDefaults();
  return progressFn();
}
Future<ImportProgress> SyncMigration::pause() { return syncCall<ImportProgress>("PauseImport", json::object()); }
Future<RestoreRollbackInfo> SyncMigration::rollbackInfo() {
  return syncCall<RestoreRollbackInfo>("RestoreRollbackInfo", json::object());
}
Future<RestoreRollbackReport> SyncMigration::rollback() {
  return asyncCall<RestoreRollbackReport>("RollbackRestore", json::object(), kApplyTimeoutMs);
}
Future<RenumberResolveResult> SyncMigration::resolveRenumber(const std::vector<RenumberResolution>& resolutions,
                                                             bool acceptUnresolvable) {
  json list = json::array();
  for (const auto& r : resolutions) list.push_back(r.toJson());
  return asyncCall<RenumberResolveResult>("ResolveRenumber",
                                          json{{"resolutions", list}, {"accept_unresolvable", acceptUnresolvable}},
                                          kResolveTimeoutMs);
}

bool SyncMigration::refreshPending() {
  pending_ = false;
  return false;
}

void SyncMigration::resetForTest() {
  core = nullptr;
  importCallFn = nullptr;
  estimateFn = nullptr;
  progressFn = nullptr;
  pending_ = false;
}

}  // namespace vostrel::app
