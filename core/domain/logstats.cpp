#include "core/domain/logstats.h"

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Json;
using model::OJson;
using model::Put;
using model::PutList;

void to_json(OJson& j, const AISceneStat& v) {
  j = OJson::object();
  Put(j, "scene", v.Scene);
  Put(j, "count", v.Count);
  Put(j, "avg_duration_ms", v.AvgDurationMs);
}
void from_json(const Json& j, AISceneStat& v) {
  ExpectObject(j, "domain.AISceneStat");
  Get(j, "scene", v.Scene);
  Get(j, "count", v.Count);
  Get(j, "avg_duration_ms", v.AvgDurationMs);
}

void to_json(OJson& j, const RpcFunctionCount& v) {
  j = OJson::object();
  Put(j, "module", v.Module);
  Put(j, "method", v.Method);
  Put(j, "count", v.Count);
  Put(j, "avg_duration_ms", v.AvgDurationMs);
}
void from_json(const Json& j, RpcFunctionCount& v) {
  ExpectObject(j, "domain.RpcFunctionCount");
  Get(j, "module", v.Module);
  Get(j, "method", v.Method);
  Get(j, "count", v.Count);
  Get(j, "avg_duration_ms", v.AvgDurationMs);
}

void to_json(OJson& j, const RpcLatencyBucket& v) {
  j = OJson::object();
  Put(j, "bucket_start", v.BucketStart);
  Put(j, "count", v.Count);
  Put(j, "avg_duration_ms", v.AvgDurationMs);
}
void from_json(const Json& j, RpcLatencyBucket& v) {
  ExpectObject(j, "domain.RpcLatencyBucket");
  Get(j, "bucket_start", v.BucketStart);
  Get(j, "count", v.Count);
  Get(j, "avg_duration_ms", v.AvgDurationMs);
}

void to_json(OJson& j, const RpcLatencySeries& v) {
  j = OJson::object();
  PutList(j, "buckets", v.Buckets);
  Put(j, "bucket_seconds", v.BucketSeconds);
}
void from_json(const Json& j, RpcLatencySeries& v) {
  ExpectObject(j, "domain.RpcLatencySeries");
  Get(j, "buckets", v.Buckets);
  Get(j, "bucket_seconds", v.BucketSeconds);
}

void to_json(OJson& j, const NavLogStat& v) {
  j = OJson::object();
  Put(j, "route", v.Route);
  Put(j, "event_type", v.EventType);
  Put(j, "action", v.Action);
  Put(j, "count", v.Count);
}
void from_json(const Json& j, NavLogStat& v) {
  ExpectObject(j, "domain.NavLogStat");
  Get(j, "route", v.Route);
  Get(j, "event_type", v.EventType);
  Get(j, "action", v.Action);
  Get(j, "count", v.Count);
}

void to_json(OJson& j, const NavLogDailyCount& v) {
  j = OJson::object();
  Put(j, "day_idx", v.DayIdx);
  Put(j, "count", v.Count);
}
void from_json(const Json& j, NavLogDailyCount& v) {
  ExpectObject(j, "domain.NavLogDailyCount");
  Get(j, "day_idx", v.DayIdx);
  Get(j, "count", v.Count);
}

void to_json(OJson& j, const CosUploadBucketCount& v) {
  j = OJson::object();
  Put(j, "bucket_idx", v.BucketIdx);
  Put(j, "count", v.Count);
}
void from_json(const Json& j, CosUploadBucketCount& v) {
  ExpectObject(j, "domain.CosUploadBucketCount");
  Get(j, "bucket_idx", v.BucketIdx);
  Get(j, "count", v.Count);
}

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::AISceneStat>> Table<domain::AISceneStat>::Columns() {
  using T = domain::AISceneStat;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::Scene>("scene"),
      Col<T, &T::Count>("count"),
      Col<T, &T::AvgDurationMs>("avg_duration_ms"),
  };
  return cols;
}

std::span<const Column<domain::RpcFunctionCount>> Table<domain::RpcFunctionCount>::Columns() {
  using T = domain::RpcFunctionCount;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::Module>("module"),
      Col<T, &T::Method>("method"),
      Col<T, &T::Count>("count"),
      Col<T, &T::AvgDurationMs>("avg_duration_ms"),
  };
  return cols;
}

std::span<const Column<domain::RpcLatencyBucket>> Table<domain::RpcLatencyBucket>::Columns() {
  using T = domain::RpcLatencyBucket;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::BucketStart>("bucket_start"),
      Col<T, &T::Count>("count"),
      Col<T, &T::AvgDurationMs>("avg_duration_ms"),
  };
  return cols;
}

}  // namespace vostrel::model
