// The assistant's pure rules: protocol helpers, default creation and the offline parser.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/ctx.h"
#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/service/assistant/default_create.h"
#include "core/service/assistant/intent.h"
#include "core/service/assistant/protocol.h"

namespace vostrel::service {
namespace {

// Returns a context whose wall clock stands still at the given Unix milliseconds, so that "today"
// and due dates are the same on every run. The lambda holds ms by value, because the context
// outlives this call.
base::Ctx At(int64_t ms) {
  return domain::WithWallClock(base::Ctx(),
                               [ms] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)); });
}
// 2026-03-31 10:00 at UTC+8.
constexpr int64_t kMar31 = 1774922400000;

// One input and its expected output. The name becomes part of the test's name, so it must be
// unique within a table and hold just letters, digits or underscores.
struct TextCase {
  const char* name;
  std::string in;
  std::string want;
};

class ExtractJSONTable : public ::testing::TestWithParam<TextCase> {};
TEST_P(ExtractJSONTable, Unwraps) {
  EXPECT_EQ(ExtractJSON(GetParam().in), GetParam().want);
}
// Covers fences with and without the json tag, and text around them. An opening fence is removed
// even if no closing one follows, a lone fence leaves the empty string, and text without a fence
// is merely trimmed.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractJSONTable,
                         ::testing::Values(TextCase{"JsonFence", "```json\n{\"a\":1}\n```", "{\"a\":1}"},
                                           TextCase{"PlainFence", "  ```\n{\"a\":1}```  ", "{\"a\":1}"},
                                           TextCase{"FenceAlone", "```", ""},
                                           TextCase{"NoFenceTrimmed", "  {\"a\":1} \n", "{\"a\":1}"},
                                           TextCase{"NoClosingFence", "```json {\"a\":1}", "{\"a\":1}"},
                                           TextCase{"Short", "ab", "ab"}),
                         [](const auto& i) { return std::string(i.param.name); });

class FallbackTable : public ::testing::TestWithParam<TextCase> {};
// Whatever the text, the fallback gives back a message and nothing else: no actions and no source,
// so a broken reply can never trigger a change.
TEST_P(FallbackTable, TakesTheMessageAsWritten) {
  const auto r = ParseChatResponseFallback(GetParam().in);
  EXPECT_EQ(r.Message, GetParam().want);
  EXPECT_TRUE(r.Actions.empty());
  EXPECT_TRUE(r.Source.empty());
}
// The value is copied raw: an escaped quote does not end it, and \n stays two characters. In
// FirstCompleteOne the first "message" holds the number 3, so the search goes on to the nested
// string. A string that never closes counts as not found and gives the fixed reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackTable,
    ::testing::Values(TextCase{"EscapesKept", R"(oops {"message" : "a \"b\" \n c", "actions": [)",
                               R"(a \"b\" \n c)"},
                      TextCase{"FirstCompleteOne", R"({"message": 3, "x": {"message":"second"})", "second"},
                      TextCase{"Unterminated", R"({"message": "never closed)", std::string(kUnparsableReply)},
                      TextCase{"NoKey", "plain words", std::string(kUnparsableReply)}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Protocol, SanitizeAndSignatures) {
  // A backtick becomes a single quote and a newline becomes a space, so the input stays on one
  // line and cannot open a code fence in the prompt.
  EXPECT_EQ(SanitizePromptInput("a`b\nc"), "a'b c");
  domain::Action c{"create_task", "创建任务", {{"title", " 买菜 "}, {"due_date", "x"}}, false, 0};
  domain::Action m{"move_task", "移动任务", {{"task_uuids", {"b", "a"}}, {"parent_task_id", "p"}}, false, 0};
  // A create is identified by its trimmed title alone; the due date plays no part, so two creates
  // differing in that field count as the same action.
  EXPECT_EQ(ActionSignature(c), "create_task|买菜");
  // Other actions are identified by their whole parameters as JSON. Keys come out sorted, which
  // puts parent_task_id before task_uuids, while the array keeps its order: b, then a.
  EXPECT_EQ(ActionSignature(m), R"(move_task|{"parent_task_id":"p","task_uuids":["b","a"]})");
  // The move is passed first but comes out second: signatures are sorted before they are joined,
  // so the order in which the actions arrive does not matter.
  EXPECT_EQ(ActionsSignatureSet({m, c}), "create_task|买菜\n" + ActionSignature(m));
  EXPECT_EQ(ActionTitle(c), "买菜");
  // Without a title parameter the action's display label is used.
  EXPECT_EQ(ActionTitle(m), "移动任务");
}

