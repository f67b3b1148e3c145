// repair duplicates over a library holding twin subtrees written row by row:
// what the preview lists, what the merge changes (fields by stamps, tags,
// change logs, edges, numbers in the new root), the gates before it, and the
// rollback from its backup.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

namespace fs = std::filesystem;

// One task with its place in the tree. The defaults describe a live root, and because created is
// the same unless set, two roots with equal titles are twins at once. Initializers must name the
// fields in this order, as C++20 requires.
struct Row {
  std::string uuid;
  std::string title;
  int64_t created = 1000;
  std::string parent;  // "" for a root
  std::string root;    // "" for itself
  int depth = 0;
  int display = 0;
  // The row's stamp: among twins the higher one survives, and on a tie the smaller uuid.
  int64_t hlc = 1;
  std::string fieldHlc = "{}";
  std::string description;
};

class RepairTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    initDb();
  }

  // Writes the tasks row and the task_tree row under the same uuid. The values are pasted into the
  // SQL text, so none may contain a single quote.
  void add(const Row& r) {
    const std::string root = r.root.empty() ? r.uuid : r.root;
    exec("INSERT INTO tasks (uuid, title, description, status, priority, points_centi, created_at, updated_at, hlc_ms, "
         "field_hlc) VALUES ('" +
         r.uuid + "', '" + r.title + "', '" + r.description + "', 0, 0, 10, " + std::to_string(r.created) + ", 1, " +
         std::to_string(r.hlc) + ", '" + r.fieldHlc + "')");
    exec("INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id, sort_order) "
         "VALUES ('" +
         r.uuid + "', '" + r.uuid + "', '" + root + "', " + (r.parent.empty() ? "NULL" : "'" + r.parent + "'") + ", " +
         std::to_string(r.depth) + ", " + std::to_string(r.display) + ", 0)");
  }
  std::string text(const std::string& sql) {
    sqlite3* h = nullptr;
    sqlite3_open(db().c_str(), &h);
    sqlite3_stmt* st = nullptr;
    std::string out = "<none>";
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "<null>"
                                                      : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
  }
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    for (const auto& n : home_.names())
      if (n.rfind("repair-backup-", 0) == 0) out.push_back(home_.file(n));
    return out;
  }
  // Two twin roots; `r1` is stamped later, so it survives.
  void twinRoots() {
    add({.uuid = "r1", .title = "项目", .hlc = 20});
    add({.uuid = "r2", .title = "项目", .hlc = 10});
  }
};

TEST_F(RepairTest, NothingToRepairWritesNothing) {
  auto preview = cli({"repair", "duplicates"});
  EXPECT_EQ(preview.code, 0) << preview.err;
  EXPECT_TRUE(preview.outHas("发现 0 簇重复，涉及 0 条待合并行\n预览模式：未写库。加 --apply 执行。\n")) << preview.out;
  auto json = cli({"repair", "duplicates"}, true);
  // No clusters is an empty array, not null or an object, so a script can loop over it without a
  // special case.
  EXPECT_EQ(json.json(), nlohmann::json::array()) << json.out;
  auto apply = cli({"repair", "duplicates", "--apply"});
  EXPECT_EQ(apply.code, 0) << apply.err;
  EXPECT_TRUE(apply.outHas("没有可执行的簇。\n"));
  EXPECT_TRUE(backups().empty());
}

