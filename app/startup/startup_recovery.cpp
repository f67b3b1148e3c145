/*
 * Gathers what can still be rescued after a failed start, namely the newest upgrade backup and the
 * live database files, and appends the failure to a log. The functions share no state and take
 * paths as plain strings. Most problems come back as an empty result.
 */
#include "app/startup/startup_recovery.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace vostrel::app {
namespace fs = std::filesystem;

namespace {
// "planner.db" gives ".", "/planner.db" gives "/" and "/data/planner.db" gives "/data", so the
// result can be opened as a folder in each case.
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::optional<std::string> latestMigrationBackup(const std::string& dbPath) {
  std::string folder = folderOf(dbPath);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  std::string prefix = nameOf(dbPath) + ".bak-v";
  std::optional<std::string> best;
  std::string bestKey;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // The stamp yyyymmdd-hhmmss has 8 + 1 + 6 = 15 characters and a fixed width, so comparing it
    // as text orders by time. Comparing whole names would put version 0.3.99 after 0.3.100.
    std::string key = name.size() > 15 ? name.substr(name.size() - 15) : name;
    if (!best || key > bestKey) {
      best = folder == "/" ? "/" + name : folder + "/" + name;
      bestKey = key;
    }
  }
  return best;
}

std::vector<std::string> currentDbFiles(const std::string& dbPath) {
  std::vector<std::string> out;
  for (const std::string& p : {dbPath, dbPath + "-wal", dbPath + "-shm"}) {
    std::error_code ec;
    if (fs::exists(p, ec)) out.push_back(p);
  }
  return out;
}

std::string startupFailureEntry(const QDateTime& local, const std::string& error, const std::string& stack) {
  // Seconds become minutes: 19800 gives 330, printed as +05:30. The sign is taken off first,
  // because / and % of a negative number would both give negative parts.
  int offset = local.offsetFromUtc() / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::string stamp = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() +
                      fmt::format("{}{:02}:{:02}", sign, offset / 60, offset % 60);
  std::string trimmed = stack;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
  return stamp + "\n" + error + "\n" + trimmed + "\n\n";
}

std::optional<std::string> writeStartupFailureLog(const std::string& logFolder, const std::string& error,
                                                  const std::string& stack, const QDateTime& local) {
  std::error_code ec;
  fs::create_directories(logFolder, ec);
  if (ec) return std::nullopt;
  std::string path = logFolder + "/startup-failure.log";
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return std::nullopt;
  std::string entry = startupFailureEntry(local, error, stack);
  // &= does not short-circuit, so the file is closed even after a failed write. The flush must
  // come before fsync, which does not see bytes still in the stdio buffer.
  bool written = std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
  written &= std::fflush(f) == 0;
  written &= ::fsync(fileno(f)) == 0;
  written &= std::fclose(f) == 0;
  if (!written) return std::nullopt;
  return path;
}

}  // namespace vostrel::app
