#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/gofmt.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/task/display_id_alloc.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// A number consumer of a root: a pending non-root task without a number or
// with a provisional one.
constexpr std::string_view kConsumerFrom =
    " FROM task_tree tt JOIN tasks t ON tt.task_uuid = t.uuid WHERE tt.root_task_uuid = ? AND tt.depth > 0 "
    "AND t.sync_state = ? AND (tt.display_id IS NULL OR tt.did_offline = 1)";

constexpr std::string_view kOrphanWhere = " WHERE tt.display_id IS NULL AND tt.depth > 0 AND t.deleted_at IS NULL";

// The n-th number from 1 up that no cloud number of the root holds, by
// walking every cloud number of the root in order until the answer.
base::Result<int64_t> nthFreeCloudNumberByWalk(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID,
                                               int64_t want) {
  auto rows = tx.query(ctx,
                       "SELECT display_id FROM task_tree WHERE root_task_uuid = ? AND did_offline = 0 "
                       "AND display_id >= 1 ORDER BY display_id",
                       {rootUUID});
  if (!rows) return base::Fail(base::Errorf("read cloud display ids (root=%s): %w", rootUUID, rows.error()));
  int64_t candidate = 1;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("read cloud display ids (root=%s): %w", rootUUID, more.error()));
    if (!*more) break;
    const int64_t used = rows->row().int64(0);
    if (used < candidate) continue;
    const int64_t gap = used - candidate;
    if (gap >= want) break;
    want -= gap;
    candidate = used + 1;
  }
  return candidate + want - 1;
}

// The same from the root's free runs, reading runs only until the answer;
// none when the runs cannot be read or trusted for the root: they end before
// the open run, give a number a cloud number holds, or are missing while the
// root has cloud numbers.
base::Result<std::optional<int64_t>> nthFreeCloudNumber(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID,
                                                        int64_t want) {
  auto log = tclog::WithContext(ctx);
  std::optional<int64_t> found;
  bool anyRun = false;
  {
    auto rows = tx.query(
        ctx, "SELECT first_id, last_id FROM task_number_gaps WHERE root_task_uuid = ? ORDER BY first_id", {rootUUID});
    // A derived structure: when it cannot be read, the walk answers.
    if (!rows) {
      log.Warn("task_repo free number runs unreadable, walking the numbers", "rootTaskUUID", rootUUID, "error",
               rows.error());
      return std::optional<int64_t>{};
    }
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(base::Errorf("read free number runs (root=%s): %w", rootUUID, more.error()));
      if (!*more) break;
      anyRun = true;
      const int64_t first = rows->row().int64(0);
      const int64_t size = rows->row().int64(1) - first + 1;
      if (size >= want) {
        found = first + want - 1;
        break;
      }
      want -= size;
    }
  }
  auto held = tx.scalar<int64_t>(
      ctx,
      "SELECT EXISTS (SELECT 1 FROM task_tree WHERE root_task_uuid = ? AND did_offline = 0 AND display_id >= ?"
      " AND display_id <= ?)",
      {rootUUID, found.value_or(1), found.value_or(std::numeric_limits<int64_t>::max())});
  if (!held) return base::Fail(base::Errorf("probe cloud display id (root=%s): %w", rootUUID, held.error()));
  if (!anyRun) {
    if (*held == 0) return std::optional<int64_t>(want);
  } else if (found && *held == 0) {
    return found;
  }
  log.Warn("task_repo free number runs disagree with the tree rows, walking the numbers", "rootTaskUUID", rootUUID);
  return std::optional<int64_t>{};
}

