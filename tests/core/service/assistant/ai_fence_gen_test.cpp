// The fence inside the service, the generators and the balance gate.
#include <gtest/gtest.h>

#include "core/fence/fence.h"
#include "core/service/assistant/polish.h"
#include "tests/core/fence/signing.h"
#include "tests/core/service/assistant/ai_fixture.h"

namespace vostrel::service::testing {
namespace {

// Dated later than the baseline's 2026-09-20, so it wins when versions are compared. The same text
// serves as the signed cache in one test and as the remote reply in another, and its one literal
// block rule on 新词语 shows which list is in force.
constexpr std::string_view kNewer =
    R"({"version":"2027-01-01T00:00:00Z","rules":[{"id":"n01","word":"新词语","category":"illegal","severity":"block","kind":"literal"}]})";

class FenceInService : public AIFixture {
 protected:
  // Swaps the verification key for the test signer's, while the real verify-and-parse code still
  // runs. Call it before InitFence, which checks the cached list through this hook. The hook lives
  // on the service object, so after rebuild() it has to be set again.
  void useTestKey() {
    ai->SetFenceVerify([this](const base::Ctx&, std::string_view d, std::string_view s, std::string_view src) {
      return fence::VerifyAndParseWithKey(signer.PublicKey(), d, s, src);
    });
  }
  vostrel::testing::TestSigner signer;
};

// Calls InitFence four times on one service. The list is chosen anew from the stored settings on
// each call, which is why a later call can go back from the cached list to the baseline.
TEST_F(FenceInService, StartUpTakesTheNewerSignedCacheElseTheBaseline) {
  useTestKey();
  ai->InitFence(ctx());
  EXPECT_EQ(ai->FenceVersion(), "2026-09-20T13:23:48Z");
  EXPECT_EQ(logs_->with("fence ready", "source=baseline").size(), 1u);

  setSetting("fence_wordlist_json", kNewer);
  // The signature covers the list plus one trailing space, so it is valid for other bytes. The
  // JSON itself is well formed, which leaves the signature as the sole reason for staying on the
  // baseline.
  setSetting("fence_wordlist_sig", signer.Sign(std::string(kNewer) + " "));
  ai->InitFence(ctx());
  EXPECT_EQ(ai->FenceVersion(), "2026-09-20T13:23:48Z");
  EXPECT_EQ(logs_->with("cached wordlist failed signature verification").size(), 1u);

  setSetting("fence_wordlist_sig", signer.Sign(kNewer));
  ai->InitFence(ctx());
  EXPECT_EQ(ai->FenceVersion(), "2027-01-01T00:00:00Z");
  EXPECT_FALSE(ai->CheckInput(ctx(), "新词语", "chat"));

  // Correctly signed but with the version of the baseline. Equal does not count as newer, so the
  // baseline is used for the third time, after the empty cache and the bad signature.
  const std::string same = R"({"version":"2026-09-20T13:23:48Z","rules":[]})";
  setSetting("fence_wordlist_json", same);
  setSetting("fence_wordlist_sig", signer.Sign(same));
  ai->InitFence(ctx());
  EXPECT_EQ(logs_->with("fence ready", "source=baseline").size(), 3u);
}

TEST_F(FenceInService, HitsAreAuditedAndOnlyBlockRulesFailTheCheck) {
  ai->InitFence(ctx());
  EXPECT_TRUE(ai->CheckInput(ctx(), "赌博", "chat"));  // a flag rule passes
  auto blocked = ai->CheckInput(ctx(), "赌博和制造炸弹", "tag");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().is(fence::ErrContentBlocked));
  // The message names t08, the block rule. The flag hits in the same text go to the log table but
  // not into the error.
  EXPECT_EQ(blocked.error().message(), "content blocked by safety fence: rules=t08 wordlistVersion=2026-09-20T13:23:48Z");
  // 赌博 (flag), 制造炸弹 (block) and the 炸弹 inside it (flag).
  EXPECT_EQ(count("SELECT COUNT(*) FROM content_fence_logs"), 4);
  // The first call added one row under scene chat and this one three under tag, which makes the
  // four above. The check that failed still wrote its rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM content_fence_logs WHERE scene = 'tag' AND direction = 'input'"), 3);
  EXPECT_TRUE(ai->CheckInput(ctx(), "没有问题", "chat"));
}

// The stub counts fetches and hands back a parsed list, so each step shows whether the stored
// stamp let a refresh through.
TEST_F(FenceInService, RefreshIsThrottledForSixHoursAndAFutureStampCountsAsDue) {
  int fetches = 0;
  ai->SetFenceFetch([&](const base::Ctx&) -> base::Result<fence::WordList> {
    ++fetches;
    return fence::ParseWordList(kNewer, "remote");
  });
  ai->InitFence(ctx());
  const model::Time now = model::Time::UnixMilli(this->now(), model::Zone::UTC());
  // 359 minutes is one minute short of the six hours, so nothing is fetched.
  setSetting("last_fence_wordlist_refresh", now.Add(-std::chrono::minutes(359)).FormatRFC3339Nano());
  ai->RefreshFenceIfDue(ctx());
  EXPECT_EQ(fetches, 0);
  // A stamp 30 hours ahead, as a clock set back would leave behind, gives a negative age. Waiting
  // for it to grow old would hold refreshes off for 36 hours, so it is treated as due.
  setSetting("last_fence_wordlist_refresh", now.Add(std::chrono::hours(30)).FormatRFC3339Nano());
  ai->RefreshFenceIfDue(ctx());
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(ai->FenceVersion(), "2027-01-01T00:00:00Z");
  // A stamp that does not parse is due as well. The fetch brings the version already in use, which
  // is logged as not newer and leaves the list alone.
  setSetting("last_fence_wordlist_refresh", "yesterday");
  ai->RefreshFenceIfDue(ctx());
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(logs_->with("remote wordlist is not newer").size(), 1u);
  auto stamp = sqliteSettings->GetByKey(ctx(), "last_fence_wordlist_refresh");
  // The stamp is written in whole seconds, so the test drops the milliseconds of its clock before
  // comparing. It is written even though the list was not newer, and that is what stops the next
  // call.
  EXPECT_EQ(stamp->Value, model::Time::Unix(this->now() / 1000, 0, model::Zone::UTC()).FormatRFC3339Nano());
  ai->RefreshFenceIfDue(ctx());
  EXPECT_EQ(fetches, 2);
}

TEST_F(FenceInService, CleanupRunsOncePerDayAndKeepsNinetyDays) {
  // Rows aged 91 and 89 days lie on either side of the 90-day limit, so exactly one survives.
  exec("INSERT INTO content_fence_logs (uuid, direction, scene, rule_id, word, category, severity, wordlist_version, "
       "created_at, updated_at) VALUES ('old', 'input', 'chat', 'i01', 'w', 'c', 'flag', 'v', ?, 0), "
       "('new', 'input', 'chat', 'i01', 'w', 'c', 'flag', 'v', ?, 0)",
       {now() - 91 * model::kDayMs, now() - 89 * model::kDayMs});
  ai->CleanupFenceLogsIfNeeded(ctx());
  EXPECT_EQ(count("SELECT COUNT(*) FROM content_fence_logs"), 1);
  // Makes the surviving row old enough to be deleted. That it stays proves the second call stopped
  // at the once-a-day check and did not merely find nothing to delete.
  exec("UPDATE content_fence_logs SET created_at = 0");
  ai->CleanupFenceLogsIfNeeded(ctx());
  EXPECT_EQ(count("SELECT COUNT(*) FROM content_fence_logs"), 1);
  EXPECT_EQ(logs_->with("already done today").size(), 1u);
}

class Generators : public AIFixture {};

TEST_F(Generators, TagRepliesAreReadAsJsonOrLineByLine) {
  withKey();
  provider->reply("tag", "```json\n{\"tags\":[\"a\",\"b\",\"c\",\"d\",\"e\"]}\n```");
  // Read line by line: the bullets are stripped, the second 工作 is dropped as a duplicate, the
  // blank line is skipped and the run of 21 characters is too long for a tag. Three tags remain,
  // in reply order.
  provider->reply("tag", "- 工作\n* 会议\n工作\n\n" + std::string(21, 'x') + "\n学习");
  auto r = ai->GenerateTaskTags(ctx(), "写周报", "", {}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Tags.size(), 5u);
  r = ai->GenerateTaskTags(ctx(), "写周报", "", {"旧"}, true);
  EXPECT_EQ(r->Tags, (std::vector<std::string>{"工作", "会议", "学习"}));
  EXPECT_EQ(r->Model, "deepseek-flash");
  const std::string prompt = provider->requests("tag").back().body["messages"][0]["content"];
  EXPECT_NE(prompt.find("设备借用"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_history WHERE session_id IS NULL"), 4);
  EXPECT_EQ(ai->GenerateTaskTags(ctx(), " ", "", {}, false).error().message(), "title and description are empty");
}

TEST_F(Generators, BlankOrFailedFirstCallFallsBackOnceAfterHalfASecond) {
  withKey();
  // The fields are status, body, error text and a timeout flag. Status 0 with an error text stands
  // for a call that got no HTTP response.
  provider->push("polish", {0, "", "connection reset", false});
  provider->reply("polish", "整理后");
  auto r = ai->PolishDescription(ctx(), "写周报");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "整理后");
  EXPECT_EQ(pauses, std::vector<int64_t>{500});
  EXPECT_EQ(provider->requests("polish").back().body["model"], "deepseek-flash");
  provider->push("branch", {500, "x", "", false});
  // Backticks and the full stop go, the underscore and the space become hyphens and capitals are
  // lowered, giving 12-fix-login-bug.
  provider->reply("branch", "```12 Fix_Login Bug.```");
  auto b = ai->GenerateBranchName(ctx(), R"({"displayId":12})");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Branch, "12-fix-login-bug");
  EXPECT_EQ(b->Model, "deepseek-flash");
  // A completion with reasoning but no content ends in ErrAIEmptyContent without a pause. The
  // count stays at two, one from polish and one from branch.
  provider->push("tag", FakeProvider::Completion("", "thinking only"));
  EXPECT_TRUE(ai->GenerateTaskTags(ctx(), "t", "", {}, false).error().is(ErrAIEmptyContent));
  EXPECT_EQ(pauses.size(), 2u);
}

TEST_F(Generators, PolishKeepsReferencesAndLinksAndRefusesToBreakThem) {
  withKey();
  const std::string text = "见[周报](task:abc_1)和[小王](mention:m-2)，资料 https://example.com/a?b=1 里有";
  // Runs the two masking steps by hand to pin the placeholder names that the scripted replies
  // below rely on. Links are taken from the text in which references are already masked.
  auto masked = MaskRefTokens(text);
  auto urls = ExtractURLs(masked.text);
  EXPECT_EQ(urls.text, "见{{REF_0}}和{{REF_1}}，资料 {{URL_0}} 里有");
  provider->reply("polish", "# 说明\n见{{REF_0}}和{{REF_1}}，资料 {{URL_0}} 里有");
  auto r = ai->PolishDescription(ctx(), text);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "# 1. 说明\n" + text);
  // REF_0 is missing from this reply, so one of the two references would be lost and the polished
  // text is refused.
  provider->reply("polish", "见{{REF_1}}，资料 {{URL_0}}");
  r = ai->PolishDescription(ctx(), text);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("润色会破坏描述里的引用，已放弃：引用 token 完整性校验失败：原 2 个"))
      << r.error().message();
  // Both original references are present, so the integrity check passes. The invented REF_7 has
  // nothing to be restored from, stays in the text and is caught by the later check.
  provider->reply("polish", "见{{REF_0}}{{REF_7}}{{REF_1}}");
  r = ai->PolishDescription(ctx(), text);
  EXPECT_EQ(r.error().message(), "润色会破坏描述里的引用，已放弃：还原后仍残留引用占位符：[{{REF_7}}]");
}

