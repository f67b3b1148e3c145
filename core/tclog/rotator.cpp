/*
 * Appends log bytes to an active file through a memory buffer and turns that file into a
 * compressed, time-stamped backup once the next write would reach the size limit. Write opens the
 * file on first use, checks the size, calls rotate when needed and then buffers; rotate flushes,
 * closes, renames, archives, prunes and reopens, in that order. size_ counts the bytes on disk
 * plus those still in buf_, and fd_ below zero means no file is open. A backup's time is read back
 * from its name, so FormatBackupTime and ParseBackupTime must change together.
 */
#include "core/tclog/rotator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "core/base/archive_api.h"
#include "core/base/gofmt.h"

namespace vostrel::tclog {
namespace {

using std::chrono::system_clock;

// The default argument reads errno at the moment of the call, so build the error right after the
// failing system call, before a close or another call can overwrite errno.
base::Error SysError(std::string_view op, std::string_view path, int err = errno) {
  return base::Error(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// lstat does not follow links, so a dangling symlink counts as existing and its name is not
// reused.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates each prefix that ends before a slash, then the whole path: "/a/b" tries "/a" and then
// "/a/b". The loop starts at 1, so a leading slash does not produce an empty part.
base::Status MkdirAll(const std::string& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::Fail(SysError("mkdir", dir, ENOTDIR));
  }
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), mode) == 0) continue;
    const int err = errno;
    // A part that already exists is fine if it is a folder, also when another process has just
    // created it. err was saved beforehand because this stat may change errno.
    if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return base::Fail(SysError("mkdir", part, err));
  }
  return {};
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may accept fewer bytes than asked, so the loop goes on from where it stopped. After a
// failure, part of the data may already be in the file.
base::Status WriteFull(int fd, const char* data, size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return base::Fail(SysError("write", path));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

std::string FormatBackupTime(system_clock::time_point t) {
  const int64_t ms = std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
  int64_t sec = ms / 1000;
  int64_t frac = ms % 1000;
  // Division truncates toward zero, so a time before 1970 needs a borrow: -1 ms gives sec 0 and
  // frac -1, which becomes sec -1 and frac 999, that is 1969-12-31T23-59-59.999.
  if (frac < 0) {
    frac += 1000;
    --sec;
  }
  const time_t tt = static_cast<time_t>(sec);
  struct tm tm {};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}-{:02d}-{:02d}.{:03d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end. For 1970-01-01, y becomes
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The -3 wraps as an unsigned number, but the sum wraps back: March gives 0 and February gives
  // 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::optional<system_clock::time_point> ParseBackupTime(std::string_view s) {
  // YYYY-MM-DDThh-mm-ss.mmm
  static constexpr std::string_view kShape = "dddd-dd-ddTdd-dd-dd.ddd";
  // Equal lengths keep the index inside both strings in the loop and inside s for the fixed
  // offsets read by num.
  if (s.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] == 'd') {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
    } else if (s[i] != kShape[i]) {
      return std::nullopt;
    }
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2), milli = num(20, 3);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it is used as an index into kDays.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int monthDays = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // Dates that do not exist are refused instead of rolling over: 2026-02-29 fails because
  // monthDays is 28. A file with such a name is not treated as a backup.
  if (day > monthDays || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
  return system_clock::time_point(std::chrono::seconds(secs) + std::chrono::milliseconds(milli));
}

// Opens the source, creates the target with the source's permission bits,
// runs `body`; a failed body or close removes the target.
template <class Body>
base::Status archiveFile(const std::string& source, const std::string& target, Body body) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return base::Fail(SysError("stat", source));
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::Fail(SysError("open", source));
  // O_TRUNC lets a new attempt overwrite a partial target left by an interrupted run. The
  // permission bits apply to a newly created file and are still cut by the umask.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    auto err = SysError("open", target);
    ::close(in);
    return base::Fail(err);
  }
  base::Status result = body(out, in, st);
  // The target is closed even after a failed body, and a close error counts as a failure, because
  // archive() deletes the source once this function reports success.
  const int closed = ::close(out);
  if (result && closed != 0) result = base::Fail(SysError("close", target));
  // Backups are recognised by name alone, so a half-written archive left here would later pass for
  // a complete one.
  if (!result) ::unlink(target.c_str());
  ::close(in);
  return result;
}

