// tag list / rm / suggest, teammate list / create / remark, export.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

namespace fs = std::filesystem;

// Drives the tag, teammate and export commands through cli() and checks their replies against the
// test's database and the files they write. Tasks come from the tool itself; numbers, the archive
// flag and a second root are set by SQL. The export tests send their output below the test's home,
// by --output-dir or by TMPDIR in env_, so that file names, folder modes and leftovers can be
// inspected.
class TagTeammateExportTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    initDb();
  }
};

TEST_F(TagTeammateExportTest, TagListOrdersAndRmFoldsCaseAndBlanks) {
  // One flag carries both tags, with zeta first, so finding Alpha at index 0 below shows the
  // list's own order and not that of the command line.
  createTask("t", {"--tag", "zeta,Alpha"});
  auto json = cli({"tag", "list"}, true);
  ASSERT_EQ(json.json().size(), 2u);
  EXPECT_EQ(json.json()[0]["name"], "Alpha");
  EXPECT_EQ(json.json()[0]["task_count"], 1);
  auto text = cli({"tag", "list"});
  EXPECT_TRUE(text.outHas("UUID")) << text.out;
  EXPECT_TRUE(text.outHas("\n2 tags\n"));

  // Blanks around the name are cut and case is ignored, and the reply gives the stored spelling,
  // Alpha.
  auto rm = cli({"tag", "rm", "  ALPHA "}, true);
  ASSERT_EQ(rm.code, 0) << rm.err;
  EXPECT_EQ(rm.json()["deleted"], true);
  EXPECT_EQ(rm.json()["name"], "Alpha");
  auto miss = cli({"tag", "rm", "beta"});
  EXPECT_EQ(miss.code, 1);
  // Only zeta is left: the failed rm of beta removed nothing.
  EXPECT_EQ(cli({"tag", "list"}, true).json().size(), 1u);

  auto suggest = cli({"tag", "suggest", "ze"}, true);
  ASSERT_EQ(suggest.json().size(), 1u);
  EXPECT_EQ(suggest.json()[0]["name"], "zeta");
  auto tooMany = cli({"tag", "suggest", "a", "b"});
  EXPECT_TRUE(tooMany.errHas("Error: accepts at most 1 arg(s), received 2"));
}

TEST_F(TagTeammateExportTest, TeammateCreateDeduplicatesByAccountAndRemarkResolvesNicknames) {
  auto empty = cli({"teammate", "create", "--nickname", "  "});
  EXPECT_TRUE(empty.errHas("Error: --nickname 不能为空"));
  auto first = cli({"teammate", "create", "--nickname", "小王", "--account-id", "acc.1"}, true);
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string uuid = first.json()["uuid"];
  EXPECT_EQ(first.json()["account_id"], "acc.1");
  // The account decides, not the nickname: the existing member keeps the name 小王, and the reply
  // gives its uuid.
  auto again = cli({"teammate", "create", "--nickname", "王二", "--account-id", "acc.1"});
  EXPECT_TRUE(again.outHas("account_id \"acc.1\" 已有成员 \"小王\"（" + uuid + "），未新建")) << again.out;
  EXPECT_EQ(count("SELECT COUNT(*) FROM teammates WHERE account_id = 'acc.1'"), 1);

  auto remark = cli({"teammate", "remark", " 小王 ", "--remark", "设计"}, true);
  ASSERT_EQ(remark.code, 0) << remark.err;
  EXPECT_EQ(remark.json()["remark"], "设计");
  // Leaving --remark out is not a query: it sets the remark to empty, here clearing 设计.
  auto cleared = cli({"teammate", "remark", uuid}, true);
  EXPECT_EQ(cleared.json()["remark"], "");

  // Without an account id there is nothing to match on, so a second 小王 is created and the nickname
  // becomes ambiguous.
  cli({"teammate", "create", "--nickname", "小王"});
  auto twins = cli({"teammate", "remark", "小王", "--remark", "x"});
  EXPECT_EQ(twins.code, 1);
  EXPECT_TRUE(twins.errHas("Error: 昵称 \"小王\" 有 2 名同名成员，请改用 uuid：")) << twins.err;
  EXPECT_TRUE(twins.errHas(uuid));
  auto nobody = cli({"teammate", "remark", "nobody"});
  EXPECT_TRUE(nobody.errHas("Error: 找不到成员 \"nobody\"（`vostrelcli teammate list` 可查看现有成员）"));
  auto list = cli({"teammate", "list"});
  EXPECT_TRUE(list.outHas("UUID")) << list.out;
  EXPECT_TRUE(list.outHas("teammates\n"));
}

