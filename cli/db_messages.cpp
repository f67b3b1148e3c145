/*
 * Turns an error chain into one user-facing sentence by trying a fixed cascade of tests, where the
 * first match wins. Errors recognised by kind or code come first, then matches on SQLite or system
 * wording found anywhere in the cause chain. The helpers only walk that chain or look at the disk
 * for a backup or a folder, and nothing here changes the database. An error that matches no test
 * yields no sentence.
 */
#include "cli/db_messages.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/file_check.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/own_file.h"
#include "core/repository/sqlite/db/upgrade_lock.h"
#include "core/repository/sqlite/db/value.h"

namespace vostrel::cli {

namespace {

namespace fs = std::filesystem;

// Every message of the chain, outermost first: SQLite's words sit in the innermost one.
bool Says(const base::Error& e, std::initializer_list<std::string_view> texts) {
  for (const base::Error* at = &e; at; at = at->cause())
    for (std::string_view t : texts)
      if (at->message().find(t) != std::string::npos) return true;
  return false;
}

// Kinds are compared by address, so a match means the very same ErrorKind object, not one with
// equal text. The outermost match is returned.
const base::Error* OfKind(const base::Error& e, const base::ErrorKind& kind) {
  for (const base::Error* at = &e; at; at = at->cause())
    if (at->kind() == &kind) return at;
  return nullptr;
}

// Unlike OfKind, this keeps walking after a match and so returns the innermost error with the
// code, whose message has no outer wrapping.
const base::Error* WithCode(const base::Error& e, std::string_view code) {
  const base::Error* found = nullptr;
  for (const base::Error* at = &e; at; at = at->cause())
    if (at->code() == code) found = at;
  return found;
}

// The newest copy the tool or the desktop left beside the file, named so the user can find it.
std::string NewestBackup(std::string_view dbPath) {
  const fs::path db{std::string(dbPath)};
  const std::string name = db.filename().string();
  std::error_code ec;
  std::string best, bestStamp;
  // A bare file name such as "a.db" has no parent path, so the current folder is searched. A
  // folder that can't be opened sets ec and gives an empty loop, which ends as "no backup".
  for (const auto& entry : fs::directory_iterator(db.has_parent_path() ? db.parent_path() : fs::path("."), ec)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(name + ".bak-v") && !file.starts_with(name + ".pre-wal-backup-")) continue;
    std::error_code typeEc;
    if (!entry.is_regular_file(typeEc)) continue;
    // The last 15 characters are compared as text, so the differing prefixes of the two name forms
    // don't affect the ranking. A shorter name is compared whole.
    const std::string stamp = file.size() < 15 ? file : file.substr(file.size() - 15);
    if (best.empty() || stamp > bestStamp) {
      best = file;
      bestStamp = stamp;
    }
  }
  return best;
}

// The result is a clause that the damaged-file sentence appends after its semicolon, so it is
// worded to follow on.
std::string RestoreHint(std::string_view dbPath) {
  const std::string backup = NewestBackup(dbPath);
  if (!backup.empty()) return base::Sprintf("请关闭 Vostrel，用同目录下的备份 %s 替换它后重试", backup);
  return "请关闭 Vostrel，用备份替换它后重试（没有备份时先复制一份留存，再联系我们）";
}

bool IsDirectory(std::string_view path) {
  struct stat st {};
  return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> DatabaseStateSentence(const base::Error& error, std::string_view dbPath,
                                                 bool mainFileDamaged) {
  const std::string path = dbPath.empty() ? std::string("（未知路径）") : std::string(dbPath);
  // The newer-release and busy states return the matching error's own message, without the text of
  // the errors wrapped around it.
  if (const base::Error* newer = OfKind(error, sqlite::ErrNewerDB)) return newer->message();
  if (const base::Error* busy = OfKind(error, sqlite::ErrUpgradeBusy)) return busy->message();
  if (OfKind(error, sqlite::ErrForeignDB))
    return base::Sprintf(
        "数据文件 %s 不是 Vostrel 的数据文件（像是别的程序的数据库），本程序没有改动它；请用 --db 指定 Vostrel "
        "的数据文件，或把它移走后运行 vostrelcli initVostrel 新建",
        path);
  // The migration's own sentence already says how much space the upgrade needs.
  if (const base::Error* backup = WithCode(error, sqlite::kBackupFailedCode)) return backup->message();
  // A command that already says what to do about the state keeps its own words.
  if (error.message().find("请") != std::string::npos || error.message().find("（先") != std::string::npos)
    return std::nullopt;
  if (OfKind(error, sqlite::ErrEmptyDB))
    return base::Sprintf(
        "数据文件 %s 是空的（0 字节），可能是复制或同步没有完成，本程序没有改动它；请用备份替换它，或把它移走后运行 "
        "vostrelcli initVostrel 新建",
        path);
  if (OfKind(error, sqlite::ErrDamagedDB) ||
      Says(error, {"database disk image is malformed", "file is not a database"})) {
    // Returning here also skips the later tests, so damage in another file is never reported as a
    // fault of dbPath.
    if (!mainFileDamaged) return std::nullopt;
    return base::Sprintf("数据文件 %s 已损坏，本程序不会再写入它；%s", path, RestoreHint(path));
  }
  if (Says(error, {"database or disk is full", "No space left on device", "Disk quota exceeded"}))
    return base::Sprintf("磁盘空间不足，这次写入没有完成（之前的数据不受影响）；请清理 %s 所在的磁盘后重试", path);
  if (Says(error, {"attempt to write a readonly database", "Permission denied", "readonly database"}))
    return base::Sprintf("没有权限写入数据文件 %s；请检查它和所在文件夹的权限（或磁盘是否只读）后重试", path);
  if (Says(error, {"database is locked", "database table is locked"}))
    return base::Sprintf("数据文件 %s 正被另一个程序占用；请关闭正在写它的程序（如另一个 vostrelcli）后重试", path);
  if (Says(error, {"unable to open database file"})) {
    // SQLite gives the same wording for a folder as for other open failures, so the path is
    // checked on disk to tell them apart.
    if (IsDirectory(path)) return base::Sprintf("%s 是一个文件夹，不是数据文件；请用 --db 指定数据文件的路径", path);
    return base::Sprintf("打不开数据文件 %s；请确认它存在、是文件，并且有读写权限后重试", path);
  }
  if (Says(error, {"LIKE or GLOB pattern too complex"})) return std::string("搜索内容太长，请缩短后重试");
  if (Says(error, {"disk I/O error"}))
    return base::Sprintf("读写数据文件 %s 时磁盘出错；请检查磁盘（或从备份恢复）后重试", path);
  return std::nullopt;
}

}  // namespace vostrel::cli
