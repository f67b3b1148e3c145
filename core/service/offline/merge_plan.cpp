// The plan builder: indexing the snapshot, the offline Inbox, task planning,
// display numbers, row projection, other tables and the push lists. Planning
// never writes; every map it walks is sorted, so equal inputs give equal plans.
#include "core/service/offline/merge_plan.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/gofmt.h"
#include "core/base/jsonread.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/domain/hlc.h"
#include "core/service/offline/merge_text.h"
#include "core/service/task_rules.h"
#include "core/sync/field_codec.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

using domain::Row;
using model::DbValue;

// Columns that must not be copied from one database to another. A null result means the table is
// not listed, and writableCols then keeps all common columns.
const std::set<std::string, std::less<>>* localOnlyColumns(std::string_view table) {
  // Each database numbers these itself; a copy gets its own.
  static const std::set<std::string, std::less<>>& kID = *new std::set<std::string, std::less<>>{"id"};
  static constexpr std::string_view kTables[] = {
      "tasks",        "task_tree",     "tags",          "entity_tags",       "task_comments", "task_change_logs",
      "task_dependencies", "task_drafts", "teammates",  "users",             "user_bindings", "emoji_recent",
      "settings",     "balance_snapshots", "ai_call_log", "ai_request_logs", "navigation_logs", "task_tags",
      "task_emojis"};
  return std::find(std::begin(kTables), std::end(kTables), table) != std::end(kTables) ? &kID : nullptr;
}

// Pairs of database column and field key. They differ for start_date, due_date and completed_at,
// whose keys end in _ms. These columns are the whole set that a field merge or a restore overwrite
// may change on a task, so a new mergeable column has to be listed here.
constexpr std::pair<std::string_view, std::string_view> kImportMergeFields[] = {
    {"title", "title"},
    {"description", "description"},
    {"status", "status"},
    {"priority", "priority"},
    {"progress", "progress"},
    {"star", "star"},
    {"date_lock", "date_lock"},
    {"points_centi", "points_centi"},
    {"assignee_uuid", "assignee_uuid"},
    {"start_date", "start_date_ms"},
    {"due_date", "due_date_ms"},
    {"completed_at", "completed_at_ms"},
    {"planned_start", "planned_start"},
    {"planned_end", "planned_end"},
};

// The way back from a field key to its column: due_date_ms gives due_date. An unknown key gives an
// empty view.
std::string_view columnOfField(std::string_view key) {
  for (const auto& [col, k] : kImportMergeFields)
    if (k == key) return col;
  return {};
}

// Drops the flag that comes with the text, so callers test for an empty string instead.
std::string str(const Row& r, std::string_view col) { return r.Str(base::Ctx::Background(), col).first; }
// Keeps the flag; used where an absent number must not be mistaken for 0.
std::pair<int64_t, bool> num(const Row& r, std::string_view col) { return r.I64(base::Ctx::Background(), col); }
int64_t numOr0(const Row& r, std::string_view col) { return num(r, col).first; }

// The sync engine's field merge works on JSON values: a column's value and back.
model::Json jsonOfValue(const DbValue& v) {
  // A blob becomes a JSON binary value, so that valueOfJson can turn it back into a blob rather
  // than a text. A value of no listed type becomes JSON null.
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<model::Blob>(&v)) return model::Json::binary(*b);
  return nullptr;
}

// Booleans, arrays and objects have no counterpart here and come back as an empty value, like
// null.
DbValue valueOfJson(const model::Json& j) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_float()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_binary()) return model::Blob(j.get_binary().begin(), j.get_binary().end());
  return DbValue{};
}

model::Json jsonValues(const FieldState& fs) {
  model::Json out = model::Json::object();
  for (const auto& [k, v] : fs.Values) out[k] = jsonOfValue(v);
  return out;
}

// One task to upload. The uuid is the one it will have in the live database, and the flag chooses
// between the plan's two push lists.
struct PushEntry {
  std::string uuid;
  bool inbox = false;
};

// A source task to be planned, in the order candidates() settles.
struct Candidate {
  std::string uuid;
  // False for a parent taken along for a changed child: it is inserted if the live side lacks it,
  // and left alone if it exists.
  bool changed = true;
};

// Builds one plan from a snapshot and a read-only view of the live database, then is used up. The
// methods communicate through the member maps: planTask fills the sets of planned, inserted and
// skipped tasks, and the steps for child tables, display numbers and deletes read them. Most maps
// are keyed by the source uuid; finalTaskUUID and remapped translate to the live one.
class PlanBuilder {
 public:
  PlanBuilder(const base::Ctx& ctx, const domain::OfflineSnapshot& snap, repository::OnlineReader& online,
              std::string_view primary, int64_t since, std::string_view inboxHint, bool liveWinsSameSource,
              bool authoritative, int64_t backupMTimeMS, const PlanTuning& tuning)
      : ctx_(ctx),
        snap_(snap),
        online_(online),
        primary_(primary),
        since_(since),
        inboxHint_(inboxHint),
        liveWinsSameSource_(liveWinsSameSource),
        authoritative_(authoritative),
        backupMTimeMS_(backupMTimeMS),
        tuning_(tuning) {}

  // Callable once, because the plan is moved out. The counters are kept apart while planning and
  // copied in just before.
  base::Result<MergePlan> run() {
    if (auto s = build(); !s) return base::Fail(s.error());
    plan_.Counts = counts_;
    return std::move(plan_);
  }

 private:
  // A null result covers both an absent and an empty table. The optional flag separates them: it
  // is true if the snapshot has rows or at least columns for the table.
  const std::vector<Row>* snapTable(std::string_view table, bool* present = nullptr) const {
    auto it = snap_.Rows.find(std::string(table));
    if (present) *present = it != snap_.Rows.end() || snap_.Columns.contains(std::string(table));
    return it == snap_.Rows.end() ? nullptr : &it->second;
  }

  // The order is fixed by what each step reads. Orphan repairs are settled first because every
  // planned tree row applies them. Deletes come before the other tables, which drop rows of
  // deleted hosts. Display numbers come late because they look at the deletes and at pushes
  // already made, and they may add pushes, so the push lists are filled after them.
  base::Status build() {
    if (auto s = prepare(); !s) return s;
    if (authoritative_) {
      if (auto s = classifyOrphans(); !s) return s;
      counts_.OrphansRepaired = static_cast<int64_t>(orphanRepairs_.size());
    }
    for (const Candidate& c : candidates())
      if (auto s = planTask(c.uuid, c.changed); !s) return s;
    // Waits until all candidates are planned, since it needs the complete sets of inserted and
    // skipped tasks.
    if (auto s = materializeSkippedAncestors(); !s) return s;
    // A task may get its new uuid after a row naming it was planned, so references are rewritten
    // once the remap is complete.
    rewriteRemappedRefs();
    if (authoritative_) {
      if (auto s = planAuthoritativeDeletes(); !s) return s;
    }
    if (auto s = planOtherTables(); !s) return s;
    if (authoritative_) {
      if (auto s = planAuthoritativeChildAuthority(); !s) return s;
      if (auto s = planDisplayIDs(); !s) return s;
      plan_.ClearChangeLogs = true;
    }
    fillPushLists();
    for (const auto& [uuid, row] : offlineTasks_)
      if (!isDeleted(row)) ++counts_.SourceTasks;
    return {};
  }

  // ---- frame ---------------------------------------------------------------

  base::Status prepare() {
    // Indexing and the level check come first, so a damaged source is refused before the live
    // database is asked anything.
    if (auto s = index(); !s) return s;
    if (auto s = checkTreeLevels(); !s) return s;
    offlineInbox_ = findOfflineInbox();
    auto inbox = online_.Setting(ctx_, "inbox_task_uuid");
    if (!inbox) return base::Fail(base::Errorf("online Setting(inbox_task_uuid): %w", inbox.error()));
    // Stays empty if the live database has no such setting. That switches off the Inbox mapping
    // and, in a restore, the deletion of live tasks the backup lacks.
    if (inbox->second) onlineInbox_ = inbox->first;
    // Ranked after the Inbox mapping: offline roots that end in one live
    // root share its free numbers, so they must be ranked together.
    buildRanks();
    // Loaded for a restore only; in an import live_ stays empty and liveTask returns null.
    if (authoritative_) {
      auto live = online_.LiveTasks(ctx_);
      if (!live) return base::Fail(base::Errorf("online LiveTasks: %w", live.error()));
      for (auto& t : *live) live_[t.UUID] = std::move(t);
    }
    return {};
  }

  // Maps uuids to the snapshot's own rows without copying them. If a uuid occurs twice, the later
  // row replaces the earlier one.
  base::Status index() {
    if (const auto* rows = snapTable("tasks")) {
      for (const Row& r : *rows) {
        const std::string uuid = str(r, "uuid");
        if (uuid.empty()) return base::Fail(base::Errorf("离线 tasks 行缺少 uuid：%s", printRow(r)));
        offlineTasks_.insert_or_assign(uuid, std::cref(r));
      }
    }
    if (const auto* rows = snapTable("task_tree")) {
      for (const Row& r : *rows) {
        const std::string uuid = str(r, "task_uuid");
        if (uuid.empty()) return base::Fail(base::Errorf("离线 task_tree 行缺少 task_uuid：%s", printRow(r)));
        offlineTree_.insert_or_assign(uuid, std::cref(r));
      }
    }
    // Later steps fetch a task's tree row with at(), so a task without one is refused here. The
    // reverse, a tree row without a task, is accepted.
    for (const auto& [uuid, row] : offlineTasks_)
      if (!offlineTree_.contains(uuid))
        return base::Fail(base::Errorf("离线库坏库：tasks 行 %s 没有对应的 task_tree 行", uuid));
    return {};
  }

  // A tree holds at most kMaxTreeLevels levels. A deeper source (a damaged or
  // made-up file) is refused before anything is planned: the tree's ancestry
  // costs about the square of its depth to write, and the walks below follow
  // parents one call per level.
  base::Status checkTreeLevels() const {
    std::unordered_map<std::string_view, int64_t> levels;  // parent chain length within the source
    std::unordered_map<std::string_view, size_t> onPath;
    std::vector<std::string_view> path;
    int64_t deepest = 0;
    // Each chain is climbed until a known level, a missing parent or a repeat, then numbered on
    // the way back. For A, B under A and C under B: A gets 1; B stops at A and gets 2; C stops at
    // B and gets 3. Levels are remembered, so shared ancestors are climbed once.
    for (const auto& [uuid, row] : offlineTree_) {
      if (levels.contains(uuid)) continue;
      path.clear();
      onPath.clear();
      int64_t chain = 0;
      std::string cur = uuid;
      while (true) {
        if (auto l = levels.find(cur); l != levels.end()) {
          chain = l->second;
          break;
        }
        // A cycle counts as the chain walked so far; a short one is left to the cycle check.
        if (onPath.contains(cur)) break;
        auto t = offlineTree_.find(cur);
        if (t == offlineTree_.end()) break;
        // The stored views point at the map's own keys, which stay put. A view of cur would
        // dangle, as cur is reassigned in each round.
        onPath.emplace(t->first, path.size());
        path.push_back(t->first);
        cur = str(t->second, "parent_task_uuid");
        if (cur.empty()) break;
      }
      // Runs from the highest ancestor down to the starting task, so levels grow by one per step.
      for (size_t i = path.size(); i-- > 0;) {
        chain += 1;
        levels.emplace(path[i], chain);
      }
      deepest = std::max(deepest, chain);
    }
    // A tree of exactly kMaxTreeLevels levels is still accepted.
    if (deepest <= kMaxTreeLevels) return {};
    if (authoritative_)
      return base::Fail(restorePlanError(base::Sprintf(
          "恢复自检（规划期）：备份的任务树深 %d 层，超过上限 %d 层；请先修好备份再恢复", deepest, kMaxTreeLevels)));
    return base::Fail(base::Errorf("离线库的任务树深 %d 层，超过上限 %d 层；请先修好离线库再导入", deepest,
                                   kMaxTreeLevels));
  }

