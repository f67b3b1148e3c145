// Suggested tags shared per task while the call runs, and the pick applied by exact name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/tag_recommendation.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

// Tags are built through fromJson, so the fields given here besides uuid and name are just there
// to make a complete tag.
Tag tag(const std::string& uuid, const std::string& name) {
  return Tag::fromJson(
      json{{"id", 1}, {"uuid", uuid}, {"name", name}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
}

// Stands in for the core behind the service. It writes each call into one list, so a test can
// compare the order across different kinds of calls, and holds the tags that already exist.
struct Core {
  std::vector<std::string> calls;
  // One promise for each generate call, in call order. They stay open until the test resolves or
  // rejects them, which keeps a call running for as long as needed.
  std::vector<Promise<GeneratedTaskTags>> generates;
  std::vector<Tag> tags{tag("g1", "Work"), tag("g2", "急")};
  std::optional<std::string> failCreate;
  // The functions capture this object by pointer, so it has to outlive the services built from
  // them.
  TagRecommendationService::Calls fns() {
    return {
        [this](const TraceContext& ctx, const std::string& uuid, bool regen) {
          EXPECT_EQ(ctx.requestId().size(), 12u);
          calls.push_back("generate " + uuid + (regen ? " again" : ""));
          generates.emplace_back();
          return generates.back().future();
        },
        [this](const TraceContext&) {
          calls.push_back("list");
          return Future<std::vector<Tag>>::done(tags);
        },
        [this](const TraceContext&, const std::string& name) -> Future<Tag> {
          calls.push_back("create " + name);
          // The attempt is already in the list at this point, so a refused create still shows up
          // in calls.
          if (failCreate == name) return Future<Tag>::done(std::unexpected(CoreError::plain("no")));
          return Future<Tag>::done(tag("new-" + name, name));
        },
        [this](const TraceContext&, const std::string& uuid, const std::vector<std::string>& ids) {
          std::string all;
          for (const auto& i : ids) all += " " + i;
          calls.push_back("set " + uuid + all);
          return Future<Unit>::done(ok());
        },
        [this](const TraceContext&, const std::vector<std::string>& ids) {
          calls.push_back("used " + std::to_string(ids.size()));
          return Future<Unit>::done(ok());
        },
    };
  }
};

TEST(TagRecommendationTest, OneCallPerTaskWhileItRuns) {
  Core core;
  // Two separate services on purpose: the running calls are shared between instances, so the
  // request through b joins the one started by a.
  TagRecommendationService a(core.fns()), b(core.fns());
  auto first = a.recommend("t1", false);
  // Asks for a fresh result, but the running call wins: no second generate is sent, and both
  // futures get the same tags.
  auto again = b.recommend("t1", true);  // gets the pending normal result
  EXPECT_EQ(core.calls, std::vector<std::string>{"generate t1"});
  EXPECT_EQ(TagRecommendationService::inflight(), 1u);
  core.generates[0].resolve(GeneratedTaskTags{{"Work", "new"}, "m1"});
  ASSERT_TRUE(first.ready() && again.ready());
  EXPECT_EQ(again.result()->tags, (std::vector<std::string>{"Work", "new"}));
  EXPECT_EQ(TagRecommendationService::inflight(), 0u);

  // The finished call has left the shared table, so this request goes to the core and now carries
  // its regenerate flag.
  auto later = a.recommend("t1", true);
  EXPECT_EQ(core.calls.back(), "generate t1 again");
  core.generates[1].reject(CoreError::plain("model down"));
  EXPECT_FALSE(later.result().has_value());
  // A failure has to clear the entry as well; otherwise later requests for t1 would be tied to a
  // call that has already ended.
  EXPECT_EQ(TagRecommendationService::inflight(), 0u);
}

TEST(TagRecommendationTest, PicksReuseExactNamesAndCreateTheRest) {
  Core core;
  TagRecommendationService s(core.fns());
  // No picks means no calls, not even the list. The tags of the task are left alone rather than
  // cleared.
  ASSERT_TRUE(s.applySelectedTags("t1", {}).result().has_value());
  EXPECT_TRUE(core.calls.empty());

  // Names match by exact case: "work" differs from the existing "Work" and is created, while "急"
  // and "Work" reuse g2 and g1. The ids are set in the order of the picks, not in that of the
  // list.
  ASSERT_TRUE(s.applySelectedTags("t1", {"work", "急", "Work"}).result().has_value());
  EXPECT_EQ(core.calls, (std::vector<std::string>{"list", "create work", "set t1 new-work g2 g1", "used 3"}));

  core.calls.clear();
  core.failCreate = "b";
  auto failed = s.applySelectedTags("t1", {"a", "b", "c"}).result();
  EXPECT_FALSE(failed.has_value());
  // The first refused create ends the run: c isn't tried and no tags are set on the task. The tag
  // "a" has been created by then and is not taken back.
  EXPECT_EQ(core.calls, (std::vector<std::string>{"list", "create a", "create b"}));
}

}  // namespace
}  // namespace vostrel::app
