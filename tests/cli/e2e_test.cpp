// The built binary as a user runs it: a throw-away HOME, a scrubbed
// environment, standard input that is not a terminal, JSON read back.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

struct Proc {
  int code = -1;
  std::string out;
};

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class BinaryTest : public ::testing::Test {
 protected:
  Proc run(const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in = home_.file("stdin");
    std::ofstream(in) << input;
    std::string cmd =
        "env -i HOME=" + shellQuote(home()) + " PATH=/usr/bin:/bin TZ=Asia/Shanghai " + shellQuote(VOSTRELCLI_PATH);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    cmd += " <" + shellQuote(in) + " 2>" + shellQuote(home_.file("stderr"));
    Proc p;
    FILE* f = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) p.out.append(buf.data(), n);
    const int status = ::pclose(f);
    p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return p;
  }
  // The binary on a pseudo-terminal: standard input is a terminal, `input` is typed.
  Proc runOnTerminal(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argvText{VOSTRELCLI_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    const std::string homeVar = "HOME=" + home();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : argvText) argv.push_back(a.data());
      argv.push_back(nullptr);
      char* envp[] = {const_cast<char*>(homeVar.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                      const_cast<char*>("TZ=Asia/Shanghai"), nullptr};
      ::execve(argv[0], argv.data(), envp);
      ::_exit(127);
    }
    Proc p;
    if (pid < 0) return p;
    (void)!::write(master, input.data(), input.size());
    std::array<char, 4096> buf{};
    while (true) {
      const ssize_t n = ::read(master, buf.data(), buf.size());
      if (n <= 0) break;  // EIO once the child has closed the terminal
      p.out.append(buf.data(), static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return p;
  }
  std::string err() {
    std::ifstream f(home_.file("stderr"));
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  static nlohmann::json doc(const std::string& out) {
    RunResult r;
    r.out = out;
    return r.json();
  }
  std::string home() const { return home_.path().string(); }
  sqlite::testing::TempDir home_;
};

TEST_F(BinaryTest, ScriptedSessionOnAFreshHome) {
  auto version = run({"version", "--json"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(doc(version.out).contains("buildTime"));

  auto missing = run({"task", "list"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(err().find("database not found at " + home() + "/.vostrel/vostrel.db"), std::string::npos) << err();

  EXPECT_EQ(run({"initVostrel"}).code, 0) << err();
  auto created = run({"task", "create", "--title", "端到端", "--no-sync", "--require-sync", "--json"});
  EXPECT_EQ(created.code, 3) << err();
  const auto task = doc(created.out);
  EXPECT_EQ(task["sync"]["state"], "pending");

  auto listed = run({"task", "list", "--json"});
  EXPECT_EQ(listed.code, 0) << err();
  const auto tasks = doc(listed.out)["tasks"];
  ASSERT_EQ(tasks.size(), 2u) << "the task and its Inbox root";
  EXPECT_TRUE(tasks[0]["uuid"] == task["uuid"] || tasks[1]["uuid"] == task["uuid"]);

  auto bad = run({"tag", "rm"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(err().rfind("Error: accepts 1 arg(s), received 0\nUsage:", 0), 0u) << err();

  auto guard = run({"guard", "check"}, R"({"tool_name":"Read","tool_input":{"file_path":"~/.vostrel/vostrel.db"}})");
  EXPECT_EQ(guard.code, 0);
  EXPECT_NE(guard.out.find("\"permissionDecision\":\"deny\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home() + "/.vostrel/vostrel.db-wal") &&
               std::filesystem::file_size(home() + "/.vostrel/vostrel.db-wal") > 0)
      << "the exit checkpoint truncates the log";
}

TEST_F(BinaryTest, MissingDatabasePromptOnATerminal) {
  const std::string db = home() + "/.vostrel/vostrel.db";
  auto declined = runOnTerminal({"task", "list"}, "n\n");
  EXPECT_EQ(declined.code, 1);
  EXPECT_NE(declined.out.find("📂 数据库不存在: " + db), std::string::npos) << declined.out;
  EXPECT_NE(declined.out.find("请运行 vostrelcli initVostrel 初始化数据库"), std::string::npos) << declined.out;
  EXPECT_EQ(declined.out.find("Error:"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(db));

  auto accepted = runOnTerminal({"task", "list"}, "\n");
  EXPECT_EQ(accepted.code, 0) << accepted.out;
  EXPECT_NE(accepted.out.find("✅ 数据库已初始化: " + db), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(db));
}

}  // namespace
}  // namespace vostrel::cli::testing
