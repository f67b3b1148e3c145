// The background change-log writer: batches by size and by time, the queue
// cap, flushes that see every earlier entry, shut-down.
#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <thread>

#include "core/base/clock.h"
#include "core/base/ids.h"
#include "core/domain/comment.h"
#include "core/service/changelog_sink.h"
#include "core/service/changelog_writer.h"
#include "tests/core/service/support/fake_changelog_store.h"
#include "tests/core/service/support/service_db.h"
#include "tests/core/tclog/fakes.h"

namespace vostrel::service {
namespace {

using namespace std::chrono_literals;
using testing::FakeChangeLogStore;
using testing::LogCapture;

// Drives the sink with a fake store and a fake clock, so that the tests decide when time passes
// and when a write fails or blocks. The trace log goes to a capture the tests can search.
class ChangeLogSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = std::make_shared<LogCapture>();
    ctx_ = tclog::NewCtxWithId("sink-test");
    // Redirected before the sink starts, so that nothing it logs escapes the capture.
    tclog::TraceDataOf(ctx_)->TraceLog->SetOutput(logs_);
    sink_ = ChangeLogSink::Start(ctx_, store_, clock_);
  }
  void TearDown() override {
    // Has to come before Stop: a worker held inside a stalled write could not finish, and the
    // tear-down would hang if a test ended early.
    store_->unstall();
    sink_->Stop(ctx_);
    tclog::TraceDataOf(ctx_)->TraceLog->SetOutput(tclog::DiscardWriter());
  }

  // Queues an entry for task `task`; returns its id.
  std::string enqueue(const std::string& task = "t") {
    auto e = domain::NewEntityChangeLog(ctx_, "task", task, {{.Field = "title", .New = "x"}}, "app", "user");
    // The id is taken before the entry is moved away.
    std::string id = e.ID;
    sink_->Enqueue(ctx_, std::move(e));
    return id;
  }

  base::Ctx ctx_;
  std::shared_ptr<LogCapture> logs_;
  std::shared_ptr<FakeChangeLogStore> store_ = std::make_shared<FakeChangeLogStore>();
  std::shared_ptr<tclog::testing::FakeWaitClock> clock_ = std::make_shared<tclog::testing::FakeWaitClock>();
  std::shared_ptr<ChangeLogSink> sink_;
};

TEST_F(ChangeLogSinkTest, TrickleIsWrittenOnceTheWaitRunsOutUnderAFreshTraceId) {
  const auto id = enqueue();
  // The worker must already be asleep before the clock moves; otherwise it could start its wait
  // after the advance and the 199 ms would not count.
  ASSERT_TRUE(clock_->waitSleeping(1));
  clock_->advance(199ms);
  ASSERT_TRUE(clock_->waitBlocksAbove(1));  // woke, found time left, went back to sleep
  EXPECT_EQ(store_->finished(), 0);

  // 199 + 1 = 200 ms, the full wait: one millisecond earlier nothing had been written.
  clock_->advance(1ms);
  ASSERT_TRUE(store_->waitFinished(1));
  const auto batches = store_->batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].ids, std::vector<std::string>{id});
  EXPECT_EQ(batches[0].traceID.size(), ChangeLogSink::kTraceIDLength);
  // The batch may hold entries of several callers, so a write by the worker does not borrow the
  // trace of one of them.
  EXPECT_NE(batches[0].traceID, "sink-test");
}

