// Sessions, the messages a turn stores, the paged history and the compressor.
#include <fmt/format.h>

#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/service/assistant/chat_engine.h"
#include "core/service/assistant/chat_ids.h"
#include "core/service/assistant/protocol.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

// Walks the ten fetched messages from the back and marks the first user message not yet
// compressed, so one call compresses at most one message. The summary replaces that message's text
// only when GetCompressedHistory later builds the model's view.
base::Status HistoryCompressor::CompressPair(const base::Ctx& ctx, int64_t sessionID,
                                             const std::vector<domain::ActionResult>& results) {
  // With no results there is nothing to summarize, and the user's request stays in the history in
  // full.
  if (results.empty()) return {};
  auto log = tclog::WithContext(ctx);
  auto recent = chat_->GetRecentMessages(ctx, sessionID, 10);
  if (!recent) {
    log.Error("compress pair get recent messages failed", "error", recent.error().message());
    return base::Fail(recent.error());
  }
  for (auto it = recent->rbegin(); it != recent->rend(); ++it) {
    if (it->Role != "user" || it->Compressed) continue;
    const std::string summary = BuildCompressionSummary(results);
    if (auto s = chat_->MarkCompressed(ctx, it->MessageID, summary); !s) {
      log.Error("compress pair mark user msg failed", "error", s.error().message());
      return s;
    }
    log.Info("compressed user message", "id", it->MessageID, "summary", summary);
    return {};
  }
  // Finding no candidate is not an error: the user messages among the ten may all be compressed
  // already, or there may be none, so the caller still gets success.
  log.Info("CompressPair no uncompressed user message found", "msgCount", recent->size());
  return {};
}

// Gives one output entry per input entry in the same order. A compressed message becomes a fresh
// system note that carries only role and content; its id, segments and actions are not copied into
// the note.
std::vector<domain::ChatMessage> HistoryCompressor::GetCompressedHistory(
    const std::vector<domain::ChatMessage>& msgs) const {
  std::vector<domain::ChatMessage> out;
  out.reserve(msgs.size());
  for (const auto& m : msgs) {
    if (!m.Compressed) {
      out.push_back(m);
      continue;
    }
    domain::ChatMessage note;
    note.Role = "system";
    note.Content = "[已完成] " + m.CompressedSummary;
    out.push_back(std::move(note));
  }
  return out;
}

// Turns successful moves and creations into short phrases. Failed results and other action types
// add nothing, so one failed creation plus one successful update yields just the general text
// "已执行操作".
std::string BuildCompressionSummary(const std::vector<domain::ActionResult>& results) {
  std::vector<std::string> pieces;
  for (const auto& r : results) {
    if (!r.Success) continue;
    // A move that succeeded without moving anything is worded as "already in place", so the model
    // does not read it as a change that was made.
    if (r.Action.Type == "move_task") {
      if (r.MoveResult && r.MoveResult->MovedCount != 0)
        pieces.push_back(fmt::format("已移动 {} 个任务到「{}」下", r.MoveResult->MovedCount, r.MoveResult->TargetUUID));
      else
        pieces.emplace_back("任务已在目标位置，未执行移动");
    } else if (r.Action.Type == "create_task") {
      // Params that are not an object give end() here, so the next check drops them together with
      // a missing, non-string or empty title.
      auto it = r.Action.Params.is_object() ? r.Action.Params.find("title") : r.Action.Params.end();
      if (it == r.Action.Params.end() || !it->is_string() || it->get<std::string>().empty()) continue;
      const std::string title = it->get<std::string>();
      if (r.Task && !r.Task->UUID.empty()) pieces.push_back(fmt::format("已创建任务「{}」(uuid:{})", title, r.Task->UUID));
      else pieces.push_back(fmt::format("已创建任务「{}」", title));
    }
  }
  if (pieces.empty()) return "已执行操作";
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) out += (i ? "；" : "") + pieces[i];
  // The limit counts runes, not bytes, as Chinese text takes several bytes per character. A
  // summary of exactly 500 runes stays whole; one of 501 is cut at 497.
  if (RuneCount(out) > 500) out = Preview(out, 497);
  return out;
}

