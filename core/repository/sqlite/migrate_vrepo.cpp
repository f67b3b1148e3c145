/*
 * Repairs values derived from other rows: parent statistics, tree depths, tag counts and the edges
 * between tasks and tags, together with the logical stamps kept beside them. The progress and
 * tag-edge passes gather their work list first and then write inside one transaction, where the
 * first error ends the pass. Parents are recomputed from the deepest level up, in an order taken
 * from the stored depths, so recomputeAllProgress relies on what RecomputeAllDepths corrects. Its
 * clock, such as the one clockOf seeds from the highest stored stamp, supplies new stamps through
 * nextParentStatsStamp and stampFieldsTx; with a null clock the statistics change without being
 * stamped.
 */
#include "core/repository/sqlite/migrate_vrepo.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/model/json.h"
#include "core/repository/sqlite/probes.h"
#include "core/repository/sqlite/settings.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite::migration {

namespace {

using Texts = std::map<std::string, std::string>;

// A field_hlc text decoded as a JSON object of texts.
base::Result<Texts> DecodeFieldHLC(std::string_view text) {
  // With exceptions turned off, bad input comes back as a discarded value, so damaged text ends in
  // an error result and not a throw. Empty text is bad input too: a caller for whom it means "no
  // stamps yet" has to test for it first.
  model::Json j = model::Json::parse(text, nullptr, false);
  if (j.is_discarded()) return base::Fail(base::Error("invalid JSON"));
  if (!j.is_object()) return base::Fail(base::Error("not a JSON object"));
  Texts out;
  for (const auto& [k, v] : j.items()) {
    // One value that is not a text rejects the whole object. A partial map would lose that key as
    // soon as a caller encoded it and wrote it back.
    if (!v.is_string()) return base::Fail(base::Error(base::Sprintf("value of %q is not a string", k)));
    out[k] = v.get<std::string>();
  }
  return out;
}

// The inverse of DecodeFieldHLC. An empty map becomes "{}", which decodes again, unlike an empty
// text.
std::string EncodeFieldHLC(const Texts& t) {
  model::Json j = model::Json::object();
  for (const auto& [k, v] : t) j[k] = v;
  return j.dump();
}

// Expects milliseconds, counter and node in three adjacent columns starting at `first`; a SELECT
// that lists them in another order would build a wrong stamp. The counter is narrowed to 32 bits.
domain::HLC RowStamp(const OwnedRow& r, int first) {
  return domain::HLC{r.int64(first), static_cast<int32_t>(r.int64(first + 1)), r.text(first + 2)};
}

// The parent's stored values before the recompute. The optionals keep NULL apart from 0, so a row
// holding NULL points still counts as changed when the new sum is 0.
struct ParentState {
  std::optional<int64_t> status, completedAt, pointsCenti, startDate, dueDate;
  std::optional<double> progress;
  int64_t depth = 0;
  bool root = false;
};

// One parent recomputed from its live children; true when its row changed.
base::Result<bool> SyncParentStatsTx(const base::Ctx& ctx, Tx& tx, const std::string& uuid, domain::Clock* clock) {
  auto log = tclog::WithContext(ctx);
  // The LEFT JOIN keeps a task that has no task_tree row: it reads as depth 0 with root false, so
  // it is stamped like a child, not like a root. A uuid missing from tasks is an error here.
  auto cur = tx.queryRow(ctx,
                         "SELECT t.status, t.completed_at, t.progress, t.points_centi, t.start_date, t.due_date, "
                         "COALESCE(tt.depth, 0), (tt.task_uuid IS NOT NULL AND tt.parent_task_uuid IS NULL AND "
                         "tt.depth = 0) FROM tasks t LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE t.uuid = ?",
                         {uuid});
  if (!cur) {
    log.Error("task_repo sync parent stats query current failed", "parent", uuid, "error", cur.error());
    return base::Fail(cur.error());
  }
  ParentState p;
  p.status = cur->optInt64(0);
  p.completedAt = cur->optInt64(1);
  if (!cur->isNull(2)) p.progress = cur->real(2);
  p.pointsCenti = cur->optInt64(3);
  p.startDate = cur->optInt64(4);
  p.dueDate = cur->optInt64(5);
  p.depth = cur->int64(6);
  p.root = cur->int64(7) != 0;

  domain::HLC rowStamp;
  std::string fieldHLC;
  // The stamp columns are read only when there is a clock, because recomputeAllProgress passes
  // null for a tasks table that lacks them. They are read before any write, so they show the
  // parent's state prior to this change.
  if (clock) {
    auto st = tx.queryRow(
        ctx, "SELECT hlc_ms, hlc_counter, hlc_node, COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?", {uuid});
    if (!st) {
      log.Error("task_repo sync parent stats query stamp cols failed", "parent", uuid, "error", st.error());
      return base::Fail(st.error());
    }
    rowStamp = RowStamp(*st, 0);
    fieldHLC = st->text(3);
  }

  // Deleted children and those with status 3 are left out, and a NULL status counts as open. Each
  // child weighs its points but at least 1, so children without points still move the progress. A
  // finished child adds its full weight, an unfinished one with children of its own adds its
  // stored progress times its weight, and an unfinished leaf adds nothing. Example: a finished
  // child of 300 and an open leaf without points give weight 301 and weighted 300, about 0.997.
  auto agg = tx.queryRow(
      ctx,
      "SELECT COALESCE(SUM(c.points_centi), 0), MIN(c.start_date), MAX(c.due_date), COUNT(*), "
      "COALESCE(SUM(CASE WHEN c.status = 2 THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN c.status = 1 THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(MAX(COALESCE(c.points_centi, 0), 1)), 0), "
      "COALESCE(SUM((CASE WHEN c.status = 2 THEN 1.0 "
      "WHEN EXISTS (SELECT 1 FROM task_tree g WHERE g.parent_task_uuid = c.uuid) THEN COALESCE(c.progress, 0.0) "
      "ELSE 0.0 END) * MAX(COALESCE(c.points_centi, 0), 1)), 0.0) "
      "FROM task_tree tt JOIN tasks c ON c.uuid = tt.task_uuid "
      "WHERE tt.parent_task_uuid = ? AND c.deleted_at IS NULL AND COALESCE(c.status, 0) != 3",
      {uuid});
  if (!agg) {
    log.Error("task_repo sync parent stats query children failed", "parent", uuid, "error", agg.error());
    return base::Fail(agg.error());
  }
  const int64_t points = agg->int64(0);
  const std::optional<int64_t> start = agg->optInt64(1), due = agg->optInt64(2);
  const int64_t n = agg->int64(3), done = agg->int64(4), doing = agg->int64(5), weight = agg->int64(6);
  const double weighted = agg->real(7);

  // No counted child means either that none is live or that all live ones have status 3. The first
  // case leaves the parent untouched, so a task whose children were all deleted keeps its own
  // values; the second goes on and clears the sums.
  if (n == 0) {
    auto abandoned = tx.scalar<int64_t>(ctx,
                                        "SELECT COUNT(*) FROM task_tree tt JOIN tasks c ON c.uuid = tt.task_uuid "
                                        "WHERE tt.parent_task_uuid = ? AND c.deleted_at IS NULL AND c.status = 3",
                                        {uuid});
    if (!abandoned) {
      log.Error("task_repo sync parent stats count discarded children failed", "parent", uuid, "error",
                abandoned.error());
      return base::Fail(abandoned.error());
    }
    if (*abandoned == 0) return false;
  }

  const int64_t now = domain::NowStorage(ctx);
  std::optional<int64_t> status = p.status, completedAt = p.completedAt;
  // The parent is finished only when all counted children are; with 2 finished and 1 of status 3,
  // n is 2 and the parent still finishes. An earlier completion time is kept if the status was
  // already 2, otherwise each run would move it to now and report a change.
  if (n > 0 && done == n) {
    status = 2;
    completedAt = p.status == 2 ? p.completedAt : std::optional<int64_t>(now);
  } else if (n > 0) {
    // One child in progress is enough for status 1. Finished children alone are not: with one
    // finished and one open child the parent gets 0, although its progress is above zero.
    status = doing > 0 ? 1 : 0;
    completedAt = std::nullopt;
  } else if (p.depth > 0) {
    // Reached when all live children have status 3: a parent below the top level takes that status
    // too. At depth 0 neither branch applies, so status and completion time stay as stored while
    // points, dates and progress are still reset.
    status = 3;
    completedAt = p.status == 3 ? p.completedAt : std::optional<int64_t>(now);
  }
  // The weight is 0 exactly when no child was counted, and the test keeps that case from dividing
  // by zero.
  const double progress = weight >= 1 ? weighted / static_cast<double>(weight) : 0.0;
  const std::optional<int64_t> newStart = n > 0 ? start : std::nullopt;
  const std::optional<int64_t> newDue = n > 0 ? due : std::nullopt;
  const int64_t newPoints = n > 0 ? points : 0;

  // An unchanged row is not written, so its updated_at and stamps stay put and a repeated run
  // reports nothing for it. A NULL progress differs from 0.0 and is therefore filled in once.
  if (p.pointsCenti == newPoints && p.startDate == newStart && p.dueDate == newDue && p.status == status &&
      p.progress == progress && p.completedAt == completedAt)
    return false;

  auto up = tx.exec(ctx,
                    "UPDATE tasks SET points_centi = ?, start_date = ?, due_date = ?, status = ?, progress = ?, "
                    "completed_at = ?, updated_at = ? WHERE uuid = ?",
                    {newPoints, newStart, newDue, status, progress, completedAt, now, uuid});
  if (!up) {
    log.Error("task_repo sync parent stats update failed", "parent", uuid, "error", up.error());
    return base::Fail(up.error());
  }
  // Roots get their new statistics without a stamp or a change id. For other tasks the stamp
  // follows the UPDATE in the same transaction, so values and stamp belong together.
  if (clock && !p.root) {
    auto stamp = nextParentStatsStamp(ctx, *clock, rowStamp, fieldHLC);
    if (!stamp) {
      log.Error("task_repo sync parent stats next stamp failed", "parent", uuid, "error", stamp.error());
      return base::Fail(stamp.error());
    }
    // An empty id signals that no random bytes were available. That is treated as a failure, since
    // the row would otherwise be marked as changed with no id for the change.
    const std::string changeID = base::NanoId(21);
    if (changeID.empty()) {
      base::Error e("nanoid: no system entropy");
      log.Error("task_repo sync parent stats mint change id failed", "parent", uuid, "error", e);
      return base::Fail(e);
    }
    std::vector<std::string_view> keys(kParentStatsStampKeys.begin(), kParentStatsStampKeys.end());
    if (auto s = stampFieldsTx(ctx, tx, uuid, keys, *stamp, changeID); !s) {
      log.Error("task_repo sync parent stats stamp failed", "parent", uuid, "error", s.error());
      return base::Fail(s.error());
    }
  }
  return true;
}

// Soft-deletes all live edges of the task, then upserts the wanted tags, which revives the ones
// that stay. With live edges a and b and wanted tags b and c, a ends up deleted, b live again and
// c new. Edges that were already deleted and are not wanted keep their old stamp. Both steps need
// the same transaction, or a reader could see the task without tags.
base::Status ReplaceTaskTagEdgesTx(const base::Ctx& ctx, Tx& tx, const std::string& task,
                                   const std::vector<std::string>& tags, const domain::HLC& stamp, int64_t now) {
  auto r = tx.exec(ctx,
                   "UPDATE entity_tags SET deleted_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, updated_at = ? "
                   "WHERE entity_type = 'task' AND entity_uuid = ? AND deleted_at IS NULL",
                   {now, stamp.MS, stamp.Counter, stamp.Node, now, task});
  if (!r) return base::Fail(r.error());
  for (const auto& tag : tags) {
    auto ins = tx.exec(ctx,
                       "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, hlc_counter, "
                       "hlc_node, sync_state, created_at, updated_at) VALUES ('task', ?, ?, NULL, ?, ?, ?, 0, ?, ?) "
                       "ON CONFLICT(entity_type, entity_uuid, tag_uuid) DO UPDATE SET deleted_at = NULL, "
                       "hlc_ms = excluded.hlc_ms, hlc_counter = excluded.hlc_counter, hlc_node = excluded.hlc_node, "
                       "updated_at = excluded.updated_at",
                       {task, tag, stamp.MS, stamp.Counter, stamp.Node, now, now});
    if (!ins) return base::Fail(ins.error());
  }
  return {};
}

// Takes copies because it sorts them. Duplicates count, so {a, a} and {a} are different.
bool SameTagSet(std::vector<std::string> a, std::vector<std::string> b) {
  if (a.size() != b.size()) return false;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// Plain ASCII ranges keep the result independent of the locale; deriveRefs ends an id at the first
// character outside them.
bool IsRefChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// Seeds a clock with the largest (ms, counter) pair found in the three tables, so that a restarted
// clock knows about stamps already stored. Tables without the hlc_ms column are skipped, which
// lets it run on older schemas; with no such table, or with empty ones, the seed is 0 and 0.
base::Result<std::shared_ptr<domain::Clock>> clockOf(const base::Ctx& ctx, Db& db) {
  auto log = tclog::WithContext(ctx);
  std::string unions;
  for (std::string_view table : {"tasks", "task_dependencies", "task_comments"}) {
    auto has = tableHasColumn(ctx, db, table, "hlc_ms");
    if (!has) {
      log.Error("task_repo read hlc seed failed", "error", has.error());
      return base::Fail(base::Errorf("read hlc seed: %w", has.error()));
    }
    if (!*has) continue;
    if (!unions.empty()) unions += " UNION ALL ";
    unions += "SELECT hlc_ms AS ms, hlc_counter AS counter FROM " + std::string(table);
  }
  int64_t seedMs = 0, seedCounter = 0;
  if (!unions.empty()) {
    auto row = db.queryRow(ctx, "SELECT ms, counter FROM (" + unions + ") ORDER BY ms DESC, counter DESC LIMIT 1");
    // "No row" only means that the tables hold nothing yet, so the zero seed stands; other errors
    // stop the build.
    if (!row && !row.error().is(ErrNoRows)) {
      log.Error("task_repo read hlc seed failed", "error", row.error());
      return base::Fail(base::Errorf("read hlc seed: %w", row.error()));
    }
    if (row) {
      seedMs = row->int64(0);
      seedCounter = row->int64(1);
    }
  }
  auto node = ensureSyncNodeID(ctx, db);
  if (!node) {
    log.Error("task_repo ensure sync node id failed", "error", node.error());
    return base::Fail(node.error());
  }
  // The time callback lives as long as the returned clock, which can outlast this call, so it
  // holds its own copy of the context and not the caller's reference.
  const base::Ctx clockCtx = ctx;
  return domain::NewClock(seedMs, static_cast<int32_t>(seedCounter), *node,
                          [clockCtx] { return domain::NowStorage(clockCtx); });
}

// Finds the highest stamp among the values of one field_hlc object. Empty values are passed over,
// so "{}" or an object of empty texts succeeds with found false. An empty input text fails as
// invalid JSON, and one stamp that cannot be parsed fails the whole call.
base::Result<MaxStamp> maxFieldStamp(const base::Ctx& ctx, std::string_view fieldHLC) {
  auto texts = DecodeFieldHLC(fieldHLC);
  if (!texts) return base::Fail(base::Errorf("parse field_hlc %q: %w", fieldHLC, texts.error()));
  MaxStamp out;
  for (const auto& [key, value] : *texts) {
    if (value.empty()) continue;
    auto stamp = domain::ParseHLC(ctx, value);
    if (!stamp) return base::Fail(base::Errorf("parse field_hlc[%s] %q: %w", key, value, stamp.error()));
    // The first stamp is taken without a comparison, so the result never depends on how it ranks
    // against the default stamp.
    if (!out.found || stamp->Compare(ctx, out.stamp) > 0) out.stamp = *stamp;
    out.found = true;
  }
  return out;
}

// Both the row's stamp and its highest field stamp are shown to the clock before Now is asked for
// a new one. Asking first could yield a stamp that orders before one already on the row, for
// example one made by a node whose clock runs ahead.
base::Result<domain::HLC> nextParentStatsStamp(const base::Ctx& ctx, domain::Clock& clock, const domain::HLC& row,
                                               std::string_view fieldHLC) {
  // Zero milliseconds mark a row that has no stamp yet, so there is nothing to observe.
  if (row.MS != 0) clock.Observe(ctx, row);
  if (!fieldHLC.empty()) {
    auto max = maxFieldStamp(ctx, fieldHLC);
    if (!max) return base::Fail(max.error());
    if (max->found) clock.Observe(ctx, max->stamp);
  }
  return clock.Now(ctx);
}

// Gives the listed keys one common stamp and makes it the row's own stamp as well, marking the row
// with sync_state 1 and the change id. The stamp is written without comparing it to the old one,
// so the caller must bring a newer one. A missing task is an error; an empty key list does
// nothing.
base::Status stampFieldsTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                           const std::vector<std::string_view>& keys, const domain::HLC& stamp,
                           std::string_view changeID) {
  if (keys.empty()) return {};
  // The stored object is read, merged and written back whole, so keys not listed keep their
  // stamps. This needs a surrounding transaction, or a change made between read and write would be
  // overwritten.
  auto cur = tx.scalar<std::string>(ctx, "SELECT COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?", {uuid});
  if (!cur) return base::Fail(cur.error());
  Texts texts;
  if (!cur->empty()) {
    auto decoded = DecodeFieldHLC(*cur);
    if (!decoded) return base::Fail(base::Errorf("parse field_hlc %q: %w", *cur, decoded.error()));
    texts = std::move(*decoded);
  }
  for (std::string_view k : keys) texts[std::string(k)] = stamp.String();
  auto r = tx.exec(ctx,
                   "UPDATE tasks SET field_hlc = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 1, "
                   "sync_change_id = ? WHERE uuid = ?",
                   {EncodeFieldHLC(texts), stamp.MS, stamp.Counter, stamp.Node, changeID, uuid});
  if (!r) {
    std::string joined;
    for (std::string_view k : keys) joined += (joined.empty() ? "" : ",") + std::string(k);
    tclog::WithContext(ctx).Error("task_repo stamp fields failed", "uuid", std::string(uuid), "keys", joined, "error",
                                  r.error());
    return base::Fail(r.error());
  }
  return {};
}

base::Result<int64_t> recomputeAllProgress(const base::Ctx& ctx, Db& db, domain::Clock* clock, bool skipBadStamps) {
  auto log = tclog::WithContext(ctx);
  const auto started = std::chrono::steady_clock::now();
  // Sorting by child depth, deepest first, has a parent recomputed before its own parent reads its
  // progress: with children at depths 2 and 1, the parent of the depth 2 child goes first. The
  // join on live children also means that parents with none are not visited.
  auto parents = db.queryAll(ctx,
                             "SELECT tt.parent_task_uuid FROM task_tree tt "
                             "JOIN tasks c ON c.uuid = tt.task_uuid AND c.deleted_at IS NULL "
                             "JOIN tasks p ON p.uuid = tt.parent_task_uuid AND p.deleted_at IS NULL "
                             "WHERE tt.parent_task_uuid IS NOT NULL AND tt.parent_task_uuid != '' "
                             "GROUP BY tt.parent_task_uuid ORDER BY MIN(tt.depth) DESC");
  if (!parents) {
    log.Error("task_repo recompute all progress query parents failed", "error", parents.error());
    return base::Fail(parents.error());
  }
  std::vector<std::string> list;
  list.reserve(parents->size());
  for (const auto& r : *parents) list.push_back(r.text(0));

  auto hasStamps = tableHasColumn(ctx, db, "tasks", "hlc_ms");
  if (!hasStamps) {
    log.Error("task_repo recompute all progress: probe sync columns failed", "error", hasStamps.error());
    return base::Fail(hasStamps.error());
  }
  // Without the stamp columns the run still recomputes the statistics but neither reads nor writes
  // stamps. Only the local pointer is cleared.
  if (!*hasStamps) clock = nullptr;

  // A parent whose field_hlc cannot be parsed would make nextParentStatsStamp fail and end the
  // whole transaction. Sorting such parents out beforehand lets the rest go through; their own
  // statistics stay as stored, and their ancestors are computed from those stored values. An empty
  // text is no fault, just a row without field stamps.
  if (skipBadStamps && !list.empty()) {
    auto stamps = db.queryChunked(ctx, "SELECT uuid, COALESCE(field_hlc, '') FROM tasks WHERE uuid IN ?", In(list));
    if (!stamps) {
      log.Error("task_repo recompute all progress: scan field_hlc failed", "error", stamps.error());
      return base::Fail(stamps.error());
    }
    std::unordered_set<std::string> bad;
    for (const auto& r : *stamps) {
      const std::string text = r.text(1);
      if (text.empty()) continue;
      if (auto m = maxFieldStamp(ctx, text); !m) {
        log.Error("DEBUG-4423 parent-stats-resync: bad field_hlc, skipped recompute", "parent", r.text(0), "error",
                  m.error());
        bad.insert(r.text(0));
      }
    }
    std::erase_if(list, [&](const std::string& u) { return bad.contains(u); });
  }

  int64_t updated = 0;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& uuid : list) {
      auto changed = SyncParentStatsTx(ctx, tx, uuid, clock);
      if (!changed) {
        log.Error("recompute all progress: sync parent stats failed", "error", changed.error());
        return base::Fail(changed.error());
      }
      if (*changed) ++updated;
    }
    return {};
  });
  if (!st) {
    log.Error("task_repo recompute all progress failed", "scanned", static_cast<int64_t>(list.size()), "error",
              st.error());
    return base::Fail(st.error());
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log.Info("DEBUG-progress-backfill", "scanned", static_cast<int64_t>(list.size()), "updated", updated, "elapsedMs",
           static_cast<int64_t>(elapsed));
  return updated;
}

