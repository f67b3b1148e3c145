#pragma once

#include <cstdint>
#include <functional>

// The wall clock behind appNow(): the machine's, unless a still render (the interface gallery)
// scripted it for the whole process, with the core's own clock.
namespace vostrel::app {

// Unix milliseconds; an empty function gives the machine's clock back.
void setAppWallClock(std::function<std::int64_t()> nowMs);

}  // namespace vostrel::app
