// migrate: merges another database file (an offline library) into the
// tool's library through the offline importer, or previews the merge
// without any network or write.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/app.h"
#include "cli/bootstrap.h"
#include "cli/commands.h"
#include "cli/sync.h"
#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/repository/sqlite/offline/online_reader.h"
#include "core/service/offline/importer.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

namespace fs = std::filesystem;

// The importer's sync runs go straight to the tool's sync engine.
class syncRunnerAdapter final : public service::ImportSyncRunner {
 public:
  explicit syncRunnerAdapter(std::shared_ptr<sync::SyncService> engine) : engine_(std::move(engine)) {}
  // An error in the outcome wins over a result. When the engine gives neither, the importer gets a
  // fresh NewSyncResult, so it doesn't have to handle a round without a result.
  base::Result<sync::SyncResult> RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) override {
    sync::SyncOutcome out = engine_->Sync(ctx, opts);
    if (out.Err) return base::Fail(*out.Err);
    return out.Result ? std::move(*out.Result) : sync::NewSyncResult();
  }

 private:
  std::shared_ptr<sync::SyncService> engine_;
};

// Turns a path into a form that can be compared as text: absolute first, then "." and ".." folded,
// then symlinks resolved. From /home/u, "./x/../lib.db" becomes "/home/u/lib.db". realpath fails
// for a path that doesn't exist, and then the folded form is returned.
std::string normalizeForCompare(const std::string& path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal().string();
  const std::string cleaned = abs.lexically_normal().string();
  char resolved[PATH_MAX];
  if (::realpath(cleaned.c_str(), resolved)) return resolved;
  return cleaned;
}

