/*
 * Drives the loggers through their public calls and checks what reaches the file sink and the
 * console. Most tests run on a fixture that mounts a MemoryWriter in the process-wide sink;
 * fileLines flushes before it reads, and Fields5 cuts a line into time, level, trace id, position
 * and message. Console output is closed by default and is captured by tests that raise its level.
 * Two tests leave this route: the fatal one needs a real folder and a child process, and the
 * descriptor one reads a pipe. Levels, zone and descriptor are partly process-wide, so tests that
 * change them put them back.
 */
#include "core/tclog/logger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "core/tclog/tclog.h"
#include "tests/core/tclog/fakes.h"

using namespace std::chrono_literals;

namespace vostrel::tclog {
namespace {

using testing::ConsoleCapture;
using testing::DefaultSinkTest;
using testing::Fields5;

struct LoggerSecret {
  std::string token;
};
// Returns fixed text with no part of the token, which lets the test search whole lines for both.
std::string LogValue(const LoggerSecret&) {
  return "Secret{<redacted>}";
}

// GoogleTest builds a new fixture for each test, so the memory writer starts empty every time.
class LoggerTest : public DefaultSinkTest {};

TEST_F(LoggerTest, BareContextLogsAsMockTrace) {
  WithContext(base::Ctx::Background()).Info("hello", "n", 1);
  // Has to stay directly below the logging call, because the minus one points at that line.
  const int line = __LINE__ - 1;
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  auto f = Fields5(lines[0]);
  EXPECT_EQ(f[1], "info");
  // A context without trace data still fills the id field, with this fixed name.
  EXPECT_EQ(f[2], "root_tid_mock");
  EXPECT_EQ(f[3], "core/tclog/logger_test.cpp:" + std::to_string(line));
  EXPECT_EQ(f[4], "hello n=1");
}

// The trace id goes to its own field and not among the pairs. Fields bound with With come before
// those given in the call.
TEST_F(LoggerTest, TracedContextStampsItsIdAndBoundFields) {
  const base::Ctx ctx = WithTraceID(base::Ctx::Background(), "req-1");
  WithContext(ctx).With("user", "u1").Warn("slow", "ms", 250ms);
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  auto f = Fields5(lines[0]);
  EXPECT_EQ(f[1], "warning");
  EXPECT_EQ(f[2], "req-1");
  EXPECT_EQ(f[4], "slow user=u1 ms=250ms");
}

TEST_F(LoggerTest, LoggerThresholdStopsBothOutputsConsoleThresholdOnlyTheConsole) {
  auto log = newTraceLogger("t1");
  auto console = std::make_shared<ConsoleCapture>();
  log->SetOutput(console);
  SetConsoleLevel(LevelTrace);

  // The logger's own level is checked ahead of both outputs, so the wide open console gets nothing
  // either.
  log->SetLevel(LevelWarn);
  log->Info("hidden");
  EXPECT_TRUE(fileLines().empty());
  EXPECT_TRUE(console->lines().empty());

  log->SetLevel(LevelTrace);
  // Now the roles are swapped: the logger lets everything through and the console level holds back
  // info lines.
  SetConsoleLevel(LevelWarn);
  log->Info("file only");
  log->Warn("both");
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields5(lines[0])[4], "file only");
  ASSERT_EQ(console->lines().size(), 1u);
  // The console writer receives the line with its newline, while fileLines has already split at
  // it.
  EXPECT_EQ(Fields5(console->lines()[0])[4], "both\n");
}

// The level is copied when the child is derived. Error is carried over, but lowering the parent to
// trace afterwards leaves the child at error.
TEST_F(LoggerTest, DerivedLoggerStartsAtParentLevelThenMovesAlone) {
  const base::Ctx parent = NewCtxWithId("parent");
  auto parentLog = TraceDataOf(parent)->TraceLog;
  parentLog->SetLevel(LevelError);
  const base::Ctx child = WithTraceID(parent, "child");
  auto childLog = TraceDataOf(child)->TraceLog;
  EXPECT_EQ(childLog->GetLevel(), LevelError);
  parentLog->SetLevel(LevelTrace);
  EXPECT_EQ(childLog->GetLevel(), LevelError);
  childLog->Info("child hidden");
  parentLog->Info("parent shown");
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Fields5(lines[0])[2], "parent");
}

