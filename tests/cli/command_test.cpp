// The command tree: argument rules, required flags, unknown input, help,
// hidden commands, the alias, version output and exit codes.
#include <filesystem>

#include "cli/command.h"
#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

// Exercises the command line at two depths. The first tests call CheckArgs and ParseCommandLine
// directly on hand-made input, so no process state or database is involved. The rest go through
// the CliTest fixture, whose run and cli hand back an exit code, standard output and standard
// error to compare. Many tests are tables walked by one loop that streams the failing words into
// the message. Tests that need a database call initDb first; those asserting that no file appears
// leave that call out. Expected texts are literal, so rewording a message or help page in the tool
// means changing it here too.
struct ArgCase {
  ArgRule rule;
  size_t count;
  // nullopt stands for an accepted count. The whole optional is compared, so an accepted case
  // fails on any message and a refused one fails when none comes back.
  std::optional<std::string> message;
};

// The cases lie on both sides of the bounds: ExactArgs is tried with too few (0 for 1), too many
// (3 for 2) and the right number. NoArgs is worded like an exact count of 0.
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
  // The tree is local and built anew for each line, so cases share nothing. Whatever the outcome
  // refers to in it has to be turned into text before the return.
  Command root;
  root.use = "root";
  auto group = std::make_unique<Command>();
  group->use = "group";
  // The alias is a way in, not a second name: `g leaf` is expected to print as "root group leaf".
  group->aliases = {"g"};
  auto leaf = std::make_unique<Command>();
  // Expected paths read "root group leaf", so the first word of use is the command's name and
  // "<ref>" is not part of it.
  leaf->use = "leaf <ref>";
  leaf->flags = {{"x", FlagType::String, "", "x"}};
  // The body does nothing because the helper looks at the parse alone. Having a run still matters:
  // the bare group, which has none, is expected to give help, while leaf without arguments is not.
  leaf->run = [](Invocation&) -> base::Status { return {}; };
  auto other = std::make_unique<Command>();
  other->use = "other";
  // Copied while leaf still owns its command; after the std::move below, leaf must not be
  // dereferenced. For the same reason the group gets both children before it is itself moved into
  // root.
  other->run = leaf->run;
  group->add(std::move(leaf));
  group->add(std::move(other));
  auto solo = std::make_unique<Command>();
  solo->use = "solo";
  solo->run = [](Invocation&) -> base::Status { return {}; };
  root.add(std::move(group));
  root.add(std::move(solo));
  // The types decide what happens to the next word. In `group --json leaf` the Bool leaves leaf to
  // be read as a command, while in `--db a group` the String takes a as its value.
  const std::vector<FlagSpec> persistent = {{"db", FlagType::String, "", "db"}, {"json", FlagType::Bool, "", "json"}};
  ParseOutcome o = ParseCommandLine(root, persistent, line);
  // No case expects "?", so a missing command shows up as a failed comparison instead of a null
  // dereference.
  std::string out = o.inv.cmd ? o.inv.cmd->path() : "?";
  for (const auto& a : o.inv.args) out += " [" + a + "]";
  // Flags whose changed is false are left out, so a case lists just what its line sets. They print
  // in the container's own iteration order, which a case with two flags relies on: json=1 before
  // x=v. A switch prints its on state as 1 or 0.
  for (const auto& [name, v] : o.inv.flags)
    if (v.changed) out += " " + name + "=" + (name == "json" ? std::to_string(v.on) : v.text);
  if (o.help) out += " help";
  // The error is added to the path instead of replacing it, so a case also pins which command the
  // parser had reached when it refused the line.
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
  // In `g leaf other solo --x group`, g leads to group and leaf is its child; leaf has no
  // children, so other and solo become arguments, and group is the value of --x. When --db is
  // given three times, the last value, c, stays. In `group --bogus leaf` the error names leaf,
  // although the bad flag stands before it. After `--`, leaf is a plain word and no longer selects
  // a command.
  const std::vector<Case> cases = {
      {{"group", "leaf", "#1", "--db", "a"}, "root group leaf [#1] db=a"},
      {{"--db", "a", "group", "leaf", "#1"}, "root group leaf [#1] db=a"},
      {{"group", "--json", "leaf", "#1", "--x", "v"}, "root group leaf [#1] json=1 x=v"},
      {{"--db", "a", "group", "--db", "b", "leaf", "--db", "c"}, "root group leaf db=c"},
      {{"--db", "a", "g", "leaf"}, "root group leaf db=a"},
      {{"g", "leaf", "other", "solo", "--x", "group"}, "root group leaf [other] [solo] x=group"},
      {{"solo", "group", "leaf"}, "root solo [group] [leaf]"},
      {{"group", "solo"},
       "root group error: 未知命令 \"solo\"（root group 下没有这个命令）\n\n运行 root group --help 查看可用的命令"},
      {{"group", "leaf", "--bogus"}, "root group leaf error: 未知的旗标 --bogus（root group leaf 没有这个旗标）"},
      {{"group", "--bogus", "leaf"}, "root group leaf error: 未知的旗标 --bogus（root group leaf 没有这个旗标）"},
      {{"group", "leaf", "--db"}, "root group leaf error: --db 缺少取值"},
      {{"group", "leaf", "-h"}, "root group leaf help"},
      {{"-h", "group", "leaf"}, "root group leaf help"},
      {{"group"}, "root group help"},
      {{}, "root help"},
      {{"group", "--", "leaf", "--json"},
       "root group error: 未知命令 \"leaf\"（root 下没有这个命令）\n\n运行 root --help 查看可用的命令"},
      {{"group", "leaf", "--", "--json"}, "root group leaf [--json]"},
      {{"group", "leaf", "a", "++", "--json"}, "root group leaf [a] json=1"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& w : c.line) line += " " + w;
    // parsed(...) is the helper above; c.parsed is the case's expected text.
    EXPECT_EQ(parsed(c.line), c.parsed) << line;
  }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CommandTreeTest : public CliTest {};

