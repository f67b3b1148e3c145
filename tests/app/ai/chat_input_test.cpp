// The input's mentions and segments, candidate fetches, attached files, and the texts the
// screen copies.
#include <QFile>
#include <QTemporaryDir>

#include "tests/app/ai/chat_fixture.h"

namespace vostrel::app::ai_test {
namespace {

// Checks the chat input at three levels: the mention controller alone, edit by edit; the text
// built from an action card; and whole screens on the fixture's core, for candidates, attachments,
// copied selections and task navigation. taskOf() and kinds() turn tasks and segments into short
// literals for the controller tests. Where the order of answers matters, a test replaces one call
// in deps() with a promise it holds, opens the screen, and settles the promise by hand.
Task taskOf(const std::string& uuid, std::optional<int> display, const std::string& title, int id = 77) {
  nlohmann::json j{{"id", id}, {"uuid", uuid}, {"title", title}, {"created_at", 0}, {"updated_at", 0}};
  if (display) j["display_id"] = *display;
  return Task::fromJson(j);
}

// Flattens segments for comparison: text "看 " becomes "t:看 " and a mention of task 12 becomes
// "m:12". A mention without a display number would show as "m:-1".
std::vector<std::string> kinds(const ChatMentionController& c) {
  std::vector<std::string> out;
  for (const Segment& s : c.segments()) {
    out.push_back(s.type == "text" ? "t:" + s.text.value_or("") : "m:" + std::to_string(s.displayId.value_or(-1)));
  }
  return out;
}

// The controller through single edits, as the field pushes them.
TEST(ChatMentionControllerTable, EditsKeepTextSegmentsAndCaretInStep) {
  struct Step {
    const char* name;
    std::function<ChatMentionController::Outcome(ChatMentionController&)> edit;
    QString text;
    int caret;
    std::vector<std::string> segments;
    // nullopt means no query is open; an empty string means one is open with nothing typed after
    // the "#".
    std::optional<QString> query;
  };
  // Without a caret argument the caret goes to the end of the text. Offsets count UTF-16 units, so
  // each Chinese character here is one.
  auto typed = [](QString t, int c = -1) {
    return [t, c](ChatMentionController& m) { return m.change(ChatInputValue::collapsed(t, c < 0 ? int(t.size()) : c)); };
  };
  const Task t12 = taskOf("u12", 12, "写报告");
  // Offsets to follow the rows by: in "看 #1" the query is 2 to 4, which is what the choice
  // replaces. In "看 #12 写报告 吧" the mention runs from 2 to 9 and the text ends at 11.
  const std::vector<Step> steps{
      {"hash alone opens a query", typed("看 #"), "看 #", 3, {}, QString()},
      {"digits keep it open", typed("看 #1"), "看 #1", 4, {}, QString("1")},
      {"a letter closes it", typed("看 #1a"), "看 #1a", 5, {}, std::nullopt},
      {"back to digits", typed("看 #1"), "看 #1", 4, {}, QString("1")},
      {"choosing replaces the query",
       [&](ChatMentionController& m) { return m.insertMentionAt(2, 4, t12); },
       "看 #12 写报告", 9, {"t:看 ", "m:12"}, std::nullopt},
      {"typing after lands in a new text segment", typed("看 #12 写报告 吧"), "看 #12 写报告 吧", 11,
       {"t:看 ", "m:12", "t: 吧"}, std::nullopt},
      {"a click inside snaps right when coming from the left",
       [](ChatMentionController& m) {
         // This places the caret left of the mention. The side it comes from decides where the
         // next change snaps: from 1, a click at 5 lands on the mention's end, 9.
         m.change({"看 #12 写报告 吧", 1, 1, 1});
         return m.change({"看 #12 写报告 吧", 5, 5, 5});
       },
       // The query is read at the caret as clicked, before it moved.
       "看 #12 写报告 吧", 9, {"t:看 ", "m:12", "t: 吧"}, QString("12")},
      {"and left when coming from beyond",
       [](ChatMentionController& m) {
         m.change({"看 #12 写报告 吧", 11, 11, 11});
         // Offset 6 is inside the mention, and coming from 11 the caret lands on its start, 2. The
         // text before 6 is "看 #12 ", whose closing space ends the query, hence nullopt.
         return m.change({"看 #12 写报告 吧", 6, 6, 6});
       },
       "看 #12 写报告 吧", 2, {"t:看 ", "m:12", "t: 吧"}, std::nullopt},
      {"backspace after the mention takes it whole",
       [](ChatMentionController& m) {
         m.change({"看 #12 写报告 吧", 9, 9, 9});
         // The field has removed just "告", at 8. The controller answers by dropping all of 2 to 9,
         // which leaves "看 " and " 吧" as two unmerged segments, with two spaces in the text and
         // the caret at 2.
         return m.change(ChatInputValue::collapsed("看 #12 写报 吧", 8));
       },
       "看  吧", 2, {"t:看 ", "t: 吧"}, std::nullopt},
  };
  // One controller goes through all the steps, so each row starts from the state the row above
  // left; moving or removing a row changes what later ones test.
  ChatMentionController c;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    auto o = s.edit(c);
    EXPECT_EQ(c.text(), s.text);
    EXPECT_EQ(c.value().base, s.caret);
    EXPECT_EQ(kinds(c), s.segments);
    EXPECT_EQ(o.query, s.query);
  }
}

TEST(ChatMentionControllerTable, ForwardDeleteAndASecondMentionTurnTheFirstIntoText) {
  ChatMentionController c;
  c.change(ChatInputValue::collapsed("#", 1));
  c.insertMentionAt(0, 1, taskOf("u5", 5, "甲"));
  ASSERT_EQ(c.text(), "#5 甲");
  // Forward delete at the start removes only "#"; the rest stays as text.
  c.change(ChatInputValue::collapsed("5 甲", 0));
  // The mention is gone as a segment: what is left of its label is ordinary text.
  EXPECT_EQ(kinds(c), std::vector<std::string>{"t:5 甲"});

  ChatMentionController d;
  d.change(ChatInputValue::collapsed("#", 1));
  d.insertMentionAt(0, 1, taskOf("u5", 5, "甲"));
  // The text is six units long and the second "#" sits at 5, so the next insertion replaces 5 to
  // 6.
  d.change(ChatInputValue::collapsed("#5 甲 #", 6));
  // Without a display number the numeric id stands in.
  d.insertMentionAt(5, 6, taskOf("u9", std::nullopt, "乙", 41));
  EXPECT_EQ(d.text(), "#5 甲 #41 乙");
  // The first label stays in the text, but its segment is now plain text; only the newly chosen
  // task is a mention.
  EXPECT_EQ(kinds(d), (std::vector<std::string>{"t:#5 甲 ", "m:41"}));
}

class ChatInput : public ChatFixture {};

TEST_F(ChatInput, CandidatesComeAfterTheDebounceAndOnlyTheNewestQueryCounts) {
  Task a = newTask("候选甲");
  auto d = deps();
  // Holding the promises lets the test answer the searches in any order it likes.
  std::vector<Promise<std::vector<Task>>> pending;
  std::vector<std::string> queries;
  d.calls.searchTasks = [&](const TraceContext&, const std::string& q) {
    queries.push_back(q);
    pending.emplace_back();
    return pending.back().future();
  };
  // open() takes its deps by value, so the screen works on its own copy and later changes to d do
  // not reach it.
  ChatScreenModel& m = open(d);
  // A bare "#" does not go through searchTasks, as the queries checked below show. Its list
  // arrives from elsewhere in its own time, hence waitUntil after the timer.
  type(m, "#");
  timers.advance(149);
  EXPECT_FALSE(m.mentionListShown());
  timers.advance(1);
  ASSERT_TRUE(testing::waitUntil([&] { return m.mentionListShown(); }));
  EXPECT_LE(m.mentionCandidates().size(), 10u);

  type(m, "#1");
  timers.advance(150);
  type(m, "#12");
  // "#1" had its full 150 ms before "#12" was typed, so both searches are now out and unanswered.
  timers.advance(150);
  ASSERT_EQ(queries, (std::vector<std::string>{"1", "12"}));
  // The newer query is answered first with one task, then the older with three; a count of 1
  // proves the late answer was dropped.
  pending[1].resolve({a});
  pending[0].resolve({a, a, a});  // the slow "#1" answer
  EXPECT_EQ(m.mentionCandidates().size(), 1u);

  // Emptied so that index 0 is the next search made.
  pending.clear();
  queries.clear();
  type(m, "#123");
  type(m, "#1234");
  timers.advance(150);
  EXPECT_EQ(queries, std::vector<std::string>{"1234"});  // a change within 150 ms cancels the fetch
  pending[0].resolve({a, a});
  ASSERT_EQ(m.mentionCandidates().size(), 2u);

  // Arrows wrap, Escape hides, other keys are the field's.
  EXPECT_TRUE(m.handleMentionKey(ChatScreenModel::MentionKey::up));
  EXPECT_EQ(m.mentionIndex(), 1);
  EXPECT_TRUE(m.handleMentionKey(ChatScreenModel::MentionKey::down));
  EXPECT_EQ(m.mentionIndex(), 0);
  EXPECT_TRUE(m.handleMentionKey(ChatScreenModel::MentionKey::escape));
  EXPECT_FALSE(m.mentionListShown());
  // With the list hidden, even enter is left to the field.
  EXPECT_FALSE(m.handleMentionKey(ChatScreenModel::MentionKey::enter));

  // A failed fetch empties and hides the list.
  d.calls.searchTasks = nullptr;
  type(m, "#9");
  timers.advance(150);
  pending.back().reject(CoreError::plain("down"));
  EXPECT_FALSE(m.mentionListShown());
  EXPECT_TRUE(logged("[Chat] _fetchMentionCandidates failed: down"));
}

TEST_F(ChatInput, FilesAreReadThroughTheCoreCutOnAWholeCharacterOrRefused) {
  ChatScreenModel& m = open();
  QTemporaryDir dir;
  QFile big(dir.filePath("big.txt"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // 200,000 three-byte characters: 600,000 bytes.
  big.write(QString(200000, QChar(0x4E2D)).toUtf8());
  // Closed before attaching, so that the buffered bytes are on disk when the file is read.
  big.close();
  ASSERT_TRUE(StartedCore::wait(m.attachFile(big.fileName().toStdString())));
  ASSERT_TRUE(m.pendingFile());
  const std::string content = m.pendingFile()->fileContent.value_or("");
  // 512,000 is not a multiple of 3, so a cut at exactly that size would split a character. The two
  // bounds and the division by 3 together admit one size: 511,998 bytes, or 170,666 characters.
  EXPECT_LE(content.size(), 512000u);
  EXPECT_GE(content.size(), 511997u);
  EXPECT_EQ(content.size() % 3, 0u);
  // A split character would decode to a replacement character, whose three bytes would change the
  // size on the way back.
  EXPECT_TRUE(QString::fromUtf8(content.data(), qsizetype(content.size())).toUtf8().size() == qsizetype(content.size()));

  QString snack;
  QObject::connect(&m, &ChatScreenModel::snack, [&](const QString& t, int) { snack = t; });
  QFile exe(dir.filePath("tool.exe"));
  ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
  exe.write("MZ");
  exe.close();
  // A refusal still completes the future successfully; the user learns of it through the snack.
  ASSERT_TRUE(StartedCore::wait(m.attachFile(exe.fileName().toStdString())));
  EXPECT_TRUE(snack.startsWith("读取文件失败: ")) << snack.toStdString();
  EXPECT_TRUE(snack.contains(".exe")) << snack.toStdString();
  // The file attached before stays.
  EXPECT_EQ(m.pendingFile()->fileName, std::optional<std::string>("big.txt"));

  ASSERT_TRUE(StartedCore::wait(m.attachFile(std::string())));
  EXPECT_EQ(snack, "无法读取文件路径");
  m.clearPendingFile();
  EXPECT_FALSE(m.pendingFile());
}

TEST(ChatCopyTexts, ActionsAsText) {
  struct Case {
    const char* type;
    const char* description;
    const char* params;
    const char* line;
  };
  // Pairs of rows differ in one input: an empty due date drops its bracket, and a missing parent
  // title drops the target. An update is named by "#12" when it has a display number and by its
  // title in the row without one. A type with no wording of its own falls back to the description.
  const Case cases[] = {
      {"create_task", "", R"({"title":"写周报","due_date":"2026-03-05"})", "[任务卡片] 创建任务: 写周报 (截止: 2026-03-05)"},
      {"create_task", "", R"({"title":"写周报","due_date":""})", "[任务卡片] 创建任务: 写周报"},
      {"update_task", "更新任务状态", R"({"display_id":12,"status":"done"})", "[更新卡片] #12: 状态→done"},
      {"update_task", "更新任务", R"({"display_id":12})", "[更新卡片] #12"},
      {"update_task", "改到下周", R"({"title":"周会","due_date":"2026-03-09","points":2})",
       "[更新卡片] 周会: 截止日期→2026-03-09, Points→2, 改到下周"},
      {"move_task", "", R"({"task_uuids":["a","b"]})", "[任务卡片] 移动 2 个任务"},
      {"move_task", "", R"({"task_uuids":["a"],"parent_title":"项目"})", "[任务卡片] 移动 1 个任务至 项目"},
      {"search_tasks", "查找任务", "{}", "[卡片] 查找任务"},
  };
  for (const Case& c : cases) {
    ChatAction a;
    a.type = c.type;
    a.description = c.description;
    a.paramsText = c.params;
    EXPECT_EQ(ChatScreenModel::buildActionText(a).toStdString(), c.line);
  }
}

TEST_F(ChatInput, ASelectionIsCopiedOldestFirstAndTheSessionAsSummaryAndJson) {
  ChatScreenModel& m = fresh();
  for (int i = 0; i < 2; ++i) send(m, QString("查看记录 %1").arg(i));
  // Two sends give four messages, oldest first: question 0, its reply, question 1, its reply.
  ASSERT_EQ(m.messages().size(), 4u);
  // Entering the mode already selects this message, so two toggles make three. They are picked in
  // the order 3, 2, 0 but copied as 0, 2, 3.
  m.enterSelectionMode(m.messages()[3].id);
  m.toggleSelection(m.messages()[2].id);
  m.toggleSelection(m.messages()[0].id);
  EXPECT_EQ(m.selectedCount(), 3);
  EXPECT_EQ(m.selectedMessagesText().toStdString(),
            "--- 我 ---\n查看记录 0\n\n--- 我 ---\n查看记录 1\n\n--- AI助手 ---\n好的");
  // In selection mode the input takes nothing.
  type(m, "不会出现");
  EXPECT_TRUE(m.input().text().isEmpty());
  m.exitSelectionMode();
  EXPECT_FALSE(m.selectionMode());
  // Leaving the mode also drops the selection.
  EXPECT_EQ(m.selectedMessagesText(), "");

  const ChatSession& s = *m.session();
  EXPECT_EQ(m.sessionSummaryText().toStdString(),
            "会话 #" + std::to_string(s.id) + " · " + (s.title.empty() ? "新会话" : s.title) + "\nUUID: " + s.uuid);
  // ordered_json keeps the keys as written; plain json would sort them and hide a change of order.
  const auto j = nlohmann::ordered_json::parse(m.sessionJsonText().toStdString());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "uuid", "title", "created_at", "updated_at"}));
}

