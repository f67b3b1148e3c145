// repair duplicates: the preview and the guarded merge of duplicated
// subtrees (a pending check, a full backup copy first, bounded rounds), and
// the rollback that puts a backup back in place of the database file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/duplicate_repair.h"
#include "core/base/gofmt.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

namespace fs = std::filesystem;

// Upper bound on merge rounds in runRepairDuplicates. Reaching it with automatic clusters still
// left is reported as an error that names the backup.
constexpr int kMaxRounds = 8;

// The live forest and the clusters that point into it.
struct Detected {
  // The clusters hold pointers into this forest, so the two must be kept together and the forest
  // must outlive any copy of the clusters.
  DupForest forest;
  std::vector<DupCluster> clusters;
};

base::Result<Detected> detectClusters(App& app, const std::string& survivor) {
  Detected d;
  auto forest = LoadLiveRoots(app.ctx, *app.s.db);
  if (!forest) return base::Fail(forest.error());
  // The forest goes into its final holder before clustering, so the clusters are built from the
  // roots that d will own.
  d.forest = std::move(*forest);
  d.clusters = ClusterDuplicatesPreferred(app.ctx, d.forest.roots, survivor);
  return d;
}

// Returns copies of the clusters that can be merged without a person deciding. The copies still
// point into the forest of the originals, which must stay alive while they are used.
std::vector<DupCluster> autoClusters(const std::vector<DupCluster>& clusters) {
  std::vector<DupCluster> out;
  for (const auto& c : clusters)
    if (!c.NeedManual()) out.push_back(c);
  return out;
}

// Counts the rows that would be merged away, leaving out manual clusters. Clusters with 2 losers
// and 1 loser plus a manual one give 3.
int64_t countLosers(const std::vector<DupCluster>& clusters) {
  int64_t n = 0;
  for (const auto& c : clusters)
    if (!c.NeedManual()) n += static_cast<int64_t>(c.Losers().size());
  return n;
}

// Searches the whole pair tree, looking at both sides of a pair before its children. Either side
// can be null, hence the test before each UUID is read.
bool containsNode(const DupPair& p, const std::string& uuid) {
  if ((p.Survivor && p.Survivor->UUID == uuid) || (p.Loser && p.Loser->UUID == uuid)) return true;
  for (const auto& c : p.Children)
    if (containsNode(c, uuid)) return true;
  return false;
}

// The heading counts all clusters, but its row figure leaves out the manual ones, so "3 clusters,
// 3 rows" may include one that contributes no row. Each root must have a survivor, since it is
// read here without a null test.
void printClusters(App& app, const std::vector<DupCluster>& clusters) {
  app.out() << base::Sprintf("发现 %d 簇重复，涉及 %d 条待合并行\n", static_cast<int64_t>(clusters.size()),
                             countLosers(clusters));
  for (const auto& c : clusters) {
    if (c.NeedManual()) {
      app.out() << base::Sprintf("  ! %s 需人工处理：同父兄弟已配对，子节点全对不上\n", c.Root.Survivor->UUID);
      continue;
    }
    app.out() << base::Sprintf("  · %q 保留 %s\n", c.Root.Survivor->Title, c.Root.Survivor->UUID);
    for (const auto& l : c.Losers()) app.out() << base::Sprintf("      合并 %s\n", l);
  }
}

// Adds up local changes not yet pushed and refuses the repair when there are any. With 2 tasks, 1
// tag and 4 change logs the sum is 7. --force lifts only that refusal: the queries still run, and
// a failing one still stops the repair.
base::Status checkNoPending(App& app, sqlite::Db& db, bool force) {
  struct Counter {
    const char* sql;
    bool withState;
  };
  // The first three queries take the pending state 1 as a bound value. Change logs are marked by a
  // zero push time instead and have no placeholder, so withState decides whether a value is bound.
  static constexpr Counter kCounters[] = {
      {"SELECT COUNT(*) FROM tasks WHERE sync_state = ?", true},
      {"SELECT COUNT(*) FROM task_dependencies WHERE sync_state = ?", true},
      {"SELECT COUNT(*) FROM tags WHERE sync_state = ?", true},
      {"SELECT COUNT(*) FROM task_change_logs WHERE pushed_at_ms = 0", false},
  };
  int64_t sum = 0;
  for (const auto& c : kCounters) {
    auto n = c.withState ? db.scalar<int64_t>(app.ctx, c.sql, {1}) : db.scalar<int64_t>(app.ctx, c.sql);
    if (!n) return base::Fail(n.error());
    sum += *n;
  }
  if (sum > 0 && !force)
    return base::Fail(base::Sprintf(
        "本机还有 %d 条未推送变更，请先 vostrelcli sync --push-only（或用 --force 越过）；服务端尚未支持通用实体时，"
        "标签/成员等非任务实体的待推行用 --push-only 推不出去，只能加 --force 越过",
        sum));
  return {};
}