// The smallest free run of n from the root's free runs of cloud numbers,
// less the numbers rows hold inside them (provisional ones, or any the runs
// missed), read from the tree rows themselves run by run, so the answer is
// never a held number; touching runs join. None when the runs cannot be read
// or do not cover the root: the caller walks the numbers instead.
base::Result<std::optional<DisplayRange>> smallestFreeRunFromRuns(const base::Ctx& ctx, Executor& tx,
                                                                  std::string_view rootUUID, int64_t n) {
  auto log = tclog::WithContext(ctx);
  constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();
  int64_t segStart = 0, segEnd = -1;  // the free numbers joined so far
  std::optional<DisplayRange> found;
  auto take = [&](int64_t first, int64_t last) {
    if (segEnd < 0 || first != segEnd + 1) segStart = first;
    segEnd = last;
    if (segEnd - segStart + 1 >= n) found = DisplayRange{segStart, segStart + n - 1};
    return found.has_value();
  };
  // The free numbers of [first, last], in order, until the run is found.
  auto overRun = [&](int64_t first, int64_t last) -> base::Status {
    auto rows = tx.query(ctx,
                         "SELECT display_id FROM task_tree WHERE root_task_uuid = ? AND display_id >= ? "
                         "ORDER BY display_id",
                         {rootUUID, first});
    if (!rows) return base::Fail(rows.error());
    int64_t cursor = first;
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(more.error());
      if (!*more) break;
      const int64_t held = rows->row().int64(0);
      if (held > last) break;
      if (held > cursor && take(cursor, held - 1)) return {};
      if (held == last) return {};
      cursor = held + 1;
    }
    take(cursor, last);
    return {};
  };
  auto distrust = [&]() -> base::Result<std::optional<DisplayRange>> {
    log.Warn("task_repo free number runs disagree with the tree rows, walking the numbers", "rootTaskUUID", rootUUID);
    return std::optional<DisplayRange>{};
  };
  // The runs a few at a time, each checked by a statement of its own: the
  // first run mostly answers.
  constexpr int64_t kBatch = 8;
  for (int64_t after = 0;;) {
    std::vector<std::pair<int64_t, int64_t>> runs;
    {
      auto rows = tx.query(ctx,
                           "SELECT first_id, last_id FROM task_number_gaps WHERE root_task_uuid = ? AND first_id > ? "
                           "ORDER BY first_id LIMIT ?",
                           {rootUUID, after, kBatch});
      // A derived structure: when it cannot be read, the walk answers.
      if (!rows) {
        log.Warn("task_repo free number runs unreadable, walking the numbers", "rootTaskUUID", rootUUID, "error",
                 rows.error());
        return std::optional<DisplayRange>{};
      }
      while (true) {
        auto more = rows->next();
        if (!more) return base::Fail(more.error());
        if (!*more) break;
        runs.emplace_back(rows->row().int64(0), rows->row().int64(1));
      }
    }
    if (runs.empty()) {
      if (after != 0) return distrust();  // the runs end short of the open one
      // A root without runs holds no cloud number.
      auto cloud = tx.scalar<int64_t>(
          ctx,
          "SELECT EXISTS (SELECT 1 FROM task_tree WHERE root_task_uuid = ? AND did_offline = 0 AND display_id >= 1)",
          {rootUUID});
      if (!cloud) return base::Fail(cloud.error());
      if (*cloud != 0) return distrust();
      runs.emplace_back(1, kOpen);
    }
    for (const auto& [first, last] : runs) {
      if (first < 1 || last < first || first <= segEnd) return distrust();
      if (auto st = overRun(first, last); !st) return base::Fail(st.error());
      if (found) return found;
      if (last == kOpen) return distrust();  // only a run of n past every number fails here
    }
    after = runs.back().first;
  }
}

}  // namespace

base::Result<DisplayRange> minFreeAllocator::Allocate(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID,
                                                      int64_t n) {
  if (n <= 0) return base::Fail(base::Errorf("allocate display id: n must be > 0, got %d", n));
  auto fromRuns = smallestFreeRunFromRuns(ctx, tx, rootUUID, n);
  if (!fromRuns) return base::Fail(base::Errorf("allocate display id for root %s: %w", rootUUID, fromRuns.error()));
  if (*fromRuns) return **fromRuns;
  // Without trusted runs: the root's positive numbers in order on the (root,
  // number) index, up to the first gap wide enough.
  auto rows = tx.query(ctx,
                       "SELECT display_id FROM task_tree WHERE root_task_uuid = ? AND display_id IS NOT NULL "
                       "AND display_id >= 1 ORDER BY display_id",
                       {rootUUID});
  if (!rows) return base::Fail(base::Errorf("allocate display id for root %s: %w", rootUUID, rows.error()));
  int64_t start = 1;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("allocate display id for root %s: %w", rootUUID, more.error()));
    if (!*more) break;
    const int64_t used = rows->row().int64(0);
    if (used < start) continue;
    if (used - start >= n) break;
    start = used + 1;
  }
  return DisplayRange{start, start + n - 1};
}