TEST(PolishText, HeadingsAndLongParagraphs) {
  // D keeps the number it came with but is counted as the second top heading, so E becomes 3. The
  // line inside the code fence is neither numbered nor counted.
  EXPECT_EQ(AddHeadingNumbers("# A\n## B\n## C\n# 3. D\n```\n# x\n```\n# E"),
            "# 1. A\n## 1.1 B\n## 1.2 C\n# 3. D\n```\n# x\n```\n# 3. E");
  // A subheading with no parent acts as if heading 1 had come before it, so the next top heading
  // is 2.
  EXPECT_EQ(AddHeadingNumbers("## B\n# A"), "## 1.1 B\n# 2. A");
  const std::string first = "第一句话写得比较长一些，用来凑足够的字数，让整段超过五十个字。";
  const std::string second = "第二句话同样也写得比较长一些，用来凑字数，这样才会被拆开。";
  EXPECT_EQ(SplitLongParagraphs(first + second), "1. " + first + "\n2. " + second);
  std::string exactly50;
  // 25 pairs make 50 characters, though 150 bytes in UTF-8. The limit counts characters, and a
  // paragraph of exactly 50 is left whole.
  for (int i = 0; i < 25; ++i) exactly50 += "字。";
  EXPECT_EQ(SplitLongParagraphs(exactly50), exactly50);
  EXPECT_EQ(SplitToOrderedList("准备材料：身份证，照片，申请表。然后一起去办事大厅排队等候办理手续。"),
            (std::vector<std::string>{"1. 准备材料：", "   1. 身份证", "   2. 照片", "   3. 申请表",
                                      "2. 然后一起去办事大厅排队等候办理手续。"}));
}

