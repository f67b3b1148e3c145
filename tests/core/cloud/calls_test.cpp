/*
 * Runs the cloud calls and the transport above them against a fake server and checks both
 * directions: what is sent and which answers are accepted. fake.script queues an answer for a
 * method, while fake.calls and fake.count show what arrived, so a case can prove that a request
 * was refused before sending. The cases cover push and pull checks, the account and maintenance
 * calls, the token and client details SrvrpcTransport adds, and the absence of secrets from the
 * log.
 */
#include "core/cloud/calls.h"

#include <gtest/gtest.h>

#include "core/cloud/transport.h"
#include "tests/core/cloud/fixture.h"
#include "tests/core/domain/log_capture.h"

namespace vostrel::cloud {
namespace {

using fakes::Reply;
using testing::CloudTest;

// Drops the value and keeps success or error, so pushes and pulls, whose result types differ, fit
// the single Status in the loop below.
template <class T>
base::Status Done(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return {};
}

// Builds a task that passes the checks made before sending; field_hlc repeats the three parts of
// hlc as dotted text. Cases then break one thing at a time.
PushTask GoodTask(std::string uuid) {
  PushTask t;
  t.uuid = std::move(uuid);
  t.hlc = {1718000000000, 0, "n"};
  t.client_change_id = "cid-" + t.uuid;
  t.field_hlc = {{"title", "1718000000000.0.n"}};
  t.fields = {{"title", "t"}};
  return t;
}

TEST_F(CloudTest, PushPreChecksFailBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void(PushTask&)> spoil;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no uuid", [](PushTask& t) { t.uuid = ""; }, R"(tasks[1] (uuid=""): uuid 为空)"},
      {"no change id", [](PushTask& t) { t.client_change_id = ""; },
       R"(tasks[1] (uuid="b"): client_change_id 为空（幂等闸的键，空串会让重复批次被静默吞）)"},
      {"zero stamp", [](PushTask& t) { t.hlc.ms = 0; }, R"(tasks[1] (uuid="b"): hlc.ms = 0 非正)"},
      {"bad field stamp", [](PushTask& t) { t.field_hlc["title"] = "1.x.n"; }, R"(tasks[1] (uuid="b"): 字段 title: )"},
      {"no fields", [](PushTask& t) { t.fields = Json::object(); }, R"(tasks[1] (uuid="b"): fields 为空)"},
  };
  for (const auto& c : cases) {
    PushRequest req;
    req.tasks = {GoodTask("a"), GoodTask("b")};
    // The second task is spoiled, so the message must name index 1 and the checks must go past a
    // good first task. An emptied uuid is shown as "", the others as "b".
    c.spoil(req.tasks[1]);
    auto r = PushTasks(ctx, "tok", req);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().message().starts_with(c.text)) << c.name << ": " << r.error().message();
  }
  // Nothing arrived, not even the good task a: one bad task stops the whole request.
  EXPECT_EQ(fake.count(), 0u);
}

TEST_F(CloudTest, AnswersKeepMissingNullAndEmptyListsApart) {
  struct Case {
    const char* method;
    Json data;
    std::string error;  // empty: accepted
  };
  // An empty list is a real answer, while a missing or null one makes the answer incomplete. Edge
  // lists are demanded only if edge_supported is true; false or absent is accepted without them.
  // Json::array() is spelled out because empty braces would not make a list.
  const std::vector<Case> cases = {
      {"Task.Push", {{"accepted", Json::array()}, {"rejected", Json::array()}}, ""},
      {"Task.Push", {{"accepted", Json::array()}}, "服务端返回的同步结果不完整: accepted / rejected 缺席"},
      {"Task.Push", {{"accepted", Json::array()}, {"rejected", nullptr}}, "服务端返回的同步结果不完整: accepted / rejected 缺席"},
      {"Task.Push", {{"accepted", {{{"uuid", ""}}}}, {"rejected", Json::array()}}, "服务端返回的同步结果不完整: accepted 里有空 uuid"},
      {"Task.Push", {{"accepted", Json::array()}, {"rejected", {{{"uuid", "a"}}}}}, "服务端返回的同步结果不完整: rejected 条目缺 uuid 或 reason"},
      {"Task.Push", {{"accepted", Json::array()}, {"rejected", Json::array()}, {"edge_supported", true}, {"edge_accepted", Json::array()}},
       "服务端返回的同步结果不完整: edge_supported=true 但 edge_accepted / edge_rejected 缺席"},
      {"Task.Push", nullptr, "服务端返回的同步结果不完整: data 为空"},
      {"Task.Pull", {{"tasks", Json::array()}}, ""},
      {"Task.Pull", {{"tasks", nullptr}}, "服务端返回的同步结果不完整: tasks 缺席"},
      {"Task.Pull", {{"tasks", Json::array()}, {"edge_supported", false}}, ""},
      {"Task.Pull", {{"tasks", Json::array()}, {"edge_supported", true}}, "服务端返回的同步结果不完整: edge_supported=true 但 edges 缺席"},
      {"Task.Pull", {{"tasks", {{{"uuid", "a"}, {"field_hlc", {{"title", "1.x.n"}}}}}}}, "服务端返回的同步结果不完整: 字段 title: "},
      {"Task.Pull", {{"tasks", "no"}}, "服务端返回的同步结果不完整: data 解析失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    fake.script(c.method, Reply::Ok(c.data));
    // The std::string makes this a comparison of contents; two const char pointers would be
    // compared by address.
    base::Status s = c.method == std::string("Task.Push") ? Done(PushTasks(ctx, "tok", PushRequest{}))
                                                          : Done(PullTasks(ctx, "tok", PullRequest{}));
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().message();
    } else {
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().message().starts_with(c.error)) << s.error().message();
      EXPECT_TRUE(s.error().is(ErrIncompleteTaskSync));
    }
  }
}

