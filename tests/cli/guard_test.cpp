// The agent hook: which planned tool calls are denied, and the one line it prints.
#include <algorithm>
#include <sstream>

#include "cli/guard.h"
#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

const std::string kHome = "/home/ann";

struct GuardCase {
  std::string tool, command, file;
  bool deny;
};

TEST(Guard, DecidesOnTheProtectedFolder) {
  // One offending shell segment denies the whole command: in "ls ~/.vostrel | xargs cat
  // ~/.vostrel/vostrel.db" the ls part passes and the xargs part does not. A leading FOO=1 env or
  // a full path to vostrelcli does not hide the allowed command name. log and tmp below the folder
  // stay open, and "a~/" is no home path because its tilde does not begin a word.
  const GuardCase cases[] = {
      {"Read", "", "~/.vostrel/vostrel.db", true},
      {"Edit", "", "/home/ann/.vostrel/vostrel.db-wal", true},
      {"Read", "", "/home/ann/.vostrel/log/vostrel.log", false},
      {"Write", "", "/home/ann/.vostrel/tmp/x", false},
      {"Read", "", "a~/.vostrel/vostrel.db", false},
      {"Read", "", "/home/ann/notes.md", false},
      {"Bash", "cd /tmp && sqlite3 $HOME/.vostrel/vostrel.db 'select 1'", "", true},
      {"Bash", "cat ${HOME}/.vostrel/vostrel.db", "", true},
      {"Bash", "vostrelcli task list; ls ~/.vostrel", "", false},
      {"Bash", "FOO=1 env ls -la ~/.vostrel/", "", false},
      {"Bash", "/usr/local/bin/vostrelcli --db ~/.vostrel/vostrel.db task get 1", "", false},
      {"Bash", "ls ~/.vostrel | xargs cat ~/.vostrel/vostrel.db", "", true},
      {"Bash", "du -sh ~/.vostrel || rm -rf ~/.vostrel", "", true},
      {"Bash", "echo hi", "", false},
      {"Grep", "", "/home/ann/.vostrel/vostrel.db", false},
  };
  for (const auto& c : cases) {
    const auto d = DecideGuard(c.tool, c.command, c.file, kHome);
    EXPECT_EQ(d.deny, c.deny) << c.tool << " " << c.command << c.file;
    if (d.deny) {
      EXPECT_NE(d.reason.find("vostrelcli sync --status --json"), std::string::npos);
    }
  }
}

TEST(Guard, SplitsShellSegmentsAtSeparators) {
  // A lone & does not split, so "f & g" stays whole, and the spaces around separators are kept.
  EXPECT_EQ(SplitShellSegments("a && b || c | d; e\nf & g"),
            (std::vector<std::string>{"a ", " b ", " c ", " d", " e", "f & g"}));
  // Empty input gives one empty segment, not an empty list.
  EXPECT_EQ(SplitShellSegments(""), (std::vector<std::string>{""}));
}

TEST(Guard, EnvAssignmentsAndHomeExpansion) {
  EXPECT_TRUE(IsEnvAssignment("A_1=x"));
  EXPECT_FALSE(IsEnvAssignment("1A=x"));
  EXPECT_FALSE(IsEnvAssignment("=x"));
  EXPECT_FALSE(IsEnvAssignment("a-b=x"));
  // The tilde expands here after =, after : and after a quote; ~b is left alone because a name
  // follows the tilde.
  EXPECT_EQ(NormalizeHome("x=~/a:~ ~b \"~\"", kHome), "x=/home/ann/a:/home/ann ~b \"/home/ann\"");
}

TEST(Guard, CheckPrintsOneDenyLineOrNothing) {
  std::istringstream deny(R"({"tool_name":"Read","tool_input":{"file_path":"~/.vostrel/vostrel.db"}})");
  std::ostringstream out;
  RunGuardCheck(deny, out, kHome);
  const std::string s = out.str();
  EXPECT_EQ(s.rfind("{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"permissionDecision\":\"deny\","
                    "\"permissionDecisionReason\":\"已拦截",
                    0),
            0u)
      << s;
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
  // Unreadable JSON, a tool with nothing to check and a document that is not an object all end in
  // silence, so the hook prints no decision.
  for (const std::string input : {"not json", R"({"tool_name":"Glob","tool_input":{}})", R"([1,2])"}) {
    std::istringstream in(input);
    std::ostringstream quiet;
    RunGuardCheck(in, quiet, kHome);
    EXPECT_EQ(quiet.str(), "") << input;
  }
}

class GuardCommandTest : public CliTest {};

TEST_F(GuardCommandTest, HiddenCheckRunsWithoutDatabase) {
  auto r = run({"guard", "check"}, R"({"tool_name":"Bash","tool_input":{"command":"sqlite3 ~/.vostrel/vostrel.db"}})");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"permissionDecision\":\"deny\""), std::string::npos) << r.out;
  // The check must not create the data folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(home_.file(".vostrel")));
}

}  // namespace
}  // namespace vostrel::cli::testing
