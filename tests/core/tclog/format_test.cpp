/*
 * Pins the exact text that the logging package produces, from a single attribute value up to a
 * whole line. A parameterised table feeds a fresh Logger, one fixed instant and two attribute
 * lists to renderLine and compares the full string, so a change to a separator, the field order or
 * the zone shows at once. Smaller tests then check the parts that make up such a line: time tag,
 * level name, shortened path and value text. Settings live in a local Logger in each test, but the
 * client mode is also read from the process environment, which one test changes and puts back.
 */
#include "core/tclog/format.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace vostrel::tclog {
namespace {

struct FormatSecret {
  std::string token;
};
// Has to stay in the namespace of FormatSecret: format.h cannot know this type, so the overload is
// found through the argument's own namespace.
std::string LogValue(const FormatSecret&) {
  return "Secret{token:<redacted>}";
}

// 2026-03-05 06:07:09.042 UTC
const std::chrono::system_clock::time_point kFormatAt =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 6h + 7min + 9s + 42ms;

// Takes a value that is already converted, so the table decides the conversion itself through
// base::ToGoArg.
Attr A(std::string key, Value v) {
  return Attr{std::move(key), std::move(v)};
}

// One row of the table. The defaults describe an ordinary info line at +0800 (480 minutes), so a
// row names just what differs. Designated initializers must follow the order of these members; a
// new member changes nothing in old rows if it has a default.
struct LineCase {
  std::string name;
  bool client = false;
  std::optional<int> zoneMinutes = 480;
  int level = LevelInfo;
  const char* file = "/work/main/core/service/task.cpp";
  unsigned line = 12;
  std::string message = "msg";
  std::vector<Attr> bound;
  std::vector<Attr> own;
  std::string want;
};

class RenderLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(RenderLineTest, RendersFiveFieldsAndPairs) {
  const LineCase& c = GetParam();
  Logger cfg;
  // Both modes are set explicitly because a new Logger takes its mode from TCLOG_MODE, which would
  // otherwise leak into the expected text.
  c.client ? cfg.SetDebug() : cfg.ResetDebug();
  // Zone counts seconds, the table minutes: 480 becomes 28800. An empty value clears the location,
  // and the row for it still expects +0800.
  cfg.SetLogLocation(c.zoneMinutes ? std::optional<Zone>(Zone{*c.zoneMinutes * 60}) : std::nullopt);
  EXPECT_EQ(renderLine(cfg, kFormatAt, c.level, c.file, c.line, c.message, c.bound, c.own), c.want);
}

// Three id shapes for the client mode: 21 mixed characters stay whole, while 32 hex digits and the
// 36-character hyphenated form shrink to their last six, "abcdef".
const std::string k21 = "V1StGXR8_Z5jdHi6B-myT";
const std::string k32 = "0123456789abcdef0123456789abcdef";
const std::string k36 = "01234567-89ab-cdef-0123-456789abcdef";

// Each want string ends in the newline that renderLine adds, so a message with its own newline
// yields two. WestZone shows a half-hour offset: 06:07 UTC minus 330 minutes is 00:37, tagged
// -0530. NoPosition expects ":0" although the row's line is 12, so a null file drops the line
// number too. The _mylog_tid attribute fills the third field and is left out of the pairs; when it
// appears twice, the later one counts.
INSTANTIATE_TEST_SUITE_P(
    Lines, RenderLineTest,
    ::testing::Values(
        LineCase{.name = "TidAndPairs",
                 .bound = {A("_mylog_tid", base::ToGoArg("abc"))},
                 .own = {A("n", base::ToGoArg(1)), A("ok", base::ToGoArg(true))},
                 .want = "2026-03-05T14:07:09.042+0800|info|abc|core/service/task.cpp:12|msg n=1 ok=true\n"},
        LineCase{.name = "LevelTwoIsInfo",
                 .level = 2,
                 .want = "2026-03-05T14:07:09.042+0800|info||core/service/task.cpp:12|msg\n"},
        LineCase{.name = "LevelTwelveIsFatal",
                 .level = 12,
                 .want = "2026-03-05T14:07:09.042+0800|fatal||core/service/task.cpp:12|msg\n"},
        LineCase{.name = "NoPosition",
                 .level = LevelWarn,
                 .file = nullptr,
                 .want = "2026-03-05T14:07:09.042+0800|warning||:0|msg\n"},
        LineCase{.name = "ShortPathWhole",
                 .level = LevelError,
                 .file = "tclog/x.cpp",
                 .line = 3,
                 .want = "2026-03-05T14:07:09.042+0800|error||tclog/x.cpp:3|msg\n"},
        LineCase{.name = "UtcZone",
                 .zoneMinutes = 0,
                 .want = "2026-03-05T06:07:09.042+0000|info||core/service/task.cpp:12|msg\n"},
        LineCase{.name = "WestZone",
                 .zoneMinutes = -330,
                 .want = "2026-03-05T00:37:09.042-0530|info||core/service/task.cpp:12|msg\n"},
        LineCase{.name = "LocalZoneBeforeStartUp",
                 .zoneMinutes = std::nullopt,
                 .want = "2026-03-05T14:07:09.042+0800|info||core/service/task.cpp:12|msg\n"},
        LineCase{.name = "ClientSubTraceIdWhole",
                 .client = true,
                 .bound = {A("_mylog_tid", base::ToGoArg(k21))},
                 .want = "140709.042|info|" + k21 + "|core/service/task.cpp:12|msg\n"},
        LineCase{.name = "ClientHexIdShortened",
                 .client = true,
                 .bound = {A("_mylog_tid", base::ToGoArg(k32))},
                 .want = "140709.042|info|abcdef|core/service/task.cpp:12|msg\n"},
        LineCase{.name = "ClientUuidShortened",
                 .client = true,
                 .bound = {A("_mylog_tid", base::ToGoArg(k36))},
                 .want = "140709.042|info|abcdef|core/service/task.cpp:12|msg\n"},
        LineCase{.name = "ClientRootIdWhole",
                 .client = true,
                 .bound = {A("_mylog_tid", base::ToGoArg("root_tid_main_app"))},
                 .want = "140709.042|info|root_tid_main_app|core/service/task.cpp:12|msg\n"},
        LineCase{.name = "NormalModeLongIdWhole",
                 .bound = {A("_mylog_tid", base::ToGoArg(k36))},
                 .want = "2026-03-05T14:07:09.042+0800|info|" + k36 + "|core/service/task.cpp:12|msg\n"},
        LineCase{.name = "LastTidWinsAndBoundFieldsComeFirst",
                 .bound = {A("_mylog_tid", base::ToGoArg("first")), A("user", base::ToGoArg("u1"))},
                 .own = {A("_mylog_tid", base::ToGoArg("second")), A("k", base::ToGoArg("v"))},
                 .want = "2026-03-05T14:07:09.042+0800|info|second|core/service/task.cpp:12|msg user=u1 k=v\n"},
        LineCase{.name = "NothingEscapedOrCut",
                 .message = "a|b c\nd",
                 .own = {A("v", base::ToGoArg("x y|z"))},
                 .want = "2026-03-05T14:07:09.042+0800|info||core/service/task.cpp:12|a|b c\nd v=x y|z\n"},
        LineCase{.name = "LnMessageLeavesEmptyLine",
                 .message = "a b\n",
                 .want = "2026-03-05T14:07:09.042+0800|info||core/service/task.cpp:12|a b\n\n"}),
    [](const auto& info) { return info.param.name; });

// Adding 999 microseconds to .042 must still print .042, since rounding would give .043. The zone
// is read at each call, so one Logger can move from +0800 to -0100 between two tags.
TEST(TimeTag, TruncatesMillisecondsAndFollowsZoneChanges) {
  Logger cfg;
  cfg.ResetDebug();
  cfg.SetLogZoneOffset(480);
  EXPECT_EQ(cfg.FmtTimeTag(kFormatAt + 999us), "2026-03-05T14:07:09.042+0800");
  cfg.SetLogZoneOffset(-60);
  EXPECT_EQ(cfg.FmtTimeTag(kFormatAt), "2026-03-05T05:07:09.042-0100");
  cfg.SetDebug();
  // The client form drops the date and the offset but still applies the zone: 06:07 UTC shows as
  // 05:07.
  EXPECT_EQ(cfg.FmtTimeTag(kFormatAt), "050709.042");
  // Before 1970 the milliseconds still count forwards within the second.
  cfg.ResetDebug();
  cfg.SetLogZoneOffset(0);
  // One millisecond before the epoch needs rounding down to second -1 with 999 left over; rounding
  // towards zero would give second 0 and a negative remainder.
  EXPECT_EQ(cfg.FmtTimeTag(std::chrono::system_clock::time_point(-1ms)), "1969-12-31T23:59:59.999+0000");
}

TEST(LogSettings, ClientModeComesFromTheEnvironment) {
  setenv("TCLOG_MODE", "client", 1);
  Logger client;
  EXPECT_TRUE(client.IsDebug());
  setenv("TCLOG_MODE", "server", 1);
  // InitFromEnv must also switch the mode off again, not just on.
  client.InitFromEnv();
  EXPECT_FALSE(client.IsDebug());
  // Removed before the next Logger is built, both to show the defaults and to keep client mode out
  // of later tests.
  unsetenv("TCLOG_MODE");
  Logger plain;
  EXPECT_FALSE(plain.IsDebug());
  EXPECT_FALSE(plain.IsLongLogSave());
  EXPECT_FALSE(plain.LogLocation().has_value());
}

// Names belong to exact numbers, not ranges: 2 lies between info and warning, -9 below trace and
// 100 above panic, and all three read as info.
TEST(Levels, NamesTable) {
  const std::pair<int, std::string_view> cases[] = {{-8, "trace"}, {-4, "debug"}, {0, "info"},   {4, "warning"},
                                                    {8, "error"},  {12, "fatal"}, {16, "panic"}, {2, "info"},
                                                    {-9, "info"},  {100, "info"}};
  for (const auto& [level, name] : cases) EXPECT_EQ(LevelName(level), name) << level;
}

// A leading slash is not a part, so "/a/b/c" loses it, and paths with fewer than three parts come
// back unchanged.
TEST(ShortFilePath, KeepsTheLastThreeParts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/b/c", "a/b/c"},  {"a/b/c", "a/b/c"},
      {"x/a/b/c", "a/b/c"}, {"/work/main/core/tclog/x.cpp", "core/tclog/x.cpp"},
      {"x.cpp", "x.cpp"},   {"", ""}};
  for (const auto& [path, want] : cases) EXPECT_EQ(ShortFilePath(path), want) << path;
}

