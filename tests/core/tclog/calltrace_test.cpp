#include "core/tclog/calltrace.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/tclog/tclog.h"
#include "tests/core/tclog/fakes.h"

namespace vostrel::service {

// Stands in for a traced service method that names its caller.
struct TaskService {
  // A default argument is evaluated at the call site, so from names the caller. Passed on to Trace
  // it fills f=; without it the line says f=unknown.
  void Create(const base::Ctx& ctx, std::source_location from = std::source_location::current()) const {
    auto done = tclog::Trace(ctx, from);
  }
  [[nodiscard]] std::string GetConfig() const { return tclog::CallerName(0); }
  [[nodiscard]] std::string FromLambda() const {
    return [] { return tclog::CallerName(); }();
  }
};

void Handler(const base::Ctx& ctx) {
  TaskService{}.Create(ctx);
}

}  // namespace vostrel::service

namespace vostrel::tclog {
namespace {

using testing::DefaultSinkTest;
using testing::Fields5;

class CallTraceTest : public DefaultSinkTest {};

TEST_F(CallTraceTest, EntryLinesAtOnceTimeCostWhenTheFunctionReturns) {
  const base::Ctx ctx = NewCtxWithId("tid-1");
  {
    auto done = Trace(ctx);
    auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields5(lines[0])[1], "trace");
    EXPECT_EQ(Fields5(lines[0])[2], "tid-1");
    EXPECT_TRUE(Fields5(lines[0])[4].starts_with("track=InvokeChain&f=unknown&t=tclog.")) << lines[0];
    EXPECT_TRUE(Fields5(lines[1])[4].starts_with("track=Stub&func=tclog.")) << lines[1];
    EXPECT_TRUE(Fields5(lines[0])[3].starts_with("core/tclog/calltrace.cpp:")) << lines[0];
    // The explicit call writes the cost line; the second call and the end of the scope add
    // nothing, so the file stays at three lines.
    done();
    done();  // once only
  }
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(Fields5(lines[2])[4], std::regex(R"(track=TimeCost&f=tclog\..*&ms=\d+\.\d{3})")))
      << lines[2];
}

TEST_F(CallTraceTest, NamesTheTracedMethodAndItsCaller) {
  service::Handler(NewCtxWithId("t"));
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Fields5(lines[0])[4], "track=InvokeChain&f=service.Handler&t=service.TaskService.Create");
  EXPECT_EQ(Fields5(lines[1])[4], "track=Stub&func=service.TaskService.Create");
  EXPECT_TRUE(Fields5(lines[2])[4].starts_with("track=TimeCost&f=service.TaskService.Create&ms="));
}

TEST_F(CallTraceTest, ClosedTraceWritesNothing) {
  const base::Ctx ctx = base::Ctx::Background().withValue(
      std::string(kTraceDataKey),
      std::shared_ptr<const TraceData>(std::make_shared<const TraceData>(TraceData{newTraceLogger("c"), "c", 0, 1})));
  { auto done = Trace(ctx); }
  EXPECT_TRUE(fileLines().empty());
}

TEST_F(CallTraceTest, SwitchesMuteEachLineAndTheCallbackSeesTheCall) {
  Tracer tracer;
  // The two muted lines are InvokeChain and TimeCost, which leaves Stub. The callback still runs
  // once with the measured cost, and its failure does not reach the traced function.
  tracer.MuteCaller = 1;
  tracer.MuteCalleeCost = 1;
  std::vector<TrackInfo> seen;
  tracer.SetCallback([&](const base::Ctx&, const TrackInfo& t) -> base::Status {
    seen.push_back(t);
    return base::Fail("ignored");
  });
  { auto done = TraceWith(tracer, NewCtxWithId("cb")); }
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Fields5(lines[0])[4].starts_with("track=Stub&func=")) << lines[0];
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Tid, "cb");
  EXPECT_EQ(seen[0].Caller, "unknown");
  EXPECT_GE(seen[0].CalleeCost, 0);
  // ordered_json keeps insertion order, so begin() is the first key written; a plain json object
  // would sort callee_cost before tid.
  const nlohmann::ordered_json j = seen[0];
  EXPECT_EQ(j.begin().key(), "tid");
  EXPECT_TRUE(j.contains("callee_cost"));
}

TEST_F(CallTraceTest, LinesReachTheFileAboveTheConsoleThreshold) {
  auto console = std::make_shared<testing::ConsoleCapture>();
  const base::Ctx ctx = NewCtxWithId("quiet");
  TraceDataOf(ctx)->TraceLog->SetOutput(console);
  // The trace lines rank below info, so the console stays empty while the file takes all three.
  SetConsoleLevel(LevelInfo);
  { auto done = Trace(ctx); }
  EXPECT_TRUE(console->lines().empty());
  EXPECT_EQ(fileLines().size(), 3u);
}

TEST(CallerName, NamesTheCallingFunction) {
  const service::TaskService s;
  EXPECT_EQ(s.GetConfig(), "GetConfig");
  EXPECT_EQ(s.FromLambda(), "func1");
  EXPECT_EQ(CallerName(1), "");
}

TEST(FuncNames, FromCompilerSignatures) {
  // Return type, parameters, trailing qualifiers and template arguments are dropped, as are the
  // vostrel prefix and anonymous namespaces. The rest is joined with dots, a lambda becomes func1,
  // and the bare name is the last part.
  const struct {
    std::string_view signature, qualified, bare;
  } cases[] = {
      {"std::string vostrel::service::TaskService::Create(const vostrel::base::Ctx&) const",
       "service.TaskService.Create", "Create"},
      {"void vostrel::service::{anonymous}::helper()", "service.helper", "helper"},
      {"vostrel::service::TaskService::TaskService()", "service.TaskService.TaskService", "TaskService"},
      {"void vostrel::x::Store<T>::put(T) [with T = int]", "x.Store.put", "put"},
      {"bool vostrel::x::Key::operator<(const vostrel::x::Key&) const", "x.Key.operator<", "operator<"},
      {"vostrel::service::TaskService::Create(int) const::<lambda()>", "service.TaskService.Create.func1", "func1"},
      {"std::map<std::string, int> vostrel::x::f(std::function<void(int)>)", "x.f", "f"},
      {"int main()", "main", "main"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QualifiedFuncName(c.signature), c.qualified) << c.signature;
    EXPECT_EQ(BareFuncName(c.signature), c.bare) << c.signature;
  }
}

}  // namespace
}  // namespace vostrel::tclog
