/*
 * Wraps environment variables, standard folders, symbol lookup and an allocator setting in plain
 * functions that keep no state, so each call reads the environment afresh. The log folder builds
 * on the support folder and passes its failure on. Paths are only composed here; no folder is
 * created.
 */
#include "app/platform/platform_shim.h"

#include <dlfcn.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdlib>

#include <QDir>
#include <QStandardPaths>

namespace vostrel::app::platform {
namespace {
// Keeps an unset variable (nullopt) apart from one set to nothing (an empty string).
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::function<void*(const char*)> loadCoreLibrary() {
  return [](const char* name) -> void* { return dlsym(RTLD_DEFAULT, name); };
}

Result<std::string> applicationSupportDirectory() {
  std::string base;
  // A relative or empty XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the
  // home folder decides instead.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else {
    std::string home = homeDirEnv();
    if (home.empty()) return fail(CoreError::io("application support folder unavailable: HOME is not set"));
    base = home + "/.local/share";
  }
  return base + "/com.calvessio.vostrel";
}

Result<std::string> logDirectory() {
  auto support = applicationSupportDirectory();
  if (!support) return support;
  return *support + "/logs";
}

std::string documentsDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

std::string temporaryDirectory() {
  return QDir::tempPath().toStdString();
}

std::string homeDirEnv() {
  if (auto home = env("HOME"); home && !home->empty()) return *home;
  if (auto profile = env("USERPROFILE"); profile) return *profile;
  return {};
}

std::string pathEnv() {
  return env("PATH").value_or("");
}
std::optional<std::string> showWindowEnv() {
  return env("VOSTREL_SHOW_WINDOW");
}
std::optional<std::string> showTabEnv() {
  return env("VOSTREL_SHOW_TAB");
}
std::string deviceRawID() {
  return {};
}

void keepLargeBlocksMapped() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  // 4 << 20 is 4,194,304 bytes, which puts the trim bound at 8 MiB.
  constexpr int kMapped = 4 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kMapped);
  // Fixing the mapping bound also fixes the trim bound; this is where the C library's own rule puts it.
  ::mallopt(M_TRIM_THRESHOLD, 2 * kMapped);
#endif
}

}  // namespace vostrel::app::platform