// Opens a connection of its own, so it also works on a file the app hasn't opened, or after the
// app's handle is closed. With create off, a wrong path is an error and not a new empty database.
base::Status setWALMode(App& app, const std::string& path) {
  auto db = sqlite::Db::Connect(path, {.create = false});
  if (!db) return base::Fail(db.error());
  auto mode = (*db)->scalar<std::string>(app.ctx, "PRAGMA journal_mode = WAL");
  (void)(*db)->close();
  if (!mode) return base::Fail(mode.error());
  if (*mode != "wal") return base::Fail(base::Sprintf("%s 切 WAL 失败：journal_mode = %s", path, *mode));
  return {};
}

// VACUUM INTO writes a consistent copy that includes content still in the WAL, which copying the
// main file alone would miss. It refuses a target that already has content, so callers put the
// time in milliseconds into the name. The journal mode of the new file is then set explicitly.
base::Status vacuumIntoWAL(App& app, sqlite::Db& db, const std::string& target) {
  if (auto r = db.exec(app.ctx, "VACUUM INTO ?", {target}); !r) return base::Fail(r.error());
  return setWALMode(app, target);
}

// A backup must be a whole database of ours before it replaces the file.
base::Status checkBackup(App& app, const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0)
    return base::Fail(base::Errorf("备份文件不可用：%w", base::Error("stat " + path + ": " + std::strerror(errno))));
  auto bad = [&](const base::Error& e) { return base::Fail(base::Errorf("备份文件不可用：%w", e)); };
  auto db = sqlite::Db::Connect(path, {.create = false});
  if (!db) return bad(db.error());
  // Both queries run before the close and are judged after it, so the connection is released
  // whatever they return.
  auto check = (*db)->scalar<std::string>(app.ctx, "PRAGMA quick_check");
  auto tables = (*db)->scalar<int64_t>(
      app.ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('schema_migrations', 'tasks')");
  (void)(*db)->close();
  if (!check) return bad(check.error());
  if (*check != "ok") return bad(base::Error(base::Sprintf("%s: quick_check = %s", path, *check)));
  if (!tables) return bad(tables.error());
  // The query looks for two table names, so 2 means both are there. A sound SQLite file from
  // another program would usually give 0 and be turned down.
  if (*tables != 2) return bad(base::Error(path + ": 缺少 schema_migrations / tasks 表，不是 Vostrel 的库"));
  return {};
}

