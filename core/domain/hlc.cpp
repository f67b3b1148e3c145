#include "core/domain/hlc.h"

#include <limits>
#include <stdexcept>
#include <vector>

#include "core/base/gofmt.h"
#include "core/model/time.h"
#include "core/tclog/tclog.h"

namespace vostrel::domain {

base::Result<HLC> ParseHLC(const base::Ctx&, std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return base::Fail(base::Sprintf("hlc %q: 应为 <ms>.<counter>.<node> 三段", text));
  auto ms = model::ParseInt64(parts[0]);
  if (!ms || *ms < 0) return base::Fail(base::Sprintf("hlc %q: ms 段不合法", text));
  auto counter = model::ParseInt64(parts[1]);
  if (!counter || *counter < 0 || *counter > std::numeric_limits<int32_t>::max())
    return base::Fail(base::Sprintf("hlc %q: counter 段不合法", text));
  return HLC{*ms, static_cast<int32_t>(*counter), std::string(parts[2])};
}

Clock::Clock(int64_t seedMs, int32_t seedCounter, std::string node, NowFunc now)
    : lastMS_(seedMs), counter_(seedCounter), node_(std::move(node)), now_(std::move(now)) {
  if (!now_) throw std::invalid_argument("domain.NewClock: now 不能为 nil");
}

HLC Clock::Now(const base::Ctx&) {
  std::lock_guard lock(mu_);
  const int64_t wall = now_();
  if (wall > lastMS_) {
    lastMS_ = wall;
    counter_ = 0;
  } else if (counter_ == std::numeric_limits<int32_t>::max()) {
    // A full counter moves on to the next millisecond instead of wrapping,
    // so stamps keep increasing.
    ++lastMS_;
    counter_ = 0;
  } else {
    ++counter_;
  }
  return HLC{lastMS_, counter_, node_};
}

ObserveResult Clock::Observe(const base::Ctx& ctx, const HLC& received) {
  std::lock_guard lock(mu_);
  if (received.MS > lastMS_ || (received.MS == lastMS_ && received.Counter > counter_)) {
    // A peer whose clock runs far ahead would drag every later stamp of this
    // device with it; such a stamp is left out.
    const int64_t wall = now_();
    if (received.MS > wall && received.MS - wall > kMaxObservedLeadMs) {
      tclog::WithContext(ctx).Warn("hlc observe refused stamp far ahead of wall clock", "stamp", received.String(),
                                   "wall_ms", wall, "ahead_ms", received.MS - wall);
      return ObserveResult::RefusedFarAhead;
    }
    if (received.MS > lastMS_) {
      lastMS_ = received.MS;
      counter_ = received.Counter;
    } else {
      counter_ = received.Counter;
    }
    return ObserveResult::Raised;
  }
  return ObserveResult::Unchanged;
}

std::shared_ptr<Clock> NewClock(int64_t seedMs, int32_t seedCounter, std::string node, Clock::NowFunc now) {
  return std::make_shared<Clock>(seedMs, seedCounter, std::move(node), std::move(now));
}

}  // namespace vostrel::domain
