// The admin page's bridge: every answer and error, who may ask what, and what reaches the log.
// Replies are read back the way the page reads them: the script's argument is a string literal
// whose text is the reply's JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/admin_bridge.h"

namespace vostrel::app::admin_bridge_test {

using json = nlohmann::json;

constexpr const char* kAdmin = "https://admin.example.test";

// One captured call of the log hook. The level arrives as a string_view and is copied into an
// owned string, because the test reads it after the call has returned.
struct Line {
  std::string traceId, level, text;
};

// The hooks built here capture the fixture and read its flags when they run, not when make() is
// called. A test can therefore flip origin, confirm or a failure flag on a live bridge. The bridge
// must not be used after the fixture is gone.
class AdminBridgeTest : public ::testing::Test {
 protected:
  AdminWebBridge make() {
    AdminWebBridgeOptions o;
    // The script is recorded before the failure flag is looked at, so a failed delivery still
    // counts as an attempt in scripts.
    o.runScript = [this](const std::string& script) -> Result<Unit> {
      scripts.push_back(script);
      if (failDelivery) return fail(CoreError::plain("view gone"));
      return ok();
    };
    o.log = [this](const std::string& tid, std::string_view level, const std::string& line) {
      lines.push_back({tid, std::string(level), line});
    };
    // Two different ways to have no usable origin: originFails gives an error, while an empty
    // origin is a successful read holding nullopt. The tests expect -32001 for both.
    o.currentOrigin = [this]() -> Result<std::optional<std::string>> {
      if (originFails) return fail(CoreError::plain("no frame"));
      return origin;
    };
    // The method is recorded before the outcome is chosen, so confirmations lists the questions
    // asked, including those declined or broken. The future is already complete, which lets a test
    // read the reply as soon as onMessage returns.
    o.confirmWrite = [this](const std::string& method, const json&) {
      confirmations.push_back(method);
      if (confirmFails) return Future<bool>::done(fail(CoreError::plain("dialog broke")));
      return Future<bool>::done(confirm);
    };
    o.version = {"0.3.708+2708", "abc123def", "main", "2026/03/05 09:04"};
    o.adminOrigin = kAdmin;
    AdminBridgeApi api;
    // The uuid and the name are the needles that the identity test later searches for in the log,
    // so changing them here means changing them there.
    api.identity = [] { return Future<json>::done(json{{"user_uuid", "u-secret"}, {"user_name", "小王"}, {"logged_in", true}}); };
    api.buildInfo = [] { return Future<json>::done(json{{"server", "1.2"}}); };
    api.stats = [] { return Future<json>::done(json{{"tasks", 3}}); };
    api.purgeChangeLogs = [this](int days) {
      purged.push_back("logs " + std::to_string(days));
      return Future<json>::done(json{{"deleted", 4}});
    };
    // Records the call and then fails. "deleted" therefore shows up in purged although the page
    // receives an error with the text "busy".
    api.purgeDeletedStart = [this] {
      purged.push_back("deleted");
      return Future<json>::done(fail(CoreError::plain("busy")));
    };
    api.purgeJobStatus = [](const std::string& uuid) { return Future<json>::done(json{{"job", uuid}}); };
    api.purgeJobClear = [this](const std::string& uuid) {
      purged.push_back("clear " + uuid);
      return Future<json>::done(json::object());
    };
    o.api = api;
    return AdminWebBridge(o);
  }
  // The last reply as the page decodes it: the literal first, then its text.
  json lastReply() {
    // Needs at least one recorded script. For window.__adminShellResolve("{\"id\":1}"); the prefix
    // and the final two characters are cut off, the first parse yields the text {"id":1}, and the
    // second yields the object. The checks are EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    const std::string& s = scripts.back();
    const std::string prefix = "window.__adminShellResolve(";
    EXPECT_EQ(s.rfind(prefix, 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 2), ");");
    const json literal = json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 2));
    EXPECT_TRUE(literal.is_string());
    return json::parse(literal.get<std::string>());
  }
  // Looks for a substring in the text of the lines collected so far and ignores level and trace
  // id. A false result covers the whole test up to that point, unless lines was cleared.
  bool logged(const std::string& needle) {
    for (const Line& l : lines) {
      if (l.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> scripts, confirmations, purged;
  std::vector<Line> lines;
  std::optional<std::string> origin = std::string(kAdmin);
  bool originFails = false, confirm = true, confirmFails = false, failDelivery = false;
};

// The table also fixes the order of the checks. Id 3 has both a bad days value and a foreign
// origin and must get -32602, so params are judged before the origin. Id 8 has good params and a
// foreign origin, gets -32001 and leaves no confirmation, so the origin is judged before the user
// is asked.
TEST_F(AdminBridgeTest, EveryCodeAndMessage) {
  struct Case {
    json request;
    std::optional<std::string> origin;
    bool confirm;
    int code;  // 0: a result
    std::string message;
  } cases[] = {
      {{{"id", 1}, {"method", "Shell.Nope"}}, kAdmin, true, -32601, "method not found"},
      {{{"id", 2}, {"method", "Shell.Version"}, {"params", {{"x", 1}}}}, kAdmin, true, -32602, "params 必须为空"},
      {{{"id", 3}, {"method", "DataUsage.PurgeChangeLogs"}, {"params", {{"days", 8}}}}, "https://evil.test", true,
       -32602, "days 只接受 7 / 10 / 30"},
      {{{"id", 4}, {"method", "DataUsage.PurgeChangeLogs"}, {"params", {{"days", "7"}}}}, kAdmin, true, -32602,
       "days 必须是整数"},
      {{{"id", 5}, {"method", "DataUsage.PurgeChangeLogs"}, {"params", json::array()}}, kAdmin, true, -32602,
       "params 必须是对象"},
      {{{"id", 6}, {"method", "DataUsage.PurgeJobStatus"}, {"params", {{"jobUuid", std::string(65, 'j')}}}}, kAdmin,
       true, -32602, "jobUuid 过长"},
      {{{"id", 7}, {"method", "DataUsage.PurgeJobClear"}, {"params", {{"jobUuid", ""}}}}, kAdmin, true, -32602,
       "jobUuid 必须是非空字符串"},
      {{{"id", 8}, {"method", "DataUsage.PurgeChangeLogs"}, {"params", {{"days", 7}}}}, "https://evil.test", true,
       -32001, "origin not allowed"},
      {{{"id", 9}, {"method", "DataUsage.PurgeChangeLogs"}, {"params", {{"days", 7}}}}, kAdmin, false, -32000,
       "user cancelled"},
      {{{"id", 10}, {"method", "DataUsage.PurgeDeletedStart"}}, kAdmin, true, -32603, "busy"},
      // Reads of identity and data figures are the admin page's alone.
      {{{"id", 11}, {"method", "Shell.Identity"}}, "https://evil.test", true, -32001, "origin not allowed"},
      {{{"id", 12}, {"method", "DataUsage.Stats"}}, std::nullopt, true, -32001, "origin not allowed"},
      {{{"id", 13}, {"method", "AppServer.BuildInfo"}}, "https://admin.example.test.evil", true, -32001,
       "origin not allowed"},
      {{{"id", 14}, {"method", "DataUsage.PurgeJobStatus"}, {"params", {{"jobUuid", "j1"}}}}, "http://evil", true,
       -32001, "origin not allowed"},
      {{{"id", 15}, {"method", "Shell.Version"}, {"params", json::object()}}, "https://evil.test", true, 0, ""},
      {{{"id", 16}, {"method", "DataUsage.PurgeChangeLogs"}, {"params", {{"days", 30}}}}, kAdmin, true, 0, ""},
  };
  // One bridge serves all the cases, so purged and confirmations build up in table order and can
  // be compared as whole lists after the loop.
  AdminWebBridge bridge = make();
  for (const Case& c : cases) {
    origin = c.origin;
    confirm = c.confirm;
    bridge.onMessage(c.request.dump());
    const json r = lastReply();
    EXPECT_EQ(r["jsonrpc"], "2.0");
    EXPECT_EQ(r["id"], c.request["id"]);
    if (c.code == 0) {
      EXPECT_TRUE(r.contains("result")) << r.dump();
    } else {
      EXPECT_EQ(r["error"]["code"], c.code) << c.request.dump();
      EXPECT_EQ(r["error"]["message"], c.message) << c.request.dump();
    }
  }
  // "deleted" comes from id 10 and "logs 30" from id 16. Id 9 was declined and id 7 had an empty
  // jobUuid, so neither reached its purge function.
  EXPECT_EQ(purged, (std::vector<std::string>{"deleted", "logs 30"}));
  // Only writes that passed the checks were confirmed.
  EXPECT_EQ(confirmations, (std::vector<std::string>{"DataUsage.PurgeChangeLogs", "DataUsage.PurgeDeletedStart",
                                                     "DataUsage.PurgeChangeLogs"}));
}

TEST_F(AdminBridgeTest, AnswersCarryTheRequestIdAndIdentityIsNeverLogged) {
  AdminWebBridge bridge = make();
  bridge.onMessage(R"({"method":"Shell.Capabilities"})");
  json r = lastReply();
  // contains is tested first because operator[] on a non-const json inserts a null for a missing
  // key, so is_null alone would pass even if the reply had no id.
  EXPECT_TRUE(r.contains("id") && r["id"].is_null());
  EXPECT_EQ(r["result"]["protocol"], 1);
  // Nine equals the number of valid method names used in these tests: three under Shell, one under
  // AppServer and five under DataUsage. Adding a method to the bridge changes this count.
  EXPECT_EQ(r["result"]["methods"].size(), 9u);
  EXPECT_EQ(r["result"]["methods"][0], "Shell.Capabilities");

  // A null params is accepted like the empty object of id 15. The flavor is not set in make(), so
  // "prod" is the value reported when the options leave it alone.
  bridge.onMessage(R"({"id":"v","method":"Shell.Version","params":null})");
  EXPECT_EQ(lastReply()["result"], (json{{"version", "0.3.708+2708"}, {"commit", "abc123def"}, {"branch", "main"},
                                         {"build_time", "2026/03/05 09:04"}, {"flavor", "prod"}}));

  bridge.onMessage(R"({"id":{"n":1},"method":"Shell.Identity"})");
  r = lastReply();
  EXPECT_EQ(r["id"], (json{{"n", 1}}));
  EXPECT_EQ(r["result"]["user_uuid"], "u-secret");
  EXPECT_TRUE(logged("[AdminShell] Shell.Identity answered <redacted>"));
  EXPECT_FALSE(logged("u-secret"));
  EXPECT_FALSE(logged("小王"));
  // Every non-ASCII character travels escaped, so nothing in a reply can break the script.
  EXPECT_EQ(scripts.back().find("小王"), std::string::npos);

  // The origin cannot be read: refused and logged.
  originFails = true;
  bridge.onMessage(R"({"id":3,"method":"DataUsage.Stats"})");
  EXPECT_EQ(lastReply()["error"]["code"], -32001);
  EXPECT_TRUE(logged("[AdminShell] 取 origin 失败: no frame"));
  // Must be reset before the next step: the origin is judged before the confirmation, so the purge
  // would otherwise end in -32001 and never reach the broken dialog.
  originFails = false;
  // The confirmation breaks: -32603 with its text.
  confirmFails = true;
  bridge.onMessage(R"({"id":4,"method":"DataUsage.PurgeJobClear","params":{"jobUuid":"j1"}})");
  EXPECT_EQ(lastReply()["error"], (json{{"code", -32603}, {"message", "dialog broke"}}));
  EXPECT_TRUE(logged("[AdminShell] DataUsage.PurgeJobClear 原生确认失败: dialog broke"));
  // A reply that cannot be delivered is logged once.
  failDelivery = true;
  const std::size_t before = scripts.size();
  bridge.onMessage(R"({"id":5,"method":"Shell.Version"})");
  // Exactly one more script: the bridge does not answer a failed delivery with a second, equally
  // undeliverable error reply.
  EXPECT_EQ(scripts.size(), before + 1);
  EXPECT_TRUE(logged("[AdminShell] 处理桥消息失败：view gone"));
}

TEST_F(AdminBridgeTest, PageLogRecordsAndShapelessMessages) {
  AdminWebBridge bridge = make();
  std::string longMsg;
  for (int i = 0; i < 250; ++i) longMsg += "line\nnine\r";  // 2500 characters
  // The message carries a method as well as a msg, and the msg decides: it is written to the log
  // and Shell.Version is not answered.
  bridge.onMessage(json{{"msg", longMsg}, {"level", "warn"}, {"tid", "page-trace_1"}, {"method", "Shell.Version"}}.dump());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(scripts.empty()) << "a log record is not dispatched";
  EXPECT_EQ(lines[0].level, "WARNING");
  EXPECT_EQ(lines[0].traceId, "page-trace_1");
  std::string escaped;
  // Each 10-character piece grows to 12 when its line breaks are escaped, and the cut at 2000
  // applies to the escaped text: 166 whole pieces make 1992 characters, and 8 more follow. Cutting
  // before escaping would let 2400 through.
  for (int i = 0; i < 250; ++i) escaped += "line\\nnine\\r";
  EXPECT_EQ(lines[0].text, "[WebLog] " + escaped.substr(0, 2000) + "…[截断]");
  EXPECT_EQ(adminWebOneLine(longMsg).find('\n'), std::string::npos);

  lines.clear();
  // Four entries give two lines: the number 7 and the empty msg are skipped without stopping the
  // rest. The second record has no level and falls back to INFO.
  bridge.onMessage(R"({"logs":[{"msg":"a","level":"error"},7,{"msg":"b","tid":"bad id\n"},{"msg":""}]})");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, "ERROR");
  EXPECT_EQ(lines[1].level, "INFO");
  EXPECT_EQ(lines[1].traceId, "") << "a page trace id that is not a plain token is not used";

  lines.clear();
  // An array is valid JSON but is reported like unparsable text, since a message has to be an
  // object. An object without known keys gets a different line. Both lines give the length and not
  // the content.
  bridge.onMessage("[1,2]");
  bridge.onMessage("not json");
  bridge.onMessage(R"({"hello":1})");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "[AdminShell] 收到无法解析的桥消息 len=5");
  EXPECT_EQ(lines[1].text, "[AdminShell] 收到无法解析的桥消息 len=8");
  EXPECT_EQ(lines[2].text, "[AdminShell] 桥消息无可用形状 len=11");
  EXPECT_TRUE(scripts.empty());
}