// Replaces the database file with the backup. The order matters: check the backup, probe for a
// writer, snapshot the current state, empty the WAL, close, and only then rename. The steps before
// the close need the open handle, and until the rename the database is still the current one.
base::Status runRollback(App& app, const std::string& backup) {
  if (auto st = checkBackup(app, backup); !st) return st;
  sqlite::Db& db = *app.s.db;

  static constexpr base::ErrorKind kProbeDone{"probe done"};
  // The UPDATE changes no value but needs the write lock, so it fails if another process holds
  // that lock. The sentinel error tells a probe that got through from a real failure.
  auto probe = db.transaction(app.ctx, [&](sqlite::Tx& tx) -> base::Status {
    if (auto r = tx.exec(app.ctx, "UPDATE settings SET value = value WHERE key = '__rollback_probe__'"); !r)
      return base::Fail(r.error());
    return base::Fail(kProbeDone());
  });
  if (!probe && !probe.error().is(kProbeDone))
    return base::Fail(base::Errorf("数据库正被占用（先退出其它进程再回滚）：%w", probe.error()));

  const std::string snapshot = app.dbPath + ".pre-rollback-" + std::to_string(app.nowMs());
  if (auto st = vacuumIntoWAL(app, db, snapshot); !st) return base::Fail(base::Errorf("回滚前快照失败：%w", st.error()));

  auto row = db.queryRow(app.ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!row) return base::Fail(base::Errorf("回滚前 checkpoint 失败：%w", row.error()));
  // Column 0 of the checkpoint row is the busy flag. When it is set, another connection kept the
  // checkpoint from finishing, so the file must not be replaced yet.
  if (row->int64(0) != 0) {
    std::error_code ec;
    // The rollback is given up here, so its snapshot goes too. The error_code overload keeps a
    // failed removal from throwing.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(snapshot + suffix, ec);
    return base::Fail(base::Sprintf(
        "库正被其它进程使用（wal 里还有 %d 帧没能回收）：先退出 App 与其它 vostrelcli 再回滚", row->int64(1)));
  }

  // From here on app.s.db is closed; the remaining steps work on paths and a new connection.
  if (auto st = db.close(); !st) return st;
  std::error_code ec;
  // These side files belong to the old database, and a WAL left beside the new file could be
  // replayed into it. The checkpoint has already moved its frames into the main file.
  fs::remove(app.dbPath + "-wal", ec);
  fs::remove(app.dbPath + "-shm", ec);
  // The rename consumes the backup: afterwards its old path is gone, and the previous state exists
  // only as the snapshot. It can't cross filesystems, so a backup on another volume ends in this
  // error.
  if (std::rename(backup.c_str(), app.dbPath.c_str()) != 0)
    return base::Fail(base::Errorf("回滚失败（主文件未动，当前库已快照到 %s）：%w", snapshot,
                                   base::Error("rename " + backup + " " + app.dbPath + ": " + std::strerror(errno))));
  if (auto st = setWALMode(app, app.dbPath); !st)
    return base::Fail(base::Errorf("已还原 %s，但切回 WAL 失败：%w", app.dbPath, st.error()));
  app.out() << base::Sprintf("已用 %s 还原 %s；回滚前的库留在 %s\n", backup, app.dbPath, snapshot);
  return {};
}

base::Status runRepairDuplicates(App& app, bool apply, const std::string& survivor, bool force,
                                 const std::vector<DupCluster>& clusters) {
  if (!apply) {
    if (app.json()) return app.outputOrderedJSON(ClustersJSON(clusters));
    printClusters(app, clusters);
    app.out() << "预览模式：未写库。加 --apply 执行。\n";
    return {};
  }
  // With only manual clusters the run ends here, before the pending check and before a backup file
  // is created.
  if (countLosers(clusters) == 0) {
    if (app.json()) return app.outputOrderedJSON(ReportJSON({}));
    app.out() << "没有可执行的簇。\n";
    return {};
  }
  if (auto st = checkNoPending(app, *app.s.db, force); !st) return st;

  // The backup sits beside the database, which also keeps it on the same filesystem for the rename
  // in runRollback.
  const std::string backup =
      (fs::path(app.dbPath).parent_path() / base::Sprintf("repair-backup-%d.db", app.nowMs())).string();
  if (auto st = vacuumIntoWAL(app, *app.s.db, backup); !st)
    return base::Fail(base::Errorf("备份失败（库未改动）：%w", st.error()));
  if (!app.json()) app.out() << base::Sprintf("备份：%s\n", backup);

  RepairReport total;
  int rounds = 0;
  std::vector<DupCluster> current = clusters;
  Detected latest;
  // Each round merges the automatic clusters and then detects again from the database, since the
  // stored rows have changed. The loop ends when detection finds nothing automatic or after
  // kMaxRounds.
  while (true) {
    auto todo = autoClusters(current);
    if (todo.empty() || rounds >= kMaxRounds) break;
    auto r = ApplyRepair(app.ctx, *app.s.db, app.s.taskRepo->allocator(), todo, app.nowMs());
    if (!r) return base::Fail(base::Errorf("修复失败（备份在 %s）：%w", backup, r.error()));
    total += *r;
    auto again = detectClusters(app, survivor);
    // Counted before the error test, so a detection failure after the first merge reports round 1.
    ++rounds;
    if (!again) return base::Fail(base::Errorf("第 %d 轮后重新识别失败（备份在 %s）：%w", rounds, backup, again.error()));
    // This assignment drops the previous forest while current still points into it, so current
    // must not be read until the next line replaces it.
    latest = std::move(*again);
    current = latest.clusters;
  }
  // Above zero only when the round limit ended the loop. The merges already made stay in the
  // database, which is why the message gives the backup path.
  const auto remainingAuto = static_cast<int64_t>(autoClusters(current).size());
  if (remainingAuto > 0)
    return base::Fail(base::Sprintf("跑了 %d 轮仍有 %d 簇可自动处理的重复，请用 --rollback %s 还原", rounds,
                                    remainingAuto, backup));
  if (app.json()) return app.outputOrderedJSON(ReportJSON(total));
  app.out() << base::Sprintf("已合并 %d 簇，软删 %d 行", total.Clusters, total.SoftDeleted);
  if (rounds > 1) app.out() << base::Sprintf("（分 %d 轮）", rounds);
  app.out() << "。\n";
  // No automatic cluster is left at this point, so the size of current is exactly the number of
  // manual ones.
  if (const auto manual = static_cast<int64_t>(current.size()); manual > 0)
    app.out() << base::Sprintf("另有 %d 簇子树不同构，未自动合并（需人工处理）。\n", manual);
  app.out() << "下一步：vostrelcli sync --push-only\n";
  return {};
}