TEST(Protocol, PromptNamesTheAppZoneDaysAndHint) {
  domain::SetAppOffsetMinutes(480);
  // 2026-03-31 23:30 at UTC+8 while UTC is still on the 31st, 15:30.
  const base::Ctx ctx = At(1774971000000);
  std::string p = BuildSystemPrompt(ctx);
  EXPECT_NE(p.find("当前时间: 2026-03-31 23:30"), std::string::npos);
  EXPECT_NE(p.find("用户时区: UTC+8"), std::string::npos);
  // Late evening is chosen because tomorrow then falls in the next month: the prompt must roll
  // from March 31 to April 1, counted in the app's zone.
  EXPECT_NE(p.find("今天是 2026-03-31，明天是 2026-04-01"), std::string::npos);
  EXPECT_EQ(p.find("## 当前意图提示"), std::string::npos);
  // The intent "other" adds nothing: the prompt must equal the one built without a hint, character
  // for character.
  EXPECT_EQ(BuildSystemPrompt(ctx.withValue(std::string(kIntentHintKey), std::string("other"))), p);
  const std::string share = BuildSystemPrompt(ctx.withValue(std::string(kIntentHintKey), std::string("parent_child_batch")));
  EXPECT_NE(share.find("shared_from_wechat"), std::string::npos);
  // The batch intent has its own hint text, so the usual "most likely" wording must not appear
  // beside it.
  EXPECT_EQ(share.find("最可能是"), std::string::npos);
  EXPECT_NE(BuildSystemPrompt(ctx.withValue(std::string(kIntentHintKey), std::string("move"))).find("\"move\""),
            std::string::npos);
  // 330 minutes is 5 hours 30. The search is for a substring, so it checks the sign and the whole
  // hours and says nothing about the minutes. For -300 the hours are -300 / 60 = -5.
  domain::SetAppOffsetMinutes(330);
  EXPECT_NE(BuildSystemPrompt(ctx).find("UTC+5"), std::string::npos);
  domain::SetAppOffsetMinutes(-300);
  EXPECT_NE(BuildSystemPrompt(ctx).find("UTC-5"), std::string::npos);
  // The offset is not carried by the context but set for the whole process, so it is put back to
  // UTC+8 for the tests that run later.
  domain::SetAppOffsetMinutes(480);
}

// An empty reason means that a task may be created from the text.
struct BlockCase {
  const char* name;
  std::string text;
  std::string reason;
};
class DefaultCreateTable : public ::testing::TestWithParam<BlockCase> {};
TEST_P(DefaultCreateTable, BlocksOrAllows) {
  // The two flags are fixed to "no write action yet" and "plain text", so that the verdict depends
  // on the words alone.
  EXPECT_EQ(DefaultCreateBlockReason(GetParam().text, false, true), GetParam().reason);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultCreateTable,
    ::testing::Values(BlockCase{"Empty", "  ", "empty"}, BlockCase{"OneCharacter", "买", "too-short"},
                      BlockCase{"GreetingWithMark", "你好！", "chitchat"}, BlockCase{"UpperOk", "OK", "chitchat"},
                      BlockCase{"GreetingCharsOnly", "谢谢大家", "chitchat"},
                      BlockCase{"NotAllGreetingChars", "早上好呀", ""},
                      BlockCase{"SevenGreetingChars", "谢谢谢谢谢谢谢", ""},
                      BlockCase{"BareInstruction", "创建一个待办吧", "bare-create-instruction"},
                      BlockCase{"LowerTodo", "todo", "bare-create-instruction"}, BlockCase{"UpperTodo", "TODO", ""},
                      BlockCase{"Query", "查看明天的会议", "signal:query"}, BlockCase{"Plan", "规划旅行", "signal:plan"},
                      BlockCase{"Vague", "那个事", "signal:vague"}, BlockCase{"Plain", "给妈妈打电话", ""},
                      BlockCase{"NamedCreate", "创建买菜", ""}),
    [](const auto& i) { return std::string(i.param.name); });

// The same text passes in the table above, so each reason here comes from the flag alone.
TEST(DefaultCreate, WriteActionsAndNonPlainInputBlockFirst) {
  EXPECT_EQ(DefaultCreateBlockReason("给妈妈打电话", true, true), "has-write-action");
  EXPECT_EQ(DefaultCreateBlockReason("给妈妈打电话", false, false), "not-plain-text");
}

