// The upload log service and the recorder over a started core's log database.
#include <gtest/gtest.h>

#include "core/ffi/cos_upload_log_service.h"
#include "core/repository/sqlite/activity/activity_repo.h"
#include "tests/core/ffi/support/started_core.h"

namespace vostrel::ffi {
namespace {

// Puts rows into the log table through the repository or the recorder, then reads them back to
// check statistics, paging, recording and clean-up. The repository and the service work on one
// started core: its log database, settings and task group. Recorder rows and clean-ups run in the
// background, so a test has to call settle() before it reads their effect. Times are in
// milliseconds, and the two widths below serve both to place rows and to ask for buckets.
constexpr int64_t kLogHour = 3600000, kLogDay = 86400000;

class UploadLogTest : public testing::StartedCore {
 protected:
  // Dereferences core_, so the base constructor must have started the core by then. repo_ is
  // declared before svc_ and is therefore ready when the service takes it.
  UploadLogTest()
      : repo_(std::make_shared<sqlite::CosUploadLogRepo>(core_->logDB)),
        svc_(std::make_shared<CosUploadLogService>(repo_, core_->settings, core_->tasks)) {}

  // A failed insert ends only this helper, because ASSERT returns from the function it stands in;
  // the failure is recorded and the test goes on.
  void add(int64_t createdAt, std::string source = "debug") {
    domain::CosUploadLog row;
    row.CreatedAt = createdAt;
    row.Source = std::move(source);
    row.Status = "success";
    ASSERT_TRUE(repo_->Insert(ctx_, row));
  }
  // Waits for the background inserts and clean-ups.
  void settle() { ASSERT_TRUE(core_->tasks->Wait(std::chrono::seconds(10))); }
  // Asks the repository directly with a limit of 1000, as the service would cut a page at 200
  // rows.
  std::vector<domain::CosUploadLog> all() {
    repository::CosUploadLogQuery q;
    q.Since = 0;
    q.Until = INT64_MAX;
    q.Limit = 1000;
    return *repo_->GetPage(ctx_, q);
  }

