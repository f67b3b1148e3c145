/*
 * Finds live tasks that share a creation time and title under the same parent, and folds the extra
 * copies into one survivor. LoadLiveRoots builds the forest in memory, clusterLevel groups twins
 * and pairs their subtrees, and ApplyRepair walks those pairs in one transaction. For each pair it
 * merges fields, moves unmatched children and references to the survivor, then soft-deletes the
 * loser. Clusters and pairs hold plain pointers into the forest, so the DupForest must outlive
 * them. The plan works from that snapshot, while field values are read again from the database
 * during the repair.
 */
#include "cli/duplicate_repair.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/task/mark_pending.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/sync/field_codec.h"

namespace vostrel::cli {

namespace {

using TwinKey = std::pair<std::string, std::string>;

// Two tasks are twins only when both parts are equal. The time is kept as decimal text, so map
// order is textual: "10" sorts before "9".
TwinKey twinKey(const DupNode& n) {
  return {std::to_string(n.CreatedAt), n.Title};
}

bool uuidLess(const DupNode* a, const DupNode* b) {
  return a->UUID < b->UUID;
}

// Pairs two twins and then, recursively, their children. The flag in the result is true when some
// child on either side, at any paired depth, has no counterpart.
std::pair<DupPair, bool> pairSubtrees(const base::Ctx& ctx, const DupNode* a, const DupNode* b,
                                      const std::string& survivorUUID) {
  // The preferred task must end up as the survivor at whatever depth it appears, so a nested pair
  // may take its survivor from the losing parent's side.
  if (!survivorUUID.empty() && b->UUID == survivorUUID) std::swap(a, b);
  DupPair out{a, b, {}};
  bool partial = false;
  // Each child of b can be matched once. With two equal children under a and one under b, the
  // first takes the match and the second makes the result partial.
  std::vector<bool> used(b->Children.size(), false);
  std::vector<TwinKey> bKeys;
  bKeys.reserve(b->Children.size());
  for (const DupNode* y : b->Children) bKeys.push_back(twinKey(*y));
  for (const DupNode* x : a->Children) {
    const TwinKey key = twinKey(*x);
    size_t found = b->Children.size();
    for (size_t i = 0; i < b->Children.size(); ++i) {
      if (!used[i] && bKeys[i] == key) {
        found = i;
        break;
      }
    }
    if (found == b->Children.size()) {
      partial = true;
      continue;
    }
    used[found] = true;
    auto [child, childPartial] = pairSubtrees(ctx, x, b->Children[found], survivorUUID);
    out.Children.push_back(std::move(child));
    partial = partial || childPartial;
  }
  // Children of b left unmatched also count as partial; the loop above only notices those missing
  // from b.
  if (std::find(used.begin(), used.end(), false) != used.end()) partial = true;
  return {std::move(out), partial};
}

void clusterLevel(const base::Ctx& ctx, const std::vector<const DupNode*>& list, const std::string& survivorUUID,
                  std::vector<DupCluster>& out) {
  // Keys in byte order of the creation-time text, then of the title.
  std::map<TwinKey, std::vector<const DupNode*>> groups;
  for (const DupNode* n : list) groups[twinKey(*n)].push_back(n);
  std::unordered_set<const DupNode*> clustered;
  for (auto& [key, group] : groups) {
    if (group.size() < 2) continue;
    // Sorting by UUID makes the choice below repeatable: only a strictly later HLC replaces the
    // front entry, so a tie goes to the lowest UUID.
    std::sort(group.begin(), group.end(), uuidLess);
    const DupNode* survivor = nullptr;
    if (!survivorUUID.empty())
      for (const DupNode* n : group)
        if (n->UUID == survivorUUID) survivor = n;
    if (!survivor) {
      survivor = group.front();
      for (const DupNode* n : group)
        if (n->HLC.Compare(ctx, survivor->HLC) > 0) survivor = n;
    }
    DupCluster c;
    // The root has a survivor but no loser; each other copy becomes a child pair with that same
    // survivor. Three copies A, B, C with A surviving give the pairs A/B and A/C.
    c.Root.Survivor = survivor;
    for (const DupNode* n : group) {
      if (n == survivor) continue;
      auto [pair, partial] = pairSubtrees(ctx, survivor, n, survivorUUID);
      c.Root.Children.push_back(std::move(pair));
      c.Partial = c.Partial || partial;
    }
    out.push_back(std::move(c));
    clustered.insert(group.begin(), group.end());
  }
  // Only nodes outside a cluster are searched further down. The children of clustered nodes were
  // already handled by pairSubtrees, and visiting them again could put one task in two clusters.
  for (const DupNode* n : list)
    if (!clustered.contains(n)) clusterLevel(ctx, n->Children, survivorUUID, out);
}

// Lists the pair's own loser before those of its children; a cluster root adds nothing itself,
// since its Loser is null.
void collectLosers(const DupPair& p, std::vector<std::string>& out) {
  if (p.Loser) out.push_back(p.Loser->UUID);
  for (const auto& c : p.Children) collectLosers(c, out);
}

nlohmann::ordered_json nodeJSON(const DupNode* n) {
  if (!n) return nullptr;
  // Starts as null and becomes an array on the first push_back, so a leaf is written with null
  // Children rather than an empty array.
  nlohmann::ordered_json children = nullptr;
  for (const DupNode* c : n->Children) children.push_back(nodeJSON(c));
  return {{"UUID", n->UUID},
          {"Title", n->Title},
          {"CreatedAt", n->CreatedAt},
          {"HLC", {{"MS", n->HLC.MS}, {"Counter", n->HLC.Counter}, {"Node", n->HLC.Node}}},
          {"Parent", n->Parent},
          {"Depth", n->Depth},
          {"Children", children}};
}

// Each node is written with its whole subtree, so a nested pair's tasks also appear inside the
// nodes of the pair above it.
nlohmann::ordered_json pairJSON(const DupPair& p) {
  nlohmann::ordered_json children = nullptr;
  for (const auto& c : p.Children) children.push_back(pairJSON(c));
  return {{"Survivor", nodeJSON(p.Survivor)}, {"Loser", nodeJSON(p.Loser)}, {"Children", children}};
}

// The ten fields a merge may take from the loser: column and field key, in
// byte order of the keys (the order of the update's assignments).
struct MergeColumn {
  std::string_view column;
  std::string_view key;
};
// This order also fixes the positions in the SELECT, in RepairRow's values and in the binds. The
// stamp column is read right after the last entry, at index 10 for these ten.
constexpr std::array<MergeColumn, 10> kMergeColumns = {{
    {"completed_at", "completed_at_ms"},
    {"description", "description"},
    {"due_date", "due_date_ms"},
    {"points_centi", "points_centi"},
    {"priority", "priority"},
    {"progress", "progress"},
    {"star", "star"},
    {"start_date", "start_date_ms"},
    {"status", "status"},
    {"title", "title"},
}};

// Wraps a name in backticks and doubles those inside it, so a`b becomes `a``b`.
std::string quoteColumn(std::string_view name) {
  std::string out = "`";
  for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
  return out + "`";
}

struct RepairRow {
  std::vector<sqlite::Value> values;  // in kMergeColumns order
  sqlite::FieldStamps stamps;
};

base::Result<RepairRow> taskRowForRepair(const base::Ctx& ctx, sqlite::Executor& tx, const std::string& uuid) {
  std::string cols;
  for (const auto& c : kMergeColumns) cols += quoteColumn(c.column) + ", ";
  auto row = tx.queryRow(ctx, "SELECT " + cols + quoteColumn("field_hlc") + " FROM tasks WHERE uuid = ?", {uuid});
  if (!row) return base::Fail(row.error());
  RepairRow out;
  for (size_t i = 0; i < kMergeColumns.size(); ++i) out.values.push_back(row->value(static_cast<int>(i)));
  // An unreadable map gives no stamps: the field then never wins.
  if (auto stamps = sqlite::parseFieldHLC(ctx, row->text(static_cast<int>(kMergeColumns.size())))) {
    out.stamps = std::move(*stamps);
  }
  return out;
}

// A column value as the field merge compares it: an empty text counts as no value.
model::Json mergeValue(const sqlite::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* t = std::get_if<std::string>(&v)) return t->empty() ? model::Json() : model::Json(*t);
  // NULL and any other stored type compare as no value.
  return nullptr;
}

// The values and stamps of a row in the field merge's terms; an empty stamp is no stamp.
std::pair<sync::SyncValues, sync::SyncStamps> mergeInput(const RepairRow& row) {
  sync::SyncValues values = sync::SyncValues::object();
  sync::SyncStamps stamps;
  for (size_t i = 0; i < kMergeColumns.size(); ++i) {
    const std::string key(kMergeColumns[i].key);
    values[key] = mergeValue(row.values[i]);
    if (auto it = row.stamps.find(key); it != row.stamps.end() && !it->second.empty()) stamps[key] = it->second;
  }
  return {std::move(values), std::move(stamps)};
}

// The loser's value of each field stamped later than the survivor's (a tie
// keeps the survivor's); true when the survivor's row was written.
base::Result<bool> mergePairFields(const base::Ctx& ctx, sqlite::Executor& tx, const DupNode& s, const DupNode& l) {
  auto sr = taskRowForRepair(ctx, tx, s.UUID);
  if (!sr) return base::Fail(sr.error());
  auto lr = taskRowForRepair(ctx, tx, l.UUID);
  if (!lr) return base::Fail(lr.error());
  const auto [survivorValues, survivorStamps] = mergeInput(*sr);
  const auto [loserValues, loserStamps] = mergeInput(*lr);
  // The merge only decides which fields change; the values written are taken from the loser's row
  // below.
  const sync::MergedFields merged =
      sync::MergeFields(ctx, survivorValues, survivorStamps, loserValues, loserStamps, false);
  std::string sets;
  sqlite::Binds binds;
  for (size_t i = 0; i < kMergeColumns.size(); ++i) {
    // The binary search relies on merged.changed being in sorted order; in an unsorted list a
    // changed field could be missed without an error.
    if (!std::ranges::binary_search(merged.changed, std::string(kMergeColumns[i].key))) continue;
    if (!sets.empty()) sets += ", ";
    sets += quoteColumn(kMergeColumns[i].column) + " = ?";
    // The raw column value is bound rather than its JSON form, so an empty text is stored as an
    // empty text even though the comparison treated it as no value.
    binds.add(lr->values[i]);
  }
  if (sets.empty()) return false;
  // The UUID is added last because its placeholder follows all the assignments.
  binds.add(s.UUID);
  if (auto r = tx.exec(ctx, "UPDATE tasks SET " + sets + " WHERE uuid = ?", binds); !r) return base::Fail(r.error());
  return true;
}

// The subtree of the moved child, each row once, no deeper than the tree walks go.
constexpr std::string_view kSubtreeRows =
    "WITH RECURSIVE sub(task_uuid, lvl) AS ("
    "SELECT task_uuid, 0 FROM task_tree WHERE task_uuid = ? "
    "UNION SELECT tt.task_uuid, s.lvl + 1 FROM task_tree tt JOIN sub s ON tt.parent_task_uuid = s.task_uuid "
    "WHERE s.lvl < ?) "
    "SELECT tt.task_uuid FROM task_tree tt "
    "JOIN (SELECT task_uuid, MIN(lvl) AS lvl FROM sub GROUP BY task_uuid) s ON s.task_uuid = tt.task_uuid "
    "ORDER BY s.lvl, tt.sort_order, tt.id";

// Moves a child with everything below it under the survivor. The whole subtree gets the root
// change and the depth shift, but only the top row gets a new parent, so the links inside the
// subtree stay intact.
base::Status reparentSubtree(const base::Ctx& ctx, sqlite::Executor& tx, sqlite::DisplayAllocator& alloc,
                             const std::string& childUUID, const std::string& survivorUUID, int64_t shift) {
  auto root = tx.scalar<std::string>(ctx, "SELECT root_task_uuid FROM task_tree WHERE task_uuid = ?", {survivorUUID});
  if (!root) return base::Fail(root.error());
  // The level limit also ends the walk if parent links form a loop: UNION drops equal rows only,
  // and a task met again at a deeper level is a different row.
  auto rows = tx.queryAll(ctx, kSubtreeRows, {childUUID, sqlite::TaskRepo::kTreeWalkLevels});
  if (!rows) return base::Fail(rows.error());
  std::vector<std::string> uuids;
  uuids.reserve(rows->size());
  for (const auto& r : *rows) uuids.push_back(r.text(0));
  // A subtree from another root takes numbers of the survivor's root.
  if (auto st = sqlite::moveRowsToRootTx(ctx, tx, alloc, *root, uuids); !st) return st;
  // The shift is relative. With the loser at depth 3 and the survivor at depth 1 it is -2, so the
  // loser's child goes from 4 to 2 and a grandchild from 5 to 3.
  if (auto r = tx.execChunked(ctx, "UPDATE task_tree SET depth = depth + ? WHERE task_uuid IN ?", sqlite::In(uuids),
                              {shift});
      !r)
    return base::Fail(r.error());
  if (auto r = tx.exec(ctx, "UPDATE task_tree SET parent_task_uuid = ? WHERE task_uuid = ?", {survivorUUID, childUUID});
      !r)
    return base::Fail(r.error());
  return {};
}

// Replaces every live edge that touches the loser: the old edge is soft-deleted and a copy is
// written with the survivor in the loser's place. The result is true once any such edge was found,
// even if no copy was made.
base::Result<bool> repointDependencies(const base::Ctx& ctx, sqlite::Executor& tx, const std::string& l,
                                       const std::string& s, int64_t nowMs) {
  auto edges = tx.queryAll(ctx,
                           "SELECT id, task_uuid, depends_on_uuid, type FROM task_dependencies "
                           "WHERE deleted_at_ms IS NULL AND (task_uuid = ? OR depends_on_uuid = ?) ORDER BY id",
                           {l, l});
  if (!edges) return base::Fail(edges.error());
  if (edges->empty()) return false;
  auto top = sqlite::maxStoredStampMs(ctx, tx);
  if (!top) return base::Fail(top.error());
  // Each write takes the next number above the highest stored stamp, so its stamp is later than
  // all earlier ones. From 1000, the first edge is deleted at 1001 and its copy written at 1002.
  int64_t counter = *top;
  const int64_t storage = domain::NowStorage(ctx);
  for (const auto& e : *edges) {
    // Either end may be the loser. An edge l→x becomes s→x and x→l becomes x→s, while l→s turns
    // into s→s and is dropped below.
    const std::string from = e.text(1) == l ? s : e.text(1);
    const std::string to = e.text(2) == l ? s : e.text(2);
    if (auto r = tx.exec(ctx,
                         "UPDATE task_dependencies SET deleted_at_ms = ?, updated_at = ?, hlc_ms = ?, hlc_counter = 0, "
                         "hlc_node = '', sync_state = 1, sync_change_id = ?, sync_block_reason = '' WHERE id = ?",
                         {nowMs, storage, ++counter, base::NanoId(21), e.int64(0)});
        !r)
      return base::Fail(r.error());
    // An edge from the survivor to itself is not recreated.
    if (from == to) continue;
    // A live edge of the survivor with these ends stays as it is.
    if (auto r = tx.exec(ctx,
                         "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, type, created_at, updated_at, "
                         "hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id, sync_block_reason, deleted_at_ms) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, 0, '', 1, ?, '', NULL) "
                         "ON CONFLICT(task_uuid, depends_on_uuid) DO UPDATE SET type = excluded.type, "
                         "created_at = excluded.created_at, updated_at = excluded.updated_at, hlc_ms = excluded.hlc_ms, "
                         "hlc_counter = 0, hlc_node = '', sync_state = 1, sync_change_id = excluded.sync_change_id, "
                         "sync_block_reason = '', deleted_at_ms = NULL "
                         "WHERE task_dependencies.deleted_at_ms IS NOT NULL",
                         {base::NanoId(21), from, to, e.text(3), storage, storage, ++counter, base::NanoId(21)});
        !r)
      return base::Fail(r.error());
  }
  return true;
}

// Tags, entity tags, change-log entries and dependencies of the loser move to
// the survivor; comments, emojis and drafts stay with the loser.
base::Result<bool> repointReferences(const base::Ctx& ctx, sqlite::Executor& tx, const std::string& l,
                                     const std::string& s, int64_t nowMs) {
  // A tag the survivor already has is ignored and keeps its row, so rowsAffected counts only tags
  // that are new to it.
  auto tags = tx.exec(ctx,
                      "INSERT OR IGNORE INTO task_tags (task_uuid, tag_uuid, created_at) "
                      "SELECT ?, tag_uuid, created_at FROM task_tags WHERE task_uuid = ?",
                      {s, l});
  if (!tags) return base::Fail(tags.error());
  // Only the loser's live links are copied. If the survivor already has a link for that tag, it is
  // made live and takes the loser's stamps and sync state. The WHERE also lets SQLite read ON
  // CONFLICT as an upsert clause rather than as a join condition.
  if (auto r = tx.exec(ctx,
                       "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, hlc_counter, "
                       "hlc_node, sync_state, created_at, updated_at) "
                       "SELECT 'task', ?, tag_uuid, NULL, hlc_ms, hlc_counter, hlc_node, sync_state, created_at, "
                       "updated_at FROM entity_tags WHERE entity_type = 'task' AND entity_uuid = ? AND deleted_at IS NULL "
                       "ON CONFLICT(entity_type, entity_uuid, tag_uuid) DO UPDATE SET deleted_at = NULL, "
                       "hlc_ms = excluded.hlc_ms, hlc_counter = excluded.hlc_counter, hlc_node = excluded.hlc_node, "
                       "sync_state = excluded.sync_state, updated_at = excluded.updated_at",
                       {s, l});
      !r)
    return base::Fail(r.error());
  // The loser's rows may go only now, because both inserts above select from them.
  if (auto r = tx.exec(ctx, "DELETE FROM task_tags WHERE task_uuid = ?", {l}); !r) return base::Fail(r.error());
  if (auto r = tx.exec(ctx, "DELETE FROM entity_tags WHERE entity_type = 'task' AND entity_uuid = ?", {l}); !r)
    return base::Fail(r.error());
  if (auto r = tx.exec(ctx,
                       "UPDATE task_change_logs SET task_uuid = ?, pushed_at_ms = 0 "
                       "WHERE task_uuid = ? AND entity_type = 'task'",
                       {s, l});
      !r)
    return base::Fail(r.error());
  auto deps = repointDependencies(ctx, tx, l, s, nowMs);
  if (!deps) return base::Fail(deps.error());
  return *deps || tags->rowsAffected > 0;
}

// Carries the counts and changed task UUIDs through the recursion for one transaction. The touched
// list may hold a task several times; ApplyRepair removes the repeats.
struct Applier {
  const base::Ctx& ctx;
  sqlite::Executor& tx;
  sqlite::DisplayAllocator& alloc;
  int64_t nowMs;
  RepairReport report;
  std::vector<std::string> touched;

