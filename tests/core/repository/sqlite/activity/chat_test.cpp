/*
 * Exercises the chat history and chat session repositories together, since messages hang on a
 * session. The fixture creates one session for each test, and save writes a message into it unless
 * told otherwise. Message contents are derived from their times, so a list of contents shows both
 * which rows came back and in what order. Cursor paging is checked on rows that share a time,
 * where the time alone cannot decide what comes next.
 */
#include "core/repository/sqlite/activity/chat_repo.h"

#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;
using vostrel::testing::LogCapture;

class ChatTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    chat = std::make_shared<ChatRepo>(db);
    sessions = std::make_shared<SessionRepo>(db);
    domain::ChatSession s;
    s.Title = "main";
    ASSERT_TRUE(sessions->CreateSession(ctx, s));
    // CreateSession has filled in the ID on s; save uses it as the default session.
    session = s.ID;
  }
  // A negative inSession stands for the fixture's session, because 0 already has a meaning of its
  // own: a message that belongs to no session.
  domain::ChatMessage save(int64_t createdAt, std::vector<std::string> refs = {}, int64_t inSession = -1) {
    domain::ChatMessage m;
    m.MessageID = base::NanoId();
    m.Role = "user";
    m.Content = "m" + std::to_string(createdAt);
    m.TaskRefs = std::move(refs);
    m.SessionID = inSession < 0 ? session : inSession;
    m.CreatedAt = createdAt;
    EXPECT_TRUE(chat->SaveMessage(ctx, m, ""));
    return m;
  }
  static std::vector<std::string> contents(const std::vector<domain::ChatMessage>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m.Content);
    return out;
  }
  std::shared_ptr<ChatRepo> chat;
  std::shared_ptr<SessionRepo> sessions;
  int64_t session = 0;
};

TEST_F(ChatTest, SavedMessagesDefaultTheirSourceAndMayBelongToNoSession) {
  const auto m = save(100, {}, 0);
  EXPECT_EQ(text("SELECT source FROM chat_history WHERE uuid = ?", {m.MessageID}), "api");
  EXPECT_EQ(number("SELECT COUNT(*) FROM chat_history WHERE uuid = ? AND session_id IS NULL", {m.MessageID}), 1);
  // Session 0 is stored as NULL, and asking for session 0 does not bring such messages back.
  EXPECT_TRUE(chat->GetRecentMessages(ctx, 0, 0)->empty());
}

TEST_F(ChatTest, RecentMessagesAreTheNewestPageOldestFirst) {
  for (int i = 1; i <= 25; ++i) save(1000 + i);
  // A limit of 0 falls back to 20. Of m1001 to m1025 the newest twenty start at m1006, and the
  // page is then returned in ascending order.
  auto page = chat->GetRecentMessages(ctx, session, 0).value();
  ASSERT_EQ(page.size(), 20u);
  EXPECT_EQ(page.front().Content, "m1006");
  EXPECT_EQ(page.back().Content, "m1025");
}

TEST_F(ChatTest, OlderPagesBreakTiesByRowOrder) {
  const auto a = save(500);
  const auto b = save(500);
  save(400);
  // Messages a and b share the time 500. With b as the cursor, a still counts as older because it
  // was inserted first.
  auto before = chat->GetMessagesBefore(ctx, session, model::Time::UnixMilli(500), b.MessageID, 0).value();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].Content, "m400");
  EXPECT_EQ(before[1].MessageID, a.MessageID);
  // An id that is not found cannot break the tie, so both rows at 500 are left out and just the
  // strictly older one returns.
  auto unknown = chat->GetMessagesBefore(ctx, session, model::Time::UnixMilli(500), "nope", 0).value();
  EXPECT_EQ(contents(unknown), std::vector<std::string>{"m400"});
}

TEST_F(ChatTest, MessagesByTaskMatchTheExactUuidAcrossSessions) {
  domain::ChatSession other;
  ASSERT_TRUE(sessions->CreateSession(ctx, other));
  save(1, {"task_1"});
  save(2, {"taskX1", "zzz"}, other.ID);  // "_" must not match any character
  save(3, {"ab%cd"});
  // This would match "ab%cd" if the percent sign were taken as a wildcard.
  save(4, {"abXYcd"});
  save(5, {"x", "task_1"}, other.ID);
  struct Case {
    std::string uuid;
    std::vector<std::string> want;
  };
  // Matches come newest first, from both sessions and from any position in the reference list.
  // "task" is merely a prefix of a stored reference and "%" a bare wildcard, so neither finds
  // anything.
  for (const auto& c : {Case{"task_1", {"m5", "m1"}}, Case{"ab%cd", {"m3"}}, Case{"task", {}}, Case{"%", {}}}) {
    auto got = chat->GetMessagesByTask(ctx, c.uuid, 0);
    ASSERT_TRUE(got) << c.uuid;
    EXPECT_EQ(contents(*got), c.want) << c.uuid;
  }
}

