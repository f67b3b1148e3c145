/*
 * Exercises the event bus and the bounded queue each subscriber receives from it. Publish puts an
 * event into the queues of the open subscriptions; readers take events out with TryReceive,
 * ReceiveFor or Receive, and an empty optional means there is nothing to take or the wait has
 * ended. The later tests use threads to cover blocking reads, cancellation, and publishing while
 * subscriptions come and go.
 */
#include "core/event/bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vostrel::event {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const base::Ctx kCtx;

TEST(EventBus, SubscriptionsAreNumberedFromOneAndKeepCountingAfterClose) {
  EventBus bus;
  EXPECT_EQ(bus.Subscribe(kCtx).id, "sub-1");
  EXPECT_EQ(bus.Subscribe(kCtx).id, "sub-2");
  bus.Close(kCtx);
  // Close ends the subscriptions but not the bus: it still accepts new ones, and the count goes
  // on, so an old id is not reused.
  EXPECT_EQ(bus.Subscribe(kCtx).id, "sub-3");
}

TEST(EventBus, PublishReachesEverySubscriberWithTypeAndData) {
  EventBus bus;
  auto a = bus.Subscribe(kCtx);
  auto b = bus.Subscribe(kCtx);
  bus.Publish(kCtx, EventTaskAdded, json{{"id", "u1"}});
  for (auto* sub : {&a, &b}) {
    auto e = sub->queue->TryReceive();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Type, "task_added");
    EXPECT_EQ(e->Data, (json{{"id", "u1"}}));
    EXPECT_FALSE(sub->queue->TryReceive().has_value());
  }
  EXPECT_EQ(json(Event{"task_removed", json{{"id", "u2"}}}).dump(), R"({"data":{"id":"u2"},"type":"task_removed"})");
}

TEST(EventBus, SubscriberThatNeverReadsKeepsTheFirst64AndOthersMissNothing) {
  EventBus bus;
  auto idle = bus.Subscribe(kCtx);
  auto busy = bus.Subscribe(kCtx);
  std::vector<int> seen;
  // busy is emptied after each publish, so it misses nothing. idle is full after event 63, and
  // events 64 to 199 are dropped for it instead of pushing out older ones or holding up the
  // publisher.
  for (int i = 0; i < 200; ++i) {
    bus.Publish(kCtx, EventTaskChanged, json{{"n", i}});
    while (auto e = busy.queue->TryReceive()) seen.push_back(e->Data["n"].get<int>());
  }
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  ASSERT_EQ(idle.queue->Size(), kQueueCapacity);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(idle.queue->TryReceive()->Data["n"], i);
  EXPECT_FALSE(idle.queue->TryReceive().has_value());
}

TEST(EventBus, UnsubscribeClosesTheQueueAfterItsBufferedEvents) {
  EventBus bus;
  auto sub = bus.Subscribe(kCtx);
  bus.Publish(kCtx, EventTaskAdded, json{{"id", "u1"}});
  bus.Unsubscribe(kCtx, sub.id);
  // Repeated and unknown ids are ignored.
  bus.Unsubscribe(kCtx, sub.id);
  bus.Unsubscribe(kCtx, "sub-99");
  bus.Publish(kCtx, EventTaskAdded, json{{"id", "u2"}});
  EXPECT_TRUE(sub.queue->Closed());
  // u1 was queued before the close and can still be read; u2 came after it and never arrives, so
  // the next Receive returns empty instead of waiting.
  EXPECT_EQ(sub.queue->Receive(kCtx)->Data["id"], "u1");
  EXPECT_FALSE(sub.queue->Receive(kCtx).has_value());
}

TEST(EventBus, CloseEndsEverySubscriptionAndLaterEventsReachNobody) {
  EventBus bus;
  auto a = bus.Subscribe(kCtx);
  auto b = bus.Subscribe(kCtx);
  bus.Close(kCtx);
  bus.Publish(kCtx, EventTaskAdded, json::object());
  for (auto* sub : {&a, &b}) {
    EXPECT_TRUE(sub->queue->Closed());
    EXPECT_FALSE(sub->queue->ReceiveFor(0s).has_value());
  }
  auto c = bus.Subscribe(kCtx);
  bus.Publish(kCtx, EventTaskAdded, json::object());
  EXPECT_TRUE(c.queue->TryReceive().has_value());
}

TEST(EventQueue, ReceiveWaitsForAnEventFromAnotherThread) {
  EventBus bus;
  auto sub = bus.Subscribe(kCtx);
  std::thread publisher([&] { bus.Publish(kCtx, EventTaskRemoved, json{{"id", "x"}}); });
  // The event may arrive before or during the wait; both orders must pass.
  auto e = sub.queue->Receive(kCtx);
  publisher.join();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Type, "task_removed");
}

TEST(EventQueue, ReceiveEndsWhenTheContextIsCancelledOrItsDeadlinePasses) {
  EventBus bus;
  auto sub = bus.Subscribe(kCtx);
  auto [ctx, cancel] = kCtx.withCancel();
  // The init-capture gives the thread its own copy of the cancel function.
  std::thread canceller([cancel = cancel] { cancel(); });
  EXPECT_FALSE(sub.queue->Receive(ctx).has_value());
  canceller.join();

  auto [late, stop] = kCtx.withDeadline(base::Ctx::Clock::now());
  EXPECT_FALSE(sub.queue->Receive(late).has_value());
  stop();
}

// Publishers, churning subscribers and a reader that drains must never race
// into freed queues, and every drained subscriber sees each publisher's
// events in the order they were published.
TEST(EventBus, ConcurrentPublishSubscribeAndCloseStayConsistent) {
  EventBus bus;
  constexpr int kPublishers = 4;
  constexpr int kEach = 400;
  std::atomic<bool> stop{false};
  std::atomic<int> outOfOrder{0};

  auto reader = bus.Subscribe(kCtx);
  std::thread drainer([&] {
    std::map<int, int> last;
    while (auto e = reader.queue->Receive(kCtx)) {
      int p = e->Data["p"].get<int>();
      int n = e->Data["n"].get<int>();
      auto it = last.find(p);
      // Queues are bounded, so the drainer may miss events and gaps are allowed; what counts as
      // wrong is a number that repeats or goes back.
      if (it != last.end() && it->second >= n) ++outOfOrder;
      last[p] = n;
    }
  });

  std::vector<std::thread> threads;
  for (int p = 0; p < kPublishers; ++p)
    threads.emplace_back([&, p] {
      for (int n = 0; n < kEach; ++n) bus.Publish(kCtx, EventTaskChanged, json{{"p", p}, {"n", n}});
    });
  std::thread churn([&] {
    while (!stop) {
      auto s = bus.Subscribe(kCtx);
      (void)s.queue->TryReceive();
      bus.Unsubscribe(kCtx, s.id);
    }
  });
  // The order matters: the publishers finish first, then the churn loop is told to stop, and Close
  // comes last because the drainer's loop ends only once its queue is closed and empty.
  for (auto& t : threads) t.join();
  stop = true;
  churn.join();
  bus.Close(kCtx);
  drainer.join();
  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_TRUE(reader.queue->Closed());
}

}  // namespace
}  // namespace vostrel::event