TEST(AttrValue, TextForms) {
  int five = 5;
  const int* present = &five;
  const int* absent = nullptr;
  // Numbers first: the largest uint64_t must not turn negative, and doubles switch to exponent
  // form between 123456 and 1234567 without losing digits. Durations drop zero units, so 1h + 2min
  // + 3500ms reads 1h2m3.5s. Pointers and optionals print what they hold, or <nil> when empty.
  const struct {
    Value v;
    std::string want;
  } cases[] = {
      {ToValue("text"), "text"},
      {ToValue(-42), "-42"},
      {ToValue(uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {ToValue(1234567.0), "1.234567e+06"},
      {ToValue(0.00001), "1e-05"},
      {ToValue(123456.0), "123456"},
      {ToValue(true), "true"},
      {ToValue(1h + 2min + 3500ms), "1h2m3.5s"},
      {ToValue(1500ms), "1.5s"},
      {ToValue(0s), "0s"},
      {ToValue(250ms), "250ms"},
      {ToValue(std::chrono::system_clock::time_point(kFormatAt)), "2026-03-05 14:07:09.042 +0800 CST"},
      {ToValue(present), "5"},
      {ToValue(absent), "<nil>"},
      {ToValue(base::Error("disk full")), "disk full"},
      {ToValue(nullptr), "<nil>"},
      {ToValue(std::optional<int>()), "<nil>"},
      {ToValue(FormatSecret{"tok-123"}), "Secret{token:<redacted>}"},
      {ToValue(&std::as_const(five)), "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatAttrValue(c.v), c.want);
}

// Following a pointer must end in the LogValue of the pointee, or logging by address would print
// the token.
TEST(AttrValue, SecretBehindAReferenceStaysRedacted) {
  const FormatSecret s{"tok-123"};
  const FormatSecret* p = &s;
  EXPECT_EQ(formatAttrValue(ToValue(p)), "Secret{token:<redacted>}");
}

}  // namespace
}  // namespace vostrel::tclog