// Returns 0 at the end of the file, which both copy loops use as their stop signal.
base::Result<size_t> ReadSome(int fd, char* buf, size_t n, const std::string& path) {
  for (;;) {
    const ssize_t r = ::read(fd, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return base::Fail(SysError("read", path));
  }
}

class gzCompressor final : public compressor {
 public:
  base::Status compress(const std::string& source, const std::string& target) const override {
    return archiveFile(source, target, [&](int out, int in, const struct stat&) -> base::Status {
      z_stream zs{};
      // windowBits 15 + 16: a gzip stream; zlib's default header carries no name and no time.
      if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return base::Fail("gzip: cannot start compression");
      std::vector<char> inBuf(64 * 1024), outBuf(64 * 1024);
      base::Status st;
      // The read that returns 0 bytes sets last and still runs one deflate round with Z_FINISH,
      // which writes the gzip trailer. An empty source therefore still yields a complete gzip
      // stream.
      for (bool last = false; st && !last;) {
        auto n = ReadSome(in, inBuf.data(), inBuf.size(), source);
        if (!n) {
          st = base::Fail(n.error());
          break;
        }
        last = *n == 0;
        zs.next_in = reinterpret_cast<Bytef*>(inBuf.data());
        zs.avail_in = static_cast<uInt>(*n);
        // A completely filled output buffer means deflate may hold more output, so it is called
        // again until some room is left over.
        do {
          zs.next_out = reinterpret_cast<Bytef*>(outBuf.data());
          zs.avail_out = static_cast<uInt>(outBuf.size());
          const int rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
          // Z_BUF_ERROR is not a failure here: it can follow a call that filled the output buffer
          // exactly and left nothing more to do.
          if (rc == Z_STREAM_ERROR) {
            st = base::Fail("gzip: compression failed");
            break;
          }
          st = WriteFull(out, outBuf.data(), outBuf.size() - zs.avail_out, target);
        } while (st && zs.avail_out == 0);
      }
      deflateEnd(&zs);
      return st;
    });
  }
};

// Shared by zip and tgz: one entry named like the source's last path part.
base::Status WriteArchive(const std::string& source, const std::string& target, CompressFormat format) {
  return archiveFile(source, target, [&](int out, int in, const struct stat& st) -> base::Status {
    if (!base::Archive()) return base::Fail("archive: libarchive cannot be loaded");
    struct archive* a = base::Archive()->write_new();
    if (!a) return base::Fail("archive: out of memory");
    // The error text belongs to the archive object, so it is copied into msg before write_free
    // releases it.
    auto fail = [&](std::string_view step) {
      std::string msg = fmt::format("{} {}: {}", step, target,
                                    base::Archive()->error_string(a) ? base::Archive()->error_string(a) : "");
      base::Archive()->write_free(a);
      return base::Fail(std::move(msg));
    };
    if (format == CompressFormat::Zip) {
      if (base::Archive()->write_set_format_zip(a) != ARCHIVE_OK) return fail("zip");
      if (base::Archive()->write_zip_set_compression_deflate(a) != ARCHIVE_OK) return fail("zip");
    } else {
      if (base::Archive()->write_add_filter_gzip(a) != ARCHIVE_OK) return fail("gzip");
      if (base::Archive()->write_set_format_pax_restricted(a) != ARCHIVE_OK) return fail("tar");
    }
    // A last block size of 1 turns off the padding at the end of the archive.
    base::Archive()->write_set_bytes_in_last_block(a, 1);
    if (base::Archive()->write_open_fd(a, out) != ARCHIVE_OK) return fail("open archive");
    struct archive_entry* e = base::Archive()->entry_new();
    // The entry's size comes from the stat taken before the copy, so the source must not change
    // while it is read. rotate has closed and renamed the file by the time it gets here.
    base::Archive()->entry_copy_stat(e, &st);
    base::Archive()->entry_set_pathname(e, BaseName(source).c_str());
    if (base::Archive()->write_header(a, e) != ARCHIVE_OK) {
      base::Archive()->entry_free(e);
      return fail("write header");
    }
    base::Archive()->entry_free(e);
    char buf[4096];
    for (;;) {
      auto n = ReadSome(in, buf, sizeof buf, source);
      if (!n) {
        base::Archive()->write_free(a);
        return base::Fail(n.error());
      }
      if (*n == 0) break;
      if (base::Archive()->write_data(a, buf, *n) < 0) return fail("write");
    }
    // Closing writes the end of the archive, such as the central directory of a zip, so its result
    // must be checked before success is returned and the source is deleted.
    if (base::Archive()->write_close(a) != ARCHIVE_OK) return fail("close archive");
    base::Archive()->write_free(a);
    return {};
  });
}

class zipCompressor final : public compressor {
 public:
  base::Status compress(const std::string& source, const std::string& target) const override {
    return WriteArchive(source, target, CompressFormat::Zip);
  }
};

class tgzCompressor final : public compressor {
 public:
  base::Status compress(const std::string& source, const std::string& target) const override {
    return WriteArchive(source, target, CompressFormat::Tgz);
  }
};

}  // namespace