base::Result<int64_t> TaskRepo::assignDisplayID(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID) {
  auto r = alloc_->Allocate(ctx, tx, rootUUID, 1);
  if (!r) {
    tclog::WithContext(ctx).Error("task_repo assign display id failed", "rootTaskUUID", rootUUID, "error", r.error());
    return base::Fail(r.error());
  }
  return r->Start;
}

base::Result<std::optional<int64_t>> TaskRepo::provisionalDisplayID(const base::Ctx& ctx, Executor& tx,
                                                                    std::string_view rootUUID, int64_t depth,
                                                                    int64_t createdAtMs) {
  // In one pass over the root's consumers: whether any was created by then
  // (else no number is due), and how many precede the new task.
  auto counts = tx.queryRow(ctx,
                            "SELECT COALESCE(MAX(t.created_at <= ?), 0), "
                            "COUNT(CASE WHEN tt.depth < ? OR (tt.depth = ? AND t.created_at <= ?) THEN 1 END)" +
                                std::string(kConsumerFrom),
                            {createdAtMs, depth, depth, createdAtMs, rootUUID, model::kSyncStatePending});
  if (!counts) return base::Fail(base::Errorf("count number consumers (root=%s): %w", rootUUID, counts.error()));
  if (counts->int64(0) == 0) return std::optional<int64_t>{};
  const int64_t k = counts->int64(1);
  // The (k+1)-th number the cloud has not handed out, from the root's free
  // runs of cloud numbers; then the first from there that no row holds,
  // walking the root's numbers in order on an index only as far as needed.
  auto fromRuns = nthFreeCloudNumber(ctx, tx, rootUUID, k + 1);
  if (!fromRuns) return base::Fail(fromRuns.error());
  int64_t candidate = 0;
  if (*fromRuns) {
    candidate = **fromRuns;
  } else {
    auto walked = nthFreeCloudNumberByWalk(ctx, tx, rootUUID, k + 1);
    if (!walked) return base::Fail(walked.error());
    candidate = *walked;
  }
  auto rows = tx.query(ctx,
                       "SELECT display_id FROM task_tree WHERE root_task_uuid = ? AND display_id >= ? "
                       "ORDER BY display_id",
                       {rootUUID, candidate});
  if (!rows) return base::Fail(base::Errorf("read local display ids (root=%s): %w", rootUUID, rows.error()));
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(base::Errorf("read local display ids (root=%s): %w", rootUUID, more.error()));
    if (!*more) break;
    const int64_t used = rows->row().int64(0);
    if (used > candidate) break;
    if (used == candidate) ++candidate;
  }
  return std::optional<int64_t>(candidate);
}

base::Status TaskRepo::countNullDisplayBySyncState(const base::Ctx& ctx, NullDisplayCounts& out) {
  out = {};
  auto counts =
      db_->queryAll(ctx, "SELECT t.sync_state, COUNT(*) FROM task_tree tt JOIN tasks t ON tt.task_uuid = t.uuid" +
                             std::string(kOrphanWhere) + " GROUP BY t.sync_state");
  if (!counts) return base::Fail(counts.error());
  for (const OwnedRow& r : *counts) {
    int64_t state = r.int64(0);
    if (state != model::kSyncStateSynced && state != model::kSyncStatePending) state = -1;
    out.bySyncState[state] += r.int64(1);
  }
  auto st = db_->each(ctx,
                      "SELECT tt.task_uuid FROM task_tree tt JOIN tasks t ON tt.task_uuid = t.uuid" +
                          std::string(kOrphanWhere) + " ORDER BY tt.root_task_uuid, tt.depth, tt.id LIMIT 3",
                      {}, [&](const Row& r) -> base::Status {
                        out.sample.push_back(r.text(0));
                        return {};
                      });
  return st;
}

