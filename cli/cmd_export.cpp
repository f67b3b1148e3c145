// export <uuid|#N> ...: one task as JSON, several as one zip.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory_resource>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/guard.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/db.h"
#include "core/service/export_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

namespace fs = std::filesystem;

// A fresh folder only this user can enter, so nobody else can plant a file or
// link under the export's name in a shared temporary folder.
base::Result<std::string> privateTempFolder(const std::string& base) {
  std::string tmpl = (fs::path(base) / "vostrel-export-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()))
    return base::Fail(base::Errorf("create export folder in %s: %s", base, std::strerror(errno)));
  return tmpl;
}

base::Status exportInSnapshot(App& app) {
  auto log = tclog::WithContext(app.ctx);
  // References resolved a run at a time, as the export asks for the next
  // run, with a statement per run reading only which task each names: the
  // export finds and reads a run while it packs the run found before.
  const std::span<const std::string> refs(app.inv.args);
  RefLookups lookups;
  // The uuids seen so far in one arena: freed at once, not one by one.
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::unordered_set<std::pmr::string> seen(&arena);
  seen.reserve(refs.size());
  size_t resolved = 0;
  int64_t unresolved = 0;
  bool refFailed = false;
  auto resolveRun = [&](size_t max) -> base::Result<std::vector<std::string>> {
    std::vector<std::string> uuids;
    while (uuids.empty() && resolved < refs.size()) {
      const auto run = refs.subspan(resolved, std::min(std::max<size_t>(max, 1), refs.size() - resolved));
      resolved += run.size();
      const auto answers = lookups.resolve(app, "export", run);
      for (size_t i = 0; i < answers.size(); ++i) {
        const std::string& ref = run[i];
        const auto& answer = answers[i];
        if (!answer) {
          log.Error("export: resolve ref failed", "ref", ref, "error", answer.error());
          refFailed = true;
          return base::Fail(answer.error());
        }
        if (!*answer) {
          log.Warn("export: unresolved ref skipped", "ref", ref);
          ++unresolved;
          continue;
        }
        const std::string& uuid = lookups.keys[**answer].UUID;
        if (!seen.emplace(uuid).second) {
          log.Warn("export: duplicate ref ignored", "ref", ref, "uuid", uuid);
          continue;
        }
        uuids.push_back(uuid);
      }
    }
    return uuids;
  };
  // The first run found before the folder is made: nothing is made when no
  // reference names a task.
  constexpr size_t kFirstRun = 500;
  auto firstRun = resolveRun(kFirstRun);
  if (!firstRun) return base::Fail(firstRun.error());
  if (firstRun->empty()) {
    log.Warn("export: no resolvable refs", "requested", static_cast<int64_t>(refs.size()));
    return base::Fail("no matching tasks found");
  }
  std::string dir = app.inv.str("output-dir");
  bool madeDir = false;
  if (dir.empty()) {
    std::string base = app.getenv("TMPDIR").value_or("");
    if (base.empty()) base = "/tmp";
    auto priv = privateTempFolder(base);
    if (!priv) return base::Fail(priv.error());
    dir = *priv;
    madeDir = true;
  } else {
    std::error_code ec;
    const fs::path abs = fs::absolute(dir, ec);
    if (!ec) dir = abs.string();
  }
  const service::ExportService::UUIDRuns next = [&](size_t max) -> base::Result<std::vector<std::string>> {
    if (firstRun && !firstRun->empty()) return std::exchange(*firstRun, {});
    return resolveRun(max);
  };
  service::ExportService exporter(app.s.taskRepo, app.s.tagRepo, app.s.commentRepo);
  auto res = exporter.ExportTaskRuns(app.ctx, static_cast<int64_t>(refs.size()), next, dir, false);
  if (!res) {
    // A failed export leaves no file, and so no folder of its own.
    if (madeDir) ::rmdir(dir.c_str());
    if (!refFailed) log.Error("export failed", "refs", static_cast<int64_t>(refs.size()), "error", res.error());
    return base::Fail(res.error());
  }
  const int64_t skipped = res->Skipped + unresolved;
  if (app.json())
    return app.outputJSON(
        {{"file", res->FilePath}, {"name", res->FileName}, {"exported", res->Exported}, {"skipped", skipped}});
  app.out() << base::Sprintf("Exported: %s\n", res->FilePath);
  if (skipped > 0) app.out() << base::Sprintf("Skipped: %d\n", skipped);
  return {};
}

}  // namespace

// One read transaction for every task's reads: one snapshot, and the file's
// read lock taken once instead of by each of the export's statements.
base::Status runExport(App& app) {
  // Each run of an export allocates and drops blocks of hundreds of KB (its
  // tasks, records, JSON and deflated bytes): mapped one by one, as the
  // process's heap settings have them, every run would fault its pages in
  // afresh. Kept in the heap instead, the next run reuses them.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  return app.s.db->readTransaction(app.ctx, [&](sqlite::Tx&) { return exportInSnapshot(app); });
}

void AddExportCommand(Command& root, App& app) {
  auto exp = MakeCommand("export <uuid|#N> [<uuid|#N> ...]", "Export one or more tasks to JSON (zip for multiple)",
                         "导出一个或多个任务为 JSON。\n\n"
                         "单条导出写一个 JSON 文件；多条自动打包成 zip（命名与 App 多选分享完全一致：\n"
                         "<首个成功导出的编号>-cnt-<成功条数>-<md5>.zip，条目名即单条导出的文件名）。\n\n"
                         "入参收 uuid、#1234 或裸编号 1234。\n"
                         "查不到的引用（已删除）会被跳过，不会整批失败；重复引用只导出一次。\n"
                         "不给 --output-dir 时写到系统临时目录下一个只有本人可进的新文件夹，不落在当前工作目录 ——\n"
                         "在仓库里跑 export 不会把 JSON 写进工作区。\n"
                         "导出文件不会自动删除：路径通过回执交给人和 agent。");
  exp->args = MinArgs(1);
  exp->flags = {{"output-dir", FlagType::String, "", "Output directory (default: system temp directory)"}};
  BindAction(*exp, app, runExport);
  root.add(std::move(exp));
}

void AddGuardCommands(Command& root, App& app) {
  auto guard = MakeCommand("guard", "（未启用）判断一次工具调用是否触碰本地 SQLite 库",
                           "（未启用）AI 编程助手的工具调用前钩子：`vostrelcli guard check` 从标准输入读一次工具调用的\n"
                           "JSON（tool_name、tool_input），要直接读写 ~/.vostrel/ 下的库文件（log 与 tmp 除外）时在\n"
                           "标准输出打印一行 PreToolUse 的 deny 回执，指回 vostrelcli 自己的命令；放行时什么也不打印，\n"
                           "退出码总是 0。本程序不会替你安装这个钩子，要在助手的宿主里配置它运行 guard check。");
  guard->hidden = true;
  auto check = MakeCommand("check", "读 stdin 的钩子 JSON，拦截时输出 PreToolUse deny 回执");
  check->hidden = true;
  check->skipBootstrap = true;
  BindAction(*check, app, [](App& a) -> base::Status {
    const std::string home = a.getenv("HOME").value_or("");
    if (home.empty()) return {};
    RunGuardCheck(*a.rt.in, a.out(), home);
    return {};
  });
  guard->add(std::move(check));
  root.add(std::move(guard));
}

}  // namespace vostrel::cli
