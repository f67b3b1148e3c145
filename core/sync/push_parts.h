// Small pieces the push files share.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/cloud/sync_records.h"
#include "core/domain/hlc.h"

namespace vostrel::sync {

inline cloud::HLCStamp wireStampOf(const domain::HLC& h) {
  return {h.MS, h.Counter, h.Node};
}

inline domain::HLC stampOfWire(const cloud::HLCStamp& h) {
  return {h.ms, h.counter, h.node};
}

// Milliseconds since `start`, for the log lines and batch events.
inline int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vostrel::sync
