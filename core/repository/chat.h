// The storage interfaces of the assistant's conversations: messages and sessions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/chat.h"
#include "core/model/time.h"

namespace vostrel::repository {

class ChatRepository {
 public:
  virtual ~ChatRepository() = default;
  // Source "api" when empty; a message of session 0 belongs to no session.
  [[nodiscard]] virtual base::Status SaveMessage(const base::Ctx& ctx, domain::ChatMessage& msg,
                                                 std::string_view source) = 0;
  // The newest `limit` (20 when ≤ 0) messages of the session, oldest first.
  [[nodiscard]] virtual base::Result<std::vector<domain::ChatMessage>> GetRecentMessages(const base::Ctx& ctx,
                                                                                         int64_t sessionID,
                                                                                         int64_t limit) = 0;
  // The page (32 when ≤ 0) just older than the message (before, beforeUUID), oldest first.
  [[nodiscard]] virtual base::Result<std::vector<domain::ChatMessage>> GetMessagesBefore(const base::Ctx& ctx,
                                                                                         int64_t sessionID,
                                                                                         const model::Time& before,
                                                                                         std::string_view beforeUUID,
                                                                                         int64_t limit) = 0;
  // Messages of any session that refer to the task, newest first (20 when ≤ 0).
  [[nodiscard]] virtual base::Result<std::vector<domain::ChatMessage>> GetMessagesByTask(const base::Ctx& ctx,
                                                                                         std::string_view taskUUID,
                                                                                         int64_t limit) = 0;
  [[nodiscard]] virtual base::Status ClearHistory(const base::Ctx& ctx, int64_t sessionID) = 0;
  [[nodiscard]] virtual base::Status DeleteMessagesBySession(const base::Ctx& ctx, int64_t sessionID) = 0;
  [[nodiscard]] virtual base::Status UpdateMessageActions(const base::Ctx& ctx, std::string_view uuid,
                                                          std::string_view actionsJSON) = 0;
  [[nodiscard]] virtual base::Status UpdateMessageMetadata(const base::Ctx& ctx, std::string_view uuid,
                                                           std::string_view metadataJSON) = 0;
  [[nodiscard]] virtual base::Status MarkCompressed(const base::Ctx& ctx, std::string_view uuid,
                                                    std::string_view summary) = 0;
};

class ChatSessionRepository {
 public:
  virtual ~ChatSessionRepository() = default;
  // Always gives the session a new uuid; fills its id and times.
  [[nodiscard]] virtual base::Status CreateSession(const base::Ctx& ctx, domain::ChatSession& s) = 0;
  // Live sessions only; ErrNotFound otherwise.
  [[nodiscard]] virtual base::Result<domain::ChatSession> GetSessionByID(const base::Ctx& ctx, int64_t id) = 0;
  [[nodiscard]] virtual base::Result<domain::ChatSession> GetSessionByUUID(const base::Ctx& ctx,
                                                                           std::string_view uuid) = 0;
  // Keyset page by (updated_at, id) descending; a cursor of 0 is the first page.
  [[nodiscard]] virtual base::Result<std::vector<domain::ChatSession>> ListSessions(const base::Ctx& ctx, int64_t limit,
                                                                                    int64_t beforeUpdatedAt,
                                                                                    int64_t beforeID) = 0;
  // Writes the whole record by id (inserting it when no row has the id).
  [[nodiscard]] virtual base::Status UpdateSession(const base::Ctx& ctx, domain::ChatSession& s) = 0;
  [[nodiscard]] virtual base::Status DeleteSession(const base::Ctx& ctx, int64_t id) = 0;
  [[nodiscard]] virtual base::Status BatchDeleteSessions(const base::Ctx& ctx, const std::vector<int64_t>& ids) = 0;
};

}  // namespace vostrel::repository
