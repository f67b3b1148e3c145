// The System methods that look at a database file by its path: the
// inspection of a file chosen for import, a truncating checkpoint and the
// old-format check. None needs the open database, so they are also answered
// before the core is started.
#include <filesystem>
#include <system_error>

#include "core/base/gofmt.h"
#include "core/ffi/system_module.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/rebuild.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace fs = std::filesystem;

namespace {

// Answers three calls about a database file named by path, using a module that can also be built
// before any core exists. InspectDB trims the path, opens an offline copy, inspects that and adds
// the size of the file itself; CheckpointDB trims it too and passes it to the truncating
// checkpoint; CheckMigration compares the stored schema version with the required one. The core is
// held weakly and read only to choose the folder for the copy. Problems with a chosen file mostly
// travel inside the reply, while a failed inspection or checkpoint becomes an error status.
constexpr std::string_view kUnreadableReason = "无法读取所选文件（不是有效的 SQLite 库）";

// Strips space, tab, CR and LF from both ends and keeps inner ones. For "  a.db\n" first is 2 and
// last is 5, so 4 characters remain. A string of blanks gives an empty one, which callers treat as
// no path.
std::string trimSpaces(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

void to_json(OJson& j, const MigrationCheck& v) {
  j = OJson::object();
  j["needs_migration"] = v.NeedsMigration;
  j["current_version"] = v.CurrentVersion;
  j["required_version"] = v.RequiredVersion;
  // The key is left out when there is no error, so its presence marks a failed version read.
  if (!v.Error.empty()) j["error"] = v.Error;
}

// The copy goes to the main database's own temporary folder once the core
// runs, to the system's before.
static fs::path offlineCopyRoot(const std::weak_ptr<CoreInstance>& core) {
  // The locked pointer keeps the instance alive while its dbPath is read.
  auto c = core.lock();
  return c ? fs::path(OfflineCopyRoot(c->dbPath)) : fs::path();
}

// A blank path or a file that cannot be opened is a normal answer with Reason filled; only a
// failure of the inspection itself becomes an error status.
base::Status SystemAPI::InspectDB(const base::Ctx& ctx, DBPathParams& p, InspectDBResult& r) {
  const auto log = tclog::WithContext(ctx);
  domain::DBInspection& out = r.Inspection;
  const std::string path = trimSpaces(p.DBPath);
  if (path.empty()) {
    out = domain::DBInspection{};
    out.Reason = "db_path 为空";
    return {};
  }
  auto copy = sqlite::OpenOfflineCopy(ctx, path, offlineCopyRoot(core_));
  if (!copy) {
    // The distinction goes to the log only: a missing and an invalid file get the same Reason.
    const bool missing = copy.error().is(sqlite::ErrOfflineSourceMissing);
    log.Info("System.InspectDB: open copy failed", "path", LogSafe(path, 512), "cause",
             missing ? "not_found" : "invalid_or_unreadable", "error", copy.error().message());
    out = domain::DBInspection{};
    out.Reason = std::string(kUnreadableReason);
    return {};
  }
  // The copy is closed before the result is checked, so the error path releases it too.
  auto inspection = (*copy)->Inspect(ctx);
  (void)(*copy)->Close(ctx);
  if (!inspection) {
    log.Error("System.InspectDB: inspect failed", "path", LogSafe(path, 512), "error", inspection.error().message());
    return base::Fail(inspection.error());
  }
  out = std::move(*inspection);
  std::error_code ec;
  // Must follow the assignment above, which replaces the whole struct. If the size cannot be read,
  // the value from the inspection stays.
  if (const auto size = fs::file_size(path, ec); !ec) out.FileSizeBytes = static_cast<int64_t>(size);
  log.Info("System.InspectDB: done", "path", LogSafe(path, 512), "valid", out.Valid, "schema", out.SchemaVersion,
           "tasks", out.TasksCount);
  return {};
}

base::Status SystemAPI::CheckpointDB(const base::Ctx& ctx, DBPathParams& p, CheckpointResult& r) {
  const std::string path = trimSpaces(p.DBPath);
  if (path.empty()) return base::Fail(base::Error("checkpoint db: db_path 为空"));
  auto busy = sqlite::checkpointTruncate(ctx, path, 5000);
  if (!busy) {
    tclog::WithContext(ctx).Error("System.CheckpointDB failed", "path", LogSafe(path, 512), "error",
                                  busy.error().message());
    return base::Fail(busy.error());
  }
  // Reduced to a flag: 3 becomes 1, while 0 stays 0.
  r.Busy = *busy > 0 ? 1 : 0;
  return {};
}

base::Status SystemAPI::CheckMigration(const base::Ctx& ctx, DBPathParams& p, MigrationCheckResult& r) {
  MigrationCheck& out = r.Check;
  out.RequiredVersion = kRequiredSchemaVersion;
  std::error_code ec;
  // A file that cannot even be looked at is left to the read below, which reports why.
  if (const bool exists = !p.DBPath.empty() && fs::exists(p.DBPath, ec); !exists && !ec) {
    // Reached for an empty path or an absent file; the flag is set outright, with no comparison.
    out.CurrentVersion = 99;
    out.NeedsMigration = false;
    return {};
  }
  auto v = sqlite::ReadSchemaVersion(ctx, p.DBPath);
  if (!v) {
    tclog::WithContext(ctx).Warn("System.CheckMigration: read schema version failed", "path", LogSafe(p.DBPath, 512),
                                 "error", v.error().message());
    // Still a success status. A readable file may also report version 0, so callers must look at
    // Error to tell the two apart.
    out.NeedsMigration = false;
    out.CurrentVersion = 0;
    out.Error = v.error().message();
    return {};
  }
  out.CurrentVersion = *v;
  // Strictly less: were 12 required, 11 would need migration but 12 and 13 would not.
  out.NeedsMigration = *v < kRequiredSchemaVersion;
  return {};
}

void AddSystemFileMethods(Module& m, const std::shared_ptr<SystemAPI>& api) {
  m.Add("InspectDB", api, &SystemAPI::InspectDB);
  m.Add("CheckpointDB", api, &SystemAPI::CheckpointDB);
  m.Add("CheckMigration", api, &SystemAPI::CheckMigration);
}

std::shared_ptr<Module> NewPreStartSystemModule() {
  // With an empty weak pointer lock() yields null, so only methods that cope without a core may be
  // registered here.
  auto api = std::make_shared<SystemAPI>(std::weak_ptr<CoreInstance>());
  auto m = std::make_shared<Module>("System");
  AddSystemFileMethods(*m, api);
  return m;
}

}  // namespace vostrel::ffi
