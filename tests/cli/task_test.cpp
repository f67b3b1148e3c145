// The task commands on a temporary database: create and update with their
// validation and receipts, references, list/search/get, tags, comments, the
// change log, dependencies, delete and move.
#include <sqlite3.h>

#include <filesystem>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

// Runs the task commands in-process on a database made fresh for each test, then checks the exit
// code, the printed text and the rows left behind. Tests create tasks through the tool, arrange
// special states with exec and number, and read back through getJson or count. FakeSync is
// installed only where the answer to a push matters; elsewhere sync_ stays empty and new rows
// remain pending. Tasks created without a parent land under an Inbox root that the tool makes
// itself, so row counts and listings can include one task more than the test created.
class TaskCommandTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    initDb();
  }
  // Returns just the task object of the reply. The check is EXPECT because gtest's ASSERT macros
  // work only in functions that return void, so after a failed get the caller goes on with a reply
  // that has no usable task.
  nlohmann::json getJson(const std::string& ref) {
    auto r = cli({"task", "get", ref}, true);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.json()["task"];
  }
  // Writes the number straight into the tree row, with no check for another task that has it, so
  // tests can set up unique and shared numbers alike.
  void number(const std::string& uuid, int64_t n) {
    exec("UPDATE task_tree SET display_id = " + std::to_string(n) + " WHERE task_uuid = '" + uuid + "'");
  }
  // Has a side effect: it creates a task and reads that task's parent, so a call between two row
  // counts would change the second.
  std::string inbox() { return getJson(createTask("x"))["parent_uuid"].get<std::string>(); }
  // "#N title", or "#- title" for a task without a number.
  std::string label(const std::string& uuid) {
    // Reads the number and title as they are now, so a label needed after a delete must be taken
    // before it.
    auto t = getJson(uuid);
    return (t["display_id"].is_null() ? std::string("#-") : "#" + std::to_string(t["display_id"].get<int64_t>())) +
           " " + t["title"].get<std::string>();
  }
};

TEST_F(TaskCommandTest, CreateValidationRefusesBeforeWriting) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // The first title has 26 characters but 78 bytes, so the limit of 25 counts characters. 0.125
  // fails for its third decimal, the blank between two commas is an empty tag name and is not
  // passed over, and 30 February is refused, not rolled into March.
  const Case cases[] = {
      {{"--title", "一二三四五六七八九十一二三四五六七八九十一二三四五六"},
       "Error: 标题过长：实际 26 字符，已超出 1 字符（上限 25 字符）；请压缩到 25 字符以内"},
      {{"--title", "t", "--points", "0.125"}, "Error: --points 0.125 精度超限：最多两位小数（0.01 人天）"},
      {{"--title", "t", "--points", "11"}, "Error: --points 11 超出范围：取值 0 ~ 10（人天）"},
      {{"--title", "t", "--tag", "a, ,b"}, "Error: 标签名不能为空"},
      {{"--title", "t", "--start", "2025-03-05", "--due", "2025-03-01"},
       "Error: --due 2025-03-01 早于 --start 2025-03-05"},
      {{"--title", "t", "--due", "2025-02-30"},
       "Error: --due 的取值无法解析：\"2025-02-30\"（要 YYYY-MM-DD 或 RFC3339）"},
      {{"--title", "t", "--after", "#1", "--parent", "#2"},
       "Error: --after 与 --parent 不能同时指定：--after 已经决定了父任务（前置的父）"},
      {{"--title", "t", "--parent", "#99"}, "Error: 找不到 #99"},
      {{"--title", "t", "--parent", "nope"}, "Error: --parent 找不到任务 nope"},
      {{"--title", "t", "--after", "#x"}, "Error: --after 的编号写法应为 #1234，收到 \"#x\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"task", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cli(args);
    EXPECT_EQ(r.code, 1) << c.error;
    // Compares the whole line, so a different message around the same words fails as well.
    EXPECT_EQ(r.errorLine(), c.error);
  }
  // The Inbox is left out, so the test says nothing about whether a refused create may already
  // have made it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title <> 'Inbox'"), 0);
}

// Bytes that are not UTF-8 never reach the file: each text the tool takes is refused by name.
TEST_F(TaskCommandTest, TextThatIsNotUtf8IsRefusedByNameAndNothingIsWritten) {
  const std::string task = createTask("t");
  // 0xFF and 0xFE occur nowhere in well-formed UTF-8, and the good letters before them show that
  // the whole text is checked.
  const std::string bad = "bad\xff\xfe";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A flag's text is named by its flag, a plain argument by its place after the command words: in
  // tag add the task is the first argument and the bad tag the second.
  const Case cases[] = {
      {{"task", "create", "--title", bad}, "--title"},
      {{"task", "create", "--title", "t", "--desc", bad}, "--desc"},
      {{"task", "create", "--title", "t", "--tag", bad}, "--tag"},
      {{"task", "update", task, "--title", bad}, "--title"},
      {{"task", "update", task, "--desc", bad}, "--desc"},
      {{"task", "comment", "add", task, "--content", bad}, "--content"},
      {{"task", "tag", "add", task, bad}, "第 2 个参数"},
      {{"task", "search", bad}, "第 1 个参数"},
      {{"teammate", "create", "--nickname", bad}, "--nickname"},
  };
  // One sum over four tables catches a row added by any of the commands below.
  const int64_t rows = count(
      "SELECT (SELECT COUNT(*) FROM tasks) + (SELECT COUNT(*) FROM task_comments) + "
      "(SELECT COUNT(*) FROM tags) + (SELECT COUNT(*) FROM teammates)");
  for (const auto& c : cases) {
    auto r = cli(c.args);
    EXPECT_EQ(r.code, 1) << c.error;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Error: " + c.error + (c.error.starts_with("--") ? " 的值" : "") +
                                                     "含有不是 UTF-8 文字的字节，请改成正常文字后重试");
  }
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM tasks) + (SELECT COUNT(*) FROM task_comments) + "
                  "(SELECT COUNT(*) FROM tags) + (SELECT COUNT(*) FROM teammates)"),
            rows);
  // The sum of rows can't show an update in place, so the task that two of the cases tried to
  // change is checked by its title and description.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 't' AND description = ''"), 1);
}