// The database path is passed but initDb is not called, so a file at that path after a run would
// show that the command got further than the parser.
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
      {{"task", "list", "--bogus"}, "Error: 未知的旗标 --bogus（vostrelcli task list 没有这个旗标）"},
      {{"task", "list", "--limit", "ten"}, "Error: --limit 的取值 \"ten\" 不是整数"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // Appending --db works here because no case ends in a flag still waiting for its value or in a
    // bare `--`.
    args.insert(args.end(), {"--db", db()});
    auto r = run(args);
    EXPECT_EQ(r.code, 1) << c.message;
    // rfind with position 0 is a prefix test. The message must be the very first thing on standard
    // error, with no log line ahead of it, and the newline keeps a longer message from passing.
    EXPECT_EQ(r.err.rfind(c.message + "\n", 0), 0u) << r.err;
    EXPECT_TRUE(r.errHas("Usage:")) << r.err;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_FALSE(std::filesystem::exists(db())) << c.message;
  }
}

// A mistyped command or flag is answered with what it most likely meant, in
// one short block on standard error: no usage dump, nothing on standard
// output, exit code 1; `help` of an unknown topic is the same mistake.
TEST_F(CommandTreeTest, MistypedNamesGetASuggestion) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "frobnicate" resembles no command, so its block has no suggestion but keeps the closing hint.
  // The hint names the level where the lookup failed, `vostrelcli task` rather than the root.
  const Case cases[] = {
      {{"tsk"},
       "Error: 未知命令 \"tsk\"（vostrelcli 下没有这个命令）\n\n你是不是想输入：\n  vostrelcli task\n\n"
       "运行 vostrelcli --help 查看可用的命令\n"},
      {{"help", "tsk"},
       "Error: 未知命令 \"tsk\"（vostrelcli 下没有这个命令）\n\n你是不是想输入：\n  vostrelcli task\n\n"
       "运行 vostrelcli --help 查看可用的命令\n"},
      {{"task", "updat", "#1"},
       "Error: 未知命令 \"updat\"（vostrelcli task 下没有这个命令）\n\n你是不是想输入：\n  vostrelcli task update\n\n"
       "运行 vostrelcli task --help 查看可用的命令\n"},
      {{"help", "task", "frobnicate"},
       "Error: 未知命令 \"frobnicate\"（vostrelcli task 下没有这个命令）\n\n运行 vostrelcli task --help "
       "查看可用的命令\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // For a flag, the usage follows the suggestion, so just the start of standard error is compared.
  auto flag = run({"task", "list", "--stauts", "done"});
  EXPECT_EQ(flag.code, 1);
  EXPECT_EQ(
      flag.err.rfind("Error: 未知的旗标 --stauts（vostrelcli task list 没有这个旗标）\n\n你是不是想输入：\n  --status\n"
                     "Usage:\n",
                     0),
      0u)
      << flag.err;
  // An unfinished name counts as close too: --ti lacks three letters of --title and still gets it
  // suggested.
  auto prefix = run({"task", "create", "--ti", "x"});
  EXPECT_TRUE(prefix.errHas("你是不是想输入：\n  --title\n")) << prefix.err;
}

// An error of the command itself is its one line: no usage after it.
TEST_F(CommandTreeTest, ACommandsOwnErrorIsOneLineWithoutUsage) {
  initDb();
  auto r = cli({"task", "get", "#99"}, true);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // Cutting from "Error: " drops log lines in front, and comparing the whole remainder proves that
  // nothing follows. Were the marker missing, substr would throw and fail the test.
  EXPECT_EQ(r.err.substr(r.err.find("Error: ")), "Error: 找不到 #99\n");
}

// Bad values are refused before anything is written, with a message that
// names the flag and what it takes; only a mistake in the command line
// itself brings the usage along.
TEST_F(CommandTreeTest, BadFlagValuesAreRefusedPerCommand) {
  initDb();
  // The update, get and comment cases need a task that exists; otherwise a refusal could come from
  // the missing task instead of the bad value.
  const std::string uuid = createTask("已有");
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // True where the text cannot be read as the flag's type or the value is missing, as with "abc"
    // or "1e400". False where it reads well but the command rejects it, as with priority 9, points
    // 11 or an unknown status.
    bool usage;
  };
  auto range = [&](const std::string& v) {
    return "--priority " + v + " 超出范围：可选 0（未设）、1（低）、2、3、4（紧急）";
  };
  // Several values are well formed yet impossible: 2025-02-30 has the right shape but no such day
  // exists, and 1e400 is beyond the largest double, about 1.8e308. Priority -1 is refused for its
  // range, which shows that a word with a leading dash was taken as the value.
  const Case cases[] = {
      {{"task", "create", "--title", "x", "--priority", "9"}, range("9"), false},
      {{"task", "create", "--title", "x", "--priority", "99"}, range("99"), false},
      {{"task", "create", "--title", "x", "--priority", "-1"}, range("-1"), false},
      {{"task", "create", "--title", "x", "--priority", "high"}, "--priority 的取值 \"high\" 不是整数", true},
      {{"task", "create", "--title", ""}, "--title 不能为空（去首尾空白后为空）", false},
      {{"task", "create", "--title", "   "}, "--title 不能为空（去首尾空白后为空）", false},
      {{"task", "create", "--title", "x", "--points", "abc"}, "--points 的取值 \"abc\" 不是数字", true},
      {{"task", "create", "--title", "x", "--points", "11"}, "--points 11 超出范围：取值 0 ~ 10（人天）", false},
      {{"task", "create", "--title", "x", "--due", "2025-02-30"},
       "--due 的取值无法解析：\"2025-02-30\"（要 YYYY-MM-DD 或 RFC3339）",
       false},
      {{"task", "create", "--title"}, "--title 缺少取值", true},
      {{"task", "update", uuid, "--status", "finished"},
       "--status \"finished\" 不合法：可选 todo / in_progress / done / discard",
       false},
      {{"task", "update", uuid, "--points", "1e400"}, "--points 的取值 \"1e400\" 超出数值范围", true},
      {{"task", "list", "--limit", "abc"}, "--limit 的取值 \"abc\" 不是整数", true},
      {{"task", "list", "--limit", "99999999999999999999"},
       "--limit 的取值 \"99999999999999999999\" 超出整数范围",
       true},
      {{"task", "list", "--offset", "-1"}, "--offset -1 不合法：不能小于 0", false},
      {{"task", "search", "已有", "--offset", "-3"}, "--offset -3 不合法：不能小于 0", false},
      {{"task", "list", "--max-age", "soon"}, "--max-age 的取值 \"soon\" 不是整数", true},
      {{"task", "get", uuid, "--max-age", "-5"}, "--max-age 不接受 -5：只能是 0（强制拉取）、-1（不拉）或秒数", false},
      {{"task", "comment", "list", uuid, "--limit", "1.5"}, "--limit 的取值 \"1.5\" 不是整数", true},
      {{"task", "list", "--json=maybe"}, "--json 的取值 \"maybe\" 不是开关值：只收 true 或 false", true},
      {{"sync", "--limit", "x"}, "--limit 的取值 \"x\" 不是整数", true},
      {{"tag", "suggest", "--limit", "many"}, "--limit 的取值 \"many\" 不是整数", true},
  };
  // Taken after createTask, so the baseline already includes that task.
  const int64_t before = count("SELECT COUNT(*) FROM tasks");
  for (const auto& c : cases) {
    std::string line;
    for (const auto& w : c.args) line += " " + w;
    // The database first: a flag left without its value ends the line.
    std::vector<std::string> args{"--db", db()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.code, 1) << line;
    EXPECT_EQ(r.out, "") << line;
    // Searched for rather than expected at position 0, since log lines may come first on standard
    // error.
    const auto at = r.err.find("Error: ");
    // Must be fatal: substr with npos as its start would throw.
    ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(r.err.substr(at, r.err.find('\n', at) - at), "Error: " + c.message) << line;
    // Checked in both directions, so a usage text that appears where it should not fails as well.
    EXPECT_EQ(r.errHas("Usage:"), c.usage) << line;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), before);
  // 4 is the top of the allowed range, so this catches a bound that is off by one. It adds a row
  // and therefore has to come after the count comparison.
  auto edge = cli({"task", "create", "--title", "紧急", "--priority", "4", "--no-sync"}, true);
  ASSERT_EQ(edge.code, 0) << edge.err;
  EXPECT_EQ(edge.json()["priority"], 4);
}

