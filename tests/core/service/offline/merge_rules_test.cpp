// The row rules of a merge: deletion, soft-delete normalisation, business
// keys, tier tables, row keys and the restore refusal's code.
#include <gtest/gtest.h>

#include "core/service/offline/merge_plan.h"

namespace vostrel::service {
namespace {

using model::DbValue;

// Runs old deletion values through the normaliser, which yields either NULL for alive or an
// integer in milliseconds. Whole numbers pass as they are, zero and below become NULL, text may be
// a number or a date, and what cannot be read exactly is an error that names the table, column and
// row.
TEST(MergeRules, LegacyDeletionValues) {
  // The row supplies only the business key that the error text quotes as uuid=t1.
  const domain::Row row = {{"uuid", DbValue{std::string("t1")}}};
  struct Case {
    DbValue in;
    std::optional<int64_t> want;  // none: NULL
    std::string error;            // non-empty: the reason expected
  };
  // Both date texts name the same moment, 14:13:20 at +08:00 and 06:13:20 UTC, and so give
  // 1718000000000. The blob holds the characters 4 and 2 and is read like text. 1.5 is refused
  // because rounding would alter the value.
  const Case cases[] = {
      {DbValue{}, std::nullopt, ""},
      {DbValue{int64_t{1718000000000}}, 1718000000000, ""},
      // Alive values are written as NULL: a stored 0 would hide the task from every live query.
      {DbValue{int64_t{0}}, std::nullopt, ""},
      {DbValue{int64_t{-5}}, std::nullopt, ""},
      {DbValue{7.0}, 7, ""},
      {DbValue{1.5}, std::nullopt, "带小数的数字"},
      {DbValue{std::string("123")}, 123, ""},
      {DbValue{std::string("0")}, std::nullopt, ""},
      {DbValue{std::string("")}, std::nullopt, ""},
      {DbValue{std::string("2024-06-10 14:13:20+08:00")}, 1718000000000, ""},
      {DbValue{std::string("2024-06-10T06:13:20Z")}, 1718000000000, ""},
      {DbValue{model::Blob{'4', '2'}}, 42, ""},
      {DbValue{std::string("yesterday")}, std::nullopt, "UnixTime: 无法解析时间文本"},
  };
  for (const auto& tc : cases) {
    auto got = normalizeLegacyDeletedAt(base::Ctx::Background(), "tasks", "deleted_at", row, tc.in);
    if (!tc.error.empty()) {
      ASSERT_FALSE(got.has_value());
      // The reason is searched for anywhere in the message, as the prefix and the quoted value
      // come before it.
      EXPECT_NE(got.error().message().find(tc.error), std::string::npos) << got.error().message();
      EXPECT_TRUE(got.error().message().starts_with("tasks.deleted_at 归一失败（uuid=t1，值 ")) << got.error().message();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message();
    if (tc.want)
      EXPECT_EQ(*got, DbValue{*tc.want});
    else
      EXPECT_TRUE(model::IsNull(*got));
  }
}

TEST(MergeRules, DeletionBusinessKeysAndValues) {
  struct Del {
    DbValue v;
    bool deleted;
  };
  // NULL, empty text and integers up to 0 mean alive. Other text counts as deleted without being
  // parsed.
  for (const Del& d : {Del{DbValue{}, false}, Del{DbValue{int64_t{0}}, false}, Del{DbValue{int64_t{-1}}, false},
                       Del{DbValue{int64_t{3}}, true}, Del{DbValue{std::string("")}, false},
                       Del{DbValue{std::string("x")}, true}, Del{DbValue{0.0}, true}}) {
    EXPECT_EQ(isDeleted(domain::Row{{"deleted_at", d.v}}), d.deleted);
  }
  // A row without the column is alive, so tables with no soft delete need no special case.
  EXPECT_FALSE(isDeleted(domain::Row{}));

  // uuid wins when present; the pair of task and tag is the fallback for edges that have none.
  EXPECT_EQ(rowBusinessKey({{"uuid", DbValue{std::string("u1")}}, {"task_uuid", DbValue{std::string("t")}}}),
            "uuid=u1");
  EXPECT_EQ(rowBusinessKey({{"task_uuid", DbValue{std::string("t")}}, {"tag_uuid", DbValue{std::string("g")}}}),
            "task_uuid=t tag_uuid=g");
  EXPECT_EQ(rowBusinessKey({{"title", DbValue{std::string("x")}}}), "（该行没有业务键）");

  // Integers and reals compare by number, but text is not converted, and NULL equals only NULL,
  // not empty text.
  EXPECT_TRUE(sameValue(DbValue{int64_t{2}}, DbValue{2.0}));
  EXPECT_FALSE(sameValue(DbValue{int64_t{2}}, DbValue{std::string("2")}));
  EXPECT_TRUE(sameValue(DbValue{}, DbValue{}));
  EXPECT_FALSE(sameValue(DbValue{}, DbValue{std::string("")}));
}

TEST(MergeRules, TiersRowKeysAndRefusal) {
  const TableSet tasks = {"tasks",     "task_tree",         "tags",        "entity_tags",
                          "task_tags", "task_dependencies", "task_emojis", "task_drafts"};
  EXPECT_EQ(TierSet{.Tasks = true}.Tables(), tasks);
  TableSet withComments = tasks;
  withComments.insert("task_comments");
  EXPECT_EQ((TierSet{.Tasks = true, .Comments = true}.Tables()), withComments);
  EXPECT_EQ(TierSet::Restore().Tables(), withComments);
  // No table set means no restriction, which callers must tell apart from an empty set.
  EXPECT_FALSE(TierSet{.All = true}.Tables().has_value());

  EXPECT_TRUE(ImportArgs{.Origin = "restore"}.Full());
  // The origin is matched exactly, including case.
  EXPECT_FALSE(ImportArgs{.Origin = "Restore"}.Full());
  EXPECT_FALSE(ImportArgs{}.Full());

  EXPECT_EQ(restoreRowKey("tasks", {"u1"}), "u1");
  EXPECT_EQ(restoreRowKey("entity_tags", {"task", "t1", "g1"}), "task\x1ft1\x1fg1");
  // An unregistered table or a wrong number of key parts ends the process, since a malformed key
  // could match the wrong row. The cast discards the unused result.
  EXPECT_DEATH((void)restoreRowKey("settings", {"k"}), "未在 restoreTableKeys 登记");
  EXPECT_DEATH((void)restoreRowKey("task_tags", {"t"}), "期望 2 个业务键，实际 1 个");

  // Wrapping adds context in front but must keep the code and the identity, which callers use to
  // recognise a refused restore.
  const base::Error wrapped = restorePlanError("备份自检（规划期）：x").wrap("import");
  EXPECT_EQ(wrapped.code(), "RESTORE_PLAN_REJECTED");
  EXPECT_TRUE(wrapped.is(ErrRestorePlan));
}

TEST(MergeRules, OnlyUserPreferencesAreImported) {
  for (const char* key : {"max_task_depth", "recent_tag_count", "cockpit_show_trend", "archive_include_in_list"})
    EXPECT_TRUE(isImportablePreference(key)) << key;
  // theme looks like a preference and is still refused, so a new setting is not imported just
  // because its name seems harmless.
  for (const char* key : {"ai.api_key", "fence_words", "device_id", "account_session", "some_token", "theme"})
    EXPECT_FALSE(isImportablePreference(key)) << key;
}

}  // namespace
}  // namespace vostrel::service
