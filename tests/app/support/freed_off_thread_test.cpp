// Values of megabytes handed to the pool to be freed: whoever lets go of them last, and from
// whichever thread, they are freed once, never on the interface thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "app/support/background_pool.h"
#include "app/support/freed_off_thread.h"
#include "tests/app/support/held_qt_pool.h"

namespace vostrel::app::freed_off_thread_test {

struct Tally {
  std::atomic<int> freed = 0;
  std::atomic<int> freedHere = 0;
};

// Counts where it is freed; its copies and moved-from husks count nothing.
struct Witness {
  Tally* tally;
  explicit Witness(Tally* t) : tally(t) {}
  Witness(Witness&& other) noexcept : tally(std::exchange(other.tally, nullptr)) {}
  Witness(const Witness&) = delete;
  ~Witness() {
    if (!tally) return;
    ++tally->freed;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++tally->freedHere;
  }
};

TEST(FreedOffThreadTest, AValueHandedOverIsFreedOnAPoolThread) {
  Tally tally;
  Witness w(&tally);
  freeOffThread(std::move(w));
  backgroundPool()->waitForDone();
  EXPECT_EQ(tally.freed, 1);
  EXPECT_EQ(tally.freedHere, 0);
}

TEST(FreedOffThreadTest, ASharedValueIsFreedOnAPoolThreadWhoeverLetsGoLast) {
  enum class Last { here, anotherThread };
  for (const Last last : {Last::here, Last::anotherThread}) {
    SCOPED_TRACE(last == Last::here ? "here" : "another thread");
    Tally tally;
    auto shared = sharedFreedOffThread(Witness(&tally));
    auto copy = shared;
    shared.reset();
    if (last == Last::here) {
      copy.reset();
    } else {
      std::thread([held = std::move(copy)]() mutable { held.reset(); }).join();
    }
    backgroundPool()->waitForDone();
    EXPECT_EQ(tally.freed, 1);
    EXPECT_EQ(tally.freedHere, 0);
  }
}

// Qt's painting waits on its own pool for a tall fill's pieces: a value of ours is freed while
// that pool is busy, and never holds a paint behind it.
TEST(FreedOffThreadTest, AValueIsFreedWhileQtsOwnPoolIsBusy) {
  HeldQtPool held;
  Tally tally;
  freeOffThread(Witness(&tally));
  auto shared = sharedFreedOffThread(Witness(&tally));
  shared.reset();
  ASSERT_TRUE(backgroundPool()->waitForDone(30'000));
  EXPECT_EQ(tally.freed, 2);
  EXPECT_EQ(tally.freedHere, 0);
}

}  // namespace vostrel::app::freed_off_thread_test
