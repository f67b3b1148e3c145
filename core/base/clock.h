// The wall clock behind the times the core stores and reports (records' times, log rows, measured
// durations), and the source of the random draws behind ids and names. The process's own by
// default; scripted ones may replace them for a whole process, so that a render of the interface
// shows the same times and ids every run. Deadlines, waits and keys never read them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace vostrel::base {

// Unix milliseconds now.
[[nodiscard]] int64_t WallNowMs();
[[nodiscard]] std::chrono::system_clock::time_point WallClockNow();

// Milliseconds since `startMs`, a reading of MeasureStartMs(): the length of something that ran.
[[nodiscard]] int64_t MeasureStartMs();
[[nodiscard]] int64_t MeasuredMsSince(int64_t startMs);

// Replaces the clock for the whole process: both readings come from `wallMs`; an empty function
// gives the process's own clocks back.
void InstallScriptedClock(std::function<int64_t()> wallMs);

// Replaces the source of RandomBytes (ids, names, temporary names; never keys) for the whole
// process with scripted draws; an empty function gives the OS source back.
void InstallScriptedRandomSource(std::function<void(std::span<uint8_t>)> fill);

}  // namespace vostrel::base
