#include "core/repository/sqlite/db/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/value.h"

namespace vostrel::sqlite {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeaderBytes = 100;
// The page cache of the check beside the work (see CheckTablesOf).
constexpr int64_t kCheckCacheKiB = 1024;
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
  if (MarkedDamaged(path))
    return base::Fail(DamagedError(
        base::Sprintf("database disk image is malformed: %s was found damaged and has not changed since", path)));
  if (pageSize >= 512 && countValid && !HasLog(path) &&
      static_cast<int64_t>(pages) * pageSize > static_cast<int64_t>(st.st_size))
    return base::Fail(
        DamagedError(base::Sprintf("database disk image is malformed: %s holds %d of its %d bytes", path,
                                   static_cast<int64_t>(st.st_size), static_cast<int64_t>(pages) * pageSize)));
  return {};
}

base::Status CheckTables(const base::Ctx& ctx, Db& db) {
  // One fault is enough to refuse the file; the first is found as soon as it is met.
  auto rows = db.queryAll(ctx, "PRAGMA quick_check(1)");
  if (!rows) return base::Fail(rows.error());
  if (rows->size() == 1 && (*rows)[0].text(0) == "ok") return {};
  std::string found = rows->empty() ? std::string("no answer") : (*rows)[0].text(0);
  // SQLite names the database on a line of its own; the finding goes on one line.
  std::replace(found.begin(), found.end(), '\n', ' ');
  const std::string why = base::Sprintf("database disk image is malformed: %s", found);
  db.markDamaged(why);
  return base::Fail(DamagedError(why));
}

base::Status CheckTablesOf(const base::Ctx& ctx, const std::string& path) {
  auto db = Db::Connect(path, ConnectOptions{.readOnly = true, .create = false});
  if (!db) return base::Fail(db.error());
  // The check reads each page once, in the order of its tree. With a connection's usual cache it
  // kept 16 MB of pages of a large file until it ended, in a pool thread's heap that the long
  // loads of the window use next; a small cache checks as fast.
  (void)(*db)->exec(ctx, base::Sprintf("PRAGMA cache_size = -%d", kCheckCacheKiB));
  // The check is one long step that the progress check never sees: the end of `ctx` (the
  // core closing) interrupts it, so the close waits for no check of a large file.
  auto [watched, finished] = ctx.withCancel();
  sqlite3* handle = (*db)->handle();
  std::thread watch([watched = watched, &ctx, handle] {
    while (!watched.waitFor(std::chrono::minutes(1))) {
    }
    if (ctx.done()) sqlite3_interrupt(handle);
  });
  auto st = CheckTables(ctx, **db);
  finished();
  watch.join();
  (void)(*db)->close();
  return st;
}

namespace {

constexpr std::string_view kMarkHead = "vostrel clean mark 1";
constexpr std::string_view kDamagedHead = "damaged";
constexpr size_t kMarkMaxBytes = 512;

// The change time too where it can be: no program can set it back. Not the log's: SQLite run
// by root gives the log its owner again at every open, which changes nothing in it.
std::string StatLine(const std::string& file, bool withChangeTime) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return "none";
  std::string line = base::Sprintf("%d %d %d %d.%d", static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                                   static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                                   static_cast<int64_t>(st.st_mtim.tv_nsec));
  if (withChangeTime)
    line += base::Sprintf(" %d.%d", static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec));
  return line;
}

std::string MarkPath(const std::string& path) {
  const fs::path file(path);
  return (file.parent_path() / "tmp" / (file.filename().string() + ".checked")).string();
}

std::string ReadMark(const std::string& path) {
  std::string text(kMarkMaxBytes, '\0');
  ssize_t got = -1;
  if (const int fd = ::open(MarkPath(path).c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    got = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
  }
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

}  // namespace

std::optional<FileState> StateOf(const std::string& path) {
  if (path.empty() || path.starts_with(":memory:") || path.starts_with("file:")) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileState{std::string(kMarkHead) + "\nfile " + StatLine(path, true) + "\nlog " +
                   StatLine(path + "-wal", false) + "\n"};
}

bool MarkedClean(const std::string& path) {
  const auto now = StateOf(path);
  return now && ReadMark(path) == now->text;
}

namespace {

// Written aside and renamed, so a reader meets a whole mark or none; no flush: a clean mark lost
// to a crash only costs one more check. A clean mark takes the old mark's place once that one is
// gone: renamed over a file, the new one would be written out at once (ext4 starts writing a
// file that a rename puts in another's place), some 0.3 ms of every write command; a reader in
// between finds no mark and checks, as after a crash. A damage mark replaces the old one in one
// step, so that no moment is without it once it is there.
void writeMark(const std::string& path, const std::string& text, bool removeOldFirst) {
  const std::string mark = MarkPath(path);
  const std::string aside = base::Sprintf("%s.%d", mark, static_cast<int64_t>(::getpid()));
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (written && removeOldFirst) ::unlink(mark.c_str());
  if (!written || ::rename(aside.c_str(), mark.c_str()) != 0) ::unlink(aside.c_str());
}

}  // namespace

void MarkClean(const std::string& path, const FileState& state) {
  writeMark(path, state.text, true);
}

void MarkDamaged(const std::string& path) {
  if (auto now = StateOf(path)) writeMark(path, std::string(kDamagedHead) + "\n" + now->text, false);
}

bool MarkedDamaged(const std::string& path) {
  const auto now = StateOf(path);
  return now && ReadMark(path) == std::string(kDamagedHead) + "\n" + now->text;
}

base::Result<CheckOutcome> CheckUnlessMarked(const base::Ctx& ctx, Db& db, const std::string& path) {
  std::optional<int64_t> version;
  if (auto v = db.scalar<int64_t>(ctx, "PRAGMA data_version"); v) version = *v;
  // Found whole on this connection, and only its own writes since.
  if (const auto seen = db.foundWhole(); seen && seen == version) return CheckOutcome{.ran = false, .dataVersion = version};
  const auto before = StateOf(path);
  if (before && ReadMark(path) == before->text) {
    db.setFoundWhole(version);
    return CheckOutcome{.ran = false, .dataVersion = version};
  }
  auto st = db.readTransaction(ctx, [&](Tx& tx) -> base::Status {
    // Read in the check's own snapshot: a later change shows as a different number.
    if (auto v = tx.scalar<int64_t>(ctx, "PRAGMA data_version"); v) version = *v;
    return CheckTables(ctx, tx.database());
  });
  if (!st) return base::Fail(st.error());
  if (before) MarkClean(path, *before);
  db.setFoundWhole(version);
  return CheckOutcome{.ran = true, .dataVersion = version};
}

bool CheckAtOnce(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  struct stat wal {};
  const int64_t log = ::stat((path + "-wal").c_str(), &wal) == 0 ? static_cast<int64_t>(wal.st_size) : 0;
  return static_cast<int64_t>(st.st_size) + log <= kCheckAtOnceBytes;
}

}  // namespace vostrel::sqlite