TEST_F(RepairTest, TwinsWhoseChildrenNeverPairNeedManualHandling) {
  twinRoots();
  // c1 and c2 share a creation time but not a title, so the roots pair and nothing below them
  // does.
  add({.uuid = "c1", .title = "甲", .created = 2000, .parent = "r1", .root = "r1", .depth = 1, .display = 1});
  add({.uuid = "c2", .title = "乙", .created = 2000, .parent = "r2", .root = "r2", .depth = 1, .display = 1});
  auto preview = cli({"repair", "duplicates"});
  EXPECT_TRUE(preview.outHas("发现 1 簇重复，涉及 0 条待合并行\n  ! r1 需人工处理：同父兄弟已配对，子节点全对不上\n"))
      << preview.out;
  auto j = cli({"repair", "duplicates"}, true).json();
  ASSERT_TRUE(j.is_array()) << j;
  // Partial marks the cluster that needs a person; Root's own Loser is null and r2 stands as the
  // loser of its first child instead.
  EXPECT_EQ(j[0]["Partial"], true);
  EXPECT_TRUE(j[0]["Root"]["Loser"].is_null());
  EXPECT_EQ(j[0]["Root"]["Children"][0]["Loser"]["UUID"], "r2");
  EXPECT_EQ(j[0]["Root"]["Survivor"]["Children"][0]["UUID"], "c1");
  // A partial cluster is skipped by the apply, so there is nothing to run and no backup is taken.
  auto apply = cli({"repair", "duplicates", "--apply"});
  EXPECT_TRUE(apply.outHas("没有可执行的簇。\n")) << apply.out;
  EXPECT_TRUE(backups().empty());
}

TEST_F(RepairTest, ClusteringRules) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string survivor;
    // An empty list here means that no cluster is expected; otherwise wantLosers holds the losers
    // at the same index.
    std::vector<std::string> wantSurvivors;  // per cluster
    std::vector<std::vector<std::string>> wantLosers;
  };
  const std::vector<Case> cases = {
      {"equal stamps: first uuid survives",
       {{.uuid = "b", .title = "x", .hlc = 5}, {.uuid = "a", .title = "x", .hlc = 5}},
       "",
       {"a"},
       {{"b"}}},
      {"later stamp survives", {{.uuid = "a", .title = "x", .hlc = 5}, {.uuid = "b", .title = "x", .hlc = 6}}, "",
       {"b"}, {{"a"}}},
      {"--survivor names the other member",
       {{.uuid = "a", .title = "x", .hlc = 5}, {.uuid = "b", .title = "x", .hlc = 6}},
       "a",
       {"a"},
       {{"b"}}},
      {"three twins, one cluster",
       {{.uuid = "a", .title = "x", .hlc = 9}, {.uuid = "b", .title = "x"}, {.uuid = "c", .title = "x"}},
       "",
       {"a"},
       {{"b", "c"}}},
      {"different creation time is no twin",
       {{.uuid = "a", .title = "x"}, {.uuid = "b", .title = "x", .created = 1001}},
       "",
       {},
       {}},
      {"twins under parents that are not twins",
       {{.uuid = "p", .title = "p"},
        {.uuid = "q", .title = "q"},
        {.uuid = "pc", .title = "c", .parent = "p", .root = "p", .depth = 1, .display = 1},
        {.uuid = "qc", .title = "c", .parent = "q", .root = "q", .depth = 1, .display = 1}},
       "",
       {},
       {}},
      {"--survivor deeper swaps that pair only",
       {{.uuid = "a", .title = "x", .hlc = 9},
        {.uuid = "b", .title = "x"},
        {.uuid = "ac", .title = "c", .parent = "a", .root = "a", .depth = 1, .display = 1},
        {.uuid = "bc", .title = "c", .parent = "b", .root = "b", .depth = 1, .display = 1}},
       "bc",
       {"a"},
       {{"b", "ac"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse uuids such as a and b, so both tables are emptied first.
    exec("DELETE FROM tasks; DELETE FROM task_tree;");
    for (const auto& r : c.rows) add(r);
    std::vector<std::string> args{"repair", "duplicates"};
    if (!c.survivor.empty()) args.insert(args.end(), {"--survivor", c.survivor});
    // Clusters and survivors are read from the JSON, losers from the text preview below. Neither
    // run has --apply, so the second sees the same rows as the first.
    auto r = cli(args, true);
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = r.json();
    if (c.wantSurvivors.empty()) {
      EXPECT_EQ(j, nlohmann::json::array()) << r.out;
      continue;
    }
    ASSERT_EQ(j.size(), c.wantSurvivors.size()) << j;
    auto preview = cli(args);
    for (size_t i = 0; i < c.wantSurvivors.size(); ++i) {
      EXPECT_EQ(j[i]["Root"]["Survivor"]["UUID"], c.wantSurvivors[i]);
      // In the last case a beats b on stamps 9 and 1, while ac and bc tie at 1, where ac would win
      // as the smaller uuid. --survivor bc turns round that pair alone, so the lines name b and
      // ac.
      for (const auto& l : c.wantLosers[i]) EXPECT_TRUE(preview.outHas("      合并 " + l + "\n")) << preview.out;
    }
  }
}

TEST_F(RepairTest, FlagMixesAndUnknownSurvivorFailBeforeAnything) {
  // A real cluster is present, so the --apply case would have something to merge if the unknown
  // survivor did not stop it.
  twinRoots();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--rollback", "x.db", "--apply"}, "--rollback 不能与 --apply / --survivor / --force 同时使用"},
      {{"--rollback", "x.db", "--force"}, "--rollback 不能与 --apply / --survivor / --force 同时使用"},
      {{"--rollback", "x.db", "--survivor", "r1"}, "--rollback 不能与 --apply / --survivor / --force 同时使用"},
      {{"--survivor", "nobody"}, "--survivor nobody 不在任何可配对的重复位置上（可能是某一侧的独有节点）"},
      {{"--survivor", "nobody", "--apply"}, "--survivor nobody 不在任何可配对的重复位置上（可能是某一侧的独有节点）"},
      {{"--rollback", home_.file("missing.db")}, "备份文件不可用：stat "},
  };
  // x.db is not created here, yet the first three cases get the message about flags: the mix is
  // refused before the file is looked at. The last message is cut after stat, as the rest depends
  // on the path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args{"repair", "duplicates"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.errHas("Error: " + c.message)) << r.err;
  }
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL"), 0);
}

