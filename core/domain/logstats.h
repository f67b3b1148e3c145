// Statistics the log repositories hand out. The first three are read from
// columns named like their JSON keys.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

struct AISceneStat {
  std::string Scene;
  int64_t Count = 0;
  int64_t AvgDurationMs = 0;
};

struct RpcFunctionCount {
  std::string Module;
  std::string Method;
  int64_t Count = 0;
  std::optional<int64_t> AvgDurationMs;  // null when no call had a duration
};

struct RpcLatencyBucket {
  int64_t BucketStart = 0;
  int64_t Count = 0;
  std::optional<int64_t> AvgDurationMs;
};

struct RpcLatencySeries {
  std::vector<RpcLatencyBucket> Buckets;
  int64_t BucketSeconds = 0;
};

struct NavLogStat {
  std::string Route;
  std::string EventType;
  std::string Action;
  int64_t Count = 0;
};

struct NavLogDailyCount {
  int64_t DayIdx = 0;
  int64_t Count = 0;
};

struct CosUploadBucketCount {
  int64_t BucketIdx = 0;
  int64_t Count = 0;
};

#define VOSTREL_JSON_PAIR(Type)                 \
  void to_json(model::OJson& j, const Type& v); \
  void from_json(const model::Json& j, Type& v);
VOSTREL_JSON_PAIR(AISceneStat)
VOSTREL_JSON_PAIR(RpcFunctionCount)
VOSTREL_JSON_PAIR(RpcLatencyBucket)
VOSTREL_JSON_PAIR(RpcLatencySeries)
VOSTREL_JSON_PAIR(NavLogStat)
VOSTREL_JSON_PAIR(NavLogDailyCount)
VOSTREL_JSON_PAIR(CosUploadBucketCount)
#undef VOSTREL_JSON_PAIR

}  // namespace vostrel::domain

namespace vostrel::model {
// Result columns, not tables (kName is empty).
template <>
struct Table<domain::AISceneStat> {
  static constexpr std::string_view kName = "";
  static std::span<const Column<domain::AISceneStat>> Columns();
};
template <>
struct Table<domain::RpcFunctionCount> {
  static constexpr std::string_view kName = "";
  static std::span<const Column<domain::RpcFunctionCount>> Columns();
};
template <>
struct Table<domain::RpcLatencyBucket> {
  static constexpr std::string_view kName = "";
  static std::span<const Column<domain::RpcLatencyBucket>> Columns();
};
}  // namespace vostrel::model