  // Handles a pair before its child pairs. A cluster root has no loser, so for it only the
  // recursion runs.
  base::Status apply(const DupPair& p) {
    if (p.Loser) {
      const DupNode& s = *p.Survivor;
      const DupNode& l = *p.Loser;
      auto merged = mergePairFields(ctx, tx, s, l);
      if (!merged) return base::Fail(base::Errorf("合并 %s/%s：%w", s.UUID, l.UUID, merged.error()));
      if (*merged) ++report.MergedRows;
      // Paired children that lose stay under the loser and are soft-deleted by their own pair. A
      // child of the loser that won its pairing is not in this set, so the loop below moves it to
      // the survivor like an unmatched one.
      std::unordered_set<std::string> pairedLosers;
      for (const auto& c : p.Children)
        if (c.Loser) pairedLosers.insert(c.Loser->UUID);
      for (const DupNode* c : l.Children) {
        if (pairedLosers.contains(c->UUID)) continue;
        if (auto st = reparentSubtree(ctx, tx, alloc, c->UUID, s.UUID, s.Depth - l.Depth); !st)
          return base::Fail(base::Errorf("重挂 %s → %s：%w", c->UUID, s.UUID, st.error()));
        touched.push_back(c->UUID);
        ++report.Reparented;
      }
      auto changed = repointReferences(ctx, tx, l.UUID, s.UUID, nowMs);
      if (!changed) return base::Fail(base::Errorf("改指 %s → %s：%w", l.UUID, s.UUID, changed.error()));
      // Only the task row is marked deleted; the loser's tree row stays in place. Its children to
      // be kept have already moved out by this point.
      if (auto r = tx.exec(ctx, "UPDATE tasks SET deleted_at = ? WHERE uuid = ?", {nowMs, l.UUID}); !r)
        return base::Fail(base::Errorf("软删 %s：%w", l.UUID, r.error()));
      ++report.SoftDeleted;
      touched.push_back(l.UUID);
      // The survivor is marked for sync only if its fields, references or paired children are
      // affected, or the two depths differ.
      if (*merged || s.Depth != l.Depth || !p.Children.empty() || *changed) touched.push_back(s.UUID);
    }
    for (const auto& c : p.Children)
      if (auto st = apply(c); !st) return st;
    return {};
  }
};

}  // namespace

