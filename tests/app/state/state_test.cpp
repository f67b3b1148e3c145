/*
 * Tests the building blocks of the app state: observable values, shared futures, lazily loaded
 * providers and the container that owns them. Most provider tests use a loader that hands out
 * promises, so the test decides when and in which order loads finish. The main rule is that only
 * the newest load may set a provider's state, while awaiters of an older load still get that
 * load's own answer. Signals are counted to show that a change is published once and that
 * dependents do not reload needlessly.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

#include "app/state/state.h"

namespace vostrel::app {
namespace {

// A loader whose answers the test hands out one by one, in any order.
struct ScriptedLoader {
  // One promise per load, in call order, so pending[n] belongs to load n + 1 and calls equals the
  // size.
  std::vector<Promise<int>> pending;
  int calls = 0;
  // The returned loader keeps a pointer to this struct, so the struct must stay in place and
  // outlive the provider. The tests declare it first for that reason.
  AsyncProvider<int>::Loader loader() {
    return [this] {
      ++calls;
      pending.emplace_back();
      return pending.back().future();
    };
  }
};

TEST(ObservableTest, NotifiesOnRealChangesAndAlwaysNotifyOnEverySet) {
  struct Case {
    const char* name;
    bool always;
    std::vector<int> sets;
    int notified;
  };
  for (const Case& c : {Case{"equal values stay silent", false, {0, 1, 1, 2, 2}, 2},
                        Case{"every set notifies", true, {0, 1, 1}, 3}}) {
    std::unique_ptr<Observable<int>> value =
        c.always ? std::make_unique<AlwaysNotify<int>>(0) : std::make_unique<Observable<int>>(0);
    QSignalSpy spy(value.get(), &StateNode::changed);
    // From 0, the sets 0, 1, 1, 2, 2 differ from the current value twice, at the first 1 and the
    // first 2. With AlwaysNotify the sets 0, 1, 1 give 3.
    for (int v : c.sets) value->set(v);
    EXPECT_EQ(spy.count(), c.notified) << c.name;
    EXPECT_EQ(value->value(), c.sets.back()) << c.name;
  }
}

TEST(SharedFutureTest, EveryWaiterGetsTheResultInOrderAndLateOnesAtOnce) {
  Promise<std::string> p;
  SharedFuture<std::string> shared(p.future());
  std::vector<std::string> seen;
  shared.then([&](const Result<std::string>& r) { seen.push_back("a:" + *r); });
  // A plain future taken from the shared one waits in the same queue, so "b" comes after "a" and
  // ahead of the late "c".
  Future<std::string> plain = shared.future();
  plain.then([&](const Result<std::string>& r) { seen.push_back("b:" + *r); });
  EXPECT_TRUE(seen.empty());
  p.resolve("x");
  shared.then([&](const Result<std::string>& r) { seen.push_back("c:" + *r); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a:x", "b:x", "c:x"}));
}

TEST(AsyncProviderTest, LoadsOnFirstReadAndKeepsOneLoadForManyReaders) {
  ScriptedLoader script;
  AsyncProvider<int> provider(script.loader());
  // Building the provider loads nothing; the read below starts the load and reports it as running.
  EXPECT_EQ(script.calls, 0);
  EXPECT_TRUE(provider.read().loading);
  (void)provider.read();
  int a = 0, b = 0;
  provider.future().then([&](const Result<int>& r) { a = *r; });
  provider.future().then([&](const Result<int>& r) { b = *r; });
  EXPECT_EQ(script.calls, 1);
  QSignalSpy spy(&provider, &StateNode::changed);
  script.pending[0].resolve(7);
  // Value and end of loading arrive in one signal, so a listener is not called twice for one load.
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 7);
  EXPECT_FALSE(provider.read().loading);
  EXPECT_EQ(provider.read().value, 7);
  EXPECT_EQ(script.calls, 1);
}

TEST(AsyncProviderTest, ErrorsPassThroughUnchanged) {
  ScriptedLoader script;
  AsyncProvider<int> provider(script.loader());
  (void)provider.read();
  const CoreError error = CoreError::rpc("nope", "UNAUTHORIZED");
  script.pending[0].reject(error);
  EXPECT_FALSE(provider.peek().loading);
  EXPECT_EQ(provider.peek().error, error);
}

TEST(AsyncProviderTest, ALoaderThatThrowsBecomesAnError) {
  // The throw happens inside read(), which catches it and keeps the exception's text as the error
  // message.
  AsyncProvider<int> provider([]() -> Future<int> { throw std::runtime_error("boom"); });
  EXPECT_EQ(provider.read().error->message, "boom");
}

TEST(AsyncProviderTest, InvalidateDropsLateAnswersAndReloadsOnlyWhileWatched) {
  ScriptedLoader script;
  AsyncProvider<int> provider(script.loader());
  {
    // The handle marks the provider as watched for as long as it lives, and watching starts the
    // first load.
    WatchHandle watch = provider.watch();
    EXPECT_EQ(script.calls, 1);
    provider.invalidate();
    EXPECT_EQ(script.calls, 2) << "a watched provider reloads at once";
    // The newer load finishes first. The answer 1 that follows belongs to a dropped generation and
    // must not overwrite 2.
    script.pending[1].resolve(2);
    script.pending[0].resolve(1);  // the older generation answers last
    EXPECT_EQ(provider.peek().value, 2);
    provider.invalidate();
    EXPECT_EQ(script.calls, 3);
    EXPECT_TRUE(provider.peek().loading);
    EXPECT_EQ(provider.peek().value, 2) << "the previous value stays while reloading";
    script.pending[2].resolve(3);
  }
  EXPECT_EQ(provider.watchers(), 0);
  // The handle went out of scope above, so this only marks the value as stale; the read below
  // makes load 4.
  provider.invalidate();
  EXPECT_EQ(script.calls, 3) << "an unwatched provider waits for its next read";
  (void)provider.read();
  EXPECT_EQ(script.calls, 4);
}

TEST(AsyncProviderTest, AnInvalidatedLoadAnswersItsAwaitersButNotTheState) {
  ScriptedLoader script;
  AsyncProvider<int> provider(script.loader());
  std::optional<int> got;
  provider.future().then([&](const Result<int>& r) { got = *r; });
  provider.invalidate();
  // Nobody watches, so invalidate() started nothing and this call begins the second load, which is
  // pending[1].
  Future<int> second = provider.future();
  script.pending[1].resolve(5);
  ASSERT_TRUE(second.ready());
  EXPECT_EQ(*second.result(), 5);
  // The dropped load still answers the future taken from it, with 4, while the state keeps the 5
  // of the newer load.
  script.pending[0].resolve(4);
  EXPECT_EQ(got, 4) << "an awaiter never hangs on a dropped load";
  EXPECT_EQ(provider.peek().value, 5);
}

TEST(AsyncProviderTest, ADependentReloadsWhenItsSourceChanges) {
  Observable<int> scope(1);
  ScriptedLoader script;
  AsyncProvider<int> provider(script.loader());
  provider.dependOn(scope);
  WatchHandle watch = provider.watch();
  // The source stays silent on an equal value, so the dependent does not reload.
  scope.set(1);
  EXPECT_EQ(script.calls, 1);
  scope.set(2);
  EXPECT_EQ(script.calls, 2);
}

// A watched provider over another loads once when both start together; the source's later
// values (a reload, a set) reload it, and a failed first load counts as a value too.
TEST(AsyncProviderTest, ADependentLoadsOnceOverItsSourcesFirstLoadAndAgainOnEachLaterValue) {
  ScriptedLoader source;
  AsyncProvider<int> parent(source.loader());
  int loads = 0;
  // The child awaits its parent inside its own loader, so the first watch starts both loads. The
  // parent's first value then reaches the child through that future, and a reload on top of it
  // would be a second, useless load.
  AsyncProvider<int> child([&] {
    ++loads;
    return parent.future().andThen([](int v) { return Future<int>::done(v * 10); });
  });
  child.dependOn(parent);
  WatchHandle watch = child.watch();
  EXPECT_EQ(loads, 1);
  source.pending[0].resolve(1);
  EXPECT_EQ(loads, 1) << "the first value of the source is the one the child awaited";
  EXPECT_EQ(child.peek().value, 10);
  parent.invalidate();
  // Asking for the future makes sure the invalidated parent is loading again, so that pending[1]
  // exists. Its value 2 reloads the child once, giving 20.
  parent.future();
  source.pending[1].resolve(2);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(child.peek().value, 20);
  // A value set by hand counts as a later value too: the child reloads and becomes 30.
  parent.setValue(3);
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(child.peek().value, 30);

  ScriptedLoader failing;
  AsyncProvider<int> broken(failing.loader());
  int brokenLoads = 0;
  AsyncProvider<int> after([&] {
    ++brokenLoads;
    return broken.future();
  });
  after.dependOn(broken);
  WatchHandle watchAfter = after.watch();
  // The child's first load already received this failure through the future, so it does not load
  // again.
  failing.pending[0].reject(CoreError::plain("down"));
  EXPECT_EQ(brokenLoads, 1);
  broken.invalidate();
  broken.future();
  failing.pending[1].resolve(7);
  EXPECT_EQ(brokenLoads, 2) << "a value after a failed first load is a change";
}

TEST(ProviderContainerTest, MakesEachProviderOnceAndANewContainerStartsEmpty) {
  int made = 0;
  // The starting value is the creation number, which tells a reused object from a new one.
  auto make = [&] {
    ++made;
    return std::make_unique<Observable<int>>(made);
  };
  {
    ProviderContainer container;
    Observable<int>& first = container.get<Observable<int>>("count", make);
    first.set(42);
    EXPECT_EQ(container.get<Observable<int>>("count", make).value(), 42);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(container.has("count"));
  }
  ProviderContainer fresh;
  EXPECT_FALSE(fresh.has("count"));
  // The second container makes its own object, so the value is 2 and not the 42 left in the first
  // one.
  EXPECT_EQ(fresh.get<Observable<int>>("count", make).value(), 2);
}

}  // namespace
}  // namespace vostrel::app
