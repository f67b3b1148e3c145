/*
 * Checks the text helpers of the logger: cutting or saving long texts, temporary file names, space
 * marking, and JSON encoding and indenting. The limiter tests change TMPDIR or the default
 * logger's save flag, both shared by the process, and put them back at the end. The JSON failure
 * tests run on the default sink and read back the log lines that a failed call leaves behind.
 */
#include "core/tclog/textutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "core/tclog/tclog.h"
#include "tests/core/tclog/fakes.h"

namespace vostrel::tclog {
namespace {

using testing::DefaultSinkTest;
using testing::Fields5;

// The repeating alphabet makes head and tail differ, so a cut at a wrong offset shows up in the
// comparison.
std::string Bytes(size_t n) {
  std::string s(n, 'm');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(Limiter, ShortTextsPassLongOnesAreCut) {
  Logger cfg;
  const std::string t1023 = Bytes(1023);
  EXPECT_EQ(cfg.StrLim(t1023), t1023);
  const std::string t1024 = Bytes(1024);
  const std::string cut = cfg.StrLim(t1024);
  // 992 bytes of head, 18 of marker and 32 of tail. Cutting starts at 1024 bytes, so a text of
  // just that size grows to 1042.
  EXPECT_EQ(cut.size(), 1042u);
  EXPECT_EQ(cut, t1024.substr(0, 992) + "...<total:1024>..." + t1024.substr(1024 - 32));
}

TEST(Limiter, SavingPutsLongTextsIntoATemporaryFile) {
  testing::TempDir tmp;
  const std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  Logger cfg;
  cfg.SetLongLogSave();
  const std::string text = Bytes(2000);
  const std::string path = cfg.StrLim(text);
  EXPECT_TRUE(path.starts_with(tmp.path() + "/")) << path;
  EXPECT_TRUE(path.ends_with(".json")) << path;
  EXPECT_EQ(testing::ReadFile(path), text);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string huge = Bytes(2 * 1048576);
  // Two MiB is too big to be saved, so even with saving on the result is the cut text, not a path.
  EXPECT_EQ(cfg.StrLim(huge).size(), 992 + 32 + std::string("...<total:2097152>...").size());
  if (saved.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved.c_str(), 1);
  }
}

TEST(Limiter, PackageFunctionAnnouncesTooBigTexts) {
  DefaultLogger()->SetLongLogSave();
  ::testing::internal::CaptureStdout();
  // One byte above 1048576, the smallest size that is refused if that limit is inclusive.
  const std::string out = limitString(base::Ctx::Background(), Bytes(1048577));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "too big to save file...\n");
  DefaultLogger()->ResetLongLogSave();
  EXPECT_EQ(out.size(), 992 + 32 + std::string("...<total:1048577>...").size());
}

TEST(TmpJsonPath, Shape) {
  const std::string p = genTmpJsonPath();
  const std::string name = p.substr(p.rfind('/') + 1);
  // 16 characters of date and time, 32 of random part and 5 for ".json", 53 in all.
  EXPECT_EQ(name.size(), std::string("20260305-140709-").size() + 32 + 5) << p;
  EXPECT_EQ(name[8], '-');
  EXPECT_EQ(name[15], '-');
}

TEST(PlaceHolder, MarksSurroundingSpace) {
  // Leading and trailing whitespace are counted together, tabs included: " ab " gives 2. With
  // none, the count is left out.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" ab ", "# ab #,space num:2 "}, {"ab", "#ab#"}, {"", "##"}, {"\tab", "#\tab#,space num:1 "}};
  for (const auto& [in, want] : cases) EXPECT_EQ(WrapPlaceHolder(in), want);
}

TEST(Json, CompactUnescapedRoundedAndInKeyOrder) {
  Logger cfg;
  nlohmann::ordered_json v;
  v["z"] = 0.1234567;
  v["a"] = "<b>&";
  v["n"] = 3.0;
  v["list"] = {1, 2.5, nullptr};
  // Fractions are rounded to six decimals, so 0.1234567 becomes 0.123457, and 3.0 loses its point.
  // Keys keep their insertion order, z before a.
  EXPECT_EQ(cfg.Json(v), R"({"z":0.123457,"a":"<b>&","n":3,"list":[1,2.5,null]})");
  EXPECT_EQ(cfg.Json(nlohmann::ordered_json(std::nan(""))), "");
}

class JsonLoggingTest : public DefaultSinkTest {};

TEST_F(JsonLoggingTest, FailuresAreLoggedWhereAskedFor) {
  Logger cfg;
  const base::Ctx ctx = NewCtxWithId("j");
  EXPECT_EQ(cfg.Json2(ctx, nlohmann::ordered_json(std::numeric_limits<double>::infinity())), "");
  EXPECT_EQ(cfg.PrettyJson(ctx, nlohmann::ordered_json(std::nan(""))), "");
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields5(lines[0])[4], "skip json err:json: unsupported value: +Inf");
  EXPECT_EQ(Fields5(lines[1])[4], "encode json error");
}

TEST_F(JsonLoggingTest, InvalidJsonGivesEmptyTextAndTwoErrorLines) {
  const base::Ctx ctx = NewCtxWithId("p");
  EXPECT_EQ(PrettyJsonStrWithCtx(ctx, "{bad"), "");
  EXPECT_EQ(DefaultLogger()->PrettyJsonStr(ctx, "[1,"), "");
  auto lines = fileLines();
  // Two calls with two lines each: the error first, then the rejected input as it was given.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Fields5(lines[0])[1], "error");
  EXPECT_EQ(Fields5(lines[0])[4], "encode json error");
  EXPECT_EQ(Fields5(lines[1])[4], "{bad");
  EXPECT_EQ(Fields5(lines[3])[4], "[1,");
  EXPECT_EQ(Fields5(lines[3])[2], "p");
}

TEST(PrettyJson, IndentsLikeGo) {
  // The cases pin that numbers keep their spelling (1.0, 2e3), empty containers stay on one line,
  // brackets inside strings are ignored, and leading whitespace goes while trailing whitespace
  // stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"a":1,"b":[true,{"c":"x y"}],"d":{},"e":[]})",
       "{\n    \"a\": 1,\n    \"b\": [\n        true,\n        {\n            \"c\": \"x y\"\n        }\n    ],\n"
       "    \"d\": {},\n    \"e\": []\n}"},
      {"  \n[1.0, 2e3]\n\n", "[\n    1.0,\n    2e3\n]\n\n"},
      {R"("a\"{[")", R"("a\"{[")"},
      {"7 ", "7 "},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PrettyJsonStr(in), want) << in;
  Logger cfg;
  const base::Ctx ctx = NewCtxWithId("pj");
  EXPECT_EQ(cfg.PrettyJsonFmt(ctx, R"({"k":[1]})"), "{\n    \"k\": [\n        1\n    ]\n}");
  // Given a JSON value instead of text, the result ends with a newline.
  EXPECT_EQ(cfg.PrettyJsonFmt(ctx, nlohmann::ordered_json{{"k", 0.5}}), "{\n    \"k\": 0.5\n}\n");
}

}  // namespace
}  // namespace vostrel::tclog