base::Status runRepair(App& app) {
  const std::string rollback = app.inv.str("rollback");
  const std::string survivor = app.inv.str("survivor");
  const bool apply = app.inv.on("apply");
  const bool force = app.inv.on("force");
  // Rollback is handled before any detection, so it doesn't depend on the current tasks being
  // loadable.
  if (!rollback.empty()) {
    if (apply || !survivor.empty() || force)
      return base::Fail("--rollback 不能与 --apply / --survivor / --force 同时使用");
    return runRollback(app, rollback);
  }
  auto d = detectClusters(app, survivor);
  if (!d) return base::Fail(d.error());
  // A uuid that occurs in no detected pair is refused, in the preview as well as with --apply. All
  // clusters are searched to any depth, so a paired child is accepted too.
  if (!survivor.empty()) {
    bool found = false;
    for (const auto& c : d->clusters) found = found || containsNode(c.Root, survivor);
    if (!found)
      return base::Fail(
          base::Sprintf("--survivor %s 不在任何可配对的重复位置上（可能是某一侧的独有节点）", survivor));
  }
  return runRepairDuplicates(app, apply, survivor, force, d->clusters);
}

}  // namespace

void AddRepairCommands(Command& root, App& app) {
  auto repair = MakeCommand("repair", "Repair local data problems");
  auto dup = MakeCommand(
      "duplicates", "Detect and merge duplicated tasks left by a same-partition offline import",
      "同一父节点下按（创建时间, 标题）聚簇兄弟节点，逐层配对子树并合并重复，任意深度。\n"
      "默认只预览；--apply 才执行，执行前先用 VACUUM INTO 做一份整库备份。\n"
      "保留哪一侧：默认取同键兄弟里混合时钟戳更晚的一侧，其余软删；已配对的子节点跟随父节点的那一侧。\n"
      "注意：\n"
      "  · 评论、表情、草稿本来就只在本机；标签与依赖会同步；变更记录的改指只在本机生效。\n"
      "  · 两台设备都 apply 可能把两侧都删掉（两边的墓碑都到云端，任务到处消失）：只在一台设备上执行，\n"
      "    等 vostrelcli sync --push-only 完成后让其它设备拉取。\n"
      "  · 本机有未推送变更时拒绝执行，除非 --force；它发现不了两台设备都已推送却都还没拉取的情况。\n"
      "  · 只合并 10 个同步字段（标题、描述、状态、优先级、进度、星标、点数、开始、截止、完成时间）；\n"
      "    未同步的列（负责人、创建者、计划日期、归档标记等）留在被软删的行上，该行仍在库里，可用 --rollback 还原。\n"
      "  · 回滚会替换主文件：回滚前请退出 App 与其它 vostrelcli 进程。\n"
      "  · 只合并同父、创建时间与标题都相同的兄弟；不同父节点的子节点只有在父节点已配对时才会配对。");
  dup->flags = {
      {"apply", FlagType::Bool, "", "执行修复（默认只预览）"},
      {"survivor", FlagType::String, "", "指定保留哪一侧的 uuid（该簇内任意一个 uuid）"},
      {"rollback", FlagType::String, "", "用指定的备份库整体还原（回滚前请退出 App 与其它 vostrelcli 进程）"},
      {"force", FlagType::Bool, "", "越过「本机有未推送变更」的拒绝闸"},
  };
  BindAction(*dup, app, runRepair);
  // The action is bound before this move, because dup is empty afterwards. The same holds for
  // repair on the next line.
  repair->add(std::move(dup));
  root.add(std::move(repair));
}

}  // namespace vostrel::cli
