/*
 * Pins the order of HLCStamp values and their text and JSON forms. Compare takes the milliseconds
 * first, then the counter, then the node as bytes, and the first difference decides, so {1, 9,
 * "z"} comes before {2, 0, "a"} although its counter and node are larger.
 */
#include "core/meta/stamp.h"

#include <gtest/gtest.h>

namespace vostrel::meta {
namespace {

TEST(StampOrder, MillisThenCounterThenNodeBytes) {
  struct Case {
    HLCStamp a, b;
    int want;
  };
  const Case cases[] = {
      {{1, 9, "z"}, {2, 0, "a"}, -1},     {{5, 1, "z"}, {5, 2, "a"}, -1},
      {{5, 2, "Abc"}, {5, 2, "abc"}, -1},                                    // capitals before small letters
      {{5, 2, "ab"}, {5, 2, "abc"}, -1},                                     // a prefix first
      {{5, 2, "abc"}, {5, 2, "abc"}, 0},  {{5, 2, "\xff"}, {5, 2, "a"}, 1},  // bytes compare unsigned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b), c.want) << c.a.String() << " vs " << c.b.String();
    // Swapping the operands must flip the sign, and a tie must stay 0.
    EXPECT_EQ(c.b.Compare(c.a), -c.want) << c.b.String() << " vs " << c.a.String();
  }
}

TEST(HLCStamp, TextAndJsonForms) {
  HLCStamp s{1700000000123, 4, "nodeA1b2"};
  EXPECT_EQ(s.String(), "1700000000123.4.nodeA1b2");
  EXPECT_EQ(model::ToJsonText(s), R"({"ms":1700000000123,"counter":4,"node":"nodeA1b2"})");
  // Keys are found by name, so their order in the text is free.
  auto back = model::FromJsonText<HLCStamp>(R"({"node":"x","counter":2,"ms":9})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (HLCStamp{9, 2, "x"}));
  EXPECT_FALSE(model::FromJsonText<HLCStamp>("[1,2,3]"));
}

}  // namespace
}  // namespace vostrel::meta