TEST_F(CloudTest, AccountAnswersAreCheckedAsEachCallNeeds) {
  // Queued answers are used in order: null data and a wait of 0 both fall back to 60 seconds, and
  // 30 is taken as it is.
  fake.script("Auth.RequestLoginEmailOtp", Reply::Ok(nullptr));
  fake.script("Auth.RequestLoginEmailOtp", Reply::Ok({{"resend_after_s", 0}}));
  fake.script("Auth.RequestLoginEmailOtp", Reply::Ok({{"resend_after_s", 30}}));
  EXPECT_EQ(RequestLoginEmailOtp(ctx, "a@x.cn").value(), 60);
  EXPECT_EQ(RequestLoginEmailOtp(ctx, "a@x.cn").value(), 60);
  EXPECT_EQ(RequestLoginEmailOtp(ctx, "a@x.cn").value(), 30);

  auto blank = UpdateAccountName(ctx, "tok", "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "用户名不能为空");
  EXPECT_EQ(fake.count("Auth.UpdateName"), 0u);
  fake.script("Auth.UpdateName", Reply::Ok({{"name", ""}}));
  EXPECT_TRUE(UpdateAccountName(ctx, "tok", "x").error().is(ErrBadAccountNameResponse));

  fake.script("Wx.Exchange", Reply::Ok({{"open_id", "o"}, {"registered", false}}));
  // An unregistered identity comes without a token, and that is accepted; without open_id even a
  // registered one is refused.
  auto wx = ExchangeWechatCode(ctx, "code", "");
  ASSERT_TRUE(wx);
  EXPECT_EQ(wx->registered, false);
  EXPECT_TRUE(wx->token.empty());
  fake.script("Wx.Exchange", Reply::Ok({{"registered", true}}));
  EXPECT_EQ(ExchangeWechatCode(ctx, "code", "").error().message(), "服务端返回的微信身份不完整: open_id 为空");

  // Unlike the task lists above, a null device list counts as empty.
  fake.script("Device.List", Reply::Ok({{"server_now_ms", 5}, {"devices", nullptr}}));
  EXPECT_TRUE(FetchDeviceList(ctx, "tok", "dev").value().devices.empty());
  fake.script("Cos.GetSts", Reply::Ok({{"tmp_secret_id", "i"}, {"tmp_secret_key", "k"}, {"session_token", ""}}));
  EXPECT_TRUE(FetchCosCredential(ctx, "tok").error().is(ErrIncompleteCredential));
  EXPECT_EQ(fake.calls("Cos.GetSts")[0].authorization, "Bearer tok");

  fake.script("Task.PurgeLogs", Reply::Ok({{"deleted", 3}}));
  auto purge = PurgeLogs(ctx, "tok", 30);
  ASSERT_TRUE(purge);
  EXPECT_EQ(purge->deleted, 3);
  EXPECT_FALSE(purge->truncated);
  fake.script("Job.Status", Reply::Ok({{"job_uuid", "j"}, {"result", nullptr}}));
  // A null result is kept as its JSON text, the four letters null, rather than an empty string.
  EXPECT_EQ(JobStatus(ctx, "tok", "j").value().result, "null");
  fake.script("Task.PurgeTombstones", Reply::Ok(nullptr));
  EXPECT_EQ(PurgeTombstones(ctx, "tok", 200).error().message(), "服务端返回的清理结果不完整: data 为空");

  fake.script("AppSecret.List", Reply::Ok({{"items", nullptr}}));
  EXPECT_TRUE(ListAppSecrets(ctx, "tok").value().empty());
  fake.script("AppSecret.Revoke", Reply::Ok());
  EXPECT_TRUE(RevokeAppSecret(ctx, "tok", "k1"));
  fake.script("Task.RenumberFinish", Reply::Ok({{"repairs", Json::array()}}));
  EXPECT_TRUE(RenumberFinishTasks(ctx, "tok", {}));
  // With no roots the request still carries an empty list, not null and not a missing entry.
  EXPECT_EQ(fake.calls("Task.RenumberFinish")[0].params, Json({{"roots", Json::array()}}));

  AppSecretIssued issued{"vsk_full_secret", "vsk_full", 1};
  EXPECT_EQ(ToString(issued), "srvrpc.AppSecretIssued{key:{redacted}, keyPrefix:vsk_full}");
}

TEST_F(CloudTest, TheTransportSignsEveryCallAndStampsOnlyPushesAndPulls) {
  std::vector<std::string> asked;
  // This token source always fails and records whom it was asked for. Each call below has to
  // consult it first, so nothing is sent; the calls that take no owner ask with an empty name.
  SrvrpcTransport out([&](const base::Ctx&, std::string_view t) -> base::Result<std::string> {
    asked.emplace_back(t);
    return base::Fail("未登录");
  }, nullptr);
  EXPECT_EQ(out.PullTasks(ctx, "owner", {}).error().message(), "未登录");
  EXPECT_FALSE(out.PushTasks(ctx, "owner", {}));
  EXPECT_FALSE(out.RenumberFinish(ctx, "owner", {}));
  EXPECT_FALSE(out.HeadTasks(ctx, "owner"));
  EXPECT_FALSE(out.PurgeLogs(ctx, 30));
  EXPECT_FALSE(out.PurgeTombstones(ctx, 200));
  EXPECT_FALSE(out.PurgeTombstonesAsync(ctx, 200));
  EXPECT_FALSE(out.JobStatus(ctx, "j"));
  EXPECT_EQ(fake.count(), 0u);
  EXPECT_EQ(asked, (std::vector<std::string>{"owner", "owner", "owner", "owner", "", "", "", ""}));

  SrvrpcTransport in([](const base::Ctx&, std::string_view) -> base::Result<std::string> { return std::string("tok"); },
                     [] { return ClientInfoWire{"1.0", 1, 9, "mac", "dev", "m"}; });
  PullRequest pull;
  // These stale details must be overwritten by the ones from the provider given to in.
  pull.client = ClientInfoWire{"stale", 0, 0, "", "", ""};
  fake.script("Task.Pull", Reply::Ok({{"tasks", Json::array()}}));
  ASSERT_TRUE(in.PullTasks(ctx, "owner", pull));
  EXPECT_EQ(fake.calls("Task.Pull")[0].params["client"]["app_version"], "1.0");
  EXPECT_EQ(fake.calls("Task.Pull")[0].authorization, "Bearer tok");
  fake.script("Task.Head", Reply::Code(3, "no"));
  auto head = in.HeadTasks(ctx, "owner");
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().message(), "服务端拒绝：未认证");

  // Without a token source the owner argument itself becomes the token, and without a client
  // provider the client entry is left out, even though pull carries one.
  SrvrpcTransport bare(nullptr, nullptr);
  fake.script("Task.Pull", Reply::Ok({{"tasks", Json::array()}}));
  ASSERT_TRUE(bare.PullTasks(ctx, "as-token", pull));
  EXPECT_FALSE(fake.calls("Task.Pull")[1].params.contains("client"));
  EXPECT_EQ(fake.calls("Task.Pull")[1].authorization, "Bearer as-token");
}

TEST_F(CloudTest, LogsOfLoginsKeysAndCredentialsHoldNoSecret) {
  // Created first, so that the lines logged by the calls below are captured.
  vostrel::testing::LogCapture logs;
  SetFlavor(ctx, "alpha");
  const std::string acct = fake.state().addAccount("l@x.cn");
  ASSERT_TRUE(RequestLoginEmailOtp(ctx, "l@x.cn"));
  const std::string otp = fake.state().otpFor("l@x.cn");
  auto session = VerifyEmailOtp(ctx, "l@x.cn", otp);
  ASSERT_TRUE(session);
  auto mock = MockLogin(ctx, acct);
  ASSERT_TRUE(mock);
  auto key = CreateAppSecret(ctx, session->token);
  ASSERT_TRUE(key);
  auto sts = FetchCosCredential(ctx, session->token);
  ASSERT_TRUE(sts);
  // Without this check the loop below would pass when nothing had been logged.
  ASSERT_FALSE(logs.Lines().empty());
  for (const auto& line : logs.Lines()) {
    for (const std::string& secret : {session->token, mock->token, key->key, sts->tmp_secret_key, sts->session_token, otp})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vostrel::cloud