TEST_F(CommandTreeTest, VersionNeedsNoDatabaseAndPrintsThreeKeysInOrder) {
  // Neither --db nor initDb is used. Comparing the full text pins the key order, the two-space
  // indent and the final newline.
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
  // The last, empty list is the tool called with no words, which is also expected to print
  // something and exit with 0. The vector type is spelled out because it cannot be deduced from
  // the nested braces.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"help"}, {"help", "task", "create"}, {"completion", "bash"}, {"task", "--help"}, {}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
  }
  // One check after the loop is enough, since a file created by any of the runs would still be
  // there.
  EXPECT_FALSE(std::filesystem::exists(home_.file(".vostrel/vostrel.db")));
}

TEST_F(CommandTreeTest, HelpListsCommandsButHidesTheGuard) {
  auto r = run({"--help"});
  EXPECT_TRUE(r.outHas("vostrelcli exposes Vostrel's task management"));
  EXPECT_TRUE(r.outHas("  teammate    管理协作成员花名册"));
  EXPECT_TRUE(r.outHas("--cfg-file string"));
  EXPECT_TRUE(r.outHas("--env string"));
  EXPECT_TRUE(r.outHas("(default \"alpha\")"));
  // Searches the entire page, so the word may not turn up in a description or example either.
  EXPECT_FALSE(r.outHas("guard"));
  auto task = run({"help", "task"});
  EXPECT_TRUE(task.outHas("  delete      Delete a task"));
  EXPECT_TRUE(task.outHas("Global Flags:"));
  auto rm = run({"tag", "rm", "--help"});
  EXPECT_TRUE(rm.outHas("Aliases:\n  rm, delete"));
  EXPECT_TRUE(rm.outHas("vostrelcli tag rm <name> [flags]"));
}