// Asks for a page of one with a zero cursor and takes its entry. Only an empty list leads to a new
// session; a failed read is returned as an error, so a storage problem does not create extra
// sessions.
base::Result<domain::ChatSession> ChatEngine::GetOrCreateCurrentSession(const base::Ctx& ctx) {
  auto list = deps_.sessions->ListSessions(ctx, 1, 0, 0);
  if (!list) {
    tclog::WithContext(ctx).Error("get current session failed", "error", list.error().message());
    return base::Fail(list.error());
  }
  if (!list->empty()) return list->front();
  // This title is one of the two placeholders autoTitleSession replaces with the user's first
  // words.
  return CreateSession(ctx, "AI 助手", "");
}

base::Result<domain::ChatSession> ChatEngine::CreateSession(const base::Ctx& ctx, std::string_view title,
                                                            std::string_view shareCardText) {
  domain::ChatSession s;
  s.Title = std::string(title);
  // A given title wins; otherwise the title is cut from the shared text at 20 with an empty
  // suffix, or is the placeholder "新会话" when nothing was shared.
  if (s.Title.empty()) s.Title = shareCardText.empty() ? "新会话" : Preview(shareCardText, 20, "");
  // Without shared text the card stays unset, so a session with a card in state "pending" is one
  // created from shared content.
  if (!shareCardText.empty()) s.ShareCard = domain::ShareCard{std::string(shareCardText), "pending"};
  if (auto w = deps_.sessions->CreateSession(ctx, s); !w) {
    tclog::WithContext(ctx).Error("create session failed", "error", w.error().message());
    return base::Fail(w.error());
  }
  return s;
}

base::Status ChatEngine::UpdateSession(const base::Ctx& ctx, domain::ChatSession& s) {
  return deps_.sessions->UpdateSession(ctx, s);
}

base::Result<std::vector<domain::ChatSession>> ChatEngine::ListSessions(const base::Ctx& ctx, int64_t limit,
                                                                        int64_t beforeUpdatedAt, int64_t beforeID) {
  return deps_.sessions->ListSessions(ctx, limit, beforeUpdatedAt, beforeID);
}

base::Status ChatEngine::DeleteSession(const base::Ctx& ctx, int64_t id) {
  auto log = tclog::WithContext(ctx);
  log.Info("chat_engine delete session", "sessionID", id);
  auto s = deps_.sessions->DeleteSession(ctx, id);
  if (!s) log.Error("chat_engine delete session failed", "sessionID", id, "error", s.error().message());
  else log.Info("chat_engine delete session ok", "sessionID", id);
  return s;
}

