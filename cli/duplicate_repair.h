// Duplicated subtrees (the same rows imported twice under new uuids): found
// level by level as siblings with equal creation time and title, paired down
// their children, and merged into one surviving task each in one transaction.
// Plain SQL on the database connection, so it reads and writes exactly the
// rows it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/task/display_id_alloc.h"

namespace vostrel::cli {

struct DupNode {
  std::string UUID;
  std::string Title;
  int64_t CreatedAt = 0;
  domain::HLC HLC;
  std::string Parent;
  int64_t Depth = 0;
  std::vector<const DupNode*> Children;
};

// The live forest; the nodes live as long as it does.
struct DupForest {
  std::vector<std::unique_ptr<DupNode>> nodes;
  std::vector<const DupNode*> roots;
};

struct DupPair {
  const DupNode* Survivor = nullptr;
  const DupNode* Loser = nullptr;
  std::vector<DupPair> Children;
};

struct DupCluster {
  DupPair Root;
  bool Partial = false;
  // Loser uuids in pre-order.
  [[nodiscard]] std::vector<std::string> Losers() const;
  // Twins whose children do not pair at all: listed, never applied.
  [[nodiscard]] bool NeedManual() const;
};

struct RepairReport {
  int64_t Clusters = 0;
  int64_t MergedRows = 0;
  int64_t Reparented = 0;
  int64_t SoftDeleted = 0;
  RepairReport& operator+=(const RepairReport& o);
};

[[nodiscard]] base::Result<DupForest> LoadLiveRoots(const base::Ctx& ctx, sqlite::Executor& q);
// A non-empty survivor uuid naming a member of a group, or one side of a
// pair below, makes that task the survivor there.
[[nodiscard]] std::vector<DupCluster> ClusterDuplicatesPreferred(const base::Ctx& ctx,
                                                                 const std::vector<const DupNode*>& roots,
                                                                 const std::string& survivorUUID);
// Pairs in the pair tree that have a loser.
[[nodiscard]] int64_t countPairs(const DupPair& p);

// Merges every cluster that does not need manual handling; one transaction,
// rolled back whole on the first error. New numbers of a root come from
// `alloc`.
[[nodiscard]] base::Result<RepairReport> ApplyRepair(const base::Ctx& ctx, sqlite::Db& db,
                                                     sqlite::DisplayAllocator& alloc,
                                                     const std::vector<DupCluster>& clusters, int64_t nowMs);

// The JSON forms of the preview and the report.
[[nodiscard]] nlohmann::ordered_json ClustersJSON(const std::vector<DupCluster>& clusters);
[[nodiscard]] nlohmann::ordered_json ReportJSON(const RepairReport& r);

}  // namespace vostrel::cli