TEST_F(TagTeammateExportTest, ExportSkipsDuplicatesAndDeletedTasks) {
  const std::string live = createTask("活的");
  const std::string dead = createTask("删的");
  cli({"task", "delete", dead, "--no-sync"});
  const std::string out = home_.file("out");
  fs::create_directories(out);
  // Three references give one exported and one skipped: the repeat of live counts as neither.
  auto r = cli({"export", live, live, dead, "--output-dir", out}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.json()["exported"], 1);
  EXPECT_EQ(r.json()["skipped"], 1);
  EXPECT_TRUE(fs::exists(r.json()["file"].get<std::string>()));
  // When no reference finds a task the run fails instead of writing an empty export.
  auto none = cli({"export", dead});
  EXPECT_TRUE(none.errHas("Error: no matching tasks found")) << none.err;
}

// References of every form, resolved for many at once: the tasks each names,
// each once, in the order first named, and the references that name none.
TEST_F(TagTeammateExportTest, ExportResolvesEachFormOfReference) {
  const std::string a = createTask("甲"), b = createTask("乙"), gone = createTask("删的");
  const std::string archived = createTask("归档的"), twin = createTask("重号的");
  // Numbers are dealt in list order: a 11, b 12, gone 13, archived 14, twin 15.
  int64_t next = 11;
  std::map<std::string, std::string> numbers;
  for (const auto& u : {a, b, gone, archived, twin}) {
    numbers[u] = std::to_string(next++);
    exec("UPDATE task_tree SET display_id = " + numbers[u] + ", did_offline = 0 WHERE task_uuid = '" + u + "'");
  }
  auto number = [&](const std::string& uuid) { return numbers.at(uuid); };
  // Deleted only after it got its number, so #13 below meets a deleted task and not a number that
  // was never given.
  cli({"task", "delete", gone, "--no-sync"});
  exec("UPDATE tasks SET is_archive = 1 WHERE uuid = '" + archived + "'");
  // A task of another tree that has the twin's number.
  const std::string other = "other-tree-task";
  exec(
      "INSERT INTO tasks (uuid, title, status, priority, points_centi, created_at, updated_at) VALUES ('root-two', "
      "'第二根', 0, 0, 10, 1, 1), ('" +
      other + "', '重号的另一个', 0, 0, 10, 1, 2)");
  exec(
      "INSERT INTO task_tree (uuid, task_uuid, parent_task_uuid, root_task_uuid, depth, display_id, sort_order) "
      "VALUES ('root-two', 'root-two', NULL, 'root-two', 0, 0, 0), ('" +
      other + "', '" + other + "', 'root-two', 'root-two', 1, " + number(twin) + ", 0)");
  const std::string out = home_.file("out");
  fs::create_directories(out);
  struct Case {
    std::vector<std::string> refs;
    std::string name;  // how the file's name begins; empty: the run fails
    int64_t exported, skipped;
    // Part of standard error, looked at only for a run that must fail.
    std::string error;
  };
  // A file name begins with the number of the first task found and the count of tasks. In the
  // second row #12 is b, a follows and b repeats, so the name starts with 12-cnt-2- and nothing is
  // skipped. References that find nothing are counted one by one: in the third row gone by uuid,
  // gone by number and the unknown uuid make 3.
  const Case cases[] = {
      {{a, "#" + number(a), number(a)}, number(a) + "-cnt-1-", 1, 0, ""},
      {{"#" + number(b), a, b}, number(b) + "-cnt-2-", 2, 0, ""},
      {{gone, "#" + number(gone), b, "no-such-task"}, number(b) + "-cnt-1-", 1, 3, ""},
      // An archived task is found by its uuid, not by its number.
      {{archived, "#" + number(archived)}, number(archived) + "-cnt-1-", 1, 1, ""},
      {{"#" + number(archived)}, "", 0, 0, "Error: no matching tasks found"},
      {{a, "#x"}, "", 0, 0, "Error: export 的编号写法应为 #1234，收到 \"#x\""},
      {{a, number(twin)}, "", 0, 0, "Error: #" + number(twin) + " 对应 2 个任务，请改用 uuid 指定："},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"export"};
    args.insert(args.end(), c.refs.begin(), c.refs.end());
    args.insert(args.end(), {"--output-dir", out});
    auto r = cli(args, true);
    const std::string label = fmt::format("{}", fmt::join(c.refs, " "));
    if (c.name.empty()) {
      EXPECT_EQ(r.code, 1) << label;
      EXPECT_TRUE(r.errHas(c.error)) << label << ": " << r.err;
      continue;
    }
    ASSERT_EQ(r.code, 0) << label << ": " << r.err;
    EXPECT_EQ(r.json()["exported"], c.exported) << label;
    EXPECT_EQ(r.json()["skipped"], c.skipped) << label;
    // Searching backward from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(r.json()["name"].get<std::string>().rfind(c.name, 0), 0u) << label << ": " << r.json()["name"];
  }
  // Both tasks of the shared number are named, each by its uuid and title.
  auto r = cli({"export", "#" + number(twin), "--output-dir", out});
  // The title 重号的 is also the beginning of the other task's title, so it is the uuid in front that
  // tells the two lines apart.
  EXPECT_TRUE(r.errHas("\n  " + twin + "  #" + number(twin) + "  重号的")) << r.err;
  EXPECT_TRUE(r.errHas("\n  " + other + "  #" + number(twin) + "  重号的另一个")) << r.err;
}

