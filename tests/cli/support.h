// Shared support of the command-line tests: a throw-away HOME per test, runs
// of the tool in-process with captured streams, a fixed clock, and a fake sync
// engine whose answers the test decides.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/runtime.h"
#include "tests/core/repository/sqlite/testdb.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::cli::testing {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
  // The JSON document of standard output (after any log lines); null when none.
  [[nodiscard]] nlohmann::json json() const;
  [[nodiscard]] bool outHas(std::string_view s) const { return out.find(s) != std::string::npos; }
  [[nodiscard]] bool errHas(std::string_view s) const { return err.find(s) != std::string::npos; }
  // The first line of standard error that begins with "Error: " (the log
  // lines of the run come before it); "" when there is none.
  [[nodiscard]] std::string errorLine() const;
};

// Answers every round with the configured result or error; counts the rounds.
class FakeSync final : public CloudSync {
 public:
  base::Result<SyncResult> Sync(const base::Ctx&, const SyncOptions& opts) override {
    calls.push_back(opts);
    if (onSync) onSync();
    if (error) return base::Fail(*error);
    return result;
  }
  bool HasRootBootstrapCandidate(const base::Ctx&) override { return bootstrapCandidate; }

  SyncResult result;
  std::optional<std::string> error;
  bool bootstrapCandidate = false;
  std::function<void()> onSync;
  std::vector<SyncOptions> calls;
};

// 2025-03-01 01:30:00 UTC, 09:30 in Shanghai.
inline constexpr int64_t kNow = 1740792600000;

// A file the release of version 10 left: its own scripts, 200 tasks with descriptions under 4
// roots (about 100 KB).
void WriteVersion10(const std::string& path);

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  RunResult run(const std::vector<std::string>& args, const std::string& input = "", bool terminal = false);
  // Runs with --db of the test's database (and --json when asked).
  RunResult cli(std::vector<std::string> args, bool json = false);
  // A fresh migrated database at db().
  void initDb();
  [[nodiscard]] std::string db() const { return home_.file("work.db"); }
  [[nodiscard]] std::string home() const { return home_.path().string(); }
  // Creates a task and returns its uuid (fails the test when it cannot).
  std::string createTask(const std::string& title, std::vector<std::string> extra = {});
  int64_t count(const std::string& sql);
  void exec(const std::string& sql);

  sqlite::testing::TempDir home_;
  std::map<std::string, std::string> env_;
  int64_t now_ = kNow;
  std::shared_ptr<FakeSync> sync_;
  // When set, standard input of the runs instead of their `input` text.
  std::istream* stdin_ = nullptr;
  std::optional<std::string> oldHome_;
};

struct Proc {
  int code = -1;
  std::string out;
};

// The built binary as a user runs it: a throw-away HOME, a scrubbed
// environment, standard input that is not a terminal, HOME as the working
// folder, JSON read back. Every run reaches the started fake cloud and
// nothing else.
class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Proc run(const std::vector<std::string>& args, const std::string& input = "");
  // The shell's command line of one run, without its redirections.
  [[nodiscard]] std::string commandLine(const std::vector<std::string>& args) const;
  // The binary on a pseudo-terminal: standard input is a terminal, `input` is typed.
  Proc runOnTerminal(const std::vector<std::string>& args, const std::string& input);
  // Standard error of the last run().
  std::string err();
  static nlohmann::json doc(const std::string& out);
  [[nodiscard]] std::string home() const { return home_.path().string(); }

  // Points the runs at a loopback port where nothing listens: every call to
  // the cloud fails as unreachable.
  void cutTheCloud();

  sqlite::testing::TempDir home_;
  fakes::FakeCloud cloud_;
  // The cloud the runs reach ("" for the fake cloud).
  std::string cloudBase_;
  int heldPort_ = -1;
};

}  // namespace vostrel::cli::testing
