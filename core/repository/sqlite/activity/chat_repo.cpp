/*
 * Stores assistant messages in chat_history and sessions in chat_session, turning calls into SQL
 * run on a shared Db. List reads pick rows newest first, so a LIMIT keeps the latest ones; the
 * reads of one session's messages then flip them to oldest first. Edits to single message columns
 * go through one helper that also stamps updated_at. Messages are deleted outright, while sessions
 * only get a deleted_at mark that the session reads filter on. Failures are logged here and also
 * returned, except that a session lookup finding nothing is returned unlogged.
 */
#include "core/repository/sqlite/activity/chat_repo.h"

#include <algorithm>

#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// Puts a backslash before each backslash, percent sign and underscore: 50%_a becomes 50\%\_a.
// SQLite's LIKE has no escape character by default, so the result works only in a query that says
// ESCAPE '\'.
std::string escapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash itself must be escaped too, or one already in the text would swallow the
    // meaning of the character after it.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

namespace {

// Shared body of the single-message updates. `sets` is pasted into the SQL, so it must be fixed
// text, with one placeholder per value in `binds`. A uuid that matches no row is still a success,
// because the affected count is not looked at.
base::Status updateMessage(const base::Ctx& ctx, Db& db, std::string_view sets, const Binds& binds,
                           std::string_view failMsg, std::string_view uuid) {
  const std::string sql = "UPDATE chat_history SET " + std::string(sets) + ", updated_at = ? WHERE uuid = ?";
  // Placeholders are filled by position: the values of `sets` first, then updated_at, then the
  // uuid. For MarkCompressed that gives summary, now, uuid.
  Binds all = binds;
  all.add(domain::NowStorage(ctx));
  all.add(uuid);
  auto r = db.exec(ctx, sql, all);
  if (!r) {
    tclog::WithContext(ctx).Error(failMsg, "id", uuid, "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

// The ids as Go prints a []int64: "[1 2 3]".
base::GoArg idList(const std::vector<int64_t>& ids) {
  std::string text = "[";
  for (size_t i = 0; i < ids.size(); ++i) text += (i ? " " : "") + std::to_string(ids[i]);
  text += "]";
  return {.kind = base::GoArg::Kind::Other, .str = std::move(text), .type = "[]int64"};
}

}  // namespace

// An empty source is recorded as "api". The caller's message is changed before the insert, so it
// keeps the new Source even when the insert fails.
base::Status ChatRepo::SaveMessage(const base::Ctx& ctx, domain::ChatMessage& msg, std::string_view source) {
  msg.Source = source.empty() ? std::string("api") : std::string(source);
  if (auto st = Insert(ctx, *db_, msg); !st) {
    tclog::WithContext(ctx).Error("chat_repo save message failed", "error", st.error());
    return st;
  }
  return {};
}

base::Result<std::vector<domain::ChatMessage>> ChatRepo::GetRecentMessages(const base::Ctx& ctx, int64_t sessionID,
                                                                           int64_t limit) {
  if (limit <= 0) limit = 20;
  tclog::WithContext(ctx).Debug("GetRecentMessages", "sessionID", sessionID, "limit", limit);
  // Descending order makes LIMIT keep the latest rows; rowid decides between messages of the same
  // millisecond, the later insert counting as newer.
  auto msgs = Find<domain::ChatMessage>(ctx, *db_, "WHERE session_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?",
                                        {sessionID, limit});
  if (!msgs) {
    tclog::WithContext(ctx).Error("chat_repo get recent messages failed", "error", msgs.error());
    return msgs;
  }
  // Back to reading order: with messages at 10, 20 and 30 and a limit of 2, the query yields 30,
  // 20 and the caller gets 20, 30.
  std::reverse(msgs->begin(), msgs->end());
  return msgs;
}

// Pages backwards from a position made of a time and a uuid. The time alone would not do: messages
// sharing the millisecond of the page edge would be skipped or returned twice.
base::Result<std::vector<domain::ChatMessage>> ChatRepo::GetMessagesBefore(const base::Ctx& ctx, int64_t sessionID,
                                                                           const model::Time& before,
                                                                           std::string_view beforeUUID, int64_t limit) {
  if (limit <= 0) limit = 32;
  const int64_t ms = before.UnixMilli();
  tclog::WithContext(ctx).Debug("GetMessagesBefore", "sessionID", sessionID, "before", ms, "beforeID", beforeUUID,
                                "limit", limit);
  // The condition mirrors the sort order, so a row qualifies if it is older, or equally old with a
  // smaller rowid than the message `beforeUUID`. If that uuid is not in the table, COALESCE gives
  // -1, which no ordinary positive rowid is below, and only strictly older messages remain. `ms`
  // is bound twice, once per comparison.
  auto msgs = Find<domain::ChatMessage>(
      ctx, *db_,
      "WHERE session_id = ? AND (created_at < ? OR (created_at = ? AND rowid < COALESCE((SELECT rowid FROM "
      "chat_history WHERE uuid = ?), -1))) ORDER BY created_at DESC, rowid DESC LIMIT ?",
      {sessionID, ms, ms, beforeUUID, limit});
  if (!msgs) {
    tclog::WithContext(ctx).Error("chat_repo get messages before failed", "error", msgs.error());
    return msgs;
  }
  std::reverse(msgs->begin(), msgs->end());
  return msgs;
}

base::Result<std::vector<domain::ChatMessage>> ChatRepo::GetMessagesByTask(const base::Ctx& ctx,
                                                                           std::string_view taskUUID, int64_t limit) {
  if (limit <= 0) limit = 20;
  // The uuid is matched as one quoted element of the JSON list, never as a pattern.
  const std::string pattern = "%\"" + escapeLike(taskUUID) + "\"%";
  // No reversal follows here, so the result stays newest first, and messages of all sessions are
  // searched.
  auto msgs = Find<domain::ChatMessage>(
      ctx, *db_, "WHERE task_refs LIKE ? ESCAPE '\\' ORDER BY created_at DESC LIMIT ?", {pattern, limit});
  if (!msgs)
    tclog::WithContext(ctx).Error("chat_repo get messages by task failed", "taskID", taskUUID, "error", msgs.error());
  return msgs;
}

base::Status ChatRepo::ClearHistory(const base::Ctx& ctx, int64_t sessionID) {
  auto r = db_->exec(ctx, "DELETE FROM chat_history WHERE session_id = ?", {sessionID});
  if (!r) {
    tclog::WithContext(ctx).Error("chat_repo clear history failed", "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

// Runs the same statement as ClearHistory; the two differ only in what they log on failure.
base::Status ChatRepo::DeleteMessagesBySession(const base::Ctx& ctx, int64_t sessionID) {
  auto r = db_->exec(ctx, "DELETE FROM chat_history WHERE session_id = ?", {sessionID});
  if (!r) {
    tclog::WithContext(ctx).Error("chat_repo delete messages by session failed", "sessionID", sessionID, "error",
                                  r.error());
    return base::Fail(r.error());
  }
  return {};
}

base::Status ChatRepo::UpdateMessageActions(const base::Ctx& ctx, std::string_view uuid, std::string_view actionsJSON) {
  return updateMessage(ctx, *db_, "actions = ?", {actionsJSON}, "chat_repo update message actions failed", uuid);
}

base::Status ChatRepo::UpdateMessageMetadata(const base::Ctx& ctx, std::string_view uuid,
                                             std::string_view metadataJSON) {
  return updateMessage(ctx, *db_, "metadata = ?", {metadataJSON}, "chat_repo update message metadata failed", uuid);
}

// Sets the flag and the summary in one statement, so no reader sees a message marked compressed
// without its summary. The statement leaves the message's other columns alone, apart from
// updated_at.
base::Status ChatRepo::MarkCompressed(const base::Ctx& ctx, std::string_view uuid, std::string_view summary) {
  return updateMessage(ctx, *db_, "compressed = 1, compressed_summary = ?", {summary},
                       "chat_repo mark compressed failed", uuid);
}

base::Status SessionRepo::CreateSession(const base::Ctx& ctx, domain::ChatSession& s) {
  // Overwrites any uuid the caller had set, so the new one has to be read from `s` afterwards.
  s.UUID = base::NanoId();
  if (auto st = Insert(ctx, *db_, s); !st) {
    tclog::WithContext(ctx).Error("session_repo create session failed", "error", st.error());
    return st;
  }
  return {};
}

// A soft-deleted session counts as not found. ErrNotFound is an ordinary answer here, so it goes
// back to the caller without an error line in the log.
base::Result<domain::ChatSession> SessionRepo::GetSessionByID(const base::Ctx& ctx, int64_t id) {
  auto s = First<domain::ChatSession>(ctx, *db_, "id = ? AND deleted_at IS NULL", {id});
  if (!s && !s.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error("session_repo get session by id failed", "id", id, "error", s.error());
  return s;
}

base::Result<domain::ChatSession> SessionRepo::GetSessionByUUID(const base::Ctx& ctx, std::string_view uuid) {
  auto s = First<domain::ChatSession>(ctx, *db_, "uuid = ? AND deleted_at IS NULL", {uuid});
  if (!s && !s.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error("session_repo get session by uuid failed", "uuid", uuid, "error", s.error());
  return s;
}

base::Result<std::vector<domain::ChatSession>> SessionRepo::ListSessions(const base::Ctx& ctx, int64_t limit,
                                                                         int64_t beforeUpdatedAt, int64_t beforeID) {
  if (limit <= 0) limit = 50;
  tclog::WithContext(ctx).Info("session_repo list sessions", "limit", limit, "before_updated_at", beforeUpdatedAt,
                               "before_id", beforeID);
  std::string tail = "WHERE deleted_at IS NULL";
  Binds binds;
  // Zero means the first page, and `beforeID` is then ignored. Otherwise the cursor continues the
  // sort below: after (100, 7), the rows (100, 5) and (99, 12) qualify, while (100, 9) does not.
  if (beforeUpdatedAt != 0) {
    tail += " AND (updated_at < ? OR (updated_at = ? AND id < ?))";
    binds.add(beforeUpdatedAt).add(beforeUpdatedAt).add(beforeID);
  }
  // The id settles equal updated_at values; without it the cursor could not tell where a page
  // ended. LIMIT is the last placeholder, so its value is bound after those of the cursor.
  tail += " ORDER BY updated_at DESC, id DESC LIMIT ?";
  binds.add(limit);
  auto sessions = Find<domain::ChatSession>(ctx, *db_, tail, binds);
  if (!sessions) {
    tclog::WithContext(ctx).Error("session_repo list sessions failed", "error", sessions.error());
    return sessions;
  }
  tclog::WithContext(ctx).Info("session_repo list sessions result", "count", static_cast<int64_t>(sessions->size()));
  return sessions;
}

// Saves whether or not the row exists: ID 0 goes straight to an insert, and an update that reports
// zero rows is followed by one. `st` starts as success and keeps that value when the update
// reached a row.
base::Status SessionRepo::UpdateSession(const base::Ctx& ctx, domain::ChatSession& s) {
  base::Status st;
  if (s.ID == 0) {
    st = Insert(ctx, *db_, s);
  } else {
    auto n = Update(ctx, *db_, s);
    if (!n) {
      st = base::Fail(n.error());
    } else if (*n == 0) {
      st = Insert(ctx, *db_, s);
    }
  }
  if (!st) tclog::WithContext(ctx).Error("session_repo update session failed", "id", s.ID, "error", st.error());
  return st;
}

base::Status SessionRepo::DeleteSession(const base::Ctx& ctx, int64_t id) {
  tclog::WithContext(ctx).Info("session_repo soft-delete session", "id", id);
  // The deleted_at condition keeps the first deletion time when a session is deleted again. A
  // repeated or unknown id changes nothing and is still a success.
  auto r = db_->exec(ctx, "UPDATE chat_session SET deleted_at = ? WHERE id = ? AND deleted_at IS NULL",
                     {domain::NowStorage(ctx), id});
  if (!r) {
    tclog::WithContext(ctx).Error("session_repo soft-delete session failed", "id", id, "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

base::Status SessionRepo::BatchDeleteSessions(const base::Ctx& ctx, const std::vector<int64_t>& ids) {
  // Needed because execChunked runs its statement at least once, even for an empty list.
  if (ids.empty()) return {};
  tclog::WithContext(ctx).Info("session_repo batch soft-delete sessions", "count", static_cast<int64_t>(ids.size()),
                               tclog::Attr{"ids", idList(ids)});
  // The time is bound before the list, matching the order of the placeholders, and is taken once,
  // so all chunks carry the same deleted_at. Ids are split by SQLite's variable limit less that
  // one value: a limit of 1000 would put 999 ids in a statement. The first failing chunk ends the
  // loop.
  auto r = db_->execChunked(ctx, "UPDATE chat_session SET deleted_at = ? WHERE id IN ? AND deleted_at IS NULL", In(ids),
                            {domain::NowStorage(ctx)});
  if (!r) {
    tclog::WithContext(ctx).Error("session_repo batch soft-delete sessions failed", "count",
                                  static_cast<int64_t>(ids.size()), "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

}  // namespace vostrel::sqlite
