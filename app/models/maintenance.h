/*
 * Plain value records that carry maintenance results from JSON into typed fields. Each type pairs
 * default member values with a static fromJson that builds one from a JSON object, and the usage
 * record also contains lists of per-table records. The defaults describe a result that reports
 * nothing: counters at zero, flags false, texts empty.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

// Data usage, purges and the inspection of another database file. The usage records are read
// leniently: integers from any number (else 0), flags only from true, texts or empty.
namespace vostrel::app {

struct DataUsageTable {
  std::string name;
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  std::int64_t indexBytes = 0;
  static DataUsageTable fromJson(const nlohmann::json& map);
};

// The members beginning with local repeat fileBytes, walBytes, dbstatOk and tables as a second
// set. A change to the meaning of one set has to be weighed for the other.
struct DataUsage {
  std::int64_t fileBytes = 0;
  std::int64_t walBytes = 0;
  std::int64_t pageSize = 0;
  std::int64_t pageCount = 0;
  std::int64_t freelistPages = 0;
  bool dbstatOk = false;
  std::vector<DataUsageTable> tables;
  std::int64_t softDeletedTasks = 0;
  std::int64_t softDeletedPurgeable = 0;
  std::int64_t softDeletedRelatedRows = 0;
  std::int64_t changeLogs = 0;
  std::int64_t changeLogsPending = 0;
  std::int64_t preview7d = 0;
  std::int64_t preview10d = 0;
  std::int64_t preview30d = 0;
  bool syncConfigured = false;
  std::int64_t localFileBytes = 0;
  std::int64_t localWalBytes = 0;
  bool localDbstatOk = false;
  std::vector<DataUsageTable> localTables;
  static DataUsage fromJson(const nlohmann::json& map);
};

// A default-built outcome reads as failed, with neither a stage nor a message.
struct PurgeChangeLogsOutcome {
  bool ok = false;
  std::int64_t serverDeleted = 0;
  std::int64_t localDeleted = 0;
  std::int64_t beforeBytes = 0;
  std::int64_t afterBytes = 0;
  bool vacuumOk = false;
  bool serverSkipped = false;
  std::string errorMessage;
  std::string failedStage;
  static PurgeChangeLogsOutcome fromJson(const nlohmann::json& map);
};

struct PurgeSoftDeletedOutcome {
  bool ok = false;
  std::int64_t serverAttachmentRows = 0;
  std::int64_t serverDemoted = 0;
  std::int64_t localPurged = 0;
  std::int64_t localRelated = 0;
  std::int64_t beforeBytes = 0;
  std::int64_t afterBytes = 0;
  bool vacuumOk = false;
  std::int64_t vacuumBusy = 0;
  bool serverSkipped = false;
  std::string errorMessage;
  std::string failedStage;
  std::string jobUuid;  // non-empty: the server runs the purge as a job
  std::string serverMode;
  static PurgeSoftDeletedOutcome fromJson(const nlohmann::json& map);
};

struct PurgeJobProgress {
  // Starts at -1 rather than 0, so a record that was never filled differs from one that holds
  // status 0.
  std::int64_t status = -1;
  std::int64_t progressDone = 0;
  std::int64_t attachmentRows = 0;
  std::int64_t demoted = 0;
  std::string lastError;
  bool ok = false;
  std::string errorMessage;
  static PurgeJobProgress fromJson(const nlohmann::json& map);
};

// Read strictly: a mistyped value fails.
struct DbInspection {
  // False until set, so a default-built inspection counts as not valid even though its reason is
  // empty.
  bool valid = false;
  std::int64_t schemaVersion = 0;
  std::int64_t lastSeq = 0;
  std::int64_t tasksCount = 0;
  std::int64_t fileSizeBytes = 0;
  std::string accountUuid;
  std::string reason;
  static DbInspection fromJson(const nlohmann::json& map);
};

}  // namespace vostrel::app