// Unlike the level, the console writer is one object for the whole family: setting it through the
// child redirects the parent, and muting through the parent silences the child. The file is
// unaffected and gets both lines.
TEST_F(LoggerTest, DerivedLoggerSharesTheConsoleWriter) {
  const base::Ctx parent = NewCtxWithId("parent");
  const base::Ctx child = WithTraceID(parent, "child");
  auto console = std::make_shared<ConsoleCapture>();
  TraceDataOf(child)->TraceLog->SetOutput(console);
  SetConsoleLevel(LevelTrace);
  TraceDataOf(parent)->TraceLog->Info("from parent");
  ASSERT_EQ(console->lines().size(), 1u);
  EXPECT_EQ(Fields5(console->lines()[0])[2], "parent");
  MuteStdout(*TraceDataOf(parent)->TraceLog);
  TraceDataOf(child)->TraceLog->Info("muted");
  EXPECT_EQ(console->lines().size(), 1u);
  EXPECT_EQ(fileLines().size(), 2u);
}

TEST_F(LoggerTest, LevelFamilyFormsAndPositions) {
  auto log = newTraceLogger("t");
  // A space goes between two operands when neither is a string: 1 and 2 are parted, as are true
  // and false, but "b" sticks to both neighbours. This gives "a1 2btrue false".
  log->Info("a", 1, 2, "b", true, false);
  const int plainLine = __LINE__ - 1;
  log->Infof("n=%d s=%q d=%v", 3, "x", 1500ms);
  log->Infoln("a", "b");
  log->Warningf("%s", "w");
  log->Errorln(base::Error("boom"), 7);
  log->Debug("d");
  log->Print("p");
  log->Trace("t");
  auto lines = fileLines();
  // Eight calls plus two empty lines, which shifts the indexes below: Infoln fills 2 and 3,
  // Errorln 5 and 6.
  ASSERT_EQ(lines.size(), 10u);  // each "ln" form leaves an empty line
  EXPECT_EQ(Fields5(lines[0])[4], "a1 2btrue false");
  EXPECT_EQ(Fields5(lines[0])[3], "core/tclog/logger_test.cpp:" + std::to_string(plainLine));
  EXPECT_EQ(Fields5(lines[1])[4], "n=3 s=\"x\" d=1.5s");
  EXPECT_EQ(Fields5(lines[2])[4], "a b");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(Fields5(lines[4])[1], "warning");
  EXPECT_EQ(Fields5(lines[5])[1], "error");
  EXPECT_EQ(Fields5(lines[5])[4], "boom 7");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(Fields5(lines[7])[1], "debug");
  EXPECT_EQ(Fields5(lines[8])[1], "info");
  EXPECT_EQ(Fields5(lines[9])[1], "trace");
}

TEST_F(LoggerTest, EntriesBindFieldsTimeAndErrors) {
  auto log = newTraceLogger("t");
  // The zone belongs to the process-wide default logger, yet it governs entries made from any
  // trace logger here.
  DefaultLogger()->SetLogZoneOffset(480);
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 6h + 7min + 9s + 42ms;
  log->WithFields({{"a", ToValue(1)}, {"b", ToValue("x")}}).Info("two");
  log->WithError(base::Error("boom")).WithField("n", 2).WithTime(when).Error("failed");
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string two = Fields5(lines[0])[4];
  // The fields of one WithFields call may come out in either order, whereas chained calls keep
  // theirs, as "error=boom n=2" shows below.
  EXPECT_TRUE(two == "two a=1 b=x" || two == "two b=x a=1") << two;
  auto f = Fields5(lines[1]);
  EXPECT_EQ(f[0], "2026-03-05T14:07:09.042+0800");
  EXPECT_EQ(f[2], "t");
  EXPECT_EQ(f[4], "failed error=boom n=2");
  // Clears the zone again so that later tests do not inherit +0800.
  DefaultLogger()->SetLogLocation(std::nullopt);
}

TEST_F(LoggerTest, SecretsArePrintedThroughTheirRedactedForm) {
  auto log = newTraceLogger("t");
  const LoggerSecret s{"tok-123"};
  // Four routes a value can take into a line: a %v verb, a plain operand, a bound field and a key
  // with its value. Each must end in LogValue.
  log->Infof("session %v", s);
  log->Info(s);
  log->WithField("s", s).Info("field");
  WithContext(NewCtxWithId("x")).Info("kv", "session", s);
  for (const auto& line : fileLines()) {
    EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
    // Checked as well because a line that lost the value altogether would pass the first check.
    EXPECT_NE(line.find("Secret{<redacted>}"), std::string::npos) << line;
  }
}

// The first argument may be an error or text; an error contributes its message, and the rest are
// read as pairs.
TEST_F(LoggerTest, PackageErrorTakesAnyMessage) {
  Error(base::Error("disk full"), "k", 1);
  Error("text message");
  Info("info message", "n", 2);
  auto lines = fileLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Fields5(lines[0])[1], "error");
  EXPECT_EQ(Fields5(lines[0])[2], "root_tid_mock");
  EXPECT_EQ(Fields5(lines[0])[4], "disk full k=1");
  EXPECT_EQ(Fields5(lines[1])[4], "text message");
  EXPECT_EQ(Fields5(lines[2])[4], "info message n=2");
}