// The trace id of a write the worker or the shut-down starts comes from the trace source: a
// scripted id source hands the records' ids out in the same order whenever the worker wakes.
TEST_F(ChangeLogSinkTest, WritesOfItsOwnDrawNoRecordIds) {
  std::atomic<int> drawn{0};
  // The counter supplies the bytes and at the same time records how many were drawn, so its value
  // can be compared before and after a write.
  base::InstallScriptedRandomSource([&drawn](std::span<uint8_t> out) {
    for (uint8_t& b : out) b = static_cast<uint8_t>(drawn++);
  });
  const std::vector<std::string> ids = {enqueue(), enqueue()};
  const int byEntries = drawn;
  ASSERT_TRUE(clock_->waitSleeping(1));
  // This timed write falls between the second and the third entry, so bytes drawn by it would show
  // up in withThird.
  clock_->advance(200ms);
  ASSERT_TRUE(store_->waitFinished(1));
  enqueue();
  const int withThird = drawn;
  sink_->Stop(ctx_);
  // Replaces the lambda before the test ends, because it refers to the local counter.
  base::InstallScriptedRandomSource({});
  EXPECT_EQ(store_->finished(), 2);
  EXPECT_EQ(store_->batches()[0].ids, ids);
  EXPECT_GT(byEntries, 0);
  // Checks that two entries and three entries drew in the ratio 2 to 3 without fixing the size of
  // an id. At 16 bytes each, that would be 2 * 48 = 3 * 32; extra bytes from the timed write would
  // break the balance.
  EXPECT_EQ(2 * withThird, 3 * byEntries) << "the timed write drew ids";
  EXPECT_EQ(drawn, withThird) << "the final write drew ids";
}

TEST_F(ChangeLogSinkTest, BurstOfABatchIsWrittenAtOnceInQueueOrder) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < ChangeLogSink::kBatchSize; ++i) ids.push_back(enqueue());
  // The clock never moves: only the batch size can end the wait.
  ASSERT_TRUE(store_->waitFinished(1));
  const auto batches = store_->batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].ids, ids);
}

TEST_F(ChangeLogSinkTest, FullQueueDropsItsOldestEntryAndCountsIt) {
  // GIVEN a worker stuck writing a full batch
  store_->stall();
  std::vector<std::string> first;
  for (size_t i = 0; i < ChangeLogSink::kBatchSize; ++i) first.push_back(enqueue());
  ASSERT_TRUE(store_->waitEntered(1));  // the worker holds that batch; the queue is empty again

  // WHEN one more than the cap is queued
  std::vector<std::string> more;
  // The loop runs to kQueueCap inclusive, which queues 1025 entries for 1024 places. The last one
  // pushes out task-0.
  for (size_t i = 0; i <= ChangeLogSink::kQueueCap; ++i) more.push_back(enqueue("task-" + std::to_string(i)));

  // THEN the first of them is gone, counted and named
  EXPECT_EQ(sink_->Dropped(ctx_), 1);
  const auto warnings = logs_->with("change_log_sink dropped oldest entry (queue full)");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("dropped_task_uuid=task-0"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("cap=1024"), std::string::npos) << warnings[0];

  store_->unstall();
  // The worker's batch and the rest of the queue are all written by the time Stop returns.
  sink_->Stop(ctx_);
  std::vector<std::string> want = first;
  // Skips the dropped entry: the order of everything else is unchanged, with the worker's batch
  // first.
  want.insert(want.end(), more.begin() + 1, more.end());
  EXPECT_EQ(store_->written(), want);
}

TEST_F(ChangeLogSinkTest, FlushWritesWhatIsQueuedOnTheCallersTrace) {
  const std::vector<std::string> ids = {enqueue(), enqueue(), enqueue()};
  ASSERT_TRUE(sink_->Flush(ctx_).has_value());
  auto batches = store_->batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].ids, ids);
  // A flush writes on behalf of its caller, so the batch carries the caller's trace id and not a
  // fresh one.
  EXPECT_EQ(batches[0].traceID, "sink-test");

  ASSERT_TRUE(sink_->Flush(ctx_).has_value());
  EXPECT_EQ(store_->finished(), 1) << "an empty queue never reaches the store";
}

