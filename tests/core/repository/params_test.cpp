/*
 * Checks that option lists fold into their config structs in order, with defaults for whatever is
 * left unset, and that the parameter structs keep their JSON keys, key order and values. Both
 * tests work on plain values and need no database.
 */
#include "core/repository/params.h"

#include <gtest/gtest.h>

namespace vostrel::repository {
namespace {

const base::Ctx kCtx;

TEST(RepositoryParams, OptionsAndLimits) {
  struct Case {
    int64_t limit;
    int64_t want;
  };
  // Zero and negative limits both fall back to 16, while 3 passes through unchanged; options built
  // with no limit at all take the same fallback below.
  for (const Case c : {Case{0, 16}, Case{-5, 16}, Case{3, 3}}) {
    const TagQueryOption opts[] = {WithLimit(c.limit)};
    EXPECT_EQ(ApplyTagQueryOptions(opts).EffectiveLimit(kCtx), c.want) << c.limit;
  }
  EXPECT_EQ(TagQueryOptions{}.EffectiveLimit(kCtx), 16);

  const TaskWriteOption write[] = {LinkPredecessor("a"), DeferDisplayID(), LinkPredecessor("b")};
  const TaskWriteConfig cfg = ApplyTaskWriteOptions(write);
  EXPECT_TRUE(cfg.DeferDisplayID);
  EXPECT_EQ(cfg.LinkPredecessorUUID, "b");  // applied in order
  EXPECT_FALSE(ApplyTaskWriteOptions({}).LinkPredecessorUUID.has_value());
}

TEST(RepositoryParams, FilteredListJsonKeys) {
  auto p = model::FromJsonText<FilteredTaskParams>(
      R"({"period":"today","show_todo":true,"limit":20,"sort_by":"due","completed_on_date":1710028800000,"unknown":1})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Period, "today");
  EXPECT_TRUE(p->ShowTodo);
  EXPECT_EQ(p->Limit, 20);
  EXPECT_EQ(p->CompletedOnDate, 1710028800000);
  const auto j = model::OJson::parse(model::ToJsonText(*p));
  // The input names five known keys and an unknown one that is ignored, yet the output has 25:
  // fields that were not given are written too.
  EXPECT_EQ(j.size(), 25u);
  EXPECT_EQ(j.begin().key(), "period");
  EXPECT_EQ((--j.end()).key(), "start_date_on_date");

  // Eleven different numbers make a swapped pair of fields visible, which equal values would hide.
  const std::string tc = model::ToJsonText(TimeContext{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  EXPECT_EQ(tc, R"({"now_unix":1,"start_of_today":2,"end_of_today":3,"monday_start":4,"month_start":5,"month_end":6,)"
                R"("quarter_start":7,"quarter_end":8,"year_start":9,"year_end":10,"three_years_end":11})");
  EXPECT_EQ(model::FromJsonText<TimeContext>(tc)->ThreeYearsEnd, 11);
}

}  // namespace
}  // namespace vostrel::repository
