// The assistant's conversation records, kept in the device-local database:
// messages (`ChatMessage`, table `chat_history`) and sessions (`ChatSession`,
// table `chat_session`).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/domain/comment.h"
#include "core/model/base.h"
#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

// Every key is left out when empty.
struct Metadata {
  std::string Model;
  int64_t TokensUsed = 0;
  std::string FinishReason;
  std::string Card;
  std::string TaskUUID;
  std::string TaskTitle;
  std::string CardState;
  std::string CardDetail;
  std::vector<std::string> CardTags;
  std::vector<std::string> CardSelected;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// An action proposed by the assistant.
struct Action {
  std::string Type;
  std::string Description;
  model::Json Params = model::Json::object();  // text -> any JSON value
  bool Confirmed = false;
  int64_t ExecutedAt = 0;  // Unix ms, omit
  friend bool operator==(const Action&, const Action&) = default;
};

struct ChatMessage {
  int64_t ID = 0;         // never in JSON
  std::string MessageID;  // column `uuid`; JSON "id"
  std::string Role;       // "user", "assistant" or "system"
  std::string Content;
  std::vector<Segment> Segments;      // JSON text
  std::vector<std::string> TaskRefs;  // task uuids; omit
  int64_t SessionID = 0;              // the ChatSession row id; omit; stored NULL for 0
  domain::Metadata Metadata;          // always written
  bool Compressed = false;
  std::string CompressedSummary;  // omit
  std::string Source;             // omit
  std::vector<Action> Actions;    // omit
  int64_t CreatedAt = 0;
  int64_t UpdatedAt = 0;
};

struct ShareCard {
  std::string Text;
  std::string Status;
  friend bool operator==(const ShareCard&, const ShareCard&) = default;
};

struct ChatSession : model::SoftDelete {
  int64_t ID = 0;
  std::string UUID;
  std::string Title;
  std::optional<domain::ShareCard> ShareCard;  // JSON text; omit
  int64_t CreatedAt = 0;
  int64_t UpdatedAt = 0;
};

void to_json(model::OJson& j, const Metadata& v);
void from_json(const model::Json& j, Metadata& v);
void to_json(model::OJson& j, const Action& v);
void from_json(const model::Json& j, Action& v);
// "id", "role", "content", "segments", "task_refs", "session_id", "metadata",
// "compressed", "compressed_summary", "source", "actions", "created_at", "updated_at".
void to_json(model::OJson& j, const ChatMessage& v);
void from_json(const model::Json& j, ChatMessage& v);
void to_json(model::OJson& j, const ShareCard& v);
void from_json(const model::Json& j, ShareCard& v);
void to_json(model::OJson& j, const ChatSession& v);
void from_json(const model::Json& j, ChatSession& v);

}  // namespace vostrel::domain

namespace vostrel::model {
// Segments and actions are stored as JSON lists, never as null.
template <>
struct Table<domain::ChatMessage> {
  static constexpr std::string_view kName = "chat_history";
  static std::span<const Column<domain::ChatMessage>> Columns();
};
template <>
struct Table<domain::ChatSession> {
  static constexpr std::string_view kName = "chat_session";
  static std::span<const Column<domain::ChatSession>> Columns();
};
}  // namespace vostrel::model
