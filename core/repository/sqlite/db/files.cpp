#include "core/repository/sqlite/db/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/gofmt.h"

namespace vostrel::sqlite {

namespace fs = std::filesystem;

namespace {

base::Error Errno(std::string_view op, const std::string& path, int err) {
  return base::Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The page caches of a snapshot's copy (see snapshotDatabase).
constexpr int64_t kSnapshotCacheKiB = 1024;

std::mutex gGateMu;
FileStepGate gGate;

// The errno the test gate gives this step, 0 to go on.
int Gated(std::string_view op, const std::string& path) {
  std::lock_guard lock(gGateMu);
  return gGate ? gGate(op, path) : 0;
}

}  // namespace

void setFileStepGate(FileStepGate gate) {
  std::lock_guard lock(gGateMu);
  gGate = std::move(gate);
}

base::Status syncPath(const std::string& path) {
  if (const int e = Gated("sync", path); e != 0) return base::Fail(Errno("sync", path, e));
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return base::Fail(Errno("open", path, errno));
  if (::fsync(f.fd) != 0) return base::Fail(Errno("sync", path, errno));
  return {};
}

base::Status syncFolderOf(const std::string& path) {
  const fs::path p(path);
  return syncPath(p.has_parent_path() ? p.parent_path().string() : std::string("."));
}

base::Status renameFile(const std::string& from, const std::string& to) {
  if (const int e = Gated("rename", to); e != 0) return base::Fail(Errno("rename " + from + " to", to, e));
  if (::rename(from.c_str(), to.c_str()) != 0) return base::Fail(Errno("rename " + from + " to", to, errno));
  return {};
}

base::Status renameDurably(const std::string& from, const std::string& to) {
  if (auto s = renameFile(from, to); !s) return s;
  return syncFolderOf(to);
}

base::Status MakeDirs(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = MakeDirs(dir.parent_path(), mode); !s) return s;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return base::Fail(Errno("mkdir", dir.string(), errno));
  if (!fs::is_directory(dir, ec)) return base::Fail(Errno("mkdir", dir.string(), ENOTDIR));
  return {};
}

namespace {
base::Status copyInto(const std::string& src, const std::string& dst, bool& opened);
}  // namespace

base::Status copyFile(const base::Ctx&, const std::string& src, const std::string& dst) {
  bool opened = false;
  auto st = copyInto(src, dst, opened);
  // A copy cut short (a full disk) is no copy: nothing half-written stays behind.
  if (!st && opened) ::unlink(dst.c_str());
  return st;
}

namespace {
base::Status copyInto(const std::string& src, const std::string& dst, bool& opened) {
  Fd in{::open(src.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return base::Fail(Errno("open", src, errno));
  Fd out{::open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (out.fd < 0) return base::Fail(Errno("open", dst, errno));
  opened = true;
  // An existing destination keeps no wider rights than a new one gets.
  if (::fchmod(out.fd, 0600) != 0) return base::Fail(Errno("chmod", dst, errno));
  std::vector<char> buf(1 << 16);
  while (true) {
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(Errno("read", src, errno));
    }
    if (n == 0) break;
    if (const int e = Gated("write", dst); e != 0) return base::Fail(Errno("write", dst, e));
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out.fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return base::Fail(Errno("write", dst, errno));
      }
      off += w;
    }
  }
  if (const int e = Gated("sync", dst); e != 0) return base::Fail(Errno("sync", dst, e));
  if (::fsync(out.fd) != 0) return base::Fail(Errno("sync", dst, errno));
  return {};
}
}  // namespace

base::Status snapshotDatabase(const base::Ctx& ctx, Db& db, const std::string& tmp, const std::string& dst) {
  // VACUUM INTO needs an absent or empty target; making it first fixes its rights.
  ::unlink(tmp.c_str());
  {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (f.fd < 0) return base::Fail(Errno("create", tmp, errno));
  }
  auto fail = [&](base::Error e) -> base::Status {
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-journal").c_str());
    return base::Fail(std::move(e));
  };
  // The copy reads every page through this connection's cache and writes it through a second
  // cache of the same size, dropped when the copy ends. On a file larger than the caches both
  // fill, and the second one's freed pages stay in the heap between the first one's, where the
  // C library can neither join nor return them: 15 MB held for the life of the window after
  // copying a file of 100,000 tasks. Each page is read and written once, so small caches cost
  // the copy nothing; the connection's own size comes back after it.
  std::optional<int64_t> cacheSize;
  auto size = db.scalar<int64_t>(ctx, "PRAGMA cache_size");
  auto pageSize = db.scalar<int64_t>(ctx, "PRAGMA page_size");
  if (size && pageSize && (*size < 0 ? -*size : *size * *pageSize / 1024) > kSnapshotCacheKiB &&
      db.exec(ctx, base::Sprintf("PRAGMA cache_size = -%d", kSnapshotCacheKiB)))
    cacheSize = *size;
  auto copied = db.exec(ctx, "VACUUM INTO ?", {tmp});
  if (cacheSize) (void)db.exec(ctx, base::Sprintf("PRAGMA cache_size = %d", *cacheSize));
  if (!copied) return fail(copied.error());
  if (auto s = syncPath(tmp); !s) return fail(s.error());
  if (auto s = renameDurably(tmp, dst); !s) {
    // The name may have moved before the folder's flush failed.
    ::unlink(dst.c_str());
    return fail(base::Errorf("rename backup into place: %w", s.error()));
  }
  return {};
}

}  // namespace vostrel::sqlite