TEST_F(LoggerTest, PanicWritesItsLineThenRaises) {
  auto log = newTraceLogger("t");
  try {
    log->Panicf("bad state %d", 3);
    // Reached if Panicf comes back without throwing.
    FAIL() << "Panic returned";
  } catch (const PanicError& e) {
    EXPECT_STREQ(e.what(), "bad state 3");
  }
  // Reads the writer directly, since fileLines would flush by itself and hide a missing flush.
  auto lines = writer_->lines();  // Panic flushed already
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Fields5(lines[0])[1], "panic");
  EXPECT_EQ(Fields5(lines[0])[4], "bad state 3");
  EXPECT_THROW(log->WithField("k", 1).Panic("entry"), PanicError);
}

TEST(FatalDeathTest, WritesItsLineFlushesAndExitsWithOne) {
  // In this style the child starts the program afresh and runs the test from its first line, so it
  // does not share the parent's local variables.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this test: share the folder through the environment.
  if (!std::getenv("TCLOG_FATAL_DIR")) {
    // mkdtemp replaces the X characters in place and so needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tclog-fatal-XXXXXX").string();
    setenv("TCLOG_FATAL_DIR", ::mkdtemp(tmpl.data()), 1);
  }
  const std::string dir = std::getenv("TCLOG_FATAL_DIR");
  // The child sets its own console level because no fixture does it here. A failed InitLogFile
  // leaves with 3, which the expected code 1 tells apart from a real Fatalf exit.
  EXPECT_EXIT(
      {
        SetConsoleLevel(LevelPanic + 1);
        if (!InitLogFile(dir, "vostrel.log")) std::_Exit(3);
        newTraceLogger("fatal-tid")->Fatalf("cannot continue: %s", "db gone");
      },
      ::testing::ExitedWithCode(1), "");
  // The child is gone by now, so text found here was written out before it exited.
  const std::string text = testing::ReadFile(dir + "/vostrel.log");
  EXPECT_NE(text.find("|fatal|fatal-tid|"), std::string::npos) << text;
  EXPECT_NE(text.find("cannot continue: db gone"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
  // Lets a repeated run in the same process create a new folder instead of using the removed one.
  unsetenv("TCLOG_FATAL_DIR");
}

TEST_F(LoggerTest, ConcurrentLinesStayWhole) {
  auto log = newTraceLogger("t");
  auto console = std::make_shared<ConsoleCapture>();
  log->SetOutput(console);
  SetConsoleLevel(LevelTrace);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) log->Info("line", " from ", t, " n ", i);
    });
  for (auto& th : threads) th.join();
  auto lines = console->lines();
  // Four threads with 100 lines each. A torn or merged line would show up below as a missing or an
  // extra newline.
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.back(), '\n');
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1);
  }
  EXPECT_EQ(fileLines().size(), 400u);
}

// The process's console writer, shared by independent roots on several
// threads: each line reaches the descriptor whole, also lines longer than
// a pipe takes at once.
TEST_F(LoggerTest, ConsoleLinesOfSeveralRootsReachTheDescriptorWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  // Reading has to run alongside the writers: about 720,000 bytes do not fit in a pipe of default
  // size, and the writers would block for good.
  std::thread reader([&] {
    char buf[8192];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  SetConsoleFd(fds[1]);
  SetConsoleLevel(LevelTrace);
  // More than the 4096 bytes that Linux puts into a pipe in one piece, so whole lines depend on
  // the console writer's own locking.
  const std::string body(6000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      auto log = newTraceLogger("root" + std::to_string(t));
      for (int i = 0; i < 40; ++i) log->Info("begin ", body, " end");
    });
  for (auto& th : threads) th.join();
  // The console must leave the pipe before its write end is closed.
  SetConsoleFd(STDOUT_FILENO);
  ::close(fds[1]);
  // The reader stops at end of file, which comes once the write end is closed; joining earlier
  // would hang.
  reader.join();
  ::close(fds[0]);
  size_t lines = 0, at = 0;
  while (at < received.size()) {
    const size_t nl = received.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    const std::string line = received.substr(at, nl - at);
    EXPECT_NE(line.find("|info|root"), std::string::npos) << line.substr(0, 80);
    // The complete body in one line shows that no other root's bytes were mixed in.
    EXPECT_NE(line.find("begin " + body + " end"), std::string::npos) << line.substr(0, 80);
    ++lines;
    at = nl + 1;
  }
  EXPECT_EQ(lines, 120u);
}

}  // namespace
}  // namespace vostrel::tclog