  // Tries three sources in turn: the caller's hint, the snapshot's inbox_task_uuid setting, and
  // the oldest root. The first two count only if they name a root of this snapshot. No roots at
  // all gives an empty string, which turns the Inbox mapping off.
  std::string findOfflineInbox() {
    std::string identity(inboxHint_);
    if (identity.empty()) {
      if (const auto* rows = snapTable("settings")) {
        for (const Row& r : *rows) {
          if (auto k = r.find("key"); k == r.end() || textOf(k->second) != std::optional<std::string>("inbox_task_uuid"))
            continue;
          if (auto v = r.find("value"); v != r.end()) identity = textOf(v->second).value_or("");
          // The first row with this key ends the search, even if its value turns out empty or is
          // not a text.
          break;
        }
      }
    }
    std::vector<std::string> roots;
    for (const auto& [uuid, row] : offlineTree_)
      if (num(row, "depth").first == 0 && str(row, "parent_task_uuid").empty()) roots.push_back(uuid);
    if (roots.empty()) return {};
    if (!identity.empty()) {
      if (std::find(roots.begin(), roots.end(), identity) != roots.end()) return identity;
      tclog::WithContext(ctx_).Warn("offline merge: inbox identity is not a root, falling back to created_at", "want",
                                    identity, "roots", roots.size());
    }
    // Equal creation times are ordered by uuid, so the choice is the same in every run. A root
    // without a tasks row counts as created at 0 and comes first.
    std::stable_sort(roots.begin(), roots.end(), [&](const std::string& a, const std::string& b) {
      const int64_t ca = createdOf(a);
      const int64_t cb = createdOf(b);
      return ca != cb ? ca < cb : a < b;
    });
    return roots.front();
  }

  int64_t createdOf(const std::string& uuid) const {
    auto it = offlineTasks_.find(uuid);
    return it == offlineTasks_.end() ? 0 : numOr0(it->second, "created_at");
  }

  bool offlineDeleted(const std::string& uuid) const {
    auto it = offlineTasks_.find(uuid);
    return it != offlineTasks_.end() && isDeleted(it->second);
  }

  std::string finalTaskUUID(const std::string& uuid) const {
    auto it = plan_.Remap.find(uuid);
    return it == plan_.Remap.end() ? uuid : it->second;
  }

  // ---- display numbers -----------------------------------------------------

  // The live root a tree row will end in (the Inbox mapped); ranks and
  // tombstone counts are kept per such root.
  std::string rankRoot(const Row& tree) const {
    // What applyInboxRemap would leave as the root, without copying the row.
    std::string root = str(tree, "root_task_uuid");
    // The mapping needs both Inboxes known and different. If they are the same task, or one is
    // unknown, the root stays as it is.
    if (!onlineInbox_.empty() && !offlineInbox_.empty() && onlineInbox_ != offlineInbox_ && root == offlineInbox_)
      return onlineInbox_;
    return root;
  }

