/*
 * Parses the usage log replies into rows, pages and statistics, and turns their numbers into
 * labels. Paged lists go through parseLogPage, whose body lives here and is instantiated for each
 * row type that may be paged. Durations and sizes that can be absent stay optional until a label
 * method turns them into a dash. PageCursor and StatsSort get hashes that cover the same fields as
 * their equality, so both can serve as hash keys.
 */
#include "app/models/usage_logs.h"

#include <functional>
#include <map>

#include "app/models/json_reader.h"
#include "app/support/time_format.h"

namespace vostrel::app {
namespace {

// Only an absent duration becomes the dash; 0 is a measured value and goes to the formatter.
std::string optionalDuration(const std::optional<std::int64_t>& ms) {
  return ms ? formatDurationMs(*ms) : "—";
}

// Shifted copies of a are added to b before the xor, so the order of the arguments counts and a
// pair does not simply cancel out when both halves are equal.
std::size_t combine(std::size_t a, std::size_t b) {
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

}  // namespace

std::string aiSceneLabel(const std::string& scene) {
  // Built once, on the first call. The lookup uses find because a const map has no operator[], and
  // an unknown scene must not add an entry.
  static const std::map<std::string, std::string> kLabels = {{"chat", "聊天"},   {"classify", "意图分类"},
                                                             {"polish", "润色"}, {"tag", "标签"},
                                                             {"branch", "分支名"}, {"report", "总结"}};
  auto it = kLabels.find(scene);
  return it == kLabels.end() ? scene : it->second;
}

std::string RpcLogEntry::durationLabel() const {
  return optionalDuration(durationMs);
}

RpcLogEntry RpcLogEntry::fromJson(const json& map) {
  JsonReader r(map, "RpcLogEntry");
  // The values fill the struct by position. uuid, module and method are all strings, so a swapped
  // pair would compile; keep this order in step with the declaration.
  return RpcLogEntry{r.number("id"),         r.text("uuid"), r.text("module"), r.text("method"),
                     r.number("created_at"), r.numberOrNull("duration_ms")};
}

std::string RpcFunctionCount::durationLabel() const {
  return optionalDuration(avgDurationMs);
}

RpcFunctionCount RpcFunctionCount::fromJson(const json& map) {
  JsonReader r(map, "RpcFunctionCount");
  // A null average stays empty and is not turned into 0, so durationLabel can tell "not measured"
  // from "instant".
  return RpcFunctionCount{r.text("module"), r.text("method"), r.number("count"), r.numberOrNull("avg_duration_ms")};
}

RpcLatencyBucket RpcLatencyBucket::fromJson(const json& map) {
  JsonReader r(map, "RpcLatencyBucket");
  return RpcLatencyBucket{r.number("bucket_start"), r.number("count"), r.numberOrNull("avg_duration_ms")};
}

NavLogEntry NavLogEntry::fromJson(const json& map) {
  JsonReader r(map, "NavLogEntry");
  // id and created_at use the required readers here, while RpcLogEntry reads the same two keys
  // with the plain one.
  return NavLogEntry{r.requiredNumber("id"), r.text("uuid"),   r.text("event_type"), r.text("route"),
                     r.text("page_name"),    r.text("action"), r.text("extra"),      r.requiredNumber("created_at")};
}

NavLogStat NavLogStat::fromJson(const json& map) {
  JsonReader r(map, "NavLogStat");
  return NavLogStat{r.text("route"), r.text("event_type"), r.text("action"), r.number("count")};
}

NavLogDailyCount NavLogDailyCount::fromJson(const json& map) {
  JsonReader r(map, "NavLogDailyCount");
  return NavLogDailyCount{r.number("day_idx"), r.number("count")};
}

// durationMs is a plain number in this row, so there is no dash case as there is for the RPC rows.
std::string CosUploadLog::durationLabel() const {
  return formatDurationMs(durationMs);
}

std::string CosUploadLog::sizeLabel() const {
  return sizeBytes ? formatBytes(*sizeBytes) : "—";
}

CosUploadLog CosUploadLog::fromJson(const json& map) {
  JsonReader r(map, "CosUploadLog");
  CosUploadLog l;
  l.id = r.number("id");
  l.uuid = r.text("uuid");
  l.createdAt = r.number("created_at");
  l.source = r.text("source");
  l.sizeBytes = r.numberOrNull("size_bytes");
  l.durationMs = r.number("duration_ms");
  l.status = r.text("status");
  // error and objectKey keep null apart from an empty text, which the plain text fields above do
  // not.
  l.error = r.textOrNull("error");
  l.objectKey = r.textOrNull("object_key");
  return l;
}

CosUploadBucketCount CosUploadBucketCount::fromJson(const json& map) {
  JsonReader r(map, "CosUploadBucketCount");
  return CosUploadBucketCount{r.number("bucket_idx"), r.number("count")};
}

std::string AIRequestLog::durationLabel() const {
  return formatDurationMs(durationMs);
}

AIRequestLog AIRequestLog::fromJson(const json& map) {
  JsonReader r(map, "AIRequestLog");
  (void)r.textOrNull("model");
  (void)r.textOrNull("error");
  // The model and error read above have no member in this row and are dropped.
  return AIRequestLog{r.number("id"),         r.text("scene"),        r.text("status"),
                      r.number("duration_ms"), r.number("started_at"), r.number("created_at")};
}

AISceneStat AISceneStat::fromJson(const json& map) {
  JsonReader r(map, "AISceneStat");
  return AISceneStat{r.text("scene"), r.number("count"), r.number("avg_duration_ms")};
}

std::string BalanceSnapshot::displayAmount() const {
  // The parentheses are needed: + binds tighter than ?:, so without them a USD balance would come
  // out as "$" alone, with no amount. The amount is joined as text, so its digits appear just as
  // they were sent.
  return (currency == "USD" ? "$" : "¥") + totalBalance;
}

BalanceSnapshot BalanceSnapshot::fromJson(const json& map) {
  JsonReader r(map, "BalanceSnapshot");
  // These defaults repeat the member initialisers in the struct; change both together.
  return BalanceSnapshot{r.number("id"), r.text("provider"), r.text("currency", "CNY"),
                         r.text("total_balance", "0.00"), r.number("created_at")};
}

// The header only declares this template, so a caller links only against the row types
// instantiated below. what is the label handed to the reader.
template <class Row>
LogPage<Row> parseLogPage(const json& data, const char* listKey, const char* what) {
  JsonReader r(data, what);
  return LogPage<Row>{r.objects<Row>(listKey), r.boolean("has_more")};
}

// A new paged row type needs its own line here, or its callers compile and then fail to link.
template LogPage<RpcLogEntry> parseLogPage(const json&, const char*, const char*);
template LogPage<NavLogEntry> parseLogPage(const json&, const char*, const char*);
template LogPage<CosUploadLog> parseLogPage(const json&, const char*, const char*);
template LogPage<AIRequestLog> parseLogPage(const json&, const char*, const char*);
template LogPage<BalanceSnapshot> parseLogPage(const json&, const char*, const char*);

RpcLatencySeries RpcLatencySeries::fromJson(const json& map) {
  JsonReader r(map, "RpcLatencySeries");
  // Without "bucket_seconds" the width is 86400 seconds, which is one day (24 * 3600).
  return RpcLatencySeries{r.objects<RpcLatencyBucket>("buckets"), r.number("bucket_seconds", 86400)};
}

NavLogStats NavLogStats::fromJson(const json& map) {
  JsonReader r(map, "NavLogStats");
  return NavLogStats{r.objects<NavLogStat>("top"), r.objects<NavLogDailyCount>("daily")};
}

CosUploadStats CosUploadStats::fromJson(const json& map) {
  JsonReader r(map, "CosUploadStats");
  return CosUploadStats{r.number("since"), r.number("bucket_ms"), r.objects<CosUploadBucketCount>("daily")};
}

BalanceTrendPage BalanceTrendPage::fromJson(const json& map) {
  JsonReader r(map, "BalanceTrendPage");
  (void)r.textOrNull("provider");
  // The page has a currency of its own, "CNY" when none is sent, and does not take it from the
  // snapshots. The provider read above is dropped.
  return BalanceTrendPage{r.objects<BalanceSnapshot>("snapshots"), r.text("currency", "CNY")};
}

std::size_t PageCursor::hash() const {
  // Both fields that operator== compares are mixed in, so equal cursors hash alike; a field added
  // to one belongs in the other.
  return combine(std::hash<std::int64_t>{}(createdAt), std::hash<std::int64_t>{}(id));
}

std::string PageCursor::toString() const {
  return "PageCursor(" + std::to_string(createdAt) + ", " + std::to_string(id) + ")";
}

std::string StatsSort::wire() const {
  // The first literal is wrapped in std::string because two C string pointers cannot be added. Any
  // key other than count is written as "duration".
  return std::string(key == StatsSortKey::count ? "count" : "duration") + (descending ? "_desc" : "_asc");
}

std::size_t StatsSort::hash() const {
  // The enum is hashed through its int value, and the direction is mixed in so that the two
  // directions of one key are different inputs.
  return combine(std::hash<int>{}(static_cast<int>(key)), std::hash<bool>{}(descending));
}

std::string StatsSort::toString() const {
  // The default order prints as "StatsSort(count, desc: true)". Unlike wire(), this spells the
  // direction as a flag.
  return std::string("StatsSort(") + (key == StatsSortKey::count ? "count" : "duration") +
         ", desc: " + (descending ? "true" : "false") + ")";
}

}  // namespace vostrel::app
