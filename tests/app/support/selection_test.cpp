// Multi-selection, the multi-select button order, shuffles, the page stack and the serial queue.
#include <gtest/gtest.h>

#include "app/support/selection.h"

namespace vostrel::app {
namespace {

using Keys = std::vector<std::string>;

// pruneSelection takes the partial set, the loaded keys and the selected set, in that order. The
// first and the last have the same type, so swapping them compiles and only the results tell.
TEST(SelectionTest, PruningDropsWhatIsNoLongerLoaded) {
  const UuidSet selected{"a", "b", "c"};
  const UuidSet partial{"b", "p"};
  // Nothing loaded yet: the selection stays as it is.
  SelectionPruneResult untouched = pruneSelection(partial, {}, selected);
  EXPECT_EQ(untouched.selected, selected);
  EXPECT_EQ(untouched.partial, partial);
  EXPECT_FALSE(untouched.changed());

  // Each key of both sets is loaded here, so a non-empty loaded list alone must not count as a
  // change.
  SelectionPruneResult same = pruneSelection(partial, {"a", "b", "c", "p"}, selected);
  EXPECT_FALSE(same.changed());

  // b is both selected and partial and gone: listed once.
  SelectionPruneResult r = pruneSelection(partial, {"c", "a", "p"}, selected);
  EXPECT_TRUE(r.changed());
  // The result keeps the selection's own order: the loaded keys name c before a, yet a comes out
  // first.
  EXPECT_EQ(r.selected.items(), (Keys{"a", "c"}));
  EXPECT_EQ(r.partial.items(), (Keys{"p"}));
  EXPECT_EQ(r.removed.items(), (Keys{"b"}));

  SelectionPruneResult both = pruneSelection({"x"}, {"a"}, {"a", "y"});
  // Dropped selected keys come before dropped partial ones: y is from the selection and x from the
  // partial set, so sorting them would give the wrong order.
  EXPECT_EQ(both.removed.items(), (Keys{"y", "x"}));
}

TEST(SelectionTest, TriStateCountsOnlyVisibleItems) {
  struct Case {
    UuidSet selected, visible;
    SelectionTriState want;
  };
  // Only selected keys that are also visible count. In the third row five keys are selected and
  // three are visible, so comparing sizes would say all; just a and b match, 2 of 3, which is
  // partial. An empty visible set gives none even with a selected.
  const Case cases[] = {
      {{"a"}, {}, SelectionTriState::none},
      {{"z"}, {"a", "b"}, SelectionTriState::none},
      {{"a", "b", "x", "y", "z"}, {"a", "b", "c"}, SelectionTriState::partial},
      {{"a", "b", "c", "x"}, {"a", "b", "c"}, SelectionTriState::all},
  };
  for (const auto& c : cases) EXPECT_EQ(computeSelectionTriState(c.selected, c.visible), c.want);
  // The same function serves integer ids: 1 is selected but not visible and is ignored, while 2
  // covers the whole visible set.
  EXPECT_EQ(computeSelectionTriState(OrderedSet<std::int64_t>{1, 2}, OrderedSet<std::int64_t>{2}),
            SelectionTriState::all);
}

// The threshold is inclusive: 0.5 puts row 1 in and 0.49 keeps row 2 out. Updating row 1 again at
// 0.8 neither lists it twice nor moves it behind row 3.
TEST(SelectionTest, VisibleRowsFollowTheHalfHeightThreshold) {
  VisibleIdSet v;
  v.update(1, 0.5);
  v.update(2, 0.49);
  v.update(3, 1.0);
  v.update(1, 0.8);
  EXPECT_EQ(v.ids().items(), (std::vector<std::int64_t>{1, 3}));
  v.update(1, 0.1);
  EXPECT_EQ(v.ids().items(), (std::vector<std::int64_t>{3}));
  v.update(4, 0.6);
  // The argument is the ids to keep, not the ones to drop: 3 is absent from it and goes, 4 stays,
  // and 9 is not added.
  v.removeMissing({4, 9});
  EXPECT_EQ(v.ids().items(), (std::vector<std::int64_t>{4}));
}

TEST(MultiselectOrderTest, StoredOrdersAreCleanedAndCompleted) {
  const Keys def{"share", "delete", "move", "date", "tag", "assign"};
  struct Case {
    std::optional<std::string> text;
    Keys want;
  };
  // Null, empty, malformed and non-array texts fall back to the default. From an array, known keys
  // are kept at their first occurrence, unknown or non-string entries are dropped, and the
  // remaining defaults follow in default order: tag, tag, bogus, share becomes tag, share, then
  // delete, move, date, assign.
  const Case cases[] = {
      {std::nullopt, def},
      {"", def},
      {"not json", def},
      {R"({"tag":1})", def},
      {R"(["tag","tag","bogus","share"])", {"tag", "share", "delete", "move", "date", "assign"}},
      {R"([3,null,"assign"])", {"assign", "share", "delete", "move", "date", "tag"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMultiselectOrder(c.text), c.want) << c.text.value_or("<none>");

  EXPECT_EQ(promoteToFront(def, "delete"), (Keys{"delete", "share", "move", "date", "tag", "assign"}));
  // A key already in front and a key that isn't in the list both leave the order unchanged; an
  // unknown key is not inserted.
  EXPECT_EQ(promoteToFront(def, "share"), def);
  EXPECT_EQ(promoteToFront(def, "bogus"), def);
  // The first four buttons are visible and the rest overflow, so a list of two has no overflow.
  EXPECT_EQ(visibleMultiselectButtons(def), (Keys{"share", "delete", "move", "date"}));
  EXPECT_EQ(overflowMultiselectButtons(def), (Keys{"tag", "assign"}));
  EXPECT_EQ(visibleMultiselectButtons({"a", "b"}), (Keys{"a", "b"}));
  EXPECT_TRUE(overflowMultiselectButtons({"a", "b"}).empty());
}

TEST(ShuffleTest, FisherYatesDrawsFromTheLastIndexDown) {
  std::vector<size_t> bounds;
  // Always drawing 0 rotates the list: each step swaps the front into place.
  const RandomIndex zero = [&](size_t bound) {
    bounds.push_back(bound);
    return size_t(0);
  };
  const std::vector<int> in{1, 2, 3, 4};
  // Traced with swaps against index 0: 1 2 3 4 becomes 4 2 3 1, then 3 2 4 1, then 2 3 4 1. The
  // bounds 3, 2, 1 are inclusive, and index 0 needs no draw.
  EXPECT_EQ(randomOrder(in, zero), (std::vector<int>{2, 3, 4, 1}));
  EXPECT_EQ(bounds, (std::vector<size_t>{3, 2, 1}));
  EXPECT_EQ(in, (std::vector<int>{1, 2, 3, 4}));

  struct Item {
    int id;
    bool star;
  };
  const std::vector<Item> items{{1, false}, {2, true}, {3, false}, {4, true}, {5, false}};
  // Drawing the bound itself swaps each item with itself, so the only movement left is the split
  // into starred items, 2 and 4, and the others.
  const RandomIndex keep = [](size_t bound) { return bound; };
  auto out = starFirstRandomOrder(items, [](const Item& i) { return i.star; }, keep);
  std::vector<int> ids;
  for (const auto& i : out) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<int>{2, 4, 1, 3, 5}));
  // Without a given source the order is random, so just the size can be checked.
  EXPECT_EQ(starFirstRandomOrder(items, [](const Item& i) { return i.star; }).size(), 5u);
}

TEST(PageStackTest, TheRootStays) {
  PageStack<std::string> s("root");
  // Both calls return false when nothing lies above the root; the root is never popped.
  EXPECT_FALSE(s.resetToRoot());
  EXPECT_FALSE(s.pop());
  EXPECT_EQ(s.current(), "root");
  s.push("a");
  s.push("b");
  EXPECT_EQ(s.current(), "b");
  // Everything above the root is exchanged at once: a and b go, and x, y, z take their place.
  s.replaceDescendants({"x", "y", "z"});
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"root", "x", "y", "z"}));
  EXPECT_TRUE(s.resetToRoot());
  EXPECT_EQ(s.size(), 1u);
}