// More references than one run of them: each run is found as the export
// asks for it, the counts cover every run, and a bad reference in a late run
// fails the export with nothing left behind, not even the export's folder.
TEST_F(TagTeammateExportTest, ReferencesOfManyRunsAreCountedAndALateBadOneLeavesNothing) {
  const std::string a = createTask("甲"), b = createTask("乙");
  std::vector<std::string> missing;
  for (int i = 0; i < 600; ++i) missing.push_back(fmt::format("no-such-task-{}", i));
  const std::string out = home_.file("out");
  fs::create_directories(out);
  std::vector<std::string> args{"export", a};
  args.insert(args.end(), missing.begin(), missing.end());
  // b comes after 600 misses and a repeats from the very front, so finding the repeat needs a
  // memory that spans the whole list: 603 references, 2 tasks, 600 skipped.
  args.insert(args.end(), {b, a, "--output-dir", out});
  auto r = cli(args, true);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.json()["exported"], 2);
  EXPECT_EQ(r.json()["skipped"], 600);

  const std::string tmp = home_.file("scratch");
  fs::create_directories(tmp);
  // The second command has no --output-dir, so its folder would be made under TMPDIR; an empty one
  // of its own makes any leftover visible.
  env_["TMPDIR"] = tmp;
  args = {"export", a, b};
  args.insert(args.end(), missing.begin(), missing.end());
  args.push_back("#x");
  auto bad = cli(args, true);
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.errHas("Error: export 的编号写法应为 #1234，收到 \"#x\"")) << bad.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  // Comparing with an empty list, not just asking for its size, prints the names of the leftovers
  // when this fails.
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(TagTeammateExportTest, DefaultExportFolderIsPrivate) {
  const std::string live = createTask("活的");
  const std::string tmp = home_.file("tmp");
  fs::create_directories(tmp);
  env_["TMPDIR"] = tmp;
  auto r = cli({"export", live}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path file = r.json()["file"].get<std::string>();
  // Going up two levels shows that the file sits in a folder of its own directly below TMPDIR;
  // that folder, not TMPDIR, must be closed to other users.
  EXPECT_EQ(file.parent_path().parent_path(), fs::path(tmp));
  EXPECT_EQ(sqlite::testing::ModeOf(file.parent_path().string()), 0700u);
}

}  // namespace
}  // namespace vostrel::cli::testing
