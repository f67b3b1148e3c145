/*
 * Checks small domain helpers: texts and predicates of enum values, builders of change-log entries
 * and comments, a teammate's display id and the typed accessors of a row. Several tests walk a
 * table of cases and stream the input into the failure message. Two of them change process-wide
 * state, the app platform and the logger output, and both put the old value back when they end.
 */
#include <gtest/gtest.h>

#include "core/domain/appenv.h"
#include "core/domain/comment.h"
#include "core/domain/row.h"
#include "core/domain/status.h"
#include "core/domain/teammate.h"
#include "tests/core/domain/log_capture.h"
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {


TEST(ValueSets, TextsAndPredicates) {
  struct StatusCase {
    int64_t v;
    const char* text;
    bool active;
  };
  // Numbers outside the named statuses, here 5 and -1, must still give a text and count as
  // inactive.
  const StatusCase statuses[] = {{0, "待办", true},  {1, "进行中", true}, {2, "已完成", false},
                                 {3, "放弃", false}, {5, "未知", false},  {-1, "未知", false}};
  for (const auto& c : statuses) {
    EXPECT_EQ(String(static_cast<Status>(c.v)), c.text) << c.v;
    EXPECT_EQ(IsActive(static_cast<Status>(c.v)), c.active) << c.v;
  }
  struct LockCase {
    int64_t v;
    const char* text;
    bool locked;
  };
  // An unnamed lock value counts as locked: 7 gives true, and its text carries the number.
  const LockCase locks[] = {{0, "未锁", false}, {1, "界面锁", true}, {2, "硬锁", true}, {7, "已锁定（值 7）", true}};
  for (const auto& c : locks) {
    EXPECT_EQ(String(static_cast<DateLock>(c.v)), c.text) << c.v;
    EXPECT_EQ(IsLocked(static_cast<DateLock>(c.v)), c.locked) << c.v;
  }
  EXPECT_EQ(String(ArchiveState::Live), "未归档");
  EXPECT_EQ(String(ArchiveState::Archived), "已归档");
  EXPECT_EQ(String(static_cast<ArchiveState>(4)), "未知");
}

class PlatformTest : public ::testing::Test {
 protected:
  void TearDown() override { SetAppPlatform(saved_); }

 private:
  // Read while the fixture is built, before the test body changes the platform, so TearDown has
  // the old value to restore.
  std::string saved_ = AppPlatform();
};

TEST_F(PlatformTest, ChangeLogEntriesCarryTheProgramsPlatform) {
  struct Case {
    const char* platform;
    const char* want;
  };
  // An empty platform falls back to "mac", while "windows" yields an empty string instead of being
  // passed through.
  const Case cases[] = {{"", "mac"}, {"cli", "cli"}, {"ios", "ios"}, {"android", "android"}, {"windows", ""}};
  for (const auto& c : cases) {
    SetAppPlatform(c.platform);
    const TaskChangeLog log = NewEntityChangeLog(kCtx, "", "t1", {{"title", "a", "b", {}, {}}}, "manual", "user");
    EXPECT_EQ(log.Platform, c.want) << c.platform;
    EXPECT_EQ(log.EntityType, "task");
    EXPECT_EQ(log.ID.size(), 21u);
    EXPECT_EQ(log.PushedAt, 0);
    EXPECT_GT(log.CreatedAt, 0);
  }
  SetAppPlatform("cli");
  EXPECT_EQ(NewEntityChangeLog(kCtx, "teammate", "m", {}, "ai", "").EntityType, "teammate");
}

TEST(NewEntityComment, StartsLiveWithoutAnId) {
  const TaskComment c = NewEntityComment(kCtx, "", "t1", "好");
  EXPECT_EQ(c.EntityType, "task");
  EXPECT_TRUE(c.ID.empty());
  EXPECT_EQ(c.Deleted, 0);
  EXPECT_GT(c.CreatedAt, 0);
  // Equality holds only if both stamps come from one clock reading.
  EXPECT_EQ(c.CreatedAt, c.UpdatedAt);
  EXPECT_EQ(NewEntityComment(kCtx, "tag", "g", "x").EntityType, "tag");
}

TEST(TeammateDisplayID, AccountIdThenNicknameAndWarnsWhenBothAreEmpty) {
  testing::LogCapture logs;
  Teammate m;
  m.UUID = "m1";
  m.Nickname = "小王";
  EXPECT_EQ(m.DisplayID(kCtx), "小王");
  // An empty account id must act like an unset one and fall through to the nickname.
  m.AccountID = "";
  EXPECT_EQ(m.DisplayID(kCtx), "小王");
  m.AccountID = "wang";
  EXPECT_EQ(m.DisplayID(kCtx), "wang");
  EXPECT_EQ(logs.Count("DEBUG-3488"), 0);

  Teammate nobody;
  nobody.UUID = "m2";
  EXPECT_EQ(nobody.DisplayID(kCtx), "");
  // The second call must log again, which is why the count below is 2.
  EXPECT_EQ(nobody.DisplayID(kCtx), "");
  EXPECT_EQ(logs.Count("DEBUG-3488 teammate displayId 为空：account_id 与 nickname 均为空"), 2);
}

TEST(Row, TextAndIntegerAccessors) {
  // Fractions are cut toward zero, so 3.9 reads as 3 and -3.9 as -3. The value 1e30 does not fit
  // int64_t and gives {0, false}. The text "3" is not parsed as a number, but a blob does read as
  // text.
  const Row row{{"s", std::string("abc")}, {"b", model::Blob{'h', 'i'}}, {"i", int64_t{42}}, {"f", 3.9}, {"neg", -3.9},
                {"t3", std::string("3")},  {"null", std::monostate{}},   {"huge", 1e30}};
  struct Case {
    const char* col;
    std::pair<std::string, bool> str;
    std::pair<int64_t, bool> i64;
  };
  const Case cases[] = {
      {"s", {"abc", true}, {0, false}},  {"b", {"hi", true}, {0, false}},      {"i", {"", false}, {42, true}},
      {"f", {"", false}, {3, true}},     {"neg", {"", false}, {-3, true}},     {"t3", {"3", true}, {0, false}},
      {"null", {"", false}, {0, false}}, {"missing", {"", false}, {0, false}}, {"huge", {"", false}, {0, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row.Str(kCtx, c.col), c.str) << c.col;
    EXPECT_EQ(row.I64(kCtx, c.col), c.i64) << c.col;
  }
}

}  // namespace
}  // namespace vostrel::domain
