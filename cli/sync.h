// The cloud side of the commands: the sync receipt of a write and the
// require-sync gate, the inline push after a write, and the freshness of the
// local copy before a read. Without a sync engine nothing leaves the machine:
// writes stay pending and reads report how old the local copy is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/app.h"
#include "cli/command.h"
#include "core/base/error.h"

namespace vostrel::cli {

// Outside "alpha" the owner uid must never stand in for a bearer: without an
// APP key every request is refused before it is made.
inline constexpr std::string_view kProdNeedsKey = "prod 环境需要 APP key：请先运行 vostrelcli auth login";
// Whether the run's environment refuses every request for want of an APP key.
[[nodiscard]] bool ProdNeedsKey(const App& app);
// The sync engine of the run, or one that refuses every round when the
// environment's credentials are missing.
[[nodiscard]] std::shared_ptr<CloudSync> GuardedSync(const App& app, std::shared_ptr<CloudSync> engine);

struct SyncReceipt {
  std::string state;  // "pushed", "pending", "failed"
  bool local = true;
  std::optional<std::string> reason;
};
[[nodiscard]] nlohmann::json ReceiptToMap(const SyncReceipt& r);
[[nodiscard]] std::string HumanSyncState(const SyncReceipt& r);
// The "同步:" line, or nothing when pushed.
void PrintSyncLine(App& app, const SyncReceipt& r);

[[nodiscard]] SyncReceipt SyncReceiptOf(App& app, std::string_view uuid, const std::optional<base::Error>& pushErr,
                                        const std::vector<RejectedRow>& rejected, std::string_view skipReason);
[[nodiscard]] SyncReceipt CombinedReceipt(App& app, const std::vector<std::string>& uuids,
                                          const std::optional<base::Error>& pushErr,
                                          const std::vector<RejectedRow>& rejected, std::string_view skipReason);
// The gate's error (exit code 3) when --require-sync is on and the row did not reach the cloud.
[[nodiscard]] base::Status RequireSyncGate(App& app, const SyncReceipt& r);

// The two write flags every pushing command offers.
[[nodiscard]] FlagSpec NoSyncFlag(std::string help);
[[nodiscard]] FlagSpec RequireSyncFlag();

struct InlinePush {
  SyncReceipt receipt;
  int64_t pushed = 0;
};
// The push of one written task (`op` is "task create" or "task update").
[[nodiscard]] InlinePush PushOneTask(App& app, std::string_view uuid, std::string_view op);
// The push-only push after a list of rows.
[[nodiscard]] SyncReceipt PushAfterRows(App& app, const std::vector<std::string>& uuids, std::string_view op);

// Local sync bookkeeping read straight from the tables.
// The row's sync_state, or none when there is no such row.
[[nodiscard]] base::Result<std::optional<int64_t>> LoadLocalSyncState(App& app, std::string_view uuid);
[[nodiscard]] base::Result<int64_t> CountPendingSync(App& app);
// The edge's sync_state (tombstones included); none when no row exists.
[[nodiscard]] base::Result<std::optional<int64_t>> DependencySyncState(App& app, std::string_view taskUUID,
                                                                       std::string_view dependsOnUUID);

struct FreshnessMeta {
  std::optional<int64_t> lastPullAtMs;
  int64_t cursor = 0;
  bool stale = false;
  std::string reason;
};
[[nodiscard]] nlohmann::json FreshnessToMap(const FreshnessMeta& m);

struct FreshnessState {
  int64_t lastPullAtMs = 0;
  int64_t cursor = 0;
  std::string lastOwner;
};
struct FreshnessDecision {
  bool pull = false;
  bool stale = false;
  std::string reason;
};
[[nodiscard]] FreshnessDecision DecideFreshness(const FreshnessState& st, const std::optional<std::string>& readError,
                                                std::string_view targetOwner, int64_t maxAge, int64_t nowMs);
[[nodiscard]] FlagSpec MaxAgeFlag();
[[nodiscard]] base::Status ValidateMaxAge(int64_t maxAge);
[[nodiscard]] FreshnessMeta EnsureFreshBeforeRead(App& app, int64_t maxAge);
[[nodiscard]] std::string FreshnessHumanLine(const FreshnessMeta& m, int64_t nowMs);
[[nodiscard]] std::string FormatAgeText(int64_t ms);

}  // namespace vostrel::cli
