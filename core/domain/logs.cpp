#include "core/domain/logs.h"

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Put;
using model::PutOmit;

void to_json(model::OJson& j, const NavLog& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "event_type", v.EventType);
  Put(j, "route", v.Route);
  Put(j, "page_name", v.PageName);
  Put(j, "action", v.Action);
  Put(j, "extra", v.Extra);
}
void from_json(const model::Json& j, NavLog& v) {
  ExpectObject(j, "domain.NavLog");
  model::ReadBaseModel(j, v);
  Get(j, "event_type", v.EventType);
  Get(j, "route", v.Route);
  Get(j, "page_name", v.PageName);
  Get(j, "action", v.Action);
  Get(j, "extra", v.Extra);
}

void to_json(model::OJson& j, const RpcCallLog& v) {
  j = model::OJson::object();
  Put(j, "id", v.ID);
  Put(j, "uuid", v.UUID);
  Put(j, "module", v.Module);
  Put(j, "method", v.Method);
  Put(j, "created_at", v.CreatedAt);
  Put(j, "duration_ms", v.DurationMs);
}
void from_json(const model::Json& j, RpcCallLog& v) {
  ExpectObject(j, "domain.RpcCallLog");
  Get(j, "id", v.ID);
  Get(j, "uuid", v.UUID);
  Get(j, "module", v.Module);
  Get(j, "method", v.Method);
  Get(j, "created_at", v.CreatedAt);
  Get(j, "duration_ms", v.DurationMs);
}

void to_json(model::OJson& j, const AICallLog& v) {
  j = model::OJson::object();
  Put(j, "uuid", v.UUID);
  Put(j, "model", v.Model);
  Put(j, "scene", v.Scene);
  Put(j, "success", v.Success);
  Put(j, "prompt_tokens", v.PromptTokens);
  Put(j, "completion_tokens", v.CompletionTokens);
  Put(j, "estimated", v.Estimated);
  Put(j, "created_at", v.CreatedAt);
}
void from_json(const model::Json& j, AICallLog& v) {
  ExpectObject(j, "domain.AICallLog");
  Get(j, "uuid", v.UUID);
  Get(j, "model", v.Model);
  Get(j, "scene", v.Scene);
  Get(j, "success", v.Success);
  Get(j, "prompt_tokens", v.PromptTokens);
  Get(j, "completion_tokens", v.CompletionTokens);
  Get(j, "estimated", v.Estimated);
  Get(j, "created_at", v.CreatedAt);
}

void to_json(model::OJson& j, const AIRequestLog& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "scene", v.Scene);
  Put(j, "model", v.Model);
  Put(j, "status", v.Status);
  Put(j, "duration_ms", v.DurationMs);
  Put(j, "started_at", v.StartedAt);
  PutOmit(j, "error", v.Error);
}
void from_json(const model::Json& j, AIRequestLog& v) {
  ExpectObject(j, "domain.AIRequestLog");
  model::ReadBaseModel(j, v);
  Get(j, "scene", v.Scene);
  Get(j, "model", v.Model);
  Get(j, "status", v.Status);
  Get(j, "duration_ms", v.DurationMs);
  Get(j, "started_at", v.StartedAt);
  Get(j, "error", v.Error);
}

void to_json(model::OJson& j, const BalanceSnapshot& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "provider", v.Provider);
  Put(j, "currency", v.Currency);
  Put(j, "total_balance", v.TotalBalance);
}
void from_json(const model::Json& j, BalanceSnapshot& v) {
  ExpectObject(j, "domain.BalanceSnapshot");
  model::ReadBaseModel(j, v);
  Get(j, "provider", v.Provider);
  Get(j, "currency", v.Currency);
  Get(j, "total_balance", v.TotalBalance);
}

void to_json(model::OJson& j, const CosUploadLog& v) {
  j = model::OJson::object();
  Put(j, "id", v.ID);
  Put(j, "uuid", v.UUID);
  Put(j, "created_at", v.CreatedAt);
  Put(j, "source", v.Source);
  Put(j, "size_bytes", v.SizeBytes);
  Put(j, "duration_ms", v.DurationMs);
  Put(j, "status", v.Status);
  Put(j, "error", v.Error);
  Put(j, "object_key", v.ObjectKey);
  Put(j, "trace_id", v.TraceID);
}
void from_json(const model::Json& j, CosUploadLog& v) {
  ExpectObject(j, "domain.CosUploadLog");
  Get(j, "id", v.ID);
  Get(j, "uuid", v.UUID);
  Get(j, "created_at", v.CreatedAt);
  Get(j, "source", v.Source);
  Get(j, "size_bytes", v.SizeBytes);
  Get(j, "duration_ms", v.DurationMs);
  Get(j, "status", v.Status);
  Get(j, "error", v.Error);
  Get(j, "object_key", v.ObjectKey);
  Get(j, "trace_id", v.TraceID);
}

void to_json(model::OJson& j, const ContentFenceLog& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "direction", v.Direction);
  Put(j, "scene", v.Scene);
  Put(j, "rule_id", v.RuleID);
  Put(j, "word", v.Word);
  Put(j, "category", v.Category);
  Put(j, "severity", v.Severity);
  Put(j, "wordlist_version", v.WordlistVersion);
}
void from_json(const model::Json& j, ContentFenceLog& v) {
  ExpectObject(j, "domain.ContentFenceLog");
  model::ReadBaseModel(j, v);
  Get(j, "direction", v.Direction);
  Get(j, "scene", v.Scene);
  Get(j, "rule_id", v.RuleID);
  Get(j, "word", v.Word);
  Get(j, "category", v.Category);
  Get(j, "severity", v.Severity);
  Get(j, "wordlist_version", v.WordlistVersion);
}

