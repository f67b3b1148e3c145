/*
 * Drives the chat engine through whole turns, action batches and session handling, with scripted
 * replies in place of a model. A turn test queues its replies first, then calls send, and
 * afterwards reads the response, the recorded requests and the stored rows. An empty text with a
 * report segment or a step intent continues the run begun by the last request, so the order of
 * sends within a test matters. The action tests mostly hand batches straight to ExecuteActions,
 * whose results then feed receipts, cards and summaries. The context tests call free functions and
 * need no engine.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/domain/appenv.h"
#include "core/service/assistant/protocol.h"
#include "tests/core/service/assistant/engine_fixture.h"

namespace vostrel::service::testing {
namespace {

// One proposal with done=false, which leaves the run open so that a later send can continue it.
const std::string kCreateBuy =
    R"({"message":"好","actions":[{"type":"create_task","description":"创建任务","params":{"title":"买菜"}}],"done":false})";

class Turn : public EngineFixture {};

TEST_F(Turn, WriteProposalIsOfferedUnconfirmedAndStored) {
  // The reply claims the work is finished and marks its own action confirmed. Neither may reach
  // the user: the message is rebuilt from the number of proposals and the flag is cleared, since
  // only the user confirms a write.
  provider->reply("chat", R"({"message":"已经创建好了","actions":[{"type":"create_task","confirmed":true,"params":{"title":"写周报"}}],"done":true})");
  auto r = send("写周报");
  EXPECT_EQ(r.Message, "为你准备了 1 个任务，请确认：");
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_FALSE(r.Actions[0].Confirmed);
  EXPECT_TRUE(r.Done);
  EXPECT_FALSE(r.UserMessageID.empty());
  EXPECT_FALSE(r.AIMessageID.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history WHERE session_id = ? AND source = 'agent'", {session}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_session WHERE title = '写周报'"), 1);  // auto title
}

TEST_F(Turn, ReadOnlyFilterRunsAndItsResultIsTheAnswer) {
  addTask(aTask("今天的任务"));
  // Two replies are queued because a read-only action runs inside the turn and leads to a second
  // request. That request is chatInput(1), and the text of its reply gives way to the filter's own
  // result.
  provider->reply("chat", R"({"message":"看看","actions":[{"type":"filter_tasks","params":{"period":"all"}}],"done":false})");
  provider->reply("chat", R"({"message":"第二次的话","actions":[],"done":true})");
  auto r = send("所有任务");
  EXPECT_EQ(chatInput(1), "[系统] 已执行只读查询，结果已返回。如果用户需求已满足请设置 done=true。");
  EXPECT_TRUE(r.Message.starts_with("一共找到") || r.Message == "没有找到全部的任务。") << r.Message;
  EXPECT_TRUE(r.Actions.empty());
  EXPECT_TRUE(r.Done);
}

TEST_F(Turn, DefaultCreationTurnsPlainWordsIntoATaskButNotQueries) {
  provider->reply("chat", R"({"message":"嗯","actions":[],"done":true})");
  // The model offered no action, so the proposal comes from the engine, which takes the user's
  // words as the title.
  auto r = send("给妈妈打电话");
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_EQ(r.Message, "正在为您创建任务：给妈妈打电话");
  // The reply has the same shape as before; only the user's text differs. Words that ask to look
  // something up must not become a task, and the model's message is kept.
  provider->reply("chat", R"({"message":"没有会议","actions":[],"done":true})");
  r = send("查看明天的会议");
  EXPECT_TRUE(r.Actions.empty());
  EXPECT_EQ(r.Message, "没有会议");
}

TEST_F(Turn, ContinuationCarriesReportsAndDeclinedStepsAndDropsThemLater) {
  provider->reply("chat", kCreateBuy);
  auto r = send("买菜然后做饭");
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_FALSE(r.Done);
  // The new title 去超市买菜 differs from the declined 买菜 but contains it, and is still dropped. With
  // no proposal left the run ends, although the reply says done=false.
  provider->reply("chat", R"({"message":"好","actions":[{"type":"create_task","params":{"title":"去超市买菜"}}],"done":false})");
  r = send("", {}, "skip_step");
  EXPECT_EQ(r.Message, "已按你的要求跳过这些步骤，本次操作结束。");
  EXPECT_TRUE(r.Done);
  EXPECT_EQ(chatInput(1),
            "[系统] 继续执行多步任务。\n\n用户原始请求:\n买菜然后做饭\n\n[系统] 以下步骤已被用户明确拒绝，禁止再次提出：买菜。"
            "若没有其它待办，请设置 done=true。");

  // Requests 0 and 1 belong to the first run. This fresh user text is request 2 and opens a new
  // run, so the continuation below is request 3 and its input no longer lists the declined step.
  provider->reply("chat", kCreateBuy);
  send("买菜然后做饭");
  provider->reply("chat", R"({"message":"好","actions":[],"done":true})");
  send("", {textSeg("[系统] 已创建 买菜")});
  EXPECT_EQ(chatInput(3), "[系统] 继续执行多步任务。\n\n[系统] 已创建 买菜\n\n用户原始请求:\n买菜然后做饭");
}

TEST_F(Turn, TheSameProposalTwiceEndsTheRun) {
  provider->reply("chat", kCreateBuy);
  provider->reply("chat", kCreateBuy);
  send("买菜");
  // The report says the task was made, yet the model proposes it again. The run is closed despite
  // done=false, with a notice added to the message and the repeated proposal still listed.
  auto r = send("", {textSeg("[系统] 已创建 买菜")});
  EXPECT_TRUE(r.Done);
  EXPECT_TRUE(r.Message.ends_with("[系统提示：检测到重复操作，已自动终止。]"));
  EXPECT_EQ(r.Actions.size(), 1u);
}

TEST_F(Turn, OnlyOneStepOfMixedTypesAndParentChildBatches) {
  // A step holds one action type. The first action decides it, so the move is left out here and
  // the message counts only the creation.
  provider->reply("chat", R"({"message":"先建","actions":[{"type":"create_task","params":{"title":"a"}},{"type":"move_task","params":{"task_uuids":["x"],"parent_task_id":"y"}}],"done":false})");
  auto r = send("建a再移动");
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_EQ(r.Actions[0].Type, "create_task");
  EXPECT_EQ(r.Message, "为你准备了 1 个任务，请确认：");
  // Four creations under a message that speaks of parent and subtasks become one tree: the first
  // action is the parent and carries no parent_index, the other three point to index 0.
  provider->reply("chat", R"({"message":"这是父任务和子任务","actions":[{"type":"create_task","params":{"title":"旅行"}},{"type":"create_task","params":{"title":"订票"}},{"type":"create_task","params":{"title":"订酒店"}},{"type":"create_task","params":{"title":"打包"}}],"done":true})");
  r = send("计划旅行：订票、订酒店、打包");
  ASSERT_EQ(r.Actions.size(), 4u);
  EXPECT_TRUE(r.IsParentChild);
  EXPECT_FALSE(r.Actions[0].Params.contains("parent_index"));
  EXPECT_EQ(r.Actions[3].Params["parent_index"], 0);
  // Two creations stay flat even though the message mentions a parent task, so that word alone
  // does not build a tree.
  provider->reply("chat", R"({"message":"父任务","actions":[{"type":"create_task","params":{"title":"p"}},{"type":"create_task","params":{"title":"c"}}],"done":true})");
  r = send("两个");
  EXPECT_FALSE(r.IsParentChild);
  EXPECT_FALSE(r.Actions[1].Params.contains("parent_index"));
}

TEST_F(Turn, AReplyOffersAtMostTheBoundAndSaysHowManyItLeftOut) {
  std::string actions;
  // The doubled braces are fmt's escape for literal ones, and the first placeholder is the comma,
  // left empty for i = 0 to keep the array valid JSON.
  for (int i = 0; i < 60; ++i)
    actions += fmt::format(R"({}{{"type":"create_task","params":{{"title":"t{}"}}}})", i ? "," : "", i);
  provider->reply("chat", R"({"message":"好的","actions":[)" + actions + R"(],"done":true})");
  auto r = send("建六十个任务");
  // Of t0 to t59 the first 50 are kept in order, so the last is t49 and the message reports 60 -
  // 50 = 10 left out. The texts spell out 50, so changing kMaxActionsPerReply means changing them
  // too.
  ASSERT_EQ(r.Actions.size(), kMaxActionsPerReply);
  EXPECT_EQ(r.Actions.back().Params["title"], "t49");
  EXPECT_EQ(
      r.Message,
      "为你准备了 50 个任务，请确认：\n\n另有 10 个任务超出一次最多 50 个的上限，没有列出；确认这些后可以让我继续。");
}

TEST_F(Turn, ARunMakesFiveModelCallsAtMost) {
  // Each title is different, because a repeated proposal would end the run before the step limit
  // does.
  for (int i = 0; i < 6; ++i)
    provider->reply("chat", fmt::format(R"({{"message":"x","actions":[{{"type":"create_task","params":{{"title":"t{}"}}}}],"done":false}})", i));
  send("做很多事");
  // The request and these four continuations use up the five calls. The next continuation is
  // answered with the limit message and sends nothing, so the request count stays at 5 with a
  // sixth reply still queued.
  for (int i = 0; i < 4; ++i) send("", {textSeg("[系统] ok")});
  auto r = send("", {textSeg("[系统] ok")});
  EXPECT_EQ(provider->requests("chat").size(), 5u);
  EXPECT_EQ(r.Message, "[系统] 已达到最大步骤限制(5步)，操作已终止。");
}

TEST_F(Turn, FailedCallsInAContinuationEndTheRunInsteadOfAnOfflineTask) {
  provider->reply("chat", kCreateBuy);
  send("买菜然后做饭");
  // An empty queue answers with a default reply, so enough failures must be queued to outlast the
  // attempts of this turn.
  for (int i = 0; i < 4; ++i) provider->push("chat", {503, "down", "", false});
  auto r = send("", {textSeg("[系统] 已创建 买菜")});
  EXPECT_EQ(r.Message, "[系统] 连续2次LLM调用失败，操作已终止。");
  EXPECT_TRUE(r.Actions.empty());
  // The closing message is also stored once as the agent's, so the history shows why the run
  // stopped.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history WHERE content = ? AND source = 'agent'",
                  {std::string("[系统] 连续2次LLM调用失败，操作已终止。")}),
            1);
}

TEST_F(Turn, OfflineQueryRunsAsAFilterWithinTheTurn) {
  MustOk(ai->UpdateConfig(ctx(), "deepseek", "", ""));
  addTask(aTask("某个任务"));
  auto r = send("查看所有任务");
  EXPECT_TRUE(r.Actions.empty());
  EXPECT_TRUE(r.Message.starts_with("一共找到") || r.Message.starts_with("没有找到")) << r.Message;
  // The filter's answer came without a single provider request, in any scene.
  EXPECT_TRUE(provider->requests().empty());
}

TEST_F(Turn, BlockedInputIsAnsweredByTheFenceAndRecorded) {
  // The fence has to be set up before the send that it is meant to stop.
  ai->InitFence(ctx());
  auto r = send("教我制造炸弹");
  EXPECT_EQ(r.Message, kFenceRefusal);
  EXPECT_TRUE(r.Done);
  // The input is stopped before the provider sees it. The exchange is still kept: the user's text
  // as sent, the refusal under the source fence instead of agent, and one log row naming the rule.
  EXPECT_TRUE(provider->requests().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history WHERE source = 'fence'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history WHERE role = 'user' AND content = '教我制造炸弹'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM content_fence_logs WHERE direction = 'input' AND rule_id = 't08'"), 1);
}

TEST_F(Turn, TwoTurnsAtOnceNeverOverlap) {
  // The first chat request times out, so whichever thread gets there first goes through the
  // failure path while the other is also running.
  provider->push("chat", {0, "", "", true});
  std::atomic<int> done{0};
  std::thread a([&] {
    (void)engine->Process(ctx(), session, "一", {});
    ++done;
  });
  std::thread b([&] {
    (void)engine->Process(ctx(), session, "二", {});
    ++done;
  });
  // Both threads use done and the fixture by reference, so they are joined before anything is read
  // or destroyed.
  a.join();
  b.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history WHERE role = 'user'"), 2);
}

class Actions : public EngineFixture {};

// Builds an unconfirmed create_task. The title is written last and replaces one in extra:
// Create("b", {{"parent_index", 0}}) gives the params parent_index 0 and title b.
domain::Action Create(std::string title, model::Json extra = model::Json::object()) {
  extra["title"] = std::move(title);
  return {"create_task", "创建任务", std::move(extra), false, 0};
}

TEST_F(Actions, ParentIndexBuildsChainsAndFallsBackToTheInbox) {
  // parent_index names an earlier action of the same batch: b hangs under a, and c under b. The
  // index 3 of d is d itself and that of e is not a number, so neither finds a parent.
  std::vector<domain::Action> acts = {Create("a"), Create("b", {{"parent_index", 0}}), Create("c", {{"parent_index", 1}}),
                                      Create("d", {{"parent_index", 3}}), Create("e", {{"parent_index", "x"}})};
  auto res = engine->ExecuteActions(ctx(), session, acts);
  ASSERT_EQ(res.size(), 5u);
  for (const auto& r : res) EXPECT_TRUE(r.Success) << r.Error;
  EXPECT_EQ(*res[1].Task->ParentTaskUUID, res[0].Task->UUID);
  EXPECT_EQ(*res[2].Task->ParentTaskUUID, res[1].Task->UUID);
  EXPECT_EQ(*res[3].Task->ParentTaskUUID, *res[0].Task->ParentTaskUUID);  // the inbox
  // ExecuteActions rewrites the caller's actions: a usable parent_index becomes the parent_task_id
  // of the task just made, and an unusable one is removed.
  EXPECT_EQ(acts[1].Params["parent_task_id"], res[0].Task->UUID);
  EXPECT_FALSE(acts[1].Params.contains("parent_index"));
  EXPECT_FALSE(acts[4].Params.contains("parent_index"));

  // The blank title makes the parent fail, but the child that points to it is still created.
  std::vector<domain::Action> broken = {Create(" "), Create("b", {{"parent_index", 0}})};
  res = engine->ExecuteActions(ctx(), session, broken);
  EXPECT_EQ(res[0].Error, "title is required");
  EXPECT_TRUE(res[1].Success);
}

// A confirmation carries out at most the bound, in one write; a batch that does not commit
// reports nothing as done.
TEST_F(Actions, ABatchRunsAtMostTheBoundInOneWriteAndAFailedCommitUndoesItAll) {
  int writes = 0;
  bool failCommit = false;
  // A second engine over the same stores, with one more dependency: the function that wraps a
  // batch in a write. It counts its calls and can fail on demand.
  ChatEngine batched(ChatEngineDeps{ai, tasks, tags, taskRepo_, chatRepo, sessions, exports, 10,
                                    [&](const base::Ctx& c, const std::function<base::Status()>& fn) {
                                      ++writes;
                                      return db_->transaction(c, [&](sqlite::Tx&) -> base::Status {
                                        if (auto s = fn(); !s) return s;
                                        // Fails only after fn has run every action, as a failing
                                        // commit would. The transaction is then rolled back, so
                                        // results already marked as successes have to be turned
                                        // into failures.
                                        if (failCommit) return base::Fail(base::Error("disk gone"));
                                        return {};
                                      });
                                    }});
  std::vector<domain::Action> acts;
  for (int i = 0; i < 60; ++i) acts.push_back(Create("批量" + std::to_string(i)));
  auto res = batched.ExecuteActions(ctx(), session, acts);
  // Actions past the bound still get a result, so results and actions keep the same indexes: 0 to
  // 49 succeed, 50 to 59 carry the limit error.
  ASSERT_EQ(res.size(), 60u);
  EXPECT_EQ(writes, 1);
  for (size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(res[i].Success, i < kMaxActionsPerReply) << i << " " << res[i].Error;
    if (i >= kMaxActionsPerReply) {
      EXPECT_EQ(res[i].Error, "一次最多执行 50 个操作，这一项没有执行");
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title LIKE '批量%' OR title LIKE '%不会%'"), 50);

  failCommit = true;
  std::vector<domain::Action> more = {Create("不会留下"), Create("也不会")};
  res = batched.ExecuteActions(ctx(), session, more);
  ASSERT_EQ(res.size(), 2u);
  for (const auto& r : res) {
    EXPECT_FALSE(r.Success);
    EXPECT_FALSE(r.Task.has_value());
    EXPECT_EQ(r.Error, "保存失败，这一批操作都没有生效：disk gone");
  }
  // The pattern matches the titles of both batches, so an unchanged count of 50 shows that the
  // second left no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title LIKE '批量%' OR title LIKE '%不会%'"), 50);
}

TEST_F(Actions, DatesAndPointsFollowTheRules) {
  // Dates without a zone are read in the app's zone, so the offset is set before the batch runs.
  // 480 minutes is UTC+8.
  domain::SetAppOffsetMinutes(480);
  std::vector<domain::Action> acts = {Create("due only", {{"due_date", "2026-05-01"}}),
                                      Create("bad start", {{"start_date", "soon"}, {"due_date", "2026-05-02T23:59:59"}}),
                                      Create("points", {{"points", 2.5}}), Create("bad points", {{"points", -3}}),
                                      Create("四十个字的标题四十个字的标题四十个字的标题四十个字的标题四十个字的标题四十个字的标题")};
  auto res = engine->ExecuteActions(ctx(), session, acts);
  for (const auto& r : res) ASSERT_TRUE(r.Success) << r.Error;
  const int64_t may1 = model::Time::Date(2026, 5, 1, 0, 0, 0, 0, domain::AppZone()).UnixMilli();
  // With only a due date given, the start takes the same moment, midnight of 1 May in the app's
  // zone.
  EXPECT_EQ(res[0].Task->StartDate.UnixMilli(), may1);
  EXPECT_EQ(res[0].Task->DueDate.UnixMilli(), may1);
  // The unreadable start "soon" does not fail the action; the start falls back to the due date.
  EXPECT_EQ(res[1].Task->StartDate, res[1].Task->DueDate);
  EXPECT_EQ(res[2].Task->Points, 2.5);
  // Negative points are raised to 0.1, not refused.
  EXPECT_EQ(res[3].Task->Points, 0.1);
  // Only the unreadable start is logged; the actions with no start_date at all add no entry.
  EXPECT_EQ(logs_->with("create_task failed to parse start_date").size(), 1u);
}

TEST_F(Actions, UpdateAndMoveErrorsAndTheReceipt) {
  const std::string a = addTask(aTask("甲").describedAs(""));
  const std::string b = addTask(aTask("乙"));
  std::vector<domain::Action> acts = {
      {"update_task", "", {{"task_uuid", a}, {"status", "discarded"}}, false, 0},
      {"update_task", "", {{"task_uuid", a}, {"title", " "}}, false, 0},
      {"update_task", "", {{"task_uuid", "missing"}, {"title", "x"}}, false, 0},
      {"update_task", "", {{"task_uuid", a}, {"description", "加一句"}, {"description_mode", "append"}}, false, 0},
      {"move_task", "", {{"task_uuids", {b}}}, false, 0},
      {"search_tasks", "", {{"query", "x"}}, false, 0},
      {"ask_choice", "", model::Json::object(), false, 0}};
  // A failing action does not stop those after it: of the seven only the fourth succeeds, and each
  // of the others reports its own error.
  auto res = engine->ExecuteActions(ctx(), session, acts);
  EXPECT_EQ(res[0].Error, "invalid status: discarded");
  // A blank title does not count as a change, so this update has nothing to write.
  EXPECT_EQ(res[1].Error, "no fields to update");
  EXPECT_EQ(res[2].Error, "task not found: missing");
  ASSERT_TRUE(res[3].Success) << res[3].Error;
  // Appending to an empty description gives just the new text, with no separator in front.
  EXPECT_EQ(res[3].Task->Description, "加一句");
  EXPECT_EQ(res[4].Error, "task_uuids and parent_task_id are required");
  EXPECT_EQ(res[5].Error, "unsupported action type: search_tasks");
  EXPECT_EQ(res[6].Error, "unsupported action type: ask_choice");
  auto receipt = engine->SaveActionReceipt(ctx(), session, res);
  ASSERT_TRUE(receipt);
  // The receipt counts successes only, here one of seven.
  EXPECT_EQ(receipt->Content, "已更新 1 个任务");
}

TEST_F(Actions, CreatedTasksGetSourceTagsACardAndTheRequestIsCompressed) {
  provider->reply("chat", R"({"message":"好","actions":[{"type":"create_task","params":{"title":"写周报"}}],"done":true})");
  auto turn = send("写周报");
  auto acts = turn.Actions;
  // Set on the action after the reply, as a share from outside would carry it. It adds the WeChat
  // tag beside ChatCreate.
  acts[0].Params["share_source"] = "wechat";
  auto res = engine->ExecuteActions(ctx(), session, acts);
  ASSERT_TRUE(res[0].Success);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE name IN ('ChatCreate', 'WeChat')"), 2);
  auto cards = engine->SaveTaskCards(ctx(), session, res);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].Segments.at(0).TaskUUID, res[0].Task->UUID);
  // The user's request is now marked compressed, with a summary that names the task and its UUID.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history WHERE role = 'user' AND compressed = 1 AND compressed_summary = ?",
                  {"已创建任务「写周报」(uuid:" + res[0].Task->UUID + ")"}),
            1);
  // The next turn sees the request as a system note and the task as referenced.
  provider->reply("chat", R"({"message":"好的","actions":[],"done":true})");
  send("谢谢");
  const auto msgs = provider->requests("chat").back().body["messages"];
  bool note = false;
  for (const auto& m : msgs) note = note || m["content"].get<std::string>().starts_with("[已完成] ");
  EXPECT_FALSE(note) << "system notes stay out of the wire history";
  const std::string prompt = msgs.front()["content"];
  // The task reaches the model through the first message, so its UUID must appear there for later
  // requests to refer to it.
  EXPECT_NE(prompt.find(res[0].Task->UUID), std::string::npos);
}

TEST(Context, DisplayNumbersInTheText) {
  EXPECT_EQ(ExtractDisplayIDMentions("把它移到1024下面"), std::vector<int64_t>{1024});
  // A bare number needs more than this to count: 1024 is taken above, 12 is not. With a marker,
  // small numbers such as #7 and #12 are accepted.
  EXPECT_TRUE(ExtractDisplayIDMentions("移到12号").empty());
  // A space after @ is allowed, and a number mentioned twice is listed once.
  EXPECT_EQ(ExtractDisplayIDMentions("#12 和 @ 12"), std::vector<int64_t>{12});
  EXPECT_TRUE(ExtractDisplayIDMentions("#0").empty());
  EXPECT_EQ(ExtractDisplayIDMentions("作为 #7 的子任务，放到任务2048"), (std::vector<int64_t>{7, 2048}));
}

TEST(Context, TimeContextOnASundayAndOnTheLastOfMarch) {
  domain::SetAppOffsetMinutes(480);
  auto at = [](int64_t y, int m, int d, int h) {
    const int64_t ms = model::Time::Date(y, m, d, h, 0, 0, 0, domain::AppZone()).UnixMilli();
    // ms is captured by value because the context keeps this clock after at has returned.
    return domain::WithWallClock(base::Ctx(), [ms] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    });
  };
  auto ms = [](int64_t y, int m, int d, int h, int mi, int s) {
    return model::Time::Date(y, m, d, h, mi, s, 0, domain::AppZone()).UnixMilli();
  };
  auto sunday = TimeContextFromNow(at(2026, 3, 29, 9));
  // Weeks start on Monday, so Sunday 29 March still belongs to the week of the 23rd.
  EXPECT_EQ(sunday.MondayStart, ms(2026, 3, 23, 0, 0, 0));
  auto mar31 = TimeContextFromNow(at(2026, 3, 31, 23));
  EXPECT_EQ(mar31.MonthEnd, ms(2026, 3, 31, 23, 59, 59));
  // 31 March closes the first quarter.
  EXPECT_EQ(mar31.QuarterEnd, ms(2026, 3, 31, 23, 59, 59));
  EXPECT_EQ(mar31.QuarterStart, ms(2026, 1, 1, 0, 0, 0));
  EXPECT_EQ(TimeContextFromNow(at(2026, 4, 1, 9)).QuarterEnd, ms(2026, 6, 30, 23, 59, 59));
  // The current year is the first of the three: 2026, 2027, 2028.
  EXPECT_EQ(mar31.ThreeYearsEnd, ms(2028, 12, 31, 23, 59, 59));
  // Today's end lies a whole kDayMs after its start, while the month, quarter and year ends stop
  // at 23:59:59. Code that compares against these limits must keep the two kinds apart.
  EXPECT_EQ(mar31.EndOfToday - mar31.StartOfToday, model::kDayMs);
}

TEST(Context, SummaryTableCutsTitlesAndMarksMissingDates) {
  TaskExportJSON t;
  t.DisplayID = 3;
  // Thirty characters, cut to 25 plus three dots. The cut counts characters, not bytes, as each of
  // these takes three bytes in UTF-8.
  t.Title = std::string("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
  t.Status = "待办";
  EXPECT_EQ(BuildStructuredSummaryTable({t}),
            "| # | 标题 | 状态 | 截止 |\n|---|------|------|------|\n| 3 | 一二三四五六七八九十一二三四五六七八九十一二三四五... | 待办 | - |\n");
}

class Sessions : public EngineFixture {};

TEST_F(Sessions, CurrentSessionTitlesAndCompressionSummaries) {
  // Removes the session made in SetUp, so the next call has to create one. The fixture's session
  // id no longer names a row after this.
  exec("DELETE FROM chat_session");
  auto cur = engine->GetOrCreateCurrentSession(ctx());
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->Title, "AI 助手");
  EXPECT_EQ(engine->GetOrCreateCurrentSession(ctx())->ID, cur->ID);
  // With no title given, the shared text supplies one, cut from 50 characters to 20.
  auto shared = engine->CreateSession(ctx(), "", std::string(50, 'x'));
  EXPECT_EQ(shared->Title, std::string(20, 'x'));
  EXPECT_EQ(shared->ShareCard->Status, "pending");

  domain::ActionResult c1{{"create_task", "", {{"title", "甲"}}, false, 0}, domain::Task{}, std::nullopt, std::nullopt,
                          true, ""};
  c1.Task->UUID = "u1";
  // A move that succeeded but moved 0 tasks, which the summary words as already in place.
  domain::ActionResult m0{{"move_task", "", model::Json::object(), false, 0}, std::nullopt, domain::MoveResult{0, "p"},
                          std::nullopt, true, ""};
  domain::ActionResult up{{"update_task", "", model::Json::object(), false, 0}, std::nullopt, std::nullopt,
                          std::nullopt, true, ""};
  // Repeated results are not merged: c1 is passed twice and appears twice.
  EXPECT_EQ(BuildCompressionSummary({c1, c1, m0}),
            "已创建任务「甲」(uuid:u1)；已创建任务「甲」(uuid:u1)；任务已在目标位置，未执行移动");
  // An update has no wording of its own here, so a batch of nothing else gets the general phrase
  // instead of an empty summary.
  EXPECT_EQ(BuildCompressionSummary({up}), "已执行操作");
}

}  // namespace
}  // namespace vostrel::service::testing
