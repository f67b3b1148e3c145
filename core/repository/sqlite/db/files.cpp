#include "core/repository/sqlite/db/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

}  // namespace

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
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out.fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return base::Fail(Errno("write", dst, errno));
      }
      off += w;
    }
  }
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
  if (auto r = db.exec(ctx, "VACUUM INTO ?", {tmp}); !r) return fail(r.error());
  {
    Fd f{::open(tmp.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return fail(Errno("open", tmp, errno));
    if (::fsync(f.fd) != 0) return fail(Errno("sync", tmp, errno));
  }
  if (::rename(tmp.c_str(), dst.c_str()) != 0)
    return fail(base::Errorf("rename backup into place: %w", Errno("rename", tmp, errno)));
  return {};
}

}  // namespace vostrel::sqlite
