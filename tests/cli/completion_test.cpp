// The generated completion scripts, asked for completions the way a shell
// asks: bash loads the script, gets the words typed so far and calls the
// completion function.
#include <cstdio>
#include <fstream>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

class CompletionTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    auto r = run({"completion", "bash"});
    ASSERT_EQ(r.code, 0) << r.err;
    script_ = home_.file("vostrelcli.bash");
    std::ofstream(script_) << r.out;
  }

  // What the completion function offers for the words (the last one is the
  // word being completed), one per line, in bash's order.
  std::string complete(const std::vector<std::string>& words) {
    std::string array;
    for (const auto& w : words) array += " " + quoted(w);
    const std::string body = "source " + quoted(script_) + "; COMP_WORDS=(vostrelcli" + array +
                             "); COMP_CWORD=" + std::to_string(words.size()) +
                             "; _vostrelcli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    return shell("bash --norc --noprofile -c " + quoted(body));
  }

  static std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  static std::string shell(const std::string& cmd) {
    std::string out;
    FILE* f = ::popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
    return out;
  }

  std::string script_;
};

TEST_F(CompletionTest, BashCompletesEveryLevelAndTheValuesOfEnumeratedFlags) {
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  const Case cases[] = {
      {{"ta"}, "tag\ntask\n"},
      {{"task", "u"}, "update\n"},
      {{"task", "tag", ""}, "add\nremove\n"},
      {{"task", "dep", "a"}, "add\n"},
      {{"--db", "x.db", "task", "comment", "l"}, "list\n"},
      {{"task", "list", "--st"}, "--status\n"},
      {{"task", "create", "--pri"}, "--priority\n"},
      {{"task", "update", "#1", "--status", "d"}, "done\ndiscard\n"},
      {{"task", "update", "#1", "--status", "=", "in"}, "in_progress\n"},
      {{"task", "create", "--title", "t", "--priority", ""}, "0\n1\n2\n3\n4\n"},
      {{"--env", "p"}, "prod\n"},
      {{"tag", "de"}, "delete\n"},
      {{"tag", "delete", "--j"}, "--json\n"},
      {{"help", "ta"}, "tag\ntask\n"},
      {{"sync", "--st"}, "--status\n"},
      // A switch takes no value: the next word is a command's again.
      {{"sync", "--status", ""}, "\n"},
      {{"migrate", "--primary", ""}, "local\ncloud\n"},
      {{"completion", "f"}, "fish\n"},
      // The hidden guard is not offered.
      {{"gu"}, "\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& w : c.words) line += " " + w;
    EXPECT_EQ(complete(c.words), c.offered) << line;
  }
}

TEST_F(CompletionTest, EveryShellGetsAScriptThatParses) {
  EXPECT_EQ(shell("bash -n " + quoted(script_)), "");
  auto zsh = run({"completion", "zsh"});
  ASSERT_EQ(zsh.code, 0);
  EXPECT_EQ(zsh.out.rfind("#compdef vostrelcli\n", 0), 0u);
  EXPECT_NE(zsh.out.find("complete -F _vostrelcli vostrelcli"), std::string::npos);
  auto fish = run({"completion", "fish"});
  ASSERT_EQ(fish.code, 0);
  EXPECT_NE(fish.out.find("complete -c vostrelcli -f -n '__vostrelcli_at \"task update\"' -l status -x -a "
                          "'todo in_progress done discard'"),
            std::string::npos)
      << fish.out;
  EXPECT_NE(fish.out.find("complete -c vostrelcli -f -n '__vostrelcli_at \"task\"' -a 'create'"), std::string::npos);
  // The other shells check their scripts where they are installed.
  for (const auto& [shellName, text] : {std::pair<std::string, std::string>{"zsh", zsh.out}, {"fish", fish.out}}) {
    if (shell("command -v " + shellName).empty()) continue;
    const std::string file = home_.file("vostrelcli." + shellName);
    std::ofstream(file) << text;
    EXPECT_EQ(shell(shellName + " -n " + quoted(file)), "") << shellName;
  }
}

}  // namespace
}  // namespace vostrel::cli::testing