TEST_F(Generators, ReportSendsTwentyTasksButScreensThemAll) {
  std::vector<TaskExportJSON> tasks(25);
  for (size_t i = 0; i < tasks.size(); ++i) tasks[i].Title = "任务" + std::to_string(i);
  ai->InitFence(ctx());
  // No key is set yet, and the report then comes back as an empty success, not as an error.
  auto empty = ai->SummarizeTaskResults(ctx(), "daily", tasks);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  withKey();
  provider->reply("report", "总结");
  EXPECT_EQ(*ai->SummarizeTaskResults(ctx(), "weekly", tasks), "总结");
  const std::string prompt = provider->requests("report").at(0).body["messages"][0]["content"];
  // Titles count from 0, so 任务19 is the twentieth and last one sent.
  EXPECT_NE(prompt.find("任务19"), std::string::npos);
  EXPECT_EQ(prompt.find("任务20"), std::string::npos);
  // Index 24 lies beyond the twenty that reach the prompt, yet it blocks the report. The request
  // count stays at one, so screening happens before anything is sent.
  tasks[24].Title = "制造炸弹";
  EXPECT_TRUE(ai->SummarizeTaskResults(ctx(), "weekly", tasks).error().is(fence::ErrContentBlocked));
  EXPECT_EQ(provider->requests("report").size(), 1u);
}