// Rebuilds depths by walking the tree in memory from its roots, then writes only the rows that
// differ. Rows the walk does not reach, such as those in a parent cycle or below a parent that has
// no row, keep their stored depth and are counted for the warning.
base::Result<int64_t> RecomputeAllDepths(const base::Ctx& ctx, Db& db) {
  auto log = tclog::WithContext(ctx);
  int64_t updated = 0, roots = 0, unreachable = 0;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    struct Node {
      std::string parent;
      int64_t depth = 0;
      bool seen = false;
    };
    std::unordered_map<std::string, Node> nodes;
    std::unordered_map<std::string, std::vector<std::string>> children;
    std::vector<std::string> rootList;
    auto rows = tx.each(ctx, "SELECT task_uuid, COALESCE(parent_task_uuid, ''), depth FROM task_tree ORDER BY id", {},
                        [&](const Row& r) -> base::Status {
                          std::string task = r.text(0), parent = r.text(1);
                          if (parent.empty())
                            rootList.push_back(task);
                          else
                            children[parent].push_back(task);
                          // The parent text is moved away here, so it must already have served as
                          // the key into children.
                          nodes[task] = Node{std::move(parent), r.int64(2), false};
                          return {};
                        });
    if (!rows) return rows;
    roots = static_cast<int64_t>(rootList.size());
    std::vector<std::pair<std::string, int64_t>> changes;
    std::vector<std::pair<std::string, int64_t>> frontier;
    for (const auto& root : rootList) frontier.emplace_back(root, 0);
    while (!frontier.empty()) {
      // The entry is moved into its own pair before pop_back destroys the original.
      auto [task, depth] = std::move(frontier.back());
      frontier.pop_back();
      auto it = nodes.find(task);
      // The seen mark lets a task be handled once even if it is listed under more than one parent.
      if (it == nodes.end() || it->second.seen) continue;
      it->second.seen = true;
      if (it->second.depth != depth) changes.emplace_back(task, depth);
      // Caps the walk: a task at depth 64 still gets its depth, but its children are not followed
      // and count as unreachable unless another path leads to them.
      if (depth >= 64) continue;
      if (auto c = children.find(task); c != children.end())
        for (const auto& child : c->second) frontier.emplace_back(child, depth + 1);
    }
    for (const auto& [task, node] : nodes)
      if (!node.seen) ++unreachable;
    for (const auto& [task, depth] : changes) {
      auto r = tx.exec(ctx, "UPDATE task_tree SET depth = ? WHERE task_uuid = ?", {depth, task});
      if (!r) return base::Fail(r.error());
      updated += r->rowsAffected;
    }
    return {};
  });
  if (!st) {
    log.Error("task_repo recompute all depths transaction failed", "error", st.error());
    return base::Fail(st.error());
  }
  if (unreachable > 0)
    log.Warn("task_repo recompute all depths: 断链行未重算", "unreachable", unreachable, "roots", roots);
  log.Info("task_repo recompute all depths done", "roots", roots, "updated", updated);
  return updated;
}

