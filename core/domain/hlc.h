// Hybrid-logical-clock stamps and the per-repository clock that issues them.
// A stamp is a wall-clock millisecond, a counter within that millisecond and
// the node id of the device that made it; text form "<ms>.<counter>.<node>".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/meta/stamp.h"

namespace vostrel::domain {

struct HLC {
  int64_t MS = 0;
  int32_t Counter = 0;
  std::string Node;

  // -1, 0 or 1: milliseconds, then counter, then node bytes.
  [[nodiscard]] int Compare(const base::Ctx&, const HLC& o) const {
    return meta::CompareStamps(MS, Counter, Node, o.MS, o.Counter, o.Node);
  }
  [[nodiscard]] std::string String() const { return meta::FormatStamp(MS, Counter, Node); }
  // True when MS is 0, whatever the counter and node.
  [[nodiscard]] bool IsZero(const base::Ctx&) const { return MS == 0; }

  [[nodiscard]] meta::HLCStamp ToStamp() const { return {MS, Counter, Node}; }
  [[nodiscard]] static HLC FromStamp(const meta::HLCStamp& s) { return {s.MS, s.Counter, s.Node}; }
  friend bool operator==(const HLC&, const HLC&) = default;
};

// Fails with "hlc %q: 应为 <ms>.<counter>.<node> 三段", "hlc %q: ms 段不合法" or
// "hlc %q: counter 段不合法" (the whole input quoted).
[[nodiscard]] base::Result<HLC> ParseHLC(const base::Ctx& ctx, std::string_view text);

// Peer stamps more than this far ahead of the wall clock are not observed.
inline constexpr int64_t kMaxObservedLeadMs = 24LL * 60 * 60 * 1000;

enum class ObserveResult {
  Raised,           // the clock moved up to the stamp
  Unchanged,        // the stamp was not later than the clock
  RefusedFarAhead,  // the stamp lies beyond the allowed lead; logged and ignored
};

class Clock {
 public:
  // Current Unix milliseconds.
  using NowFunc = std::function<int64_t()>;

  // Throws std::invalid_argument "domain.NewClock: now 不能为 nil" when `now` is
  // empty: a clock without a time source is a programming error.
  Clock(int64_t seedMs, int32_t seedCounter, std::string node, NowFunc now);
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  [[nodiscard]] const std::string& Node(const base::Ctx&) const { return node_; }
  // The next stamp, later than every stamp issued or observed before.
  [[nodiscard]] HLC Now(const base::Ctx& ctx);
  // Raises the clock to a received stamp (its node is not looked at).
  ObserveResult Observe(const base::Ctx& ctx, const HLC& received);
  ObserveResult Observe(const base::Ctx& ctx, const meta::HLCStamp& received) {
    return Observe(ctx, HLC::FromStamp(received));
  }
  ObserveResult Observe(const base::Ctx& ctx, int64_t ms, int32_t counter, std::string_view node) {
    return Observe(ctx, HLC{ms, counter, std::string(node)});
  }

 private:
  std::mutex mu_;
  int64_t lastMS_;
  int32_t counter_;
  const std::string node_;
  const NowFunc now_;
};

[[nodiscard]] std::shared_ptr<Clock> NewClock(int64_t seedMs, int32_t seedCounter, std::string node,
                                              Clock::NowFunc now);

}  // namespace vostrel::domain