// The injected title is the trimmed text, and the model's own message is replaced by one
// announcing the creation. For a blocked text, here a query, the function returns false and adds
// no action.
TEST(DefaultCreate, InjectsOneCreateTitledWithTheWords) {
  domain::ChatResponse r;
  r.Message = "好的";
  ASSERT_TRUE(MaybeInjectDefaultCreate(" 给妈妈打电话 ", true, r));
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_EQ(r.Actions[0].Type, "create_task");
  EXPECT_EQ(r.Actions[0].Params, model::Json({{"title", "给妈妈打电话"}}));
  EXPECT_EQ(r.Message, "正在为您创建任务：给妈妈打电话");
  domain::ChatResponse q;
  EXPECT_FALSE(MaybeInjectDefaultCreate("查看明天的会议", true, q));
  EXPECT_TRUE(q.Actions.empty());
}

TEST(DefaultCreate, ReferentialInstructionsTakeThePreviousUserMessage) {
  EXPECT_TRUE(IsReferentialCreateInstruction("用它建一个任务"));
  // The words refer back to something, but they do not ask for a task, so they are not a create
  // instruction.
  EXPECT_FALSE(IsReferentialCreateInstruction("用它作为标题"));
  EXPECT_FALSE(IsBareCreateInstruction("创建买菜"));
  std::vector<domain::ChatMessage> h(3);
  h[0].Role = "user";
  h[0].Content = " 整理会议纪要 ";
  h[1].Role = "assistant";
  h[1].Content = "好的";
  h[2].Role = "user";
  h[2].Content = "   ";
  // The search runs from the newest message back: the blank user message and the assistant's reply
  // are skipped, and the first message is taken, trimmed.
  EXPECT_EQ(ResolveCreateTitleFromHistory("用它建一个任务", h), "整理会议纪要");
  // This text names its own task, so the history is not consulted for a title.
  EXPECT_FALSE(ResolveCreateTitleFromHistory("给妈妈打电话", h));
  h[0].Content = "谢谢";
  // The earlier user message must itself be fit for a title. A thank-you is chat, so nothing is
  // returned.
  EXPECT_FALSE(ResolveCreateTitleFromHistory("创建一个待办吧", h));
}