TEST_F(ChatInput, ASecondTaskTapDuringItsLookupOpensNoSecondPage) {
  Task t = newTask("要打开的任务");
  auto d = deps();
  // Left unresolved, this keeps the first navigation in flight while the second tap arrives.
  Promise<std::optional<Task>> lookup;
  d.calls.getTask = [&](const TraceContext&, const std::string&) { return lookup.future(); };
  ChatScreenModel& m = open(d);
  std::vector<std::string> opened;
  QObject::connect(&m, &ChatScreenModel::openTask, [&](const Task& task) { opened.push_back(task.uuid()); });
  auto first = m.navigateToTaskDetail(t.uuid());
  // The second call finishes although the lookup is still pending, since it returns without
  // waiting for it.
  ASSERT_TRUE(StartedCore::wait(m.navigateToTaskDetail(t.uuid())));
  EXPECT_TRUE(logged("[Chat] _navigateToTaskDetail skipped: already navigating to same task " + t.uuid()));
  lookup.resolve(t);
  // Resolving runs the rest of the first navigation at once, so it is ready without a wait.
  ASSERT_TRUE(first.ready());
  EXPECT_EQ(opened, std::vector<std::string>{t.uuid()});
  EXPECT_FALSE(m.navigatingToTask());
}

}  // namespace
}  // namespace vostrel::app::ai_test