std::vector<std::string> DupCluster::Losers() const {
  std::vector<std::string> out;
  collectLosers(Root, out);
  return out;
}

// A partial match needs a person only when it rests on a single pair. Two copies with no child in
// common count 1 and are left alone; one matched child raises the count to 2 and the cluster is
// repaired.
bool DupCluster::NeedManual() const {
  return Partial && countPairs(Root) < 2;
}

// Sums field by field, so a count added to the report must be added here too.
RepairReport& RepairReport::operator+=(const RepairReport& o) {
  Clusters += o.Clusters;
  MergedRows += o.MergedRows;
  Reparented += o.Reparented;
  SoftDeleted += o.SoftDeleted;
  return *this;
}

// Counts pairs that have a loser, so the cluster root adds 0. Two losers, one of them with a
// matched child, give 3.
int64_t countPairs(const DupPair& p) {
  int64_t n = p.Loser ? 1 : 0;
  for (const auto& c : p.Children) n += countPairs(c);
  return n;
}

base::Result<DupForest> LoadLiveRoots(const base::Ctx& ctx, sqlite::Executor& q) {
  DupForest f;
  // The inner join leaves out tasks without a tree row, and soft-deleted tasks are never loaded,
  // so neither can be clustered.
  auto st = q.each(ctx,
                   "SELECT t.uuid, t.title, COALESCE(t.created_at, 0), t.hlc_ms, t.hlc_counter, "
                   "COALESCE(t.hlc_node, ''), COALESCE(tt.parent_task_uuid, ''), tt.depth "
                   "FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE t.deleted_at IS NULL ORDER BY t.uuid",
                   {}, [&](const sqlite::Row& r) -> base::Status {
                     auto n = std::make_unique<DupNode>();
                     n->UUID = r.text(0);
                     n->Title = r.text(1);
                     n->CreatedAt = r.int64(2);
                     n->HLC = {r.int64(3), static_cast<int32_t>(r.int64(4)), r.text(5)};
                     n->Parent = r.text(6);
                     n->Depth = r.int64(7);
                     f.nodes.push_back(std::move(n));
                     return {};
                   });
  if (!st) return base::Fail(st.error());
  // The keys are views into the nodes' own UUID strings. Each node is allocated separately and the
  // list is complete by now, so neither the views nor the pointers move.
  std::unordered_map<std::string_view, DupNode*> byUUID;
  byUUID.reserve(f.nodes.size());
  for (auto& n : f.nodes) byUUID.emplace(n->UUID, n.get());
  for (auto& n : f.nodes) {
    // A task becomes a root when it has no parent, when its parent was not loaded, or when it
    // names itself as parent. Children of a deleted parent are therefore compared with the real
    // roots.
    auto it = n->Parent.empty() ? byUUID.end() : byUUID.find(n->Parent);
    if (it != byUUID.end() && it->second != n.get())
      it->second->Children.push_back(n.get());
    else
      f.roots.push_back(n.get());
  }
  // A fixed child order makes the first-match pairing in pairSubtrees give the same plan on each
  // run over the same data.
  for (auto& n : f.nodes)
    std::sort(n->Children.begin(), n->Children.end(), [](const DupNode* a, const DupNode* b) {
      return a->Depth != b->Depth ? a->Depth < b->Depth : a->UUID < b->UUID;
    });
  std::sort(f.roots.begin(), f.roots.end(), uuidLess);
  return f;
}

