/*
 * Loads, edits and replaces the configuration file. ApplyAuth and ClearAuth take the same path:
 * loadForUpdate reads and parses the file, the login fields change in memory, and Write puts the
 * result in place; StatusOf stops after the load. Write fills a temporary file in the target's own
 * folder, syncs it and then renames it over the target, so a failure before the rename leaves the
 * old file alone.
 */
#include "core/cliconfig/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/base/gofmt.h"
#include "core/base/ids.h"

namespace vostrel::cliconfig {
namespace {

namespace fs = std::filesystem;

// "open /path: permission denied", the shape of the system's file errors.
base::Error OsError(std::string_view op, std::string_view path, int err) {
  std::string text = std::strerror(err);
  // Lowers the first letter, so "Permission denied" reads as part of the longer message.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return base::Error(base::Sprintf("%s %s: %s", op, path, text));
}

struct ReadResult {
  // Tells an absent file from an empty one, since both have no bytes.
  bool missing = false;
  std::string bytes;
};

base::Result<ReadResult> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult{.missing = true};
    return base::Fail(OsError("open", path, errno));
  }
  ReadResult out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the call before any data arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may overwrite errno.
      int err = errno;
      ::close(fd);
      return base::Fail(OsError("read", path, err));
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Works upwards until it meets an existing folder, then creates the missing ones on the way back
// down.
base::Status MkdirAll(const fs::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::Fail(OsError("mkdir", dir.string(), ENOTDIR));
  }
  // The root is its own parent, so the comparison ends the recursion there.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto p = MkdirAll(dir.parent_path()); !p) return p;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    // Another process may have created the folder since the first stat, which is as good as
    // creating it here.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return base::Fail(OsError("mkdir", dir.string(), err));
  }
  return {};
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // write() may take fewer bytes than offered; the rest goes into the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string TempName(const fs::path& dir) {
  uint8_t raw[4] = {};
  if (!base::RandomBytes(raw)) {
    // Without random bytes, a counter mixed with the process id still gives successive calls
    // different names.
    static std::atomic<uint32_t> fallback{0};
    uint32_t v = fallback.fetch_add(1) ^ static_cast<uint32_t>(::getpid());
    std::memcpy(raw, &v, sizeof v);
  }
  uint32_t v = 0;
  std::memcpy(&v, raw, sizeof v);
  return (dir / base::Sprintf(".vostrel-cli-%d.tmp", v)).string();
}

// The file a write lands in: a symbolic link's final target, else the path itself.
std::string ResolveTarget(const std::string& target) {
  // realpath fails for a file that does not exist yet, and the path is then used as given. Its
  // result is malloc'ed and must be freed here.
  char* real = ::realpath(target.c_str(), nullptr);
  if (!real) return target;
  std::string out = real;
  std::free(real);
  return out;
}

// Syncing the folder makes the rename itself durable. Failures are ignored because the new file is
// already in place.
void SyncFolder(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string DefaultPath() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return (fs::path(home) / ".config" / "vostrel-cli.json5").lexically_normal().string();
}

base::Status Write(Config& cfg, const std::string& path) {
  if (cfg.SourcePath().empty()) {
    if (path.empty()) return base::Fail(std::string(kNoPathMessage));
    cfg.SetSourcePath(path);
  }
  // Renaming over a symbolic link would replace the link, so its target is resolved first. The
  // temporary file goes into the target's folder because rename does not work across file systems.
  const std::string target = ResolveTarget(cfg.SourcePath());
  const fs::path dir = fs::path(target).parent_path();
  if (auto st = MkdirAll(dir); !st) return base::Fail(base::Errorf("创建配置目录失败: %w", st.error()));

  const std::string bytes = EncodeConfig(cfg);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempName(dir);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A name already in use is worth another try; any other error ends the loop with errno intact
    // for the message below.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return base::Fail(base::Errorf("创建临时文件失败: %w", OsError("open", temp, errno)));

  // Removes the temporary file on each failure from here on; `fd` must be closed before the call.
  auto fail = [&](base::Error cause) {
    ::unlink(temp.c_str());
    return base::Fail(base::Errorf("写入配置文件失败: %w", cause));
  };
  // The creation mode passes through the umask; the file must be exactly 0600.
  if (::fchmod(fd, 0600) != 0) {
    int err = errno;
    ::close(fd);
    return fail(OsError("chmod", temp, err));
  }
  if (!WriteAll(fd, bytes)) {
    int err = errno;
    ::close(fd);
    return fail(OsError("write", temp, err));
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(OsError("sync", temp, err));
  }
  // The error text is built from errno before `fail` runs unlink, which could change it.
  if (::close(fd) != 0) return fail(OsError("close", temp, errno));
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return fail(OsError("rename", base::Sprintf("%s %s", temp, target), errno));
  SyncFolder(dir);
  return {};
}

