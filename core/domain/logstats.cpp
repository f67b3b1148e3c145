#include "core/domain/logstats.h"

#include "core/model/jsonform.h"

namespace vostrel::domain {

constexpr auto kAISceneStatJson = model::JsonFields<AISceneStat>({
    model::Key<&AISceneStat::Scene>("scene"),
    model::Key<&AISceneStat::Count>("count"),
    model::Key<&AISceneStat::AvgDurationMs>("avg_duration_ms"),
});
VOSTREL_JSON_FORM(AISceneStat, "domain.AISceneStat", kAISceneStatJson)

constexpr auto kRpcFunctionCountJson = model::JsonFields<RpcFunctionCount>({
    model::Key<&RpcFunctionCount::Module>("module"),
    model::Key<&RpcFunctionCount::Method>("method"),
    model::Key<&RpcFunctionCount::Count>("count"),
    model::Key<&RpcFunctionCount::AvgDurationMs>("avg_duration_ms"),
});
VOSTREL_JSON_FORM(RpcFunctionCount, "domain.RpcFunctionCount", kRpcFunctionCountJson)

constexpr auto kRpcLatencyBucketJson = model::JsonFields<RpcLatencyBucket>({
    model::Key<&RpcLatencyBucket::BucketStart>("bucket_start"),
    model::Key<&RpcLatencyBucket::Count>("count"),
    model::Key<&RpcLatencyBucket::AvgDurationMs>("avg_duration_ms"),
});
VOSTREL_JSON_FORM(RpcLatencyBucket, "domain.RpcLatencyBucket", kRpcLatencyBucketJson)

constexpr auto kRpcLatencySeriesJson = model::JsonFields<RpcLatencySeries>({
    model::List<&RpcLatencySeries::Buckets>("buckets"),
    model::Key<&RpcLatencySeries::BucketSeconds>("bucket_seconds"),
});
VOSTREL_JSON_FORM(RpcLatencySeries, "domain.RpcLatencySeries", kRpcLatencySeriesJson)

constexpr auto kNavLogStatJson = model::JsonFields<NavLogStat>({
    model::Key<&NavLogStat::Route>("route"),
    model::Key<&NavLogStat::EventType>("event_type"),
    model::Key<&NavLogStat::Action>("action"),
    model::Key<&NavLogStat::Count>("count"),
});
VOSTREL_JSON_FORM(NavLogStat, "domain.NavLogStat", kNavLogStatJson)

constexpr auto kNavLogDailyCountJson = model::JsonFields<NavLogDailyCount>({
    model::Key<&NavLogDailyCount::DayIdx>("day_idx"),
    model::Key<&NavLogDailyCount::Count>("count"),
});
VOSTREL_JSON_FORM(NavLogDailyCount, "domain.NavLogDailyCount", kNavLogDailyCountJson)

constexpr auto kCosUploadBucketCountJson = model::JsonFields<CosUploadBucketCount>({
    model::Key<&CosUploadBucketCount::BucketIdx>("bucket_idx"),
    model::Key<&CosUploadBucketCount::Count>("count"),
});
VOSTREL_JSON_FORM(CosUploadBucketCount, "domain.CosUploadBucketCount", kCosUploadBucketCountJson)

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::AISceneStat>> Table<domain::AISceneStat>::Columns() {
  using T = domain::AISceneStat;
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::Scene>("scene"),
      Col<T, &T::Count>("count"),
      Col<T, &T::AvgDurationMs>("avg_duration_ms"),
  };
  return cols;
}

std::span<const Column<domain::RpcFunctionCount>> Table<domain::RpcFunctionCount>::Columns() {
  using T = domain::RpcFunctionCount;
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::Module>("module"),
      Col<T, &T::Method>("method"),
      Col<T, &T::Count>("count"),
      Col<T, &T::AvgDurationMs>("avg_duration_ms"),
  };
  return cols;
}

std::span<const Column<domain::RpcLatencyBucket>> Table<domain::RpcLatencyBucket>::Columns() {
  using T = domain::RpcLatencyBucket;
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::BucketStart>("bucket_start"),
      Col<T, &T::Count>("count"),
      Col<T, &T::AvgDurationMs>("avg_duration_ms"),
  };
  return cols;
}

}  // namespace vostrel::model
