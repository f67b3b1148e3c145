// Sending, confirmed actions, multi-step runs, choices, skips and the list's bound.
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <nlohmann/json.hpp>

#include "tests/app/ai/chat_fixture.h"

namespace vostrel::app::ai_test {
namespace {

// Runs the chat model without widgets through sending, confirming, skipping and cancelling
// actions, and through trimming its list. A typical test sets the provider's answer with script(),
// sends a text, finds the resulting card with withActions() and confirms it with execute(); the
// script has to be in place before the send it answers. Outcomes are read from the messages, the
// run's state and the banner. Some tests put themselves between model and core by replacing
// entries of Deps::calls, either to record sends through recording() or to force failures.
class ChatSending : public ChatFixture {
 protected:
  // The first assistant message that carries actions.
  static const ChatMessage* withActions(const ChatScreenModel& m) {
    // Searches from the newest message back, so with several cards in the list the latest one is
    // returned. The pointer leads into the model's own list; tests that go on to change that list
    // copy the message first.
    for (auto it = m.messages().rbegin(); it != m.messages().rend(); ++it) {
      if (!it->actions.empty()) return &*it;
    }
    return nullptr;
  }
  // The outer optional tells whether the future came in time, the inner one whether the execution
  // as a whole succeeded. A single refused action still gives a result, with success false.
  static std::optional<std::vector<ChatExecuteResult>> execute(ChatScreenModel& m, const ChatMessage& msg) {
    return *StartedCore::wait(m.executeActions(msg.id, msg.actions));
  }
  // Records what each send carried, then makes the real call.
  struct Sent {
    std::string text;
    std::vector<Segment> segments;
    std::optional<std::string> intent;
  };
  // The vector is captured by reference and has to outlive the sends made through these deps.
  ChatScreenModel::Deps recording(std::vector<Sent>& sent) {
    auto d = deps();
    // Copied before the slot is replaced; otherwise the wrapper would call itself.
    auto real = d.calls.send;
    d.calls.send = [real, &sent](const TraceContext& ctx, const std::string& text, const std::vector<Segment>& s,
                                 std::int64_t id, const std::optional<std::string>& intent) {
      // Noted before the real call, so a send that fails afterwards is recorded as well.
      sent.push_back({text, s, intent});
      return real(ctx, text, s, id, intent);
    };
    return d;
  }
};

TEST_F(ChatSending, EmptyInputSendsNothingAndAFileAloneSendsItsName) {
  std::vector<Sent> sent;
  ChatScreenModel::Arguments args;
  ChatScreenModel& m = open(recording(sent), args);
  ASSERT_TRUE(StartedCore::wait(m.createNewSession()));
  // Blanks count as empty: neither a send nor a tap is recorded.
  type(m, "   ");
  ASSERT_TRUE(StartedCore::wait(m.sendMessage()));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(taps.empty());

  QTemporaryDir dir;
  const QString path = dir.filePath("notes.txt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("会议纪要：周五前交稿");
  // Closing flushes the content to disk before attachFile reads the path.
  f.close();
  ASSERT_TRUE(StartedCore::wait(m.attachFile(path.toStdString())));
  ASSERT_TRUE(m.pendingFile());
  ASSERT_TRUE(StartedCore::wait(m.sendMessage()));
  ASSERT_EQ(sent.size(), 1u);
  // With nothing typed, the message text is made from the file's name. The content travels in the
  // single file segment, and no empty text segment is added.
  EXPECT_EQ(sent[0].text, "[文件] notes.txt");
  ASSERT_EQ(sent[0].segments.size(), 1u);
  EXPECT_EQ(sent[0].segments[0].type, "file");
  EXPECT_EQ(sent[0].segments[0].fileContent, std::optional<std::string>("会议纪要：周五前交稿"));
  EXPECT_FALSE(m.pendingFile());
  EXPECT_EQ(taps, std::vector<std::string>{"btn-N4oP5qR6sT7uV8wX"});
  // The user bubble took the core's id; the answer came with its own.
  ASSERT_EQ(m.messages().size(), 2u);
  EXPECT_FALSE(m.messages()[0].id.starts_with("local-"));
  EXPECT_FALSE(m.messages()[1].id.starts_with("local-"));
  EXPECT_TRUE(std::any_of(crumbs.begin(), crumbs.end(), [](auto& c) { return c.starts_with("chat_ui_applied requestId="); }));
}

TEST_F(ChatSending, SegmentsGoFileFirstThenTheTaskThenTheMention) {
  std::vector<Sent> sent;
  Task mentioned = newTask("被提到的任务");
  ChatScreenModel::Arguments args;
  args.initialTaskContext = nlohmann::json{{"uuid", "ctx-uuid"}, {"title", "上下文任务"}, {"displayId", 4}};
  ChatScreenModel& m = open(recording(sent), args);
  // Opening with a task context already sends a message of its own. It is dropped here, so the
  // count of one below means the send under test.
  sent.clear();
  QTemporaryDir dir;
  QFile f(dir.filePath("a.md"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# 标题");
  f.close();
  ASSERT_TRUE(StartedCore::wait(m.attachFile(f.fileName().toStdString())));
  type(m, "查看 #");
  m.input();
  (void)m.onInputChanged(ChatInputValue::collapsed("查看 #", 4));
  timers.advance(150);
  ASSERT_TRUE(testing::waitUntil([&] { return m.mentionListShown(); }));
  // The place of the task among the candidates is not fixed, so it is found by uuid and turned
  // into the index that selectMention takes.
  auto it = std::find_if(m.mentionCandidates().begin(), m.mentionCandidates().end(),
                         [&](const Task& t) { return t.uuid() == mentioned.uuid(); });
  ASSERT_NE(it, m.mentionCandidates().end());
  m.selectMention(static_cast<int>(it - m.mentionCandidates().begin()));
  ASSERT_TRUE(StartedCore::wait(m.sendMessage()));
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> types;
  // Each segment becomes its type, a colon and its task uuid if it has one. One comparison thus
  // checks the order and which task stands where: the context task before the text, the mention
  // after it.
  for (const Segment& s : sent[0].segments) types.push_back(s.type + ":" + s.taskUuid.value_or(""));
  EXPECT_EQ(types, (std::vector<std::string>{"file:", "task_ref:ctx-uuid", "text:", "task_ref:" + mentioned.uuid()}));
}

TEST_F(ChatSending, AStepThatIsNotAllCreatesSendsTheSummaryAndTheLastStepEndsTheRun) {
  // A task that exists in the core, so that the update succeeds and the run can go on.
  Task target = newTask("要改的任务");
  ChatScreenModel& m = fresh();
  script(nlohmann::json{{"message", "先改状态"},
                        {"actions",
                         {{{"type", "update_task"},
                           {"description", "更新任务"},
                           {"params", {{"task_uuid", target.uuid()}, {"status", "in_progress"}}}}}},
                        {"done", false}}
             .dump());
  send(m, "查看并推进任务");
  // A reply with actions and done=false starts a run. It stands at step 1, and the card carries
  // the same number.
  ASSERT_TRUE(m.multiStepActive());
  EXPECT_EQ(m.currentStep(), 1);
  const ChatMessage* step = withActions(m);
  ASSERT_TRUE(step);
  EXPECT_EQ(m.flowMessageId(), step->id);
  EXPECT_EQ(step->stepNumber, std::optional<std::int64_t>(1));

  // Set before the actions are executed, because a successful update leads on to a follow-up send,
  // which this reply answers.
  script(R"({"message":"全部完成","actions":[],"done":true})");
  auto results = execute(m, *step);
  ASSERT_TRUE(results && results->front().success);
  // The execution's future ends with the results. The follow-up has a future of its own, and the
  // end of the run shows after that one.
  ASSERT_TRUE(StartedCore::wait(m.followUp()));
  const std::string input = lastChatInput();
  // The model is told of the outcome in words: the step number, the success and the title of the
  // updated task.
  EXPECT_NE(input.find("[系统] 步骤1 更新任务成功: 要改的任务"), std::string::npos) << input;
  // done=true without actions closes the run, which puts the step back to 0 and clears the message
  // it hung on.
  EXPECT_FALSE(m.multiStepActive());
  EXPECT_EQ(m.currentStep(), 0);
  EXPECT_FALSE(m.flowMessageId());
  // The reload put the stored history in place: no local ids are left.
  for (const ChatMessage& msg : m.messages()) EXPECT_FALSE(msg.id.starts_with("local-")) << msg.content;
}

// Needs no fixture, since the summary is a static function of the result and the step number.
TEST(ChatResultSummary, OneLinePerSuccessfulResult) {
  // Task and move are optional, because the summary's wording depends on which of them the result
  // carries.
  auto result = [](const char* type, std::optional<nlohmann::json> task, std::optional<nlohmann::json> move) {
    ChatExecuteResult r;
    r.action.type = type;
    if (task) r.task = Task::fromJson(*task);
    if (move) r.moveResult = MoveResult::fromJson(*move);
    r.success = true;
    return r;
  };
  // Differs from the next one in the display_id, which decides whether a number stands before the
  // title.
  const nlohmann::json numbered{{"id", 1}, {"uuid", "u"}, {"title", "写周报"}, {"display_id", 12}, {"created_at", 0}, {"updated_at", 0}};
  const nlohmann::json plain{{"id", 2}, {"uuid", "u"}, {"title", "写周报"}, {"created_at", 0}, {"updated_at", 0}};
  struct Case {
    ChatExecuteResult r;
    const char* line;
  };
  // For step 2 a task with display id 12 gives "#12" and its title, a task without one the title
  // alone, and no task at all ends the line after the success. A move tells its count and target.
  // delete_task has no wording of its own here, so its raw type name is used.
  const Case cases[] = {
      {result("create_task", std::nullopt, std::nullopt), "步骤2 创建任务成功"},
      {result("create_task", numbered, std::nullopt), "步骤2 创建任务成功: #12 写周报"},
      {result("create_task", plain, std::nullopt), "步骤2 创建任务成功: 写周报"},
      {result("move_task", std::nullopt, std::nullopt), "步骤2 移动任务成功"},
      {result("move_task", std::nullopt, nlohmann::json{{"moved_count", 3}, {"target_uuid", "p-1"}}),
       "步骤2 移动任务成功: 3个任务已移入 p-1"},
      {result("update_task", std::nullopt, std::nullopt), "步骤2 更新任务成功"},
      {result("update_task", plain, std::nullopt), "步骤2 更新任务成功: 写周报"},
      {result("delete_task", std::nullopt, std::nullopt), "步骤2 delete_task 执行成功"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatScreenModel::buildResultSummary(c.r, 2), c.line);
}

TEST_F(ChatSending, CreatesShareTheFirstTaskAndAllCreatesEndARunWithoutFollowUp) {
  ChatScreenModel& m = fresh();
  script(R"({"message":"好","actions":[{"type":"create_task","description":"创建任务","params":{"title":"买菜"}}],"done":false})");
  send(m, "买菜然后做饭");
  ASSERT_TRUE(m.multiStepActive());
  // The provider's count of chat requests is compared after the execution; an unchanged number
  // shows that no follow-up went out.
  const auto chatsBefore = provider().requests("chat").size();
  ASSERT_TRUE(execute(m, *withActions(m)));
  // The reply said done=false, yet a step made up of creates alone ends the run.
  EXPECT_FALSE(m.multiStepActive());
  EXPECT_EQ(provider().requests("chat").size(), chatsBefore);

  script(R"({"message":"三个任务","actions":[{"type":"create_task","params":{"title":"甲"}},{"type":"create_task","params":{"title":"乙"}},{"type":"create_task","params":{"title":"丙"}}],"done":true})");
  send(m, "新建甲乙丙三个任务");
  // Copied, because the execution and the reload below change the list it came from.
  const ChatMessage step = *withActions(m);
  ASSERT_EQ(step.actions.size(), 3u);
  auto results = execute(m, step);
  ASSERT_TRUE(results);
  const ChatMessage* done = nullptr;
  // The message is looked up again by id: the confirmed actions are in the model's list, while the
  // copy still holds the old ones.
  for (const ChatMessage& msg : m.messages()) {
    if (msg.id == step.id) done = &msg;
  }
  ASSERT_TRUE(done);
  // Three creates that share a uuid shrink to one entry in the set, which must be the uuid of the
  // first result's task.
  std::set<std::string> uuids;
  for (const ChatAction& a : done->actions) {
    EXPECT_TRUE(a.confirmed);
    EXPECT_TRUE(a.executedAt);
    uuids.insert(a.params().value("task_uuid", ""));
  }
  ASSERT_EQ(uuids.size(), 1u);
  ASSERT_TRUE(results->front().task);
  EXPECT_EQ(*uuids.begin(), results->front().task->uuid());
  EXPECT_TRUE(m.createdTaskJson().count(*uuids.begin()));

  // A reload keeps the created uuid on the stored create actions.
  ASSERT_TRUE(StartedCore::wait(m.loadMessages()));
  const ChatMessage* again = nullptr;
  for (const ChatMessage& msg : m.messages()) {
    if (msg.id == step.id) again = &msg;
  }
  ASSERT_TRUE(again);
  for (const ChatAction& a : again->actions) EXPECT_EQ(a.params().value("task_uuid", ""), *uuids.begin());
}

TEST_F(ChatSending, AFailedFirstResultShowsTheCountAndKeepsTheRun) {
  ChatScreenModel& m = fresh();
  // No task has this uuid, so the core answers with a failed result and the call itself still
  // succeeds.
  script(R"({"message":"改","actions":[{"type":"update_task","description":"更新任务","params":{"task_uuid":"nope","status":"done"}}],"done":false})");
  send(m, "查看并移动");
  ASSERT_TRUE(m.multiStepActive());
  const auto chatsBefore = provider().requests("chat").size();
  auto results = execute(m, *withActions(m));
  ASSERT_TRUE(results);
  ASSERT_FALSE(results->front().success);
  // The banner gives the number of failed results, here 1. The run stays open and nothing is sent
  // to the provider.
  EXPECT_EQ(m.successBanner(), std::optional<std::string>("1 个操作失败"));
  EXPECT_TRUE(m.multiStepActive());
  EXPECT_EQ(provider().requests("chat").size(), chatsBefore);
  // Two seconds are enough for the banner to clear itself.
  timers.advance(2000);
  EXPECT_FALSE(m.successBanner());
}

TEST_F(ChatSending, SkippingTheCurrentStepSendsSkipStepAndTheClosedCardSurvivesAReload) {
  std::vector<Sent> sent;
  ChatScreenModel& m = open(recording(sent));
  ASSERT_TRUE(StartedCore::wait(m.createNewSession()));
  script(R"({"message":"第一步","actions":[{"type":"update_task","description":"更新","params":{"title":"某任务"}}],"done":false})");
  send(m, "查看然后修改");
  const ChatMessage step = *withActions(m);
  ASSERT_EQ(m.flowMessageId(), step.id);
  ASSERT_TRUE(StartedCore::wait(m.skipStep(step.id)));
  ASSERT_FALSE(sent.empty());
  // A skip has no text of its own: the notice is the single segment, and the intent tells the core
  // what kind of message it is.
  EXPECT_EQ(sent.back().text, "");
  ASSERT_EQ(sent.back().segments.size(), 1u);
  EXPECT_EQ(sent.back().segments[0].text, std::optional<std::string>("[系统] 步骤1 用户跳过此步骤"));
  EXPECT_EQ(sent.back().intent, std::optional<std::string>("skip_step"));
  EXPECT_FALSE(m.multiStepActive());
  EXPECT_TRUE(logged("[SkipStep] metadata persisted messageId=" + step.id));

  ASSERT_TRUE(StartedCore::wait(m.loadMessages()));
  const ChatMessage* stored = nullptr;
  for (const ChatMessage& msg : m.messages()) {
    if (msg.id == step.id) stored = &msg;
  }
  // Read from the reloaded message, so the card's state comes from the stored history and not from
  // the model's memory.
  ASSERT_TRUE(stored && stored->metadataText);
  const auto meta = nlohmann::json::parse(*stored->metadataText);
  EXPECT_EQ(meta.value("card_state", ""), "skipped");
  EXPECT_EQ(meta.value("card_detail", ""), "已跳过");
}

TEST_F(ChatSending, ChoicesSendTheirTextOrRunTheirActionUnderALocalId) {
  std::vector<Sent> sent;
  ChatScreenModel& m = open(recording(sent));
  ASSERT_TRUE(StartedCore::wait(m.createNewSession()));
  ChatAction pick;
  pick.type = "ask_choice";
  // No chosen_action is given, so the choice goes out as a chat message.
  pick.paramsText = R"({"chosen_index":0,"chosen_text":"只看本周"})";
  // No message has the id "any"; a choice must work without finding its card.
  ASSERT_TRUE(StartedCore::wait(m.executeActions("any", {pick})));
  // Waits for loading on top of the future, so that the send started by the choice is over before
  // its record is read.
  ASSERT_TRUE(testing::waitUntil([&] { return !m.isLoading(); }));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().text, ". 只看本周");

  const auto before = m.messages().size();
  // With chosen_action the choice runs that action, using chosen_action_params as its parameters.
  pick.paramsText = R"({"chosen_action":"create_task","chosen_text":"创建周报","chosen_action_params":{"title":"写周报"}})";
  ASSERT_TRUE(StartedCore::wait(m.executeActions("any", {pick})));
  ASSERT_TRUE(testing::waitUntil([&] { return !m.isExecuting(); }));
  // Receipts and task cards of the core appear; no message carries the local-choice id.
  EXPECT_GT(m.messages().size(), before);
  // Asked of the core and not of the model, to show that the task was really made.
  auto tasks = ok(TaskFacade(core()).searchTasks(TraceContext::create(), "写周报"));
  ASSERT_TRUE(tasks);
  EXPECT_FALSE(tasks->empty());
}

TEST_F(ChatSending, OverSixtyMessagesDropToThirtyAndPagingGoesOnFromTheOldestKept) {
  ChatScreenModel& m = fresh();
  // Thirty sends make 60 messages, which is still within the bound. The user's message of the 31st
  // makes 61 and sets off the trimming.
  for (int i = 0; i < 31; ++i) send(m, QString("查看第 %1 项").arg(i));
  // The 31st send's user message made 61: the newest 30 stayed, then its reply came.
  ASSERT_EQ(m.messages().size(), 31u);
  // Counting all messages from 0, send i has its text at 2i and its reply at 2i + 1. Of 0 to 60
  // the newest 30 are 31 to 60, so the list begins with the reply to send 15.
  EXPECT_EQ(m.messages().front().content, "好的");
  EXPECT_EQ(m.oldestMessageId(), m.messages().front().id);
  EXPECT_TRUE(m.hasMoreHistory());
  const std::string oldestKept = m.messages().front().id;
  m.loadMoreHistory();
  ASSERT_TRUE(testing::waitUntil([&] { return !m.isLoadingMore(); }));
  ASSERT_EQ(m.messages().size(), 61u);
  EXPECT_EQ(m.messages()[30].id, oldestKept);
  // The 30 loaded messages come before the 31 kept ones. The last of them is number 30 in the
  // whole history, the user's text of send 15, so nothing is missing or doubled at the seam.
  EXPECT_EQ(m.messages()[29].content, "查看第 15 项");
}

TEST_F(ChatSending, FailuresOfTheCoreShowAsTheirReplyBannerOrNotice) {
  auto d = deps();
  d.calls.execute = [](const TraceContext&, std::int64_t, const std::vector<ChatAction>&, const std::string&) {
    return Future<ChatExecuteResponse>::done(fail(CoreError::timeout("Chat.ExecuteActions timed out")));
  };
  auto realSend = d.calls.send;
  // Captured by reference, so the same model can send normally first and fail later on.
  bool failFollowUp = false;
  d.calls.send = [&, realSend](const TraceContext& ctx, const std::string& text, const std::vector<Segment>& s,
                               std::int64_t id, const std::optional<std::string>& intent) {
    if (failFollowUp) return Future<ChatResponse>::done(fail(CoreError::rpc("boom")));
    return realSend(ctx, text, s, id, intent);
  };
  ChatScreenModel& m = open(d);
  ASSERT_TRUE(StartedCore::wait(m.createNewSession()));
  script(R"({"message":"一步","actions":[{"type":"update_task","params":{"title":"t"}}],"done":false})");
  send(m, "查看后修改");
  const ChatMessage step = *withActions(m);
  // The future does resolve, but to an empty optional, because the call as a whole failed.
  EXPECT_FALSE(*StartedCore::wait(m.executeActions(step.id, step.actions)));
  // A timeout shows as a message for the user, not as the core's own text.
  EXPECT_EQ(m.successBanner(), std::optional<std::string>("操作失败: 请求超时，请检查网络后重试"));
  timers.advance(1000);
  EXPECT_EQ(m.island().state(), StatusIslandState::error);
  // A failed execution must not mark the card as confirmed, and the run stays open with it.
  EXPECT_FALSE(withActions(m)->actions[0].confirmed);
  EXPECT_TRUE(m.multiStepActive());

  failFollowUp = true;
  // The skip finishes although its send fails. The failure ends the run, and the notice about it
  // is made by the model, hence its local id.
  ASSERT_TRUE(StartedCore::wait(m.skipStep(step.id)));
  EXPECT_FALSE(m.multiStepActive());
  EXPECT_EQ(m.messages().back().content, "抱歉，多步执行中发生错误，已终止。已完成的操作已保留。");
  EXPECT_TRUE(m.messages().back().id.starts_with("local-"));
}

TEST_F(ChatSending, CancelClosesTheCardAndCancellingTheRunAddsItsNotice) {
  ChatScreenModel& m = fresh();
  script(R"({"message":"一步","actions":[{"type":"update_task","params":{"title":"t"}}],"done":false})");
  send(m, "查看再改");
  const ChatMessage step = *withActions(m);
  // Cancelling a card marks its actions as confirmed without executing them, which closes the card
  // but leaves the run alone.
  m.cancelActions(step.id);
  EXPECT_TRUE(m.multiStepActive());
  EXPECT_TRUE(withActions(m)->actions[0].confirmed);
  m.cancelMultiStep();
  EXPECT_FALSE(m.multiStepActive());
  EXPECT_EQ(m.messages().back().content, "已取消多步操作。已完成的操作已保留。");

  // A suggest-create card without a handler of its own makes a real task when confirmed.
  const std::string id = m.messages().back().id;
  // Turns an existing message, here the cancel notice, into a card; the id stays the same.
  m.beginSuggestCreate(id, "建议的任务");
  const ChatMessage* card = withActions(m);
  ASSERT_TRUE(card && card->id == id);
  EXPECT_EQ(card->actions[0].description, "创建任务「建议的任务」");
  auto results = execute(m, *card);
  ASSERT_TRUE(results && results->front().success);
  // The search in the core proves a stored task, beyond what the results claim.
  EXPECT_FALSE(ok(TaskFacade(core()).searchTasks(TraceContext::create(), "建议的任务"))->empty());
}

TEST_F(ChatSending, LocalIdsNeverRepeatWithinOneMillisecond) {
  ChatScreenModel& m = fresh();
  m.cancelMultiStep();
  m.cancelMultiStep();
  std::set<std::string> ids;
  for (const ChatMessage& msg : m.messages()) ids.insert(msg.id);
  // A repeated id would be dropped by the set, so equal sizes mean distinct ids.
  EXPECT_EQ(ids.size(), m.messages().size());
  // Two calls this close can fall within one millisecond, where the time alone could not tell the
  // ids apart.
  EXPECT_NE(m.newLocalId(), m.newLocalId());
}

}  // namespace
}  // namespace vostrel::app::ai_test