base::Result<Config> loadForUpdate(const std::string& path) {
  auto read = ReadFile(path);
  if (!read) return base::Fail(base::Sprintf("读取配置文件失败: %s\n  %v", path, read.error()));
  if (read->missing) {
    Config empty;
    empty.SetSourcePath(path);
    return empty;
  }
  // A file that does not parse is an error, not an empty configuration, so an update cannot
  // overwrite it with blank fields.
  auto cfg = ParseConfig(read->bytes, path);
  if (!cfg) return base::Fail(base::Sprintf("解析配置文件失败: %s\n  %v", path, cfg.error()));
  return cfg;
}

// A missing file gives a status with empty fields. The configuration is not validated, so a login
// that breaks the rules can still be shown.
base::Result<AuthStatus> StatusOf(const std::string& path) {
  if (path.empty()) return base::Fail(std::string(kNoPathMessage));
  auto cfg = loadForUpdate(path);
  if (!cfg) return base::Fail(cfg.error());
  return AuthStatus{.Path = path,
                    .Mode = cfg->Auth.Mode,
                    .UID = cfg->Auth.UID,
                    .Env = cfg->Env,
                    .HasKey = !cfg->Auth.Key.empty(),
                    .KeyPrefix = cfg->Auth.Key.substr(0, std::min(cfg->Auth.Key.size(), kKeyPrefixBytes))};
}

base::Result<std::string> ApplyAuth(const std::string& path, const std::string& env, const std::string& uid,
                                    const std::string& key) {
  if (path.empty()) return base::Fail(std::string(kNoPathMessage));
  auto cfg = loadForUpdate(path);
  if (!cfg) return base::Fail(cfg.error());
  if (!key.empty()) {
    cfg->Auth.Key = key;
  } else if (cfg->Auth.Key.empty()) {
    return base::Fail(base::Sprintf("配置文件 %s 里没有可沿用的 auth.key：请提供密钥", path));
  }
  cfg->Auth.Mode = kModeAppKey;
  cfg->Auth.UID = uid;
  if (!env.empty()) cfg->Env = env;
  // Validated before the write, so a uid that is too long, for example, leaves the file as it was.
  if (auto st = cfg->Validate(); !st) return base::Fail(st.error());
  if (auto st = Write(*cfg, path); !st) return base::Fail(st.error());
  return path;
}

base::Result<std::string> ClearAuth(const std::string& path) {
  if (path.empty()) return base::Fail(std::string(kNoPathMessage));
  struct stat st {};
  // loadForUpdate treats a missing file as an empty configuration, and Write would then create it;
  // this check returns before that.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path;
    return base::Fail(base::Sprintf("读取配置文件失败: %s\n  %v", path, OsError("stat", path, errno)));
  }
  auto cfg = loadForUpdate(path);
  if (!cfg) return base::Fail(cfg.error());
  // Validate is not called here, so a login can be cleared even when another field, such as env,
  // breaks a rule.
  cfg->Auth = AuthBlock{};
  if (auto w = Write(*cfg, path); !w) return base::Fail(w.error());
  return path;
}

}  // namespace vostrel::cliconfig