// An unknown value falls back to gz just as CompressFormatSuffix does, so the contents and the
// suffix of an archive agree.
std::unique_ptr<compressor> compressorFor(CompressFormat f) {
  switch (f) {
    case CompressFormat::Zip: return std::make_unique<zipCompressor>();
    case CompressFormat::Tgz: return std::make_unique<tgzCompressor>();
    default: return std::make_unique<gzCompressor>();
  }
}

void splitStemExt(std::string_view filename, std::string& stem, std::string& ext) {
  const size_t slash = filename.rfind('/');
  const size_t dot = filename.rfind('.');
  // A dot before the last slash belongs to a folder, so "a.d/log" has no extension. Otherwise the
  // last dot decides: "app.tar.log" gives "app.tar" and ".log".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    stem = std::string(filename);
    ext.clear();
    return;
  }
  stem = std::string(filename.substr(0, dot));
  ext = std::string(filename.substr(dot));
}

// Strips the name from both ends until only the time is left: with stem "vostrel" and extension
// ".log", "vostrel-2026-03-05T06-07-09.042.log.gz" loses "vostrel-", then ".gz", then ".log". What
// remains must be exactly a time, so "vostrel-debug-2026-03-05T06-07-09.042.log", which belongs to
// another log, is refused and never pruned here.
std::optional<parsedBackupName> parseBackupName(std::string_view name, std::string_view stem, std::string_view ext) {
  const std::string prefix = std::string(stem) + "-";
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  bool compressed = false;
  for (CompressFormat f : allFormats) {
    const std::string_view suffix = CompressFormatSuffix(f);
    if (rest.ends_with(suffix)) {
      rest.remove_suffix(suffix.size());
      compressed = true;
      break;
    }
  }
  if (!rest.ends_with(ext)) return std::nullopt;
  rest.remove_suffix(ext.size());
  auto ts = ParseBackupTime(rest);
  if (!ts) return std::nullopt;
  return parsedBackupName{*ts, compressed};
}

base::Result<std::unique_ptr<rotator>> rotator::newRotator(const std::string& dir, const std::string& filename,
                                                           int sizeMiB, int backups, CompressFormat format, Clock now,
                                                           Reporter* reporter) {
  if (filename.empty()) return base::Fail("tclog: rotator requires a filename");
  if (auto st = MkdirAll(dir, 0700); !st)
    return base::Fail(base::Errorf("tclog: cannot create %s: %w", dir, st.error()));
  std::unique_ptr<rotator> r(new rotator());
  r->dir_ = dir;
  r->filename_ = filename;
  splitStemExt(filename, r->stem_, r->ext_);
  r->activePath_ = dir.empty() ? filename : (dir.back() == '/' ? dir + filename : dir + "/" + filename);
  // Widened before multiplying: 4096 MiB is 4294967296 bytes, which does not fit in a 32-bit int.
  r->maxSize_ = static_cast<int64_t>(sizeMiB) * 1048576;
  r->maxFiles_ = backups;
  r->format_ = format;
  r->comp_ = compressorFor(format);
  r->now_ = now ? std::move(now) : Clock([] { return system_clock::now(); });
  r->reporter_ = reporter ? reporter : &DefaultReporter();
  // Must come last, since it uses the folder, name parts, compressor, limit and reporter set
  // above. It also archives a plain backup left by a run that ended between the rename and the
  // compression.
  r->prune();
  return r;
}

// The status is dropped here, so call Close or Sync first if a failed last write must be noticed.
rotator::~rotator() {
  (void)Close();
}

void rotator::report(std::string_view text) const {
  reporter_->Report(text);
}

