/*
 * Tests the emoji side of TagRepo: the ordered list attached to a task and the list of recently
 * used emojis. The two are stored apart, and setting a task's emojis is tested separately from
 * recording their use.
 */
#include <gtest/gtest.h>

#include "core/repository/sqlite/tag/tag_repo.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;

class EmojiTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    repo = std::make_shared<TagRepo>(db);
  }
  // On a failed read this records the failure and returns an empty list, so a test expecting no
  // emojis still fails.
  std::vector<std::string> emojis(const std::string& task) {
    std::vector<std::string> out;
    auto list = repo->GetTaskEmojis(ctx, task);
    EXPECT_TRUE(list.has_value());
    if (list)
      for (const auto& e : *list) out.push_back(e.Emoji);
    return out;
  }
  std::shared_ptr<TagRepo> repo;
};

TEST_F(EmojiTest, KeepsTheListOrderAndReplacesItAtomically) {
  const std::string task = addTask();
  ASSERT_TRUE(repo->SetTaskEmojis(ctx, task, {"🔥", "✅"}));
  auto list = repo->GetTaskEmojis(ctx, task).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Emoji, "🔥");
  EXPECT_EQ(list[0].SortOrder, 0);
  EXPECT_EQ(list[1].SortOrder, 1);
  EXPECT_EQ(list[1].UpdatedAt.UnixMilli(), now());

  // A duplicate makes the whole write fail, and the previous list is still there afterwards. An
  // empty list, in contrast, is valid and clears the task.
  EXPECT_FALSE(repo->SetTaskEmojis(ctx, task, {"⭐", "⭐"}));
  EXPECT_EQ(emojis(task), (std::vector<std::string>{"🔥", "✅"}));
  ASSERT_TRUE(repo->SetTaskEmojis(ctx, task, {}));
  EXPECT_TRUE(emojis(task).empty());
}

TEST_F(EmojiTest, BatchReadSkipsDeletedTasks) {
  const std::string a = addTask(), b = addTask(), gone = addTask({.deleted = true});
  ASSERT_TRUE(repo->SetTaskEmojis(ctx, a, {"1️⃣", "2️⃣"}));
  ASSERT_TRUE(repo->SetTaskEmojis(ctx, gone, {"💀"}));
  // b has no emojis and gone is deleted, so neither gets a key and callers must not assume one per
  // requested task. The read of a single task does not filter this way and still returns the
  // deleted task's emoji.
  auto m = repo->GetEmojisForTasks(ctx, {a, b, gone});
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ(m->at(a).size(), 2u);
  EXPECT_EQ(m->at(a)[1].Emoji, "2️⃣");
  EXPECT_EQ(emojis(gone), std::vector<std::string>{"💀"});
  EXPECT_TRUE(repo->GetEmojisForTasks(ctx, {})->empty());
}

TEST_F(EmojiTest, RecentEmojisAreNewestFirstOneRowEach) {
  ASSERT_TRUE(repo->RecordEmojiUsage(ctx, {"🍎", "🍌"}));
  const int64_t first = now();
  advance(100);
  // The apple is used again, which moves its last use to first + 100 but keeps its row and
  // creation time. The cherry is used once more later and so ends up in front.
  ASSERT_TRUE(repo->RecordEmojiUsage(ctx, {"🍎", "🍒"}));
  advance(100);
  ASSERT_TRUE(repo->RecordEmojiUsage(ctx, {"🍒"}));
  EXPECT_EQ(repo->ListRecentEmojis(ctx, 10).value(), (std::vector<std::string>{"🍒", "🍎", "🍌"}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM emoji_recent WHERE emoji = '🍎'"), 1);
  EXPECT_EQ(number("SELECT created_at FROM emoji_recent WHERE emoji = '🍎'"), first);
  EXPECT_EQ(number("SELECT last_used_at FROM emoji_recent WHERE emoji = '🍎'"), first + 100);
  EXPECT_EQ(repo->ListRecentEmojis(ctx, 2)->size(), 2u);
  EXPECT_TRUE(repo->ListRecentEmojis(ctx, 0)->empty());

  MustExec(*db, "UPDATE emoji_recent SET deleted_at = 1 WHERE emoji = '🍌'");
  // Recording a use does not bring back a soft-deleted row, so the banana stays hidden. The
  // negative limit below still returns rows, while a limit of 0 returned none.
  ASSERT_TRUE(repo->RecordEmojiUsage(ctx, {"🍌"}));
  EXPECT_EQ(repo->ListRecentEmojis(ctx, -1).value(), (std::vector<std::string>{"🍒", "🍎"}));
}

}  // namespace
}  // namespace vostrel::sqlite
