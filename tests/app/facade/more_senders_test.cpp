// The params of the remaining senders, as journaled at the fake core: message box, files,
// usage logs, maintenance, account and assistant calls.
#include <gtest/gtest.h>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/log_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app::more_sender_test {

using nlohmann::json;

// Runs a table of senders, one call per row, and compares the params journaled at the fake core
// with the row's JSON, so a missing, extra or renamed key fails that row. A row's lambda gets this
// bundle of facades, all built from one core, and the fixture's trace context; its result is
// dropped, so the test waits on the journal instead. The bundle is made after the core starts and
// dropped before it is torn down. A second, smaller suite scripts replies and checks how they are
// read.
struct Facades {
  UploadFacade uploads;
  LogFacade logs;
  SystemFacade system;
  AccountFacade account;
  AssistantFacade assistant;
  explicit Facades(CoreService& c) : uploads(c), logs(c), system(c), account(c), assistant(c) {}
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The plain char pointers need string literals, because rows are copied and kept
// until the tests run.
struct SenderCase {
  const char* name;
  std::function<void(Facades&, const TraceContext&)> call;
  const char* method;
  json params;
};

// FacadeFixture already is a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base. The leading `::` is needed because plain `testing` finds
// vostrel::testing here.
class MoreSenders : public testing::FacadeFixture, public ::testing::WithParamInterface<SenderCase> {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    facades = std::make_unique<Facades>(*core);
  }
  void TearDown() override {
    // The facades have to go while the core they were built from is still up.
    facades.reset();
    FacadeFixture::TearDown();
  }
  std::unique_ptr<Facades> facades;
};

TEST_P(MoreSenders, SendsExactlyTheseParams) {
  const auto& c = GetParam();
  c.call(*facades, ctx);
  ASSERT_TRUE(testing::waitUntil([&] { return calls(c.method) == 1; }));
  // Lets the answer come back before the body ends, so no call is open when the facades are
  // destroyed.
  ASSERT_TRUE(testing::waitUntil([&] { return testing::fakeCoreCount("outstanding") == 0; }));
  // Compares the whole object: key order does not matter, but one key too many fails.
  EXPECT_EQ(sent(c.method), c.params);
}

// Sets just the fields the update is expected to send. With the exact comparison, this also shows
// that the session's other fields, left at their defaults, stay out of the params.
ChatSession session() {
  ChatSession s;
  s.id = 4;
  s.uuid = "s4";
  s.title = std::string("T");  // moved in: GCC 12 misreads a one-letter literal assigned in place
  s.shareCard = ShareCard{"文字", "pending"};
  return s;
}

