/*
 * Holds the range and time window that the tabs of a statistics screen share, and signals them
 * when to load again. A new range or a return to the resumed state recomputes the window from the
 * clock; a generation bump leaves the window as it is.
 */
#include "app/screens/stats/stats_frame.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

StatsFrameState::StatsFrameState(Timers& timers, Clock now, Observable<LifecycleState>* lifecycle, QObject* parent)
    : QObject(parent),
      timers_(timers),
      now_(now ? std::move(now) : Clock([] { return appNow(); })),
      island_(std::make_unique<StatusIslandController>(timers)) {
  const auto [since, until] = statsWindow(range_, now_());
  window_ = {since, until};
  if (lifecycle) {
    connect(lifecycle, &StateNode::changed, this, [this, lifecycle] {
      if (lifecycle->value() == LifecycleState::resumed) refreshWindow();
    });
  }
}

StatsFrameState::~StatsFrameState() {
  island_->dispose();
}

void StatsFrameState::setRange(StatsRange range) {
  if (range == range_) return;
  range_ = range;
  refreshWindow();
}

void StatsFrameState::refreshWindow() {
  const auto [since, until] = statsWindow(range_, now_());
  // Stored before the signal, because the tabs' slots read window() to fetch.
  window_ = {since, until};
  emit windowChanged();
}

void StatsFrameState::bumpGeneration() {
  ++generation_;
  emit generationChanged();
}

}  // namespace vostrel::app
