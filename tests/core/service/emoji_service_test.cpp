// Emojis of tasks and the recent-emoji list over the real tag store.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/service/emoji_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service {
namespace {

using testing::aTask;
using testing::Must;
using testing::MustOk;

class EmojiServiceTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    svc_ = std::make_unique<EmojiService>(
        EmojiService::Deps{.tasks = taskRepo_, .tags = tagRepo_, .settings = settings_, .changeLog = nullptr});
  }
  std::vector<std::string> emojisOf(const std::string& task) {
    std::vector<std::string> out;
    for (const auto& e : Must(svc_->GetTaskEmojis(ctx(), task))) out.push_back(e.Emoji);
    return out;
  }
  // Reads the task's logs from the repository and walks them backwards, which puts the oldest
  // change first as long as GetChangeLogs returns the newest first.
  std::vector<domain::ChangeEntry> changes(const std::string& task) {
    std::vector<domain::ChangeEntry> out;
    auto logs = Must(taskRepo_->GetChangeLogs(ctx(), "task", task, 0));
    for (auto it = logs.rbegin(); it != logs.rend(); ++it)
      out.insert(out.end(), it->Changes.begin(), it->Changes.end());
    return out;
  }

  std::unique_ptr<EmojiService> svc_;
};

TEST_F(EmojiServiceTest, ChangesAreRecordedInTheGivenOrder) {
  auto t = addTask(aTask("x"));
  MustOk(svc_->SetTaskEmojis(ctx(), t, {"🔥", "✅"}));
  // Setting the same list again must add no entry, while the swap that follows must, so three
  // calls leave two entries.
  MustOk(svc_->SetTaskEmojis(ctx(), t, {"🔥", "✅"}));
  MustOk(svc_->SetTaskEmojis(ctx(), t, {"✅", "🔥"}));
  EXPECT_EQ(emojisOf(t), (std::vector<std::string>{"✅", "🔥"}));
  EXPECT_EQ(changes(t), (std::vector<domain::ChangeEntry>{{.Field = "emojis", .Old = "", .New = "🔥, ✅"},
                                                          {.Field = "emojis", .Old = "🔥, ✅", .New = "✅, 🔥"}}));
}

TEST_F(EmojiServiceTest, RecentListHonoursOnlyLimitsFromOneToFifty) {
  // Sixty distinct emojis exceed the largest accepted limit, and the clock moves between them so
  // that recency has one clear order, ending with e59.
  for (int i = 0; i < 60; ++i) {
    MustOk(svc_->RecordEmojiUsage(ctx(), {fmt::format("e{}", i)}));
    advance(10);
  }
  struct Case {
    int64_t limit;
    size_t listed;
  };
  // A limit outside 1 to 50 falls back to 16 rather than to the nearest bound: 51 lists 16, not
  // 50.
  for (const auto& c : {Case{0, 16}, Case{5, 5}, Case{50, 50}, Case{51, 16}, Case{-1, 16}}) {
    EXPECT_EQ(Must(svc_->ListRecentEmojis(ctx(), c.limit)).size(), c.listed) << c.limit;
  }
  EXPECT_EQ(Must(svc_->ListRecentEmojis(ctx(), 1)), std::vector<std::string>{"e59"});
}

TEST_F(EmojiServiceTest, BatchEditsEachTaskWithoutChangeLogAndSkipsMissingOnes) {
  auto a = addTask(aTask("a")), b = addTask(aTask("b"));
  MustOk(svc_->SetTaskEmojis(ctx(), a, {"1", "2"}));
  // Counted after the set-up call, whose own entry thus belongs to the baseline.
  const auto logged = count("SELECT COUNT(*) FROM task_change_logs");

  auto out = svc_->BatchUpdateTaskEmojis(ctx(), {a, "ghost", b}, {"3", "2"}, {"1"});
  EXPECT_EQ(out.Updated, 2);
  EXPECT_EQ(out.Skipped, std::vector<std::string>{"ghost"});
  EXPECT_TRUE(out.Failures.empty());
  // Task a holds 1 and 2: removing 1 and adding 3 and 2 keeps 2 in its place and appends only 3.
  // The empty task b takes the added list in the given order.
  EXPECT_EQ(emojisOf(a), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(emojisOf(b), (std::vector<std::string>{"3", "2"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_emojis WHERE task_uuid = 'ghost'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), logged);

  // With nothing to add or remove, an existing task does not count as updated.
  auto nothing = svc_->BatchUpdateTaskEmojis(ctx(), {a}, {}, {});
  EXPECT_EQ(nothing.Updated, 0);
}

}  // namespace
}  // namespace vostrel::service
