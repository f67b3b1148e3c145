/*
 * Runs the installer and its helpers against small shell scripts that stand as the bundled and the
 * installed tool, each in a temporary folder. The fixture writes such a script, probes it for its
 * version or installs it into a home below that folder, and waits for the future each call
 * returns. Probe time-outs run on manual timers, so a test decides when time passes. Log lines are
 * caught through the console writer, which lets a test check both what was logged and that nothing
 * was. The version, state and PATH helpers are checked directly with tables of cases.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fmt/format.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/core_bridge/app_logger.h"
#include "app/shell/cli_installer.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using testing::waitUntil;
using Version = std::optional<std::string>;

class CliInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writer holds `this`, so TearDown has to take it away before the fixture and its `lines`
    // are gone.
    AppLogger::setConsoleWriter([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { AppLogger::setConsoleWriter(nullptr); }

  // A shell-script tool at `rel` under the temporary folder.
  std::string tool(const std::string& rel, const std::string& body) {
    const std::string p = root() + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The stream is a temporary that closes at the end of the statement: the script is complete
    // and no longer open for writing before anything runs it.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // "(build 5)" adds a number behind the version, which must not end up in the result.
  std::string versionTool(const std::string& rel, const std::string& version) {
    return tool(rel, "echo \"vostrelcli version " + version + " (build 5)\"");
  }
  std::string root() const { return dir.path().toStdString(); }

  Version probe(const std::string& path) {
    auto f = readCliVersion(path, timers);
    EXPECT_TRUE(waitUntil([&] { return f.ready(); }));
    // A probe that never ended and a tool without a version both come back empty; the EXPECT above
    // tells them apart.
    return f.ready() ? *f.result() : Version{};
  }
  void install(const std::string& bundled, const std::string& home) {
    // With an empty `home` the install path becomes "/.local/bin/vostrelcli"; the installer has to
    // stop before it writes there.
    auto f = installCliIfNeeded({bundled, home + "/.local/bin/vostrelcli", home, &timers, kCliProbeTimeoutMs});
    ASSERT_TRUE(waitUntil([&] { return f.ready(); }));
  }
  bool logged(const std::string& fragment) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(fragment) != std::string::npos; });
  }

  QTemporaryDir dir;
  testing::ManualTimers timers;
  std::vector<std::string> lines;
};

TEST_F(CliInstallerTest, VersionProbeTakesTheFirstTripleOfOutputThenErrors) {
  struct Case {
    const char* name;
    std::string body;
    Version version;
  };
  // Standard output wins even when standard error was written first: "x 2.2.2" on errors and "y
  // 1.1.1" on output give 1.1.1. A non-zero exit voids a version that was printed, and two parts,
  // as in "1.2", are no version.
  const Case cases[] = {
      {"words around the version", "echo 'vostrelcli version 1.4.2 (build 5) 9.9.9'", "1.4.2"},
      {"only on standard error", "echo 'v3.0.1' >&2", "3.0.1"},
      {"output before errors", "echo 'x 2.2.2' >&2; echo 'y 1.1.1'", "1.1.1"},
      {"non-zero exit", "echo 1.2.3; exit 2", std::nullopt},
      {"no triple", "echo 'version 1.2'", std::nullopt},
      {"asks for the version", "[ \"$1\" = version ] && echo 4.5.6", "4.5.6"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case gets its own script, t0, t1 and so on, so no case runs the text of another.
    EXPECT_EQ(probe(tool(fmt::format("t{}", i++), c.body)), c.version) << c.name;
  }
  EXPECT_EQ(probe(root() + "/missing"), Version{});
  // Written without the execute bit: the version must come from running the file, so its readable
  // "1.2.3" doesn't count.
  const std::string notRunnable = root() + "/plain";
  std::ofstream(notRunnable) << "1.2.3\n";
  EXPECT_EQ(probe(notRunnable), Version{});
}

TEST_F(CliInstallerTest, AHangingToolIsKilledAtTheTimeOut) {
  auto f = readCliVersion(tool("hang", "sleep 30; echo 1.0.0"), timers);
  // The 50 ms pass in real time only. The probe's clock stands still until advance() moves it by
  // the whole time-out, so the future must still be open here.
  QTest::qWait(50);
  EXPECT_FALSE(f.ready());
  timers.advance(kCliProbeTimeoutMs);
  ASSERT_TRUE(waitUntil([&] { return f.ready(); }));
  // A killed tool gives an empty version, not an error or a future left open.
  EXPECT_EQ(*f.result(), Version{});
}

TEST(CliVersionTest, PartsCompareAsNumbersWithMissingOnesAsZero) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  for (const Case& c : {Case{"1.2", "1.2.0", 0}, Case{"1.2.9", "1.2.10", -1}, Case{"2.0.0", "1.9.9", 1},
                        Case{"1.2.3-rc1", "1.2.31", 0}, Case{"1.x.3", "1.0.3", 0}, Case{"", "0.0.0", 0},
                        Case{"1.2.3.1", "1.2.3", 1}}) {
    const int r = compareVersions(c.a, c.b);
    // Brings the result down to -1, 0 or 1: callers may rely on its sign, not on its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(CliVersionTest, InstallStateByInstalledVersion) {
  struct Case {
    Version installed;
    CliInstallState state;
  };
  // The flag is true where there is something to install: no version, an empty one, or an older
  // one. As text "1.2.9" would sort above "1.2.10", so this row also proves the comparison by
  // number. An equal or newer tool gives false and shows its own version.
  for (const Case& c : {Case{std::nullopt, {true, "未安装", std::nullopt}}, Case{"", {true, "未安装", std::nullopt}},
                        Case{"1.2.9", {true, "更新 v1.2.9 → v1.2.10", "1.2.9"}},
                        Case{"1.2.10", {false, "已安装 v1.2.10", "1.2.10"}},
                        Case{"2.0.0", {false, "已安装 v2.0.0", "2.0.0"}}}) {
    EXPECT_EQ(resolveCliInstallState("1.2.10", c.installed), c.state) << c.installed.value_or("(none)");
  }
}

TEST_F(CliInstallerTest, PathEntriesMatchAsTextAndOtherCopiesShadowTheInstalledOne) {
  const std::string home = root() + "/home";
  const std::string bin = home + "/.local/bin";
  const std::string installed = versionTool("home/.local/bin/vostrelcli", "1.0.0");
  const std::string old = versionTool("opt/bin/vostrelcli", "0.9.0");
  const std::string opt = root() + "/opt/bin";
  struct Case {
    const char* name;
    std::string path;
    bool onPath;
    std::vector<std::string> found;
    Version foreign;
  };
  // Entries are compared as text. `bin` with a trailing slash names the same folder but isn't
  // taken as `bin`, and the path built from it, with "//", counts as a foreign copy. In "old copy
  // first" the empty entry between the colons is skipped and the second `opt` adds no second find.
  // An old copy is reported whether it stands before or after the installed one.
  const Case cases[] = {
      {"empty", "", false, {}, std::nullopt},
      {"installed only", "/usr/bin:" + bin, true, {installed}, std::nullopt},
      {"trailing slash is another entry", bin + "/", false, {bin + "//vostrelcli"}, bin + "//vostrelcli"},
      {"old copy first", opt + "::" + bin + ":" + opt, true, {old, installed}, old},
      {"old copy after", bin + ":" + opt, true, {installed, old}, old},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isLocalBinOnPath(bin, c.path), c.onPath) << c.name;
    const auto found = probeExistingClis(c.path);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(findForeignCliOnPath(found, installed, c.path), c.foreign) << c.name;
  }
}

TEST_F(CliInstallerTest, InstallsAMissingOrOlderToolAndKeepsANewerOne) {
  struct Case {
    const char* name;
    Version installed;
    const char* bundled;
    const char* after;
  };
  const Case cases[] = {
      {"none installed", std::nullopt, "1.2.10", "1.2.10"},
      {"older installed", "1.2.9", "1.2.10", "1.2.10"},
      {"newer installed", "2.0.0", "1.9.9", "2.0.0"},
      {"equal installed", "1.0.0", "1.0.0", "1.0.0"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Both lines use the same number; only the next one moves it on. The home isn't created here,
    // so with none installed the installer has to make the folders itself.
    const std::string home = root() + fmt::format("/h{}", i);
    const std::string bundled = versionTool(fmt::format("app{}/vostrelcli", i++), c.bundled);
    // versionTool takes a path relative to the root, so the root and its slash are cut off again.
    if (c.installed) versionTool(home.substr(root().size() + 1) + "/.local/bin/vostrelcli", *c.installed);
    install(bundled, home);
    const std::string target = home + "/.local/bin/vostrelcli";
    // Runs what is now at the target, so the case proves a working tool and not just a file that
    // exists.
    EXPECT_EQ(probe(target), Version(c.after)) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0755u) << c.name;
    // One entry in the folder means the tool alone: a temporary file left by the copy would make
    // it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home + "/.local/bin"), {}), 1) << "no temporary left";
  }
  // Neither an install nor a skipped one writes a log line; lines are for trouble.
  EXPECT_TRUE(lines.empty());
}

TEST_F(CliInstallerTest, AnEmptyHomeOrAMissingBundledToolInstallsNothing) {
  const std::string bundled = versionTool("app/vostrelcli", "1.0.0");
  install(bundled, "");
  // The whole message is compared, with both paths. The future still completes, as install()
  // checks.
  EXPECT_TRUE(logged("[DesktopInstaller] HOME 未设置，跳过 vostrelcli 安装 (bundledPath=" + bundled +
                     ", installPath=/.local/bin/vostrelcli)"));
  // Cleared so that the empty check below speaks for the second install alone.
  lines.clear();
  install(root() + "/nowhere/vostrelcli", root() + "/h");
  // A missing bundled tool is found out before any folder is made, and passes without a log line.
  EXPECT_FALSE(std::filesystem::exists(root() + "/h/.local/bin"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(CliInstallerTest, AFailedCopyIsLoggedAndTheStartGoesOn) {
  const std::string bundled = versionTool("app/vostrelcli", "1.0.0");
  const std::string home = root() + "/h";
  std::filesystem::create_directories(home + "/.local");
  // A plain file takes the folder's name, so the folder can't be made and the copy must fail. The
  // future still has to complete, with the error only in the log.
  std::ofstream(home + "/.local/bin") << "a file where the folder should be";
  install(bundled, home);
  EXPECT_TRUE(logged("[DesktopInstaller] install vostrelcli failed: "));
}

}  // namespace
}  // namespace vostrel::app
