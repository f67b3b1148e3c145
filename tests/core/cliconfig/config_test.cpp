/*
 * Checks how a CLI configuration is validated, read from JSON5, written back as JSON and printed
 * for logs. Make builds a Config with a fixed source path; a table of Rule entries passes such
 * values to Validate and compares the complaint word for word, while a second table feeds
 * ParseConfig documents whose values have the wrong shape. The remaining cases call ParseConfig,
 * EncodeConfig and LogValue directly, and one sends encoded text back through the parser. The
 * paths are plain text here: no case creates a file.
 */
#include "core/cliconfig/config.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cliconfig/json5.h"

namespace vostrel::cliconfig {
namespace {

// The source path set here reappears inside the messages expected below, so it must stay equal to
// P. DBPath stays empty; cases that need it set it afterwards.
Config Make(std::string env, std::string mode, std::string uid, std::string key) {
  Config c;
  c.Env = std::move(env);
  c.Auth = AuthBlock{.Mode = std::move(mode), .UID = std::move(uid), .Key = std::move(key)};
  c.SetSourcePath("/home/u/.config/vostrel-cli.json5");
  return c;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Rule {
  const char* name;
  Config cfg;
  std::string message;  // empty: valid
};

// GoogleTest finds this overload through the argument's namespace and prints the case name;
// without it a failing case would show the struct's raw bytes.
void PrintTo(const Rule& r, std::ostream* os) {
  *os << r.name;
}

class ConfigValidate : public ::testing::TestWithParam<Rule> {};

TEST_P(ConfigValidate, ReturnsTheFirstRuleBroken) {
  const Rule& r = GetParam();
  auto st = r.cfg.Validate();
  if (r.message.empty()) {
    EXPECT_TRUE(st.has_value()) << st.error().message();
  } else {
    // Stops here when Validate accepted the value, because error() may not be read from a
    // successful result.
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), r.message);
  }
}

const std::string P = "/home/u/.config/vostrel-cli.json5";

// Cases with two mistakes fix the order of the rules: "Prod" with mode "root" complains about env,
// a uid without mode comes before the stray key, and appkey with neither key nor uid names the
// key. The uid limit is 21 characters, not bytes: 21 times 名 is 63 bytes and passes, while 20
// times 名 plus "ab" is 62 bytes but 22 characters and fails. Blanks at either end are refused, tab
// and U+3000 included, and shown escaped; a space inside is allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigValidate,
    ::testing::Values(
        Rule{"Empty", Make("", "", "", ""), ""}, Rule{"AlphaMock", Make("alpha", "mock", "", ""), ""},
        Rule{"MockWithUid", Make("prod", "mock", "u1", ""), ""},
        Rule{"AppKeyComplete", Make("prod", "appkey", "acct-1", "vsk_secret"), ""},
        Rule{"UnknownEnv", Make("beta", "", "", ""), "配置文件 " + P + " 的 env \"beta\" 不认识: 未识别的运行环境"},
        Rule{"EnvCheckedBeforeMode", Make("Prod", "root", "", ""),
             "配置文件 " + P + " 的 env \"Prod\" 不认识: 未识别的运行环境"},
        Rule{"UnknownMode", Make("", "root", "", ""),
             "配置文件 " + P + " 的 auth.mode \"root\" 不认识：只支持 \"mock\" 与 \"appkey\""},
        Rule{"UidWithoutMode", Make("", "", "u1", ""),
             "配置文件 " + P + " 声明了 auth.uid 却没写 auth.mode：只支持 \"mock\" 与 \"appkey\""},
        Rule{"UidWithoutModeBeforeStrayKey", Make("", "", "u1", "k"),
             "配置文件 " + P + " 声明了 auth.uid 却没写 auth.mode：只支持 \"mock\" 与 \"appkey\""},
        Rule{"AppKeyWithoutKey", Make("", "appkey", "u1", ""),
             "配置文件 " + P + " 的 auth.mode = \"appkey\" 却没写 auth.key：请填 App 里生成的vsk_密钥"},
        Rule{"AppKeyWithoutKeyOrUidNamesTheKey", Make("", "appkey", "", ""),
             "配置文件 " + P + " 的 auth.mode = \"appkey\" 却没写 auth.key：请填 App 里生成的vsk_密钥"},
        Rule{"AppKeyWithoutUid", Make("", "appkey", "", "vsk_x"),
             "配置文件 " + P +
                 " 的 auth.mode = \"appkey\" 必须同时写 auth.uid（= App 返回的 account_uuid）：uid "
                 "缺失会让本库身份静默退回共享内测身份"},
        Rule{"KeyWithMock", Make("", "mock", "u1", "vsk_x"),
             "配置文件 " + P +
                 " 声明了 auth.key，但 auth.mode = \"mock\" —— 带 App key 时它必须是 "
                 "\"appkey\"（否则这把密钥不会生效）"},
        Rule{"KeyWithoutMode", Make("", "", "", "vsk_x"),
             "配置文件 " + P +
                 " 声明了 auth.key，但 auth.mode = \"\" —— 带 App key 时它必须是 \"appkey\"（否则这把密钥不会生效）"},
        Rule{"Uid21AsciiCharacters", Make("", "mock", std::string(21, 'a'), ""), ""},
        Rule{"Uid21MultiByteCharacters", Make("", "mock", Repeat("名", 21), ""), ""},
        Rule{"Uid22Characters", Make("", "mock", Repeat("名", 20) + "ab", ""),
             "配置文件 " + P + " 的 auth.uid 过长（22 个字符 > 21）：它是服务端分区键，不是本机昵称"},
        Rule{"UidTrailingSpace", Make("", "mock", "foo ", ""),
             "配置文件 " + P +
                 " 的 auth.uid 首尾有空白字符：\"foo \"\n  「foo 」与「foo」在服务端是两个分区，本支拒绝替你猜 —— "
                 "请删掉空白"},
        Rule{"UidLeadingTab", Make("", "appkey", "\tfoo", "k"),
             "配置文件 " + P +
                 " 的 auth.uid 首尾有空白字符：\"\\tfoo\"\n  「foo 」与「foo」在服务端是两个分区，本支拒绝替你猜 —— "
                 "请删掉空白"},
        Rule{
            "UidIdeographicSpace", Make("", "mock", "foo\u3000", ""),
            "配置文件 " + P +
                " 的 auth.uid 首尾有空白字符：\"foo\\u3000\"\n  「foo 」与「foo」在服务端是两个分区，本支拒绝替你猜 —— "
                "请删掉空白"},
        Rule{"UidInnerSpaceIsFine", Make("", "mock", "a b", ""), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The table compares text; this case checks that the underlying error is still recognisable
// through the wrapping, so callers can test for it with is().
TEST(ConfigValidate, UnknownEnvWrapsTheCloudClientsError) {
  auto st = Make("beta", "", "", "").Validate();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().is(ErrUnknownFlavor));
}

// Both quote styles, bare keys, trailing commas and two comment positions appear together; the
// unrecognised key extra is ignored, not refused.
TEST(ParseConfig, ReadsJson5WithCommentsUnquotedKeysAndTrailingCommas) {
  auto cfg = ParseConfig(R"(// 本实例的库
{
  db_path: '/data/v.db',  // the instance's library
  env: "prod",
  auth: { mode: 'appkey', uid: "acct", key: 'vsk_1', },
  extra: [1, 2],
})",
                         "/cfg.json5");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->DBPath, "/data/v.db");
  EXPECT_EQ(cfg->Env, "prod");
  EXPECT_EQ(cfg->Auth.Mode, "appkey");
  EXPECT_EQ(cfg->Auth.UID, "acct");
  EXPECT_EQ(cfg->Auth.Key, "vsk_1");
  EXPECT_EQ(cfg->SourcePath(), "/cfg.json5");
}