base::Status ChatEngine::BatchDeleteSessions(const base::Ctx& ctx, const std::vector<int64_t>& ids) {
  auto log = tclog::WithContext(ctx);
  std::string list;
  // The joined list serves the log only: ids 3 and 7 are logged as "3,7", while the repository
  // gets the vector itself.
  for (auto id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  log.Info("chat_engine batch delete sessions", "count", ids.size(), "ids", list);
  auto s = deps_.sessions->BatchDeleteSessions(ctx, ids);
  if (!s) log.Error("chat_engine batch delete sessions failed", "count", ids.size(), "error", s.error().message());
  else log.Info("chat_engine batch delete sessions ok", "count", ids.size());
  return s;
}

// A non-zero `before` pages backwards, with beforeID passed along as the second part of the
// cursor. With a zero time beforeID is ignored and the recent messages are returned.
base::Result<std::vector<domain::ChatMessage>> ChatEngine::GetHistory(const base::Ctx& ctx, int64_t sessionID,
                                                                      int64_t limit, const model::Time& before,
                                                                      std::string_view beforeID) {
  if (!before.IsZero()) return deps_.chat->GetMessagesBefore(ctx, sessionID, before, beforeID, limit);
  return deps_.chat->GetRecentMessages(ctx, sessionID, limit);
}

// Reads the session first because messages are keyed by its numeric id, not by the UUID the caller
// holds. If either read fails the whole replay fails; a session without its messages is not
// returned.
base::Result<domain::SessionReplay> ChatEngine::ChatReplay(const base::Ctx& ctx, std::string_view sessionUUID) {
  auto log = tclog::WithContext(ctx);
  auto s = deps_.sessions->GetSessionByUUID(ctx, sessionUUID);
  if (!s) {
    log.Error("ChatReplay get session failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  // The replay asks for at most 1000 messages, so a longer conversation is not replayed in full.
  auto msgs = deps_.chat->GetRecentMessages(ctx, s->ID, 1000);
  if (!msgs) {
    log.Error("ChatReplay get messages failed", "error", msgs.error().message());
    return base::Fail(msgs.error());
  }
  return domain::SessionReplay{std::move(*s), std::move(*msgs)};
}

// Renames a session only while it still has a placeholder title, so calling it on later turns does
// not overwrite a title that was chosen or derived before. A failed read or write does not stop
// the turn.
void ChatEngine::autoTitleSession(const base::Ctx& ctx, int64_t sessionID, std::string_view text) {
  auto s = deps_.sessions->GetSessionByID(ctx, sessionID);
  if (!s || (s->Title != "AI 助手" && s->Title != "新会话")) return;
  const std::string t = TrimSpace(text);
  if (t.empty()) return;
  s->Title = RuneCount(t) > 30 ? Preview(t, 30) : t;
  if (auto w = deps_.sessions->UpdateSession(ctx, *s); !w)
    tclog::WithContext(ctx).Error("auto-title update session failed", "error", w.error().message());
}

// Stores the user's side of a turn. A failed write is logged and the message is still returned, so
// the reply can go out with its id and time.
domain::ChatMessage ChatEngine::saveUserMessage(const base::Ctx& ctx, int64_t sessionID, std::string_view text,
                                                const std::vector<domain::Segment>& segments,
                                                const std::vector<std::string>& refs) {
  domain::ChatMessage m;
  m.MessageID = GenerateChatID(ctx);
  m.Role = "user";
  m.Content = std::string(text);
  m.Segments = segments;
  // The history keeps the file's name, never its content.
  for (auto& s : m.Segments)
    if (s.Type == "file") s.FileContent.clear();
  m.TaskRefs = refs;
  m.SessionID = sessionID;
  // One clock reading fills both fields, so a new message has equal creation and update times.
  m.CreatedAt = m.UpdatedAt = domain::NowStorage(ctx);
  if (auto w = deps_.chat->SaveMessage(ctx, m, ""); !w)
    tclog::WithContext(ctx).Error("save user message failed", "error", w.error().message());
  return m;
}

// The segments come from the parameter, not from reply.Segments, which lets finishBlockedChat
// store a refusal without any. The other content is taken from the reply.
domain::ChatMessage ChatEngine::saveAIMessage(const base::Ctx& ctx, int64_t sessionID,
                                              const std::vector<domain::Segment>& segments,
                                              const domain::ChatResponse& reply) {
  domain::ChatMessage m;
  m.MessageID = GenerateChatID(ctx);
  m.Role = "assistant";
  m.Content = reply.Message;
  m.Segments = segments;
  m.TaskRefs = reply.TaskRefs;
  m.Actions = reply.Actions;
  m.SessionID = sessionID;
  // An empty source is stored as "api"; the same value also goes to SaveMessage below.
  m.Source = reply.Source.empty() ? "api" : reply.Source;
  m.CreatedAt = m.UpdatedAt = domain::NowStorage(ctx);
  if (auto w = deps_.chat->SaveMessage(ctx, m, m.Source); !w)
    tclog::WithContext(ctx).Error("save ai message failed", "error", w.error().message());
  return m;
}

// Ends a turn the fence refused without calling the chat model. Both sides are still stored, the
// user's message first, and run_ is left as it is. `text` is the user's own words, not the text
// with file contents that was checked.
domain::ChatResponse ChatEngine::finishBlockedChat(const base::Ctx& ctx, int64_t sessionID, std::string_view text,
                                                   const std::vector<domain::Segment>& segments,
                                                   const std::vector<std::string>& refs) {
  const auto user = saveUserMessage(ctx, sessionID, text, segments, refs);
  domain::ChatResponse r;
  r.Message = std::string(kFenceRefusal);
  r.Source = "fence";
  r.Done = true;
  const auto ai = saveAIMessage(ctx, sessionID, {}, r);
  r.UserMessageID = user.MessageID;
  r.UserMessageCreatedAt = user.CreatedAt;
  r.AIMessageID = ai.MessageID;
  r.AIMessageCreatedAt = ai.CreatedAt;
  return r;
}

}  // namespace vostrel::service
