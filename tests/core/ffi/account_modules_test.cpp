// The account modules through the core library's exports, against the fake
// cloud server on loopback. The library is loaded only after the fake runs
// and the environment points the cloud client at it, so nothing leaves the
// machine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/core/ffi/support/loaded_core.h"
#include "tests/fakes/cloud/fake_cloud.h"
#include "tests/support/built_path.h"

namespace vostrel::ffi {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// State shared by all tests in this process: one fake cloud, one temporary home and one loaded
// library. The database folder is what changes from test to test.
struct World {
  fakes::FakeCloud cloud;
  fs::path home;
  testing::LoadedCore lib;
  std::vector<std::string> replies;  // every reply text, for the token check
};

// The static local runs the set-up once, on first use. The World is never deleted, so the fake
// server and the library stay usable until the process ends, including for the exit handler.
World& world() {
  static World* w = [] {
    auto* x = new World;
    if (!x->cloud.start()) std::abort();
    std::string tmpl = (fs::temp_directory_path() / "vostrel-account-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    // HOME moves into the temporary folder and XDG_CONFIG_HOME is cleared, which keeps files the
    // library writes under the home folder, such as the CLI login file, away from the real user's.
    x->home = tmpl;
    ::setenv("HOME", tmpl.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("VOSTREL_CLOUD_TEST_BASE", x->cloud.url().c_str(), 1);
    x->lib = testing::LoadCore(vostrel::testing::BuiltPath(VOSTREL_CORE_SO).c_str());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(world().home, ec);
    });
    return x;
  }();
  return *w;
}

Json take(char* reply) {
  EXPECT_NE(reply, nullptr);
  if (!reply) return nullptr;
  world().replies.emplace_back(reply);
  Json j = Json::parse(reply, nullptr, false);
  world().lib.free(reply);
  return j;
}

// Wraps a call in the envelope the rpc export takes and returns the parsed reply, which holds data
// on success and error with code on failure.
Json call(const std::string& module, const std::string& method, const Json& params = Json::object()) {
  std::string env = Json({{"_trace_id", "acct-test"}, {"module", module}, {"method", method}, {"params", params}}).dump();
  return take(world().lib.rpc(env.data()));
}

void setFlavor(std::string f) { take(world().lib.setFlavor(f.data())); }

// Gives each test its own database in the shared process: SetUp opens the core on a folder named
// after the test, and TearDown closes it before the next test opens another.
class AccountModules : public ::testing::Test {
 protected:
  void SetUp() override {
    World& w = world();
    dir_ = w.home / ("db-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
    std::string path = (dir_ / "vostrel.db").string(), offset = "480";
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a core that
    // did not open.
    ASSERT_EQ(take(w.lib.init(path.data(), offset.data(), nullptr, 0)), Json({{"data", "ok"}}));
    // FailuresCarryTheirReplyCodes leaves the flavor at prod, where MockLogin is refused, so it is
    // set again for each test.
    setFlavor("alpha");
    // Comes last, so that call counts in a test start from zero.
    w.cloud.clearCalls();
  }
  void TearDown() override { EXPECT_EQ(take(world().lib.close()), Json({{"data", "ok"}})); }

  // The reply's data, failing the test when the call failed.
  Json data(const std::string& module, const std::string& method, const Json& params = Json::object()) {
    Json r = call(module, method, params);
    // EXPECT does not stop the test: an error reply without data yields null below, and the test
    // goes on with that.
    EXPECT_TRUE(r.contains("data") && !r.contains("error")) << module << "." << method << " -> " << r.dump();
    return r.value("data", Json());
  }
  Json mockLogin(const std::string& account) { return data("Auth", "MockLogin", {{"account_uuid", account}}); }
  fakes::FakeCloud& cloud() { return world().cloud; }

  fs::path dir_;
};

TEST_F(AccountModules, SessionRepliesShowTheAccountAndNeverTheToken) {
  EXPECT_TRUE(data("Auth", "Status").is_null());

  Json s = mockLogin("acct-mock");
  // The name is random, so it is compared with itself; the equality still fixes the exact set of
  // fields, which leaves no place for a token.
  EXPECT_EQ(s, Json({{"account_uuid", "acct-mock"}, {"email", ""}, {"name", s["name"]}}));
  EXPECT_FALSE(s["name"].get<std::string>().empty());  // a rolled name, pushed to the server
  EXPECT_EQ(data("Auth", "Status"), s);
  EXPECT_EQ(data("Auth", "UpdateName", {{"name", "  新名字 "}})["name"], "新名字");

  EXPECT_EQ(data("Auth", "RequestLoginEmailOtp", {{"email", "a@x.cn"}}), Json({{"resend_after_s", 60}}));
  Json e = data("Auth", "VerifyEmailOtp", {{"email", "a@x.cn"}, {"code", cloud().state().otpFor("a@x.cn")}});
  EXPECT_EQ(e["email"], "a@x.cn");
  EXPECT_NE(e["account_uuid"], "acct-mock");
  EXPECT_EQ(data("Auth", "RequestBindEmailOtp", {{"email", "b@x.cn"}})["resend_after_s"], 60);
  EXPECT_EQ(data("Auth", "BindEmail", {{"email", "b@x.cn"}, {"code", cloud().state().otpFor("b@x.cn")}})["email"],
            "b@x.cn");

  cloud().state().addWechat("wx-new", "open-new", "");
  // A WeChat code with no account behind it is not an error: it gives no session and registered
  // false.
  EXPECT_EQ(data("Auth", "WechatLogin", {{"code", "wx-new"}, {"intent", "login"}}),
            Json({{"session", nullptr}, {"registered", false}}));
  cloud().state().addWechat("wx-old", "open-old", "acct-wx");
  Json wx = data("Auth", "WechatLogin", {{"code", "wx-old"}, {"intent", "register"}});
  EXPECT_EQ(wx["registered"], true);
  EXPECT_EQ(wx["session"]["account_uuid"], "acct-wx");
  EXPECT_EQ(cloud().calls("Wx.Exchange").back().params["intent"], "register");

  EXPECT_EQ(data("Auth", "Logout"), Json({{"ok", true}}));
  EXPECT_TRUE(data("Auth", "Status").is_null());

  // replies is never cleared, so this also covers what earlier tests in the same process received.
  // The prefix is the one the fake's tokens carry, as the bearer check in the next test shows.
  for (const std::string& reply : world().replies) EXPECT_EQ(reply.find("tok-secret-"), std::string::npos) << reply;
}

TEST_F(AccountModules, FailuresCarryTheirReplyCodes) {
  struct Case {
    const char* name;
    std::string module, method;
    Json params;
    std::string error, code;
  };
  auto refused = [&](const Case& c) {
    Json r = call(c.module, c.method, c.params);
    // An empty expected error leaves the text unchecked, as for the bad parameter; the code is
    // compared in each case.
    if (!c.error.empty()) {
      EXPECT_EQ(r.value("error", ""), c.error) << c.name << ": " << r.dump();
    }
    EXPECT_EQ(r.value("code", ""), c.code) << c.name;
  };
  // These must run before the login below, since the first five fail because no session exists.
  // The same missing login gives RPC_ERROR for keys and UNAUTHORIZED for devices.
  const std::vector<Case> loggedOut = {
      {"rename", "Auth", "UpdateName", {{"name", "x"}}, "尚未登录", "RPC_ERROR"},
      {"bind code", "Auth", "RequestBindEmailOtp", {{"email", "a@x.cn"}}, "尚未登录", "RPC_ERROR"},
      {"keys", "AppSecret", "Status", {}, "app secret: 未登录或凭据已失效", "RPC_ERROR"},
      {"devices", "ClientDevice", "List", {}, "device list: 未登录或凭据已失效", "UNAUTHORIZED"},
      {"hand-off", "Identity", "HandoffSession", {{"target_path", (dir_ / "vostrel-sync-a.db").string()}}, "未登录",
       "RPC_ERROR"},
      {"bad params", "Auth", "MockLogin", {{"account_uuid", 7}}, "", "INVALID_PARAMS"},
      {"empty code", "User", "BindWechat", {{"code", ""}}, "wechat code is empty", "RPC_ERROR"},
      {"no folder", "Device", "Ensure", {{"support_dir", ""}}, "device: support_dir 为空", "RPC_ERROR"},
  };
  for (const auto& c : loggedOut) refused(c);
  EXPECT_EQ(cloud().count(), 0u);  // none of these reached the server

  mockLogin("acct-codes");
  // The mock login pushed its rolled name with the session it got.
  const std::string bearer = cloud().calls("Auth.UpdateName").back().authorization;
  ASSERT_TRUE(bearer.starts_with("Bearer tok-secret-")) << bearer;
  // Cuts off "Bearer ", which is seven characters. The token is revoked only on the server, so the
  // client still sends it and has to handle the refusal.
  cloud().state().revokeToken(bearer.substr(7));
  refused({"revoked rename", "Auth", "UpdateName", {{"name", "x"}}, "服务端拒绝：未认证", "UNAUTHORIZED"});
  refused({"revoked devices", "ClientDevice", "List", {}, "device list: 未登录或凭据已失效", "UNAUTHORIZED"});
  refused({"revoked keys", "AppSecret", "List", {}, "app secret: 未登录或凭据已失效", "RPC_ERROR"});
  // -32601 is the JSON-RPC code for an unknown method, and it comes back as METHOD_NOT_FOUND. The
  // revoked token plays no part, since BuildInfo is sent without authorization.
  cloud().script("Server.BuildInfo", fakes::Reply::RpcError(-32601, "Method not found"));
  refused({"unknown method", "AppServer", "BuildInfo", {}, "服务端响应异常: rpc error -32601: Method not found",
           "METHOD_NOT_FOUND"});
  refused({"handoff target", "Identity", "HandoffSession", {{"target_path", (dir_ / "vostrel-sync.db").string()}},
           "handoff session: unexpected target file \"vostrel-sync.db\"", "RPC_ERROR"});

  setFlavor("prod");
  const size_t before = cloud().count();
  refused({"mock on prod", "Auth", "MockLogin", {{"account_uuid", "a"}}, "mock 登录只在 alpha 环境可用", "RPC_ERROR"});
  EXPECT_EQ(cloud().count(), before);
}

TEST_F(AccountModules, AppKeysShowThePlainKeyOnlyWhenIssued) {
  mockLogin("acct-keys");
  EXPECT_EQ(data("AppSecret", "List"), Json({{"items", Json::array()}, {"legacy", false}}));
  Json issued = data("AppSecret", "Create");
  const std::string key = issued["key"];
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(issued["key_prefix"].get<std::string>(), key.substr(0, issued["key_prefix"].get<std::string>().size()));

  Json status = data("AppSecret", "Status");
  EXPECT_EQ(status["has_key"], true);
  EXPECT_EQ(status["key_prefix"], issued["key_prefix"]);
  // The field stays in the reply but is empty; the key itself came with the answer to Create.
  EXPECT_EQ(status["plain_key"], "");
  Json list = data("AppSecret", "List");
  ASSERT_EQ(list["items"].size(), 1u);
  EXPECT_EQ(list["items"][0]["plain_key"], "");
  EXPECT_EQ(list["items"][0].size(), 6u);

  Json reset = data("AppSecret", "Reset");
  EXPECT_NE(reset["key"], key);
  Json after = data("AppSecret", "Revoke", {{"uuid", data("AppSecret", "List")["items"][0]["uuid"]}});
  EXPECT_EQ(after["items"], Json::array());
  for (const std::string& reply : world().replies) {
    // The quoted text matches the field key alone: "plain_key": and "key_prefix": do not contain
    // it, so replies with those fields are still searched.
    if (reply.find("\"key\":") != std::string::npos) continue;  // the issuing answers
    EXPECT_EQ(reply.find(key), std::string::npos) << reply;
  }
}

TEST_F(AccountModules, TheLocalUserItsBindingAndTheAlignment) {
  Json user = data("User", "Get");
  EXPECT_EQ(user["account_type"], "local");
  for (const char* k : {"id", "uuid", "created_at", "updated_at", "name", "account_type"})
    EXPECT_TRUE(user.contains(k)) << k;
  EXPECT_EQ(data("User", "UpdateName", {{"name", "小明"}})["name"], "小明");
  EXPECT_FALSE(data("User", "RandomName")["name"].get<std::string>().empty());

  EXPECT_TRUE(data("User", "GetWechatBinding").is_null());
  cloud().state().addWechat("wx-bind", "open-bind", "");
  Json b = data("User", "BindWechat", {{"code", "wx-bind"}});
  EXPECT_EQ(b["open_id"], "open-bind");
  EXPECT_EQ(b["user_uuid"], user["uuid"]);
  EXPECT_EQ(data("User", "GetWechatBinding")["uuid"], b["uuid"]);
  EXPECT_EQ(data("User", "UnbindWechat"), Json::object());
  EXPECT_TRUE(data("User", "GetWechatBinding").is_null());

  mockLogin("acct-align");
  // Outside cloud mode the owner stays.
  EXPECT_EQ(data("Identity", "AlignToAccount", {{"account_uuid", "acct-align"}, {"name", "账号名"}}),
            Json({{"ok", true}}));
  EXPECT_EQ(data("User", "Get")["uuid"], user["uuid"]);
  // From here the same AlignToAccount call replaces the owner: the user's uuid becomes acct-align
  // and the name follows.
  data("System", "SetSetting", {{"key", "sync_db_cloud_mode"}, {"value", "1"}});
  data("Identity", "AlignToAccount", {{"account_uuid", "acct-align"}, {"name", "账号名"}});
  Json owner = data("User", "Get");
  EXPECT_EQ(owner["uuid"], "acct-align");
  EXPECT_EQ(owner["name"], "账号名");

  // The target's name carries the account's uuid. After the hand-off the new file exists and the
  // current database no longer has a session.
  EXPECT_EQ(data("Identity", "HandoffSession", {{"target_path", (dir_ / "vostrel-sync-acct-align.db").string()}}),
            Json({{"ok", true}}));
  EXPECT_TRUE(data("Auth", "Status").is_null());
  EXPECT_TRUE(fs::exists(dir_ / "vostrel-sync-acct-align.db"));
}

TEST_F(AccountModules, CliLoginFileDeviceIdAndServerBuild) {
  const std::string path = (world().home / ".config" / "vostrel-cli.json5").string();
  // The home folder is shared by the tests, so the file is removed first; Status then reports
  // empty fields for it, not an error.
  fs::remove(path);
  EXPECT_EQ(data("CliAuth", "Status"), Json({{"path", path},
                                             {"mode", ""},
                                             {"uid", ""},
                                             {"env", ""},
                                             {"has_key", false},
                                             {"key_prefix", ""}}));
  EXPECT_EQ(data("CliAuth", "Apply", {{"uid", "acct-cli"}, {"key", "vsk_0123456789abcdef"}, {"env", "alpha"}}),
            Json({{"path", path}}));
  Json st = data("CliAuth", "Status");
  EXPECT_EQ(st["mode"], "appkey");
  EXPECT_EQ(st["uid"], "acct-cli");
  EXPECT_EQ(st["env"], "alpha");
  EXPECT_EQ(st["key_prefix"], "vsk_01234567");
  // The file holds a key, so only its owner may read or write it (0600).
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(data("CliAuth", "Clear"), Json({{"path", path}}));
  EXPECT_EQ(data("CliAuth", "Status")["has_key"], false);

  Json dev = data("Device", "Ensure", {{"support_dir", dir_.string()}, {"raw_id", "hw-1"}});
  EXPECT_EQ(dev["device_id"].get<std::string>().size(), 64u);
  EXPECT_EQ(dev["fallback"], false);
  // With no raw id given, the same folder yields the same answer as before, so the id does not
  // depend on raw_id being present each time.
  EXPECT_EQ(data("Device", "Ensure", {{"support_dir", dir_.string()}, {"raw_id", ""}}), dev);

  mockLogin("acct-dev");
  Json devices = data("ClientDevice", "List");
  EXPECT_TRUE(devices.contains("server_now_ms"));
  EXPECT_TRUE(devices["devices"].is_array());
  EXPECT_EQ(cloud().calls("Device.List").back().params["device_id"], dev["device_id"]);

  Json info = data("AppServer", "BuildInfo");
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  // Lists the complete set of fields, so adding or removing one has to change this test too.
  EXPECT_EQ(keys, (std::vector<std::string>{"app_ver_number", "app_version", "build_arch", "build_os", "build_time",
                                            "env", "git_branch", "git_commit", "go_arch", "go_os", "go_version",
                                            "injected"}));
  EXPECT_EQ(info["git_commit"], "fakecommit");
  // The call goes out without a token even though a session exists.
  EXPECT_FALSE(cloud().calls("Server.BuildInfo").back().hasAuthorization);
}

}  // namespace
}  // namespace vostrel::ffi
