/*
 * Writes a file under a temporary name and gives it its final name in one step. OutputDir::Open
 * holds the folder open, CreateTemp makes a file in it, the caller fills that with Write, and
 * Publish renames it. A TempFile borrows the folder's descriptor, so its OutputDir must outlive
 * it.
 */
#include "core/service/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/service/export_service.h"

namespace vostrel::service::exportfs {

namespace {

base::Error Errno(std::string_view op, std::string_view path, int err) {
  return base::Error(base::Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

}  // namespace

base::Result<OutputDir> OutputDir::Open(std::string_view path) {
  if (path.empty() || path.front() != '/') return base::Fail(base::Errorf("%w: %q", ErrExportFolder(), path));
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::Errorf("%w: %q: %s", ErrExportFolder(), path, std::strerror(errno)));
  return OutputDir(fd, p);
}

OutputDir::OutputDir(OutputDir&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
  // The source gives up the descriptor, so its destructor does not close the one now held here.
  o.fd_ = -1;
}

OutputDir::~OutputDir() {
  if (fd_ >= 0) ::close(fd_);
}

std::string OutputDir::PathOf(std::string_view name) const {
  // A slash is added only where missing: "/out" gives "/out/a.zip" and "/" gives "/a.zip".
  std::string out = path_;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

base::Result<TempFile> OutputDir::CreateTemp(std::string_view stem) const {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = base::Sprintf(".%s.%s.tmp", stem, base::NanoId(10));
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd_, fd, std::move(name));
    // Only a taken name is worth another random part; other errors would come back.
    if (errno != EEXIST) return base::Fail(Errno("create", PathOf(name), errno));
  }
  return base::Fail(Errno("create", PathOf(stem), EEXIST));
}

base::Status OutputDir::Publish(TempFile& file, std::string_view name) const {
  if (::fchmod(file.fd_, 0644) != 0) return base::Fail(Errno("chmod", PathOf(file.name_), errno));
  if (::fsync(file.fd_) != 0) return base::Fail(Errno("sync", PathOf(file.name_), errno));
  const int fd = file.fd_;
  // Cleared before close, so that the destructor cannot close the same number again after a failed
  // close.
  file.fd_ = -1;
  if (::close(fd) != 0) return base::Fail(Errno("close", PathOf(file.name_), errno));
  // rename replaces whatever holds the name (a link included) without following it.
  const std::string to(name);
  if (::renameat(fd_, file.name_.c_str(), fd_, to.c_str()) != 0)
    return base::Fail(Errno("rename", PathOf(file.name_), errno));
  // Set only after the rename; on any earlier failure the destructor still removes the temporary
  // file.
  file.published_ = true;
  return {};
}

TempFile::TempFile(TempFile&& o) noexcept
    : dirFd_(o.dirFd_), fd_(o.fd_), name_(std::move(o.name_)), published_(o.published_) {
  o.fd_ = -1;
  // Counts as published so that the moved-from object does not unlink the file.
  o.published_ = true;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!published_ && !name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
}

base::Status TempFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::Error(base::Sprintf("write %s: %s", name_, std::strerror(errno))));
    }
    // Drops what was accepted, so a short write goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace vostrel::service::exportfs
