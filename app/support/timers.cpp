/*
 * Runs one-shot callbacks on QObject timer events. A started timer is filed under its own sequence
 * number and under Qt's id; cancelling looks up the first, the timer event the second, and both
 * clear the two maps.
 */
#include "app/support/timers.h"

#include <QTimerEvent>

#include <chrono>

namespace vostrel::app {

class QtTimers::Handle final : public TimerHandle {
 public:
  Handle(QtTimers* owner, std::uint64_t seq) : owner_(owner), alive_(owner->alive_), seq_(seq) {}
  ~Handle() override { cancel(); }
  void cancel() override {
    // Once QtTimers is gone alive_ has expired and owner_ is not touched; 0 marks a handle already
    // cancelled, as sequences start at 1.
    if (seq_ != 0 && !alive_.expired()) owner_->cancel(seq_);
    seq_ = 0;
  }

 private:
  QtTimers* owner_;
  std::weak_ptr<bool> alive_;
  std::uint64_t seq_;
};

QtTimers::QtTimers() : alive_(std::make_shared<bool>(true)) {}
// alive_, the last member, is destroyed first, so handles owned by pending callbacks find it
// expired.
QtTimers::~QtTimers() = default;

std::int64_t QtTimers::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<TimerHandle> QtTimers::start(std::int64_t delayMs, std::function<void()> fire) {
  // Precise: deadlines that the worker checks on its own clock must not fire early here.
  int id = startTimer(std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs), Qt::PreciseTimer);
  std::uint64_t seq = nextSeq_++;
  pending_[seq] = Pending{id, std::move(fire)};
  byTimerId_[id] = seq;
  return std::make_unique<Handle>(this, seq);
}

void QtTimers::cancel(std::uint64_t seq) {
  auto it = pending_.find(seq);
  if (it == pending_.end()) return;
  killTimer(it->second.timerId);
  byTimerId_.erase(it->second.timerId);
  pending_.erase(it);
}

void QtTimers::timerEvent(QTimerEvent* event) {
  int id = event->timerId();
  killTimer(id);
  auto byId = byTimerId_.find(id);
  if (byId == byTimerId_.end()) return;
  auto it = pending_.find(byId->second);
  byTimerId_.erase(byId);
  if (it == pending_.end()) return;
  // The entry is gone before the callback runs, so it may start timers or cancel its own handle.
  auto fire = std::move(it->second.fire);
  pending_.erase(it);
  fire();
}

}  // namespace vostrel::app
