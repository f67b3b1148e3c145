#pragma once

#include <QDateTime>

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/models/segment.h"
#include "app/models/task.h"
#include "app/models/task_results.h"

// The assistant's records: messages with their segments and proposed actions, the outcomes of
// confirmed actions, sessions, the AI settings and the account balance.
namespace vostrel::app {

// A task with its children, as the assistant's replies carry it.
struct TaskDetail {
  std::optional<Task> task;
  std::vector<Task> children;
  static TaskDetail fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct ChatAction {
  std::string type;
  std::string description;
  nlohmann::ordered_json params() const;
  std::string paramsText;  // the params object as JSON text
  bool confirmed = false;
  std::optional<QDateTime> executedAt;
  static ChatAction fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct ChatMessage {
  std::string id;
  std::string role;
  std::string content;
  std::optional<std::string> aiAnalysis;
  std::vector<Segment> segments;
  std::vector<std::string> taskRefs;
  std::vector<ChatAction> actions;
  std::vector<Task> searchResults;
  std::optional<TaskDetail> detail;
  QDateTime createdAt;
  std::optional<std::string> metadataText;  // the metadata object as JSON text
  std::optional<std::int64_t> sessionId;
  std::optional<std::int64_t> stepNumber;
  std::optional<std::int64_t> totalSteps;
  bool isMultiStep = false;
  std::string source;
  bool searchEmptySuggestCreate = false;
  static ChatMessage fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
  // The same with `contentAs` in place of the content.
  nlohmann::ordered_json toJson(const std::string& contentAs) const;
};

struct ChatResponse {
  std::string message;
  std::vector<Segment> segments;
  std::vector<ChatAction> actions;
  std::vector<std::string> taskRefs;
  std::vector<Task> searchResults;
  std::optional<TaskDetail> detail;
  bool done = true;
  std::optional<std::string> userMessageId;
  std::optional<std::string> aiMessageId;
  std::optional<QDateTime> userMessageCreatedAt;
  std::optional<QDateTime> aiMessageCreatedAt;
  bool searchEmptySuggestCreate = false;
  // What the assistant shows when the answer did not come in time.
  static ChatResponse offlineFallback();
  static ChatResponse fromJson(const nlohmann::json& map);
};

struct ChatExecuteResult {
  ChatAction action;
  std::optional<Task> task;
  std::optional<MoveResult> moveResult;
  bool success = false;
  std::optional<std::string> error;
  static ChatExecuteResult fromJson(const nlohmann::json& map);
};

struct ChatExecuteResponse {
  std::vector<ChatExecuteResult> results;
  std::optional<ChatMessage> receiptMessage;
  std::vector<ChatMessage> taskCards;
  static ChatExecuteResponse fromJson(const nlohmann::json& map);
};

struct ShareCard {
  std::string text;
  std::string status = "pending";
  static ShareCard fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct ChatSession {
  std::int64_t id = 0;
  std::string uuid;
  std::string title = "新会话";
  std::optional<ShareCard> shareCard;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::string displayId() const { return "#" + std::to_string(id); }
  static ChatSession fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct SessionPage {
  std::vector<ChatSession> sessions;
  bool hasMore = false;
  static SessionPage fromJson(const nlohmann::json& map);
};

// The key is held to be sent once; nothing prints it.
struct AIConfig {
  std::string provider = "deepseek";
  std::string apiKey;
  std::string model;
  // The model text read as a JSON object of scene to model; empty when it is not one.
  std::map<std::string, std::string> modelMap() const;
  static AIConfig fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct DeepSeekBalance {
  std::string totalBalance = "0.00";
  std::string currency = "CNY";
  bool isAvailable = false;
  std::int64_t updatedAt = 0;  // Unix ms of the reading
  std::string displayAmount() const;
  static DeepSeekBalance fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

struct GeneratedBranchName {
  std::string branch;
  std::string model;
  static GeneratedBranchName fromJson(const nlohmann::json& map);
};

}  // namespace vostrel::app
