// Choosing the session on set-up, the task flow, paging the history and switching sessions.
#include <QTimeZone>
#include <QFile>
#include <QTemporaryDir>

#include "tests/app/ai/chat_fixture.h"

namespace vostrel::app::ai_test {
namespace {

// Checks which session the chat model settles on when it opens, and what a change of session
// resets or keeps. The choice depends on the last-active time in the preferences, on the start
// arguments and on the sessions in the core, so tests prepare these before open(). Histories are
// written by one model and paged through by another. Failing or shortened answers come from
// replaced entries of Deps::calls.
class ChatSessions : public ChatFixture {};

TEST_F(ChatSessions, IdleForMoreThanTenMinutesOpensANewSessionWithoutHistory) {
  struct Case {
    std::int64_t idleMs;
    bool fresh;
  };
  // Ten minutes are 600000 ms and the limit itself does not count: exactly that long keeps the
  // current session, one millisecond more opens a new one.
  for (const Case c : {Case{600000, false}, Case{600001, true}}) {
    SCOPED_TRACE(c.idleMs);
    // Read before opening, to have something to compare with the session the model ends up on.
    ChatSession current = *ok(assistant().getCurrentSession(TraceContext::create()));
    prefs.ints[ChatScreenModel::kLastActiveKey] = wallMs - c.idleMs;
    ChatScreenModel& m = open();
    ASSERT_TRUE(m.session());
    EXPECT_EQ(m.session()->id != current.id, c.fresh);
    EXPECT_FALSE(m.isInitializing());
    // Set-up writes the last-active time only when the screen goes.
    EXPECT_EQ(prefs.ints[ChatScreenModel::kLastActiveKey], wallMs - c.idleMs);
    m.close();
    EXPECT_EQ(prefs.ints[ChatScreenModel::kLastActiveKey], wallMs);
  }
}

TEST_F(ChatSessions, ANamedSessionOpensWhenListedAndFallsBackBeyondTheFirstFifty) {
  ChatSession named = *ok(assistant().createSession(TraceContext::create(), "被点名的会话"));
  ChatScreenModel::Arguments args;
  args.sessionUuid = named.uuid;
  // An hour of idling would lead to a new session if none were named.
  prefs.ints[ChatScreenModel::kLastActiveKey] = wallMs - 3600000;
  ChatScreenModel& first = open(deps(), args);
  ASSERT_TRUE(first.session());
  EXPECT_EQ(first.session()->uuid, named.uuid);
  // Idle, but a named session skips the new one and writes the time.
  EXPECT_EQ(prefs.ints[ChatScreenModel::kLastActiveKey], wallMs);
  EXPECT_TRUE(logged("skipped — target session already specified"));

  // Fifty newer sessions push the named one off the first page of the list, so the lookup by uuid
  // fails and the core's current session is opened instead.
  for (int i = 0; i < 50; ++i) (void)ok(assistant().createSession(TraceContext::create(), "填充 " + std::to_string(i)));
  ChatSession current = *ok(assistant().getCurrentSession(TraceContext::create()));
  ChatScreenModel& second = open(deps(), args);
  ASSERT_TRUE(second.session());
  EXPECT_EQ(second.session()->id, current.id);
  EXPECT_TRUE(logged("[ShareFlow] _initSessionByUuid session not found: " + named.uuid));
}

TEST_F(ChatSessions, TheTaskFlowMakesItsOwnSessionAndSendsTheTaskAtOnce) {
  struct Case {
    nlohmann::json task;
    std::string title;
    std::string text;
  };
  // Built in local time, as the expected text shows the local date; the result holds in any time
  // zone.
  const QDateTime due(QDate(2026, 3, 5), QTime(18, 0));
  // The first task fills every line of the text. The second has no displayId, which gives #0,
  // while its empty description and missing due date leave out their lines. Points 2 read as 2D in
  // both.
  const std::vector<Case> cases{
      {{{"uuid", "u-12"}, {"title", "改方案"}, {"displayId", 12}, {"description", "先写大纲"}, {"status", "todo"},
        {"points", 2}, {"dueDate", due.toMSecsSinceEpoch()}},
       "修改任务 #12",
       "我想修改这个任务：\n\n先写大纲\n\n状态：todo  |  工作量：2D\n截止日期：2026.03.05"},
      {{{"uuid", "u-0"}, {"title", "无编号"}, {"description", ""}, {"status", "done"}, {"points", 2}},
       "修改任务 #0",
       "我想修改这个任务：\n\n状态：done  |  工作量：2D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    prefs.ints[ChatScreenModel::kLastActiveKey] = wallMs - 3600000;  // idle: still only the task's session
    // One session more afterwards shows that idling did not add a second one beside the task's.
    const auto before = ok(assistant().listSessions(TraceContext::create(), 200))->sessions.size();
    ChatScreenModel::Arguments args;
    args.initialTaskContext = c.task;
    ChatScreenModel& m = open(deps(), args);
    ASSERT_TRUE(m.session());
    EXPECT_EQ(m.session()->title, c.title);
    EXPECT_EQ(ok(assistant().listSessions(TraceContext::create(), 200))->sessions.size(), before + 1);
    // The task's message and its reply are there as soon as the screen has opened, without a send
    // by the test.
    ASSERT_EQ(m.messages().size(), 2u);
    EXPECT_EQ(m.messages()[0].content, c.text);
    EXPECT_FALSE(m.messages()[0].id.starts_with("local-"));
    ASSERT_EQ(m.messages()[0].segments.size(), 1u);
    EXPECT_EQ(m.messages()[0].segments[0].type, "task_ref");
    EXPECT_EQ(m.messages()[0].segments[0].taskUuid, c.task["uuid"].get<std::string>());
    // The reply keeps a local id and starts no run.
    EXPECT_TRUE(m.messages()[1].id.starts_with("local-"));
    EXPECT_FALSE(m.multiStepActive());
    EXPECT_EQ(prefs.ints[ChatScreenModel::kLastActiveKey], wallMs);
  }
}

TEST_F(ChatSessions, HistoryPagesOfThirtyGoOnAndAnEmptyOrShortPageEndsPaging) {
  ChatScreenModel& writer = fresh();
  // Thirty sends make 60 messages, exactly two full pages.
  for (int i = 0; i < 30; ++i) send(writer, QString("查看会议 %1").arg(i));
  ASSERT_EQ(writer.messages().size(), 60u);

  auto d = deps();
  ChatScreenModel& m = open(d);
  ASSERT_TRUE(StartedCore::wait(m.applySessionSwitch(*writer.session())));
  ASSERT_EQ(m.messages().size(), 30u);
  EXPECT_TRUE(m.hasMoreHistory());
  EXPECT_EQ(m.oldestMessageId(), m.messages().front().id);
  const std::string newestPageOldest = m.messages().front().id;

  m.onScroll(500);  // not near the top
  EXPECT_FALSE(m.isLoadingMore());
  m.onScroll(150);
  ASSERT_TRUE(testing::waitUntil([&] { return !m.isLoadingMore(); }));
  ASSERT_EQ(m.messages().size(), 60u);
  // The older page goes in front, so the former first message moves from 0 to 30.
  EXPECT_EQ(m.messages()[30].id, newestPageOldest);
  // A full page cannot tell whether more follows. The next load comes back empty, and that ends
  // the paging.
  EXPECT_TRUE(m.hasMoreHistory());
  EXPECT_EQ(m.messages().front().content, "查看会议 0");

  m.loadMoreHistory();
  ASSERT_TRUE(testing::waitUntil([&] { return !m.isLoadingMore(); }));
  EXPECT_EQ(m.messages().size(), 60u);
  EXPECT_FALSE(m.hasMoreHistory());

  // A page of 29 ends paging at once.
  auto short29 = deps();
  auto real = short29.calls.getChatHistory;
  // Shortens the older pages by one message, from 30 to 29. A call without a before time asks for
  // the newest page and passes unchanged.
  short29.calls.getChatHistory = [real](const TraceContext& ctx, std::optional<QDateTime> before, std::int64_t id,
                                        std::optional<std::string> beforeId) {
    return real(ctx, before, id, beforeId).map([before](const std::vector<ChatMessage>& page) {
      if (!before || page.empty()) return Result<std::vector<ChatMessage>>(page);
      return Result<std::vector<ChatMessage>>(std::vector<ChatMessage>(page.begin() + 1, page.end()));
    });
  };
  ChatScreenModel& s = open(short29);
  ASSERT_TRUE(StartedCore::wait(s.applySessionSwitch(*writer.session())));
  s.loadMoreHistory();
  ASSERT_TRUE(testing::waitUntil([&] { return !s.isLoadingMore(); }));
  // 30 of the first page and 29 of the second; the short page ends paging without another load.
  EXPECT_EQ(s.messages().size(), 59u);
  EXPECT_FALSE(s.hasMoreHistory());
}

TEST_F(ChatSessions, ANewSessionAndASwitchResetTheRunButKeepTheTaskContext) {
  ChatScreenModel::Arguments args;
  args.initialTaskContext = nlohmann::json{{"uuid", "task-ctx"}, {"title", "上下文"}, {"displayId", 3}};
  ChatScreenModel& m = open(deps(), args);
  const std::int64_t taskSession = m.session()->id;
  // Starts a run, so that the new session has something to reset.
  script(R"({"message":"第一步","actions":[{"type":"update_task","description":"更新","params":{"title":"x"}}],"done":false})");
  send(m, "查看并修改");
  EXPECT_TRUE(m.multiStepActive());

  taps.clear();
  ASSERT_TRUE(StartedCore::wait(m.onNewSession()));
  EXPECT_EQ(taps, std::vector<std::string>{"btn-Jni9y_tydU5JWQ3j"});
  EXPECT_NE(m.session()->id, taskSession);
  EXPECT_TRUE(m.messages().empty());
  EXPECT_FALSE(m.multiStepActive());
  // The paging position belongs to the old session: the cursor is cleared and more history is
  // assumed again.
  EXPECT_FALSE(m.oldestMessageId());
  EXPECT_TRUE(m.hasMoreHistory());

  // The task context outlives the change of session and comes first in the next message.
  send(m, "查看任务");
  const auto& segs = m.messages()[0].segments;
  ASSERT_FALSE(segs.empty());
  EXPECT_EQ(segs[0].taskUuid, std::optional<std::string>("task-ctx"));

  // The current session again changes nothing.
  const auto count = m.messages().size();
  ASSERT_TRUE(StartedCore::wait(m.applySessionSwitch(*m.session())));
  EXPECT_EQ(m.messages().size(), count);
}

TEST_F(ChatSessions, FailedOpeningsLeaveAnEmptyConversationWithoutSession) {
  auto d = deps();
  d.calls.getCurrentSession = [](const TraceContext&) {
    return Future<ChatSession>::done(fail(CoreError::rpc("db closed", "INTERNAL")));
  };
  ChatScreenModel& m = open(d);
  EXPECT_FALSE(m.session());
  EXPECT_FALSE(m.isInitializing());
  EXPECT_TRUE(logged("initSession failed: [INTERNAL] db closed"));
  // Sending without a session answers the error reply.
  send(m, "你好");
  // The user's text still gets its bubble and an answer, although there is no session to send it
  // to.
  ASSERT_EQ(m.messages().size(), 2u);
  EXPECT_EQ(m.messages()[1].content, "抱歉，发生了错误，请重试。");
  // The bubble and the error reply each have an id of their own, though made in one millisecond.
  EXPECT_NE(m.messages()[0].id, m.messages()[1].id);
  timers.advance(1000);
  EXPECT_EQ(m.island().state(), StatusIslandState::error);
  EXPECT_FALSE(m.isLoading());

  auto n = deps();
  // Creating fails while opening still works, so there is a session that can be kept.
  n.calls.createSession = [](const TraceContext&, const std::string&) {
    return Future<ChatSession>::done(fail(CoreError::plain("no")));
  };
  ChatScreenModel& k = open(n);
  const auto before = k.session();
  QString snack;
  QObject::connect(&k, &ChatScreenModel::snack, [&](const QString& t, int) { snack = t; });
  ASSERT_TRUE(StartedCore::wait(k.createNewSession()));
  EXPECT_EQ(snack, "创建会话失败");
  // The old session stays in place when no new one could be made.
  EXPECT_EQ(k.session()->id, before->id);
}

TEST_F(ChatSessions, AnswersAfterTheScreenClosedChangeNothing) {
  ChatScreenModel& m = fresh();
  type(m, "查看迟到的回答");
  // Not awaited, so that the screen closes between the request and its answer.
  auto sent = m.sendMessage();
  const auto count = m.messages().size();
  m.close();
  // The future still completes after the closing; the answer is dropped without leaving the caller
  // waiting.
  ASSERT_TRUE(StartedCore::wait(sent));
  EXPECT_EQ(m.messages().size(), count);
  // Loading stays on, because a dropped answer touches no state at all.
  EXPECT_TRUE(m.isLoading());
  EXPECT_TRUE(logged("[Chat] response dropped, screen closed requestId="));
}

}  // namespace
}  // namespace vostrel::app::ai_test