base::Result<int64_t> TaskRepo::FixOrphanDisplayIDs(const base::Ctx& ctx, bool cloudMode) {
  auto log = tclog::WithContext(ctx);
  struct Candidate {
    std::string task;
    std::string root;
  };
  std::vector<Candidate> candidates;
  {
    std::string sql = "SELECT tt.task_uuid, tt.root_task_uuid FROM task_tree tt JOIN tasks t ON tt.task_uuid = t.uuid" +
                      std::string(kOrphanWhere);
    Binds binds;
    if (cloudMode) {
      sql += " AND t.sync_state = ?";
      binds.add(model::kSyncStateSynced);
    }
    sql += " ORDER BY tt.root_task_uuid, tt.depth, tt.id";
    auto rows = db_->query(ctx, sql, binds);
    if (!rows) {
      log.Error("FixOrphanDisplayIDs query failed", "error", rows.error());
      return base::Fail(rows.error());
    }
    while (true) {
      auto more = rows->next();
      if (!more) {
        log.Error("FixOrphanDisplayIDs rows error", "error", more.error());
        return base::Fail(more.error());
      }
      if (!*more) break;
      Candidate c;
      if (auto s = rows->row().scan(c.task, c.root); !s) {
        log.Error("FixOrphanDisplayIDs scan failed", "error", s.error());
        return base::Fail(s.error());
      }
      candidates.push_back(std::move(c));
    }
  }
  const auto n = static_cast<int64_t>(candidates.size());

  if (cloudMode) {
    NullDisplayCounts counts;
    if (auto s = countNullDisplayBySyncState(ctx, counts); !s)
      log.Warn("FixOrphanDisplayIDs: count by sync_state failed", "error", s.error());
    auto get = [&](int64_t k) {
      auto it = counts.bySyncState.find(k);
      return it == counts.bySyncState.end() ? int64_t{0} : it->second;
    };
    log.Info("FixOrphanDisplayIDs: cloud mode, count only (no local minting)", "candidates", n, "clean", get(0),
             "pending", get(1), "other", get(-1), "sample", counts.sample);
    return n;
  }
  if (candidates.empty()) {
    log.Info("FixOrphanDisplayIDs: nothing to repair");
    return 0;
  }

  log.Info("FixOrphanDisplayIDs: starting repair", "damaged", n);
  std::map<std::string, int64_t> maxByRoot;
  bool logged = false;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const Candidate& c : candidates) {
      auto it = maxByRoot.find(c.root);
      if (it == maxByRoot.end()) {
        auto mx = tx.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(display_id), 0) FROM task_tree WHERE root_task_uuid = ?",
                                     {c.root});
        if (!mx) {
          log.Error("FixOrphanDisplayIDs max query failed", "root", c.root, "error", mx.error());
          logged = true;
          return base::Fail(mx.error());
        }
        it = maxByRoot.emplace(c.root, *mx).first;
      }
      ++it->second;
      if (auto r = tx.exec(ctx, "UPDATE task_tree SET display_id = ? WHERE task_uuid = ?", {it->second, c.task}); !r) {
        log.Error("FixOrphanDisplayIDs update failed", "task", c.task, "error", r.error());
        logged = true;
        return base::Fail(r.error());
      }
    }
    return {};
  });
  if (!st) {
    if (!logged) log.Error("FixOrphanDisplayIDs commit failed", "error", st.error());
    return base::Fail(st.error());
  }
  log.Info("FixOrphanDisplayIDs: repair complete", "repaired", n, "rootsAffected", maxByRoot.size());
  for (const auto& [root, mx] : maxByRoot)
    log.Info("FixOrphanDisplayIDs: root repaired", "rootUUID", root, "maxDisplayID", mx);
  return n;
}

}  // namespace vostrel::sqlite