// Each line is a behaviour another test pins: numbers for tasks made offline
// (output_test), plain words as one substring and the language's scope
// (search_scope_test), the guard's hidden check (guard_test).
TEST_F(CommandTreeTest, HelpPagesSayWhatTheCommandsDo) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> says;
    std::vector<std::string> never;
  };
  // Some texts contain a line break, so rewrapping the help page breaks a case even when the
  // wording stays the same.
  const Case cases[] = {
      {{"task", "create"},
       {"连不上云端时，还在等编号的\n任务当场拿到本地编号", "--no-sync 不联网：从未推送过的任务这时可能还没有编号，显示 #- 与它的 uuid"},
       {"新任务默认不在本地发号", "显示 #- 并给出提示"}},
      {{"task", "list"},
       {"- 只有普通词：整串（空格也算在内）作为一个子串", "按查询语言读，\n  空格分隔的词默认 AND"},
       {"查询语法与 App 搜索框同一套：空格分隔的词默认 AND"}},
      {{"task", "search"}, {"`task search 周 报` 找的是「周 报」，不是「周报」"}, {}},
      {{"guard"}, {"Usage:\n  vostrelcli guard [command]\n", "vostrelcli guard check"}, {}},
  };
  for (const auto& c : cases) {
    auto args = c.command;
    args.push_back("--help");
    auto r = run(args);
    EXPECT_EQ(r.code, 0) << c.command[0];
    for (const auto& text : c.says) EXPECT_TRUE(r.outHas(text)) << text << "\n" << r.out;
    for (const auto& text : c.never) EXPECT_FALSE(r.outHas(text)) << text << "\n" << r.out;
  }
}

