// What one run of the tool reaches outside itself, gathered so tests can
// replace it: the three standard streams, whether standard input is a
// terminal, the clock, the environment, the local zone, the version texts,
// the cloud sync engine (absent until the tool signs in to a server) and the
// exit hook.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::sqlite {
class Db;
}  // namespace vostrel::sqlite

namespace vostrel::cli {

struct SyncOptions {
  bool pushOnly = false;
  bool pullOnly = false;
  bool all = false;
  bool dryRun = false;
  int64_t limit = 0;
};

struct RejectedRow {
  std::string uuid;
  std::string reason;
};

struct PendingRow {
  std::string uuid;
  std::string title;
};

// The parts of a sync round the commands read.
struct SyncResult {
  int64_t pushed = 0;
  std::vector<RejectedRow> rejected;
  std::vector<std::string> deferredByBacklog;
  std::string logSyncError;
  bool moreRemaining = false;
  // What the sync command prints of a round.
  int64_t pulled = 0;
  int64_t nextSeq = 0;
  std::vector<PendingRow> pending;  // the listed batch (dry run)
  bool truncated = false;
  int64_t stillPending = 0;
  int64_t edgesPushed = 0;
  int64_t edgesPulled = 0;
  int64_t edgeStillPending = 0;
  int64_t edgeBlocked = 0;
  bool edgeSyncUnsupported = false;
  int64_t logsPushed = 0;
  int64_t logsPulled = 0;
  int64_t pendingLogs = 0;
  bool logSyncUnsupported = false;
  int64_t commentsPushed = 0;
  int64_t commentsPulled = 0;
  int64_t commentStillPending = 0;
  bool commentSyncUnsupported = false;
  std::string commentSyncError;
  // The engine's whole result record as `sync --json` prints it; null when
  // the engine gives none.
  nlohmann::ordered_json record;
};

// The cloud sync engine as the commands use it.
class CloudSync {
 public:
  virtual ~CloudSync() = default;
  [[nodiscard]] virtual base::Result<SyncResult> Sync(const base::Ctx& ctx, const SyncOptions& opts) = 0;
  // Whether the next round must be a full one (the identity root still waits for its first push).
  [[nodiscard]] virtual bool HasRootBootstrapCandidate(const base::Ctx& ctx) = 0;
};

struct Runtime {
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::function<bool()> stdinIsTerminal;
  // Turns the echo of a terminal standard input off or back on; none: leave it.
  std::function<void(bool on)> stdinEcho;
  std::function<int64_t()> nowMs;
  std::function<std::optional<std::string>(std::string_view)> getenv;
  // Minutes east of UTC of the machine's zone now.
  std::function<int()> localOffsetMinutes;
  std::string version = "dev";
  std::string commit = "unknown";
  std::string buildTime = "unknown";
  // None: no server is configured; writes stay pending and reads stay local.
  std::shared_ptr<CloudSync> sync;
  // With no `sync` given, wire the server sync engine over the open library.
  bool serverSync = false;
  // Runs after every command with the resolved database path ("" when none)
  // and the command's own connection to it, still open (or none).
  std::function<void(const base::Ctx&, const std::string& dbPath, sqlite::Db* db)> exitHook;
};

// The process's own streams, terminal test, clock, environment and zone; the
// default exit hook (a WAL checkpoint, then the connection closed).
[[nodiscard]] Runtime ProcessRuntime();

// Runs one command line (without the program name) and returns the exit code.
[[nodiscard]] int Run(const std::vector<std::string>& args, Runtime& rt);

}  // namespace vostrel::cli
