// The installer over the tool this build made: it prints the version the build stamped into
// it, so a build from source installs and updates it like a released one.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/shell/cli_installer.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class BuiltCliInstallTest : public ::testing::Test {
 protected:
  std::optional<std::string> versionOf(const std::string& path) {
    auto f = readCliVersion(path, timers);
    EXPECT_TRUE(testing::waitUntil([&] { return f.ready(); }, 60000)) << path;
    return f.ready() ? *f.result() : std::nullopt;
  }
  void install(const std::string& home) {
    auto f = installCliIfNeeded({VOSTRELCLI_PATH, home + "/.local/bin/vostrelcli", home, &timers, kCliProbeTimeoutMs});
    ASSERT_TRUE(testing::waitUntil([&] { return f.ready(); }, 60000));
  }

  QTemporaryDir dir;
  testing::ManualTimers timers;
};

// Each run of the sanitized tool takes seconds under load; this runs it three times.
TEST_F(BuiltCliInstallTest, TheBuiltToolIsInstalledIntoAFreshHomeAndReplacesAnOlderCopy) {
  const std::string built = contentOf(VOSTRELCLI_PATH);
  ASSERT_FALSE(built.empty());

  const std::string fresh = dir.path().toStdString() + "/fresh";
  install(fresh);
  EXPECT_TRUE(contentOf(fresh + "/.local/bin/vostrelcli") == built);
  EXPECT_EQ(versionOf(fresh + "/.local/bin/vostrelcli"), std::optional<std::string>(VOSTREL_PROJECT_VERSION));

  const std::string old = dir.path().toStdString() + "/old";
  const std::string target = old + "/.local/bin/vostrelcli";
  std::filesystem::create_directories(old + "/.local/bin");
  std::ofstream(target) << "#!/bin/sh\necho \"vostrelcli 0.0.1 (commit abc, built 2020-01-01T00:00:00Z)\"\n";
  std::filesystem::permissions(target, std::filesystem::perms(0755));
  ASSERT_EQ(versionOf(target), std::optional<std::string>("0.0.1"));
  install(old);
  EXPECT_TRUE(contentOf(target) == built);
}

}  // namespace
}  // namespace vostrel::app