TEST_F(ChangeLogSinkTest, FlushReturnsOnlyAfterTheBatchTheWorkerIsWriting) {
  store_->stall();
  for (size_t i = 0; i < ChangeLogSink::kBatchSize; ++i) enqueue();
  ASSERT_TRUE(store_->waitEntered(1));

  // A plain int is enough, because join() makes the thread's write visible before it is read.
  int seenAtReturn = -1;
  std::atomic<bool> flushing{false};
  std::thread flusher([&] {
    flushing = true;
    (void)sink_->Flush(ctx_);
    seenAtReturn = store_->finished();
  });
  while (!flushing) std::this_thread::yield();
  // Depending on timing, the flush is already waiting here or has not quite begun. The result is
  // the same: the queue is empty, so the one finished batch can only be the worker's.
  store_->unstall();
  flusher.join();
  EXPECT_EQ(seenAtReturn, 1) << "a reader flushing first must find the worker's batch in the table";
}

// A second Stop is harmless and writes nothing more. An entry that arrives after the first is not
// queued but dropped with a line in the log, since no worker is left to write it.
TEST_F(ChangeLogSinkTest, StopWritesWhatIsLeftThenRefusesEntries) {
  const std::vector<std::string> ids = {enqueue(), enqueue()};
  ASSERT_TRUE(clock_->waitSleeping(1));  // the worker waits for the timer that never runs out

  sink_->Stop(ctx_);
  auto batches = store_->batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].ids, ids);
  // The final write gets a fresh trace id too, although Stop is given a context of its own.
  EXPECT_EQ(batches[0].traceID.size(), ChangeLogSink::kTraceIDLength);

  enqueue("late");
  sink_->Stop(ctx_);
  EXPECT_EQ(store_->finished(), 1);
  const auto refused = logs_->with("change_log_sink enqueue after stop, dropped");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("task_uuid=late"), std::string::npos);
}

TEST_F(ChangeLogSinkTest, FailedBatchIsDroppedAndLaterEntriesStillWritten) {
  // The clock stands still and one entry is far from a full batch, so the failure hits the flush
  // below.
  store_->failNext(1);
  enqueue();
  auto s = sink_->Flush(ctx_);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(), "disk I/O error");
  EXPECT_EQ(logs_->with("change_log_sink insert batch failed (entries dropped)", "count=1").size(), 1u);

  const auto id = enqueue();
  ASSERT_TRUE(sink_->Flush(ctx_).has_value());
  // The failed entry is not put back for another try: the second flush writes the new one alone.
  EXPECT_EQ(store_->written(), std::vector<std::string>{id});
}

// A failed insert does not reach the caller, because Log returns nothing; the log line under the
// component's name is the only sign of it.
TEST_F(ChangeLogSinkTest, WriterWithoutSinkLogsAFailedInsertUnderItsComponent) {
  ChangeLogWriter direct(store_, "teammate_service");
  store_->failNext(1);
  direct.Log(ctx_, domain::NewEntityChangeLog(ctx_, "teammate", "tm", {{.Field = "nickname"}}, "manual", "user"));
  EXPECT_EQ(logs_->with("teammate_service insert change log failed", "task_uuid=tm").size(), 1u);
  EXPECT_TRUE(store_->written().empty());
  direct.Flush(ctx_);  // nothing to flush without a sink
  // The fake counts the failed insert as finished, so 1 means that the flush added no write.
  EXPECT_EQ(store_->finished(), 1);
}

TEST_F(ChangeLogSinkTest, WriterWithSinkQueuesAndLogsAFailedFlushUnderItsComponent) {
  ChangeLogWriter queued(store_, "task_service");
  queued.SetSink(sink_);
  queued.Log(ctx_, domain::NewEntityChangeLog(ctx_, "task", "t", {{.Field = "title"}}, "app", "user"));
  EXPECT_TRUE(store_->written().empty()) << "the entry waits in the queue";
  // Set after Log, which does not touch the store when a sink is attached; it is the flush that
  // fails.
  store_->failNext(1);
  queued.Flush(ctx_);
  EXPECT_EQ(logs_->with("task_service flush change log sink failed", "disk I/O error").size(), 1u);
}

}  // namespace
}  // namespace vostrel::service