// One file on disk (device and inode) when both exist, else the same normalised path.
bool sameDBPath(const std::string& a, const std::string& b) {
  const std::string na = normalizeForCompare(a), nb = normalizeForCompare(b);
  struct stat sa {}, sb {};
  // Comparing inodes also catches two hard links to one file, which no path comparison could.
  if (::stat(na.c_str(), &sa) == 0 && ::stat(nb.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return na == nb;
}

base::Status emitImportReport(App& app, const service::ImportReport& r) {
  if (app.json()) {
    model::OJson j;
    to_json(j, r);
    return app.outputOrderedJSON(j);
  }
  app.out() << base::Sprintf("本机 %d 条 · 新增 %d · 同源 %d · 冲突(本机) %d · 冲突(云端) %d · 跳过 %d · 在线 %d 条\n",
                             r.SourceTasks, r.NewUpload, r.SameUUID, r.ConflictLocal, r.ConflictCloud,
                             r.SkippedDeleted, r.OnlineTasks);
  // The hint appears when at least half of the source rows match. With 5 source tasks, 3 matches
  // give 6 >= 5 and print 3/5 with 2 left over, while 2 matches give 4 and print nothing. The
  // first test keeps an empty source from passing as 0 >= 0.
  if (r.SourceTasks > 0 && 2 * r.SameUUID >= r.SourceTasks)
    app.out() << base::Sprintf(
        "提示：源库有 %d/%d 条 uuid 与创建时间都与在线库一致，按同一任务合并，不会新增；其余 %d 条按新增或碰撞处理。\n",
        r.SameUUID, r.SourceTasks, r.SourceTasks - r.SameUUID);
  return {};
}

// Builds the merge plan against the local target database and turns it into a report without
// carrying the plan out. The importer is used here only to read the time of the last import.
base::Result<service::ImportReport> dryRun(App& app, service::OfflineImporter& importer, const std::string& from,
                                           const std::string& primary) {
  auto since = importer.ReadImportedAt(app.ctx);
  if (!since) return base::Fail(since.error());
  // A last import stamped in the future (a clock that was ahead) plans a full merge.
  const int64_t clamped = *since > domain::NowStorage(app.ctx) ? 0 : *since;
  auto copy = sqlite::OpenOfflineCopy(app.ctx, from);
  if (!copy) return base::Fail(copy.error());
  // Declared after copy, so it is destroyed first and closes the source while the object still
  // exists, on each return below. A failed close is only logged, because the report doesn't depend
  // on it.
  struct Closer {
    App& app;
    sqlite::OfflineSource& src;
    ~Closer() {
      if (auto st = src.Close(app.ctx); !st)
        tclog::WithContext(app.ctx).Warn("migrate --dry-run: close offline copy failed", "error", st.error());
    }
  } closer{app, **copy};
  // This check comes before the reads below, so a refused schema ends the preview before a
  // snapshot is taken.
  if (auto st = (*copy)->RefuseNewerSchema(app.ctx); !st) return base::Fail(st.error());
  auto snap = (*copy)->SnapshotWith(app.ctx, std::nullopt);
  if (!snap) return base::Fail(snap.error());
  auto inbox = (*copy)->InboxTaskUUID(app.ctx);
  if (!inbox) return base::Fail(base::Errorf("读离线库 Inbox 身份失败：%w", inbox.error()));
  sqlite::OnlineReader reader(app.s.db);
  auto plan = service::BuildMergePlan(app.ctx, &*snap, reader, primary, clamped, *inbox, false, false,
                                      service::backupMTimeMS(from));
  if (!plan) return base::Fail(plan.error());
  service::ImportReport report = service::reportOf(*plan, nullptr);
  // The plan covers the merge only, so the online total is counted separately and the state is set
  // by hand to mark the report as a preview.
  report.OnlineTasks = service::CountOnlineTasks(app.ctx, *app.s.db);
  report.State = "previewing";
  return report;
}

// Checks the arguments and the target before either branch. The preview then leaves ahead of the
// key and engine checks, so it also works where no sync service is set up.
base::Status runMigrate(App& app) {
  auto log = tclog::WithContext(app.ctx);
  const std::string from = app.inv.str("from");
  const std::string primary = app.inv.str("primary");
  if (from.empty()) return base::Fail("必须指定 --from <离线库路径>");
  if (primary != service::kPrimaryLocal && primary != service::kPrimaryCloud)
    return base::Fail(base::Sprintf("--primary 只能是 local 或 cloud，收到 %q", primary));
  struct stat sb {};
  // With the target known to exist, sameDBPath below falls back to comparing text only when the
  // source can't be read by stat.
  if (::stat(app.dbPath.c_str(), &sb) != 0)
    return base::Fail(base::Errorf("目标库不可用（%s）：%w；请先用 initVostrel 建库，或换一个 --db", app.dbPath,
                                   base::Error(std::strerror(errno))));
  if (sameDBPath(from, app.dbPath))
    return base::Fail(
        base::Sprintf("--from 与目标库是同一个文件（%s）；自迁移会把整库判成新增并重铸 uuid", app.dbPath));

  if (app.inv.on("dry-run")) {
    // The runner is null because dryRun calls nothing on this importer but ReadImportedAt, which
    // leaves no sync round to run.
    service::OfflineImporter reader(app.s.db, app.dbPath, app.s.settings, nullptr);
    auto report = dryRun(app, reader, from, primary);
    if (!report) {
      log.Error("migrate --dry-run failed", "error", report.error());
      return base::Fail(report.error());
    }
    return emitImportReport(app, *report);
  }

  // Both refusals come before AlignOwner, so a run that can't sync stops before the local identity
  // is touched.
  if (ProdNeedsKey(app)) return base::Fail(std::string(kProdNeedsKey));
  if (!app.s.engine) return base::Fail("同步服务未初始化");
  // The importer gets a bare pointer to this local, so the runner must stay alive until Import
  // returns.
  syncRunnerAdapter runner(app.s.engine);
  if (auto st = AlignOwner(app); !st) return base::Fail(base::Errorf("对齐本地身份失败：%w", st.error()));
  service::OfflineImporter importer(app.s.db, app.dbPath, app.s.settings, &runner);
  service::ImportArgs args;
  args.OfflineDBPath = from;
  args.Primary = primary;
  auto report = importer.Import(app.ctx, args);
  if (!report) {
    log.Error("migrate failed", "error", report.error());
    return base::Fail(report.error());
  }
  return emitImportReport(app, *report);
}

}  // namespace

void AddMigrateCommand(Command& root, App& app) {
  auto migrate = MakeCommand("migrate", "Merge an offline vostrel.db into this (online) database",
                             "把离线库的数据合并进 --db 指向的在线库。\n\n"
                             "源库 --from 只被复制读取，**一个字节都不改**；目标库必须已经初始化过。\n"
                             "正式执行走与 App 相同的执行器（快照 → 拉取 → 合并 → 两段推送 → 回填拉取 → 写增量基准），\n"
                             "断点可续跑；--dry-run 不访问网络、不写库，只以本地目标库为准算差异。");
  // runMigrate tests --primary again against its own two constants, so a new choice here must be
  // added there too.
  migrate->flags = {
      {"from", FlagType::String, "", "离线库路径（只读，不会被修改）"},
      WithChoices({"primary", FlagType::String, "local", "冲突裁决方：local | cloud"}, {"local", "cloud"}),
      {"dry-run", FlagType::Bool, "", "只算差异：不访问网络、不写库"},
  };
  BindAction(*migrate, app, runMigrate);
  root.add(std::move(migrate));
}

}  // namespace vostrel::cli
