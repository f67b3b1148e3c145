/*
 * Checks the filtered task list, its count and the pruning of a loaded subtree. Tests build tasks
 * under the fixture's root, call the service with a search text and compare UUIDs, titles or match
 * reasons. The text picks the way a search runs: a plain substring, a leading # or @ for a task
 * number, tag: for whole tag names, or operators such as OR and NOT, which are evaluated in
 * memory. Captured log lines tell which way was taken. The anomaly tests set dates and edges and
 * read the flag that listing computes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/service/filtered/filtered_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using ListFilteredTest = FilteredServiceTest;

domain::Tag tagNamed(std::string name) {
  domain::Tag t;
  t.Name = std::move(name);
  return t;
}

TEST_F(ListFilteredTest, PlainSearchIsOneSubstringAndExplainsEachMatch) {
  const auto byTitle = child("weekly report draft");
  // Holds both words but not the phrase, so a search split into words would list it by mistake.
  child("report weekly");
  const auto byTag = child("misc");
  tag(byTag, {"Weekly Report"});
  const auto byDescription = child("notes", aTask("").describedAs("the weekly report is late"));
  MustOk(tagRepo_->SetTaskEmojis(ctx(), byTitle, {"🔥", "✅"}));

  const auto tasks = Must(svc_->ListFilteredTasks(ctx(), today(), everything("Weekly Report")));

  ASSERT_THAT(uuidsOf(tasks), UnorderedElementsAre(byTitle, byTag, byDescription));
  for (const auto& t : tasks) {
    if (t.UUID == byTitle) {
      EXPECT_THAT(t.MatchReasons, ElementsAre("title"));
      EXPECT_THAT(t.Emojis, ElementsAre("🔥", "✅"));
    }
    if (t.UUID == byTag) {
      EXPECT_THAT(t.MatchReasons, ElementsAre("tags"));
      ASSERT_EQ(t.Tags.size(), 1u);
      EXPECT_EQ(t.Tags[0].Name, "Weekly Report");
    }
    if (t.UUID == byDescription) {
      EXPECT_THAT(t.MatchReasons, ElementsAre("description"));
    }
  }
  EXPECT_EQ(logs_->with("list_filtered search attribution", "simple").size(), 1u);
  EXPECT_THAT(logs_->with("list_filtered multi-condition"), IsEmpty());
}

TEST_F(ListFilteredTest, NumberSearchIsNeverTokenizedAndNamesTheNumber) {
  child("first");
  const auto twelve = child("second", aTask("").numbered(12));
  for (const char* search : {"#12", "@12"}) {
    const auto tasks = Must(svc_->ListFilteredTasks(ctx(), today(), everything(search)));
    ASSERT_THAT(uuidsOf(tasks), ElementsAre(twelve)) << search;
    EXPECT_THAT(tasks[0].MatchReasons, ElementsAre("display_id"));
  }
  // "#1 OR x" starts with the marker: a number search that is not a number.
  EXPECT_THAT(Must(svc_->ListFilteredTasks(ctx(), today(), everything("#12 OR first"))), IsEmpty());
}

TEST_F(ListFilteredTest, OperatorSearchIsEvaluatedAndPagedInMemory) {
  // 25 alpha and 15 beta tasks, interleaved; the list is newest first.
  for (int i = 0; i < 40; ++i) child((i % 8 < 5 ? "alpha " : "beta ") + std::to_string(i));
  // The loop above makes 5 alpha tasks in every 8, so 40 tasks give 25 alpha and 15 beta.
  auto all = everything("alpha OR beta");
  const auto full = Must(svc_->ListFilteredTasks(ctx(), today(), all));
  ASSERT_EQ(full.size(), 40u);
  // The evaluator's order: every alpha task first, then the beta ones.
  for (size_t i = 0; i < 25; ++i) EXPECT_EQ(full[i].Title.rfind("alpha", 0), 0u) << i;

  auto page = all;
  // Items 20 to 29 straddle the border, five alpha and five beta tasks, so the page must be cut
  // from the merged order and not from one term's matches.
  page.Limit = 10;
  page.Offset = 20;
  const auto tasks = Must(svc_->ListFilteredTasks(ctx(), today(), page));
  ASSERT_EQ(tasks.size(), 10u);
  EXPECT_EQ(uuidsOf(tasks), uuidsOf(std::vector<domain::Task>(full.begin() + 20, full.begin() + 30)));
  for (const auto& t : tasks) EXPECT_THAT(t.MatchReasons, IsEmpty());

  // An offset at the end of the 40 matches gives an empty list without an error; 35 leaves the
  // last five.
  page.Offset = 40;
  EXPECT_THAT(Must(svc_->ListFilteredTasks(ctx(), today(), page)), IsEmpty());
  page.Offset = 35;
  EXPECT_EQ(Must(svc_->ListFilteredTasks(ctx(), today(), page)).size(), 5u);

  // One line per call: the full list and the pages at offsets 20, 40 and 35.
  EXPECT_EQ(logs_->with("list_filtered multi-condition search enabled, skipping SQL LIKE").size(), 4u);
  EXPECT_EQ(logs_->with("list_filtered search attribution").size(), 0u);
}

TEST_F(ListFilteredTest, CountOfAnOperatorSearchIsTheUnpagedListLength) {
  // Numbers 0, 3, 6 and 9 become plans and the other eight reports; the extra task holds both
  // words.
  for (int i = 0; i < 12; ++i) child((i % 3 == 0 ? "plan " : "report ") + std::to_string(i));
  child("plan and report");
  auto p = everything("report NOT plan");
  p.Limit = 5;
  p.Offset = 3;
  // Limit and offset do not affect the count: 12 - 4 = 8 reports without plan. Plan alone counts 4
  // + 1 = 5, and an empty search all 13 tasks below the root.
  EXPECT_EQ(Must(svc_->CountMatchingTasks(ctx(), today(), p)), 8);
  EXPECT_EQ(Must(svc_->CountMatchingTasks(ctx(), today(), everything("plan"))), 5);
  EXPECT_EQ(Must(svc_->CountMatchingTasks(ctx(), today(), everything())), 13);
}

TEST_F(ListFilteredTest, TagSearchMatchesWholeNamesInAnyCase) {
  const auto work = child("a");
  tag(work, {"Work"});
  // Contains work as a substring, which a plain search would match and a tag search must not.
  const auto workshop = child("b");
  tag(workshop, {"workshop"});
  EXPECT_THAT(uuidsOf(Must(svc_->ListFilteredTasks(ctx(), today(), everything("tag:WORK")))), ElementsAre(work));
  EXPECT_EQ(logs_->with("GP-DEBUG-2957 tag count before post-filter", "WORK").size(), 1u);
}

// Fails the tag reads of one task, as a damaged row would.
class TagsFailingFor final : public repository::TagRepository {
 public:
  TagsFailingFor(std::shared_ptr<repository::TagRepository> inner, std::string bad)
      : inner_(std::move(inner)), bad_(std::move(bad)) {}

  base::Result<std::vector<domain::Tag>> GetTaskTags(const base::Ctx& ctx, std::string_view taskUUID) override {
    if (taskUUID == bad_) return base::Fail("malformed tag row");
    return inner_->GetTaskTags(ctx, taskUUID);
  }
  // One bad task fails the whole batch, good ones included, so a caller that wants the other tags
  // has to read them again without it.
  base::Result<std::map<std::string, std::vector<domain::Tag>>> GetTagsForTasks(
      const base::Ctx& ctx, const std::vector<std::string>& uuids) override {
    for (const auto& u : uuids)
      if (u == bad_) return base::Fail("malformed tag row");
    return inner_->GetTagsForTasks(ctx, uuids);
  }

  // From here on each call goes to the wrapped store unchanged, so writes and emoji reads behave
  // as without the wrapper.
  base::Status UpdateTagsLastUsed(const base::Ctx& c, const std::vector<std::string>& u) override {
    return inner_->UpdateTagsLastUsed(c, u);
  }
  base::Result<domain::Tag> CreateTag(const base::Ctx& c, std::string_view n, std::string_view col) override {
    return inner_->CreateTag(c, n, col);
  }
  base::Result<domain::Tag> GetTagByID(const base::Ctx& c, int64_t id) override { return inner_->GetTagByID(c, id); }
  base::Result<domain::Tag> GetTagByName(const base::Ctx& c, std::string_view n) override {
    return inner_->GetTagByName(c, n);
  }
  base::Result<domain::Tag> GetTagByUUID(const base::Ctx& c, std::string_view u) override {
    return inner_->GetTagByUUID(c, u);
  }
  base::Result<std::vector<domain::Tag>> ListTags(const base::Ctx& c) override { return inner_->ListTags(c); }
  base::Result<std::vector<domain::Tag>> ListRecentTags(const base::Ctx& c,
                                                        const std::vector<repository::TagQueryOption>& o) override {
    return inner_->ListRecentTags(c, o);
  }
  base::Status UpdateTag(const base::Ctx& c, std::string_view u, std::string_view n, std::string_view col) override {
    return inner_->UpdateTag(c, u, n, col);
  }
  base::Status DeleteTag(const base::Ctx& c, int64_t id) override { return inner_->DeleteTag(c, id); }
  base::Result<int64_t> RecomputeAllTagCounts(const base::Ctx& c) override { return inner_->RecomputeAllTagCounts(c); }
  base::Result<std::map<std::string, int64_t>> GetTagDistribution(const base::Ctx& c) override {
    return inner_->GetTagDistribution(c);
  }
  base::Result<std::vector<domain::TagMatch>> SearchTags(const base::Ctx& c, std::string_view q,
                                                         const std::vector<repository::TagQueryOption>& o) override {
    return inner_->SearchTags(c, q, o);
  }
  base::Status SetTaskTags(const base::Ctx& c, std::string_view t, const std::vector<std::string>& u) override {
    return inner_->SetTaskTags(c, t, u);
  }
  base::Result<std::vector<domain::TaskEmoji>> GetTaskEmojis(const base::Ctx& c, std::string_view t) override {
    return inner_->GetTaskEmojis(c, t);
  }
  base::Result<std::map<std::string, std::vector<domain::TaskEmoji>>> GetEmojisForTasks(
      const base::Ctx& c, const std::vector<std::string>& u) override {
    return inner_->GetEmojisForTasks(c, u);
  }
  base::Status SetTaskEmojis(const base::Ctx& c, std::string_view t, const std::vector<std::string>& e) override {
    return inner_->SetTaskEmojis(c, t, e);
  }
  base::Result<std::vector<std::string>> ListRecentEmojis(const base::Ctx& c, int64_t l) override {
    return inner_->ListRecentEmojis(c, l);
  }
  base::Status RecordEmojiUsage(const base::Ctx& c, const std::vector<std::string>& e) override {
    return inner_->RecordEmojiUsage(c, e);
  }
  base::Result<std::vector<domain::SyncTagBundle>> ListPendingSyncTags(const base::Ctx& c, int64_t l) override {
    return inner_->ListPendingSyncTags(c, l);
  }
  base::Result<int64_t> CountPendingSyncTags(const base::Ctx& c) override { return inner_->CountPendingSyncTags(c); }
  base::Status MarkTagsSynced(const base::Ctx& c, const std::vector<domain::SyncedTag>& a) override {
    return inner_->MarkTagsSynced(c, a);
  }
  base::Result<int64_t> ApplyTagSnapshot(const base::Ctx& c, const std::vector<domain::SyncTagSnapshot>& e) override {
    return inner_->ApplyTagSnapshot(c, e);
  }
  base::Result<int64_t> MarkTaggedTasksPending(const base::Ctx& c) override {
    return inner_->MarkTaggedTasksPending(c);
  }

 private:
  std::shared_ptr<repository::TagRepository> inner_;
  std::string bad_;
};

TEST_F(ListFilteredTest, TaskWhoseTagsCannotBeReadIsListedWithoutThem) {
  const auto good = child("good");
  const auto bad = child("bad");
  tag(good, {"work"});
  tag(bad, {"work"});
  // A second service over the same tables: the tags were written through the real store, and only
  // the reading side is made to fail.
  TaskService svc(taskRepo_, std::make_shared<TagsFailingFor>(tagRepo_, bad), settings_);

  const auto listed = Must(svc.ListFilteredTasks(ctx(), today(), everything()));
  ASSERT_THAT(uuidsOf(listed), ElementsAre(bad, good));
  EXPECT_THAT(listed[0].Tags, IsEmpty());
  ASSERT_EQ(listed[1].Tags.size(), 1u);
  EXPECT_EQ(logs_->with("task_service list filtered get task tags failed", bad).size(), 1u);

  // The prefix works in any case and with a space after the colon. The stored tag of bad would
  // match, but since it cannot be read the task is left out of a tag search.
  EXPECT_THAT(uuidsOf(Must(svc.ListFilteredTasks(ctx(), today(), everything("TAG: work")))), ElementsAre(good));
}

TEST_F(ListFilteredTest, RepositoryFailureIsReturned) {
  auto p = everything();
  // Without a parent the query has to find a root by itself, and the next line deletes the one the
  // fixture made.
  p.ParentUUID.clear();
  exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = ?", {root_});  // no live root to list below
  EXPECT_FALSE(svc_->ListFilteredTasks(ctx(), today(), p).has_value());
  EXPECT_FALSE(svc_->CountMatchingTasks(ctx(), today(), p).has_value());
  EXPECT_EQ(logs_->with("task_service list filtered tasks failed").size(), 1u);
  EXPECT_EQ(logs_->with("task_service count matching tasks failed").size(), 1u);
}

// An open task that starts before an open predecessor's due day is flagged.
struct AnomalyCase {
  const char* name;
  int64_t taskStatus;
  int64_t predStatus;
  std::optional<int64_t> predDueHours;  // from the opening of the task's start day
  bool flagged;
};

TEST_F(ListFilteredTest, FlagsStartsBeforeAnOpenPredecessorIsDue) {
  const AppOffset offset(0);
  const int64_t day = now() / kDay + 3;
  // The task starts at 9 on day: 26 hours means 02:00 the next day and is flagged, while 23 is
  // later than the start but on the same day and is not. A predecessor blocks only with status 0
  // or 1 and a due date, and the task itself must be open.
  const AnomalyCase cases[] = {
      {"due a day later", 0, 0, 26, true},   {"in progress, predecessor in progress", 1, 1, 30, true},
      {"predecessor done", 0, 2, 26, false}, {"predecessor abandoned", 0, 3, 26, false},
      {"due the same day", 0, 0, 23, false}, {"no due date", 0, 0, std::nullopt, false},
      {"task done", 2, 0, 26, false},
  };
  // Points into cases, which outlives it; each task is matched to its case by UUID, so the order
  // of the list does not matter.
  std::vector<std::pair<std::string, const AnomalyCase*>> made;
  for (const auto& c : cases) {
    const auto task = child(std::string("task ") + c.name);
    const auto pred = child(std::string("pred ") + c.name);
    setStatus(task, c.taskStatus);
    setStatus(pred, c.predStatus);
    setDates(task, at(day, 0, 9), std::nullopt);
    setDates(pred, std::nullopt, c.predDueHours ? std::optional(at(day, 0, *c.predDueHours)) : std::nullopt);
    depend(task, pred);
    made.emplace_back(task, &c);
  }
  // A second predecessor that does not block leaves the flag set.
  const auto extra = child("extra pred");
  // Done, so it cannot block: one blocking predecessor is enough for the flag, whatever the others
  // are.
  setStatus(extra, 2);
  depend(made[0].first, extra);

  const auto tasks = Must(svc_->ListFilteredTasks(ctx(), today(), everything()));
  for (const auto& [uuid, c] : made) {
    bool flagged = false;
    for (const auto& t : tasks)
      if (t.UUID == uuid) flagged = t.HasAnomaly;
    EXPECT_EQ(flagged, c->flagged) << c->name;
  }
}

TEST_F(ListFilteredTest, AnomalyDaysFollowTheAppOffset) {
  // 15:00 and 16:30 UTC: one day at UTC, two days at +08:00.
  const int64_t day = now() / kDay + 3;
  const auto task = child("task");
  const auto pred = child("pred");
  setDates(task, at(day, 0, 15), std::nullopt);
  // 16 hours plus 1800000 ms is 16:30 UTC, which at +08:00 is 00:30 of the next day, while the
  // start becomes 23:00.
  setDates(pred, std::nullopt, at(day, 0, 16) + 1800000);
  depend(task, pred);
  // Only the offset changes between the two rounds, so the flag has to be worked out on each
  // listing from the stored instants.
  for (const auto& [minutes, flagged] : {std::pair{0, false}, std::pair{480, true}}) {
    const AppOffset offset(minutes);
    const auto tasks = Must(svc_->ListFilteredTasks(ctx(), today(), everything("task")));
    ASSERT_THAT(uuidsOf(tasks), ElementsAre(task));
    EXPECT_EQ(tasks[0].HasAnomaly, flagged) << minutes;
  }
}

domain::TaskNode node(std::string title, std::optional<int64_t> number = std::nullopt,
                      std::vector<domain::TaskNode> children = {}) {
  domain::TaskNode n;
  // Copied before the next line moves the title away; in the other order the UUID would be taken
  // from a moved-from string.
  n.UUID = title;
  n.Title = std::move(title);
  n.DisplayID = number;
  n.Children = std::move(children);
  return n;
}

// Writes a tree as nested text, children in brackets and parted by spaces: a root with A over A1
// and a leaf B gives root[A[A1] B]. One comparison thus checks titles, order and depth.
std::string shape(const domain::TaskNode& n) {
  std::string out = n.Title;
  if (n.Children.empty()) return out;
  out += "[";
  for (size_t i = 0; i < n.Children.size(); ++i) out += (i ? " " : "") + shape(n.Children[i]);
  return out + "]";
}

TEST_F(ListFilteredTest, SubtreeSearchKeepsOnlyBranchesLeadingToMatches) {
  auto tagged = node("C");
  tagged.domain::TaskNode::Tags.push_back(tagNamed("Needle-tag"));
  auto tree =
      node("root", 0,
           {node("A", 1, {node("A1 needle"), node("A2")}),
            node("B needle", 2, {node("B1"), node("B2", 3, {node("B2a NEEDLE")})}), node("D"), tagged, node("E", 45)});
  // Filtering edits the tree in place, so each search gets its own copy.
  auto byText = tree;
  svc_->filterChildrenBySearch(ctx(), byText, "needle");
  // A stays for the sake of A1 but loses A2. B matches itself and still loses B1, since a match
  // does not keep its children; B2 stays because of B2a, whatever the case of the letters. C stays
  // through its tag.
  EXPECT_EQ(shape(byText), "root[A[A1 needle] B needle[B2[B2a NEEDLE]] C]");

  auto byNumber = tree;
  // A marker asks for the exact number: 3 belongs to B2, so its parent stays and its unmatched
  // child B2a goes.
  svc_->filterChildrenBySearch(ctx(), byNumber, "#3");
  EXPECT_EQ(shape(byNumber), "root[B needle[B2]]");

  auto byDigits = tree;
  // Digits without a marker also match part of a number, here the 45 of E; no title holds a 4.
  svc_->filterChildrenBySearch(ctx(), byDigits, "4");
  EXPECT_EQ(shape(byDigits), "root[E]");

  auto none = tree;
  // A marker followed by something other than a number matches nothing, and the root stays even
  // when all its children go.
  svc_->filterChildrenBySearch(ctx(), none, "#x");
  EXPECT_EQ(shape(none), "root");
}

}  // namespace
}  // namespace vostrel::service::testing
