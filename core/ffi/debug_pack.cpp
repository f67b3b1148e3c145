/*
 * Builds both kinds of pack in the same stages: copy the sources into a temporary folder, list
 * that folder, and write what is found there into a new zip. Folder and zip belong to objects
 * whose destructors delete them, so an early return keeps neither. The zip writer has to be taken
 * through adding, finishing the archive, closing the descriptor and keeping, in that order. A log
 * that cannot be copied is reported and passed over, while a database, image or device-information
 * failure ends the pack. Databases are checkpointed, copied, and then redacted or guarded in the
 * copy.
 */
#include "core/ffi/debug_pack.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/base/archive_api.h"
#include "core/base/gofmt.h"
#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/ffi/core.h"
#include "core/ffi/file_module.h"
#include "core/model/json.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/redact.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPackChunk = 64 * 1024;

base::Error packSysError(std::string_view what, const std::string& path, int err) {
  return base::Error(base::Sprintf("%s %s: %s", what, path, std::string(std::strerror(err))));
}

// A descriptor closed on every way out.
struct PackFd {
  int fd = -1;
  explicit PackFd(int f) : fd(f) {}
  PackFd(const PackFd&) = delete;
  PackFd& operator=(const PackFd&) = delete;
  ~PackFd() {
    if (fd >= 0) ::close(fd);
  }
};

// A new file that no earlier file or link stands in for, readable by its owner only.
base::Result<int> packCreateExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(packSysError("open", path, errno));
  return fd;
}

