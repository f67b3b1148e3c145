/*
 * Checks request ids, the text form of log lines, and the status indicator shown for core calls.
 * The logging tests send a line through a bound logger and compare the captured console lines with
 * what the fake core was given to write. The indicator tests run on a manual clock, so a delay
 * passes when a test calls advance() and not in real time. A call reaches the indicator either as
 * a timed call that is cancelled when it ends, or as a declared begin and end pair.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include <regex>
#include <set>

#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::app {
namespace {

using testing::CoreFixture;
using testing::fakeCoreLogLines;

TEST(TraceContextTest, IdsAreTwelveCharactersOfTheUrlSafeAlphabet) {
  std::set<std::string> ids;
  // The set drops repeats, so it holds 2000 entries at the end when no two ids were equal.
  for (int i = 0; i < 2000; ++i) {
    std::string id = TraceContext::create().requestId();
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of(TraceContext::kAlphabet), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2000u);
}

TEST(AppLoggerTest, CallerPathsKeepTheirLastThreeSegments) {
  EXPECT_EQ(AppLogger::callerFile("/work/main/app/shell/tray.cpp"), "app/shell/tray.cpp");
  EXPECT_EQ(AppLogger::callerFile("shell/tray.cpp"), "shell/tray.cpp");
  EXPECT_EQ(AppLogger::callerFile("a/b/c"), "a/b/c");
  EXPECT_EQ(AppLogger::callerFile("tray.cpp"), "tray.cpp");
}

TEST(AppLoggerTest, TimestampsCarryMillisecondsAndTheZoneOffset) {
  QDateTime east(QDate(2026, 3, 5), QTime(9, 4, 1, 250), QTimeZone(8 * 3600));
  EXPECT_EQ(AppLogger::formatTimestamp(east), "2026-03-05T09:04:01.250+0800");
  // An offset of five and a half hours west must print as -0530, and 5 ms must be padded to 005.
  QDateTime west(QDate(2026, 3, 5), QTime(9, 4, 1, 5), QTimeZone(-(5 * 3600 + 30 * 60)));
  EXPECT_EQ(AppLogger::formatTimestamp(west), "2026-03-05T09:04:01.005-0530");
}

class LoggingTest : public CoreFixture {};

TEST_F(LoggingTest, ALineGoesToTheConsoleAndIntoTheCoresSharedLogFormat) {
  BoundLogger log(TraceContext::from("trace-000001").requestId());
  // The log line carries the line number of the warn() call, so that call has to stay directly
  // below this one.
  int line = __LINE__ + 1;
  // The message holds the field separator itself, which must come through unescaped in both
  // outputs.
  log.warn("disk | almost full");
  std::regex console(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4}\|warning\|trace-000001\|)"
                     R"(app/core_bridge/logging_test\.cpp:(\d+)\|disk \| almost full$)");
  std::smatch m;
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(std::regex_match(lines.back(), m, console)) << lines.back();
  EXPECT_EQ(std::stoi(m[1]), line);
  std::string written = fakeCoreLogLines().back();
  EXPECT_NE(written.find("|warning|trace-000001|app/core_bridge/logging_test.cpp:" + std::to_string(line) +
                         "|disk | almost full"),
            std::string::npos)
      << written;
}

TEST_F(LoggingTest, AFailingCoreWriterLeavesTheConsoleLineAndSaysSo) {
  AppLogger::setCoreWriter([](const LogRecord&) { return std::optional<std::string>("LogWrite is not bound"); });
  freshLogger().info("hello");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].ends_with("|hello"));
  EXPECT_EQ(lines.back(), "[LogWrite FFI error] LogWrite is not bound");
}

// ---------------------------------------------------------------- the activity indicator

class FfiActivityTest : public ::testing::Test {
 protected:
  // Declared before the activity that is built with it, because members are built in order and
  // destroyed in reverse.
  testing::ManualTimers timers;
  FfiActivity activity{timers};
  StatusIslandController& island() { return activity.controller(); }
};

TEST_F(FfiActivityTest, ACallShorterThan200msNeverShows) {
  auto call = activity.beginTimedCall(true);
  timers.advance(150);
  call->cancel();
  timers.advance(5000);
  EXPECT_EQ(island().state(), StatusIslandState::idle);
}

TEST_F(FfiActivityTest, CallsInOneBurstKeepOneIndicatorThatSettlesQuietly250msAfterTheLast) {
  int starts = 0;
  QObject::connect(&island(), &StatusIslandController::changed, [&] {
    // Counting the running state at zero ticks leaves out the later ticks of the same run.
    if (island().state() == StatusIslandState::running && island().elapsedTicks() == 0) ++starts;
  });
  auto first = activity.beginTimedCall(true);
  timers.advance(300);
  first->cancel();
  // The 100 ms gap is shorter than the 250 ms of quiet that end a burst, so the second call joins
  // the first.
  timers.advance(100);
  auto second = activity.beginTimedCall(true);
  timers.advance(300);
  second->cancel();
  EXPECT_EQ(island().state(), StatusIslandState::running);
  timers.advance(249);
  EXPECT_EQ(island().state(), StatusIslandState::running);
  timers.advance(1);
  EXPECT_EQ(island().state(), StatusIslandState::idle);  // the spinner has shown for well over 600 ms
  EXPECT_EQ(starts, 1);
}

TEST_F(FfiActivityTest, AFailureInABurstWinsOverALaterSuccess) {
  activity.declaredBegin();
  // The first argument marks a failure; the later end without one brings a success text that must
  // not replace it.
  activity.declaredEnd(true, std::nullopt);
  activity.declaredBegin();
  activity.declaredEnd(false, "已保存");
  timers.advance(250);
  timers.advance(1000);
  EXPECT_EQ(island().state(), StatusIslandState::error);
}

TEST_F(FfiActivityTest, AStatusOperationShowsItsSuccessTextOrItsFailure) {
  auto done = runStatusOp<int>(activity, "已导出", [] { return Future<int>::done(7); });
  ASSERT_TRUE(done.ready());
  EXPECT_EQ(*done.result(), 7);
  timers.advance(250);
  timers.advance(1000);
  EXPECT_EQ(island().state(), StatusIslandState::success);
  EXPECT_EQ(island().message(), "已导出");
  timers.advance(5000);

  // The last argument keeps the failure off the indicator, while the caller still gets the error.
  auto quiet = runStatusOp<int>(
      activity, "x", [] { return Future<int>::done(fail(CoreError::plain("no"))); }, false);
  EXPECT_FALSE(quiet.result().has_value());
  timers.advance(250);
  timers.advance(1000);
  EXPECT_NE(island().state(), StatusIslandState::error);
}

TEST_F(FfiActivityTest, UntrackedCallsNeverShow) {
  auto call = activity.beginTimedCall(false);
  timers.advance(10'000);
  EXPECT_EQ(island().state(), StatusIslandState::idle);
  // An untracked call still gives a handle, and cancelling it a second time must do no harm.
  call->cancel();
  call->cancel();
}

}  // namespace
}  // namespace vostrel::app
