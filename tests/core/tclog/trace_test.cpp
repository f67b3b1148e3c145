/*
 * Checks how a trace id and its logger travel in a context: setting or replacing them, deriving
 * sub-contexts, and falling back when a context carries none. Most tests run on the default sink
 * and compare the fields of the lines written, where field 1 is the level, field 2 the trace id
 * and field 4 the message. Line counts and indexes are exact, so an extra log line in the code
 * under test breaks them. Some tests also compare source line numbers, so the spacing around those
 * calls matters.
 */
#include "core/tclog/trace.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/base/ids.h"
#include "core/tclog/tclog.h"
#include "tests/core/tclog/fakes.h"

namespace vostrel::tclog {
namespace {

using testing::DefaultSinkTest;
using testing::Fields5;

bool AllFromNanoAlphabet(const std::string& id) {
  return id.find_first_not_of(base::kNanoAlphabet) == std::string::npos;
}

class TraceCtxTest : public DefaultSinkTest {};

TEST_F(TraceCtxTest, WithTraceIdStartsOrReplacesTheTrace) {
  // An empty id asks for a generated one, 21 characters long.
  const base::Ctx fresh = WithTraceID(base::Ctx::Background(), "");
  const std::string freshId = GetTraceId(fresh);
  EXPECT_EQ(freshId.size(), 21u);
  EXPECT_TRUE(AllFromNanoAlphabet(freshId));

  const base::Ctx child = WithTraceID(fresh, "abc");
  EXPECT_EQ(GetTraceId(child), "abc");
  // The child gets its own trace data and the parent's stays as it was, which the two log lines
  // below confirm.
  EXPECT_EQ(GetTraceId(fresh), freshId);
  WithContext(child).Info("from child");
  WithContext(fresh).Info("from parent");
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields5(lines[0])[2], "abc");
  EXPECT_EQ(Fields5(lines[1])[2], freshId);
}

TEST_F(TraceCtxTest, WithTraceIdKeepsTheParentsValuesAndCopiesFlags) {
  auto [cancellable, cancel] = base::Ctx::Background().withValue("k", std::string("v")).withCancel();
  // The trace data is built by hand with flags 3 and 1, so copied flags can be told from defaults
  // after the id is replaced.
  const base::Ctx traced = cancellable.withValue(std::string(kTraceDataKey),
                                                 std::shared_ptr<const TraceData>(std::make_shared<const TraceData>(
                                                     TraceData{newTraceLogger("old"), "old", 3, 1})));
  const base::Ctx replaced = WithTraceID(traced, "new");
  const TraceData* d = TraceDataOf(replaced);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->String(), "Tid=new&ShadowType=3&TraceClose=1");
  EXPECT_EQ(d->TraceLog->Tid(), "new");
  ASSERT_NE(replaced.valueAs<std::string>("k"), nullptr);
  // Cancelling the ancestor must reach the replaced context, which shows that it was derived from
  // the old one and not started afresh.
  cancel();
  EXPECT_TRUE(replaced.done());
}

TEST_F(TraceCtxTest, BareContextFallsBackToAFreshMockSubTraceEachTime) {
  const std::string a = GetTraceId(base::Ctx::Background());
  const std::string b = GetTraceID(base::Ctx::Background());
  EXPECT_EQ(a.size(), 21u);
  EXPECT_EQ(b.size(), 21u);
  EXPECT_NE(a, b);
  auto lines = fileLines();
  // Per call: the root's position line, two info lines (each with the empty
  // line of the "ln" form) and the two call-tracing entry lines.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(Fields5(lines[0])[2], "root_tid_mock");
  EXPECT_EQ(Fields5(lines[0])[1], "trace");
  // A search that may match only at position 0 is a prefix test; the line number after the colon
  // is left open.
  EXPECT_EQ(Fields5(lines[0])[4].rfind("core/tclog/trace_test.cpp:", 0), 0u) << lines[0];
  EXPECT_EQ(Fields5(lines[1])[2], a);
  EXPECT_EQ(Fields5(lines[1])[4], "no such a key: mylog_trace_data");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(Fields5(lines[3])[4], "fail back to mock ctx...");
  EXPECT_EQ(Fields5(lines[5])[4], "track=InvokeChain&f=tclog.GetTraceId&t=tclog.GetTraceId.func1");
  EXPECT_EQ(Fields5(lines[6])[4], "track=Stub&func=tclog.GetTraceId.func1");
  // Each call writes seven lines, indexes 0 to 6 and 7 to 13. Index 7 is the second call's root
  // line, so 8 is the first that carries b.
  EXPECT_EQ(Fields5(lines[8])[2], b);
}

TEST_F(TraceCtxTest, TracedContextAnswersSilently) {
  const base::Ctx ctx = NewCtxWithId("quiet");
  EXPECT_EQ(GetTraceId(ctx), "quiet");
  EXPECT_EQ(GetTraceLog(ctx)->Tid(), "quiet");
  EXPECT_TRUE(fileLines().empty());
}

