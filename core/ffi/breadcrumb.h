// Breadcrumbs and the crash sentinel in the log folder: short lines written
// at notable moments into "breadcrumb.log" (forced to disk, the last 50 kept),
// and ".crash_sentinel", written at start and removed by a clean shut-down, so
// the next start can tell that the previous run ended uncleanly.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/ctx.h"

namespace vostrel::ffi {

inline constexpr size_t kBreadcrumbKeep = 50;

// The time text of log and breadcrumb lines in the app zone:
// 2026-03-05T09:04:01.250+0800.
[[nodiscard]] std::string AppTimeStamp(std::chrono::system_clock::time_point t, int offsetMinutes);

[[nodiscard]] std::string BreadcrumbPath(std::string_view logDir);

void InitBreadcrumb(const base::Ctx& ctx, std::string_view logDir);
// Appends "<time>|BREADCRUMB|op=<op>|ctx=<text>|mem=<n>MB"; nothing before InitBreadcrumb.
void WriteBreadcrumb(const base::Ctx& ctx, std::string_view op, std::string_view text);
[[nodiscard]] std::string LastBreadcrumb(const base::Ctx& ctx, std::string_view logDir);
// Whole minutes since the last breadcrumb; -1 when unknown.
[[nodiscard]] int64_t LastBreadcrumbAgeMin(const base::Ctx& ctx, std::string_view logDir);

struct SentinelCheck {
  std::string exitStatus;  // "first_run", "unclean", "replaced"
  std::string lastBreadcrumb;
};
[[nodiscard]] SentinelCheck CheckAndArmSentinel(const base::Ctx& ctx, std::string_view logDir,
                                                std::string_view version);
void DisarmSentinel(const base::Ctx& ctx, std::string_view logDir);

// The log folder the interface mounted with InitLogFile; empty until then.
void SetLogFolder(std::string dir);
[[nodiscard]] std::string LogFolder();

}  // namespace vostrel::ffi