void to_json(model::OJson& j, const MsgBox& v) {
  j = model::OJson::object();
  model::WriteBaseModel(j, v);
  Put(j, "kind", v.Kind);
  Put(j, "title", v.Title);
  Put(j, "body", v.Body);
  Put(j, "owner_uuid", v.OwnerUUID);
  Put(j, "read_at", v.ReadAt);
}
void from_json(const model::Json& j, MsgBox& v) {
  ExpectObject(j, "domain.MsgBox");
  model::ReadBaseModel(j, v);
  Get(j, "kind", v.Kind);
  Get(j, "title", v.Title);
  Get(j, "body", v.Body);
  Get(j, "owner_uuid", v.OwnerUUID);
  Get(j, "read_at", v.ReadAt);
}

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::NavLog>> Table<domain::NavLog>::Columns() {
  using T = domain::NavLog;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::EventType>("event_type", kNotNull),
          Col<T, &T::Route>("route"),
          Col<T, &T::PageName>("page_name"),
          Col<T, &T::Action>("action"),
          Col<T, &T::Extra>("extra"),
      },
  });
  return cols;
}

std::span<const Column<domain::RpcCallLog>> Table<domain::RpcCallLog>::Columns() {
  using T = domain::RpcCallLog;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement),
      Col<T, &T::UUID>("uuid", kUnique | kNotNull),
      Col<T, &T::Module>("module", kNotNull),
      Col<T, &T::Method>("method", kNotNull),
      Col<T, &T::CreatedAt>("created_at", kNotNull),
      Col<T, &T::DurationMs>("duration_ms"),
  };
  return cols;
}

std::span<const Column<domain::AICallLog>> Table<domain::AICallLog>::Columns() {
  using T = domain::AICallLog;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement),
      Col<T, &T::UUID>("uuid", kUnique | kNotNull),
      Col<T, &T::Model>("model", kNotNull),
      Col<T, &T::Scene>("scene", kNotNull),
      Col<T, &T::Success>("success", kNotNull),
      Col<T, &T::PromptTokens>("prompt_tokens", kNotNull, ColumnDefault::Int(0)),
      Col<T, &T::CompletionTokens>("completion_tokens", kNotNull, ColumnDefault::Int(0)),
      Col<T, &T::Estimated>("estimated", kNotNull, ColumnDefault::Int(0)),
      Col<T, &T::CreatedAt>("created_at", kNotNull),
  };
  return cols;
}

std::span<const Column<domain::AIRequestLog>> Table<domain::AIRequestLog>::Columns() {
  using T = domain::AIRequestLog;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Scene>("scene", kNotNull),
          Col<T, &T::Model>("model", kNotNull),
          Col<T, &T::Status>("status", kNotNull),
          Col<T, &T::DurationMs>("duration_ms", kNotNull),
          Col<T, &T::StartedAt>("started_at", kNotNull),
          Col<T, &T::Error>("error"),
      },
  });
  return cols;
}

std::span<const Column<domain::BalanceSnapshot>> Table<domain::BalanceSnapshot>::Columns() {
  using T = domain::BalanceSnapshot;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Provider>("provider", kNotNull),
          Col<T, &T::Currency>("currency", kNotNull, ColumnDefault::Text("CNY")),
          Col<T, &T::TotalBalance>("total_balance", kNotNull),
      },
  });
  return cols;
}

std::span<const Column<domain::CosUploadLog>> Table<domain::CosUploadLog>::Columns() {
  using T = domain::CosUploadLog;
  static const std::vector<Column<T>> cols = {
      Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement),
      Col<T, &T::UUID>("uuid", kUnique | kNotNull),
      Col<T, &T::CreatedAt>("created_at", kNotNull | kCreateTime),
      Col<T, &T::Source>("source", kNotNull),
      Col<T, &T::SizeBytes>("size_bytes"),
      Col<T, &T::DurationMs>("duration_ms", kNotNull),
      Col<T, &T::Status>("status", kNotNull),
      Col<T, &T::Error>("error"),
      Col<T, &T::ObjectKey>("object_key"),
      Col<T, &T::TraceID>("trace_id"),
  };
  return cols;
}

std::span<const Column<domain::ContentFenceLog>> Table<domain::ContentFenceLog>::Columns() {
  using T = domain::ContentFenceLog;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Direction>("direction", kNotNull),
          Col<T, &T::Scene>("scene", kNotNull),
          Col<T, &T::RuleID>("rule_id", kNotNull),
          Col<T, &T::Word>("word", kNotNull),
          Col<T, &T::Category>("category", kNotNull),
          Col<T, &T::Severity>("severity", kNotNull),
          Col<T, &T::WordlistVersion>("wordlist_version", kNotNull),
      },
  });
  return cols;
}

std::span<const Column<domain::MsgBox>> Table<domain::MsgBox>::Columns() {
  using T = domain::MsgBox;
  static const std::vector<Column<T>> cols = JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Kind>("kind", kNotNull),
          Col<T, &T::Title>("title", kNotNull),
          Col<T, &T::Body>("body", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::OwnerUUID>("owner_uuid", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::ReadAt>("read_at"),
      },
  });
  return cols;
}

}  // namespace vostrel::model
