// The activity and usage logs of the device-local database. Fields that may be
// absent ("or null") are written to JSON as null, never left out.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/model/base.h"
#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

// Table `navigation_logs`; EventType is "page_enter", "page_leave" or "action".
struct NavLog : model::BaseModel {
  std::string EventType;
  std::string Route;
  std::string PageName;
  std::string Action;
  std::string Extra;
};

// Table `rpc_call_log`.
struct RpcCallLog {
  int64_t ID = 0;
  std::string UUID;
  std::string Module;
  std::string Method;
  int64_t CreatedAt = 0;              // set by the writer
  std::optional<int64_t> DurationMs;  // none for asynchronous calls
};

// Table `ai_call_log`; the row id is never written to JSON.
struct AICallLog {
  int64_t ID = 0;
  std::string UUID;
  std::string Model;
  std::string Scene;
  int64_t Success = 0;
  int64_t PromptTokens = 0;
  int64_t CompletionTokens = 0;
  int64_t Estimated = 0;  // 1 when the counts are estimates
  int64_t CreatedAt = 0;  // set by the writer
};

// Table `ai_request_logs`.
struct AIRequestLog : model::BaseModel {
  std::string Scene;
  std::string Model;
  std::string Status;
  int64_t DurationMs = 0;
  int64_t StartedAt = 0;
  std::string Error;  // omit
};

// Table `balance_snapshots`.
struct BalanceSnapshot : model::BaseModel {
  std::string Provider;
  std::string Currency;  // default "CNY"
  std::string TotalBalance;
};

// Table `cos_upload_logs`.
struct CosUploadLog {
  int64_t ID = 0;
  std::string UUID;
  int64_t CreatedAt = 0;  // now on insert
  std::string Source;
  std::optional<int64_t> SizeBytes;
  int64_t DurationMs = 0;
  std::string Status;
  std::optional<std::string> Error;
  std::optional<std::string> ObjectKey;
  std::optional<std::string> TraceID;
};

// Table `content_fence_logs`.
struct ContentFenceLog : model::BaseModel {
  std::string Direction;
  std::string Scene;
  std::string RuleID;
  std::string Word;
  std::string Category;
  std::string Severity;
  std::string WordlistVersion;
};

// Table `msg_box`.
struct MsgBox : model::BaseModel {
  std::string Kind;
  std::string Title;
  std::string Body;               // default empty
  std::string OwnerUUID;          // default empty
  std::optional<int64_t> ReadAt;  // none while unread
};

void to_json(model::OJson& j, const NavLog& v);
void from_json(const model::Json& j, NavLog& v);
void to_json(model::OJson& j, const RpcCallLog& v);
void from_json(const model::Json& j, RpcCallLog& v);
void to_json(model::OJson& j, const AICallLog& v);
void from_json(const model::Json& j, AICallLog& v);
void to_json(model::OJson& j, const AIRequestLog& v);
void from_json(const model::Json& j, AIRequestLog& v);
void to_json(model::OJson& j, const BalanceSnapshot& v);
void from_json(const model::Json& j, BalanceSnapshot& v);
void to_json(model::OJson& j, const CosUploadLog& v);
void from_json(const model::Json& j, CosUploadLog& v);
void to_json(model::OJson& j, const ContentFenceLog& v);
void from_json(const model::Json& j, ContentFenceLog& v);
void to_json(model::OJson& j, const MsgBox& v);
void from_json(const model::Json& j, MsgBox& v);

}  // namespace vostrel::domain

namespace vostrel::model {
#define VOSTREL_LOG_TABLE(Type, table)                      \
  template <>                                               \
  struct Table<domain::Type> {                              \
    static constexpr std::string_view kName = table;        \
    static std::span<const Column<domain::Type>> Columns(); \
  };
VOSTREL_LOG_TABLE(NavLog, "navigation_logs")
VOSTREL_LOG_TABLE(RpcCallLog, "rpc_call_log")
VOSTREL_LOG_TABLE(AICallLog, "ai_call_log")
VOSTREL_LOG_TABLE(AIRequestLog, "ai_request_logs")
VOSTREL_LOG_TABLE(BalanceSnapshot, "balance_snapshots")
VOSTREL_LOG_TABLE(CosUploadLog, "cos_upload_logs")
VOSTREL_LOG_TABLE(ContentFenceLog, "content_fence_logs")
VOSTREL_LOG_TABLE(MsgBox, "msg_box")
#undef VOSTREL_LOG_TABLE
}  // namespace vostrel::model