  std::shared_ptr<sqlite::CosUploadLogRepo> repo_;
  std::shared_ptr<CosUploadLogService> svc_;
};

TEST_F(UploadLogTest, StatisticsTakeAnHourOrADay) {
  // The first two rows share hour 10 and day 0. The third, at 86400001, falls in hour 24 (86400001
  // / 3600000) and in day 1.
  add(10 * kLogHour);
  add(10 * kLogHour + 5);
  add(kLogDay + 1);
  struct Case {
    int64_t width;
    int64_t used;
    std::vector<std::pair<int64_t, int64_t>> buckets;  // (index, count)
  };
  // A width of 0 is answered with day buckets, and BucketMs reports the width really used, not the
  // one asked for.
  const Case cases[] = {
      {0, kLogDay, {{0, 2}, {1, 1}}},
      {kLogDay, kLogDay, {{0, 2}, {1, 1}}},
      {kLogHour, kLogHour, {{10, 2}, {24, 1}}},
  };
  for (const auto& c : cases) {
    auto st = svc_->GetStats(ctx_, 0, 2 * kLogDay, c.width);
    ASSERT_TRUE(st) << c.width;
    EXPECT_EQ(st->BucketMs, c.used);
    std::vector<std::pair<int64_t, int64_t>> got;
    // Buckets without rows are left out: by the hour, only indexes 10 and 24 come back, with no
    // zero counts between them.
    for (const auto& b : st->Daily) got.emplace_back(b.BucketIdx, b.Count);
    EXPECT_EQ(got, c.buckets) << c.width;
  }
  auto bad = svc_->GetStats(ctx_, 0, kLogDay, 60000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "cos_upload_log_service: unsupported bucket_ms 60000 (want 3600000 or 86400000)");
  // A range without rows is a success with an empty list, unlike the unsupported width above,
  // which is an error.
  auto empty = svc_->GetStats(ctx_, 5 * kLogDay, 6 * kLogDay, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Daily.empty());
}

TEST_F(UploadLogTest, PagesAreBoundedNewestFirstAndContinueAtTheCursor) {
  // Rows at 1000 to 1259, more than the largest page of 200, so that the cap shows.
  for (int i = 0; i < 260; ++i) add(1000 + i);
  struct Case {
    int64_t until;  // rows 1000 .. until-1
    int64_t limit;
    size_t rows;
    bool more;
  };
  // Limit 0 gives the default of 50 and 500 is cut to 200. With until 1051 there are 51 rows, 1000
  // to 1050: a limit of 50 leaves one over, while 51 fits exactly and must not report more.
  const Case cases[] = {
      {10000, 0, 50, true}, {10000, 500, 200, true}, {1051, 50, 50, true}, {1051, 51, 51, false}};
  for (const auto& c : cases) {
    repository::CosUploadLogQuery q;
    q.Since = 1000;
    q.Until = c.until;
    q.Limit = c.limit;
    auto page = svc_->GetPage(ctx_, q);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Items.size(), c.rows) << c.limit;
    EXPECT_EQ(page->HasMore, c.more) << c.limit;
    if (!page->Items.empty()) {
      // The upper bound is exclusive, so until 1051 starts at 1050; with 10000 the newest row is
      // the last one added, 1259.
      EXPECT_EQ(page->Items[0].CreatedAt, c.until == 10000 ? 1259 : c.until - 1);
    }
  }
  repository::CosUploadLogQuery none;
  none.Since = 50000;
  none.Until = 60000;
  auto empty = svc_->GetPage(ctx_, none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Items.empty());
  EXPECT_FALSE(empty->HasMore);
}

TEST_F(UploadLogTest, RowsOfOneTimeGoByIdAndTheCursorGoesOnBelowIt) {
  add(5000);
  add(5000);
  add(4000);
  repository::CosUploadLogQuery q;
  q.Since = 0;
  q.Until = 10000;
  q.Limit = 1;
  auto first = svc_->GetPage(ctx_, q);
  ASSERT_TRUE(first && first->Items.size() == 1);
  // The cursor is the pair of time and id. The time alone could not tell the two rows at 5000
  // apart, and would either repeat the first or skip the second.
  auto second = svc_->GetPage(ctx_, {.Since = 0, .Until = 10000, .CursorCreatedAt = 5000,
                                     .CursorID = first->Items[0].ID, .Limit = 5});
  ASSERT_TRUE(second);
  ASSERT_EQ(second->Items.size(), 2u);
  EXPECT_EQ(second->Items[0].CreatedAt, 5000);
  EXPECT_LT(second->Items[0].ID, first->Items[0].ID);
  EXPECT_EQ(second->Items[1].CreatedAt, 4000);
}

TEST_F(UploadLogTest, RecorderWritesOneRowPerUpload) {
  struct Case {
    const char* name;
    std::function<void(CosUploadRecorder&)> run;
    std::string status;
    // nullopt stands for a column that must be null, not for a value left unchecked.
    std::optional<std::string> error, key;
    std::optional<int64_t> size;
  };
  const Case cases[] = {
      {"share key with a query part stays null",
       [](CosUploadRecorder& r) {
         r.SetSize(10);
         r.SetObjectKey("vostrel-debug-log/share/h/x/a.zip?sign=1");
         r.Commit("success", "");
       },
       "success", std::nullopt, std::nullopt, 10},
      {"a plain key is kept",
       [](CosUploadRecorder& r) {
         r.SetObjectKey("vostrel-debug-log/share/h/x/a.zip");
         r.Commit("success", "");
       },
       "success", std::nullopt, "vostrel-debug-log/share/h/x/a.zip", std::nullopt},
      {"failed then finished",
       [](CosUploadRecorder& r) {
         // The first commit decides: the later success and the Finish neither change the row nor
         // add another.
         r.Commit("failed", "打包失败: x");
         r.Commit("success", "");
         r.Finish();
       },
       "failed", "打包失败: x", std::nullopt, std::nullopt},
      {"never committed", [](CosUploadRecorder&) {}, "failed", "未走到终态", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the rows of the case before, since the check below expects exactly one.
    for (const auto& r : all()) ASSERT_TRUE(core_->logDB->exec(ctx_, "DELETE FROM cos_upload_logs WHERE id = ?", {r.ID}));
    {
      // The inner scope destroys the recorder before settle(). For the case that never commits,
      // this is the last moment at which its failed row can be queued.
      CosUploadRecorder rec(ctx_, svc_, "share");
      c.run(rec);
    }
    settle();
    auto rows = all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, c.status);
    EXPECT_EQ(rows[0].Error, c.error);
    EXPECT_EQ(rows[0].ObjectKey, c.key);
    EXPECT_EQ(rows[0].SizeBytes, c.size);
    EXPECT_EQ(rows[0].Source, "share");
    EXPECT_EQ(rows[0].UUID.size(), 21u);
  }
}

TEST_F(UploadLogTest, CleanupRunsOncePerDayAndAgainAfterAFailure) {
  settle();  // the start's own clean-up
  // Resets the recorded day, because a clean-up already noted for today would leave none due in
  // the loop below.
  ASSERT_TRUE(core_->settings->SetValue(ctx_, "last_cos_upload_log_cleanup_date", ""));
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // One row old enough to be deleted and one from yesterday that has to stay.
  add(now - 120 * kLogDay);
  add(now - kLogDay);
  int deletes = 0;
  bool failNext = true;
  auto countingRepo = std::make_shared<sqlite::CosUploadLogRepo>(core_->logDB);
  // Passes every call on to the real repository, but counts the deletions and can fail one. The
  // pointers refer to locals of the test, so background work has to end before the test does.
  struct Counting final : repository::CosUploadLogRepository {
    std::shared_ptr<sqlite::CosUploadLogRepo> inner;
    int* deletes;
    bool* failNext;
    base::Status Insert(const base::Ctx& c, domain::CosUploadLog& l) override { return inner->Insert(c, l); }
    base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx& c, int64_t before) override {
      ++*deletes;
      // Clears the flag as it reads it, so only the first deletion fails; it has been counted
      // already.
      if (std::exchange(*failNext, false)) return base::Fail(base::Error("disk I/O error"));
      return inner->DeleteByCreatedBefore(c, before);
    }
    base::Result<std::vector<domain::CosUploadLog>> GetPage(const base::Ctx& c,
                                                            const repository::CosUploadLogQuery& q) override {
      return inner->GetPage(c, q);
    }
    base::Result<std::vector<domain::CosUploadBucketCount>> GetBucketCounts(const base::Ctx& c, int64_t s, int64_t u,
                                                                            int64_t b) override {
      return inner->GetBucketCounts(c, s, u, b);
    }
  };
  auto repo = std::make_shared<Counting>();
  repo->inner = countingRepo;
  repo->deletes = &deletes;
  repo->failNext = &failNext;
  CosUploadLogService svc(repo, core_->settings, core_->tasks);
  // The first round fails and leaves the day unrecorded, the second deletes and records it, the
  // third finds it recorded and deletes nothing. Each round has to settle before the next, or that
  // one could start before the outcome is known.
  for (int start = 0; start < 3; ++start) {
    svc.CleanupIfNeeded(ctx_);
    settle();
  }
  EXPECT_EQ(deletes, 2);  // the failed one, then one that recorded the day
  EXPECT_EQ(all().size(), 1u);
  EXPECT_FALSE(core_->settings->GetByKey(ctx_, "last_cos_upload_log_cleanup_date")->Value.empty());
}

}  // namespace
}  // namespace vostrel::ffi
