/*
 * Exercises contexts that carry values, cancellation and deadlines down a parent-to-child chain.
 * Deriving a context leaves its parent unchanged: new values are seen only below the point where
 * they were added, and cancelling reaches descendants but not ancestors. The cases also cover
 * cutting that link and waking a waiter from another thread.
 */
#include "core/base/ctx.h"

#include <gtest/gtest.h>

#include <thread>

namespace vostrel::base {
namespace {

using namespace std::chrono_literals;

TEST(Ctx, ValuesShadowAndParentsKeepTheirOwn) {
  Ctx root = Ctx::Background().withValue("k", 1);
  Ctx child = root.withValue("k", 2).withValue("other", std::string("x"));
  EXPECT_EQ(*root.valueAs<int>("k"), 1);
  EXPECT_EQ(*child.valueAs<int>("k"), 2);
  EXPECT_EQ(*child.valueAs<std::string>("other"), "x");
  EXPECT_EQ(root.value("other"), nullptr);
  // The key exists but holds an int; asking for another type gives null, not a converted value.
  EXPECT_EQ(child.valueAs<double>("k"), nullptr);
}

TEST(Ctx, CancellingParentCancelsChildrenNotSiblingsParents) {
  auto [parent, cancelParent] = Ctx::Background().withCancel();
  auto [child, cancelChild] = parent.withValue("v", 1).withCancel();
  // grand has no cancel of its own, so it can only become done through child.
  Ctx grand = child.withValue("w", 2);
  EXPECT_FALSE(grand.done());
  cancelChild();
  EXPECT_TRUE(grand.done());
  EXPECT_FALSE(parent.done());
  cancelParent();
  EXPECT_TRUE(parent.done());
  ASSERT_TRUE(parent.err().has_value());
  EXPECT_TRUE(parent.err()->is(ErrCanceled));
}

TEST(Ctx, ChildOfCancelledParentStartsDone) {
  auto [parent, cancel] = Ctx::Background().withCancel();
  cancel();
  auto [child, _] = parent.withCancel();
  EXPECT_TRUE(child.done());
}

TEST(Ctx, DeadlinePassedIsDeadlineExceeded) {
  // The deadline already lies 1ms in the past, so the context is done at once and the test need
  // not sleep.
  auto [c, _] = Ctx::Background().withDeadline(Ctx::Clock::now() - 1ms);
  EXPECT_TRUE(c.done());
  EXPECT_TRUE(c.err()->is(ErrDeadlineExceeded));
  auto [later, _2] = c.withTimeout(1h);
  EXPECT_TRUE(later.done()) << "a child never outlives its parent's deadline";
}

TEST(Ctx, WithoutCancelKeepsValuesDropsCancellation) {
  auto [c, cancel] = Ctx::Background().withValue("k", 5).withCancel();
  // Detached before the cancel, so this shows the link is cut and not merely that a finished state
  // was skipped.
  Ctx detached = c.withoutCancel();
  cancel();
  EXPECT_TRUE(c.done());
  EXPECT_FALSE(detached.done());
  EXPECT_EQ(*detached.valueAs<int>("k"), 5);
}

TEST(Ctx, WaitForWakesOnCancelFromAnotherThread) {
  auto [c, cancel] = Ctx::Background().withCancel();
  std::thread t([cancel = cancel] { cancel(); });
  // True means the context ended within the limit, whether the cancel came before or during the
  // wait.
  EXPECT_TRUE(c.waitFor(10s));
  t.join();
}

}  // namespace
}  // namespace vostrel::base