  // Gives each live, non-root source task its position within the root it will end in. Deleted
  // tasks are left out; a tombstone that has to be inserted is numbered behind the ranked ones.
  void buildRanks() {
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& [uuid, row] : offlineTree_) {
      if (num(row, "depth").first == 0 || offlineDeleted(uuid)) continue;
      groups[rankRoot(row)].push_back(uuid);
    }
    // Tasks without a number go to the end. Numbers 2, 5 and none give ranks 1, 2 and 3; two tasks
    // with the same number, possible when two source roots merge into one, are ordered by uuid.
    const auto displayOrMax = [&](const std::string& u) {
      const auto [n, ok] = num(offlineTree_.at(u), "display_id");
      return ok && n > 0 ? n : std::numeric_limits<int64_t>::max();
    };
    for (auto& [root, members] : groups) {
      std::sort(members.begin(), members.end(), [&](const std::string& a, const std::string& b) {
        const int64_t da = displayOrMax(a);
        const int64_t db = displayOrMax(b);
        return da != db ? da < db : a < b;
      });
      for (size_t i = 0; i < members.size(); ++i) ranks_[members[i]] = static_cast<int64_t>(i) + 1;
      // tombstoneDisplayID needs this size to stay clear of the numbers the ranked tasks may take.
      rankedPerRoot_[root] = static_cast<int64_t>(members.size());
    }
  }

  // The numbers already used under a root, read once and kept. The returned pointer stays valid
  // while other roots are added, because std::map does not move its entries.
  base::Result<const std::vector<int64_t>*> displayTaken(const std::string& root) {
    if (auto it = takenByRoot_.find(root); it != takenByRoot_.end()) return &it->second;
    std::vector<int64_t> taken;
    // A root that receives a fresh uuid does not exist in the live database yet, so nothing can be
    // taken under it and no query is made.
    if (!plan_.Remap.contains(root)) {
      auto ids = online_.DisplayIDs(ctx_, root);
      if (!ids) return base::Fail(base::Errorf("online DisplayIDs(%s): %w", root, ids.error()));
      taken = std::move(*ids);
    }
    return &(takenByRoot_[root] = std::move(taken));
  }

  // The rank, not the source's own number, picks among the root's free numbers, so tasks of
  // different rank under one root do not compete. A missing rank means the task was absent when
  // buildRanks ran, and fails the plan.
  base::Result<int64_t> assignDisplayID(const std::string& root, const std::string& uuid) {
    auto taken = displayTaken(root);
    if (!taken) return base::Fail(taken.error());
    auto rank = ranks_.find(uuid);
    if (rank == ranks_.end())
      return base::Fail(base::Errorf("任务 %s 没有 display 排名（root=%s）：快照缺行", uuid, root));
    return domain::KthFree(**taken, rank->second);
  }

  // Numbers above everything the ranked tasks can reach: with 7 the largest taken and 3 ranked
  // tasks, the k-th free number is at most 7 + k, so 10 at most. The first tombstone gets 7 + 3 +
  // 1 = 11 and the next one 12.
  base::Result<int64_t> tombstoneDisplayID(const std::string& root, const std::string& rankKey) {
    auto taken = displayTaken(root);
    if (!taken) return base::Fail(taken.error());
    const int64_t n = ++tombstonesPerRoot_[rankKey];
    int64_t maxTaken = 0;
    for (int64_t t : **taken) maxTaken = std::max(maxTaken, t);
    return maxTaken + rankedPerRoot_[rankKey] + n;
  }

  // Restore only: the backup's numbers are reinstated as they are; tasks the
  // orphan repair moves into another root are numbered after its largest.
  std::optional<int64_t> liveNumber(const std::string& uuid) const {
    // A stored number of 0 or less counts as no number.
    const domain::LiveTask* lt = liveTask(uuid);
    if (!lt || lt->DisplayID <= 0) return std::nullopt;
    return lt->DisplayID;
  }

  // True for a live task that changes nothing but its number. Tasks already pushed, absent from
  // the live set or about to be soft-deleted are excluded, so none is queued a second time for its
  // number.
  bool needsDisplayOnlyPush(const std::string& finalUUID, std::optional<int64_t> n) const {
    return !pushed_.contains(finalUUID) && live_.contains(finalUUID) && !softDeleteSet_.contains(finalUUID) &&
           liveNumber(finalUUID) != n;
  }

  // Restore only. Settles a number, or none, for the backup's non-root tasks and lists the roots
  // whose numbers the apply must clear first. Tasks that keep their root are handled in the first
  // pass, so that the largest number per root is known before the second pass numbers the moved
  // ones.
  base::Status planDisplayIDs() {
    struct Moved {
      std::string finalUUID;
      std::string finalRoot;
    };
    std::set<std::string> roots;
    std::map<std::string, std::map<int64_t, std::string>> numbersByRoot;
    std::map<std::string, Moved> moved;
    std::map<std::string, int64_t> largest;
    for (const auto& [uuid, backupTree] : offlineTree_) {
      // A copy, because the Inbox mapping and the orphan repair both edit the row.
      Row tree = backupTree;
      const std::string mappedRoot = applyInboxRemap(tree);
      applyOrphanRepair(tree);
      if (numOr0(tree, "depth") == 0) continue;
      const std::string repairedRoot = str(tree, "root_task_uuid");
      const std::string finalRoot = remapped(plan_.Remap, repairedRoot);
      roots.insert(finalRoot);
      const std::string finalUUID = remapped(plan_.Remap, uuid);
      // The repair changed the root, so the task waits for the second pass. Both roots are listed:
      // the new one receives the task, and the old one may still hold its number.
      if (repairedRoot != mappedRoot) {
        moved[uuid] = {finalUUID, finalRoot};
        roots.insert(remapped(plan_.Remap, mappedRoot));
        continue;
      }
      const bool deleted = offlineDeleted(uuid);
      std::optional<int64_t> n;
      // A deleted task or a stored number of 0 or less leaves n without a value, which the apply
      // writes as NULL.
      if (auto [d, ok] = num(tree, "display_id"); ok && d > 0 && !deleted) n = d;
      // A task deleted in the backup gets an entry only if this restore soft-deletes it; otherwise
      // its number is not touched.
      if (deleted && !softDeleteSet_.contains(finalUUID)) continue;
      plan_.DisplayIDs[finalUUID] = n;
      if (live_.contains(finalUUID) && liveNumber(finalUUID) != n) plan_.DisplayChanged.push_back(finalUUID);
      if (n) {
        auto& byNumber = numbersByRoot[finalRoot];
        // Two tasks with the same number under one final root would make the number ambiguous, so
        // the restore is refused and both uuids are named.
        if (auto held = byNumber.find(*n); held != byNumber.end() && held->second != uuid)
          return base::Fail(restorePlanError(
              base::Sprintf("备份自检（规划期）：根 %s 内编号 %d 重复（%s 与 %s），请先修好备份再恢复",
                            str(backupTree, "root_task_uuid"), *n, held->second, uuid)));
        byNumber.emplace(*n, uuid);
        largest[finalRoot] = std::max(largest[finalRoot], *n);
      }
      if (needsDisplayOnlyPush(finalUUID, n)) markPush(uuid, finalUUID);
    }
    if (!moved.empty()) {
      std::map<std::string, Row*> insertRows;
      if (auto it = plan_.Inserts.find("task_tree"); it != plan_.Inserts.end())
        for (Row& r : it->second.Rows) insertRows[str(r, "task_uuid")] = &r;
      for (const auto& [uuid, m] : moved) {
        // A moved task that is being soft-deleted gives up its number instead of taking a new one.
        if (offlineDeleted(uuid)) {
          if (!softDeleteSet_.contains(m.finalUUID)) continue;
          plan_.DisplayIDs[m.finalUUID] = std::nullopt;
          if (liveNumber(m.finalUUID)) plan_.DisplayChanged.push_back(m.finalUUID);
          continue;
        }
        // Continues behind the largest number reinstated under that root: after 12, two moved
        // tasks get 13 and 14, in uuid order.
        const int64_t n = ++largest[m.finalRoot];
        plan_.DisplayIDs[m.finalUUID] = n;
        // The planned insert still carries the number from the old root. It is emptied so that the
        // row does not enter the new root with a number another task may own; the apply writes the
        // right one from DisplayIDs.
        if (auto r = insertRows.find(m.finalUUID); r != insertRows.end()) (*r->second)["display_id"] = DbValue{};
        if (needsDisplayOnlyPush(m.finalUUID, n)) markPush(uuid, m.finalUUID);
        if (live_.contains(m.finalUUID) && liveNumber(m.finalUUID) != n) plan_.DisplayChanged.push_back(m.finalUUID);
      }
    }
    plan_.DisplayRoots.assign(roots.begin(), roots.end());
    plan_.DisplayChanged = dedupSorted(std::move(plan_.DisplayChanged));
    return {};
  }

  // ---- tasks ---------------------------------------------------------------

  std::vector<Candidate> candidates() {
    // With since_ at 0 all source tasks are taken. Otherwise the tasks updated after it are taken
    // together with their ancestors, so that an inserted child finds its parent.
    std::vector<Candidate> out;
    if (since_ == 0) {
      for (const auto& [uuid, row] : offlineTasks_) out.push_back({uuid, true});
    } else {
      std::set<std::string> taken;
      std::deque<std::string> queue;
      for (const auto& [uuid, row] : offlineTasks_) {
        const auto [u, ok] = num(row, "updated_at");
        // Strictly later: a task updated exactly at since_ is not taken, nor is one without a
        // readable time.
        if (!ok || u <= since_) continue;
        out.push_back({uuid, true});
        taken.insert(uuid);
        // A deleted task does not pull its parent in.
        if (!isDeleted(row)) queue.push_back(uuid);
      }
      while (!queue.empty()) {
        const std::string uuid = queue.front();
        queue.pop_front();
        auto tree = offlineTree_.find(uuid);
        if (tree == offlineTree_.end()) continue;
        const std::string parent = str(tree->second, "parent_task_uuid");
        // Climbing stops at a root, at a parent already taken or at one the snapshot lacks. The
        // check against taken also ends a cycle.
        if (parent.empty() || taken.contains(parent) || !offlineTasks_.contains(parent)) continue;
        out.push_back({parent, false});
        taken.insert(parent);
        if (!offlineDeleted(parent)) queue.push_back(parent);
      }
    }
    // Each key read once: a comparison that looked the rows up again cost
    // two map searches and two number reads per comparison.
    std::vector<std::pair<std::tuple<int64_t, int64_t, std::string_view>, size_t>> keyed;
    keyed.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      const Row& t = offlineTree_.at(out[i].uuid);
      // Depth comes first, so parents are planned before their children and a root's new uuid is
      // known when its children ask for numbers. Display number and uuid settle the rest. The key
      // holds a view of the uuid in out, so out must not change until the sort is done.
      keyed.push_back({{numOr0(t, "depth"), numOr0(t, "display_id"), out[i].uuid}, i});
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<Candidate> sorted;
    sorted.reserve(out.size());
    for (const auto& k : keyed) sorted.push_back(out[k.second]);
    return sorted;
  }

  // Decides the fate of one source task. A uuid unknown to the live database is inserted, or
  // skipped if deleted. A known one is the same task (kind 1), a different task with the same uuid
  // (kind 2), or, in a run with since_ set, simply taken as the same (kind 0).
  base::Status planTask(const std::string& uuid, bool changed) {
    // The source Inbox itself is not written when a live one exists; applyInboxRemap hangs its
    // children under the live one.
    if (uuid == offlineInbox_ && !onlineInbox_.empty()) return {};
    auto exists = online_.TaskExists(ctx_, uuid);
    if (!exists) return base::Fail(base::Errorf("online TaskExists(%s): %w", uuid, exists.error()));
    const Row& off = offlineTasks_.at(uuid);
    const bool offDeleted = isDeleted(off);
    if (!*exists) {
      if (offDeleted) {
        ++counts_.SkippedDeleted;
        // Remembered, because an inserted descendant may still need this row as its parent.
        skippedDeleted_.insert(uuid);
        return {};
      }
      if (auto s = planInsert(uuid, off, offlineTree_.at(uuid), false); !s) return s;
      ++counts_.New;
      planned_.insert(uuid);
      return {};
    }
    int kind = 0;
    Row liveRow;
    if (since_ == 0) {
      auto row = online_.TaskRow(ctx_, uuid);
      if (!row) return base::Fail(base::Errorf("online TaskRow(%s): %w", uuid, row.error()));
      liveRow = std::move(*row);
      const auto [lc, lok] = num(liveRow, "created_at");
      const auto [oc, ook] = num(off, "created_at");
      // Same uuid and same non-zero creation time mean the same task. If the times differ, or one
      // is missing or 0, the source task is treated as a different one and gets a new uuid.
      kind = (lok && ook && lc != 0 && oc != 0 && lc == oc) ? 1 : 2;
      if (authoritative_) onlineRows_[uuid] = liveRow;
    }
    switch (kind) {
      case 2:
        if (offDeleted) {
          ++counts_.SkippedDeleted;
          // Not added to skippedDeleted_: the uuid already belongs to a live row, so no tombstone
          // could be inserted under it.
          return {};
        }
        if (auto s = planInsert(uuid, off, offlineTree_.at(uuid), true); !s) return s;
        ++counts_.New;
        planned_.insert(uuid);
        return {};
      case 1:
        if (!offDeleted) return planSameSource(uuid, off, liveRow);
        // The restore repeats a deletion recorded in the backup, but never on either Inbox or on a
        // task already deleted in the live database.
        if (authoritative_ && !isDeleted(liveRow) && uuid != offlineInbox_ && uuid != onlineInbox_) {
          plan_.SoftDeletes.push_back(uuid);
          ++counts_.SoftDeleted;
          // Counts live tasks whose unsent local changes this restore overrides.
          if (numOr0(liveRow, "sync_state") == 1) ++counts_.LocalPendingAtRisk;
          markPush(uuid, uuid);
          planned_.insert(uuid);
          return planTombstoneGeometry(uuid);
        }
        ++counts_.SkippedDeleted;
        return {};
      default:
        break;
    }
    // An ancestor taken along that the live side already has; nothing about it changed in the
    // source.
    if (!changed) return {};
    if (offDeleted) {
      auto del = normalizeLegacyDeletedAt(ctx_, "tasks", "deleted_at", off, off.at("deleted_at"));
      if (!del) return base::Fail(del.error());
      // A deletion carries over the deletion time and updated_at alone; the task's other columns
      // stay as they are in the live database.
      TaskUpdate u{uuid, {{"deleted_at", *del}}};
      if (auto it = off.find("updated_at"); it != off.end()) u.Values["updated_at"] = it->second;
      plan_.Updates.push_back(std::move(u));
      ++counts_.Tombstones;
      markPush(uuid, uuid);
      return {};
    }
    if (primary_ == kPrimaryLocal) {
      auto cols = writableCols("tasks");
      if (!cols) return base::Fail(cols.error());
      auto projected = projectRow("tasks", off, **cols);
      if (!projected) return base::Fail(projected.error());
      // The source's sync state says nothing about the live database. The push entry below leads
      // to the pending mark instead.
      projected->erase("sync_state");
      TaskUpdate u{uuid, {}};
      for (auto& [k, v] : *projected) u.Values.emplace(k, std::move(v));
      plan_.Updates.push_back(std::move(u));
      ++counts_.ConflictLocal;
      planned_.insert(uuid);
      markPush(uuid, uuid);
      return {};
    }
    // The live task is kept, yet it counts as planned, so that its child rows from the source are
    // still considered.
    ++counts_.ConflictCloud;
    planned_.insert(uuid);
    return {};
  }

  // Picks the mergeable columns the row really has, under their field keys, and the stamps from
  // field_hlc. Unreadable JSON leaves the stamps empty, so the values take part without any.
  FieldState fieldStateOf(const Row& row) const {
    FieldState fs;
    for (const auto& [col, key] : kImportMergeFields)
      if (auto it = row.find(col); it != row.end()) fs.Values.emplace(std::string(key), it->second);
    if (auto it = row.find("field_hlc"); it != row.end()) {
      if (auto text = textOf(it->second); text && !text->empty()) {
        const auto j = base::ReadJsonOrDiscarded<nlohmann::json>(*text);
        // Entries that are not texts carry no stamp.
        if (j.is_object())
          for (auto e = j.begin(); e != j.end(); ++e)
            if (e->is_string()) fs.Stamps.emplace(e.key(), e->get<std::string>());
      }
    }
    return fs;
  }

  base::Status planSameSource(const std::string& uuid, const Row& off, const Row& liveRow) {
    ++counts_.SameUUID;
    // A restore takes the backup's side: a task deleted in the live database is revived, any other
    // is overwritten where it differs.
    if (authoritative_) return isDeleted(liveRow) ? planRevive(uuid, off) : planAuthoritativeOverwrite(uuid, off);
    // An import does not bring back a task the user deleted in the live database.
    if (isDeleted(liveRow)) return {};
    if (liveWinsSameSource_) {
      ++counts_.ConflictCloud;
      planned_.insert(uuid);
      // Tells planTaskTags to leave the task's links alone, and planDependencies to skip an edge
      // whose two ends are both kept.
      keptLive_.insert(uuid);
      return {};
    }
    // The live side is the local one; the offline side wins ties unless the cloud is primary.
    const FieldState live = fieldStateOf(liveRow);
    const FieldState offline = fieldStateOf(off);
    const sync::MergedFields m = sync::MergeFields(ctx_, jsonValues(live), live.Stamps, jsonValues(offline),
                                                   offline.Stamps, primary_ != kPrimaryCloud);
    planned_.insert(uuid);
    // The merge ended in the live values, so there is no update and no push. The task is already
    // marked as planned, so its child rows are still looked at.
    if (m.changed.empty()) return {};
    TaskUpdate u{uuid, {}};
    for (const auto& key : m.changed)
      u.Values.emplace(std::string(columnOfField(key)), valueOfJson(m.values.at(key)));
    plan_.Updates.push_back(std::move(u));
    ++counts_.SameUUIDChanged;
    markPush(uuid, uuid);
    return {};
  }

  // Plans a task row and its tree row, editing copies because the snapshot is shared. With mint
  // set, the task gets a new uuid and the pair is recorded in Remap before the tree is shaped.
  base::Status planInsert(const std::string& uuid, const Row& off, const Row& offTree, bool mint) {
    std::string finalUUID = uuid;
    if (mint) {
      auto id = domain::NewNanoID();
      if (!id) return base::Fail(base::Errorf("铸新 uuid：%w", id.error()));
      finalUUID = *id;
      plan_.Remap[uuid] = finalUUID;
    }
    Row task = off;
    task["uuid"] = finalUUID;
    // The copied state is reset; upload is arranged through the push lists.
    if (task.contains("sync_state")) task["sync_state"] = int64_t{0};
    if (auto s = addProjected("tasks", task); !s) return s;
    Row tree = offTree;
    tree["task_uuid"] = finalUUID;
    // Gets the source uuid, not the final one, because ranks_ is keyed by it.
    if (auto s = reshapeTree(tree, uuid); !s) return s;
    if (numOr0(offTree, "depth") > 0) {
      const auto [now, nowOk] = num(tree, "display_id");
      const auto [was, wasOk] = num(offTree, "display_id");
      // Counts a task whose number differs from the source's, or that had none and received one.
      if (nowOk && (!wasOk || now != was)) ++counts_.Renumbered;
    }
    if (auto s = addProjected("task_tree", tree); !s) return s;
    // Holds the source uuid, since the walk up the ancestors follows the source's tree.
    inserted_.insert(uuid);
    markPush(uuid, finalUUID);
    return {};
  }

  // Moves a row from the source Inbox to the live one and returns the resulting root. The parent
  // changes for direct children only: a deeper task keeps its parent, which moves along with it.
  std::string applyInboxRemap(Row& tree) const {
    if (!onlineInbox_.empty() && !offlineInbox_.empty() && onlineInbox_ != offlineInbox_ &&
        str(tree, "root_task_uuid") == offlineInbox_) {
      tree["root_task_uuid"] = onlineInbox_;
      if (str(tree, "parent_task_uuid") == offlineInbox_) tree["parent_task_uuid"] = onlineInbox_;
    }
    return str(tree, "root_task_uuid");
  }

  // Two separate lookups: a re-homed task gets a new parent, root and depth, while its descendants
  // may get a new root and depth but keep their parent.
  void applyOrphanRepair(Row& tree) const {
    const std::string key = str(tree, "task_uuid");
    if (auto g = orphanGeoms_.find(key); g != orphanGeoms_.end()) {
      tree["root_task_uuid"] = g->second.first;
      tree["depth"] = g->second.second;
    }
    if (auto r = orphanRepairs_.find(key); r != orphanRepairs_.end()) tree["parent_task_uuid"] = r->second;
  }

  // Maps and repairs the row, then, in an import, assigns number and sort order. A restore keeps
  // the backup's sort order and leaves the numbers to planDisplayIDs.
  base::Status reshapeTree(Row& tree, const std::string& uuid) {
    const std::string root = applyInboxRemap(tree);
    applyOrphanRepair(tree);
    if (numOr0(tree, "depth") > 0 && !authoritative_) {
      auto id = assignDisplayID(root, uuid);
      if (!id) return base::Fail(id.error());
      tree["display_id"] = *id;
      if (tree.contains("sort_order")) {
        const std::string parent = str(tree, "parent_task_uuid");
        auto base = maxSortByParent_.find(parent);
        if (base == maxSortByParent_.end()) {
          auto max = online_.MaxSortOrder(ctx_, parent);
          if (!max) return base::Fail(base::Errorf("online MaxSortOrder(%s): %w", parent, max.error()));
          base = maxSortByParent_.emplace(parent, *max).first;
        }
        // Shifts the source siblings behind the live ones without changing their order: with 40 as
        // the largest live value, source values 1 and 3 become 41 and 43. The maximum is read once
        // per parent, so all siblings shift by the same amount.
        tree["sort_order"] = base->second + numOr0(tree, "sort_order");
      }
    }
    return {};
  }

  base::Status materializeSkippedAncestors() {
    // A copy, because inserting tombstones adds to inserted_ during the walk.
    const std::vector<std::string> start(inserted_.begin(), inserted_.end());
    for (const auto& uuid : start)
      if (auto s = materializeChainFrom(uuid); !s) return s;
    return {};
  }

  // Climbs from an inserted task and inserts the deleted ancestors that planTask skipped, so the
  // tree has no gap. If C is live under deleted B under deleted A, B and then A are added. The
  // climb ends at the first parent that was not skipped or is already planned for insertion.
  base::Status materializeChainFrom(const std::string& from) {
    std::set<std::string> seen;
    std::string cur = from;
    while (true) {
      auto tree = offlineTree_.find(cur);
      if (tree == offlineTree_.end()) return {};
      const std::string parent = str(tree->second, "parent_task_uuid");
      if (parent.empty() || inserted_.contains(parent) || materialized_.contains(parent) ||
          !skippedDeleted_.contains(parent))
        return {};
      if (!seen.insert(parent).second) return base::Fail(base::Errorf("离线父子链成环：%s", parent));
      if (auto s = planInsertTombstone(parent); !s) return s;
      cur = parent;
    }
  }

  // Inserts a deleted task with its own uuid and its deletion time, purely as a link in the tree.
  // It is not added to planned_, so its presence does not draw its child rows in.
  base::Status planInsertTombstone(const std::string& uuid) {
    auto off = offlineTasks_.find(uuid);
    if (off == offlineTasks_.end()) return base::Fail(base::Errorf("墓碑 %s 缺 tasks 行：快照缺行", uuid));
    Row task = off->second;
    if (task.contains("sync_state")) task["sync_state"] = int64_t{0};
    if (auto s = addProjected("tasks", task); !s) return base::Fail(base::Errorf("插入墓碑 %s：%w", uuid, s.error()));
    Row tree;
    if (auto t = offlineTree_.find(uuid); t != offlineTree_.end()) tree = t->second;
    tree["task_uuid"] = uuid;
    // Taken before the orphan repair can change the root, because the rank counts were made per
    // mapped root.
    const std::string rankKey = rankRoot(tree);
    const std::string root = applyInboxRemap(tree);
    applyOrphanRepair(tree);
    if (numOr0(tree, "depth") > 0) {
      // A deleted task gets no number in a restore.
      if (authoritative_) {
        tree["display_id"] = DbValue{};
      } else {
        auto id = tombstoneDisplayID(root, rankKey);
        if (!id) return base::Fail(id.error());
        tree["display_id"] = *id;
      }
    }
    if (auto s = addProjected("task_tree", tree); !s)
      return base::Fail(base::Errorf("插入墓碑 %s：%w", uuid, s.error()));
    inserted_.insert(uuid);
    materialized_.insert(uuid);
    ++counts_.MaterializedTombstones;
    // planTask counted this task as skipped; the count moves over to the new ones.
    --counts_.SkippedDeleted;
    ++counts_.New;
    markPush(uuid, uuid);
    return {};
  }

  // ---- authoritative restore ---------------------------------------------

  const domain::LiveTask* liveTask(const std::string& uuid) const {
    auto it = live_.find(uuid);
    return it == live_.end() ? nullptr : &it->second;
  }

  // Passing no live task makes planOverwrite write every mergeable column and the tree position
  // without comparing them first.
  base::Status planRevive(const std::string& uuid, const Row& off) {
    plan_.Revives.push_back(uuid);
    ++counts_.Revived;
    planOverwrite(uuid, off, nullptr);
    return {};
  }

  base::Status planAuthoritativeOverwrite(const std::string& uuid, const Row& off) {
    planOverwrite(uuid, off, liveTask(uuid));
    return {};
  }

  // Plans the columns that differ from the live row and, separately, the tree position. Returns
  // false if neither differs; then nothing is counted as restored and no push is queued.
  bool planOverwrite(const std::string& uuid, const Row& off, const domain::LiveTask* lt) {
    TaskUpdate u{uuid, {}};
    const Row* liveRow = nullptr;
    if (auto it = onlineRows_.find(uuid); it != onlineRows_.end()) liveRow = &it->second;
    for (const auto& [col, key] : kImportMergeFields) {
      auto it = off.find(col);
      if (it == off.end()) continue;
      if (lt) {
        DbValue current;
        if (liveRow)
          if (auto l = liveRow->find(col); l != liveRow->end()) current = l->second;
        // A column the live row lacks is compared as an empty value.
        if (sameValue(current, it->second)) continue;
      }
      u.Values.emplace(std::string(col), it->second);
    }
    bool geometry = false;
    if (auto t = offlineTree_.find(uuid); t != offlineTree_.end()) geometry = planTreeGeometry(uuid, t->second, lt);
    // Set even if nothing differs, because the task's comments, links and drafts may still need
    // restoring.
    planned_.insert(uuid);
    if (u.Values.empty() && !geometry) return false;
    if (!u.Values.empty()) plan_.Updates.push_back(std::move(u));
    ++counts_.Restored;
    if (lt && lt->SyncState == 1) ++counts_.LocalPendingAtRisk;
    markPush(uuid, uuid);
    return true;
  }

  // Compares the backup's position, after Inbox mapping and orphan repair, with the live one, and
  // plans the four position columns together if any differs. The display number is not part of it;
  // planDisplayIDs settles that.
  bool planTreeGeometry(const std::string& uuid, const Row& backupTree, const domain::LiveTask* lt) {
    Row tree = backupTree;
    applyInboxRemap(tree);
    applyOrphanRepair(tree);
    const std::string parent = str(tree, "parent_task_uuid");
    const std::string root = str(tree, "root_task_uuid");
    const int64_t depth = numOr0(tree, "depth");
    const int64_t sortOrder = numOr0(tree, "sort_order");
    if (lt && lt->ParentUUID == parent && lt->RootUUID == root && lt->Depth == depth && lt->SortOrder == sortOrder)
      return false;
    plan_.RowUpdates["task_tree"].push_back(
        RowUpdate{{{"task_uuid", uuid}},
                  {{"parent_task_uuid", parent.empty() ? DbValue{} : DbValue{parent}},
                   {"root_task_uuid", root},
                   {"depth", depth},
                   {"sort_order", sortOrder}}});
    return true;
  }

  // For a task the restore soft-deletes while an ancestor changes place: root and depth follow the
  // ancestor, so the deleted row does not keep the old root. The display number is emptied, since
  // it belonged to that root.
  base::Status planTombstoneGeometry(const std::string& uuid) {
    auto g = orphanGeoms_.find(uuid);
    const domain::LiveTask* lt = liveTask(uuid);
    auto t = offlineTree_.find(uuid);
    if (g == orphanGeoms_.end() || !lt || t == offlineTree_.end()) return {};
    // If the live parent is no longer the backup's, the geometry worked out from the backup's
    // chain does not fit this row, and it is left as it is.
    if (str(t->second, "parent_task_uuid") != lt->ParentUUID) return {};
    if (g->second.first == lt->RootUUID && g->second.second == lt->Depth) return {};
    plan_.RowUpdates["task_tree"].push_back(RowUpdate{
        {{"task_uuid", uuid}},
        {{"display_id", DbValue{}}, {"root_task_uuid", g->second.first}, {"depth", g->second.second}}});
    return {};
  }

  // ---- orphans of a restore -----------------------------------------------

  using Geom = std::pair<std::string, int64_t>;

  // Predicts the soft deletes before any task is planned, as orphan detection needs them early.
  // The first loop mirrors planAuthoritativeDeletes and the second the same-task branch of
  // planTask; a change to either rule has to be made here too.
  std::set<std::string> plannedSoftDeletes() const {
    std::set<std::string> out;
    if (!onlineInbox_.empty())
      for (const auto& [uuid, lt] : live_)
        if (uuid != onlineInbox_ && !offlineTasks_.contains(uuid)) out.insert(uuid);
    if (since_ == 0)
      for (const auto& [uuid, row] : offlineTasks_) {
        if (!isDeleted(row) || uuid == offlineInbox_ || uuid == onlineInbox_) continue;
        const domain::LiveTask* lt = liveTask(uuid);
        const int64_t created = numOr0(row, "created_at");
        if (lt && created != 0 && lt->CreatedAt != 0 && created == lt->CreatedAt) out.insert(uuid);
      }
    return out;
  }

  // The tasks that will be alive after the restore: live ones not about to be deleted, the live
  // Inbox, and the backup's undeleted tasks.
  std::set<std::string> restoreAliveSet() const {
    const auto soft = plannedSoftDeletes();
    std::set<std::string> out;
    for (const auto& [uuid, lt] : live_)
      if (!soft.contains(uuid)) out.insert(uuid);
    if (!onlineInbox_.empty()) out.insert(onlineInbox_);
    // The source Inbox is not inserted when a live one takes its place, so it counts as alive only
    // if the live database has it as well.
    const bool dropOfflineInbox = !onlineInbox_.empty() && !offlineInbox_.empty() && onlineInbox_ != offlineInbox_ &&
                                  !live_.contains(offlineInbox_);
    for (const auto& [uuid, row] : offlineTasks_)
      if (!isDeleted(row) && !(dropOfflineInbox && uuid == offlineInbox_)) out.insert(uuid);
    return out;
  }

  // The backup tree row after the inbox remap, or none.
  std::optional<Row> remappedTree(const std::string& uuid) const {
    auto it = offlineTree_.find(uuid);
    if (it == offlineTree_.end()) return std::nullopt;
    Row tree = it->second;
    applyInboxRemap(tree);
    return tree;
  }

  std::pair<std::string, bool> planParentOf(const std::string& uuid) const {
    auto tree = remappedTree(uuid);
    if (!tree) return {"", false};
    auto it = tree->find("parent_task_uuid");
    auto* t = it == tree->end() ? nullptr : std::get_if<std::string>(&it->second);
    return {t ? *t : std::string(), true};
  }

  // A task's position before any repair: the backup's tree if it names a root, else the live Inbox
  // at depth 0, else the live row. No value means none of them knows the task.
  std::optional<Geom> presentGeometry(const std::string& uuid) const {
    if (auto tree = remappedTree(uuid)) {
      const std::string root = str(*tree, "root_task_uuid");
      if (!root.empty()) return Geom{root, numOr0(*tree, "depth")};
    }
    if (!onlineInbox_.empty() && uuid == onlineInbox_) return Geom{uuid, 0};
    if (const domain::LiveTask* lt = liveTask(uuid); lt && !lt->RootUUID.empty()) return Geom{lt->RootUUID, lt->Depth};
    return std::nullopt;
  }

  // Climbs the backup's parents to the first task alive after the restore. That task must have a
  // known root; if it has none, the result is empty and the caller refuses the restore. A chain
  // that runs out ends in the live Inbox.
  std::string nearestLiveAncestor(const std::string& start, const std::set<std::string>& alive) const {
    std::string cur = start;
    // The step limit ends a chain that loops among tasks that are not alive.
    for (int i = 0; i < 4096 && !cur.empty(); ++i) {
      if (alive.contains(cur)) {
        if (auto tree = remappedTree(cur); tree && !str(*tree, "root_task_uuid").empty()) return cur;
        if (!onlineInbox_.empty() && cur == onlineInbox_) return cur;
        if (const domain::LiveTask* lt = liveTask(cur); lt && !lt->RootUUID.empty()) return cur;
        return {};
      }
      auto parent = planParentOf(cur);
      if (!parent.second) break;
      cur = parent.first;
    }
    return onlineInbox_;
  }

  // Finds backup tasks whose parent will not be alive and picks a new parent for them, then works
  // out the new root and depth for them and everything below. The results go to orphanRepairs_ and
  // orphanGeoms_, which applyOrphanRepair reads for each tree row.
  base::Status classifyOrphans() {
    const auto alive = restoreAliveSet();
    std::map<std::string, std::string> rehomed;
    for (const auto& [uuid, row] : offlineTasks_) {
      if (isDeleted(row)) continue;
      const auto [parent, hasTree] = planParentOf(uuid);
      if (!hasTree || parent.empty() || alive.contains(parent)) continue;
      // The backup calls this parent live, yet it will not be. The backup contradicts itself, so
      // it is refused rather than repaired.
      if (auto p = offlineTasks_.find(parent); p != offlineTasks_.end() && !isDeleted(p->second))
        return base::Fail(restorePlanError(base::Sprintf(
            "恢复自检（规划期）：备份内部不自洽 —— 子 %s 的父 %s 在备份里是活任务，恢复后却不在活节点集合里；请先修好备份再恢复",
            uuid, parent)));
      const std::string target = nearestLiveAncestor(parent, alive);
      if (target.empty())
        return base::Fail(restorePlanError(base::Sprintf(
            "恢复自检（规划期）：子 %s 的父 %s 在恢复后不是活节点，且无法确定自动重挂的目标（在线 Inbox "
            "身份读不到，或候选祖先在在线库里没有可信的树几何）；请先在在线库建好收件箱再恢复",
            uuid, parent)));
      rehomed[uuid] = target;
    }
    std::map<std::string, Geom> memo;
    std::set<std::string> onWalk;
    std::function<base::Result<std::optional<Geom>>(const std::string&)> after =
        [&](const std::string& uuid) -> base::Result<std::optional<Geom>> {
      if (auto m = memo.find(uuid); m != memo.end()) return std::optional<Geom>(m->second);
      // Meeting a task that is still being worked out means the parent chain loops; without this
      // check the recursion would not end.
      if (onWalk.contains(uuid))
        return base::Fail(restorePlanError(base::Sprintf(
            "恢复自检（规划期）：备份的父子链成环（从 %s 出发又回到它），算不出重挂后的几何；请先修好备份再恢复", uuid)));
      onWalk.insert(uuid);
      // Takes the mark off on every way out, so onWalk holds just the tasks of the current chain
      // and a later visit is not mistaken for a loop.
      struct Unmark {
        std::set<std::string>& s;
        std::string u;
        ~Unmark() { s.erase(u); }
      } unmark{onWalk, uuid};
      if (auto r = rehomed.find(uuid); r != rehomed.end()) {
        auto g = after(r->second);
        if (!g) return base::Fail(g.error());
        if (!*g)
          return base::Fail(restorePlanError(base::Sprintf(
              "恢复自检（规划期）：子 %s 的重挂目标 %s 没有可信的树几何；请先在在线库建好收件箱再恢复", uuid, r->second)));
        memo[uuid] = Geom{(*g)->first, (*g)->second + 1};
        return std::optional<Geom>(memo[uuid]);
      }
      const auto present = presentGeometry(uuid);
      if (!present) return std::optional<Geom>();
      Geom result = *present;
      if (auto [parent, hasTree] = planParentOf(uuid); hasTree && !parent.empty()) {
        auto pg = after(parent);
        if (!pg) return base::Fail(pg.error());
        const auto pp = presentGeometry(parent);
        // A child follows its parent only if the parent's position changed. Under an unchanged
        // parent it keeps its own recorded depth, even if that is not the parent's plus one.
        if (*pg && (!pp || (*pg)->first != pp->first || (*pg)->second != pp->second))
          result = Geom{(*pg)->first, (*pg)->second + 1};
      }
      memo[uuid] = result;
      return std::optional<Geom>(result);
    };
    for (const auto& [uuid, row] : offlineTasks_) {
      auto g = after(uuid);
      if (!g) return base::Fail(g.error());
      const bool isRehomed = rehomed.contains(uuid);
      if (!*g) {
        if (isRehomed)
          return base::Fail(restorePlanError(
              base::Sprintf("恢复自检（规划期）：子 %s 重挂后没有可信的树几何；请先在在线库建好收件箱再恢复", uuid)));
        continue;
      }
      const auto present = presentGeometry(uuid);
      // Only positions that differ from the recorded one are kept, so an untouched tree leaves the
      // map empty.
      if (!present || present->first != (*g)->first || present->second != (*g)->second) orphanGeoms_[uuid] = **g;
      if (isRehomed) orphanRepairs_[uuid] = rehomed[uuid];
    }
    return {};
  }

  base::Status planAuthoritativeDeletes() {
    // Without a known live Inbox nothing is deleted for being absent from the backup, since the
    // Inbox itself could not be told apart from the rest.
    if (!onlineInbox_.empty()) {
      for (const auto& [uuid, lt] : live_) {
        if (uuid == onlineInbox_ || offlineTasks_.contains(uuid)) continue;
        plan_.SoftDeletes.push_back(uuid);
        ++counts_.SoftDeleted;
        if (lt.SyncState == 1) ++counts_.LocalPendingAtRisk;
        // Reported separately, because these tasks could not have been in the backup. A backup
        // time of 0 turns the count off.
        if (backupMTimeMS_ > 0 && lt.CreatedAt > backupMTimeMS_) ++counts_.DeletedAfterBackup;
        markPush(uuid, uuid);
      }
    }
    // The lists were filled from several places, partly in depth order; sorting gives the plan one
    // fixed order.
    std::sort(plan_.SoftDeletes.begin(), plan_.SoftDeletes.end());
    std::sort(plan_.Revives.begin(), plan_.Revives.end());
    return {};
  }

  // Says whether a live child row is already marked as deleted, so that it is not deleted again.
  // Tables without a deletion column here always answer false.
  static bool isChildRowTombstone(const std::string& table, const Row& row) {
    const char* col = table == "task_dependencies"                          ? "deleted_at_ms"
                      : (table == "task_comments" || table == "entity_tags") ? "deleted_at"
                                                                             : nullptr;
    if (!col) return false;
    auto it = row.find(col);
    return it != row.end() && !model::IsNull(it->second);
  }

  // The key under which the backup's and the live database's rows are compared. A missing or empty
  // part gives no key, and callers then pass over the row.
  static std::optional<std::string> childRowKey(const std::string& table, const Row& row) {
    const auto* keys = restoreTableKeys(table);
    if (!keys) return std::nullopt;
    std::vector<std::string> values;
    for (const auto& k : *keys) {
      auto it = row.find(k);
      auto t = it == row.end() ? std::nullopt : textOf(it->second);
      if (!t || t->empty()) return std::nullopt;
      values.push_back(std::move(*t));
    }
    return restoreRowKey(table, values);
  }

  std::string remapped(const std::map<std::string, std::string>& m, const std::string& v) const {
    auto it = m.find(v);
    return it == m.end() ? v : it->second;
  }

  // The keys of a table's backup rows, with task and tag uuids translated to those of the live
  // database; otherwise a link whose tag was matched by name would look missing and be deleted.
  std::set<std::string> backupChildKeys(const std::string& table) const {
    std::set<std::string> out;
    const auto* rows = snapTable(table);
    if (!rows) return out;
    for (Row r : *rows) {
      if (auto it = r.find("task_uuid"); it != r.end())
        if (auto* t = std::get_if<std::string>(&it->second)) it->second = remapped(plan_.Remap, *t);
      if (table == "task_tags") r["tag_uuid"] = remapped(tagRemap_, str(r, "tag_uuid"));
      if (table == "entity_tags" && str(r, "entity_type") == "task") {
        r["entity_uuid"] = remapped(plan_.Remap, str(r, "entity_uuid"));
        r["tag_uuid"] = remapped(tagRemap_, str(r, "tag_uuid"));
      }
      if (auto k = childRowKey(table, r)) out.insert(*k);
    }
    return out;
  }

  // A host counts as gone if the uuid is empty, the backup does not have the task, or the backup
  // has it as deleted.
  bool hostGone(const std::string& uuid) const {
    if (uuid.empty()) return true;
    auto it = offlineTasks_.find(uuid);
    return it == offlineTasks_.end() || isDeleted(it->second);
  }

  // A dependency goes if either of its two tasks is gone; the other rows have a single host.
  bool childRowEndsGone(const std::string& table, const Row& row) const {
    if (table == "entity_tags") return hostGone(str(row, "entity_uuid"));
    if (hostGone(str(row, "task_uuid"))) return true;
    return table == "task_dependencies" && hostGone(str(row, "depends_on_uuid"));
  }

  void addChildDelete(const std::string& table, const Row& row) {
    // entity_tags rows are left out of the count because they mirror task_tags links; counting
    // both would count a link twice.
    if (table != "entity_tags") ++counts_.ChildRowsToDelete;
    // Comments and dependencies are stamped as deleted by the apply, so they have lists of their
    // own. The remaining tables get a key for a real delete.
    if (table == "task_comments") {
      plan_.CommentDeletes.push_back(str(row, "uuid"));
    } else if (table == "task_dependencies") {
      plan_.DepDeletes.push_back({str(row, "uuid"), str(row, "task_uuid"), str(row, "depends_on_uuid")});
    } else {
      RowUpdate d;
      for (const auto& k : *restoreTableKeys(table)) d.Key[k] = str(row, k);
      plan_.RowDeletes[table].push_back(std::move(d));
    }
  }

  bool deletedChildKey(const std::string& table, const std::string& key) const {
    auto it = plan_.RowDeletes.find(table);
    if (it == plan_.RowDeletes.end()) return false;
    for (const RowUpdate& d : it->second) {
      Row r(d.Key.begin(), d.Key.end());
      if (childRowKey(table, r) == key) return true;
    }
    return false;
  }

  // Makes the live child tables match the backup: a live row stays only if the backup has its key
  // and its host remains. It needs the tag mapping from planTags, so it runs after
  // planOtherTables.
  base::Status planAuthoritativeChildAuthority() {
    static const std::string kTables[] = {"entity_tags", "task_tags", "task_emojis",
                                          "task_drafts", "task_dependencies", "task_comments"};
    std::map<std::string, std::set<std::string>> backupKeys;
    for (const auto& t : kTables) backupKeys[t] = backupChildKeys(t);
    bool entityTagsPresent = false;
    (void)snapTable("entity_tags", &entityTagsPresent);
    // Without an entity_tags table in the snapshot, the expected edges are derived from task_tags,
    // since planTaskTags creates exactly such edges. An empty set here would delete every live
    // task edge.
    if (!entityTagsPresent) {
      auto& keys = backupKeys["entity_tags"];
      if (const auto* rows = snapTable("task_tags"))
        for (const Row& r : *rows) {
          auto task = r.Str(ctx_, "task_uuid");
          auto tag = r.Str(ctx_, "tag_uuid");
          if (task.first.empty() || tag.first.empty()) continue;
          keys.insert(restoreRowKey("entity_tags",
                                    {"task", remapped(plan_.Remap, task.first), remapped(tagRemap_, tag.first)}));
        }
    }
    // Tasks that have a draft in the backup. Their live draft is kept even under another uuid,
    // because planTaskDrafts overwrites that row in place.
    std::set<std::string> draftHosts;
    if (const auto* rows = snapTable("task_drafts"))
      for (const Row& r : *rows)
        if (auto t = r.Str(ctx_, "task_uuid"); t.second) draftHosts.insert(remapped(plan_.Remap, t.first));
    for (const auto& table : kTables) {
      auto rows = online_.ChildRows(ctx_, table);
      if (!rows) return base::Fail(base::Errorf("online ChildRows(%s): %w", table, rows.error()));
      for (const Row& row : *rows) {
        if (isChildRowTombstone(table, row)) continue;
        if (table == "entity_tags" && str(row, "entity_type") != "task") continue;
        auto key = childRowKey(table, row);
        if (!key) continue;
        bool held = backupKeys[table].contains(*key);
        if (table == "task_drafts" && draftHosts.contains(str(row, "task_uuid"))) held = true;
        // Being in the backup is not enough: a row whose task is deleted there is removed too.
        if (held && !childRowEndsGone(table, row)) continue;
        addChildDelete(table, row);
      }
    }
    // Runs after the loop, as it needs the complete list of task_tags links to be deleted.
    if (auto s = planAuthoritativeTagDeletes(backupKeys["task_tags"]); !s) return s;
    sortChildDeletes();
    return {};
  }

  // Deletes live tags that the backup does not have and that no remaining link uses.
  base::Status planAuthoritativeTagDeletes(const std::set<std::string>& backupTaskTags) {
    auto links = online_.ChildRows(ctx_, "task_tags");
    if (!links) return base::Fail(base::Errorf("online ChildRows(task_tags): %w", links.error()));
    // Tags still in use: the link's host remains, and the link is either in the backup or not
    // planned for deletion.
    std::set<std::string> kept;
    for (const Row& r : *links) {
      auto key = childRowKey("task_tags", r);
      if (!key || hostGone(str(r, "task_uuid"))) continue;
      if (backupTaskTags.contains(*key) || !deletedChildKey("task_tags", *key)) kept.insert(str(r, "tag_uuid"));
    }
    // A backup tag matched by name counts under the live tag's uuid, so the live tag is kept.
    std::set<std::string> backupTags;
    if (const auto* rows = snapTable("tags"))
      for (const Row& r : *rows) backupTags.insert(remapped(tagRemap_, str(r, "uuid")));
    auto tags = online_.ChildRows(ctx_, "tags");
    if (!tags) return base::Fail(base::Errorf("online ChildRows(tags): %w", tags.error()));
    for (const Row& r : *tags) {
      const std::string uuid = str(r, "uuid");
      if (backupTags.contains(uuid) || kept.contains(uuid)) continue;
      plan_.TagDeletes.push_back(uuid);
      ++counts_.TagsToDelete;
    }
    std::sort(plan_.TagDeletes.begin(), plan_.TagDeletes.end());
    return {};
  }

  void sortChildDeletes() {
    std::sort(plan_.CommentDeletes.begin(), plan_.CommentDeletes.end());
    std::sort(plan_.DepDeletes.begin(), plan_.DepDeletes.end(),
              [](const DepDelete& a, const DepDelete& b) { return a.UUID < b.UUID; });
    for (auto& [table, deletes] : plan_.RowDeletes) {
      const std::string t = table;
      auto keyOf = [&](const RowUpdate& d) {
        std::string k;
        for (const auto& c : *restoreTableKeys(t)) {
          // The separator keeps the parts apart: without it, "ab" with "c" and "a" with "bc" would
          // both give "abc".
          if (!k.empty()) k.push_back('\x1f');
          auto it = d.Key.find(c);
          if (it != d.Key.end())
            if (auto v = textOf(it->second)) k += *v;
        }
        return k;
      };
      std::stable_sort(deletes.begin(), deletes.end(),
                       [&](const RowUpdate& a, const RowUpdate& b) { return keyOf(a) < keyOf(b); });
    }
  }

  // ---- projection ----------------------------------------------------------

  base::Result<const std::vector<std::string>*> colsFor(const std::string& table) {
    // With caching off, the columns are read again on each call and the stored list is replaced.
    if (tuning_.cacheColumns) {
      if (auto it = commonCols_.find(table); it != commonCols_.end()) return &it->second;
    }
    auto live = online_.TableColumns(ctx_, table);
    if (!live) return base::Fail(base::Errorf("online TableColumns(%s): %w", table, live.error()));
    std::vector<std::string> offline;
    if (auto it = snap_.Columns.find(table); it != snap_.Columns.end()) offline = it->second;
    std::vector<std::string> common;
    // Keeps the live table's column order. A column known to one side only is dropped, so source
    // and live database may differ in version.
    for (const auto& c : *live)
      if (std::find(offline.begin(), offline.end(), c) != offline.end()) common.push_back(c);
    if (common.empty())
      return base::Fail(
          base::Errorf("表 %s 两侧没有共同列：离线=%s 在线=%s", table, printList(offline), printList(*live)));
    return &(commonCols_[table] = std::move(common));
  }

  // Common columns without the local ones: live id, uuid, title, star and source id, uuid, title
  // give uuid, title. If nothing is left the plan fails, because an insert without columns would
  // lose the rows.
  base::Result<const std::vector<std::string>*> writableCols(const std::string& table) {
    if (tuning_.cacheColumns) {
      if (auto it = writable_.find(table); it != writable_.end()) return &it->second;
    }
    auto common = colsFor(table);
    if (!common) return base::Fail(common.error());
    const auto* local = localOnlyColumns(table);
    std::vector<std::string> out;
    for (const auto& c : **common)
      if (!local || !local->contains(c)) out.push_back(c);
    if (out.empty())
      return base::Fail(base::Errorf("表 %s 没有可搬的列（全是本机自增键）：离线=%s", table, printList(**common)));
    return &(writable_[table] = std::move(out));
  }

  base::Result<Row> projectRow(std::string_view table, const Row& row, const std::vector<std::string>& cols) const {
    Row out;
    for (const auto& c : cols) {
      auto it = row.find(c);
      // A column the row lacks is left out rather than set to an empty value, so an update built
      // from the result does not touch it.
      if (it == row.end()) continue;
      // Deletion times may be stored in an older form and are normalized on the way; other values
      // are copied unchanged.
      if (c == "deleted_at" || c == "deleted_at_ms") {
        auto v = normalizeLegacyDeletedAt(ctx_, table, c, row, it->second);
        if (!v) return base::Fail(v.error());
        out.emplace(c, std::move(*v));
      } else {
        out.emplace(c, it->second);
      }
    }
    return out;
  }

  // The first row of a table fixes the column list for its insert, so later rows for that table
  // must use the same columns.
  void addRow(const std::string& table, const std::vector<std::string>& cols, Row row) {
    auto it = plan_.Inserts.find(table);
    if (it == plan_.Inserts.end()) {
      std::vector<std::string> columns = cols;
      // The tree's uuid column is added if the common columns lack it, and the block below fills
      // it from task_uuid wherever a row brings none.
      if (table == "task_tree" && std::find(columns.begin(), columns.end(), "uuid") == columns.end())
        columns.push_back("uuid");
      it = plan_.Inserts.emplace(table, TableWrite{table, std::move(columns), {}}).first;
    }
    if (table == "task_tree") {
      if (auto u = row.find("uuid"); u == row.end() || model::IsNull(u->second)) {
        auto t = row.find("task_uuid");
        row["uuid"] = t == row.end() ? DbValue{} : t->second;
      }
    }
    it->second.Rows.push_back(std::move(row));
  }

  base::Status addProjected(const std::string& table, const Row& row) {
    auto cols = writableCols(table);
    if (!cols) return base::Fail(cols.error());
    const std::vector<std::string>& columns = **cols;
    auto projected = projectRow(table, row, columns);
    if (!projected) return base::Fail(projected.error());
    addRow(table, columns, std::move(*projected));
    return {};
  }

  template <class M>
  void rewriteTaskRefs(M& row) const {
    for (auto& [col, v] : row) {
      // Rewrites reference columns such as parent_task_uuid and root_task_uuid. The row's own uuid
      // is skipped, as planInsert has already set it.
      if (col == "uuid" || !col.ends_with("_uuid")) continue;
      auto text = textOf(v);
      if (!text) continue;
      if (auto it = plan_.Remap.find(*text); it != plan_.Remap.end()) v = it->second;
    }
  }

  void applyTaskRemap(Row& row) const {
    if (!plan_.Remap.empty()) rewriteTaskRefs(row);
  }

  // Covers task and tree rows and their updates, which were planned while Remap was still growing.
  // Child tables are planned afterwards and rewrite their own copies.
  void rewriteRemappedRefs() {
    if (plan_.Remap.empty()) return;
    for (const char* t : {"tasks", "task_tree"})
      if (auto it = plan_.Inserts.find(t); it != plan_.Inserts.end())
        for (Row& r : it->second.Rows) rewriteTaskRefs(r);
    for (TaskUpdate& u : plan_.Updates) rewriteTaskRefs(u.Values);
    if (auto it = plan_.RowUpdates.find("task_tree"); it != plan_.RowUpdates.end())
      for (RowUpdate& u : it->second) rewriteTaskRefs(u.Values);
  }

  // Takes both uuids: the source uuid finds the tree row that tells whether the task lies under
  // the Inbox, while the push uuid is what gets uploaded. A task known only to the live database
  // is judged by its live root.
  void markPush(const std::string& source, const std::string& pushUUID) {
    bool inbox = false;
    if (auto t = offlineTree_.find(source); t != offlineTree_.end()) {
      inbox = !offlineInbox_.empty() && str(t->second, "root_task_uuid") == offlineInbox_;
    } else if (auto l = live_.find(source); l != live_.end()) {
      inbox = !onlineInbox_.empty() && l->second.RootUUID == onlineInbox_;
    }
    pushes_.push_back({pushUUID, inbox});
    pushed_.insert(pushUUID);
  }

  // An import keeps the planning order, where ancestors precede their descendants among the
  // candidates. A restore sorts by uuid, as its pushes come from several steps.
  void fillPushLists() {
    for (const auto& e : pushes_) (e.inbox ? plan_.InboxUUIDs : plan_.OtherUUIDs).push_back(e.uuid);
    if (authoritative_) {
      std::sort(plan_.InboxUUIDs.begin(), plan_.InboxUUIDs.end());
      std::sort(plan_.OtherUUIDs.begin(), plan_.OtherUUIDs.end());
    }
  }

  // ---- other tables --------------------------------------------------------

  bool afterSince(const Row& row) const {
    if (since_ == 0) return true;
    // The first readable column decides alone: with since_ 100, updated_at 90 and created_at 120,
    // the row is not taken. A row without any of the three is taken.
    for (const char* c : {"updated_at", "created_at", "last_used_at"}) {
      const auto [n, ok] = num(row, c);
      if (ok) return n > since_;
    }
    return true;
  }

  // False throughout an import, where softDeleteSet_ stays empty.
  bool finalHostGone(const std::string& uuid) const {
    return !softDeleteSet_.empty() && softDeleteSet_.contains(finalTaskUUID(uuid));
  }

  // Whether a task's child row is carried over. Rows of a task this restore deletes are dropped.
  // Rows of a planned task come along whatever their age. For other undeleted tasks the row's own
  // time decides, so a new comment on an old task is not lost.
  bool taskChildRelevant(const std::string& taskUUID, const Row& row) const {
    if (softDeleteSet_.contains(finalTaskUUID(taskUUID))) return false;
    if (planned_.contains(taskUUID)) return true;
    if (offlineDeleted(taskUUID)) return false;
    return afterSince(row);
  }

  base::Status planOtherTables() {
    // Filled before the tables are planned, because the host checks and, later, planDisplayIDs
    // read it.
    if (authoritative_) softDeleteSet_.insert(plan_.SoftDeletes.begin(), plan_.SoftDeletes.end());
    // Tags go first: the link tables need tagRemap_.
    if (auto s = planTags(); !s) return s;
    if (auto s = planTaskTags(); !s) return s;
    if (auto s = planNonTaskEntityTags(); !s) return s;
    if (auto s = planTaskChildTable("task_comments"); !s) return s;
    // A restore does not carry change logs over; it asks the apply to clear the task entries
    // instead.
    if (!authoritative_) {
      if (auto s = planTaskChildTable("task_change_logs"); !s) return s;
    }
    if (auto s = planTaskEmojis(); !s) return s;
    if (auto s = planTaskDrafts(); !s) return s;
    if (auto s = planDependencies(); !s) return s;
    for (const char* t : {"teammates", "users", "user_bindings", "emoji_recent"})
      if (auto s = planAppendOnly(t); !s) return s;
    return planSettings();
  }

  // Matches tags by name. If the live database has the name, the source tag is mapped to that uuid
  // and not inserted, whatever its age; otherwise it is inserted if it is recent enough.
  base::Status planTags() {
    const auto* rows = snapTable("tags");
    if (!rows) return {};
    for (const Row& r : *rows) {
      const std::string uuid = str(r, "uuid");
      if (uuid.empty()) continue;
      if (const std::string name = str(r, "name"); !name.empty()) {
        auto live = online_.TagUUIDByName(ctx_, name);
        if (!live) return base::Fail(base::Errorf("online TagUUIDByName(%s): %w", name, live.error()));
        if (live->second) {
          tagRemap_[uuid] = live->first;
          continue;
        }
      }
      if (!afterSince(r)) continue;
      if (auto s = addProjected("tags", r); !s) return s;
    }
    return {};
  }

  // Uses the live columns alone, because the edge rows are built here and the snapshot may have no
  // entity_tags table to compare with.
  base::Result<std::vector<std::string>> derivedWritableCols(const std::string& table) {
    auto live = online_.TableColumns(ctx_, table);
    if (!live) return base::Fail(base::Errorf("online TableColumns(%s): %w", table, live.error()));
    const auto* local = localOnlyColumns(table);
    std::vector<std::string> out;
    for (const auto& c : *live)
      if (!local || !local->contains(c)) out.push_back(c);
    return out;
  }

  // Takes the stamp of the task's tag_uuids field for its tag edges. Anything missing or
  // unreadable gives the default stamp. One entry that is neither text nor null discards the whole
  // object, stricter than fieldStateOf, which passes over such an entry.
  domain::HLC taskTagEdgeStamp(const Row* task) const {
    if (!task) return {};
    const std::string text = str(*task, "field_hlc");
    if (text.empty()) return {};
    const auto j = base::ReadJsonOrDiscarded<nlohmann::json>(text);
    if (!j.is_object()) {
      tclog::WithContext(ctx_).Warn("offline merge: field_hlc 解析失败，任务边按最小戳兜底");
      return {};
    }
    for (auto e = j.begin(); e != j.end(); ++e)
      if (!e->is_string() && !e->is_null()) {
        tclog::WithContext(ctx_).Warn("offline merge: field_hlc 解析失败，任务边按最小戳兜底");
        return {};
      }
    auto it = j.find("tag_uuids");
    if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) return {};
    auto h = domain::ParseHLC(ctx_, it->get<std::string>());
    if (!h) {
      tclog::WithContext(ctx_).Warn("offline merge: tag_uuids 戳不合法，任务边按最小戳兜底");
      return {};
    }
    return *h;
  }

  // Builds the entity_tags form of a task_tags link. Task and tag uuids come from the translated
  // copy, times and stamp from the source row.
  Row taskTagEdgeRow(const Row& off, const Row& copy) const {
    const std::string offTask = str(off, "task_uuid");
    std::string entity = str(copy, "task_uuid");
    if (entity.empty()) entity = offTask;
    auto task = offlineTasks_.find(offTask);
    const domain::HLC stamp = taskTagEdgeStamp(task == offlineTasks_.end() ? nullptr : &task->second.get());
    const int64_t now = domain::NowStorage(ctx_);
    const int64_t created = numOr0(off, "created_at");
    const int64_t updated = numOr0(off, "updated_at");
    Row edge;
    edge["entity_type"] = std::string("task");
    edge["entity_uuid"] = entity;
    auto tag = copy.find("tag_uuid");
    edge["tag_uuid"] = tag == copy.end() ? DbValue{} : tag->second;
    edge["deleted_at"] = DbValue{};
    edge["hlc_ms"] = stamp.MS;
    edge["hlc_counter"] = int64_t{stamp.Counter};
    edge["hlc_node"] = stamp.Node;
    edge["sync_state"] = int64_t{0};
    // 0 counts as unknown. With created_at 500 and updated_at 0 both become 500; with both 0 they
    // become the current time.
    edge["created_at"] = created != 0 ? created : now;
    edge["updated_at"] = updated != 0 ? updated : (created != 0 ? created : now);
    return edge;
  }

  void remapTag(Row& row) const {
    if (auto t = row.find("tag_uuid"); t != row.end())
      if (auto text = textOf(t->second))
        if (auto m = tagRemap_.find(*text); m != tagRemap_.end()) t->second = m->second;
  }

  base::Status planTaskTags() {
    const auto* rows = snapTable("task_tags");
    if (!rows) return {};
    auto derived = derivedWritableCols("entity_tags");
    if (!derived) return base::Fail(derived.error());
    for (const Row& r : *rows) {
      const std::string task = str(r, "task_uuid");
      // Links travel with planned tasks only, and a task whose live version was kept also keeps
      // its live links.
      if (task.empty() || !planned_.contains(task) || keptLive_.contains(task)) continue;
      Row copy = r;
      remapTag(copy);
      applyTaskRemap(copy);
      if (const std::string host = str(copy, "task_uuid"); !host.empty() && finalHostGone(host)) continue;
      if (auto s = addProjected("task_tags", copy); !s) return s;
      if (derived->empty()) continue;
      auto edge = projectRow("entity_tags", taskTagEdgeRow(r, copy), *derived);
      if (!edge) return base::Fail(edge.error());
      // One source link leads to two inserts, the task_tags row and its edge, so both tables
      // describe the same tags.
      addRow("entity_tags", *derived, std::move(*edge));
    }
    return {};
  }

  // Copies tag edges of anything but tasks. Task edges are skipped here because planTaskTags
  // derives them from task_tags.
  base::Status planNonTaskEntityTags() {
    const auto* rows = snapTable("entity_tags");
    if (!rows) return {};
    auto derived = derivedWritableCols("entity_tags");
    if (!derived) return base::Fail(derived.error());
    if (derived->empty()) return {};
    for (const Row& r : *rows) {
      const std::string type = str(r, "entity_type");
      if (type.empty() || type == "task") continue;
      if (str(r, "entity_uuid").empty() || str(r, "tag_uuid").empty()) continue;
      Row copy = r;
      remapTag(copy);
      // The push lists name tasks only, so these rows carry their own pending mark.
      copy["sync_state"] = int64_t{1};
      auto p = projectRow("entity_tags", copy, *derived);
      if (!p) return base::Fail(p.error());
      addRow("entity_tags", *derived, std::move(*p));
    }
    return {};
  }

  base::Status planTaskChildTable(const std::string& table) {
    const auto* rows = snapTable(table);
    if (!rows) return {};
    for (const Row& r : *rows) {
      const std::string task = str(r, "task_uuid");
      if (task.empty() || !taskChildRelevant(task, r)) continue;
      Row copy = r;
      applyTaskRemap(copy);
      if (auto s = addProjected(table, copy); !s) return s;
    }
    return {};
  }

  // The values for overwriting a live row found by key. Key columns are left out, since they
  // already match. An empty filter lets all other columns through.
  base::Result<std::map<std::string, DbValue>> primaryValues(const std::string& table, const Row& copy,
                                                             const std::map<std::string, std::string>& key,
                                                             const std::vector<std::string>& filter) {
    auto cols = writableCols(table);
    if (!cols) return base::Fail(cols.error());
    auto p = projectRow(table, copy, **cols);
    if (!p) return base::Fail(p.error());
    std::map<std::string, DbValue> out;
    for (auto& [k, v] : *p) {
      if (key.contains(k)) continue;
      if (!filter.empty() && std::find(filter.begin(), filter.end(), k) == filter.end()) continue;
      out.emplace(k, std::move(v));
    }
    return out;
  }

  static std::map<std::string, DbValue> keyValues(const std::map<std::string, std::string>& key) {
    std::map<std::string, DbValue> out;
    for (const auto& [k, v] : key) out.emplace(k, v);
    return out;
  }

  // A reaction is identified by task and emoji. A new one is inserted; for an existing one only
  // sort_order and updated_at are overwritten, and only if the local side is primary.
  base::Status planTaskEmojis() {
    const auto* rows = snapTable("task_emojis");
    if (!rows) return {};
    for (const Row& r : *rows) {
      const std::string task = str(r, "task_uuid");
      if (task.empty() || !taskChildRelevant(task, r)) continue;
      Row copy = r;
      applyTaskRemap(copy);
      const std::map<std::string, std::string> key = {{"emoji", str(copy, "emoji")},
                                                       {"task_uuid", str(copy, "task_uuid")}};
      auto live = online_.RowBy(ctx_, "task_emojis", key);
      if (!live)
        return base::Fail(base::Errorf("online RowBy(task_emojis %s): %w", printRow(keyValues(key)), live.error()));
      if (!live->second) {
        if (auto s = addProjected("task_emojis", copy); !s) return s;
        continue;
      }
      if (primary_ != kPrimaryLocal) continue;
      auto values = primaryValues("task_emojis", copy, key, {"sort_order", "updated_at"});
      if (!values) return base::Fail(values.error());
      if (!values->empty()) plan_.RowUpdates["task_emojis"].push_back(RowUpdate{keyValues(key), std::move(*values)});
    }
    return {};
  }

  // Looks for a live draft by its own uuid first and by its task second, so a draft created
  // separately on both sides is overwritten instead of doubled.
  base::Status planTaskDrafts() {
    const auto* rows = snapTable("task_drafts");
    if (!rows) return {};
    for (const Row& r : *rows) {
      const std::string task = str(r, "task_uuid");
      if (task.empty() || !taskChildRelevant(task, r)) continue;
      Row copy = r;
      applyTaskRemap(copy);
      const std::string copyTask = str(copy, "task_uuid");
      const std::string uuid = str(copy, "uuid");
      std::map<std::string, std::string> key;
      if (!uuid.empty()) {
        auto live = online_.RowBy(ctx_, "task_drafts", {{"uuid", uuid}});
        if (!live) return base::Fail(base::Errorf("online RowBy(task_drafts uuid=%s): %w", uuid, live.error()));
        if (live->second) key = {{"uuid", uuid}};
      }
      if (key.empty()) {
        auto live = online_.RowBy(ctx_, "task_drafts", {{"task_uuid", copyTask}});
        if (!live)
          return base::Fail(base::Errorf("online RowBy(task_drafts task_uuid=%s): %w", copyTask, live.error()));
        if (live->second) {
          key = {{"task_uuid", copyTask}};
          // A restore addresses the row by its live uuid once it is known, which pins the update
          // to a single row.
          if (const std::string liveUUID = str(live->first, "uuid"); authoritative_ && !liveUUID.empty())
            key = {{"uuid", liveUUID}};
        }
      }
      if (key.empty()) {
        if (auto s = addProjected("task_drafts", copy); !s) return s;
        continue;
      }
      if (primary_ != kPrimaryLocal && !authoritative_) continue;
      auto values = primaryValues("task_drafts", copy, key, {});
      if (!values) return base::Fail(values.error());
      // Without this, a match by task would replace the live draft's uuid with the source's.
      values->erase("uuid");
      if (!values->empty()) plan_.RowUpdates["task_drafts"].push_back(RowUpdate{keyValues(key), std::move(*values)});
    }
    return {};
  }

  base::Status planDependencies() {
    const auto* rows = snapTable("task_dependencies");
    if (!rows) return {};
    for (const Row& r : *rows) {
      const std::string a = str(r, "task_uuid");
      const std::string b = str(r, "depends_on_uuid");
      // One planned end is enough, so a new task keeps its dependency on a task outside the plan.
      // If the live versions of both ends were kept, their edges stay as they are.
      if (!planned_.contains(a) && !planned_.contains(b)) continue;
      if (keptLive_.contains(a) && keptLive_.contains(b)) continue;
      Row copy = r;
      applyTaskRemap(copy);
      if (finalHostGone(a) || finalHostGone(b)) continue;
      if (auto s = addProjected("task_dependencies", copy); !s) return s;
    }
    return {};
  }

  // Rows that exist already are not filtered out here; the apply inserts with OR IGNORE, which
  // leaves the live ones untouched.
  base::Status planAppendOnly(const std::string& table) {
    const auto* rows = snapTable(table);
    if (!rows) return {};
    for (const Row& r : *rows) {
      if (!afterSince(r)) continue;
      if (auto s = addProjected(table, r); !s) return s;
    }
    return {};
  }

  base::Status planSettings() {
    const auto* rows = snapTable("settings");
    if (!rows) return {};
    auto keys = online_.SettingKeys(ctx_);
    if (!keys) return base::Fail(base::Errorf("online SettingKeys: %w", keys.error()));
    for (const Row& r : *rows) {
      const std::string key = str(r, "key");
      if (key.empty() || domain::IsIdentitySettingKey(key) || key.starts_with("migration_")) continue;
      // Another file's settings are outside input: user preferences only.
      if (!isImportablePreference(key)) continue;
      // A setting the live database has is never overwritten, and of repeated source rows the
      // first one wins.
      if (keys->contains(key) || plannedSettings_.contains(key)) continue;
      plannedSettings_.insert(key);
      if (auto s = addProjected("settings", r); !s) return s;
    }
    return {};
  }

  const base::Ctx& ctx_;
  // Held by reference together with the context and the reader, so all three must outlive the
  // builder.
  const domain::OfflineSnapshot& snap_;
  repository::OnlineReader& online_;
  std::string primary_;
  // 0 means a full run that compares creation times; otherwise it is the time after which source
  // rows count as changed.
  int64_t since_;
  std::string inboxHint_;
  bool liveWinsSameSource_;
  bool authoritative_;
  int64_t backupMTimeMS_;
  PlanTuning tuning_;

  MergePlan plan_;
  MergeCounts counts_;
  std::string offlineInbox_;
  std::string onlineInbox_;
  // The snapshot's rows by task, read in place: the snapshot outlives the builder.
  std::map<std::string, std::reference_wrapper<const Row>> offlineTree_;
  // Sorted by uuid, which fixes the order of every walk over the tasks.
  std::map<std::string, std::reference_wrapper<const Row>> offlineTasks_;
  // Position within the final root, counted from 1, by source uuid.
  std::map<std::string, int64_t> ranks_;
  // Live numbers per root as read at the start; numbers assigned by this plan are not added, since
  // the ranks already keep them apart.
  std::map<std::string, std::vector<int64_t>> takenByRoot_;
  std::map<std::string, int64_t> maxSortByParent_;
  // Source uuids of tasks planned as inserts, tombstones included.
  std::set<std::string> inserted_;
  // Deleted source tasks unknown to the live database; materializeChainFrom may still insert them.
  std::set<std::string> skippedDeleted_;
  // Tasks whose live version won as a whole.
  std::set<std::string> keptLive_;
  std::set<std::string> materialized_;
  std::map<std::string, int64_t> rankedPerRoot_;
  std::map<std::string, int64_t> tombstonesPerRoot_;
  // Source uuids of the tasks this plan has decided on, including those left unchanged; they draw
  // their child rows in.
  std::set<std::string> planned_;
  // Source tag uuid to the live tag with the same name.
  std::map<std::string, std::string> tagRemap_;
  std::set<std::string> plannedSettings_;
  std::vector<PushEntry> pushes_;
  // The uuids in pushes_, for a quick check before a push made for a number alone.
  std::set<std::string> pushed_;
  std::map<std::string, domain::LiveTask> live_;
  // Live rows read by planTask in a restore, kept for the column comparison in planOverwrite.
  std::map<std::string, Row> onlineRows_;
  // A copy of the plan's soft deletes for quick lookup; empty until planOtherTables starts.
  std::set<std::string> softDeleteSet_;
  std::map<std::string, std::string> orphanRepairs_;                      // task -> new parent
  std::map<std::string, std::pair<std::string, int64_t>> orphanGeoms_;    // task -> root, depth
  std::map<std::string, std::vector<std::string>> commonCols_;
  std::map<std::string, std::vector<std::string>> writable_;
};

}  // namespace

base::Result<MergePlan> BuildMergePlan(const base::Ctx& ctx, const domain::OfflineSnapshot* snapshot,
                                       repository::OnlineReader& online, std::string_view primary, int64_t since,
                                       std::string_view inboxHint, bool liveWinsSameSource, bool authoritative,
                                       int64_t backupMTimeMS, const PlanTuning& tuning) {
  // A missing snapshot is an error, not an empty plan.
  if (!snapshot) return base::Fail(base::Error("离线快照为 nil"));
  // The builder lives for this call only. The plan it returns holds copies of the rows, so the
  // snapshot may be released afterwards.
  PlanBuilder b(ctx, *snapshot, online, primary, since, inboxHint, liveWinsSameSource, authoritative, backupMTimeMS,
                tuning);
  return b.run();
}

}  // namespace vostrel::service
