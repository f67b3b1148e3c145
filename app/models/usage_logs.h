/*
 * Holds the value types for the usage logs: single rows, grouped counts, pages of rows and the
 * cursor and sort order that go with them. Rows are filled by their static fromJson, and the label
 * methods work from the stored fields without changing them. LogPage is one template for all paged
 * rows, with an alias for each. The member defaults describe an empty record, and in several
 * places they match the defaults used while parsing.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// Rows and pages of the usage logs the core keeps: core calls, navigation, uploads, AI requests
// and balance readings.
namespace vostrel::app {

// "聊天" for "chat" and so on; an unknown scene is its own label.
std::string aiSceneLabel(const std::string& scene);

// One logged core call. The row keeps raw numbers; durationLabel makes the readable text when
// asked.
struct RpcLogEntry {
  std::int64_t id = 0;
  std::string uuid;
  std::string module;
  std::string method;
  std::int64_t createdAt = 0;
  // Empty means no duration was sent, which is not the same as 0.
  std::optional<std::int64_t> durationMs;
  // Module "task" and method "list" give "task.list". RpcFunctionCount builds its name the same
  // way, so a single call and its total can be matched by this text.
  std::string displayName() const { return module + "." + method; }
  std::string durationLabel() const;
  static RpcLogEntry fromJson(const nlohmann::json& map);
};

struct RpcFunctionCount {
  std::string module;
  std::string method;
  std::int64_t count = 0;
  // Optional, so that a function without an average shows a dash and not a zero time.
  std::optional<std::int64_t> avgDurationMs;
  std::string displayName() const { return module + "." + method; }
  std::string durationLabel() const;
  static RpcFunctionCount fromJson(const nlohmann::json& map);
};

struct RpcLatencyBucket {
  std::int64_t bucketStart = 0;
  std::int64_t count = 0;
  // Empty when the bucket has no average; read it apart from count, as neither is derived from the
  // other here.
  std::optional<std::int64_t> avgDurationMs;
  static RpcLatencyBucket fromJson(const nlohmann::json& map);
};

struct NavLogEntry {
  std::int64_t id = 0;
  std::string uuid;
  std::string eventType;
  std::string route;
  std::string pageName;
  std::string action;
  std::string extra;
  std::int64_t createdAt = 0;
  static NavLogEntry fromJson(const nlohmann::json& map);
};

// A count for one combination of route, event type and action; the three texts together identify
// the row.
struct NavLogStat {
  std::string route;
  std::string eventType;
  std::string action;
  std::int64_t count = 0;
  static NavLogStat fromJson(const nlohmann::json& map);
};

struct NavLogDailyCount {
  std::int64_t dayIdx = 0;
  std::int64_t count = 0;
  static NavLogDailyCount fromJson(const nlohmann::json& map);
};

struct CosUploadLog {
  std::int64_t id = 0;
  std::string uuid;
  std::int64_t createdAt = 0;
  std::string source;
  // Empty shows as a dash in sizeLabel, while an upload of 0 bytes is formatted as a size.
  std::optional<std::int64_t> sizeBytes;
  std::int64_t durationMs = 0;
  std::string status;
  std::optional<std::string> error;
  std::optional<std::string> objectKey;
  std::string durationLabel() const;
  std::string sizeLabel() const;
  // The match is exact and case-sensitive: any other status, the empty one included, is not a
  // success.
  bool isSuccess() const { return status == "success"; }
  static CosUploadLog fromJson(const nlohmann::json& map);
};

struct CosUploadBucketCount {
  std::int64_t bucketIdx = 0;
  std::int64_t count = 0;
  static CosUploadBucketCount fromJson(const nlohmann::json& map);
};

struct AIRequestLog {
  std::int64_t id = 0;
  std::string scene;
  std::string status;
  std::int64_t durationMs = 0;
  std::int64_t startedAt = 0;
  std::int64_t createdAt = 0;
  std::string durationLabel() const;
  // Looked up on each call, so the row keeps the raw scene and can still be grouped by it.
  std::string sceneLabel() const { return aiSceneLabel(scene); }
  static AIRequestLog fromJson(const nlohmann::json& map);
};

struct AISceneStat {
  std::string scene;
  std::int64_t count = 0;
  // A plain number here, unlike the optional average of RpcFunctionCount, so a missing average
  // cannot be told from 0.
  std::int64_t avgDurationMs = 0;
  std::string sceneLabel() const { return aiSceneLabel(scene); }
  static AISceneStat fromJson(const nlohmann::json& map);
};

struct BalanceSnapshot {
  std::int64_t id = 0;
  std::string provider;
  std::string currency = "CNY";
  // Kept as decimal text, so no binary rounding can alter the amount.
  std::string totalBalance = "0.00";
  std::int64_t createdAt = 0;
  // "$12.50" for USD, "¥12.50" otherwise.
  std::string displayAmount() const;
  static BalanceSnapshot fromJson(const nlohmann::json& map);
};

// One page of rows in the order they were received. hasMore is the reply's own flag and is not
// worked out from the number of rows.
template <class Row>
struct LogPage {
  std::vector<Row> rows;
  bool hasMore = false;
};
using RpcLogPage = LogPage<RpcLogEntry>;
using NavLogPage = LogPage<NavLogEntry>;
using CosUploadLogPage = LogPage<CosUploadLog>;
using AIRequestLogPage = LogPage<AIRequestLog>;
using BalanceSnapshotPage = LogPage<BalanceSnapshot>;

// Reads {"<listKey>": [...], "has_more"}.
template <class Row>
LogPage<Row> parseLogPage(const nlohmann::json& data, const char* listKey, const char* what);

struct RpcLatencySeries {
  std::vector<RpcLatencyBucket> buckets;
  // RpcLatencySeries::fromJson passes the same number as its default; keep the two equal.
  std::int64_t bucketSeconds = 86400;
  static RpcLatencySeries fromJson(const nlohmann::json& map);
};

struct NavLogStats {
  std::vector<NavLogStat> top;
  std::vector<NavLogDailyCount> daily;
  static NavLogStats fromJson(const nlohmann::json& map);
};

struct CosUploadStats {
  std::int64_t since = 0;
  std::int64_t bucketMs = 0;
  std::vector<CosUploadBucketCount> daily;
  static CosUploadStats fromJson(const nlohmann::json& map);
};

struct BalanceTrendPage {
  std::vector<BalanceSnapshot> snapshots;
  // Belongs to the whole trend, beside the currency that each snapshot carries.
  std::string currency = "CNY";
  static BalanceTrendPage fromJson(const nlohmann::json& map);
};

// A keyset position: the creation time and id of the last row shown; (0, 0) asks for the newest.
struct PageCursor {
  // The time comes first and the id separates rows created at the same moment, so both are needed
  // to mark one position.
  std::int64_t createdAt = 0;
  std::int64_t id = 0;
  bool operator==(const PageCursor&) const = default;
  std::size_t hash() const;
  std::string toString() const;
};

// wire() and toString() test for count and treat everything else as duration, so a new key has to
// be added to both.
enum class StatsSortKey { count, duration };

struct StatsSort {
  // A default StatsSort is "count_desc", the largest counts first.
  StatsSortKey key = StatsSortKey::count;
  bool descending = true;
  bool operator==(const StatsSort&) const = default;
  // "count_desc", "count_asc", "duration_desc", "duration_asc"
  std::string wire() const;
  // Returns a new value and leaves this one as it was: "count_desc" gives "count_asc", and
  // flipping twice gives the start again.
  StatsSort flipped() const { return StatsSort{key, !descending}; }
  std::size_t hash() const;
  std::string toString() const;
};

}  // namespace vostrel::app