TEST_F(TraceCtxTest, BareContextLoggerFallbackNamesTheAsker) {
  // The next line derives this call's line number as __LINE__ - 1, so nothing may be put between
  // the two.
  auto log = GetTraceLog(base::Ctx::Background());
  const int line = __LINE__ - 1;
  EXPECT_EQ(log->Tid().size(), 21u);
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields5(lines[1])[4],
            "fail back to mock sub ctx,no such a key:mylog_trace_data "
            "core/tclog/trace_test.cpp:" +
                std::to_string(line));
  EXPECT_EQ(Fields5(lines[1])[2], log->Tid());
}

TEST_F(TraceCtxTest, SubContextKeepsCancellationAndGetsItsOwnId) {
  auto [parent, cancel] = NewCtxWithId("parent").withCancel();
  const base::Ctx sub = NewSubCtx(parent);
  const std::string subId = GetTraceId(sub);
  EXPECT_EQ(subId.size(), 21u);
  EXPECT_NE(subId, "parent");
  EXPECT_FALSE(sub.done());
  cancel();
  EXPECT_TRUE(sub.done());
}

TEST_F(TraceCtxTest, SubContextHeadGoesStraightToStdoutOnlyAtTraceThreshold) {
  const base::Ctx parent = NewCtxWithId("parent");
  // At the debug threshold the head line is held back; at trace it appears on stdout. In neither
  // case does it reach the file.
  SetConsoleLevel(LevelDebug);
  ::testing::internal::CaptureStdout();
  (void)NewSubCtx(parent);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  SetConsoleLevel(LevelTrace);
  ::testing::internal::CaptureStdout();
  // As above, the __LINE__ statement must directly follow this call, since the number becomes part
  // of the expected pattern.
  const base::Ctx sub = NewSubCtx(parent);
  const int line = __LINE__ - 1;
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The timestamp has milliseconds and a numeric zone offset without a colon. The head line
  // carries the parent's id, and the new id appears only after sub_tid.
  const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\|trace\|parent\|)"
                         R"(core/tclog/trace_test\.cpp:)" +
                         std::to_string(line) + " sub_tid=" + GetTraceId(sub) + "\n$");
  EXPECT_TRUE(std::regex_match(out, shape)) << out;
  EXPECT_TRUE(fileLines().empty());
}

TEST_F(TraceCtxTest, RootSubContextsNameTheirRoot) {
  const base::Ctx mock = NewMockSubCtx();
  const base::Ctx test = NewMainTestSubCtx();
  const base::Ctx app = NewMainAppSubCtx();
  auto lines = fileLines();
  // One position line per call, in call order, each logged under the id of the root and not of the
  // new sub-context.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Fields5(lines[0])[2], "root_tid_mock");
  EXPECT_EQ(Fields5(lines[1])[2], "root_tid_main_test");
  EXPECT_EQ(Fields5(lines[2])[2], "root_tid_main_app");
  EXPECT_EQ(GetTraceId(GetMainAppCtx()), "root_tid_main_app");
  EXPECT_EQ(GetTraceId(app).size(), 21u);
}

TEST_F(TraceCtxTest, MainAppSubContextWithItsOwnFile) {
  testing::TempDir home;
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  // The relative Dir below resolves against HOME, so this must be set before the context is made.
  setenv("HOME", home.path().c_str(), 1);
  const base::Ctx app = NewMainAppSubCtx({WithFileLog(FileLogConfig{.Dir = "logs", .Filename = "app.log"})});
  TraceDataOf(app)->TraceLog->Info("own file");
  // The file is read directly afterwards, so the line has to be flushed out first.
  ASSERT_TRUE(TraceDataOf(app)->TraceLog->Flush());
  const std::string own = testing::ReadFile(home / "logs/app.log");
  EXPECT_NE(own.find("|own file\n"), std::string::npos) << own;
  auto lines = fileLines();
  // The message sent to the own file is absent here, so such a logger does not also write to the
  // default sink.
  ASSERT_EQ(lines.size(), 1u);  // only the root's position line
  EXPECT_EQ(Fields5(lines[0])[2], "root_tid_main_app");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(TraceIds, LengthsAndAlphabets) {
  const std::string twelve = NewTraceID();
  EXPECT_EQ(twelve.size(), 12u);
  EXPECT_TRUE(AllFromNanoAlphabet(twelve));
  EXPECT_EQ(GenNanoTraceId().size(), 21u);
  EXPECT_TRUE(std::regex_match(GenShortHexId(), std::regex("^[0-9a-f]{6}$")));
  EXPECT_TRUE(std::regex_match(MyToken::GenRandUuidHexString(), std::regex("^[0-9a-f]{32}$")));
  // The fixed 4 and the [89ab] digit are the version and variant marks of a random UUID.
  EXPECT_TRUE(std::regex_match(MyToken::GenRandUuidString(),
                               std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
  // The last six characters are kept here, while ShortTraceId below keeps the last seven.
  EXPECT_EQ(ShortHexId("0123456789"), "456789");
  EXPECT_EQ(DefaultLogger()->ShortTraceId(NewCtxWithId("abcdefghij")), "defghij");
}

}  // namespace
}  // namespace vostrel::tclog