TEST_F(ChatTest, UpdatesRewriteOneMessage) {
  const auto m = save(10);
  advance(50);
  ASSERT_TRUE(chat->UpdateMessageActions(ctx, m.MessageID, R"([{"type":"x"}])"));
  ASSERT_TRUE(chat->MarkCompressed(ctx, m.MessageID, "short"));
  // Updating a message that does not exist succeeds without doing anything.
  ASSERT_TRUE(chat->UpdateMessageMetadata(ctx, "missing", "{}"));
  EXPECT_EQ(text("SELECT actions FROM chat_history WHERE uuid = ?", {m.MessageID}), R"([{"type":"x"}])");
  EXPECT_EQ(number("SELECT compressed FROM chat_history WHERE uuid = ?", {m.MessageID}), 1);
  // The clock moved by 50 after the save, so this shows that the updates stamp the row.
  EXPECT_EQ(number("SELECT updated_at FROM chat_history WHERE uuid = ?", {m.MessageID}), now());
  ASSERT_TRUE(chat->ClearHistory(ctx, session));
  // Clearing a session that is already empty is not an error.
  ASSERT_TRUE(chat->ClearHistory(ctx, session));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history"), 0);
}

TEST_F(ChatTest, SessionsSoftDeleteAndPageWithoutRepeats) {
  std::vector<int64_t> ids{session};
  for (int i = 0; i < 5; ++i) {
    domain::ChatSession s;
    ASSERT_TRUE(sessions->CreateSession(ctx, s));
    ids.push_back(s.ID);
    if (i % 2) advance(1);  // several sessions share one updated_at
  }
  save(1);
  ASSERT_TRUE(sessions->DeleteSession(ctx, ids[2]));
  EXPECT_TRUE(sessions->GetSessionByID(ctx, ids[2]).error().is(repository::ErrNotFound));
  // Deleting an id that was never there succeeds too.
  ASSERT_TRUE(sessions->DeleteSession(ctx, 9999));

  std::vector<int64_t> seen;
  int64_t cursorAt = 0, cursorID = 0;
  // Zeros ask for the first page. Each later call passes both the time and the id of the last row,
  // because with pages of 2 a cursor on the time alone could skip or repeat sessions that share
  // it. The empty page ends the loop.
  for (;;) {
    auto page = sessions->ListSessions(ctx, 2, cursorAt, cursorID).value();
    if (page.empty()) break;
    for (const auto& s : page) seen.push_back(s.ID);
    cursorAt = page.back().UpdatedAt;
    cursorID = page.back().ID;
  }
  std::vector<int64_t> want;
  for (auto id : ids)
    if (id != ids[2]) want.push_back(id);
  // Completeness and repeats are checked here, not order: want is already ascending by id, and a
  // session seen twice would still show after sorting.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, want);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history"), 1);  // the session's messages stay

  LogCapture logs;
  // An empty batch succeeds and does not write a log line.
  ASSERT_TRUE(sessions->BatchDeleteSessions(ctx, {}));
  EXPECT_TRUE(logs.Lines().empty());
  ASSERT_TRUE(sessions->BatchDeleteSessions(ctx, {ids[0], ids[1]}));
  // Six sessions were created, one was deleted singly and two in the batch, which leaves three.
  EXPECT_EQ(sessions->ListSessions(ctx, 0, 0, 0)->size(), 3u);
}

TEST_F(ChatTest, UpdateSessionWritesTheRecordOrInsertsIt) {
  auto s = sessions->GetSessionByID(ctx, session).value();
  s.Title = "renamed";
  s.ShareCard = domain::ShareCard{"text", "ok"};
  advance(100);
  ASSERT_TRUE(sessions->UpdateSession(ctx, s));
  auto back = sessions->GetSessionByUUID(ctx, s.UUID).value();
  EXPECT_EQ(back.Title, "renamed");
  // The repository sets the update time itself; the record passed in still carried the old one.
  EXPECT_EQ(back.UpdatedAt, now());
  ASSERT_TRUE(back.ShareCard);
  EXPECT_EQ(back.ShareCard->Status, "ok");

  domain::ChatSession fresh;
  fresh.UUID = "given";
  fresh.Title = "new";
  // No row has this UUID, so the call inserts one and writes the new ID back into the record.
  ASSERT_TRUE(sessions->UpdateSession(ctx, fresh));
  EXPECT_GT(fresh.ID, 0);
  EXPECT_EQ(sessions->GetSessionByUUID(ctx, "given")->Title, "new");
}

}  // namespace
}  // namespace vostrel::sqlite