// The host is compared without regard to case, and www counts as the site while docs does not. For
// mailto the scheme decides, so an address at the site's own domain is still external.
TEST(WebsiteShell, VerdictsAndRedactedLogLines) {
  struct Case {
    const char* url;
    WebsiteNavVerdict verdict;
  } cases[] = {
      {"https://VOSTREL.APP/about", WebsiteNavVerdict::inApp},
      {"http://www.vostrel.app/", WebsiteNavVerdict::inApp},
      {"https://docs.vostrel.app/", WebsiteNavVerdict::external},
      {"https://example.com/", WebsiteNavVerdict::external},
      {"mailto:hi@vostrel.app", WebsiteNavVerdict::external},
      {"tel:10086", WebsiteNavVerdict::external},
      {"file:///etc/passwd", WebsiteNavVerdict::blocked},
      {"javascript:alert(1)", WebsiteNavVerdict::blocked},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyWebsiteUrl(QUrl(c.url), "vostrel.app"), c.verdict) << c.url;

  // User name and password disappear, while port, path, parameter names and fragment stay; each
  // query value is replaced.
  EXPECT_EQ(redactUrlForLog(QUrl("https://bob:pw@vostrel.app:8443/p/q?token=abc&x=1#top")),
            "https://vostrel.app:8443/p/q?token=<redacted>&x=<redacted>#top");
  // Blank and malformed input give the same fixed placeholder, so the raw text does not end up in
  // the log.
  EXPECT_EQ(safeUrlForLog("   "), "<unparsable>");
  EXPECT_EQ(safeUrlForLog("http://[broken"), "<unparsable>");
  EXPECT_EQ(websiteNavLogLine(WebsiteNavVerdict::external, QUrl("https://u:p@example.com/?k=v")),
            "nav request url=https://example.com/?k=<redacted> main=true verdict=external");
}

}  // namespace vostrel::app::admin_bridge_test
