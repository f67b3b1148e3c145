/*
 * Checks the rules that guard task input: title length, links in descriptions, and the limits
 * taken from settings. The title and link rules work on strings alone and run as plain tests. The
 * setting rules need stored rows, so they use the fixture and read the settings again on each
 * call, which lets one test try many values in a row. The last tests check the depth report and
 * the references that are saved with a task.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service/task_rules.h"
#include "tests/core/service/task/task_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Covers two functions at once: ValidateTaskTitle gives the verdict and titleTooLong the numbers
// behind it, and they must agree in every case.
TEST(TitleRule, CountsCharactersOfTheTrimmedTitle) {
  struct Case {
    std::string title;
    std::optional<int64_t> tooLong;  // the reported length when refused
  };
  // 25 Chinese characters take 75 bytes in UTF-8 and still pass, so the count is in characters.
  // Blanks, tabs and line ends around the title do not count. An empty title passes, because this
  // rule looks at length alone.
  const std::vector<Case> cases = {
      {repeat("字", 25), std::nullopt},
      {repeat("字", 26), 26},
      {"  " + repeat("字", 25) + "\t\n", std::nullopt},
      {repeat("a", 25), std::nullopt},
      {repeat("a", 30), 30},
      {repeat("\xff", 26), 26},  // each invalid byte is one character
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto st = ValidateTaskTitle(base::Ctx::Background(), c.title);
    auto e = titleTooLong(c.title);
    if (!c.tooLong) {
      EXPECT_TRUE(st.has_value()) << c.title;
      EXPECT_FALSE(e.has_value()) << c.title;
      continue;
    }
    ASSERT_FALSE(st.has_value()) << c.title;
    EXPECT_TRUE(st.error().is(ErrTitleTooLong));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Actual, *c.tooLong);
    EXPECT_EQ(e->Max, 25);
  }
}

TEST(TitleRule, RefusalTextNamesLengthExcessAndLimit) {
  auto st = ValidateTaskTitle(base::Ctx::Background(), repeat("字", 26));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "标题过长：实际 26 字符，已超出 1 字符（上限 25 字符）；请压缩到 25 字符以内");
}

TEST(TitleRule, AnEditKeepsAnUnchangedLongTitle) {
  const auto ctx = base::Ctx::Background();
  const std::string stored = repeat("旧", 30);
  // The arguments are the new title, the stored one and the permission for long titles. A title
  // stored at 30 characters must not block an edit that leaves it alone, whether it comes back
  // equal, with blanks around it, or not at all.
  EXPECT_TRUE(checkTitleChange(ctx, stored, stored, false).has_value());
  EXPECT_TRUE(checkTitleChange(ctx, " " + stored + " ", stored, false).has_value());
  EXPECT_TRUE(checkTitleChange(ctx, std::nullopt, stored, false).has_value());
  EXPECT_FALSE(checkTitleChange(ctx, repeat("新", 30), stored, false).has_value());
  EXPECT_TRUE(checkTitleChange(ctx, repeat("新", 30), stored, true).has_value());
}

TEST(ExtractTaskRefs, DistinctTaskIdsInOrderOfFirstLink) {
  struct Case {
    std::string text;
    std::vector<std::string> ids;
  };
  // A link needs a label that is not empty and an id of letters, digits, hyphens or underscores;
  // T.1 drops the whole link instead of giving T. A stray bracket must not hide a later link: in
  // "[a[b](task:T-_9)" the inner bracket starts the label. Repeated ids keep their first place.
  const std::vector<Case> cases = {
      {"", {}},
      {"see [a](task:T1) and [b](task:T2) then [again](task:T1)", {"T1", "T2"}},
      {"[张三](mention:M1) only", {}},
      {"[](task:T1) empty label", {}},
      {"[x](task:T.1) dot is outside the id", {}},
      {"[x](task:) no id", {}},
      {"[a[b](task:T-_9)", {"T-_9"}},
      {"[a]] [b](task:T3)", {"T3"}},
      {"[x](mention:M1)[y](task:T4)", {"T4"}},
      {"[unterminated(task:T5) [ok](task:T6)", {"T6"}},
      {"[[[[[[[[", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extractTaskRefUUIDs(c.text), c.ids) << c.text;
}

class SettingRulesTest : public TaskCoreTest {};

TEST_F(SettingRulesTest, MaxLevelComesFromTheSettingWithinOneToSixteen) {
  struct Case {
    std::optional<std::string> value;
    int64_t want;
  };
  // A value above the range is cut to 16, but zero, negative numbers and text that is not wholly a
  // number fall back to 4. The blank in "7 " is enough for that.
  const std::vector<Case> cases = {{std::nullopt, 4}, {"0", 4}, {"-2", 4},  {"abc", 4}, {"7 ", 4},
                                   {"7", 7},          {"1", 1}, {"16", 16}, {"40", 16}};
  for (const auto& c : cases) {
    // Removes the value of the previous case, so that the case without a value really finds no
    // row.
    exec("DELETE FROM settings WHERE key = 'max_task_depth'");
    if (c.value) setSetting("max_task_depth", *c.value);
    EXPECT_EQ(svc_->getMaxLevel(ctx()), c.want) << c.value.value_or("<none>");
  }
  // With a null third argument the service still answers with the default.
  TaskService bare(taskRepo_, tagRepo_, nullptr);
  EXPECT_EQ(bare.getMaxLevel(ctx()), 4);
}

TEST_F(SettingRulesTest, RecentTagLimitComesFromTheSettingWithinEightToThirtyTwo) {
  struct Case {
    std::optional<std::string> value;
    int64_t want;
  };
  // Too small and too large differ: 7 gives the default 16, not the minimum 8, while 100 is cut to
  // 32.
  const std::vector<Case> cases = {{std::nullopt, 16}, {"7", 16}, {"8", 8}, {"20", 20}, {"100", 32}, {"many", 16}};
  for (const auto& c : cases) {
    exec("DELETE FROM settings WHERE key = 'recent_tag_count'");
    if (c.value) setSetting("recent_tag_count", *c.value);
    EXPECT_EQ(svc_->getRecentTagLimit(ctx()), c.want) << c.value.value_or("<none>");
  }
  TaskService bare(taskRepo_, tagRepo_, nullptr);
  EXPECT_EQ(bare.getRecentTagLimit(ctx()), 16);
}

TEST_F(SettingRulesTest, DepthRuleWarnsAtTheConfiguredLevelAndStopsAtSixteen) {
  struct Case {
    std::string limit;
    int64_t depth;
    bool force;
    std::string err;  // empty: passes
  };
  // Depth counts from 0, so a limit of 4 allows 0 to 3 and warns from 4 on. Force passes the
  // warning up to depth 15; at 16 the hard limit answers, with or without force.
  const std::vector<Case> cases = {
      {"4", 3, false, ""},
      {"4", 4, false, "DEPTH_WARN:当前层级上限为 4 层，可前往设置提高上限"},
      {"4", 4, true, ""},
      {"16", 15, false, ""},
      {"4", 15, true, ""},
      {"16", 16, false, "DEPTH_LIMIT:已超过最高层级限制（16 层）"},
      {"4", 16, true, "DEPTH_LIMIT:已超过最高层级限制（16 层）"},
  };
  for (const auto& c : cases) {
    setSetting("max_task_depth", c.limit);
    auto st = svc_->checkDepth(ctx(), c.depth, c.force);
    if (c.err.empty()) {
      // GoogleTest evaluates the streamed text only when the check fails, so error() is not read
      // on a result that holds a value.
      EXPECT_TRUE(st.has_value()) << c.depth << " " << st.error().message();
    } else {
      ASSERT_FALSE(st.has_value()) << c.depth;
      EXPECT_EQ(st.error().message(), c.err);
    }
  }
}

TEST_F(SettingRulesTest, MaxLevelInfoReportsTheDeepestLeaves) {
  auto root = makeRoot();
  auto a = makeChild(root, "a");
  auto b = makeChild(a, "b");
  auto info = Must(svc_->GetMaxLevelInfo(ctx()));
  // Counts levels, not depth: the root, a and b are at depths 0, 1 and 2, which makes 3.
  EXPECT_EQ(info.MaxLevel, 3);
  ASSERT_EQ(info.DeepestLeaves.size(), 1u);
  EXPECT_EQ(info.DeepestLeaves[0].TaskUUID, b);
}

TEST_F(SettingRulesTest, ReferencesAreListedBothWaysAndEmptyWhenNone) {
  auto root = makeRoot();
  auto target = makeChild(root, "目标");
  CreateOptions o;
  o.Title = "引用者";
  // The target has to be created first, as its UUID goes into the link. Creating the referrer is
  // enough to record the reference.
  o.Description = "见 [目标](task:" + target + ")";
  auto referrer = Must(svc_->CreateTreeTask(ctx(), o, {WithParent(root)})).UUID;

  auto referrers = Must(svc_->ListReferrers(ctx(), target));
  ASSERT_EQ(referrers.size(), 1u);
  EXPECT_EQ(referrers[0].TaskUUID, referrer);
  auto references = Must(svc_->ListReferences(ctx(), referrer));
  ASSERT_EQ(references.size(), 1u);
  EXPECT_EQ(references[0].TaskUUID, target);
  // The link has a direction: nothing points at the referrer, and that gives an empty list, not an
  // error.
  EXPECT_THAT(Must(svc_->ListReferrers(ctx(), referrer)), IsEmpty());
}

}  // namespace
}  // namespace vostrel::service::testing
