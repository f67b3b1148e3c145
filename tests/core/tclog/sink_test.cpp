/*
 * Exercises a file sink whose worker thread does the writing, along with the reporter, the
 * configuration defaults and InitLogFile. The sink tests use an in-memory writer that can be
 * stalled and a clock moved by hand, so two-second limits are checked without real waiting. Their
 * usual order is to mount, stall, write, wait until the worker is inside a write, then act;
 * skipping that wait would leave the queue contents to chance. The InitLogFile tests use real
 * files below a temporary HOME and the process-wide default sink.
 */
#include "core/tclog/sink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/tclog/tclog.h"
#include "tests/core/tclog/fakes.h"

using namespace std::chrono_literals;

namespace vostrel::tclog {
namespace {

using testing::FakeWaitClock;
using testing::MemoryWriter;
using testing::ReportCapture;

std::string L(int i) {
  return "L" + std::to_string(i) + "\n";
}

// The sink is built from the clock and the reporter, so both must be declared before it; reverse
// destruction then also removes the sink first.
struct SinkFixture : ::testing::Test {
  std::shared_ptr<FakeWaitClock> clock = std::make_shared<FakeWaitClock>();
  ReportCapture reports;
  fileSink sink{clock, &reports.reporter};
  std::shared_ptr<MemoryWriter> writer = std::make_shared<MemoryWriter>();

  // Unstalling must come first: with a stalled worker, Close would wait on the fake clock, which
  // nothing advances here.
  void TearDown() override {
    writer->unstall();
    sink.Close();
  }

