/*
 * Keeps evidence of how the last run ended: a short trail of operation lines, and a marker file
 * that stays behind when a run does not end in an orderly way. InitBreadcrumb sets the trail's
 * path, and WriteBreadcrumb then appends a line, flushes it to disk and trims the file under one
 * lock. At startup CheckAndArmSentinel has to run before the first breadcrumb is written, or the
 * line it reports would belong to the new run. DisarmSentinel removes the marker on an orderly
 * exit. The log folder is a separate process-wide setting.
 */
#include "core/ffi/breadcrumb.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/appenv.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace fs = std::filesystem;

namespace {

// Held through the file work too, so appends and trims never overlap within the process. It is not
// recursive: nothing called under it may write a breadcrumb.
std::mutex breadcrumbMu;
// Separate from breadcrumbMu, so reading the log folder never waits for a disk flush.
std::mutex logFolderMu;
// Never destroyed: every call writes a breadcrumb, also calls still running while the process exits.
std::string& logFolder = *new std::string;       // guarded by logFolderMu
std::string& breadcrumbPath = *new std::string;  // guarded by breadcrumbMu

std::string sentinelPath(std::string_view logDir) {
  return (fs::path(logDir) / ".crash_sentinel").string();
}

// Bytes in use according to glibc's allocator, in whole MiB rounded down; memory mapped by other
// means is not counted.
int64_t heapMiB() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<int64_t>(mi.uordblks / 1048576);
}

std::string trimSpace(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Loops because write may take only part of the data. It does not flush to disk; callers that need
// that call fsync themselves.
bool writeAllSync(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Cuts the file to its last kBreadcrumbKeep lines. The caller must hold breadcrumbMu, since a line
// appended between the read and the rename would be lost.
void trimLocked(const base::Ctx& ctx, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!all.empty() && all.back() == '\n') all.pop_back();
  // These views point into all, which must stay unchanged while they are in use.
  std::vector<std::string_view> lines;
  std::string_view rest(all);
  while (true) {
    const size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (lines.size() <= kBreadcrumbKeep) return;
  const auto log = tclog::WithContext(ctx);
  const fs::path dir = fs::path(path).parent_path();
  // Created in the same directory, because rename can replace a file in one step only within a
  // file system. A crash midway leaves the old trail whole.
  std::string tmpl = (dir / "breadcrumb-XXXXXX.tmp").string();
  // The 4 is the length of ".tmp", the suffix that follows the X characters.
  const int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) {
    log.Error("breadcrumb trim create temp failed", "err", std::string(std::strerror(errno)));
    return;
  }
  std::string out;
  // With kBreadcrumbKeep + 3 lines this starts at index 3 and drops the three oldest.
  for (size_t i = lines.size() - kBreadcrumbKeep; i < lines.size(); ++i) {
    out += lines[i];
    out += '\n';
  }
  const char* failed = nullptr;
  if (!writeAllSync(fd, out))
    failed = "breadcrumb trim write failed";
  else if (::fsync(fd) != 0)
    failed = "breadcrumb fsync failed in trim";
  if (::close(fd) != 0 && !failed) failed = "breadcrumb trim close failed";
  if (!failed && ::rename(tmpl.c_str(), path.c_str()) != 0) failed = "breadcrumb trim rename failed";
  if (failed) {
    log.Error(failed, "err", std::string(std::strerror(errno)));
    ::unlink(tmpl.c_str());
  }
}

// "2006-01-02T15:04:05.000-0700" back to a time point.
std::optional<std::chrono::system_clock::time_point> parseStamp(std::string_view s) {
  int y, mo, d, h, mi, sec, ms, oh, om;
  char sign;
  // The format is exactly 28 characters long, so a cut-off line is rejected before scanning.
  if (s.size() != 28) return std::nullopt;
  const std::string text(s);
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d%2d", &y, &mo, &d, &h, &mi, &sec, &ms, &sign, &oh,
                  &om) != 10)
    return std::nullopt;
  if (sign != '+' && sign != '-') return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // 60 seconds is let through for a leap second.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  auto tp = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + milliseconds(ms);
  const auto off = minutes(oh * 60 + om);
  // The offset is taken away to get UTC: 15:04:05-0700 becomes 22:04:05, and 15:04:05+0530 becomes
  // 09:34:05.
  return time_point_cast<system_clock::duration>(sign == '+' ? tp - off : tp + off);
}

}  // namespace