// Each listing shows a command by its name and short help, word for word.
TEST_F(CommandTreeTest, ListingsShowEachCommandsShortHelp) {
  struct Case {
    // Empty means the root's own listing.
    std::vector<std::string> group;
    std::string name, shortHelp;
  };
  const Case cases[] = {
      {{}, "export", "Export one or more tasks to JSON (zip for multiple)"},
      {{}, "initVostrel", "Initialize a Vostrel database at the default or specified path"},
      {{}, "migrate", "Merge an offline vostrel.db into this (online) database"},
      {{}, "repair", "Repair local data problems"},
      {{}, "sync", "Sync local tasks with the cloud (push then pull)"},
      {{}, "tag", "Manage tags"},
      {{}, "task", "Manage tasks"},
      {{}, "version", "Print version information"},
      {{"task"}, "create", "Create a new task"},
      {{"task"}, "update", "Update a task's points, title, description, status or dates"},
      {{"task"}, "delete", "Delete a task (soft-delete; cascades to its live subtree)"},
      {{"task"}, "move", "Move one or more tasks under a new parent"},
      {{"task"}, "dep", "Manage task dependencies"},
      {{"tag"}, "list", "List all tags"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.group;
    args.push_back("--help");
    auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Rebuilds the name column: two spaces, then the name padded to 12. "task" gets 8 spaces and
    // "initVostrel", 11 letters long, gets 1. Names of 12 or more also get 1, as the unsigned
    // subtraction would otherwise give 0 or wrap around. The leading newline ties the match to the
    // start of a line.
    const std::string line = "\n  " + c.name + std::string(c.name.size() < 12 ? 12 - c.name.size() : 1, ' ');
    const auto at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << c.name << " in\n" << r.out;
    const auto text = at + line.size();
    // Reads up to the end of the line, so extra words or different padding fail too.
    EXPECT_EQ(r.out.substr(text, r.out.find('\n', text) - text), c.shortHelp) << c.name;
  }
}

TEST_F(CommandTreeTest, TagDeleteIsAnAliasOfRm) {
  initDb();
  // The tag does not exist, so the complaint about it proves that `delete` reached the tag lookup
  // instead of being refused as an unknown command.
  auto r = cli({"tag", "delete", "nosuch"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("Error: 标签 \"nosuch\" 不存在（`vostrelcli tag list` 可查看现有标签）")) << r.err;
}

TEST_F(CommandTreeTest, ArgumentsAfterDoubleDashArePositionalEvenWithALeadingDash) {
  initDb();
  // --db has to stand before `--`, because everything after that is positional. Were -abc still
  // read as a flag, the error would be about an unknown flag and not a missing task.
  auto r = run({"task", "get", "--db", db(), "--", "-abc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.errorLine(), "Error: task get 找不到任务 -abc");
}

TEST_F(CommandTreeTest, GroupWithoutSubcommandPrintsItsHelp) {
  // A group named alone counts as a request for help, not a mistake, hence exit code 0 without a
  // database.
  auto r = run({"task"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.outHas("Available Commands:"));
}

TEST_F(CommandTreeTest, CommaSplitAndRepeatedTagFlags) {
  initDb();
  // The tags arrive as a, b and a again. The repeat must vanish both from the task's list and from
  // the tags table, which therefore holds 2 rows.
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
  // -2 is also taken as the flag's value; it is the command's own range that refuses it, as the
  // message shows.
  auto bad = cli({"task", "list", "--max-age", "-2"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.errHas("Error: --max-age 不接受 -2：只能是 0（强制拉取）、-1（不拉）或秒数")) << bad.err;
}

// Log lines go to standard error: standard output holds the document alone.
TEST_F(CommandTreeTest, JsonDocumentStandsAloneAndTheLogLinesGoToStandardError) {
  initDb();
  auto r = cli({"tag", "list"}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  // A new database has no tags, so the whole output is an empty array and any stray log line would
  // break the equality. The check on standard error shows that logging did take place.
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_TRUE(r.errHas("vostrelcli bootstrap complete")) << r.err;
}

}  // namespace
}  // namespace vostrel::cli::testing