  // Runs `f` on its own thread; the future says when it returned.
  template <class F>
  static auto async(F f) {
    // The async policy forces a real thread. A deferred task would not run before get(), and
    // wait_for would report deferred rather than ready, so returned() would stay false.
    return std::async(std::launch::async, std::move(f));
  }
  static bool returned(std::future<bool>& f) { return f.wait_for(0s) == std::future_status::ready; }
  static bool returned(std::future<void>& f) { return f.wait_for(0s) == std::future_status::ready; }
};

TEST_F(SinkFixture, StalledWriterLosesTheOldestLinesAndTheFileSaysHowMany) {
  sink.Mount(writer);
  writer->stall();
  sink.WriteString(L(0));
  ASSERT_TRUE(writer->waitEntered(1));  // the worker holds L0 and waits
  // L0 is already in the worker's hands and takes no queue slot, so these 1025 lines meet a queue
  // of 1024 and evict one. The writing call still gets the full size back.
  for (int i = 1; i <= 1025; ++i) EXPECT_EQ(sink.WriteString(L(i)), L(i).size());
  EXPECT_EQ(sink.Dropped(), 1u);  // L1 made room for L1025
  writer->unstall();
  ASSERT_TRUE(sink.Flush());
  auto lines = writer->lines();
  // That is L0, one notice, and L2 to L1025. The notice stands where the lost line would have
  // been.
  ASSERT_EQ(lines.size(), 1 + 1 + 1024u);
  EXPECT_EQ(lines[0], "L0");
  EXPECT_EQ(lines[1], "tclog: dropped 1 log lines (file sink saturated)");
  EXPECT_EQ(lines[2], "L2");
  EXPECT_EQ(lines.back(), "L1025");
  // The count starts again from zero once the notice has been written.
  EXPECT_EQ(sink.Dropped(), 0u);
}

TEST_F(SinkFixture, FlushReturnsOnceQueuedLinesAreWritten) {
  sink.Mount(writer);
  for (int i = 0; i < 100; ++i) sink.WriteString(L(i));
  ASSERT_TRUE(sink.Flush());
  EXPECT_EQ(writer->lines().size(), 100u);
}

TEST_F(SinkFixture, UnmountedOrClosedSinkDropsSilentlyAndFlushesAtOnce) {
  EXPECT_TRUE(sink.Flush());
  // The result is the length of the text, 5 for "lost\n", even though nothing is mounted to
  // receive it.
  EXPECT_EQ(sink.WriteString("lost\n"), 5u);
  sink.Mount(writer);
  sink.WriteString("kept\n");
  sink.Close();
  EXPECT_EQ(writer->data(), "kept\n");
  sink.WriteString("after close\n");
  EXPECT_TRUE(sink.Flush());
  EXPECT_EQ(writer->data(), "kept\n");
  EXPECT_EQ(sink.Dropped(), 0u);
  EXPECT_TRUE(reports.all().empty());
}

TEST_F(SinkFixture, FlushGivesUpWhenTheWorkerCannotTakeTheRequestInTwoSeconds) {
  sink.Mount(writer);
  writer->stall();
  sink.WriteString(L(0));
  ASSERT_TRUE(writer->waitEntered(1));
  sink.WriteString(L(1));
  auto flushed = async([&] { return sink.Flush(); });
  ASSERT_TRUE(clock->waitSleeping(1));
  // Sampled before the clock moves, so a higher count proves that the flush woke and blocked
  // again. Sampled afterwards, it might already include that second block and the wait below would
  // fail.
  const int blocks = clock->blocks();
  clock->advance(1999ms);
  ASSERT_TRUE(clock->waitBlocksAbove(blocks));  // woke, saw time left, slept again
  EXPECT_FALSE(returned(flushed));
  clock->advance(1ms);
  EXPECT_FALSE(flushed.get());
}

TEST_F(SinkFixture, FlushWaitsAtMostTwoMoreSecondsForTheAnswer) {
  sink.Mount(writer);
  writer->stall();
  sink.WriteString(L(0));
  ASSERT_TRUE(writer->waitEntered(1));
  sink.WriteString(L(1));
  auto flushed = async([&] { return sink.Flush(); });
  ASSERT_TRUE(clock->waitSleeping(1));
  writer->permit(1);                    // L0 completes; the worker takes the request
  ASSERT_TRUE(writer->waitEntered(2));  // and stalls on L1 while answering it
  ASSERT_TRUE(clock->waitSleeping(2));  // the flush now waits for the answer
  const int blocks = clock->blocks();
  // The clock has not moved before this point, so 1500 ms plus the later 500 ms make up exactly
  // the two seconds allowed for the answer.
  clock->advance(1500ms);
  ASSERT_TRUE(clock->waitBlocksAbove(blocks));
  EXPECT_FALSE(returned(flushed));
  clock->advance(500ms);
  EXPECT_FALSE(flushed.get());
  writer->unstall();
  // A flush that timed out does no lasting harm: once the writer runs again, a new one succeeds
  // and both lines are there once.
  EXPECT_TRUE(sink.Flush());
  EXPECT_EQ(writer->lines().size(), 2u);
}

TEST_F(SinkFixture, CloseWaitsAtMostTwoSecondsForAStalledWorker) {
  sink.Mount(writer);
  writer->stall();
  sink.WriteString(L(0));
  ASSERT_TRUE(writer->waitEntered(1));
  auto closed = async([&] { sink.Close(); });
  ASSERT_TRUE(clock->waitSleeping(1));
  const int blocks = clock->blocks();
  clock->advance(1s);
  ASSERT_TRUE(clock->waitBlocksAbove(blocks));
  EXPECT_FALSE(returned(closed));
  clock->advance(1s);
  // Close has returned while L0 is still stuck in the writer. The worker finishes that line after
  // the unstall, but the text written after Close never reaches the writer.
  closed.get();
  sink.WriteString("dropped after close\n");
  writer->unstall();
  ASSERT_TRUE(writer->waitWritten(1));
  EXPECT_EQ(writer->data(), "L0\n");
}

TEST_F(SinkFixture, CloseDrainsQueuedLines) {
  sink.Mount(writer);
  writer->stall();
  for (int i = 0; i < 10; ++i) sink.WriteString(L(i));
  writer->unstall();
  // No Flush comes first, so the ten lines arrive only if Close itself waits for the queue to
  // empty.
  sink.Close();
  EXPECT_EQ(writer->lines().size(), 10u);
}

TEST_F(SinkFixture, RemountLetsTheOldWriterFinishItsLines) {
  sink.Mount(writer);
  writer->stall();
  sink.WriteString("old-0\n");
  ASSERT_TRUE(writer->waitEntered(1));
  sink.WriteString("old-1\n");
  auto next = std::make_shared<MemoryWriter>();
  sink.Mount(next);
  sink.WriteString("new-0\n");
  // Succeeds while the old writer is still stalled, so a flush covers the newly mounted writer and
  // does not depend on the old one.
  ASSERT_TRUE(sink.Flush());
  EXPECT_EQ(next->data(), "new-0\n");
  writer->unstall();
  ASSERT_TRUE(writer->waitWritten(2));
  EXPECT_EQ(writer->data(), "old-0\nold-1\n");
}

TEST_F(SinkFixture, WriteFailuresAreReportedAndTheSinkKeepsRunning) {
  sink.Mount(writer);
  writer->failNext(1);
  sink.WriteString("lost\n");
  sink.WriteString("kept\n");
  ASSERT_TRUE(sink.Flush());
  EXPECT_EQ(writer->data(), "kept\n");
  ASSERT_EQ(reports.all().size(), 1u);
  EXPECT_EQ(reports.all()[0], "tclog: file sink write failed: disk full");
}

TEST(Reporter, OneReportPerThirtySecondsWithTheSuppressedCount) {
  ReportCapture r;
  // The calls fall at 0 to 9 s: the first is reported and nine are held back. The loop leaves the
  // clock at 10 s.
  for (int i = 0; i < 10; ++i) {
    r.reporter.Report("tclog: file sink write failed: disk full");
    r.now += 1s;
  }
  EXPECT_EQ(r.all().size(), 1u);
  r.now += 21s;  // 30 s after the first report
  r.reporter.Report("tclog: rotate failed: x");
  // The limit is shared by different messages: the nine held-back reports are announced just
  // before the next one let through, although its text is not the same.
  const std::vector<std::string> want = {"tclog: file sink write failed: disk full",
                                         "tclog: (9 similar reports suppressed)", "tclog: rotate failed: x"};
  EXPECT_EQ(r.all(), want);
}

TEST(FileLogConfig, DefaultsAndAnUnknownFormatFallsBackToGz) {
  ReportCapture r;
  // Dir and MaxBackups are left unset and MaxSize is negative; all three must come out as
  // defaults. The cast makes a format value that ApplyDefaults does not know.
  FileLogConfig cfg{.Filename = "vostrel.log", .MaxSize = -1, .Compress = static_cast<CompressFormat>(3)};
  cfg.ApplyDefaults(&r.reporter);
  EXPECT_EQ(cfg.Dir, "var/logs");
  EXPECT_EQ(cfg.MaxSize, 10);
  EXPECT_EQ(cfg.MaxBackups, 5);
  EXPECT_EQ(cfg.Compress, CompressFormat::Gz);
  ASSERT_EQ(r.all().size(), 1u);
  EXPECT_EQ(r.all()[0], "tclog: unknown compress format 3, falling back to gz");
}

// HOME, the console level and the default sink are process-wide, so they must be put back or
// closed for the tests that follow.
class InitLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    saved_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.path().c_str(), 1);
    console_ = ConsoleLevel();
    SetConsoleLevel(LevelPanic + 1);
  }
  void TearDown() override {
    DefaultFileSink()->Close();
    setenv("HOME", saved_.c_str(), 1);
    SetConsoleLevel(console_);
  }
  static mode_t Mode(const std::string& path) {
    // The mask removes the file type bits and keeps the permissions together with the setuid,
    // setgid and sticky bits.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  testing::TempDir home_;
  std::string saved_;
  int console_ = 0;
};

