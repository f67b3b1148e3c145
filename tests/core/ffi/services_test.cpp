// The RPC call log and the navigation log over fake repositories.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "core/ffi/navlog_service.h"
#include "core/ffi/rpclog_module.h"
#include "core/ffi/rpclog_service.h"
#include "core/repository/errors.h"
#include "tests/core/ffi/memory_settings.h"

namespace vostrel::ffi {
namespace {

// Drives the call-log and navigation-log services against in-memory repositories that note what
// they were asked, so clamped limits, windows and batch sizes can be read back. Entries given to
// Log() wait in a buffer and reach InsertBatch through Flush, the started writer or Stop, while
// queries go to the fake, which returns canned rows. Navigation writes run on a TaskGroup that has
// to be drained before the rows are read. MemorySettings holds the day of the last clean-up, which
// a second service object then finds.
class FakeRpcRepo final : public repository::RpcCallLogRepository {
 public:
  base::Status InsertBatch(const base::Ctx&, std::vector<domain::RpcCallLog>& logs) override {
    std::lock_guard lk(mu);
    // Rows of all batches end up in one list, so the size of each batch is noted separately.
    batches.push_back(logs.size());
    for (auto& l : logs) rows.push_back(l);
    // Wakes the test that waits for a full batch to arrive.
    cv.notify_all();
    return {};
  }
  base::Result<std::vector<domain::RpcFunctionCount>> TopFunctions(const base::Ctx&, int64_t since, int64_t until,
                                                                   int64_t limit, const domain::TopSort&) override {
    asked = {since, until, limit};
    return std::vector<domain::RpcFunctionCount>{};
  }
  base::Result<domain::RpcCallLog> GetByUUID(const base::Ctx&, std::string_view uuid) override {
    for (const auto& r : rows)
      if (r.UUID == uuid) return r;
    return base::Fail(repository::ErrNotFound());
  }
  base::Result<std::vector<domain::RpcCallLog>> GetRecentPage(const base::Ctx&, int64_t since, int64_t until,
                                                              int64_t limit, int64_t, int64_t) override {
    asked = {since, until, limit};
    // Takes at most limit rows but no more than exist, so the end iterator stays inside the list;
    // the time window is noted and not applied.
    std::vector<domain::RpcCallLog> out(rows.begin(), rows.begin() + std::min<int64_t>(limit, rows.size()));
    return out;
  }
  base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx&, int64_t) override {
    ++deleteAll;
    return 0;
  }
  base::Result<int64_t> DeleteBatchBefore(const base::Ctx&, int64_t, int64_t limit) override {
    // Plays a table with matching old rows: each call removes up to limit of them and reports how
    // many, until nothing is left and it returns 0.
    const int64_t n = std::min(limit, matching);
    matching -= n;
    return n;
  }
  base::Result<std::vector<domain::RpcLatencyBucket>> LatencySeries(const base::Ctx&, std::string_view,
                                                                    std::string_view, int64_t since, int64_t until,
                                                                    int64_t bucketMs) override {
    // The third slot holds the bucket width here, where the other queries put their limit.
    asked = {since, until, bucketMs};
    return std::vector<domain::RpcLatencyBucket>{};
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<domain::RpcCallLog> rows;
  std::vector<size_t> batches;
  std::array<int64_t, 3> asked{};
  int64_t matching = 0;
  int deleteAll = 0;
};

using testing::MemorySettings;

class RpcLogServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeRpcRepo> repo_ = std::make_shared<FakeRpcRepo>();
  std::shared_ptr<MemorySettings> settings_ = std::make_shared<MemorySettings>();
  // Declared after repo_ and settings_ because members are built in declaration order and the
  // service is constructed from both.
  RpcLogService svc_{repo_, settings_};
  base::Ctx ctx_;
};

TEST_F(RpcLogServiceTest, BufferDropsTheOldestBeyondItsCapacity) {
  // Logs 576 entries with no writer started. The buffer keeps 512, so the 64 oldest, m0 to m63,
  // are dropped and m64 comes out first.
  for (int i = 0; i < 513 + 63; ++i) svc_.Log(ctx_, "M", fmt::format("m{}", i), 1);
  EXPECT_EQ(svc_.Pending(), 512u);
  EXPECT_EQ(svc_.Dropped(), 64);
  ASSERT_TRUE(svc_.Flush(ctx_));
  ASSERT_EQ(repo_->rows.size(), 512u);
  EXPECT_EQ(repo_->rows.front().Method, "m64");
  // A flush writes at most 200 rows at a time: 200 + 200 + 112 = 512.
  EXPECT_EQ(repo_->batches, (std::vector<size_t>{200, 200, 112}));
}

TEST_F(RpcLogServiceTest, StopWritesWhatIsStillBuffered) {
  svc_.Start(ctx_);
  svc_.Log(ctx_, "Task", "Get", std::nullopt);
  svc_.Log(ctx_, "Task", "List", 3);
  // Two entries are far below a full batch, so this checks that Stop writes the remainder before
  // it returns; the rows can then be read without the lock.
  svc_.Stop(ctx_);
  ASSERT_EQ(repo_->rows.size(), 2u);
  EXPECT_FALSE(repo_->rows[0].DurationMs);
  EXPECT_EQ(repo_->rows[1].DurationMs, 3);
  // An entry logged after Stop is not kept, and a second Stop neither hangs nor writes anything.
  svc_.Log(ctx_, "Task", "Late", 1);
  svc_.Stop(ctx_);
  EXPECT_EQ(repo_->rows.size(), 2u);
}

TEST_F(RpcLogServiceTest, AFullBatchIsWrittenWithoutWaitingForTheTick) {
  svc_.Start(ctx_);
  for (int i = 0; i < 200; ++i) svc_.Log(ctx_, "M", "m", 1);
  std::unique_lock lk(repo_->mu);
  // The condition is checked under the lock before waiting, so a batch written earlier is not
  // missed; the 20 seconds only bound a failing run.
  EXPECT_TRUE(repo_->cv.wait_for(lk, std::chrono::seconds(20), [&] { return repo_->rows.size() == 200; }));
  // InsertBatch takes the same mutex, so holding it during Stop could leave the writer and this
  // test waiting for each other.
  lk.unlock();
  svc_.Stop(ctx_);
}

TEST_F(RpcLogServiceTest, QueriesClampLimitsAndWindows) {
  constexpr int64_t day = 86400000;
  // Start and end are equal, so the range is empty and asked keeps its initial zeros.
  EXPECT_TRUE(svc_.Top(ctx_, 10, 10, 5, "count_desc")->empty());
  EXPECT_EQ(repo_->asked[2], 0) << "an empty range reads nothing";
  // A limit of 0 is raised to 1, and 1000 is lowered to 100 below.
  ASSERT_TRUE(svc_.Top(ctx_, 0, 1000, 0, "count_desc"));
  EXPECT_EQ(repo_->asked[2], 1);
  ASSERT_TRUE(svc_.Top(ctx_, 0, 1000, 1000, "count_desc"));
  EXPECT_EQ(repo_->asked[2], 100);
  ASSERT_TRUE(svc_.Recent(ctx_, 9999, 0, 400 * day, 0, 0));
  // The window is cut to its last 365 days, so the start moves from 0 to day 35 (400 - 365), and
  // the limit of 9999 becomes 500.
  EXPECT_EQ(repo_->asked, (std::array<int64_t, 3>{35 * day, 400 * day, 500}));

  struct Case {
    int64_t span;
    int64_t bucketSeconds;
  };
  // A span of exactly one day still gets hourly buckets; one millisecond more, or no span at all,
  // gives daily ones.
  for (const Case c : {Case{day, 3600}, Case{day + 1, 86400}, Case{0, 86400}}) {
    auto s = svc_.LatencySeries(ctx_, "M", "m", 1000, 1000 + c.span);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->BucketSeconds, c.bucketSeconds) << c.span;
  }
}