// Takes the count from the file itself, so a log continued from an earlier run rotates at the
// right size. This needs an empty buf_, which holds whenever fd_ is below zero. On failure fd_
// stays below zero and the next Write tries again.
base::Status rotator::openActive() {
  const int fd = ::open(activePath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(SysError("open", activePath_));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto err = SysError("stat", activePath_);
    ::close(fd);
    return base::Fail(err);
  }
  fd_ = fd;
  size_ = st.st_size;
  return {};
}

// Empties the buffer on failure too. Part of it may already be on disk, so a retry of the whole
// buffer would write those bytes twice.
base::Status rotator::flushBuffer() {
  if (buf_.empty()) return {};
  base::Status st;
  if (fd_ < 0) {
    st = base::Fail(SysError("write", activePath_, EBADF));
  } else {
    st = WriteFull(fd_, buf_.data(), buf_.size(), activePath_);
  }
  if (!st) {
    // The whole buffer is counted as lost; the size on disk is what it is.
    size_ -= static_cast<int64_t>(buf_.size());
    if (size_ < 0) size_ = 0;
  } else if (const off_t end = ::lseek(fd_, 0, SEEK_CUR); end >= 0) {
    // An appending write leaves the offset at the end of the file: the count
    // follows the real size even when the file was cut (logs cleared) meanwhile.
    size_ = end;
  }
  buf_.clear();
  return st;
}

// Success means the bytes are accepted, not that they are on disk; a disk error may surface in a
// later Write, Sync or Close.
base::Result<size_t> rotator::Write(std::string_view bytes) {
  if (fd_ < 0) {
    if (auto st = openActive(); !st) return base::Fail(st.error());
  }
  const auto n = static_cast<int64_t>(bytes.size());
  // With a limit of 10485760 and 10485700 bytes counted, a write of 59 bytes still fits and one of
  // 60 rotates. The count may be stale if the file was cut from outside, so the real size is
  // fetched and the test repeated before rotating. An empty file is not rotated, so a single
  // oversized write goes into it whole.
  if (size_ > 0 && size_ + n >= maxSize_) settleSize();
  if (size_ > 0 && size_ + n >= maxSize_) {
    if (auto st = rotate(); !st) {
      report("tclog: rotate failed: " + st.error().message());
      // If the rename failed but the old file could be reopened, writing continues there past the
      // limit and the next Write tries to rotate again. The bytes are refused only when no file is
      // open.
      if (fd_ < 0) return base::Fail(st.error());
    }
  }
  buf_.append(bytes);
  size_ += n;
  if (buf_.size() >= kBufferBytes) {
    if (auto st = flushBuffer(); !st) return base::Fail(st.error());
  }
  return bytes.size();
}

void rotator::settleSize() {
  if (auto st = flushBuffer(); !st) report("tclog: file sink write failed: " + st.error().message());
  struct stat info {};
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0) size_ = info.st_size;
}

base::Status rotator::Sync() {
  return flushBuffer();
}

base::Status rotator::Close() {
  base::Status st = flushBuffer();
  if (fd_ >= 0) {
    // The flush error, being the earlier one, wins over a close error. fd_ is reset in either
    // case, so a second Close does nothing and a later Write opens the file again.
    if (::close(fd_) != 0 && st) st = base::Fail(SysError("close", activePath_));
    fd_ = -1;
  }
  return st;
}

base::Status rotator::rotate() {
  // The buffered bytes belong to the old file and must reach it before the rename. A failed flush
  // is reported but does not stop the rotation.
  if (auto st = flushBuffer(); !st) report("tclog: file sink write failed: " + st.error().message());
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // The active file was removed from outside, so there is nothing to back up and a new one is
  // started.
  if (!PathExists(activePath_)) return openActive();
  const std::string backup = backupPath();
  if (::rename(activePath_.c_str(), backup.c_str()) != 0) {
    base::Error err(fmt::format("rename {} {}: {}", activePath_, backup, std::strerror(errno)));
    // Opened without O_CREAT, to carry on with the existing file and not make a new one. The
    // rename error is returned either way; Write looks at fd_ to see whether it can go on.
    const int fd = ::open(activePath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return base::Fail(err);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
    } else {
      fd_ = fd;
      size_ = st.st_size;
    }
    return base::Fail(err);
  }
  // A failed compression leaves the plain backup in place, and prune tries to archive it again.
  if (auto st = archive(backup); !st) report("tclog: compress failed: " + st.error().message());
  prune();
  return openActive();
}

