/*
 * Decodes storage usage, purge results, purge progress and database inspections. All but the
 * inspection are read through a wrapper over JsonReader that turns a missing or mistyped number or
 * flag into 0 or false, so one odd count does not lose the record. Mistyped texts and table lists
 * still throw. The inspection uses JsonReader directly and is strict about its numbers and texts.
 */
#include "app/models/maintenance.h"

#include "app/models/json_reader.h"

namespace vostrel::app {
namespace {

// The lenient reading of the usage records.
class Lenient {
 public:
  Lenient(const json& map, const char* model) : r_(map, model) {}
  std::int64_t n(const char* key) const { return r_.lenientInteger(key, 0); }
  // Only a JSON true counts; 1 reads as false, unlike in JsonReader::boolOrFlag. raw() is searched
  // because boolean() would throw on a wrong type.
  bool flag(const char* key) const {
    auto it = r_.raw().find(key);
    return it != r_.raw().end() && it->is_boolean() && it->get<bool>();
  }
  std::string text(const char* key) const { return r_.text(key); }
  // Elements that are not objects are skipped, but a value that is not a list throws.
  std::vector<DataUsageTable> tables(const char* key) const { return r_.objectsSkipping<DataUsageTable>(key); }
  const JsonReader& reader() const { return r_; }

 private:
  // Refers to the caller's JSON without copying it, so a Lenient must not outlive its map.
  JsonReader r_;
};

}  // namespace

DataUsageTable DataUsageTable::fromJson(const json& map) {
  Lenient l(map, "DataUsageTable");
  // Filled by position: the three counts are read as the same type, so swapping two would compile
  // and mix up the sizes.
  return DataUsageTable{l.text("name"), l.n("rows"), l.n("bytes"), l.n("index_bytes")};
}

DataUsage DataUsage::fromJson(const json& map) {
  Lenient l(map, "DataUsage");
  DataUsage u;
  // A 0 in a count here can mean zero, an absent key or a value that is not a number.
  u.fileBytes = l.n("file_bytes");
  u.walBytes = l.n("wal_bytes");
  u.pageSize = l.n("page_size");
  u.pageCount = l.n("page_count");
  u.freelistPages = l.n("freelist_pages");
  u.dbstatOk = l.flag("dbstat_ok");
  u.tables = l.tables("tables");
  u.softDeletedTasks = l.n("soft_deleted_tasks");
  u.softDeletedPurgeable = l.n("soft_deleted_purgeable");
  u.softDeletedRelatedRows = l.n("soft_deleted_related_rows");
  u.changeLogs = l.n("change_logs");
  u.changeLogsPending = l.n("change_logs_pending");
  u.preview7d = l.n("preview_7d");
  u.preview10d = l.n("preview_10d");
  u.preview30d = l.n("preview_30d");
  u.syncConfigured = l.flag("sync_configured");
  u.localFileBytes = l.n("local_file_bytes");
  u.localWalBytes = l.n("local_wal_bytes");
  u.localDbstatOk = l.flag("local_dbstat_ok");
  u.localTables = l.tables("local_tables");
  return u;
}

PurgeChangeLogsOutcome PurgeChangeLogsOutcome::fromJson(const json& map) {
  Lenient l(map, "PurgeChangeLogsOutcome");
  return PurgeChangeLogsOutcome{l.flag("ok"),         l.n("server_deleted"),    l.n("local_deleted"),
                                l.n("before_bytes"),  l.n("after_bytes"),       l.flag("vacuum_ok"),
                                l.flag("server_skipped"), l.text("error_message"), l.text("failed_stage")};
}

PurgeSoftDeletedOutcome PurgeSoftDeletedOutcome::fromJson(const json& map) {
  Lenient l(map, "PurgeSoftDeletedOutcome");
  PurgeSoftDeletedOutcome o;
  o.ok = l.flag("ok");
  o.serverAttachmentRows = l.n("server_attachment_rows");
  o.serverDemoted = l.n("server_demoted");
  o.localPurged = l.n("local_purged");
  o.localRelated = l.n("local_related");
  o.beforeBytes = l.n("before_bytes");
  o.afterBytes = l.n("after_bytes");
  o.vacuumOk = l.flag("vacuum_ok");
  // Read as a number, unlike vacuum_ok, so a boolean true here gives 0.
  o.vacuumBusy = l.n("vacuum_busy");
  o.serverSkipped = l.flag("server_skipped");
  o.errorMessage = l.text("error_message");
  o.failedStage = l.text("failed_stage");
  o.jobUuid = l.text("job_uuid");
  o.serverMode = l.text("server_mode");
  return o;
}

PurgeJobProgress PurgeJobProgress::fromJson(const json& map) {
  Lenient l(map, "PurgeJobProgress");
  PurgeJobProgress p;
  // -1 marks a status that is absent or null and keeps it distinct from a sent 0. A mistyped
  // status is not missing and reads as 0.
  p.status = l.reader().missing("status") ? -1 : l.n("status");
  p.progressDone = l.n("progress_done");
  p.attachmentRows = l.n("attachment_rows");
  p.demoted = l.n("demoted");
  p.lastError = l.text("last_error");
  p.ok = l.flag("ok");
  p.errorMessage = l.text("error_message");
  return p;
}

DbInspection DbInspection::fromJson(const json& map) {
  JsonReader r(map, "DbInspection");
  (void)r.textOrNull("account_name");
  // Checked for type but not stored: a text under one of these keys fails the inspection, while
  // null or absent passes.
  for (const char* key : {"user_tasks_count", "comments_count", "change_logs_count"}) (void)r.numberOrNull(key);
  DbInspection d;
  auto flag = map.find("valid");
  // r.boolean would throw on a wrong type; here anything but true means not valid, and decoding
  // goes on.
  d.valid = flag != map.end() && flag->is_boolean() && flag->get<bool>();
  d.schemaVersion = r.number("schema_version");
  d.lastSeq = r.number("last_seq");
  d.tasksCount = r.number("tasks_count");
  d.fileSizeBytes = r.number("file_size_bytes");
  d.accountUuid = r.text("account_uuid");
  d.reason = r.text("reason");
  return d;
}

}  // namespace vostrel::app