TEST(SerialQueueTest, StepsRunOneAfterAnotherAndAFailureStaysWithItsCaller) {
  SerialQueue q;
  std::vector<std::string> log;
  Promise<int> first;
  Future<int> a = q.run<int>([&] {
    log.push_back("a");
    return first.future();
  });
  // The return type is spelled out because a body that only throws would be deduced as void.
  Future<int> b = q.run<int>([&]() -> Future<int> {
    log.push_back("b");
    throw std::runtime_error("b broke");
  });
  Future<int> c = q.run<int>([&] {
    log.push_back("c");
    return Future<int>::done(3);
  });
  // The first step starts inside run itself; b and c wait until its future settles.
  EXPECT_EQ(log, std::vector<std::string>{"a"});
  // Rejecting a runs b and c within this call. The exception thrown by b becomes the error of its
  // own future and does not keep c from running.
  first.reject(CoreError::plain("a failed"));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(a.result().error().message, "a failed");
  EXPECT_EQ(b.result().error().message, "b broke");
  EXPECT_EQ(*c.result(), 3);
}

TEST(FlowTest, OnlyTheRunningFlowOwnsItsSteps) {
  EXPECT_FALSE(ownsCurrentFlow("f1", std::nullopt));
  EXPECT_FALSE(ownsCurrentFlow("f1", "f2"));
  EXPECT_TRUE(ownsCurrentFlow("f1", "f1"));
}

}  // namespace
}  // namespace vostrel::app