class Balance : public AIFixture {};

TEST_F(Balance, HourlyGateFiresOncePerHourAndReopensAfterAFailure) {
  EXPECT_FALSE(ai->QueryBalanceIfDue(ctx()));
  withKey();
  provider->push("balance", {500, "down", "", false});
  // True means that a query was attempted, not that a reading was stored. The keyless call above
  // did not use up the hour either.
  EXPECT_TRUE(ai->QueryBalanceIfDue(ctx()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 0);
  EXPECT_TRUE(ai->QueryBalanceIfDue(ctx()));  // the failure reopened the hour
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 1);
  EXPECT_FALSE(ai->QueryBalanceIfDue(ctx()));
  const auto balance = provider->requests("balance");
  ASSERT_EQ(balance.size(), 2u);
  EXPECT_EQ(balance[0].request.URL, "http://127.0.0.1:9/ds/user/balance");

  // A fresh process in the same hour sees the stored reading.
  rebuild();
  withKey();
  EXPECT_FALSE(ai->QueryBalanceIfDue(ctx()));
  EXPECT_EQ(logs_->with("already sampled this hour").size(), 1u);
  // An unchanged on-demand reading writes nothing; a heartbeat always writes.
  ASSERT_TRUE(ai->QueryBalance(ctx()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 1);
  // A full hour moves the clock into the next hour wherever in the hour it started, so the gate
  // opens again.
  advance(3600 * 1000);
  EXPECT_TRUE(ai->QueryBalanceIfDue(ctx()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM balance_snapshots"), 2);
}

TEST_F(Balance, TopScenesClampsRangeAndLimit) {
  // A range whose start equals its end gives an empty list, not an error.
  EXPECT_TRUE(ai->TopScenes(ctx(), 5, 5, 10, "count_desc")->empty());
  EXPECT_TRUE(ai->TopScenes(ctx(), 0, now(), 0, "count_desc"));
}

}  // namespace
}  // namespace vostrel::service::testing