// Goes round again after a short write or an interrupting signal: if 60 of 100 bytes go out, p
// moves on by 60 and 40 remain. An n of 0 succeeds without a write.
base::Status packWriteAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return base::Fail(packSysError("write", path, errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// The private folder the files of one pack are gathered in; removed with everything in it.
class PackWorkDir {
 public:
  static base::Result<PackWorkDir> Create(const std::string& parent, std::string_view prefix) {
    // mkdtemp needs a writable text ending in six X's and replaces them in place, so tmpl holds
    // the real folder name afterwards. It creates the folder with mode 0700, which keeps other
    // accounts out of the copies.
    std::string tmpl = (fs::path(parent) / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return base::Fail(packSysError("mkdir", tmpl, errno));
    return PackWorkDir(std::move(tmpl));
  }
  // The source is emptied explicitly, because a moved-from string may still hold its text, and its
  // destructor would then delete the folder the new owner is using.
  PackWorkDir(PackWorkDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  PackWorkDir& operator=(PackWorkDir&&) = delete;
  ~PackWorkDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string file(std::string_view name) const { return (fs::path(path_) / name).string(); }

 private:
  explicit PackWorkDir(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

// Streams `src` into a new file `dst`.
base::Status packCopyFile(const base::Ctx& ctx, const std::string& src, const std::string& dst) {
  PackFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return base::Fail(packSysError("open", src, errno));
  // Created only after the source has opened, so a missing source leaves no empty file in the
  // folder to be zipped.
  auto out = packCreateExclusive(dst);
  if (!out) return base::Fail(out.error());
  PackFd o(*out);
  std::unique_ptr<char[]> buf(new char[kPackChunk]);
  for (;;) {
    if (auto e = ctx.err()) return base::Fail(*e);
    const ssize_t r = ::read(in.fd, buf.get(), kPackChunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return base::Fail(packSysError("read", src, errno));
    }
    if (r == 0) break;
    if (auto s = packWriteAll(o.fd, buf.get(), static_cast<size_t>(r), dst); !s) return s;
  }
  return {};
}

// A consistent copy of a database file through SQLite's backup, read under
// one read transaction: a writer committing meanwhile cannot tear it.
base::Status copyDatabase(const std::string& src, const std::string& dst) {
  // Creating the file first gives it owner-only permissions and rules out an existing one. SQLite
  // then opens it by name and treats an empty file as an empty database.
  auto created = packCreateExclusive(dst);
  if (!created) return base::Fail(created.error());
  ::close(*created);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  // sqlite3_open_v2 can leave a handle even when it fails, so failed opens go through here too; a
  // null handle means there was no memory for it.
  auto closeBoth = [&] {
    if (from) sqlite3_close_v2(from);
    if (to) sqlite3_close_v2(to);
  };
  // Without SQLITE_OPEN_CREATE a missing source is an error; with it, an empty database would be
  // made at that path and backed up.
  if (sqlite3_open_v2(src.c_str(), &from, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    base::Error e(base::Sprintf("open %s: %s", src, std::string(from ? sqlite3_errmsg(from) : "out of memory")));
    closeBoth();
    return base::Fail(e);
  }
  sqlite3_busy_timeout(from, 5000);
  if (sqlite3_open_v2(dst.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    base::Error e(base::Sprintf("open %s: %s", dst, std::string(to ? sqlite3_errmsg(to) : "out of memory")));
    closeBoth();
    return base::Fail(e);
  }
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) {
    base::Error e(base::Sprintf("backup %s: %s", src, std::string(sqlite3_errmsg(to))));
    closeBoth();
    return base::Fail(e);
  }
  // -1 copies all pages in a single step, and full success is SQLITE_DONE rather than SQLITE_OK,
  // so a busy or locked database ends in an error and not in a partial copy. The backup is
  // finished before either connection closes, and the error text comes from the saved rc.
  const int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    base::Error e(base::Sprintf("backup %s: %s", src, std::string(sqlite3_errstr(rc))));
    closeBoth();
    return base::Fail(e);
  }
  closeBoth();
  return {};
}

std::string packBusyText(std::string_view what, int64_t busy) {
  return base::Sprintf("%s: 库被另一个写者占用（busy=%d），主文件可能缺最近提交；请等写操作结束后重试", what, busy);
}

// Checkpoint, copy, then redact or guard the copy.
base::Status copyCheckedDatabase(const base::Ctx& ctx, const std::string& src, const std::string& dst, int waitMs,
                                 bool local) {
  const char* ckpt = local ? "checkpoint before local db copy" : "checkpoint before db copy";
  // A positive count means another writer held the checkpoint up. The main file may then lack the
  // latest commits, so the pack stops with a message asking for a retry instead of carrying older
  // data.
  auto busy = sqlite::checkpointTruncate(ctx, src, waitMs);
  if (!busy) return base::Fail(base::Errorf("%s: %w", ckpt, busy.error()));
  if (*busy > 0) return base::Fail(base::Error(packBusyText(ckpt, *busy)));
  if (auto s = copyDatabase(src, dst); !s)
    return base::Fail(base::Errorf(local ? "copy local db: %w" : "copy db: %w", s.error()));
  // The two databases differ only in this last step: the local one is guarded, the main one
  // redacted. Both calls are given dst, not src. A failure reaches PackDebugZip before the zip
  // exists, so a copy that was not redacted goes away with the work folder.
  if (local) {
    if (auto s = sqlite::GuardLocalSensitiveColumnsAt(ctx, dst); !s)
      return base::Fail(base::Errorf("guard local db copy: %w", s.error()));
    return {};
  }
  if (auto s = sqlite::RedactSensitiveColumns(ctx, dst); !s)
    return base::Fail(base::Errorf("redact db copy: %w", s.error()));
  return {};
}

bool packIsFile(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

void collectLogFiles(const base::Ctx& ctx, const std::string& logDir, const PackWorkDir& work, int64_t historyZips) {
  const auto log = tclog::WithContext(ctx);
  const fs::path dir(logDir);
  if (packIsFile(dir / "vostrel.log"))
    if (auto s = packCopyFile(ctx, (dir / "vostrel.log").string(), work.file("vostrel.log")); !s)
      log.Error("failed to copy current log", "error", s.error().message());
  if (packIsFile(dir / "breadcrumb.log"))
    if (auto s = packCopyFile(ctx, (dir / "breadcrumb.log").string(), work.file("breadcrumb.log")); !s)
      log.Error("failed to copy breadcrumb log", "error", s.error().message());
  // 0 or below means no archives; returning here also keeps a negative count from turning huge in
  // the size_t cast below.
  if (historyZips <= 0) return;

  struct PackArchive {
    std::string name;
    std::optional<fs::file_time_type> mtime;
  };
  std::vector<PackArchive> archives;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code fe;
    if (it->is_directory(fe) || !IsRotatedLogName(name)) continue;
    PackArchive a{name, std::nullopt};
    if (auto t = it->last_write_time(fe); !fe) a.mtime = t;
    archives.push_back(std::move(a));
  }
  // Newest first; one whose time cannot be read goes last.
  std::stable_sort(archives.begin(), archives.end(), [](const PackArchive& a, const PackArchive& b) {
    // Two archives without a time compare as equal, which the sort needs for a valid ordering;
    // being stable, it leaves them in listing order.
    if (a.mtime && b.mtime) return *a.mtime > *b.mtime;
    return a.mtime.has_value() && !b.mtime.has_value();
  });
  const size_t n = std::min(archives.size(), static_cast<size_t>(historyZips));
  for (size_t i = 0; i < n; ++i)
    if (auto s = packCopyFile(ctx, (dir / archives[i].name).string(), work.file(archives[i].name)); !s)
      log.Error("failed to copy historical zip", "name", archives[i].name, "error", s.error().message());
}

// The zip being written into a file of its own.
class PackZipWriter {
 public:
  // "<stem>.zip" in `dir`, or "<stem>-2.zip", "-3" ... when that name is taken.
  static base::Result<PackZipWriter> Create(const std::string& dir, const std::string& stem) {
    if (!base::Archive()) return base::Fail(base::Error("libarchive cannot be loaded"));
    // O_EXCL makes testing for the name and taking it one step, so two packs of the same second
    // cannot share a file. Only EEXIST moves on to the next number; another error ends the search
    // at once.
    for (int i = 1; i <= 1000; ++i) {
      const std::string name = i == 1 ? stem + ".zip" : base::Sprintf("%s-%d.zip", stem, static_cast<int64_t>(i));
      const std::string path = (fs::path(dir) / name).string();
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return base::Fail(packSysError("open", path, errno));
      }
      // From here z owns the descriptor and the file, so a failed setup step closes and deletes
      // them on return. The last-block size of 1 set below ends the zip without padding.
      PackZipWriter z(fd, path);
      z.a_ = base::Archive()->write_new();
      if (!z.a_ || base::Archive()->write_set_format_zip(z.a_) != ARCHIVE_OK ||
          base::Archive()->write_set_options(z.a_, "zip:compression=deflate") != ARCHIVE_OK ||
          base::Archive()->write_set_bytes_in_last_block(z.a_, 1) != ARCHIVE_OK ||
          base::Archive()->write_open_fd(z.a_, fd) != ARCHIVE_OK)
        return base::Fail(z.archiveError());
      return z;
    }
    return base::Fail(base::Errorf("open %s: too many packs of this second", (fs::path(dir) / stem).string()));
  }
  // The source gives up descriptor, archive and path together; keeping one would make its
  // destructor close, free or delete what the new object uses.
  PackZipWriter(PackZipWriter&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), a_(o.a_), keep_(o.keep_) {
    o.fd_ = -1;
    o.a_ = nullptr;
    o.path_.clear();
  }
  PackZipWriter& operator=(PackZipWriter&&) = delete;
  // An unfinished zip is removed.
  ~PackZipWriter() {
    // The archive is freed before the descriptor is closed, since freeing an unfinished one may
    // still write its end through that descriptor.
    if (a_) base::Archive()->write_free(a_);
    if (fd_ >= 0) ::close(fd_);
    if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
  }

  [[nodiscard]] const std::string& path() const { return path_; }

  // Adds the file under `name` with its modification time and permission bits.
  base::Status Add(const base::Ctx& ctx, const std::string& file, const std::string& name) {
    PackFd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) return base::Fail(packSysError("open", file, errno));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return base::Fail(packSysError("stat", file, errno));
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(base::Archive()->entry_new(),
                                                                    base::Archive()->entry_free);
    base::Archive()->entry_set_pathname_utf8(e.get(), name.c_str());
    base::Archive()->entry_set_filetype(e.get(), AE_IFREG);
    // Mode and time are those of the copy in the work folder, so a log's entry shows when it was
    // copied, not when it was last written.
    base::Archive()->entry_set_perm(e.get(), st.st_mode & 07777);
    // The header fixes the entry's size, so a file that grew after fstat would make write_data
    // take fewer bytes than given and fail the comparison below.
    base::Archive()->entry_set_size(e.get(), st.st_size);
    base::Archive()->entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (base::Archive()->write_header(a_, e.get()) != ARCHIVE_OK) return base::Fail(archiveError());
    std::unique_ptr<char[]> buf(new char[kPackChunk]);
    for (;;) {
      if (auto err = ctx.err()) return base::Fail(*err);
      const ssize_t r = ::read(in.fd, buf.get(), kPackChunk);
      if (r < 0) {
        if (errno == EINTR) continue;
        return base::Fail(packSysError("read", file, errno));
      }
      if (r == 0) break;
      if (base::Archive()->write_data(a_, buf.get(), static_cast<size_t>(r)) != r) return base::Fail(archiveError());
    }
    return {};
  }
  // Comes after the last Add and before CloseFile: it writes the zip's central directory, which
  // readers need to find the entries.
  base::Status FinishArchive() {
    if (base::Archive()->write_close(a_) != ARCHIVE_OK) return base::Fail(archiveError());
    return {};
  }
  // fd_ is cleared before the close, so the destructor does not close the number again even when
  // close fails. The result is checked because some file systems report a failed write only here.
  base::Status CloseFile() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return base::Fail(packSysError("close", path_, errno));
    return {};
  }
  // The zip stays once its caller has it.
  void Keep() { keep_ = true; }

 private:
  PackZipWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  [[nodiscard]] base::Error archiveError() const {
    const char* s = a_ ? base::Archive()->error_string(a_) : nullptr;
    return base::Error(s ? s : "archive error");
  }
  int fd_ = -1;
  std::string path_;
  archive* a_ = nullptr;
  bool keep_ = false;
};

struct PackEntry {
  std::string name;
  int64_t size = 0;
};

// The files of the work folder in byte order of their names.
base::Result<std::vector<PackEntry>> packListWork(const PackWorkDir& work) {
  std::vector<PackEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(work.path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (it->is_directory(fe)) continue;
    const auto size = it->file_size(fe);
    out.push_back({it->path().filename().string(), fe ? 0 : static_cast<int64_t>(size)});
  }
  if (ec) return base::Fail(base::Error(ec.message()));
  std::sort(out.begin(), out.end(), [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });
  return out;
}

// A bare name such as "vostrel.db" has no parent; "." then puts the work folder and the zip in the
// working directory.
std::string packDirOf(const std::string& dbPath) {
  const fs::path parent = fs::path(dbPath).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

base::Status writeDeviceInfo(const PackWorkDir& work, const model::Time& at) {
  const std::string path = work.file("device_info.json");
  auto fd = packCreateExclusive(path);
  if (!fd) return base::Fail(fd.error());
  PackFd f(*fd);
  const std::string text = DeviceInfoJSON(at);
  return packWriteAll(f.fd, text.data(), text.size(), path);
}

}  // namespace

bool IsRotatedLogName(std::string_view name) {
  return IsLogArchiveName(name);
}

std::string PackTimeStamp(const model::Time& t) {
  // The offset is cut to whole minutes, and the sign is taken off before dividing so that it
  // appears once: 19800 s gives 330 and "+0530", -12600 s gives -210 and "-0330".
  const model::Civil c = t.Reading();
  const int off = t.Offset() / 60;
  const int a = off < 0 ? -off : off;
  return base::Sprintf("%04d%02d%02d_%02d%02d%02d%c%02d%02d", c.year, static_cast<int64_t>(c.month),
                       static_cast<int64_t>(c.day), static_cast<int64_t>(c.hour), static_cast<int64_t>(c.minute),
                       static_cast<int64_t>(c.second), off < 0 ? '-' : '+', static_cast<int64_t>(a / 60),
                       static_cast<int64_t>(a % 60));
}

std::string DeviceInfoJSON(const model::Time& packedAt) {
  model::OJson j = model::OJson::object();
  j["app_version"] = std::string(CoreVersion());
  j["platform"] = domain::ChangeLogPlatform();
  // Rebuilt from whole seconds, so the text carries no fraction while keeping the zone of
  // packedAt.
  j["upload_time"] = model::Time::Unix(packedAt.Unix(), 0, packedAt.Location()).FormatRFC3339Nano();
  // The replace handler substitutes invalid UTF-8 where the default one would throw.
  return j.dump(-1, ' ', false, model::OJson::error_handler_t::replace) + "\n";
}

base::Result<PackedZip> PackDebugZip(const base::Ctx& ctx, const std::string& logDir, const std::string& dbPath,
                                     const DebugPackConfig& cfg) {
  const std::string outDir = packDirOf(dbPath);
  auto work = PackWorkDir::Create(outDir, "debug-pack-");
  if (!work) return base::Fail(base::Errorf("create work dir: %w", work.error()));
  // Read once, so the time in device_info.json and the one in the zip's name agree.
  const model::Time at = domain::NowInAppTZ(ctx);

  if (cfg.IncludeLog) collectLogFiles(ctx, logDir, *work, cfg.HistoryZips);
  if (cfg.IncludeDb)
    if (auto s = copyCheckedDatabase(ctx, dbPath, work->file("vostrel.db"), cfg.CheckpointWaitMs, false); !s)
      return base::Fail(s.error());
  if (cfg.IncludeLocalDb && !cfg.LocalDBPath.empty())
    if (auto s = copyCheckedDatabase(ctx, cfg.LocalDBPath, work->file("vostrel_local.db"), cfg.CheckpointWaitMs, true);
        !s)
      return base::Fail(s.error());
  if (cfg.IncludeDeviceInfo)
    if (auto s = writeDeviceInfo(*work, at); !s) return base::Fail(base::Errorf("write device info: %w", s.error()));

  auto zip = PackZipWriter::Create(outDir, "debug-" + PackTimeStamp(at));
  if (!zip) return base::Fail(base::Errorf("create zip: %w", zip.error()));
  auto entries = packListWork(*work);
  if (!entries) return base::Fail(base::Errorf("read work dir: %w", entries.error()));
  for (const PackEntry& e : *entries)
    if (auto s = zip->Add(ctx, work->file(e.name), e.name); !s)
      return base::Fail(base::Errorf("add %s to zip: %w", e.name, s.error()));
  if (auto s = zip->FinishArchive(); !s) return base::Fail(base::Errorf("close zip writer: %w", s.error()));
  if (auto s = zip->CloseFile(); !s) return base::Fail(base::Errorf("close zip file: %w", s.error()));
  std::error_code ec;
  // Measured after the archive is finished and the descriptor closed, when the size no longer
  // changes. A failure here still deletes the zip, because Keep comes last.
  const auto size = fs::file_size(zip->path(), ec);
  if (ec) return base::Fail(base::Errorf("stat output zip: %w", base::Error(ec.message())));
  zip->Keep();
  return PackedZip{zip->path(), static_cast<int64_t>(size)};
}

// The result of the flush is dropped, so the pack is attempted even when flushing fails.
base::Result<PackedZip> PackAfterFlush(const base::Ctx& ctx, const std::string& logDir, const std::string& dbPath,
                                       const DebugPackConfig& cfg) {
  (void)tclog::Flush();
  return PackDebugZip(ctx, logDir, dbPath, cfg);
}

// One image that cannot be copied fails the whole pack, unlike a log in a debug pack. An empty
// list gives a zip without entries and a size of 0.
base::Result<PackedZip> PackImageZip(const base::Ctx& ctx, const std::string& dbPath,
                                     const std::vector<std::string>& imagePaths) {
  const auto log = tclog::WithContext(ctx);
  const std::string outDir = packDirOf(dbPath);
  auto work = PackWorkDir::Create(outDir, "image-pack-");
  if (!work) {
    log.Error("PackImageZip create temp dir failed", "error", work.error().message());
    return base::Fail(work.error());
  }
  const model::Time at = domain::NowInAppTZ(ctx);
  for (size_t i = 0; i < imagePaths.size(); ++i) {
    const std::string& src = imagePaths[i];
    // The extension only when no "/" follows its dot, so a name never leaves the folder.
    std::string ext;
    // "/a/b.png" gives ".png"; in "/a.b/c" a "/" follows the last dot, so the name gets no
    // extension.
    if (const auto dot = src.rfind('.'); dot != std::string::npos && src.find('/', dot) == std::string::npos)
      ext = src.substr(dot);
    // Numbering by position keeps equal file names from different folders, or one path listed
    // twice, apart. Three digits keep the byte order of the names equal to the input order up to
    // 999 images.
    const std::string name = base::Sprintf("image_%03d%s", static_cast<int64_t>(i + 1), ext);
    if (auto s = packCopyFile(ctx, src, work->file(name)); !s) {
      log.Error("PackImageZip copy image failed", "src", src, "error", s.error().message());
      return base::Fail(s.error());
    }
  }
  auto zip = PackZipWriter::Create(outDir, "images-" + PackTimeStamp(at));
  if (!zip) return base::Fail(zip.error());
  auto entries = packListWork(*work);
  if (!entries) return base::Fail(entries.error());
  int64_t total = 0;
  for (const PackEntry& e : *entries) {
    if (auto s = zip->Add(ctx, work->file(e.name), e.name); !s) return base::Fail(s.error());
    total += e.size;
  }
  if (auto s = zip->FinishArchive(); !s) return base::Fail(s.error());
  if (auto s = zip->CloseFile(); !s) return base::Fail(s.error());
  zip->Keep();
  return PackedZip{zip->path(), total};
}

}  // namespace vostrel::ffi
