/*
 * Checks how task links in a description become rows in task_references, and how the draft of a
 * task is stored, deleted and revived. Link parsing is tested as a pure function first; the rows
 * are then written both directly in a transaction and through the normal task saves. The clock is
 * moved by hand with advance(), so timestamps show which rows were kept and which were written
 * anew.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/repository/sqlite/activity/draft_repo.h"
#include "core/repository/sqlite/task/reference_sync.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(DeriveRefsTest, FindsTaskLinkTails) {
  const base::Ctx ctx;
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"no links here", {}},
      {"[#1 a](task:X) then [other label](task:X) and [y](task:Y-2_z)", {"X", "Y-2_z"}},
      {"[a](task:) [b](task:has space) [c](task:dot.ted)", {}},
      {"[a](task:Z)trailing text counts for nothing", {"Z"}},
      {"[@bob](member:M1) [a](task:T1", {}},
      {"](task:](task:Q)", {"Q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(deriveRefs(ctx, c.text), c.want) << c.text;
}

class ReferenceTest : public TaskRepoTest {
 protected:
  void write(std::string_view referrer, std::string_view description) {
    Must(db_->transaction(ctx(), [&](Tx& tx) { return repo_->syncReferencesTx(ctx(), tx, referrer, description); }));
  }
  // Sorted by target, so the checks do not depend on the order of writing.
  std::vector<std::string> refs(std::string_view referrer) {
    std::vector<std::string> out;
    Must(db_->each(ctx(),
                   "SELECT referenced_uuid FROM task_references WHERE referrer_uuid = ? ORDER BY referenced_uuid",
                   {referrer}, [&](const Row& r) -> base::Status {
                     out.push_back(r.text(0));
                     return {};
                   }));
    return out;
  }
};

// B is in both texts and keeps its row uuid and its old updated_at, 1000 ms behind the clock. A
// goes, and C arrives with the current time.
TEST_F(ReferenceTest, RewritingKeepsUnchangedRowsAndDropsOthers) {
  write("T", "[a](task:A) [b](task:B)");
  const std::string bRow = text("SELECT uuid FROM task_references WHERE referenced_uuid = 'B'");
  advance(1000);
  write("T", "[b](task:B) [c](task:C) [unknown](task:NOPE)");
  EXPECT_THAT(refs("T"), ElementsAre("B", "C", "NOPE")) << "a link to no task still gets a row";
  EXPECT_EQ(text("SELECT uuid FROM task_references WHERE referenced_uuid = 'B'"), bRow);
  EXPECT_EQ(integer("SELECT updated_at FROM task_references WHERE referenced_uuid = 'B'"), now() - 1000);
  EXPECT_EQ(integer("SELECT created_at FROM task_references WHERE referenced_uuid = 'C'"), now());
  write("T", "only [me](task:T)");
  EXPECT_THAT(refs("T"), IsEmpty()) << "a task linking itself has no row";
}

// Both ways of saving a task must bring the rows in line with the new description, including
// removing them when it is empty.
TEST_F(ReferenceTest, TaskSavesRewriteReferences) {
  add(aTask("T"));
  domain::Task t = Must(repo_->GetByUUID(ctx(), "T"));
  t.Description = "[x](task:X)";
  Must(repo_->Update(ctx(), t));
  EXPECT_THAT(refs("T"), ElementsAre("X"));
  t.Description = "";
  Must(repo_->UpdateTaskWithChangeLog(ctx(), t, nullptr));
  EXPECT_THAT(refs("T"), IsEmpty());
}

class DraftTest : public TaskRepoTest {};

// A task has one draft row, even after deletion. Saving again reuses it: draft-1 and its creation
// time stay, draft-2 is ignored, and the text and update time are new. Deleting a draft that does
// not exist succeeds.
TEST_F(DraftTest, DeletedDraftIsRevivedInPlace) {
  TaskDraftRepo drafts(db_);
  EXPECT_EQ(Must(drafts.GetDraft(ctx(), "T")), std::nullopt);
  Must(drafts.DeleteDraft(ctx(), "T"));

  domain::TaskDraft d;
  d.UUID = "draft-1";
  d.TaskUUID = "T";
  d.Description = "first";
  Must(drafts.UpsertDraft(ctx(), d));
  EXPECT_EQ(d.CreatedAt, now());
  const auto created = now();
  advance(500);
  Must(drafts.DeleteDraft(ctx(), "T"));
  EXPECT_EQ(Must(drafts.GetDraft(ctx(), "T")), std::nullopt);

  advance(500);
  domain::TaskDraft again;
  again.UUID = "draft-2";  // used only when a row is inserted
  again.TaskUUID = "T";
  again.Description = "second";
  Must(drafts.UpsertDraft(ctx(), again));
  const auto got = Must(drafts.GetDraft(ctx(), "T"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->UUID, "draft-1");
  EXPECT_EQ(got->Description, "second");
  EXPECT_EQ(got->CreatedAt, created);
  EXPECT_EQ(got->UpdatedAt, now());
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_drafts"), 1);

  domain::TaskDraft fresh;
  fresh.TaskUUID = "U";
  Must(drafts.UpsertDraft(ctx(), fresh));
  // The upsert writes the generated uuid back into the caller's object, as it does with CreatedAt
  // above.
  EXPECT_EQ(fresh.UUID.size(), 21u) << "a draft without uuid gets one";
}

}  // namespace
}  // namespace vostrel::sqlite::testing