TEST_F(RepairTest, PendingChangesBlockTheApplyUnlessForced) {
  twinRoots();
  // sync_state 1 marks a change not yet pushed; it sits on r2, the row the merge would delete.
  exec("UPDATE tasks SET sync_state = 1 WHERE uuid = 'r2'");
  auto refused = cli({"repair", "duplicates", "--apply"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.errHas("Error: 本机还有 1 条未推送变更，请先 vostrelcli sync --push-only（或用 --force 越过）"))
      << refused.err;
  EXPECT_TRUE(backups().empty());
  auto forced = cli({"repair", "duplicates", "--apply", "--force"}, true);
  EXPECT_EQ(forced.code, 0) << forced.err;
  // The one cluster loses r2; r2 has no children, so nothing is reparented.
  EXPECT_EQ(forced.json(), (nlohmann::json{{"clusters", 1}, {"merged_rows", 0}, {"reparented", 0}, {"soft_deleted", 1}}));
  EXPECT_EQ(count("SELECT deleted_at FROM tasks WHERE uuid = 'r2'"), kNow);
  EXPECT_EQ(count("SELECT deleted_at IS NULL FROM tasks WHERE uuid = 'r1'"), 1);
}

// r1 survives r2; their children c1/c2 pair; r2's child x (with x1 below)
// has no twin and moves under r1, a different root whose numbers 1..3 are taken.
class RepairApplyTest : public RepairTest {
 protected:
  void SetUp() override {
    RepairTest::SetUp();
    // The row stamp picks the survivor and the field stamps pick each value: r1 wins on 20 against
    // 10, but its description is stamped 100 and r2's 500, so r1 ends up with r2's text.
    add({.uuid = "r1", .title = "项目", .hlc = 20, .fieldHlc = R"({"description":"100.0.n1"})", .description = "旧"});
    add({.uuid = "r2", .title = "项目", .hlc = 10, .fieldHlc = R"({"description":"500.0.n2"})", .description = "新"});
    add({.uuid = "c1", .title = "甲", .created = 2000, .parent = "r1", .root = "r1", .depth = 1, .display = 1});
    // d1 and d2 hold the numbers 2 and 3 below r1, the same ones x and x1 carry below r2, so the
    // move cannot keep them.
    add({.uuid = "d1", .title = "丙", .created = 2001, .parent = "r1", .root = "r1", .depth = 1, .display = 2});
    add({.uuid = "d2", .title = "丁", .created = 2002, .parent = "d1", .root = "r1", .depth = 2, .display = 3});
    add({.uuid = "c2", .title = "甲", .created = 2000, .parent = "r2", .root = "r2", .depth = 1, .display = 1});
    add({.uuid = "x", .title = "只在这边", .created = 3000, .parent = "r2", .root = "r2", .depth = 1, .display = 2});
    add({.uuid = "x1", .title = "孙", .created = 3001, .parent = "x", .root = "r2", .depth = 2, .display = 3});
    add({.uuid = "e", .title = "别处", .created = 5});
    // Set without a field stamp, so it must not reach r1.
    exec("UPDATE tasks SET priority = 3 WHERE uuid = 'r2'");
    exec("INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('tag1', '标签', 1, 1)");
    exec("INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES ('r2', 'tag1', 7)");
    // pushed_at_ms 99 stands for a log already uploaded; the move to r1 has to reset it.
    exec("INSERT INTO task_change_logs (uuid, task_uuid, changes, pushed_at_ms, created_at) VALUES ('log1', 'r2', '{}', "
         "99, 1)");
    auto edge = [this](const std::string& id, const std::string& from, const std::string& to) {
      exec("INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) VALUES ('" + id +
           "', '" + from + "', '" + to + "', 1, 1)");
    };
    edge("self", "r2", "r1");   // would point from r1 to itself
    edge("dupe", "c2", "e");    // c1 has the same edge already
    edge("keep", "c1", "e");
    edge("in", "e", "c2");      // becomes e → c1
  }
};

TEST_F(RepairApplyTest, ApplyMergesRepointsAndRenumbersThenFindsNothing) {
  auto r = cli({"repair", "duplicates", "--apply"});
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_TRUE(r.outHas("备份：" + backups()[0] + "\n")) << r.out;
  EXPECT_TRUE(r.outHas("已合并 1 簇，软删 2 行。\n下一步：vostrelcli sync --push-only\n")) << r.out;

  // Fields: the loser's later-stamped description wins, its unstamped priority does not.
  EXPECT_EQ(text("SELECT description FROM tasks WHERE uuid = 'r1'"), "新");
  EXPECT_EQ(count("SELECT priority FROM tasks WHERE uuid = 'r1'"), 0);
  // Two deletions in all, and the next check names them as r2 and c2, so together they rule out a
  // stray third.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at = " + std::to_string(kNow)), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid IN ('r2', 'c2') AND deleted_at IS NOT NULL"), 2);
  // The unmatched child moved with its subtree, with fresh numbers of its new root.
  EXPECT_EQ(text("SELECT parent_task_uuid FROM task_tree WHERE task_uuid = 'x'"), "r1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid IN ('x', 'x1') AND root_task_uuid = 'r1'"), 2);
  EXPECT_EQ(count("SELECT depth FROM task_tree WHERE task_uuid = 'x1'"), 2);
  // Numbers 1 to 3 are taken below r1, so the two newcomers get 4 and 5; which gets which is left
  // open.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid IN ('x', 'x1') AND display_id IN (4, 5)"), 2);
  // Tags and change logs follow the survivor.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = 'r1' AND tag_uuid = 'tag1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = 'r2'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs WHERE uuid = 'log1' AND task_uuid = 'r1' AND pushed_at_ms = 0"),
            1);
  // Edges: the self-edge and the repeat are tombstoned, the inbound one re-pointed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE uuid IN ('self', 'dupe', 'in') AND deleted_at_ms = " +
                  std::to_string(kNow)),
            3);
  // Tombstones count here too, so the dead self edge must keep its old ends and not be rewritten
  // to r1 on both sides.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = depends_on_uuid"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = 'c1' AND depends_on_uuid = 'e' AND "
                  "deleted_at_ms IS NULL"),
            1);
  // The edge "in" was tombstoned above, so e to c1 is a new row; it is looked up by its ends
  // because its uuid is not known, and it waits for upload.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = 'e' AND depends_on_uuid = 'c1' AND "
                  "deleted_at_ms IS NULL AND sync_state = 1"),
            1);
  // Everything touched waits for upload, stamped above all stored stamps.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid IN ('r1', 'r2', 'c1', 'c2', 'x') AND sync_state = 1"), 5);
  // 20 is the highest row stamp in the fixture, so the merged r1 must be stamped above it, and its
  // title now carries a field stamp too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'r1' AND hlc_ms > 20 AND field_hlc LIKE '%title%'"), 1);

  // The first apply left changes waiting for upload, which would block a second one, hence
  // --force.
  auto again = cli({"repair", "duplicates", "--apply", "--force"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(again.outHas("没有可执行的簇。\n")) << again.out;
  EXPECT_EQ(backups().size(), 1u);
}

TEST_F(RepairApplyTest, RollbackChecksTheBackupAndTheLockThenRestores) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the command opens the file.
  std::ofstream(home_.file("junk.db")) << "not a database";
  auto junk = cli({"repair", "duplicates", "--rollback", home_.file("junk.db")});
  EXPECT_EQ(junk.code, 1);
  EXPECT_TRUE(junk.errHas("Error: 备份文件不可用：")) << junk.err;
  {
    sqlite3* h = nullptr;
    sqlite3_open(home_.file("empty.db").c_str(), &h);
    // A valid SQLite file without the library's tables: being a database is not enough to serve as
    // a backup.
    sqlite3_exec(h, "CREATE TABLE other (x)", nullptr, nullptr, nullptr);
    sqlite3_close(h);
  }
  auto foreign = cli({"repair", "duplicates", "--rollback", home_.file("empty.db")});
  EXPECT_TRUE(foreign.errHas("Error: 备份文件不可用：")) << foreign.err;
  // A refused file is left in place, whereas a rollback that succeeds uses its backup up.
  EXPECT_TRUE(fs::exists(home_.file("empty.db")));

  ASSERT_EQ(cli({"repair", "duplicates", "--apply"}).code, 0);
  ASSERT_EQ(backups().size(), 1u);
  const std::string backup = backups()[0];

  {
    // Another process holding the write lock.
    sqlite3* h = nullptr;
    sqlite3_open(db().c_str(), &h);
    ASSERT_EQ(sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto held = cli({"repair", "duplicates", "--rollback", backup});
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    EXPECT_EQ(held.code, 1);
    EXPECT_TRUE(held.errHas("Error: 数据库正被占用（先退出其它进程再回滚）：")) << held.err;
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'r2' AND deleted_at IS NOT NULL"), 1);
  }

  now_ += 1000;
  auto done = cli({"repair", "duplicates", "--rollback", backup});
  ASSERT_EQ(done.code, 0) << done.err;
  // The library from before the rollback is kept under a name ending in the fixture's clock, which
  // was moved on above.
  const std::string snapshot = db() + ".pre-rollback-" + std::to_string(now_);
  EXPECT_TRUE(done.outHas("已用 " + backup + " 还原 " + db() + "；回滚前的库留在 " + snapshot + "\n")) << done.out;
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(fs::exists(snapshot));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL"), 0);
  EXPECT_EQ(text("SELECT description FROM tasks WHERE uuid = 'r1'"), "旧");
  EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
  // The restored library is usable and still holds its twins.
  auto preview = cli({"repair", "duplicates"});
  // The two rows to merge are r2 and c2, as before the apply.
  EXPECT_TRUE(preview.outHas("发现 1 簇重复，涉及 2 条待合并行\n")) << preview.out;
}

}  // namespace
}  // namespace vostrel::cli::testing