std::string rotator::backupPath() {
  const std::string prefix = stem_ + "-";
  auto t = std::chrono::floor<std::chrono::milliseconds>(now_());
  // Names carry milliseconds, so compare whole milliseconds: each name is later than the last.
  if (t <= lastBackup_) t = std::chrono::floor<std::chrono::milliseconds>(lastBackup_) + std::chrono::milliseconds(1);
  auto join = [&](const std::string& name) { return dir_.empty() ? name : dir_ + "/" + name; };
  for (int i = 0; i < 1000; ++i) {
    const std::string name = prefix + FormatBackupTime(t) + ext_;
    if (!nameTaken(name)) {
      // The stamp is used up when the name is handed out, even if the rename then fails.
      lastBackup_ = t;
      return join(name);
    }
    t += std::chrono::milliseconds(1);
  }
  lastBackup_ = t;
  return join(prefix + FormatBackupTime(t) + ext_);
}

// The archive suffixes are checked as well, because archive() removes the plain file and its name
// would look free. Two backups would then share one time stamp, which prune counts as one. All
// formats are tried, since an earlier run may have used another.
bool rotator::nameTaken(const std::string& name) const {
  const std::string path = dir_.empty() ? name : dir_ + "/" + name;
  if (PathExists(path)) return true;
  for (CompressFormat f : allFormats)
    if (PathExists(path + std::string(CompressFormatSuffix(f)))) return true;
  return false;
}

base::Status rotator::archive(const std::string& backup) {
  const std::string target = backup + std::string(CompressFormatSuffix(format_));
  if (auto st = comp_->compress(backup, target); !st) return st;
  // The plain file goes only after the archive is complete. If the process ends in between, both
  // remain, and the next prune archives the plain one again.
  if (::unlink(backup.c_str()) != 0) return base::Fail(SysError("remove", backup));
  return {};
}

std::vector<backupEntry> rotator::scanBackups() {
  std::vector<backupEntry> out;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) {
    report("tclog: read log dir failed: " + SysError("open", dir_).message());
    return out;
  }
  std::vector<std::pair<std::string, bool>> names;  // name, is a folder
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not fill in the entry type, so the type is then looked up with lstat.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::lstat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    names.emplace_back(name, isDir);
  }
  ::closedir(d);
  // readdir gives no fixed order. Sorting makes the result repeatable and puts a plain backup
  // before its own archive, because its name is a prefix of the other.
  std::sort(names.begin(), names.end());
  for (const auto& [name, isDir] : names) {
    if (isDir) continue;
    auto parsed = parseBackupName(name, stem_, ext_);
    if (!parsed) continue;
    out.push_back(backupEntry{dir_ + "/" + name, parsed->ts, parsed->compressed});
  }
  return out;
}

void rotator::prune() {
  for (const auto& e : scanBackups()) {
    if (e.compressed) continue;
    if (auto st = archive(e.path); !st) report("tclog: compensate compress failed: " + st.error().message());
  }
  // A limit of zero or less keeps every backup, though plain ones have still been archived above.
  if (maxFiles_ <= 0) return;
  // One entry per time stamp: the first seen, unless a later one is archived and it is not.
  std::vector<backupEntry> kept;
  std::map<system_clock::time_point, size_t> byTime;
  // Scanned again because the pass above has replaced plain files with archives, so the earlier
  // paths are out of date.
  for (auto& e : scanBackups()) {
    auto it = byTime.find(e.ts);
    if (it == byTime.end()) {
      byTime.emplace(e.ts, kept.size());
      kept.push_back(std::move(e));
    } else if (e.compressed && !kept[it->second].compressed) {
      kept[it->second] = std::move(e);
    }
  }
  // Newest first, so the entries from index maxFiles_ on are the oldest: with a limit of 5 and 7
  // backups, indexes 5 and 6 are removed.
  std::stable_sort(kept.begin(), kept.end(), [](const backupEntry& a, const backupEntry& b) { return a.ts > b.ts; });
  for (size_t i = static_cast<size_t>(maxFiles_); i < kept.size(); ++i) {
    if (::unlink(kept[i].path.c_str()) != 0)
      report("tclog: remove old backup failed: " + SysError("remove", kept[i].path).message());
  }
}

}  // namespace vostrel::tclog
