#include "core/domain/logs.h"

#include "core/model/jsonform.h"

namespace vostrel::domain {

constexpr auto kNavLogJson = model::JsonFields<NavLog>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&NavLog::EventType>("event_type"),
    model::Key<&NavLog::Route>("route"),
    model::Key<&NavLog::PageName>("page_name"),
    model::Key<&NavLog::Action>("action"),
    model::Key<&NavLog::Extra>("extra"),
});
VOSTREL_JSON_FORM(NavLog, "domain.NavLog", kNavLogJson)

constexpr auto kRpcCallLogJson = model::JsonFields<RpcCallLog>({
    model::Key<&RpcCallLog::ID>("id"),
    model::Key<&RpcCallLog::UUID>("uuid"),
    model::Key<&RpcCallLog::Module>("module"),
    model::Key<&RpcCallLog::Method>("method"),
    model::Key<&RpcCallLog::CreatedAt>("created_at"),
    model::Key<&RpcCallLog::DurationMs>("duration_ms"),
});
VOSTREL_JSON_FORM(RpcCallLog, "domain.RpcCallLog", kRpcCallLogJson)

constexpr auto kAICallLogJson = model::JsonFields<AICallLog>({
    model::Key<&AICallLog::UUID>("uuid"),
    model::Key<&AICallLog::Model>("model"),
    model::Key<&AICallLog::Scene>("scene"),
    model::Key<&AICallLog::Success>("success"),
    model::Key<&AICallLog::PromptTokens>("prompt_tokens"),
    model::Key<&AICallLog::CompletionTokens>("completion_tokens"),
    model::Key<&AICallLog::Estimated>("estimated"),
    model::Key<&AICallLog::CreatedAt>("created_at"),
});
VOSTREL_JSON_FORM(AICallLog, "domain.AICallLog", kAICallLogJson)

constexpr auto kAIRequestLogJson = model::JsonFields<AIRequestLog>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&AIRequestLog::Scene>("scene"),
    model::Key<&AIRequestLog::Model>("model"),
    model::Key<&AIRequestLog::Status>("status"),
    model::Key<&AIRequestLog::DurationMs>("duration_ms"),
    model::Key<&AIRequestLog::StartedAt>("started_at"),
    model::Omit<&AIRequestLog::Error>("error"),
});
VOSTREL_JSON_FORM(AIRequestLog, "domain.AIRequestLog", kAIRequestLogJson)

constexpr auto kBalanceSnapshotJson = model::JsonFields<BalanceSnapshot>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&BalanceSnapshot::Provider>("provider"),
    model::Key<&BalanceSnapshot::Currency>("currency"),
    model::Key<&BalanceSnapshot::TotalBalance>("total_balance"),
});
VOSTREL_JSON_FORM(BalanceSnapshot, "domain.BalanceSnapshot", kBalanceSnapshotJson)

constexpr auto kCosUploadLogJson = model::JsonFields<CosUploadLog>({
    model::Key<&CosUploadLog::ID>("id"),
    model::Key<&CosUploadLog::UUID>("uuid"),
    model::Key<&CosUploadLog::CreatedAt>("created_at"),
    model::Key<&CosUploadLog::Source>("source"),
    model::Key<&CosUploadLog::SizeBytes>("size_bytes"),
    model::Key<&CosUploadLog::DurationMs>("duration_ms"),
    model::Key<&CosUploadLog::Status>("status"),
    model::Key<&CosUploadLog::Error>("error"),
    model::Key<&CosUploadLog::ObjectKey>("object_key"),
    model::Key<&CosUploadLog::TraceID>("trace_id"),
});
VOSTREL_JSON_FORM(CosUploadLog, "domain.CosUploadLog", kCosUploadLogJson)

constexpr auto kContentFenceLogJson = model::JsonFields<ContentFenceLog>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&ContentFenceLog::Direction>("direction"),
    model::Key<&ContentFenceLog::Scene>("scene"),
    model::Key<&ContentFenceLog::RuleID>("rule_id"),
    model::Key<&ContentFenceLog::Word>("word"),
    model::Key<&ContentFenceLog::Category>("category"),
    model::Key<&ContentFenceLog::Severity>("severity"),
    model::Key<&ContentFenceLog::WordlistVersion>("wordlist_version"),
});
VOSTREL_JSON_FORM(ContentFenceLog, "domain.ContentFenceLog", kContentFenceLogJson)

constexpr auto kMsgBoxJson = model::JsonFields<MsgBox>({
    model::Embed<model::kBaseModelJson>(),
    model::Key<&MsgBox::Kind>("kind"),
    model::Key<&MsgBox::Title>("title"),
    model::Key<&MsgBox::Body>("body"),
    model::Key<&MsgBox::OwnerUUID>("owner_uuid"),
    model::Key<&MsgBox::ReadAt>("read_at"),
});
VOSTREL_JSON_FORM(MsgBox, "domain.MsgBox", kMsgBoxJson)

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::NavLog>> Table<domain::NavLog>::Columns() {
  using T = domain::NavLog;
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::EventType>("event_type", kNotNull),
          Col<T, &T::Route>("route"),
          Col<T, &T::PageName>("page_name"),
          Col<T, &T::Action>("action"),
          Col<T, &T::Extra>("extra"),
      },
  }));
  return cols;
}

std::span<const Column<domain::RpcCallLog>> Table<domain::RpcCallLog>::Columns() {
  using T = domain::RpcCallLog;
  static const auto& cols = *new std::vector<Column<T>>{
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
  static const auto& cols = *new std::vector<Column<T>>{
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
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Scene>("scene", kNotNull),
          Col<T, &T::Model>("model", kNotNull),
          Col<T, &T::Status>("status", kNotNull),
          Col<T, &T::DurationMs>("duration_ms", kNotNull),
          Col<T, &T::StartedAt>("started_at", kNotNull),
          Col<T, &T::Error>("error"),
      },
  }));
  return cols;
}

std::span<const Column<domain::BalanceSnapshot>> Table<domain::BalanceSnapshot>::Columns() {
  using T = domain::BalanceSnapshot;
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Provider>("provider", kNotNull),
          Col<T, &T::Currency>("currency", kNotNull, ColumnDefault::Text("CNY")),
          Col<T, &T::TotalBalance>("total_balance", kNotNull),
      },
  }));
  return cols;
}

std::span<const Column<domain::CosUploadLog>> Table<domain::CosUploadLog>::Columns() {
  using T = domain::CosUploadLog;
  static const auto& cols = *new std::vector<Column<T>>{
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
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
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
  }));
  return cols;
}

std::span<const Column<domain::MsgBox>> Table<domain::MsgBox>::Columns() {
  using T = domain::MsgBox;
  static const auto& cols = *new std::vector<Column<T>>(JoinColumns<T>({
      BaseModelColumns<T>(),
      {
          Col<T, &T::Kind>("kind", kNotNull),
          Col<T, &T::Title>("title", kNotNull),
          Col<T, &T::Body>("body", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::OwnerUUID>("owner_uuid", kNotNull, ColumnDefault::Text("")),
          Col<T, &T::ReadAt>("read_at"),
      },
  }));
  return cols;
}

}  // namespace vostrel::model