TEST_F(RpcLogServiceTest, ClearDeletesInBatchesOfFiveThousand) {
  // 12000 rows go as 5000, 5000 and 2000. 10000 is an exact multiple, where the last batch with
  // rows is a full one and the total must still be right.
  for (const auto& [rows, want] : {std::pair<int64_t, int64_t>{12000, 12000}, {10000, 10000}, {0, 0}}) {
    repo_->matching = rows;
    auto n = svc_.ClearBefore(ctx_, 5);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, want);
    EXPECT_EQ(repo_->matching, 0);
  }
}

TEST_F(RpcLogServiceTest, CleanupRunsOncePerDay) {
  svc_.CleanupIfNeeded(ctx_);
  svc_.Stop(ctx_);  // waits for the clean-up
  EXPECT_EQ(repo_->deleteAll, 1);
  EXPECT_FALSE(settings_->values["last_rpclog_cleanup_date"].empty());
  // A new service on the same settings finds today's date already stored, so the count of
  // clean-ups stays at 1.
  RpcLogService again{repo_, settings_};
  again.CleanupIfNeeded(ctx_);
  again.Stop(ctx_);
  EXPECT_EQ(repo_->deleteAll, 1);
}

TEST_F(RpcLogServiceTest, ExportNamesTheMissingEntry) {
  auto r = svc_.ExportEntryAsSingleLineJSON(ctx_, "nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "rpc log not found: nope: not found");
  // The added text must not hide the cause: the error still has to be recognised as not found.
  EXPECT_TRUE(r.error().is(repository::ErrNotFound));

  domain::RpcCallLog row;
  row.ID = 3;
  row.UUID = "u<1>";
  row.Module = "Task";
  row.Method = "Get";
  row.CreatedAt = 9;
  repo_->rows.push_back(row);
  EXPECT_EQ(*svc_.ExportEntryAsSingleLineJSON(ctx_, "u<1>"),
            R"({"id":3,"uuid":"u\u003c1\u003e","module":"Task","method":"Get","created_at":9,"duration_ms":null})");
}

TEST_F(RpcLogServiceTest, RecentTellsOfMoreRowsAlsoAtThePageCap) {
  // The fixture owns svc_, so the shared pointer gets a deleter that does nothing; the default one
  // would delete a member.
  RpcLogAPI api(std::shared_ptr<RpcLogService>(&svc_, [](RpcLogService*) {}));
  struct Case {
    int64_t rows;
    int64_t limit;
    size_t shown;
    bool more;
  };
  // The page is capped at 500 rows, yet 501 rows must report more and exactly 500 must not. A
  // limit of 0 stands for 50.
  for (const Case c : {Case{3, 2, 2, true}, Case{2, 2, 2, false}, Case{501, 500, 500, true}, Case{501, 900, 500, true},
                       Case{500, 500, 500, false}, Case{60, 0, 50, true}}) {
    repo_->rows.assign(static_cast<size_t>(c.rows), domain::RpcCallLog{});
    RpcLogRecentParams p;
    p.Until = 10;
    p.Limit = c.limit;
    RpcLogRecentResult r;
    ASSERT_TRUE(api.Recent(ctx_, p, r));
    EXPECT_EQ(r.Logs.size(), c.shown) << c.rows << "/" << c.limit;
    EXPECT_EQ(r.HasMore, c.more) << c.rows << "/" << c.limit;
  }
}

// ---- navigation log

class FakeNavRepo final : public repository::NavLogRepository {
 public:
  base::Status Insert(const base::Ctx&, domain::NavLog& log) override {
    std::lock_guard lk(mu);
    rows.push_back(log);
    return {};
  }
  base::Result<int64_t> DeleteByCreatedBefore(const base::Ctx&, int64_t) override { return 0; }
  base::Result<domain::NavLog> GetByUUID(const base::Ctx&, std::string_view uuid) override {
    for (const auto& r : rows)
      if (r.UUID == uuid) return r;
    return base::Fail(repository::ErrNotFound());
  }
  base::Result<std::vector<domain::NavLog>> GetPage(const base::Ctx&, const repository::NavLogQuery& q) override {
    // Paging and statistics share this one field, so it shows the limit of whichever query ran
    // last.
    askedLimit = q.Limit;
    return std::vector<domain::NavLog>(rows.begin(), rows.begin() + std::min<int64_t>(q.Limit, rows.size()));
  }
  base::Result<std::vector<domain::NavLogStat>> GetTopStats(const base::Ctx&, int64_t, int64_t, int64_t n) override {
    askedLimit = n;
    return std::vector<domain::NavLogStat>{};
  }
  base::Result<std::vector<domain::NavLogDailyCount>> GetDailyCounts(const base::Ctx&, int64_t, int64_t) override {
    return std::vector<domain::NavLogDailyCount>{};
  }
  std::mutex mu;
  std::vector<domain::NavLog> rows;
  int64_t askedLimit = 0;
};

TEST(NavLogService, PagesAndStatisticsClampTheirSizes) {
  auto repo = std::make_shared<FakeNavRepo>();
  NavLogService svc(repo, nullptr, std::make_shared<TaskGroup>());
  repo->rows.resize(300);
  struct Case {
    int64_t limit;
    int64_t asked;
    size_t shown;
    bool more;
  };
  // The service asks for one row more than it shows and uses the extra row only to tell whether
  // more follow: limit 0 becomes 50 and asks for 51, and anything above 200 asks for 201.
  for (const Case c : {Case{0, 51, 50, true}, Case{1000, 201, 200, true}, Case{300, 201, 200, true}}) {
    auto page = svc.GetPage(base::Ctx{}, {0, 10, 0, 0, c.limit});
    ASSERT_TRUE(page);
    EXPECT_EQ(repo->askedLimit, c.asked);
    EXPECT_EQ(page->logs.size(), c.shown);
    EXPECT_EQ(page->hasMore, c.more);
  }
  repo->rows.resize(50);
  // Asking for 51 rows brings back only 50, so there is no extra row and no further page.
  EXPECT_FALSE(svc.GetPage(base::Ctx{}, {0, 10, 0, 0, 50})->hasMore) << "exactly limit rows";
  ASSERT_TRUE(svc.GetStats(base::Ctx{}, 0, 10, 0));
  // For statistics a count of 0 becomes 30, and 201 is lowered to 200.
  EXPECT_EQ(repo->askedLimit, 30);
  ASSERT_TRUE(svc.GetStats(base::Ctx{}, 0, 10, 201));
  EXPECT_EQ(repo->askedLimit, 200);
}

TEST(NavLogService, ExtraIsEmbeddedOnlyWhenItIsAnObjectOrList) {
  // Blank text yields no value, and a valid object or list is embedded without its spaces.
  // Anything else, even valid JSON such as 42 or null, becomes a JSON string of the whole text,
  // outer blanks included.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", std::nullopt},    {"  \n ", std::nullopt},     {R"( { "a" : [1, 2] } )", R"({"a":[1,2]})"},
      {"[ 1 ]", "[1]"},      {" 42 ", R"(" 42 ")"},       {"\"s\"", R"("\"s\"")"},
      {"null", R"("null")"}, {"{broken", R"("{broken")"}, {"<b>", R"("\u003cb\u003e")"},
  };
  for (const auto& [extra, want] : cases) EXPECT_EQ(InlineExtra(extra), want) << extra;
}

TEST(NavLogService, ExportWritesKeysInTheirOrderAndWritesFinishBeforeDrain) {
  auto repo = std::make_shared<FakeNavRepo>();
  auto tasks = std::make_shared<TaskGroup>();
  NavLogService svc(repo, nullptr, tasks);
  domain::NavLog row;
  row.ID = 4;
  row.UUID = "n1";
  row.CreatedAt = 77;
  row.EventType = "action";
  row.Route = "/r";
  row.Extra = "{}";
  svc.WriteAsync(base::Ctx{}, row);
  // The write runs in the background; once the group is drained the row is there and can be read
  // without the lock.
  ASSERT_TRUE(tasks->Drain(std::chrono::seconds(20)));
  ASSERT_EQ(repo->rows.size(), 1u);
  // The extra text "{}" is embedded as an object and not as a quoted string, and empty fields such
  // as page_name keep their keys.
  EXPECT_EQ(
      *svc.ExportEntryAsSingleLineJSON(base::Ctx{}, "n1"),
      R"({"uuid":"n1","id":4,"event_type":"action","route":"/r","page_name":"","action":"","extra":{},"created_at":77})");
  auto missing = svc.ExportEntryAsSingleLineJSON(base::Ctx{}, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "nav log not found: x: not found");
}

}  // namespace
}  // namespace vostrel::ffi
