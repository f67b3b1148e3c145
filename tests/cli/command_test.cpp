// The command tree: argument rules, required flags, unknown input, help,
// hidden commands, the alias, version output and exit codes.
#include <filesystem>

#include "cli/command.h"
#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

struct ArgCase {
  ArgRule rule;
  size_t count;
  std::optional<std::string> message;
};

TEST(ArgRules, MessagesAreTheParsersOwn) {
  const ArgCase cases[] = {
      {ExactArgs(1), 0, "accepts 1 arg(s), received 0"},
      {ExactArgs(2), 3, "accepts 2 arg(s), received 3"},
      {ExactArgs(1), 1, std::nullopt},
      {MinArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {MinArgs(1), 4, std::nullopt},
      {MaxArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {NoArgs(), 1, "accepts 0 arg(s), received 1"},
      {AnyArgs(), 9, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckArgs(c.rule, c.count), c.message) << c.count;
}

// A small tree: root { group { leaf (--x), other }, solo }, with --db and
// --json on every command. What a line parses into, as one line of text.
std::string parsed(const std::vector<std::string>& line) {
  Command root;
  root.use = "root";
  auto group = std::make_unique<Command>();
  group->use = "group";
  group->aliases = {"g"};
  auto leaf = std::make_unique<Command>();
  leaf->use = "leaf <ref>";
  leaf->flags = {{"x", FlagType::String, "", "x"}};
  leaf->run = [](Invocation&) -> base::Status { return {}; };
  auto other = std::make_unique<Command>();
  other->use = "other";
  other->run = leaf->run;
  group->add(std::move(leaf));
  group->add(std::move(other));
  auto solo = std::make_unique<Command>();
  solo->use = "solo";
  solo->run = [](Invocation&) -> base::Status { return {}; };
  root.add(std::move(group));
  root.add(std::move(solo));
  const std::vector<FlagSpec> persistent = {{"db", FlagType::String, "", "db"}, {"json", FlagType::Bool, "", "json"}};
  ParseOutcome o = ParseCommandLine(root, persistent, line);
  std::string out = o.inv.cmd ? o.inv.cmd->path() : "?";
  for (const auto& a : o.inv.args) out += " [" + a + "]";
  for (const auto& [name, v] : o.inv.flags)
    if (v.changed) out += " " + name + "=" + (name == "json" ? std::to_string(v.on) : v.text);
  if (o.help) out += " help";
  if (o.error) out += " error: " + *o.error;
  return out;
}

// Flags of every command may come before or after each command's name; a
// word that names another command is that command only where it can be one.
TEST(CommandLine, WordsLandOnTheCommandsTheyFollow) {
  struct Case {
    std::vector<std::string> line;
    std::string parsed;
  };
  const std::vector<Case> cases = {
      {{"group", "leaf", "#1", "--db", "a"}, "root group leaf [#1] db=a"},
      {{"--db", "a", "group", "leaf", "#1"}, "root group leaf [#1] db=a"},
      {{"group", "--json", "leaf", "#1", "--x", "v"}, "root group leaf [#1] json=1 x=v"},
      {{"--db", "a", "group", "--db", "b", "leaf", "--db", "c"}, "root group leaf db=c"},
      {{"--db", "a", "g", "leaf"}, "root group leaf db=a"},
      {{"g", "leaf", "other", "solo", "--x", "group"}, "root group leaf [other] [solo] x=group"},
      {{"solo", "group", "leaf"}, "root solo [group] [leaf]"},
      {{"group", "solo"}, "root group error: unknown command \"solo\" for \"root group\""},
      {{"group", "leaf", "--bogus"}, "root group leaf error: unknown flag: --bogus"},
      {{"group", "--bogus", "leaf"}, "root group leaf error: unknown flag: --bogus"},
      {{"group", "leaf", "--db"}, "root group leaf error: flag needs an argument: --db"},
      {{"group", "leaf", "-h"}, "root group leaf help"},
      {{"-h", "group", "leaf"}, "root group leaf help"},
      {{"group"}, "root group help"},
      {{}, "root help"},
      {{"group", "--", "leaf", "--json"}, "root group error: unknown command \"leaf\" for \"root\""},
      {{"group", "leaf", "--", "--json"}, "root group leaf [--json]"},
      {{"group", "leaf", "a", "++", "--json"}, "root group leaf [a] json=1"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& w : c.line) line += " " + w;
    EXPECT_EQ(parsed(c.line), c.parsed) << line;
  }
}

class CommandTreeTest : public CliTest {};

TEST_F(CommandTreeTest, ParserRefusalsComeBeforeBootstrapAndOpenNoDatabase) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"tag", "rm"}, "Error: accepts 1 arg(s), received 0"},
      {{"task", "get", "1", "2"}, "Error: accepts 1 arg(s), received 2"},
      {{"task", "search"}, "Error: requires at least 1 arg(s), only received 0"},
      {{"task", "dep", "add", "#1"}, "Error: accepts 2 arg(s), received 1"},
      {{"task", "create"}, "Error: required flag(s) \"title\" not set"},
      {{"task", "move", "#1"}, "Error: required flag(s) \"parent\" not set"},
      {{"task", "comment", "add", "#1"}, "Error: required flag(s) \"content\" not set"},
      {{"task", "list", "--bogus"}, "Error: unknown flag: --bogus"},
      {{"task", "list", "--limit", "ten"},
       "Error: invalid argument \"ten\" for \"--limit\" flag: strconv.ParseInt: parsing \"ten\": invalid syntax"},
      {{"task", "frobnicate"}, "Error: unknown command \"frobnicate\" for \"vostrelcli task\""},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--db", db()});
    auto r = run(args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.err.rfind(c.message + "\n", 0), 0u) << r.err;
    EXPECT_TRUE(r.errHas("Usage:")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(db())) << c.message;
  }
}