// An empty survivorUUID means no preference. A given one decides only the groups and pairs that
// contain it; the other groups go by HLC.
std::vector<DupCluster> ClusterDuplicatesPreferred(const base::Ctx& ctx, const std::vector<const DupNode*>& roots,
                                                   const std::string& survivorUUID) {
  std::vector<DupCluster> out;
  clusterLevel(ctx, roots, survivorUUID, out);
  return out;
}

// All clusters are repaired in one transaction, so an error in any of them fails the whole call
// and no report is returned.
base::Result<RepairReport> ApplyRepair(const base::Ctx& ctx, sqlite::Db& db, sqlite::DisplayAllocator& alloc,
                                       const std::vector<DupCluster>& clusters, int64_t nowMs) {
  RepairReport report;
  auto st = db.transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // Built inside the callback, so counts and touched tasks start empty whenever it runs.
    Applier a{ctx, tx, alloc, nowMs, {}, {}};
    // Counts every cluster passed in, including those skipped below as needing a person.
    a.report.Clusters = static_cast<int64_t>(clusters.size());
    for (const auto& c : clusters) {
      if (c.NeedManual()) continue;
      if (auto s = a.apply(c.Root); !s) return s;
    }
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (auto& u : a.touched)
      if (seen.insert(u).second) unique.push_back(u);
    // Marking comes last, once every row has its final content, and inside the same transaction,
    // so the repair and its sync marks are stored together. Each task is passed once, in the order
    // it was first touched.
    if (auto s = sqlite::markPending(ctx, tx, unique); !s) return s;
    report = a.report;
    return {};
  });
  if (!st) return base::Fail(st.error());
  return report;
}

nlohmann::ordered_json ClustersJSON(const std::vector<DupCluster>& clusters) {
  // An empty array, not null, when there is nothing: a script reads the same shape either way.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& c : clusters) out.push_back({{"Root", pairJSON(c.Root)}, {"Partial", c.Partial}});
  return out;
}

nlohmann::ordered_json ReportJSON(const RepairReport& r) {
  return {{"clusters", r.Clusters},
          {"merged_rows", r.MergedRows},
          {"reparented", r.Reparented},
          {"soft_deleted", r.SoftDeleted}};
}

}  // namespace vostrel::cli