TEST(ParseConfig, MatchesKeysExactlyFirstThenWithoutCase) {
  auto cfg = ParseConfig(R"({DB_Path: "a", Auth: {MODE: "mock", Uid: "u"}})", "");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->DBPath, "a");
  EXPECT_EQ(cfg->Auth.Mode, "mock");
  EXPECT_EQ(cfg->Auth.UID, "u");
}

TEST(ParseConfig, NullLeavesFieldsEmpty) {
  auto cfg = ParseConfig(R"({db_path: null, auth: null})", "");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->DBPath, "");
  EXPECT_EQ(cfg->Auth.Mode, "");
  // A whole document of null also counts as an empty configuration, whereas the table below
  // refuses an array at the top level.
  EXPECT_TRUE(ParseConfig("null", "").has_value());
}

struct Shape {
  const char* name;
  const char* input;
  const char* message;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.name;
}

class ParseConfigRefuses : public ::testing::TestWithParam<Shape> {};

TEST_P(ParseConfigRefuses, ValuesOfTheWrongShape) {
  auto cfg = ParseConfig(GetParam().input, "");
  ASSERT_FALSE(cfg.has_value());
  EXPECT_EQ(cfg.error().message(), GetParam().message);
}

// Nested fields are named by their dotted path, as in auth.uid. Syntax errors come through with
// the reader's position: {env: 'prod' is 12 characters long, so the missing brace is reported at
// column 13.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseConfigRefuses,
    ::testing::Values(Shape{"NumberForText", "{db_path: 5}", "db_path: expected a string, got number"},
                      Shape{"BoolForNestedText", "{auth: {uid: true}}", "auth.uid: expected a string, got boolean"},
                      Shape{"TextForAuth", "{auth: 'appkey'}", "auth: expected an object, got string"},
                      Shape{"ArrayDocument", "[]", "expected an object at the top level, got array"},
                      Shape{"SyntaxError", "{env: 'prod'",
                            "line 1, column 13: unexpected end of input in object, "
                            "expected ',' or '}'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeConfig, PlainJsonInFixedOrderWithKeyOnlyWhenSet) {
  Config c = Make("", "", "", "");
  // mode and uid are written even when empty, but key is left out altogether, so a file without a
  // login holds no key entry.
  EXPECT_EQ(EncodeConfig(c),
            "{\n  \"db_path\": \"\",\n  \"env\": \"\",\n  \"auth\": {\n    \"mode\": \"\",\n"
            "    \"uid\": \"\"\n  }\n}\n");
  c.DBPath = "/a<b>.db";
  c.Auth.Key = "vsk_k";
  EXPECT_EQ(EncodeConfig(c),
            "{\n  \"db_path\": \"/a\\u003cb\\u003e.db\",\n  \"env\": \"\",\n  \"auth\": {\n"
            "    \"mode\": \"\",\n    \"uid\": \"\",\n    \"key\": \"vsk_k\"\n  }\n}\n");
}

// The key holds a single quote, a double quote and a backslash, and the uid a space and multi-byte
// text, so an escaping mistake would change a field. The source path is not part of the encoded
// text and has to be passed in again.
TEST(EncodeConfig, ReadsBackToTheSameConfiguration) {
  Config c = Make("prod", "appkey", "名字 x", "vsk_'\"\\");
  c.DBPath = "/tmp/a b.db";
  auto back = ParseConfig(EncodeConfig(c), c.SourcePath());
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->DBPath, c.DBPath);
  EXPECT_EQ(back->Env, c.Env);
  EXPECT_EQ(back->Auth.Mode, c.Auth.Mode);
  EXPECT_EQ(back->Auth.UID, c.Auth.UID);
  EXPECT_EQ(back->Auth.Key, c.Auth.Key);
}

TEST(LogValue, NeverShowsTheKey) {
  Config c = Make("prod", "appkey", "acct", "vsk_TOPSECRET");
  std::string line = LogValue(c);
  // Searching for the tail of the key catches a partly masked key as well; the uid must still be
  // shown, so a line that hides everything fails too.
  EXPECT_EQ(line.find("TOPSECRET"), std::string::npos) << line;
  EXPECT_NE(line.find("{redacted}"), std::string::npos) << line;
  EXPECT_NE(line.find("acct"), std::string::npos) << line;
}

}  // namespace
}  // namespace vostrel::cliconfig