// Rows that pass few arguments pin the defaults, such as a limit of 200 for the message box, 50
// for request logs and 30 for rankings. An explicit limit of 0 is sent as 0 and not replaced. The
// same cursor {5, 6} travels as cursor_created_at and cursor_id for COS logs, but as before_ts and
// before_id for AI logs. The latency call takes the method before the module, so "Get", "Task"
// must arrive as module Task and method Get; swapping them would still compile.
INSTANTIATE_TEST_SUITE_P(
    Params, MoreSenders,
    ::testing::Values(
        SenderCase{"unread", [](auto& f, auto& c) { f.uploads.msgBoxUnreadCount(c); }, "MsgBox.UnreadCount",
                   json{{"owner_uuid", ""}}},
        SenderCase{"deleteMsg", [](auto& f, auto& c) { f.uploads.deleteMsgBox(c, {3, 4}); }, "MsgBox.Delete",
                   json{{"owner_uuid", ""}, {"ids", {3, 4}}}},
        SenderCase{"listMsg", [](auto& f, auto& c) { f.uploads.listMsgBox(c); }, "MsgBox.List",
                   json{{"owner_uuid", ""}, {"limit", 200}}},
        SenderCase{"deepLink", [](auto& f, auto&) { f.uploads.parseDeepLink("vostrel://task/1"); },
                   "Debug.ParseDeepLink", json{{"uri", "vostrel://task/1"}}},
        SenderCase{"readFile", [](auto& f, auto&) { f.uploads.readFileContent("/a.txt"); }, "File.ReadFileContent",
                   json{{"path", "/a.txt"}}},
        SenderCase{"navStats", [](auto& f, auto&) { f.logs.getNavLogStats(1, 2); }, "NavLog.GetStats",
                   json{{"since", 1}, {"until", 2}, {"top_n", 30}}},
        SenderCase{"cosLogs",
                   [](auto& f, auto&) { f.logs.listCosUploadLogs(LogQuery{.cursor = {5, 6}, .limit = 0, .since = 1, .until = 2}); },
                   "COS.ListUploadLogs",
                   json{{"since", 1}, {"until", 2}, {"limit", 0}, {"cursor_created_at", 5}, {"cursor_id", 6}}},
        SenderCase{"cosStats", [](auto& f, auto&) { f.logs.getCosUploadStats(3600000, 1, 2); }, "COS.GetUploadStats",
                   json{{"since", 1}, {"until", 2}, {"bucket_ms", 3600000}}},
        SenderCase{"aiLogs", [](auto& f, auto& c) { f.logs.listAIRequestLogs(c, LogQuery{.cursor = {5, 6}}); },
                   "AI.ListAIRequestLogs",
                   json{{"since", 0}, {"until", 0}, {"limit", 50}, {"before_ts", 5}, {"before_id", 6}}},
        SenderCase{"sceneTop", [](auto& f, auto& c) { f.logs.listAISceneTop(c, 1, StatsSort{}, 2); },
                   "AI.ListSceneTop", json{{"since", 1}, {"until", 2}, {"limit", 30}, {"sort", "count_desc"}}},
        SenderCase{"latency", [](auto& f, auto& c) { f.logs.listRpcLatencySeries(c, "Get", "Task", 1, 2); },
                   "RpcLog.LatencySeries", json{{"module", "Task"}, {"method", "Get"}, {"since", 1}, {"until", 2}}},
        SenderCase{"clearRpc", [](auto& f, auto& c) { f.logs.clearRpcLogs(c, 9); }, "RpcLog.Clear",
                   json{{"since", 9}}},
        SenderCase{"purgeLogs", [](auto& f, auto& c) { f.system.purgeChangeLogs(c, 30); }, "System.PurgeChangeLogs",
                   json{{"days", 30}}},
        SenderCase{"jobStatus", [](auto& f, auto& c) { f.system.purgeJobStatus(c, "j1"); }, "System.PurgeJobStatus",
                   json{{"job_uuid", "j1"}}},
        SenderCase{"inspect", [](auto& f, auto& c) { f.system.inspectDb(c, "/x.db"); }, "System.InspectDB",
                   json{{"db_path", "/x.db"}}},
        SenderCase{"inboxIdentity", [](auto& f, auto& c) { f.system.setInboxIdentity(c, "i1"); },
                   "System.SetInboxIdentity", json{{"uuid", "i1"}}},
        SenderCase{"verifyOtp", [](auto& f, auto& c) { f.account.verifyEmailOtp(c, "a@b", "123456"); },
                   "Auth.VerifyEmailOtp", json{{"email", "a@b"}, {"code", "123456"}}},
        SenderCase{"align", [](auto& f, auto& c) { f.account.identityAlignToAccount(c, "acc", "Ann"); },
                   "Identity.AlignToAccount", json{{"account_uuid", "acc"}, {"name", "Ann"}}},
        SenderCase{"revoke", [](auto& f, auto& c) { f.account.appSecretRevoke(c, "k1"); }, "AppSecret.Revoke",
                   json{{"uuid", "k1"}}},
        SenderCase{"updateSession", [](auto& f, auto& c) { f.assistant.updateSession(c, session()); },
                   "Session.Update",
                   json{{"id", 4}, {"uuid", "s4"}, {"title", "T"}, {"share_card", {{"text", "文字"}, {"status", "pending"}}}}},
        SenderCase{"deleteSessions", [](auto& f, auto& c) { f.assistant.batchDeleteSessions(c, {1, 2}); },
                   "Session.BatchDelete", json{{"ids", {1, 2}}}},
        SenderCase{"execute",
                   [](auto& f, auto& c) {
                     // Nothing sets confirmed, so it goes out as false, and the message id that
                     // was not passed goes out as an empty string.
                     ChatAction a;
                     a.type = "create";
                     a.description = "建任务";
                     // Held as JSON text but sent parsed: the core must get an object with a
                     // title, not a quoted string.
                     a.paramsText = R"({"title":"x"})";
                     f.assistant.chatExecuteActions(c, 4, {a});
                   },
                   "Chat.ExecuteActions",
                   json{{"session_id", 4},
                        {"actions", {{{"type", "create"}, {"description", "建任务"}, {"params", {{"title", "x"}}},
                                      {"confirmed", false}}}},
                        {"message_id", ""}}},
        SenderCase{"metadata", [](auto& f, auto& c) { f.assistant.chatUpdateMessageMetadata(c, "m1", json{{"k", 1}}); },
                   "Chat.UpdateMessageMetadata", json{{"message_id", "m1"}, {"metadata", {{"k", 1}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Its own suite without parameters; the base alone supplies the started core.
class MoreReplies : public testing::FacadeFixture {};

TEST_F(MoreReplies, FailuresThatReadAsNullAndStrictCounts) {
  // A local, so it is destroyed at the end of the body, before TearDown runs.
  UploadFacade uploads(*core);
  // A link the core refuses reads as a successful null, so a caller has to test for null and not
  // for an error.
  replyError("Debug.ParseDeepLink", "bad uri");
  EXPECT_TRUE(await(uploads.parseDeepLink("x")).value().is_null());
  // A good reply is handed on as it came, with its capitalised keys.
  reply("Debug.ParseDeepLink", json{{"Route", "task"}, {"Params", {{"ID", "1"}}}});
  EXPECT_EQ(await(uploads.parseDeepLink("x")).value()["Route"], "task");
  // An object without a size reads as 0.
  reply("File.GetLogSize", json::object());
  EXPECT_EQ(await(uploads.getLogSizeBytes()).value(), 0);
  // The unread count is stricter: an array fails instead of passing for zero. A null message list
  // fails too, unlike lists elsewhere that read null as empty.
  reply("MsgBox.UnreadCount", json::array());
  EXPECT_FALSE(await(uploads.msgBoxUnreadCount(ctx)));
  reply("MsgBox.List", nullptr);
  EXPECT_FALSE(await(uploads.listMsgBox(ctx)));
}

}  // namespace vostrel::app::more_sender_test