// Points of 0 mean that the text named no effort.
struct IntentCase {
  const char* name;
  std::string text;
  std::string description;
  int dueDays;  // -1: none
  double points;
};
class TaskIntentTable : public ::testing::TestWithParam<IntentCase> {};
TEST_P(TaskIntentTable, ReadsDueDateAndPoints) {
  const base::Ctx ctx = At(kMar31);
  const auto p = ParseTaskIntent(ctx, GetParam().text);
  EXPECT_EQ(p.Intent, "create");
  EXPECT_EQ(p.Description, GetParam().description);
  EXPECT_EQ(p.Points, GetParam().points);
  if (GetParam().dueDays < 0) {
    EXPECT_FALSE(p.DueDate.has_value());
  } else {
    ASSERT_TRUE(p.DueDate.has_value());
    // Whole days are added to the clock's instant, so the time of day is kept: for one day,
    // 1774922400000 + 86400000 is April 1, 10:00 at UTC+8.
    EXPECT_EQ(p.DueDate->UnixMilli(), kMar31 + int64_t{GetParam().dueDays} * 86400000);
  }
}
// "人天" and "d" give points, while "天后" and "天内" give a due date and must leave the points at 0.
// "下下周" contains "下周", so the longer word has to win: 14 days, not 7. The matched words are cut
// out of the description whole; for "下周三" no stray "三" may remain. March 31, 2026 is a Tuesday, so
// the weekend's 5 days lead to Sunday, April 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskIntentTable,
    ::testing::Values(IntentCase{"Tomorrow", "帮我创建明天交报告", "交报告", 1, 0},
                      IntentCase{"PersonDays", "写周报 2人天", "写周报", -1, 2},
                      IntentCase{"DaysLaterIsADueDateOnly", "3天后完成报告", "完成报告", 3, 0},
                      IntentCase{"DaysWithinIsADueDateOnly", "5天内交材料", "交材料", 5, 0},
                      IntentCase{"WeekAfterNextBeatsNextWeek", "下下周开会", "开会", 14, 0},
                      IntentCase{"NextWednesdayWholeWord", "下周三开会", "开会", 7, 0},
                      IntentCase{"WeekendWord", "这周末打扫", "打扫", 5, 0},
                      IntentCase{"DecimalD", "修复 1.5d", "修复", -1, 1.5}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Offline, RepliesByKeywordRules) {
  domain::SetAppOffsetMinutes(480);
  const base::Ctx ctx = At(kMar31);
  auto r = GenerateOfflineResponse(ctx, "创建明天交报告", model::Json::object(), {});
  // The source marks the reply as made without the model.
  EXPECT_EQ(r.Source, "offline");
  EXPECT_EQ(r.Message, "好的，我来帮你创建任务: 交报告，截止日期: 2026-04-01");
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_EQ(r.Actions[0].Params["title"], "交报告");
  // The parameter is a full timestamp with the app's offset, while the message above shows just
  // the date.
  EXPECT_EQ(r.Actions[0].Params["due_date"], "2026-04-01T10:00:00+08:00");
  EXPECT_EQ(r.Actions[0].Params["points"], 0);

  r = GenerateOfflineResponse(ctx, "查看今天的待办", model::Json::object(), {});
  EXPECT_EQ(r.Message, "这是今天的任务：");
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_EQ(r.Actions[0].Type, "query_tasks");
  EXPECT_EQ(r.Actions[0].Params, model::Json({{"time_range", "today"}, {"status", "active"}}));

  EXPECT_TRUE(GenerateOfflineResponse(ctx, "怎么用", {}, {}).Message.starts_with("Vostrel 是一个"));
  // Moving needs to know which tasks are meant, so the offline reply asks for mentions and does
  // not guess.
  EXPECT_EQ(GenerateOfflineResponse(ctx, "把它作为A的子任务", {}, {}).Message,
            "请 #提及 要移动的任务和目标位置，我来帮你操作。");
  EXPECT_EQ(GenerateOfflineResponse(ctx, "你好", {}, {}).Message,
            "抱歉，我还没完全理解你的意思。你可以说\"帮我创建一个...任务\"或\"查看今天的任务\"。");
  // The text alone reads as a create instruction. The shared content in the context takes
  // precedence, since it cannot be parsed without the model.
  EXPECT_EQ(GenerateOfflineResponse(ctx, "创建一个", model::Json({{"shared_from_wechat", "x"}}), {}).Message,
            "AI 服务暂不可用，无法解析分享内容，请稍后重试。");
  // With no history there is no title to be found, so the reply asks for one. The same words with
  // an earlier user message create the task straight away.
  EXPECT_EQ(GenerateOfflineResponse(ctx, "创建一个待办吧", {}, {}).Message, "你想创建的任务具体是什么？");
  std::vector<domain::ChatMessage> h(1);
  h[0].Role = "user";
  h[0].Content = "整理会议纪要";
  r = GenerateOfflineResponse(ctx, "创建一个待办吧", {}, h);
  ASSERT_EQ(r.Actions.size(), 1u);
  EXPECT_EQ(r.Actions[0].Params["title"], "整理会议纪要");
}

TEST(Classify, HistoryLinesAndIntentWords) {
  // Five messages go in and four come out: m0, the oldest, is dropped. The last one is turned into
  // a system message so that all three role labels appear.
  std::vector<domain::ChatMessage> h(5);
  for (size_t i = 0; i < h.size(); ++i) {
    h[i].Role = i % 2 ? "assistant" : "user";
    h[i].Content = fmt::format("m{}", i);
  }
  h[4].Role = "system";
  EXPECT_EQ(RenderClassifyHistory(h), "【最近对话】\n助手: m1\n用户: m2\n助手: m3\n系统: m4\n\n");
  // An empty history gives no heading either, so the prompt carries no empty section.
  EXPECT_EQ(RenderClassifyHistory({}), "");
  EXPECT_EQ(ReadIntentWord(" Create \n"), "create");
  // Space and letter case are forgiven, punctuation is not: a word that does not match exactly
  // falls back to "other".
  EXPECT_EQ(ReadIntentWord("create."), "other");
  // The prompt ends on an open label, so that the model's natural continuation is the intent word
  // itself.
  EXPECT_TRUE(ClassifyPrompt({}, "写周报").ends_with("用户消息: 写周报\n\n意图类型:"));
}

}  // namespace
}  // namespace vostrel::service