TEST_F(InitLogFileTest, RelativeFolderGoesUnderHomeWithPrivateModes) {
  ASSERT_TRUE(InitLogFile(".vostrel/log", "vostrel.log"));
  WithContext(NewCtxWithId("t")).Info("hello");
  AsyncWrite("preformatted");
  AsyncWrite("");
  ASSERT_TRUE(Flush());
  const std::string path = home_ / ".vostrel/log/vostrel.log";
  const std::string text = testing::ReadFile(path);
  EXPECT_NE(text.find("|info|t|"), std::string::npos) << text;
  // A newline is added to text that lacks one, so the empty write becomes an empty line of its
  // own.
  EXPECT_TRUE(text.ends_with("|hello\npreformatted\n\n")) << text;
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(home_ / ".vostrel/log"), 0700u);
  EXPECT_EQ(Mode(home_ / ".vostrel"), 0700u);
}

TEST_F(InitLogFileTest, AbsoluteFolderIsUsedAsGiven) {
  testing::TempDir elsewhere;
  ASSERT_TRUE(InitLogFile(elsewhere / "x", "vostrel.log"));
  AsyncWrite("line\n");
  ASSERT_TRUE(Flush());
  EXPECT_EQ(testing::ReadFile(elsewhere / "x/vostrel.log"), "line\n");
}

TEST_F(InitLogFileTest, EmptyNameFailsBeforeAnythingIsCreated) {
  auto st = InitLogFile("logs", "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "tclog: InitLogFile requires a filename");
  EXPECT_FALSE(std::filesystem::exists(home_ / "logs"));
}

TEST_F(InitLogFileTest, OptionsAdjustTheConfiguration) {
  // With MaxSize 1 the limit is 1048576 bytes: 1048575 characters plus the added newline fill it
  // exactly, and "next" no longer fits.
  ASSERT_TRUE(InitLogFile("logs", "vostrel.log", {[](FileLogConfig& c) { c.MaxSize = 1; }}));
  // One line as big as the limit, then another: the second rotates.
  AsyncWrite(std::string(1048575, 'x'));
  AsyncWrite("next");
  ASSERT_TRUE(Flush());
  int archives = 0;
  for (const auto& e : std::filesystem::directory_iterator(home_ / "logs"))
    archives += e.path().string().ends_with(".log.gz");
  EXPECT_EQ(archives, 1);
  EXPECT_EQ(testing::ReadFile(home_ / "logs/vostrel.log"), "next\n");
}

}  // namespace
}  // namespace vostrel::tclog
