#include "core/repository/sqlite/db/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/value.h"

namespace vostrel::sqlite {

namespace {

constexpr size_t kHeaderBytes = 100;
constexpr std::string_view kMagic{"SQLite format 3\0", 16};

uint32_t BigEndian(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// A log beside the file may hold pages the file itself does not have yet.
bool HasLog(const std::string& path) {
  struct stat st {};
  return ::stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

base::Error NewerError(int64_t version, int64_t highest) {
  return ErrNewerDB(
             base::Sprintf("这个数据文件来自更新版本的 Vostrel（数据版本 %d，本程序最高支持 %d），请升级后再打开",
                           version, highest))
      .withCode(std::string(kNewerCode));
}

base::Status CheckFileHeader(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (st.st_size == 0)
    return base::Fail(
        ErrEmptyDB(base::Sprintf("数据文件是空的（0 字节）：%s", path)).withCode(std::string(kEmptyCode)));
  std::array<unsigned char, kHeaderBytes> h{};
  ssize_t got = -1;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    got = ::pread(fd, h.data(), h.size(), 0);
    ::close(fd);
  }
  // An unreadable file is left to the open, which says why.
  if (got < 0) return {};
  if (static_cast<size_t>(got) < kHeaderBytes || std::memcmp(h.data(), kMagic.data(), kMagic.size()) != 0)
    return base::Fail(DamagedError(base::Sprintf("file is not a database: %s", path)));
  uint32_t pageSize = BigEndian(&h[16], 2);
  if (pageSize == 1) pageSize = 65536;
  const uint32_t pages = BigEndian(&h[28], 4);
  // The page count in the header holds only while the change counter matches its stamp.
  const bool countValid = pages > 0 && BigEndian(&h[24], 4) == BigEndian(&h[92], 4);
  if (pageSize >= 512 && countValid && !HasLog(path) &&
      static_cast<int64_t>(pages) * pageSize > static_cast<int64_t>(st.st_size))
    return base::Fail(
        DamagedError(base::Sprintf("database disk image is malformed: %s holds %d of its %d bytes", path,
                                   static_cast<int64_t>(st.st_size), static_cast<int64_t>(pages) * pageSize)));
  return {};
}

base::Status CheckMainTables(const base::Ctx& ctx, Db& db) {
  static constexpr std::array<std::string_view, 8> kTables = {"tasks",    "task_tree",         "entity_tags",
                                                              "tags",     "task_dependencies", "task_comments",
                                                              "settings", "schema_migrations"};
  for (std::string_view table : kTables) {
    auto exists =
        db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
    if (!exists) return base::Fail(exists.error());
    if (*exists == 0) continue;
    auto rows = db.queryAll(ctx, "PRAGMA quick_check(\"" + std::string(table) + "\")");
    if (!rows) return base::Fail(rows.error());
    if (rows->size() == 1 && (*rows)[0].text(0) == "ok") continue;
    std::string found = rows->empty() ? std::string("no answer") : (*rows)[0].text(0);
    const std::string why = base::Sprintf("database disk image is malformed: %s: %s", table, found);
    db.markDamaged(why);
    return base::Fail(DamagedError(why));
  }
  return {};
}

base::Status CheckMainTablesOf(const base::Ctx& ctx, const std::string& path) {
  auto db = Db::Connect(path, ConnectOptions{.readOnly = true, .create = false});
  if (!db) return base::Fail(db.error());
  // A table's check is one long step that the progress check never sees: the end of `ctx` (the
  // core closing) interrupts it, so the close waits for no check of a large file.
  auto [watched, finished] = ctx.withCancel();
  sqlite3* handle = (*db)->handle();
  std::thread watch([watched = watched, &ctx, handle] {
    while (!watched.waitFor(std::chrono::minutes(1))) {
    }
    if (ctx.done()) sqlite3_interrupt(handle);
  });
  auto st = CheckMainTables(ctx, **db);
  finished();
  watch.join();
  (void)(*db)->close();
  return st;
}

bool CheckAtOnce(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  struct stat wal {};
  const int64_t log = ::stat((path + "-wal").c_str(), &wal) == 0 ? static_cast<int64_t>(wal.st_size) : 0;
  return static_cast<int64_t>(st.st_size) + log <= kCheckAtOnceBytes;
}

}  // namespace vostrel::sqlite