TEST_F(CommandTreeTest, VersionNeedsNoDatabaseAndPrintsThreeKeysInOrder) {
  auto r = run({"version", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      "{\n  \"buildTime\": \"2025-03-01T00:00:00Z\",\n  \"commit\": \"abc123\",\n  \"version\": \"0.3.708\"\n}\n");
  auto text = run({"version"});
  EXPECT_EQ(text.out, "vostrelcli 0.3.708 (commit abc123, built 2025-03-01T00:00:00Z)\n");
  EXPECT_FALSE(std::filesystem::exists(home_.file(".vostrel")));
}

TEST_F(CommandTreeTest, HelpAndCompletionNeverCreateTheDatabase) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"help"}, {"help", "task", "create"}, {"completion", "bash"}, {"task", "--help"}, {}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(home_.file(".vostrel/vostrel.db")));
}

TEST_F(CommandTreeTest, HelpListsCommandsButHidesTheGuard) {
  auto r = run({"--help"});
  EXPECT_TRUE(r.outHas("vostrelcli exposes Vostrel's task management"));
  EXPECT_TRUE(r.outHas("  teammate    管理协作成员花名册"));
  EXPECT_TRUE(r.outHas("--cfg-file string"));
  EXPECT_TRUE(r.outHas("--env string"));
  EXPECT_TRUE(r.outHas("(default \"alpha\")"));
  EXPECT_FALSE(r.outHas("guard"));
  auto task = run({"help", "task"});
  EXPECT_TRUE(task.outHas("  delete      Delete a task"));
  EXPECT_TRUE(task.outHas("Global Flags:"));
  auto rm = run({"tag", "rm", "--help"});
  EXPECT_TRUE(rm.outHas("Aliases:\n  rm, delete"));
  EXPECT_TRUE(rm.outHas("vostrelcli tag rm <name> [flags]"));
}

TEST_F(CommandTreeTest, TagDeleteIsAnAliasOfRm) {
  initDb();
  auto r = cli({"tag", "delete", "nosuch"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("Error: 标签 \"nosuch\" 不存在（`vostrelcli tag list` 可查看现有标签）")) << r.err;
}

TEST_F(CommandTreeTest, ArgumentsAfterDoubleDashArePositionalEvenWithALeadingDash) {
  initDb();
  auto r = run({"task", "get", "--db", db(), "--", "-abc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Error: task get 找不到任务 -abc");
}

TEST_F(CommandTreeTest, GroupWithoutSubcommandPrintsItsHelp) {
  auto r = run({"task"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.outHas("Available Commands:"));
}

TEST_F(CommandTreeTest, CommaSplitAndRepeatedTagFlags) {
  initDb();
  auto r = cli({"task", "create", "--title", "写周报", "--tag", "a,b", "--tag", "a", "--no-sync"}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  auto tags = r.json()["tags"];
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0]["name"], "a");
  EXPECT_EQ(tags[1]["name"], "b");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 2);
}

TEST_F(CommandTreeTest, NegativeNumbersAreFlagValues) {
  initDb();
  auto r = cli({"task", "list", "--max-age", "-1"}, true);
  EXPECT_EQ(r.code, 0) << r.err;
  auto bad = cli({"task", "list", "--max-age", "-2"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.errHas("Error: --max-age 不接受 -2：只能是 0（强制拉取）、-1（不拉）或秒数")) << bad.err;
}

TEST_F(CommandTreeTest, JsonDocumentFollowsTheLogLines) {
  initDb();
  auto r = cli({"tag", "list"}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto logLine = r.out.find("vostrelcli bootstrap complete");
  const auto doc = r.out.find("\n[]\n");
  ASSERT_NE(logLine, std::string::npos) << r.out;
  ASSERT_NE(doc, std::string::npos) << r.out;
  EXPECT_LT(logLine, doc);
}

}  // namespace
}  // namespace vostrel::cli::testing