// Counts distinct live tasks per tag, from entity_tags where that table exists and from task_tags
// otherwise. The same expression sits in SET and WHERE, so tags whose count is already right are
// not written and the affected rows are exactly the corrected tags.
base::Result<int64_t> RecomputeAllTagCounts(const base::Ctx& ctx, Db& db) {
  const std::string expr =
      hasEntityTagsTable(db)
          ? "(SELECT COUNT(DISTINCT et.entity_uuid) FROM entity_tags et JOIN tasks t ON t.uuid = et.entity_uuid "
            "WHERE et.tag_uuid = tags.uuid AND et.entity_type = 'task' AND et.deleted_at IS NULL AND t.deleted_at IS "
            "NULL)"
          : "(SELECT COUNT(DISTINCT tt.task_uuid) FROM task_tags tt JOIN tasks t ON t.uuid = tt.task_uuid "
            "WHERE tt.tag_uuid = tags.uuid AND t.deleted_at IS NULL)";
  auto r = db.exec(ctx, "UPDATE tags SET task_count = " + expr + " WHERE task_count <> " + expr);
  if (!r) {
    tclog::WithContext(ctx).Error("tag_repo recompute all tag counts failed", "error", r.error());
    return base::Fail(r.error());
  }
  tclog::WithContext(ctx).Info("DEBUG-3838 recompute all tag counts", "updated", r->rowsAffected);
  return r->rowsAffected;
}

