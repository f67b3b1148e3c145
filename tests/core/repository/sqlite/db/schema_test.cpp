/*
 * Runs plain INSERT statements against a freshly prepared database to pin down what the schema
 * itself enforces, apart from any code that writes to it. One test feeds rows that a constraint
 * must refuse, after neighbouring rows that it must accept; the other leaves columns out and
 * checks the defaults SQLite fills in. Each test gets its own database file, but the cases within
 * a test share it, so rows stay in place from one case to the next.
 */
#include "core/repository/sqlite/db/schema.h"

#include <gtest/gtest.h>

#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite {
namespace {

using testing::Count;
using testing::MustExec;
using testing::TempDir;

class Schema : public ::testing::Test {
 protected:
  void SetUp() override { db_ = testing::Migrated(base::Ctx(), dir_.file("schema.db")); }
  // Reduces every kind of failure to false; where the kind matters, the test calls exec itself.
  bool Accepts(const std::string& sql) { return db_->exec(base::Ctx(), sql).has_value(); }
  // Declared before db_ and therefore destroyed after it, so the fixture lets go of the database
  // before the folder object goes away.
  TempDir dir_;
  std::shared_ptr<Db> db_;
};

struct RowCase {
  const char* name;
  std::vector<const char*> setup;  // accepted rows
  const char* refused;
};

TEST_F(Schema, ConstraintsRefuseBadRows) {
  // The setup rows mark the limit of each rule. Display number 3 is refused a second time under
  // root r, yet allowed under r2, and two NULL numbers may share r. Likewise, two teammates
  // without an account_id coexist, while a second 'acc' is refused.
  const RowCase cases[] = {
      {"display number twice in one root",
       {"INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, display_id) VALUES ('a', 'a', 'r', 1, 3)",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, display_id) VALUES ('n1', 'n1', 'r', 1, NULL)",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, display_id) VALUES ('n2', 'n2', 'r', 1, NULL)",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, display_id) VALUES ('o', 'o', 'r2', 1, 3)"},
       "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, display_id) VALUES ('b', 'b', 'r', 1, 3)"},
      {"tree row uuid differs from its task",
       {},
       "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth) VALUES ('x', 'y', 'r', 0)"},
      {"text deletion time",
       {"INSERT INTO tasks (uuid, created_at, updated_at, deleted_at) VALUES ('t0', 1, 1, 1700000000000)"},
       "INSERT INTO tasks (uuid, created_at, updated_at, deleted_at) VALUES ('t1', 1, 1, '2024-01-01')"},
      {"text deletion time of a dependency",
       {},
       "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at, deleted_at_ms) "
       "VALUES ('d', 'a', 'b', 1, 1, 'x')"},
      {"same cloud account twice",
       {"INSERT INTO teammates (uuid, nickname, created_at, updated_at) VALUES ('m1', 'a', 1, 1)",
        "INSERT INTO teammates (uuid, nickname, created_at, updated_at) VALUES ('m2', 'b', 1, 1)",
        "INSERT INTO teammates (uuid, nickname, account_id, created_at, updated_at) VALUES ('m3', 'c', 'acc', 1, 1)"},
       "INSERT INTO teammates (uuid, nickname, account_id, created_at, updated_at) VALUES ('m4', 'd', 'acc', 1, 1)"},
      {"tag name twice",
       {"INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('g1', 'work', 1, 1)"},
       "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('g2', 'work', 1, 1)"},
      {"chat role outside the three",
       {},
       "INSERT INTO chat_history (uuid, role, content, created_at) VALUES ('h', 'bot', 'x', 1)"},
      {"fourth navigation event",
       {},
       "INSERT INTO navigation_logs (uuid, event_type, created_at) VALUES ('n', 'click', 1)"},
      {"chat message of a missing session",
       {},
       "INSERT INTO chat_history (uuid, role, content, session_id, created_at) VALUES ('h2', 'user', 'x', 99, 1)"},
      {"tombstone without integer time",
       {},
       "INSERT INTO tag_tombstones (uuid, name, deleted_at, hlc_ms) VALUES ('g', 'n', 'soon', 1)"},
      {"edge twice",
       {"INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) VALUES "
        "('task', 'a', 'g', 1, 1, 1)"},
       "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) VALUES "
       "('task', 'a', 'g', 2, 1, 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A setup row that fails is reported without ending the case, so the refused row is still
    // tried.
    for (const char* ok : c.setup) EXPECT_TRUE(Accepts(ok)) << ok;
    auto r = db_->exec(base::Ctx(), c.refused);
    ASSERT_FALSE(r);
    // Checks the kind of error, so that a misspelled column or a syntax error does not pass for a
    // refusal by the schema.
    EXPECT_TRUE(r.error().is(ErrConstraint)) << r.error().message();
  }
}

TEST_F(Schema, DefaultsFillWhatAPlainInsertLeavesOut) {
  MustExec(*db_, "INSERT INTO chat_history (uuid, role, content, created_at) VALUES ('h', 'user', 'x', 1)");
  // The bound tells milliseconds from seconds: a current time in seconds is near 1700000000 and
  // would fall far below it. SQLite yields 1 for a true comparison, which Count reads as the
  // value.
  EXPECT_EQ(Count(*db_, "SELECT updated_at > 1600000000000 FROM chat_history"), 1);
  // Neither the task nor the tag has been inserted yet; task 't' follows further down.
  MustExec(*db_, "INSERT INTO task_tags (task_uuid, tag_uuid) VALUES ('t', 'g')");
  // The generated uuid is 32 characters without capitals. A whole second scaled to milliseconds,
  // such as 1700000000000, leaves remainder 0.
  EXPECT_EQ(Count(*db_, "SELECT length(uuid) = 32 AND uuid = lower(uuid) AND created_at % 1000 = 0 FROM task_tags"), 1);
  MustExec(*db_, "INSERT INTO tasks (uuid, created_at, updated_at) VALUES ('t', 1, 1)");
  EXPECT_EQ(Count(*db_, "SELECT points_centi = 10 AND field_hlc = '{}' AND is_archive = 0 AND title = '' FROM tasks"),
            1);
  MustExec(*db_,
           "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) VALUES "
           "('c', 't', 'x', 1, 1)");
  EXPECT_EQ(Count(*db_, "SELECT entity_type = 'task' FROM task_comments"), 1);
  // The pattern has no trailing wildcard, so the stored index definition must end with this
  // condition, which limits the index to unread rows.
  EXPECT_EQ(
      Count(*db_, "SELECT sql LIKE '%WHERE read_at IS NULL' FROM sqlite_master WHERE name = 'idx_msg_box_unread'"), 1);
}

}  // namespace
}  // namespace vostrel::sqlite