std::string AppTimeStamp(std::chrono::system_clock::time_point t, int offsetMinutes) {
  using namespace std::chrono;
  const auto local = time_point_cast<milliseconds>(t) + minutes(offsetMinutes);
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss hms(local - day);
  // The sign is printed separately, so the division works on the absolute value: -420 gives
  // "-0700" and 330 gives "+0530".
  const int off = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return base::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d%s%02d%02d", static_cast<int64_t>(int(ymd.year())),
                       static_cast<int64_t>(unsigned(ymd.month())), static_cast<int64_t>(unsigned(ymd.day())),
                       static_cast<int64_t>(hms.hours().count()), static_cast<int64_t>(hms.minutes().count()),
                       static_cast<int64_t>(hms.seconds().count()), static_cast<int64_t>(hms.subseconds().count()),
                       offsetMinutes < 0 ? "-" : "+", static_cast<int64_t>(off / 60), static_cast<int64_t>(off % 60));
}

std::string BreadcrumbPath(std::string_view logDir) {
  return (fs::path(logDir) / "breadcrumb.log").string();
}

void InitBreadcrumb(const base::Ctx&, std::string_view logDir) {
  std::lock_guard lk(breadcrumbMu);
  breadcrumbPath = BreadcrumbPath(logDir);
}

void WriteBreadcrumb(const base::Ctx& ctx, std::string_view op, std::string_view text) {
  std::lock_guard lk(breadcrumbMu);
  // Until InitBreadcrumb has run there is no path, and calls do nothing.
  if (breadcrumbPath.empty()) return;
  const std::string line =
      base::Sprintf("%s|BREADCRUMB|op=%s|ctx=%s|mem=%dMB\n",
                    AppTimeStamp(std::chrono::system_clock::now(), domain::AppOffsetMinutes()), op, text, heapMiB());
  const int fd = ::open(breadcrumbPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)writeAllSync(fd, line);
  // Flushed on every call, so that the line survives even if the machine goes down right after.
  if (::fsync(fd) != 0)
    tclog::WithContext(ctx).Error("breadcrumb fsync failed", "err", std::string(std::strerror(errno)));
  ::close(fd);
  trimLocked(ctx, breadcrumbPath);
}

// Takes no lock and needs no InitBreadcrumb. Blank lines are skipped, and a missing file gives an
// empty string.
std::string LastBreadcrumb(const base::Ctx&, std::string_view logDir) {
  std::ifstream in(BreadcrumbPath(logDir), std::ios::binary);
  if (!in) return {};
  std::string last, line;
  while (std::getline(in, line)) {
    if (line.size() > 1048576) break;
    std::string t = trimSpace(line);
    if (!t.empty()) last = std::move(t);
  }
  return last;
}

// Whole minutes, rounded toward zero, so 90 seconds gives 1. Returns -1 when there is no line or
// its timestamp can't be read.
int64_t LastBreadcrumbAgeMin(const base::Ctx& ctx, std::string_view logDir) {
  const std::string last = LastBreadcrumb(ctx, logDir);
  if (last.empty()) return -1;
  const auto when = parseStamp(std::string_view(last).substr(0, last.find('|')));
  if (!when) return -1;
  return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::system_clock::now() - *when).count();
}

// A marker that still exists means the last run never reached DisarmSentinel. The same version, an
// empty one on either side or the text "running" counts as "unclean"; a different version counts
// as "replaced", as after an update. No marker means "first_run", which is also the answer after
// an orderly exit.
SentinelCheck CheckAndArmSentinel(const base::Ctx& ctx, std::string_view logDir, std::string_view version) {
  SentinelCheck out{"first_run", ""};
  const std::string path = sentinelPath(logDir);
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    content = trimSpace(content);
    if (version.empty() || content.empty() || content == "running" || content == version) {
      out = {"unclean", LastBreadcrumb(ctx, logDir)};
    } else {
      out = {"replaced", ""};
    }
  }
  in.close();
  // Truncated, so that a shorter version leaves no rest of a longer one behind.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)writeAllSync(fd, version);
    ::close(fd);
  }
  return out;
}

void DisarmSentinel(const base::Ctx&, std::string_view logDir) {
  std::error_code ec;
  // The error code overload does not throw, so a marker that is already gone does no harm during
  // exit.
  fs::remove(sentinelPath(logDir), ec);
}

void SetLogFolder(std::string dir) {
  std::lock_guard lk(logFolderMu);
  logFolder = std::move(dir);
}

// Returns a copy made under the lock, so a later SetLogFolder can't change it in the caller's
// hands.
std::string LogFolder() {
  std::lock_guard lk(logFolderMu);
  return logFolder;
}

}  // namespace vostrel::ffi