TEST_F(TaskCommandTest, CreateWithoutSyncEngineStaysPendingAndRequireSyncExitsThree) {
  auto r = cli({"task", "create", "--title", "写周报", "--points", "0.5"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.outHas("Created task #-: 写周报\n")) << r.out;
  EXPECT_TRUE(r.outHas("工作量:      0.5 人天\n"));
  EXPECT_TRUE(r.outHas("同步:        待推送（本地待推送）\n"));

  // The row is written either way; --require-sync only turns the pending receipt into exit code 3,
  // which a script can tell from the 1 of a refused command.
  auto noSync = cli({"task", "create", "--title", "b", "--no-sync", "--require-sync"}, true);
  EXPECT_EQ(noSync.code, 3);
  auto j = noSync.json();
  EXPECT_EQ(j["sync"], (nlohmann::json{{"state", "pending"}, {"local", true}, {"reason", "指定了 --no-sync"}}));
  // No --points was given, so this is the default of 0.1.
  EXPECT_EQ(j["points"], 0.1);
  EXPECT_TRUE(noSync.errHas("Error: 本地已写入，但未同步到云端（指定了 --no-sync）")) << noSync.err;
}

// A missing date is today, even when that puts it on the wrong side of the
// given one; 0 points are "not given" and take the default.
TEST_F(TaskCommandTest, CreateDefaultsAMissingDateToTodayAndZeroPointsToTheDefault) {
  constexpr int64_t kToday = 1740758400000;  // 2025-03-01 00:00 in Shanghai
  constexpr int64_t kDay = 86400000;
  struct Case {
    const char* title;
    std::vector<std::string> flags;
    std::string error;  // empty: created
    // Points are stored in hundredths of a person-day: 0.5 is 50 and the default of 0.1 is 10.
    int64_t start = 0, due = 0, centi = 0;
    // Whether the receipt has a points line: it does for 0.5, but not when the default was filled
    // in.
    bool pointsLine = false;
  };
  // With one date given, the other becomes 1 March and the range is checked after that, hence a
  // wording unlike that of the third row, where both flags are given. A lone start of 20 February
  // is fine: it lies 9 days before the due date that is filled in.
  const Case cases[] = {
      {"lone future start", {"--start", "2025-03-05"}, "Error: due_date 2025-03-01 is before start_date 2025-03-05"},
      {"lone past due", {"--due", "2025-02-20"}, "Error: due_date 2025-02-20 is before start_date 2025-03-01"},
      {"both out of order",
       {"--start", "2025-03-05", "--due", "2025-03-01"},
       "Error: --due 2025-03-01 早于 --start 2025-03-05"},
      {"lone past start", {"--start", "2025-02-20"}, "", kToday - 9 * kDay, kToday, 10},
      {"lone future due", {"--due", "2025-03-05"}, "", kToday, kToday + 4 * kDay, 10},
      {"points 0", {"--points", "0"}, "", kToday, kToday, 10},
      {"points absent", {}, "", kToday, kToday, 10},
      {"points 0.5", {"--points", "0.5"}, "", kToday, kToday, 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> args{"task", "create", "--title", c.title, "--no-sync"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cli(args);
    // Each row is found again by its title, so the titles of the cases must differ.
    const std::string where = std::string(" FROM tasks WHERE title = '") + c.title + "'";
    if (!c.error.empty()) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.errorLine(), c.error);
      EXPECT_EQ(count("SELECT COUNT(*)" + where), 0);
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count("SELECT start_date" + where), c.start);
    EXPECT_EQ(count("SELECT due_date" + where), c.due);
    EXPECT_EQ(count("SELECT points_centi" + where), c.centi);
    EXPECT_EQ(r.outHas("工作量:"), c.pointsLine) << r.out;
  }
}

TEST_F(TaskCommandTest, CreateDefaultsToTodayInTheLocalZone) {
  // 2025-03-01 01:30 UTC is already 09:30 on 1 March in Shanghai.
  const std::string uuid = createTask("today");
  // Midnight of 1 March in Shanghai is 16:00 UTC on 28 February. A default taken from the UTC day
  // would be 1740787200000, eight hours later.
  EXPECT_EQ(count("SELECT start_date FROM tasks WHERE uuid = '" + uuid + "'"), 1740758400000);
  EXPECT_EQ(count("SELECT due_date FROM tasks WHERE uuid = '" + uuid + "'"), 1740758400000);
}

TEST_F(TaskCommandTest, CreateLeavesItsTaskInTheMainFileAtExit) {
  // A copy of the main file alone, as a backup or a file sync would take it.
  auto inMainFileAlone = [&](const std::string& title) {
    const std::string copy = home_.file("copy.db");
    // copy_file fails when its target exists, so the copy of the previous case has to go first.
    std::filesystem::remove(copy);
    std::filesystem::copy_file(db(), copy);
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2(copy.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM tasks WHERE title = ?", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    // A failed prepare leaves st null, and the test for it turns that into "not found" instead of
    // a step on nothing.
    const bool found = st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 1;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return found;
  };
  struct Case {
    const char* title;
    bool otherConnectionOpen;
  } cases[] = {{"独自打开", false}, {"另有连接", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    sqlite3* other = nullptr;
    // sqlite3_open alone reads nothing yet. The query makes this connection really use the file,
    // so the command is not the last one to close it.
    if (c.otherConnectionOpen) {
      ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, "SELECT COUNT(*) FROM tasks", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    auto r = cli({"task", "create", "--title", c.title, "--no-sync"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(inMainFileAlone(c.title)) << "the exit checkpoint folds the log into the file";
    // The last connection to close empties the folded-in log.
    EXPECT_EQ(std::filesystem::exists(db() + "-wal") && std::filesystem::file_size(db() + "-wal") > 0,
              c.otherConnectionOpen);
    // In the first case other is still null, which sqlite3_close takes as a no-op.
    sqlite3_close(other);
  }
}

TEST_F(TaskCommandTest, CreateCommitsItsRowsTogetherOrNotAtAll) {
  createTask("已有");  // the Inbox and a first child exist before every case
  // The Inbox's uuid is needed for the points it collects. This extra task is created before any
  // counting starts.
  const std::string inbox = getJson(createTask("也有"))["parent_uuid"].get<std::string>();
  // What one create adds: its task, tree row, task and tag change records, tag,
  // tag links, and the points it rolls up into the Inbox.
  auto rows = [&] {
    return std::vector<int64_t>{
        count("SELECT COUNT(*) FROM tasks"),
        count("SELECT COUNT(*) FROM task_tree"),
        count("SELECT COUNT(*) FROM task_change_logs WHERE entity_type = 'task'"),
        count("SELECT COUNT(*) FROM task_change_logs WHERE entity_type = 'tag'"),
        count("SELECT COUNT(*) FROM tags"),
        count("SELECT COUNT(*) FROM task_tags"),
        count("SELECT COUNT(*) FROM entity_tags"),
        count("SELECT points_centi FROM tasks WHERE uuid = '" + inbox + "'"),
    };
  };
  // The three task records are the list of fields, the provisional number and the tag list. The
  // last entry is the 0.5 points of the new task arriving in the Inbox as 50.
  const std::vector<int64_t> all = {1, 1, 3, 1, 1, 1, 1, 50};
  const std::vector<int64_t> none(all.size(), 0);
  struct Case {
    std::string step;
    std::string trigger;  // where the write fails; empty for none
    bool fails;
    std::vector<int64_t> added;
  };
  const Case cases[] = {
      {"nothing fails", "", false, all},
      {"the task row", "BEFORE INSERT ON tasks", true, none},
      {"the tree row", "BEFORE INSERT ON task_tree", true, none},
      {"the new tag", "BEFORE INSERT ON tags", true, none},
      {"the tag link", "BEFORE INSERT ON task_tags", true, none},
      // The task's change records and the roll-up are best effort: the
      // create commits without them (the roll-up last: the next one would
      // count the points it missed).
      {"the change records",
       "BEFORE INSERT ON task_change_logs WHEN NEW.entity_type = 'task'",
       false,
       {1, 1, 0, 1, 1, 1, 1, 50}},
      {"the roll-up", "BEFORE UPDATE OF points_centi ON tasks", false, {1, 1, 3, 1, 1, 1, 1, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // A fresh title and tag for each case: with a name used before, the tag would already exist
    // and its insert, one of the steps under test, would not run.
    const std::string title = "任务" + std::to_string(++n);
    // RAISE(ABORT) makes just the chosen write fail, with its text as the SQLite error, so each
    // step of a create can fail alone.
    if (!c.trigger.empty())
      exec("CREATE TRIGGER fail_step " + c.trigger + " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    // Rows of earlier cases stay in the database, so each case is judged by the difference and not
    // by the totals.
    const auto before = rows();
    auto r =
        cli({"task", "create", "--title", title, "--points", "0.5", "--tag", "标签" + std::to_string(n), "--no-sync"});
    EXPECT_EQ(r.code, c.fails ? 1 : 0) << r.out << r.err;
    if (c.fails) {
      EXPECT_TRUE(r.errHas("injected failure")) << r.err;
    }
    const auto after = rows();
    std::vector<int64_t> added;
    for (size_t i = 0; i < after.size(); ++i) added.push_back(after[i] - before[i]);
    // A failing case must show eight zeros: even the rows written before the failing step are
    // gone, such as the task row when the tree row fails.
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = '" + title + "'"), c.fails ? 0 : 1);
    // Left in place, the trigger would also hit the next case, and creating another of the same
    // name would fail.
    if (!c.trigger.empty()) exec("DROP TRIGGER fail_step");
  }
}

// An edit's last write failing takes back the ones before it: nothing is left
// changed locally without the stamps that would send it to the cloud, and no
// tag is made for a command that failed.
TEST_F(TaskCommandTest, EditsCommitTheirRowsTogetherOrNotAtAll) {
  const std::string uuid = createTask("原标题");
  // Counter for the trigger below, which has to let one stamp through and stop the next.
  exec("CREATE TABLE stamps_seen (n INTEGER)");
  struct Case {
    std::string step;
    std::string trigger;
    std::vector<std::string> args;
  };
  // On the first stamp the counter holds 1 row, the WHERE yields nothing and the write passes; on
  // the second it holds 2 and the write aborts. By then the first stamp has gone in with the edit,
  // so only taking back the whole command restores 原标题. In the other case 甲 is new as well and
  // comes before 乙.
  const Case cases[] = {
      // The edit stamps the task twice: with the edit, then the fields the tool names.
      {"the update's last stamp",
       "BEFORE UPDATE OF field_hlc ON tasks WHEN NEW.uuid = '" + uuid +
           "' BEGIN INSERT INTO stamps_seen VALUES (1); "
           "SELECT RAISE(ABORT, 'injected failure') WHERE (SELECT COUNT(*) FROM stamps_seen) >= 2; END",
       {"task", "update", uuid, "--title", "新标题", "--no-sync"}},
      {"the second new tag",
       "BEFORE INSERT ON tags WHEN NEW.name = '乙' BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
       {"task", "tag", "add", uuid, "甲", "乙"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Each case must start counting from zero, or the first stamp could already be the one that
    // fails.
    exec("DELETE FROM stamps_seen");
    exec("CREATE TRIGGER fail_step " + c.trigger);
    auto r = cli(c.args);
    exec("DROP TRIGGER fail_step");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(r.errHas("injected failure")) << r.err;
    EXPECT_EQ(getJson(uuid)["title"], "原标题");
    // No case leaves a tag, so 甲, accepted before 乙 failed, was taken back too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags"), 0);
  }
}

TEST_F(TaskCommandTest, CreateRecordsItsChangesInOrder) {
  createTask("已有");  // a pending task without a number: the new one gets a provisional one
  const std::string uuid =
      createTask("周报", {"--desc", "描述", "--points", "0.5", "--due", "2025-03-08", "--tag", "评审"});
  const std::string tag = getJson(uuid)["tags"][0]["uuid"].get<std::string>();
  // The rows are read through a handle of the test's own, since count() returns a single integer.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db().c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The record of the new tag keeps the tag's uuid in the task_uuid column, so both uuids are
  // asked for. Ordering by id gives the order of writing, as the records share one timestamp.
  ASSERT_EQ(sqlite3_prepare_v2(h,
                               "SELECT entity_type, task_uuid, changes, source, operator, platform, created_at, "
                               "updated_at, pushed_at_ms FROM task_change_logs WHERE task_uuid IN (?, ?) ORDER BY id",
                               -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, tag.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::vector<std::string>> got;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    // The columns read here must not be NULL: sqlite3_column_text returns a null pointer for NULL,
    // and a std::string can't be built from one.
    for (int i = 0; i < sqlite3_column_count(st); ++i)
      row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
    got.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  const std::string at = std::to_string(kNow);
  // Status and start date were not passed, yet they are recorded with the values that were filled
  // in. The provisional number is recorded under the operator system, the other changes under
  // user. The two last columns, updated_at and pushed_at_ms, are 0, as no push ran.
  const std::vector<std::vector<std::string>> want = {
      {"task", uuid,
       R"([{"field":"title","old":"","new":"周报"},{"field":"description","old":"","new":"描述"},)"
       R"({"field":"status","old":"","new":"待办"},{"field":"startDate","old":"","new":"2025-03-01"},)"
       R"({"field":"dueDate","old":"","new":"2025-03-08"},{"field":"points","old":"","new":"0.5"}])",
       "cli", "user", "cli", at, "0", "0"},
      {"task", uuid, R"([{"field":"_action","old":"","new":"同步积压中，已分配本地编号 #2（待云端号）"}])", "cli",
       "system", "cli", at, "0", "0"},
      {"tag", tag, R"([{"field":"name","old":"","new":"评审"},{"field":"color","old":"","new":"#1976D2"}])", "manual",
       "user", "cli", at, "0", "0"},
      {"task", uuid, R"([{"field":"tags","old":"","new":"评审"}])", "manual", "user", "cli", at, "0", "0"},
  };
  EXPECT_EQ(got, want);
}

TEST_F(TaskCommandTest, ReceiptsFollowTheSyncEngine) {
  sync_ = std::make_shared<FakeSync>();
  // A push that reaches the cloud marks the row synced.
  sync_->onSync = [this] { exec("UPDATE tasks SET sync_state = 0"); };
  sync_->result.pushed = 1;
  auto pushed = cli({"task", "create", "--title", "a", "--require-sync"}, true);
  EXPECT_EQ(pushed.code, 0) << pushed.err;
  EXPECT_EQ(pushed.json()["sync"]["state"], "pushed");
  EXPECT_TRUE(sync_->calls.at(0).pushOnly);

  // From here on nothing marks rows as synced, and the error stays for both runs below.
  sync_->onSync = nullptr;
  sync_->error = "dial tcp: connection refused";
  auto down = cli({"task", "create", "--title", "b"});
  EXPECT_EQ(down.code, 0);
  EXPECT_TRUE(down.errHas(
      "⚠️  未同步到云端（dial tcp: connection refused），稍后可用 vostrelcli sync 重试"));
  EXPECT_TRUE(down.outHas("同步:        未同步（dial tcp: connection refused）"));
  // The run before met the same failure and exited 0. Only --require-sync turns it into 3, and the
  // receipt is still printed because the row stays written.
  auto gated = cli({"task", "create", "--title", "c", "--require-sync"});
  EXPECT_EQ(gated.code, 3);
  EXPECT_TRUE(gated.outHas("Created task"));
  EXPECT_TRUE(gated.errHas("Error: 本地已写入，但未同步到云端（dial tcp: connection refused）"));
}

TEST_F(TaskCommandTest, RejectedRowFailsTheGateWithTheServersReason) {
  sync_ = std::make_shared<FakeSync>();
  const std::string uuid = createTask("draft");
  // The rejection names the very task that is updated next, so the task has to exist before the
  // answer can be set. The line break in the reason comes out as a blank.
  sync_->result.rejected = {{uuid, "title\nrefused"}};
  auto r = cli({"task", "update", uuid, "--title", "new", "--require-sync"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.errHas("⚠️  这一条被云端拒绝（title refused），可用 vostrelcli sync 重试")) << r.err;
  EXPECT_TRUE(r.errHas("Error: 本地已写入，但未同步到云端（title refused）"));
}

TEST_F(TaskCommandTest, ReferencesByNumberUuidAndAmbiguity) {
  const std::string a = createTask("甲");
  const std::string root2 = "root-two";
  exec("INSERT INTO tasks (uuid, title, status, priority, points_centi, created_at, updated_at) VALUES ('" + root2 +
       "', '第二根', 0, 0, 10, 1, 1)");
  exec("INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, display_id, sort_order) VALUES ('" + root2 +
       "', '" + root2 + "', '" + root2 + "', 0, 0, 0)");
  exec(
      "INSERT INTO tasks (uuid, title, status, priority, points_centi, created_at, updated_at) VALUES ('b2', '乙', 0, "
      "0, 10, 1, 2)");
  // This task carries number 12 from the start, below the second root.
  exec(
      "INSERT INTO task_tree (uuid, task_uuid, parent_task_uuid, root_task_uuid, depth, display_id, sort_order) "
      "VALUES ('b2', 'b2', '" +
      root2 + "', '" + root2 + "', 1, 12, 0)");
  // Now two tasks in different trees share 12. A uuid still finds its task, while the number alone
  // no longer does.
  number(a, 12);
  auto byBare = cli({"task", "get", a}, true);
  EXPECT_EQ(byBare.json()["task"]["display_id"], 12);

  auto ambiguous = cli({"task", "get", "#12"});
  EXPECT_EQ(ambiguous.code, 1);
  EXPECT_TRUE(ambiguous.errHas("Error: #12 对应 2 个任务，请改用 uuid 指定：\n  ")) << ambiguous.err;
  EXPECT_TRUE(ambiguous.errHas("  " + a + "  #12  甲"));
  EXPECT_TRUE(ambiguous.errHas("  b2  #12  乙"));

  // Ends the clash, so 12 names one task again, with or without the leading #.
  number("b2", 13);
  EXPECT_EQ(getJson("12")["uuid"], a);
  EXPECT_EQ(getJson("#13")["uuid"], "b2");
  // A leading # commits the text to being a number, so #12x is malformed. Without it, 12x is not
  // all digits and is looked up as a uuid, which finds nothing.
  const std::pair<std::string, std::string> misses[] = {
      {"#", "Error: task get 的编号写法应为 #1234，收到 \"#\""},
      {"#12x", "Error: task get 的编号写法应为 #1234，收到 \"#12x\""},
      {"12x", "Error: task get 找不到任务 12x"},
      {"#404", "Error: 找不到 #404"},
  };
  for (const auto& [ref, msg] : misses) {
    auto r = cli({"task", "get", ref});
    EXPECT_EQ(r.errorLine(), msg) << ref;
  }
}

// Every way of naming a task shows the same task, every field read: the
// number is resolved through the list's row layout, a uuid through the single
// task's, and the command shows the row it resolved.
TEST_F(TaskCommandTest, GetShowsTheSameTaskByEveryReference) {
  const std::string parent = createTask("父");
  const std::string uuid = createTask("子任务", {"--parent", parent, "--desc", "第一行\n第二行", "--priority", "3",
                                                 "--points", "2.5", "--tag", "乙,a"});
  // Created only to give the task under test a successor, which its text must list.
  const std::string next = createTask("后续", {"--after", uuid});
  ASSERT_EQ(cli({"task", "update", uuid, "--status", "in_progress"}).code, 0);
  exec("UPDATE tasks SET assignee_uuid = 'tm-1' WHERE uuid = '" + uuid + "'");
  // The number is the one the tool gave, so it is read from the tree row and not assumed.
  const auto number = std::to_string(count("SELECT display_id FROM task_tree WHERE task_uuid = '" + uuid + "'"));
  // The uuid's reply is the reference: the fields are checked on it once, and the replies by
  // number are then compared with it as a whole.
  const nlohmann::json want = getJson(uuid);
  EXPECT_EQ(want["description"], "第一行\n第二行");
  EXPECT_EQ(want["parent_uuid"], parent);
  EXPECT_EQ(want["assignee_uuid"], "tm-1");
  EXPECT_EQ(want["status"], "进行中");
  EXPECT_EQ(want["tags"].size(), 2u);
  // What the command shows, after the log lines of its reads.
  auto shown = [&](const std::string& ref) {
    const std::string out = cli({"task", "get", ref}).out;
    // find gives npos when the marker is missing; capping it at the size makes substr return an
    // empty text instead of throwing.
    return out.substr(std::min(out.find("UUID:"), out.size()));
  };
  const std::string text = shown(uuid);
  // The tags were given as 乙,a and are shown in the tool's order, a before 乙.
  for (const std::string& line : std::vector<std::string>{
           "Title:       子任务\n", "Status:      进行中\n", "Priority:    3\n", "Points:      2.5\n",
           "标签:        a, 乙\n", "Description:\n第一行\n第二行\n", "后置:        " + label(next) + "\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  for (const std::string& ref : {"#" + number, number}) {
    EXPECT_EQ(getJson(ref), want) << ref;
    EXPECT_EQ(shown(ref), text) << ref;
  }
}

TEST_F(TaskCommandTest, UpdateValidationAndFields) {
  const std::string uuid = createTask("旧标题");
  // A blank --desc counts as not given, so alone it leaves nothing to change. A lone --due is
  // compared with the stored start, which is 1 March here because create filled it in; that is why
  // its message differs from the one for two flags.
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{}, "Error: 必须至少指定一个要改的字段：--points / --title / --desc / --status / --start / --due"},
      {{"--desc", "   "},
       "Error: 必须至少指定一个要改的字段：--points / --title / --desc / --status / --start / --due"},
      {{"--points", "-1", "--title", "x"}, "Error: --points -1 不合法：要么不给，要么 > 0 人天"},
      {{"--status", "finished"}, "Error: --status \"finished\" 不合法：可选 todo / in_progress / done / discard"},
      {{"--start", "2025-03-09", "--due", "2025-03-02"}, "Error: --due 2025-03-02 早于 --start 2025-03-09"},
      {{"--due", "2025-02-01"}, "Error: invalid date range: due_date is before start_date"},
  };
  for (const auto& [flags, msg] : refusals) {
    std::vector<std::string> args{"task", "update", uuid, "--no-sync"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = cli(args);
    EXPECT_EQ(r.code, 1) << msg;
    EXPECT_EQ(r.errorLine(), msg);
  }
  // Next to real changes a blank --desc is passed over: the receipt has no line for it. The
  // receipt's first line still shows the title from before the edit.
  auto r = cli({"task", "update", uuid, "--no-sync", "--title", "新标题", "--desc", "  ", "--status", "done", "--due",
                "2025-03-08"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.outHas("Updated #- 旧标题\n状态:        已完成\n标题:        新标题\n截止:        2025-03-08\n"))
      << r.out;
  auto t = getJson(uuid);
  EXPECT_EQ(t["title"], "新标题");
  EXPECT_EQ(t["status"], "已完成");
  // State 1 is a row waiting for its push, 0 a synced one.
  EXPECT_EQ(count("SELECT sync_state FROM tasks WHERE uuid = '" + uuid + "'"), 1);
  // instr returns 0 when the text is absent, so this asks that the stamps name the due date as a
  // changed field.
  EXPECT_NE(count("SELECT instr(field_hlc, 'due_date_ms') FROM tasks WHERE uuid = '" + uuid + "'"), 0);
}

TEST_F(TaskCommandTest, ParentStatusCannotBeSet) {
  const std::string parent = createTask("父");
  // This child alone makes the other task a parent, and from then on its status can't be set by
  // hand.
  createTask("子", {"--parent", parent});
  auto r = cli({"task", "update", parent, "--status", "done", "--no-sync"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("Error: 不允许修改，父任务的状态由子任务自动计算同步")) << r.err;
}

// The listing's reply, byte for byte: its keys in order, two-space indents,
// texts as they were written.
TEST_F(TaskCommandTest, ListJsonIsTheReplyItAlwaysWas) {
  const std::string a = createTask("买牛奶 <两盒>", {"--desc", "超市\n买两盒"});
  const std::string b = createTask("写周报", {"--tag", "work", "--points", "2.5"});
  number(a, 1);
  number(b, 2);
  // These uuids are not known beforehand, so they are read back and spliced into the expected
  // text.
  const std::string inbox = getJson(a)["parent_uuid"].get<std::string>();
  const std::string tag = getJson(b)["tags"][0]["uuid"].get<std::string>();
  // With a max age of 0 the listing would try a pull, and the reason would be that pull's failure
  // instead of the plain "never synced".
  auto r = cli({"task", "list", "--max-age", "-1"}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  // A missing description or parent leaves its key out, while an empty assignee stays as an empty
  // text. The signs < and > come out escaped. The Inbox shows 2.6 points, the sum of 2.5 and the
  // default 0.1 of its two children.
  const std::string want = R"({
  "freshness": {
    "cursor": 0,
    "last_pull_at": null,
    "reason": "本库从未同步",
    "stale": true
  },
  "tasks": [
    {
      "assignee_uuid": "",
      "display_id": 2,
      "parent_uuid": ")" + inbox + R"(",
      "points": 2.5,
      "priority": 0,
      "status": "待办",
      "tags": [
        {
          "color": "#1976D2",
          "name": "work",
          "task_count": 1,
          "uuid": ")" + tag + R"("
        }
      ],
      "title": "写周报",
      "uuid": ")" + b + R"("
    },
    {
      "assignee_uuid": "",
      "description": "超市\n买两盒",
      "display_id": 1,
      "parent_uuid": ")" + inbox + R"(",
      "points": 0.1,
      "priority": 0,
      "status": "待办",
      "tags": [],
      "title": "买牛奶 \u003c两盒\u003e",
      "uuid": ")" + a + R"("
    },
    {
      "assignee_uuid": "",
      "display_id": 0,
      "points": 2.6,
      "priority": 0,
      "status": "待办",
      "tags": [],
      "title": "Inbox",
      "uuid": ")" + inbox + R"("
    }
  ]
}
)";
  EXPECT_EQ(r.out, want);
  auto none = cli({"task", "search", "不存在的词", "--max-age", "-1"}, true);
  // With no hit the list is still an array, written as [] on its own line, and the freshness part
  // is unchanged.
  EXPECT_EQ(none.out, R"({
  "freshness": {
    "cursor": 0,
    "last_pull_at": null,
    "reason": "本库从未同步",
    "stale": true
  },
  "tasks": []
}
)");
}

TEST_F(TaskCommandTest, ListSearchAndGetOutput) {
  const std::string a = createTask("买牛奶", {"--desc", "超市 买两盒"});
  const std::string b = createTask("写周报", {"--tag", "work"});
  // Makes this the only done task, so the filter by status below has one hit.
  cli({"task", "update", b, "--status", "done", "--no-sync"});

  auto empty = cli({"task", "search", "不存在的词"}, true);
  EXPECT_EQ(empty.json()["tasks"], nlohmann::json::array());
  EXPECT_EQ(empty.json()["freshness"]["reason"], "本库从未同步");

  // The words are joined with a blank into one text to look for: "买 两盒" stands nowhere, while "超市
  // 买两盒" is the description of the first task.
  auto plain = cli({"task", "search", "买", "两盒"}, true);
  EXPECT_EQ(plain.json()["tasks"].size(), 0u) << "two words are one substring";
  auto sub = cli({"task", "search", "超市", "买两盒"}, true);
  ASSERT_EQ(sub.json()["tasks"].size(), 1u);
  EXPECT_EQ(sub.json()["tasks"][0]["uuid"], a);

  // OR as a word of its own splits the query into alternatives: 牛奶 finds the first task and 周报 the
  // second.
  auto either = cli({"task", "search", "牛奶", "OR", "周报"}, true);
  EXPECT_EQ(either.json()["tasks"].size(), 2u) << either.out;
  auto done = cli({"task", "list", "--status", "done"}, true);
  ASSERT_EQ(done.json()["tasks"].size(), 1u);
  EXPECT_EQ(done.json()["tasks"][0]["tags"][0]["name"], "work");

  auto table = cli({"task", "list"});
  // The first task has no number yet (no push ran): its uuid names it, and
  // the column is as wide as the uuid.
  EXPECT_EQ(table.out.rfind("ID" + std::string(a.size(), ' ') + "STATUS  PRI  POINTS  TITLE\n", 0), 0u) << table.out;
  // Columns are padded by display width: 待办 takes 4 of the 6 columns of STATUS and gets 4 blanks,
  // 已完成 takes all 6 and gets the 2 of the gap.
  EXPECT_TRUE(table.outHas("\n" + a + "  待办    0    0.1     买牛奶\n")) << table.out;
  EXPECT_TRUE(table.outHas("  已完成  0    0.1     写周报\n")) << table.out;
  EXPECT_TRUE(table.outHas("\n3 tasks\n")) << "the Inbox root is listed too";
  EXPECT_TRUE(table.outHas(" 条待同步（vostrelcli sync 可推送）\n"));
  EXPECT_TRUE(table.outHas("本地数据：从未同步（可能不是最新）\n"));

  // A max age of 0 asks for a pull before listing. No engine is installed in this test, and that
  // becomes the reason.
  auto forced = cli({"task", "list", "--max-age", "0"}, true);
  EXPECT_EQ(forced.json()["freshness"]["reason"], "自动拉取失败：同步服务未初始化");

  auto get = cli({"task", "get", b});
  // The part of the label before the first blank is the number with its #.
  const std::string number = label(b).substr(0, label(b).find(' '));
  EXPECT_TRUE(get.outHas("UUID:        " + b + "\nDisplay ID:  " + number +
                         "\nTitle:       写周报\nStatus:      已完成\n"
                         "Priority:    0\nPoints:      0.1\n标签:        work\n"))
      << get.out;
  EXPECT_TRUE(get.outHas("同步状态:     未同步（待推送）\n"));
}

// The everyday commands read pages in proportion to what they show, not to
// the size of the file: on 3,000 tasks with long descriptions (well over a
// thousand pages), each of them reads a small, fixed number. The bulk rows
// are the newest, so the listed page holds none of the parents whose child
// counts would read their children.
TEST_F(TaskCommandTest, EverydayCommandsReadFewPagesOfALargeDatabase) {
  // Must exist before the bulk rows, which take their root, parent and depth from its tree row.
  const std::string parent = createTask("父任务");
  // Each description is 1,600 letters: 800 zero bytes become 1,600 hex digits, each replaced by x.
  // One title in ten begins with 周报, which makes 300 hits for the search below, far more than its
  // limit of 20. The dates lie long after the test's clock, which makes these rows the newest.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
       "INSERT INTO tasks (uuid, title, description, created_at, updated_at) SELECT 'bulk-' || i, "
       "CASE WHEN i % 10 = 0 THEN '周报 ' ELSE '任务 ' END || i, replace(hex(zeroblob(800)), '0', 'x'), 4102444800000 + i, 4102444800000 + i FROM n");
  // Adding the row id keeps the numbers distinct, so the lookup by number below finds exactly one
  // task.
  exec("INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
       "SELECT t.uuid, t.uuid, p.root_task_uuid, p.task_uuid, p.depth + 1, 100 + t.id FROM tasks t "
       "JOIN task_tree p ON p.task_uuid = '" + parent + "' WHERE t.uuid LIKE 'bulk-%'");
  // Guards the test itself: with a small file, the limit of 200 page reads would prove nothing.
  ASSERT_GT(count("SELECT * FROM pragma_page_count()"), 1000);
  // With this variable set, a run reports its page reads on standard error, where the loop picks
  // up the count.
  env_["VOSTREL_PAGE_READS"] = "1";
  const int64_t number = count("SELECT display_id FROM task_tree WHERE task_uuid = 'bulk-1234'");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"task", "list", "--limit", "20"},
           {"task", "search", "周报", "--limit", "20"},
           {"task", "get", "#" + std::to_string(number)},
           {"task", "create", "--title", "新任务", "--no-sync"}}) {
    auto r = cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto at = r.err.find("page reads: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // 12 is the length of "page reads: ", so the number starts right there; stoll stops at the
    // first character that is not a digit.
    EXPECT_LT(std::stoll(r.err.substr(at + 12)), 200) << args[1] << "\n" << r.err;
  }
}

TEST_F(TaskCommandTest, TagAddAndRemove) {
  const std::string uuid = createTask("t");
  // Stored in lower case, so that "Work" must find this tag instead of making a new one. "a" and
  // "A" are likewise one tag, which leaves two in the table.
  exec("INSERT INTO tags (uuid, name, color, created_at, updated_at) VALUES ('tw', 'work', '#000000', 1, 1)");
  auto add = cli({"task", "tag", "add", uuid, "Work", "a", "A"}, true);
  ASSERT_EQ(add.code, 0) << add.err;
  EXPECT_EQ(add.json()["added"], (nlohmann::json{"a", "work"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 2);

  auto again = cli({"task", "tag", "add", uuid, "work"});
  EXPECT_TRUE(again.outHas("标签无变化\n标签:        a, work\n")) << again.out;

  // This tag exists but is not on the task: removing it changes nothing and succeeds, whereas a
  // name that no tag has is an error.
  exec("INSERT INTO tags (uuid, name, color, created_at, updated_at) VALUES ('to', 'other', '#000000', 1, 1)");
  auto notOn = cli({"task", "tag", "remove", uuid, "other"});
  EXPECT_EQ(notOn.code, 0);
  EXPECT_TRUE(notOn.outHas("标签无变化"));
  // The unknown name fails the whole command: "a" stands before it and still stays on the task, as
  // the last removal shows.
  auto unknown = cli({"task", "tag", "remove", uuid, "a", "nosuch"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(unknown.errHas("Error: 标签 \"nosuch\" 不存在")) << unknown.err;
  auto removed = cli({"task", "tag", "remove", uuid, "A", "work"}, true);
  EXPECT_EQ(removed.json()["removed"], (nlohmann::json{"a", "work"}));
  EXPECT_EQ(removed.json()["tags"], nlohmann::json::array());
}

TEST_F(TaskCommandTest, CommentsAndChangeLog) {
  const std::string uuid = createTask("评论目标");
  auto blank = cli({"task", "comment", "add", uuid, "--content", "   "});
  EXPECT_TRUE(blank.errHas("Error: --content 不能为空（去首尾空白后为空）"));
  // One byte past the limit of 4096. The limit is in bytes, and a Chinese character usually takes
  // three, hence the 1365 in the message.
  auto big = cli({"task", "comment", "add", uuid, "--content", std::string(4097, 'x')});
  EXPECT_EQ(big.code, 1);
  EXPECT_TRUE(big.errHas("评论不能超过 4096 字节（约 1365 个汉字）")) << big.err;
  auto added = cli({"task", "comment", "add", uuid, "--content", "第一行\n第二行\n第三行"});
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_TRUE(added.outHas("时间:      2025-03-01 09:30:00\n")) << added.out;
  auto list = cli({"task", "comment", "list", uuid});
  // Further lines of a comment start below its text: 19 columns of timestamp and a gap of 2 make
  // the 21 blanks.
  EXPECT_TRUE(list.outHas("2025-03-01 09:30:00  第一行\n" + std::string(21, ' ') + "第二行\n" + std::string(21, ' ') +
                          "第三行\n"))
      << list.out;

  auto log = cli({"task", "log", uuid});
  EXPECT_TRUE(log.outHas("2025-03-01 09:30:00  [CLI]      ")) << log.out;
  // A limit of 0 does not mean an empty log: the reply still has entries.
  auto logJson = cli({"task", "log", uuid, "--limit", "0"}, true);
  ASSERT_TRUE(logJson.json().is_array());
  EXPECT_EQ(logJson.json()[0]["platform"], "cli");
}

TEST_F(TaskCommandTest, Dependencies) {
  const std::string a = createTask("甲");
  const std::string b = createTask("乙");
  auto self = cli({"task", "dep", "add", a, a});
  EXPECT_TRUE(self.errHas("Error: 任务不能依赖自己")) << self.err;
  // Removing an edge that never existed succeeds and leaves nothing to send, hence clean. Removing
  // a real one, at the end of this test, is itself a change that waits for a push.
  auto never = cli({"task", "dep", "remove", a, b}, true);
  EXPECT_EQ(never.json()["sync_state"], "clean");
  auto add = cli({"task", "dep", "add", a, b});
  // Log lines may come first, so the comparison starts at the receipt. The arrow runs from the
  // task that waits to the one it depends on.
  EXPECT_EQ(add.out.substr(add.out.find("Added")),
            "Added dependency: " + a + " -> " + b + " (sync_state=pending)\n  " + label(a) + " -> " + label(b) + "\n");
  // The edge from a to b is in place, so b depending on a would close the circle.
  auto loop = cli({"task", "dep", "add", b, a});
  EXPECT_TRUE(loop.errHas("该依赖会形成循环，已拒绝")) << loop.err;
  auto get = cli({"task", "get", a});
  EXPECT_TRUE(get.outHas("前置:        " + label(b) + "\n")) << get.out;
  auto removed = cli({"task", "dep", "remove", a, b}, true);
  EXPECT_EQ(removed.json()["sync_state"], "pending");
}

// A→B, B→C, B deleted: C→A would be a loop the day B comes back.
TEST_F(TaskCommandTest, ADependencyThroughADeletedTaskStillClosesALoop) {
  const std::string a = createTask("甲");
  const std::string b = createTask("乙");
  const std::string c = createTask("丙");
  ASSERT_EQ(cli({"task", "dep", "add", a, b}).code, 0);
  ASSERT_EQ(cli({"task", "dep", "add", b, c}).code, 0);
  ASSERT_EQ(cli({"task", "delete", b, "--no-sync"}).code, 0);
  EXPECT_FALSE(cli({"task", "get", a}).outHas("前置:")) << "an edge to a deleted task is not shown";
  // The search for a loop has to go through b although it is deleted: its edges still count, and
  // get merely hides them.
  auto loop = cli({"task", "dep", "add", c, a});
  EXPECT_EQ(loop.code, 1);
  EXPECT_EQ(loop.errorLine(), "Error: 该依赖会形成循环，已拒绝");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = '" + c + "'"), 0);
}

TEST_F(TaskCommandTest, DeleteArgumentsInboxAndSubtree) {
  // "a" and "b" name no task, so these messages also show that the arguments are checked before
  // any lookup.
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{}, "Error: 需要恰好一个 <uuid|#N>（批量清理空根用 --empty-roots）"},
      {{"a", "b"}, "Error: 需要恰好一个 <uuid|#N>（批量清理空根用 --empty-roots）"},
      {{"a", "--apply"}, "Error: --apply / --title 只能与 --empty-roots 一起使用"},
      {{"a", "--empty-roots"}, "Error: --empty-roots 不能与 <uuid|#N> 同时使用"},
  };
  for (const auto& [flags, msg] : refusals) {
    std::vector<std::string> args{"task", "delete"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = cli(args);
    EXPECT_EQ(r.errorLine(), msg);
  }
  const std::string parent = createTask("父");
  createTask("子一", {"--parent", parent});
  createTask("子二", {"--parent", parent});
  // Taken now, because label() reads the task through get, which fails once the task is deleted.
  const std::string parentLabel = label(parent);
  auto inboxDel = cli({"task", "delete", inbox(), "--no-sync"});
  EXPECT_TRUE(inboxDel.errHas("Error: 不能删除当前 Inbox 根（身份根）")) << inboxDel.err;
  auto del = cli({"task", "delete", parent, "--no-sync"});
  ASSERT_EQ(del.code, 0) << del.err;
  EXPECT_TRUE(del.outHas("Deleted " + parentLabel + "\n删除范围:    3 个任务（含自身）\n")) << del.out;
  auto gone = cli({"task", "get", parent});
  EXPECT_TRUE(gone.errHas("Error: task get 找不到任务 " + parent));

  // The one root left is the Inbox. It is counted under identity and not a second time as
  // non-empty. The other tasks here are not roots, so they don't appear.
  auto dry = cli({"task", "delete", "--empty-roots"});
  EXPECT_TRUE(dry.outHas("candidates=0\nskipped(identity)=1\nskipped(non-empty)=0\n")) << dry.out;
  auto apply = cli({"task", "delete", "--empty-roots", "--apply"}, true);
  EXPECT_EQ(apply.code, 0);
  // With nothing deleted this field is null and not an empty list, unlike failed beside it. Once a
  // root is deleted it is an array.
  EXPECT_TRUE(apply.json()["deleted"].is_null());
  EXPECT_EQ(apply.json()["failed"], nlohmann::json::array());
}

TEST_F(TaskCommandTest, MoveReceiptsAndStatuses) {
  const std::string p1 = createTask("一");
  const std::string p2 = createTask("二");
  const std::string child = createTask("子", {"--parent", p1});
  // Nothing is moved, so there is nothing to push, and --require-sync passes even though no engine
  // is installed.
  auto already = cli({"task", "move", child, "--parent", p1, "--require-sync"});
  EXPECT_EQ(already.code, 0) << already.err;
  EXPECT_TRUE(already.outHas("未移动 " + label(child) +
                             "：已经在目标父任务下\n共 1 条：已移动 0、已在目标下 1、随祖先移动 0、失败 0\n"))
      << already.out;

  // The repeated p1 is dropped, so three references give two rows. The child lies below p1 and
  // travels with it, which makes it covered and not moved a second time.
  auto both = cli({"task", "move", p1, child, p1, "--parent", p2, "--no-sync"}, true);
  ASSERT_EQ(both.code, 0) << both.err;
  auto rows = both.json()["tasks"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["status"], "moved");
  EXPECT_EQ(rows[0]["new_parent"]["uuid"], p2);
  EXPECT_EQ(rows[1]["status"], "covered");
  EXPECT_EQ(both.json()["sync"]["reason"], "指定了 --no-sync");

  auto self = cli({"task", "move", p2, "--parent", p2});
  EXPECT_TRUE(self.errHas("Error: 不能把任务移动到它自己下面（" + p2 + "）"));
}

TEST_F(TaskCommandTest, SuccessorTakesItsDatesFromThePredecessor) {
  const std::string pred = createTask("前置", {"--start", "2025-03-03", "--due", "2025-03-05"});
  // The value of --start is no date, yet the command succeeds: with --after the dates come from
  // the predecessor, and the flag does not stop the create.
  auto r = cli({"task", "create", "--title", "后置", "--after", pred, "--start", "not-a-date", "--no-sync"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.outHas("↳ 后置于 " + label(pred) + "\n")) << r.out;
  auto j = cli({"task", "list", "--search", "后置"}, true).json()["tasks"];
  ASSERT_EQ(j.size(), 1u);
  const std::string succ = j[0]["uuid"];
  // Starts on the predecessor's due day and keeps its two-day span.
  EXPECT_EQ(count("SELECT start_date FROM tasks WHERE uuid = '" + succ + "'"), 1741104000000);
  // The predecessor runs from 3 to 5 March, so the successor starts on the 5th and is due on the
  // 7th, as midnight in Shanghai.
  EXPECT_EQ(count("SELECT due_date FROM tasks WHERE uuid = '" + succ + "'"), 1741276800000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE task_uuid = '" + succ + "' AND depends_on_uuid = '" +
                  pred + "'"),
            1);
}

TEST_F(TaskCommandTest, FailedPushAfterDeleteAndEmptyRootCleanup) {
  const std::string doomed = createTask("要删的");
  exec(
      "INSERT INTO tasks (uuid, title, status, priority, points_centi, created_at, updated_at) VALUES ('empty-root', "
      "'空根', 0, 0, 10, 5, 5)");
  // A root with no children is what the cleanup looks for. The row gives no display_id, and the
  // listing below shows the task as #0.
  exec(
      "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, depth, sort_order) VALUES ('empty-root', "
      "'empty-root', 'empty-root', 0, 0)");
  sync_ = std::make_shared<FakeSync>();
  sync_->error = "offline";
  // Delete treats a failed push as create does: a warning, the reason in the receipt, and exit
  // code 3 under --require-sync.
  auto del = cli({"task", "delete", doomed, "--require-sync"});
  EXPECT_EQ(del.code, 3);
  EXPECT_TRUE(del.errHas("⚠️  未同步到云端（offline），稍后可用 vostrelcli sync 重试")) << del.err;
  EXPECT_TRUE(del.outHas("同步:        未同步（offline）"));
  EXPECT_TRUE(sync_->calls.at(0).pushOnly);

  auto dry = cli({"task", "delete", "--empty-roots"});
  EXPECT_TRUE(dry.outHas("candidates=1\nskipped(identity)=1\nskipped(non-empty)=0\n  候选  #0  空根\n")) << dry.out;
  // Without --apply the command only lists its candidates, so the row is still there and not
  // marked as deleted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'empty-root' AND deleted_at IS NULL"), 1);
  // The title filter works before the counting: with no root of that name even the Inbox drops
  // out, and the identity count goes from 1 to 0.
  auto titled = cli({"task", "delete", "--empty-roots", "--title", "别的"});
  EXPECT_TRUE(titled.outHas("candidates=0\nskipped(identity)=0\nskipped(non-empty)=0\n")) << titled.out;
  // The error would otherwise go on answering any round of the run below.
  sync_->error.reset();
  auto apply = cli({"task", "delete", "--empty-roots", "--apply"}, true);
  EXPECT_EQ(apply.code, 0) << apply.err;
  EXPECT_EQ(apply.json()["deleted"], nlohmann::json::array({"empty-root"}));
  // The count asks for a row without deleted_at, so it holds whether the root was marked as
  // deleted or removed altogether.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'empty-root' AND deleted_at IS NULL"), 0);
}

}  // namespace
}  // namespace vostrel::cli::testing
