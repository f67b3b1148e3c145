// The assistant's messages (`chat_history`) and sessions (`chat_session`).
#pragma once

#include <memory>

#include "core/repository/chat.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// Keeps no state besides the shared connection, so several instances over one Db work on the same
// rows. A limit of zero or less selects a default, 32 for GetMessagesBefore and 20 for the other
// reads.
class ChatRepo final : public repository::ChatRepository {
 public:
  // `db` must not be null: every method dereferences it.
  explicit ChatRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  base::Status SaveMessage(const base::Ctx& ctx, domain::ChatMessage& msg, std::string_view source) override;
  base::Result<std::vector<domain::ChatMessage>> GetRecentMessages(const base::Ctx& ctx, int64_t sessionID,
                                                                   int64_t limit) override;
  // To page back, pass the time and uuid of the oldest message already held, which is the first
  // element of the previous result. An empty result means nothing older is left.
  base::Result<std::vector<domain::ChatMessage>> GetMessagesBefore(const base::Ctx& ctx, int64_t sessionID,
                                                                   const model::Time& before,
                                                                   std::string_view beforeUUID, int64_t limit) override;
  base::Result<std::vector<domain::ChatMessage>> GetMessagesByTask(const base::Ctx& ctx, std::string_view taskUUID,
                                                                   int64_t limit) override;
  // Removes the rows for good; there is no deleted_at mark to undo, unlike with sessions.
  base::Status ClearHistory(const base::Ctx& ctx, int64_t sessionID) override;
  base::Status DeleteMessagesBySession(const base::Ctx& ctx, int64_t sessionID) override;
  base::Status UpdateMessageActions(const base::Ctx& ctx, std::string_view uuid, std::string_view actionsJSON) override;
  base::Status UpdateMessageMetadata(const base::Ctx& ctx, std::string_view uuid,
                                     std::string_view metadataJSON) override;
  base::Status MarkCompressed(const base::Ctx& ctx, std::string_view uuid, std::string_view summary) override;

 private:
  std::shared_ptr<Db> db_;
};

// Its statements for deleting name only chat_session, so removing the messages of a session is a
// separate call to ChatRepo.
class SessionRepo final : public repository::ChatSessionRepository {
 public:
  explicit SessionRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  base::Status CreateSession(const base::Ctx& ctx, domain::ChatSession& s) override;
  base::Result<domain::ChatSession> GetSessionByID(const base::Ctx& ctx, int64_t id) override;
  base::Result<domain::ChatSession> GetSessionByUUID(const base::Ctx& ctx, std::string_view uuid) override;
  // For the next page pass the updated_at and id of the last session received. A session updated
  // between two calls moves to the top and can therefore be missing from later pages.
  base::Result<std::vector<domain::ChatSession>> ListSessions(const base::Ctx& ctx, int64_t limit,
                                                              int64_t beforeUpdatedAt, int64_t beforeID) override;
  base::Status UpdateSession(const base::Ctx& ctx, domain::ChatSession& s) override;
  base::Status DeleteSession(const base::Ctx& ctx, int64_t id) override;
  base::Status BatchDeleteSessions(const base::Ctx& ctx, const std::vector<int64_t>& ids) override;

 private:
  // Shared ownership keeps the connection object alive as long as a repository uses it.
  std::shared_ptr<Db> db_;
};

// The text as a LIKE pattern that matches only itself ("\" is the escape).
[[nodiscard]] std::string escapeLike(std::string_view text);

}  // namespace vostrel::sqlite
