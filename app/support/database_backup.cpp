#include "app/support/database_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

namespace vostrel::app {
namespace {
struct Db {
  sqlite3* handle = nullptr;
  ~Db() {
    if (handle) sqlite3_close(handle);
  }
};

std::string errorOf(sqlite3* db, int rc) {
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}
}  // namespace

Result<Unit> backupDatabase(const std::string& source, const std::string& target) {
  Db src, dst;
  int rc = sqlite3_open_v2(source.c_str(), &src.handle, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) return fail(CoreError::io("cannot open " + source + ": " + errorOf(src.handle, rc)));
  // The copy lands in a shared temporary folder: only its owner may read it, and a link or a
  // file someone else placed at that name is refused rather than followed or written into.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::io("cannot create " + target));
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
  if (!own) {
    ::close(fd);
    return fail(CoreError::io("cannot create " + target + ": not a file of this user"));
  }
  ::fchmod(fd, 0600);
  const bool emptied = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  if (!emptied) return fail(CoreError::io("cannot create " + target));
  rc = sqlite3_open_v2(target.c_str(), &dst.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return fail(CoreError::io("cannot create " + target + ": " + errorOf(dst.handle, rc)));
  sqlite3_busy_timeout(src.handle, 5000);
  sqlite3_backup* backup = sqlite3_backup_init(dst.handle, "main", src.handle, "main");
  if (!backup) return fail(CoreError::io("cannot back up " + source + ": " + sqlite3_errmsg(dst.handle)));
  rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return fail(CoreError::io("backup of " + source + " failed: " + sqlite3_errstr(rc)));
  // The copy is one plain file: no journal beside it.
  sqlite3_exec(dst.handle, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  return ok();
}

}  // namespace vostrel::app
