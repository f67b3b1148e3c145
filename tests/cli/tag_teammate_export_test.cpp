// tag list / rm / suggest, teammate list / create / remark, export.
#include <sys/stat.h>

#include <filesystem>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

namespace fs = std::filesystem;

class TagTeammateExportTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    initDb();
  }
};

TEST_F(TagTeammateExportTest, TagListOrdersAndRmFoldsCaseAndBlanks) {
  createTask("t", {"--tag", "zeta,Alpha"});
  auto json = cli({"tag", "list"}, true);
  ASSERT_EQ(json.json().size(), 2u);
  EXPECT_EQ(json.json()[0]["name"], "Alpha");
  EXPECT_EQ(json.json()[0]["task_count"], 1);
  auto text = cli({"tag", "list"});
  EXPECT_TRUE(text.outHas("UUID")) << text.out;
  EXPECT_TRUE(text.outHas("\n2 tags\n"));

  auto rm = cli({"tag", "rm", "  ALPHA "}, true);
  ASSERT_EQ(rm.code, 0) << rm.err;
  EXPECT_EQ(rm.json()["deleted"], true);
  EXPECT_EQ(rm.json()["name"], "Alpha");
  auto miss = cli({"tag", "rm", "beta"});
  EXPECT_EQ(miss.code, 1);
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
  auto again = cli({"teammate", "create", "--nickname", "王二", "--account-id", "acc.1"});
  EXPECT_TRUE(again.outHas("account_id \"acc.1\" 已有成员 \"小王\"（" + uuid + "），未新建")) << again.out;
  EXPECT_EQ(count("SELECT COUNT(*) FROM teammates WHERE account_id = 'acc.1'"), 1);

  auto remark = cli({"teammate", "remark", " 小王 ", "--remark", "设计"}, true);
  ASSERT_EQ(remark.code, 0) << remark.err;
  EXPECT_EQ(remark.json()["remark"], "设计");
  auto cleared = cli({"teammate", "remark", uuid}, true);
  EXPECT_EQ(cleared.json()["remark"], "");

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
  auto r = cli({"export", live, live, dead, "--output-dir", out}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.json()["exported"], 1);
  EXPECT_EQ(r.json()["skipped"], 1);
  EXPECT_TRUE(fs::exists(r.json()["file"].get<std::string>()));
  auto none = cli({"export", dead});
  EXPECT_TRUE(none.errHas("Error: no matching tasks found")) << none.err;
}

TEST_F(TagTeammateExportTest, DefaultExportFolderIsPrivate) {
  const std::string live = createTask("活的");
  const std::string tmp = home_.file("tmp");
  fs::create_directories(tmp);
  env_["TMPDIR"] = tmp;
  auto r = cli({"export", live}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path file = r.json()["file"].get<std::string>();
  EXPECT_EQ(file.parent_path().parent_path(), fs::path(tmp));
  EXPECT_EQ(sqlite::testing::ModeOf(file.parent_path().string()), 0700u);
}

}  // namespace
}  // namespace vostrel::cli::testing
