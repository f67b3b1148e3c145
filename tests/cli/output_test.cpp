// What the built tool writes where, as a script or an agent reads it: with
// --json standard output holds exactly one JSON document (none when the
// command fails before it has a result) and the log lines go to standard
// error and the log file; a task made while the cloud is unreachable gets a
// number at once.
#include <filesystem>
#include <fstream>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

class OutputChannelsTest : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    cutTheCloud();
  }
  std::string logFile() {
    std::ifstream f(home_.file(".vostrel/log/vostrel.log"));
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
};

std::string joinedArgs(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += " " + a;
  return line;
}

TEST_F(OutputChannelsTest, EveryJsonCommandPrintsOneDocumentAloneOnStandardOutput) {
  const std::string offline = home_.file("offline.db");
  ASSERT_EQ(run({"initVostrel", "--db", offline}).code, 0) << err();
  struct Case {
    std::vector<std::string> args;
    int code;
    bool document;
  };
  // In order, on one library; the creates number their tasks #1 to #4.
  const std::vector<Case> cases = {
      {{"initVostrel"}, 0, true},
      {{"version"}, 0, true},
      {{"task", "create", "--title", "甲"}, 0, true},
      {{"task", "create", "--title", "乙", "--no-sync"}, 0, true},
      {{"task", "create", "--title", "丙", "--parent", "#1"}, 0, true},
      {{"task", "create", "--title", "丁", "--after", "#2"}, 0, true},
      {{"task", "list"}, 0, true},
      {{"task", "list", "--search", "甲 OR 乙", "--all-levels"}, 0, true},
      {{"task", "search", "甲"}, 0, true},
      {{"task", "get", "#1"}, 0, true},
      {{"task", "update", "#2", "--title", "乙二"}, 0, true},
      {{"task", "tag", "add", "#2", "工作"}, 0, true},
      {{"task", "tag", "remove", "#2", "工作"}, 0, true},
      {{"task", "comment", "add", "#2", "--content", "好"}, 0, true},
      {{"task", "comment", "list", "#2"}, 0, true},
      {{"task", "log", "#2"}, 0, true},
      {{"task", "dep", "add", "#3", "#2"}, 0, true},
      {{"task", "dep", "remove", "#3", "#2"}, 0, true},
      {{"task", "move", "#2", "--parent", "#1"}, 0, true},
      {{"task", "delete", "#4"}, 0, true},
      {{"task", "delete", "--empty-roots"}, 0, true},
      {{"tag", "list"}, 0, true},
      {{"tag", "suggest", "工"}, 0, true},
      {{"tag", "rm", "工作"}, 0, true},
      {{"teammate", "create", "--nickname", "小王"}, 0, true},
      {{"teammate", "list"}, 0, true},
      {{"teammate", "remark", "小王", "--remark", "设计"}, 0, true},
      {{"export", "#1", "--output-dir", home()}, 0, true},
      {{"sync", "--status"}, 0, true},
      {{"sync", "--dry-run"}, 0, true},
      {{"migrate", "--from", offline, "--dry-run"}, 0, true},
      {{"repair", "duplicates"}, 0, true},
      {{"auth", "status"}, 0, true},
      {{"auth", "logout"}, 0, true},
      // Failures before a result: nothing at all on standard output.
      {{"sync"}, 1, false},
      {{"task", "get", "#99"}, 1, false},
      {{"task", "create", "--title", "x", "--priority", "9"}, 1, false},
      {{"task", "list", "--limit", "abc"}, 1, false},
      {{"task", "frobnicate"}, 1, false},
      {{"task", "list", "--db", home_.file("missing.db")}, 1, false},
  };
  for (const Case& c : cases) {
    auto args = c.args;
    args.push_back("--json");
    const Proc p = run(args);
    const std::string line = joinedArgs(c.args);
    EXPECT_EQ(p.code, c.code) << line << "\n" << p.out << err();
    if (!c.document) {
      EXPECT_EQ(p.out, "") << line;
      EXPECT_NE(err().find("Error: "), std::string::npos) << line << "\n" << err();
      continue;
    }
    // The whole of standard output must read as one document: any byte
    // before or after it fails the parse.
    const auto doc = nlohmann::json::parse(p.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << line << "\n" << p.out;
  }
  // The log lines went to standard error and to the log file.
  const Proc human = run({"task", "list"});
  EXPECT_EQ(human.out.find("|info|"), std::string::npos) << human.out;
  EXPECT_NE(err().find("|info|"), std::string::npos) << err();
  EXPECT_NE(logFile().find("vostrelcli bootstrap complete"), std::string::npos);
}

// Every create while the cloud cannot be reached prints a number the user
// can type; a task made with --no-sync before any push shows its uuid, and
// the next push that fails for want of the cloud numbers it too.
TEST_F(OutputChannelsTest, TasksMadeOfflineGetNumbersFromTheFirst) {
  ASSERT_EQ(run({"initVostrel"}).code, 0) << err();
  for (int i = 1; i <= 4; ++i) {
    const Proc p = run({"task", "create", "--title", "任务" + std::to_string(i)});
    ASSERT_EQ(p.code, 0) << err();
    EXPECT_EQ(p.out.rfind("Created task #" + std::to_string(i) + ": 任务" + std::to_string(i) + "\n", 0), 0u) << p.out;
    EXPECT_NE(err().find("⚠️  未同步到云端（无法连接服务端"), std::string::npos) << err();
  }
  for (int i = 1; i <= 4; ++i) {
    const Proc got = run({"task", "get", "#" + std::to_string(i), "--json"});
    ASSERT_EQ(got.code, 0) << err();
    EXPECT_EQ(doc(got.out)["task"]["title"], "任务" + std::to_string(i));
  }
}

TEST_F(OutputChannelsTest, ATaskWithoutANumberIsShownByItsUuidUntilAFailedPushNumbersIt) {
  ASSERT_EQ(run({"initVostrel"}).code, 0) << err();
  const Proc first = run({"task", "create", "--title", "先记下", "--no-sync"});
  ASSERT_EQ(first.code, 0) << err();
  EXPECT_EQ(first.out.rfind("Created task #-: 先记下\nUUID:        ", 0), 0u) << first.out;
  const auto uuidAt = first.out.find("UUID:        ") + std::string("UUID:        ").size();
  const std::string uuid = first.out.substr(uuidAt, first.out.find("（", uuidAt) - uuidAt);
  const Proc listed = run({"task", "list", "--max-age", "-1"});
  EXPECT_NE(listed.out.find(uuid + "  待办"), std::string::npos) << listed.out;
  EXPECT_EQ(run({"task", "get", uuid}).code, 0) << err();

  const Proc second = run({"task", "create", "--title", "联网时"});
  ASSERT_EQ(second.code, 0) << err();
  EXPECT_EQ(second.out.rfind("Created task #2: 联网时\n", 0), 0u) << second.out;
  const Proc named = run({"task", "get", "#1", "--json"});
  ASSERT_EQ(named.code, 0) << err();
  EXPECT_EQ(doc(named.out)["task"]["uuid"], uuid);
}

}  // namespace
}  // namespace vostrel::cli::testing