// Collects the ids of Markdown links of the form [title](task:id), each once and in order of first
// appearance. "[a](task:x1) [b](task:y2) [c](task:x1)" gives x1, y2.
std::vector<std::string> deriveRefs(const base::Ctx&, std::string_view text) {
  constexpr std::string_view kOpen = "](task:";
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (size_t pos = text.find(kOpen); pos != std::string_view::npos; pos = text.find(kOpen, pos + 1)) {
    size_t end = pos + kOpen.size();
    while (end < text.size() && IsRefChar(text[end])) ++end;
    // Drops an empty id, an id cut off by the end of the text and one followed by anything but a
    // closing bracket. The length test has to come before the character is read.
    if (end == pos + kOpen.size() || end >= text.size() || text[end] != ')') continue;
    std::string id(text.substr(pos + kOpen.size(), end - pos - kOpen.size()));
    if (seen.insert(id).second) out.push_back(std::move(id));
  }
  return out;
}

// Brings entity_tags in line with task_tags, whose tag list wins wherever the two differ, and
// gives the edges the stamp stored under "tag_uuids" in the task's field_hlc. Returns the number
// of tasks repaired, or 0 when entity_tags does not exist.
base::Result<int64_t> reconcileTaskTagEdges(const base::Ctx& ctx, Db& db) {
  if (!hasEntityTagsTable(db)) return 0;
  auto candidates = db.queryAll(ctx,
                                "SELECT uuid, COALESCE(field_hlc, '') FROM tasks WHERE uuid IN (SELECT entity_uuid "
                                "FROM entity_tags WHERE entity_type = 'task') OR uuid IN (SELECT task_uuid FROM "
                                "task_tags)");
  if (!candidates) return base::Fail(candidates.error());
  if (candidates->empty()) return 0;
  int64_t repaired = 0;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& c : *candidates) {
      const std::string task = c.text(0), fieldHLC = c.text(1);
      // Stays the default stamp when field_hlc has no usable "tag_uuids" entry; the repair then
      // writes that default to the edges.
      domain::HLC s;
      bool valid = false;
      if (auto texts = DecodeFieldHLC(fieldHLC); texts) {
        auto it = texts->find("tag_uuids");
        if (it != texts->end() && !it->second.empty())
          if (auto p = domain::ParseHLC(ctx, it->second); p) {
            s = *p;
            valid = true;
          }
      }
      auto edges = tx.queryAll(ctx,
                               "SELECT tag_uuid, deleted_at, hlc_ms, hlc_counter, hlc_node FROM entity_tags WHERE "
                               "entity_type = 'task' AND entity_uuid = ?",
                               {task});
      if (!edges) return base::Fail(edges.error());
      auto mirrorRows = tx.queryAll(ctx, "SELECT tag_uuid FROM task_tags WHERE task_uuid = ?", {task});
      if (!mirrorRows) return base::Fail(mirrorRows.error());
      if (edges->empty() && mirrorRows->empty()) continue;
      std::vector<std::string> live, mirror;
      domain::HLC latest;
      for (const auto& e : *edges) {
        if (e.isNull(1)) live.push_back(e.text(0));
        // Deleted edges count towards the latest stamp too, since a removal is a change of the tag
        // set like an addition.
        const domain::HLC stamp = RowStamp(e, 2);
        if (stamp.Compare(ctx, latest) > 0) latest = stamp;
      }
      for (const auto& m : *mirrorRows) mirror.push_back(m.text(0));
      // A task is left alone only if it has a usable stamp, at least one edge, the same live tags
      // on both sides and a latest edge stamp equal to the field's.
      if (valid && !edges->empty() && SameTagSet(live, mirror) && latest.Compare(ctx, s) == 0) continue;

      ++repaired;
      if (!valid) {
        // The text is read again because the candidate list was fetched before the transaction
        // began. The other keys are kept; a non-empty text that cannot be decoded ends the run
        // with an error, as rewriting it would drop them.
        auto cur = tx.queryRow(ctx, "SELECT COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?", {task});
        if (!cur && !cur.error().is(ErrNoRows)) return base::Fail(cur.error());
        if (cur) {
          const std::string text = cur->text(0);
          Texts texts;
          if (!text.empty()) {
            auto decoded = DecodeFieldHLC(text);
            if (!decoded) return base::Fail(base::Errorf("parse field_hlc %q: %w", text, decoded.error()));
            texts = std::move(*decoded);
          }
          texts["tag_uuids"] = domain::HLC{}.String();
          auto r = tx.exec(ctx, "UPDATE tasks SET field_hlc = ? WHERE uuid = ?", {EncodeFieldHLC(texts), task});
          if (!r) return base::Fail(r.error());
        }
      }
      const int64_t now = domain::NowStorage(ctx);
      // An empty mirror list is valid here and soft-deletes all live edges of the task.
      if (auto r = ReplaceTaskTagEdgesTx(ctx, tx, task, mirror, s, now); !r) return r;
      // Reaches the edges the replacement did not touch, those deleted earlier and still unwanted,
      // so that all edges of the task carry the same stamp. Rows already holding it are excluded
      // and keep their updated_at.
      auto r = tx.exec(ctx,
                       "UPDATE entity_tags SET hlc_ms = ?, hlc_counter = ?, hlc_node = ?, updated_at = ? WHERE "
                       "entity_type = 'task' AND entity_uuid = ? AND NOT (hlc_ms = ? AND hlc_counter = ? AND "
                       "hlc_node = ?)",
                       {s.MS, s.Counter, s.Node, now, task, s.MS, s.Counter, s.Node});
      if (!r) return base::Fail(r.error());
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  if (repaired > 0) tclog::WithContext(ctx).Warn("tag mirror reconcile", "tasks", repaired);
  return repaired;
}

}  // namespace vostrel::sqlite::migration
