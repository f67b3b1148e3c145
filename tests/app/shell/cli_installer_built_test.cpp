// The installer over the tool this build made: it prints the version the build stamped into
// it, so a build from source installs and updates it like a released one.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/cli_installer.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"
#include "tests/support/built_path.h"

namespace vostrel::app {
namespace {

// The sanitized tool is some 80 MB: compared in large blocks.
bool sameContent(const std::string& a, const std::string& b) {
  // Binary mode keeps the bytes as they are, and a file that can't be opened counts as different.
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    // The last block is usually short, so gcount tells how much of it is new. Unequal counts mean
    // unequal lengths, and memcmp looks only at the bytes just read.
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0)
      return false;
  }
  // A failed read ends the loop: both at end of file is a match, while a read error on either side
  // is not.
  return x.eof() && y.eof();
}

class BuiltCliInstallTest : public ::testing::Test {
 protected:
  std::optional<std::string> versionOf(const std::string& path) {
    auto f = readCliVersion(path, timers);
    // Nothing here advances the manual timers, so this wait of 60000 ms in real time is the bound
    // for a slow start of the tool.
    EXPECT_TRUE(testing::waitUntil([&] { return f.ready(); }, 60000)) << path;
    return f.ready() ? *f.result() : std::nullopt;
  }
  void install(const std::string& home) {
    auto f = installCliIfNeeded({vostrel::testing::BuiltPath(VOSTRELCLI_PATH), home + "/.local/bin/vostrelcli", home,
                                 &timers, kCliProbeTimeoutMs});
    // A failed ASSERT leaves only this helper; the test body goes on to its own checks.
    ASSERT_TRUE(testing::waitUntil([&] { return f.ready(); }, 60000));
  }

  QTemporaryDir dir;
  testing::ManualTimers timers;
};

TEST_F(BuiltCliInstallTest, TheBuiltToolIsInstalledIntoAFreshHomeAndReplacesAnOlderCopy) {
  const std::string fresh = dir.path().toStdString() + "/fresh";
  install(fresh);
  EXPECT_TRUE(sameContent(fresh + "/.local/bin/vostrelcli", vostrel::testing::BuiltPath(VOSTRELCLI_PATH)));
  EXPECT_EQ(versionOf(fresh + "/.local/bin/vostrelcli"), std::optional<std::string>(VOSTREL_PROJECT_VERSION));

  const std::string old = dir.path().toStdString() + "/old";
  const std::string target = old + "/.local/bin/vostrelcli";
  std::filesystem::create_directories(old + "/.local/bin");
  // The script prints its line whatever the arguments. 0.0.1 is the first triple in it, ahead of
  // the date.
  std::ofstream(target) << "#!/bin/sh\necho \"vostrelcli 0.0.1 (commit abc, built 2020-01-01T00:00:00Z)\"\n";
  std::filesystem::permissions(target, std::filesystem::perms(0755));
  // Shows that the old copy answers, so what follows is an update and not a first install.
  ASSERT_EQ(versionOf(target), std::optional<std::string>("0.0.1"));
  install(old);
  EXPECT_TRUE(sameContent(target, vostrel::testing::BuiltPath(VOSTRELCLI_PATH)));
}

}  // namespace
}  // namespace vostrel::app
