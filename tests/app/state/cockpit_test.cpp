/*
 * Checks the cockpit's providers, the carousel interval and the overdue day count. stored() writes
 * a setting straight to the core; the providers read it through the store and then ask the core
 * for counts, lists and stats. Old values can stay at two places on that path: in the container,
 * which keeps what a provider computed, and in the store, which follows the core's settings
 * generation. A test that changes a setting after a first read therefore takes a new container or
 * bumps the generation.
 */
#include <gtest/gtest.h>

#include "app/state/cockpit_providers.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

class CockpitTest : public testing::FacadeFixture {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    backend = std::make_unique<CoreSettingsBackend>(*core);
    store = std::make_unique<SettingsStore>(*backend, [this] { return core->settingsGeneration(); });
    reply("Task.CountMatching", json{{"count", 4}});
    reply("Task.ListFiltered", json::array({testing::taskJson("t1")}));
    reply("Task.CockpitStats", json{{"today", 2}});
  }
  void TearDown() override {
    // Users go before what they use: the providers read the store, and the store was built on the
    // backend.
    container.reset();
    store.reset();
    backend.reset();
    FacadeFixture::TearDown();
  }
  // Binds to the container held at this moment, so call it again after replacing the container.
  CockpitProviders providers() { return cockpitProviders(*container, *core, *store); }
  // A failed ASSERT leaves only this helper; the calling test runs on.
  void stored(const std::string& key, const std::string& value) { ASSERT_TRUE(await(core->setSetting(ctx, key, value))); }

  std::unique_ptr<CoreSettingsBackend> backend;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
};

TEST_F(CockpitTest, SwitchesAreOnUnlessStoredExactlyAsTrue) {
  stored("cockpit_show_trend", "false");
  stored("cockpit_show_workload", "0");
  stored("cockpit_show_tag_dist", "true");
  // The two switches that were never stored come out on, while a stored "0" is off just like
  // "false". Comparing the whole map also catches a missing or an extra switch.
  auto map = await(providers().settings.future());
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, bool>{{"show_today_tasks", true},
                                               {"show_tag_dist", true},
                                               {"show_trend", false},
                                               {"show_ai_calls", true},
                                               {"show_workload", false}}));
}

TEST_F(CockpitTest, AnEmptyReviewParentAsksTheCoreNothing) {
  stored(kReviewParentKey, "");
  auto p = providers();
  // The scripted core would answer 4 and one task, so these results already show that it was not
  // asked. Nullopt also keeps "no parent" apart from a count of 0.
  EXPECT_EQ(*await(p.reviewCount.future()), std::nullopt);
  EXPECT_TRUE(await(p.reviewQueue.future())->empty());
  EXPECT_EQ(calls("Task.CountMatching") + calls("Task.ListFiltered"), 0);
}

TEST_F(CockpitTest, AReviewParentIsCountedAndQueuedAsOpenLeavesUnderIt) {
  stored(kReviewParentKey, "P");
  auto p = providers();
  EXPECT_EQ(*await(p.reviewCount.future()), 4);
  EXPECT_EQ(await(p.reviewQueue.future())->size(), 1u);
  // The scripted answer is the same for any filter, so only the request shows what was asked for.
  // this-> is needed because the new variable already hides the method of the same name in its own
  // initializer.
  const json sent = this->sent("Task.ListFiltered");
  EXPECT_EQ(sent["parent_uuid"], "P") << sent.dump();
  EXPECT_EQ(sent["limit"], 0) << sent.dump();
}

TEST_F(CockpitTest, SavedQueriesAreTrimmedAndBlanksClearThem) {
  struct Case {
    const char* typed;
    std::optional<std::string> read;
  };
  // The order matters: the blank query comes when "周报" is already stored, so ignoring it instead
  // of clearing would be noticed.
  for (const Case& c : {Case{"  周报 ", "周报"}, Case{"   ", std::nullopt}}) {
    ASSERT_TRUE(await(saveReviewTagQuery(*store, c.typed)));
    container = std::make_unique<ProviderContainer>();
    EXPECT_EQ(*await(providers().reviewTagQuery.future()), c.read) << c.typed;
  }
}

TEST_F(CockpitTest, InvalidatingTheDashboardLeavesTheQueuesAlone) {
  stored(kReviewParentKey, "P");
  auto p = providers();
  // The handles live to the end of the test, so all three providers are still watched when the
  // invalidation comes.
  WatchHandle a = p.stats.watch(), b = p.reviewCount.watch(), q = p.reviewQueue.watch();
  ASSERT_TRUE(await(p.reviewQueue.future()));
  ASSERT_TRUE(await(p.reviewCount.future()));
  ASSERT_TRUE(await(p.stats.future()));
  // Read only after all three have answered, so that a first load is not mistaken for a reload.
  const int lists = calls("Task.ListFiltered"), counts = calls("Task.CountMatching"), stats = calls("Task.CockpitStats");
  invalidateCockpitData(*container, *core, *store);
  ASSERT_TRUE(await(p.reviewCount.future()));
  ASSERT_TRUE(await(p.stats.future()));
  EXPECT_EQ(calls("Task.CockpitStats"), stats + 1);
  EXPECT_EQ(calls("Task.CountMatching"), counts + 1);
  EXPECT_EQ(calls("Task.ListFiltered"), lists);
}

TEST_F(CockpitTest, CarouselIntervalSnapsLoadsAndStores) {
  struct Snap {
    std::int64_t in;
    int out;
  };
  // The nearest of 10, 30 and 60 wins, and a tie goes down: 20 lies midway between 10 and 30 and
  // gives 10, 45 gives 30. Values outside the range end at 10 or 60.
  for (const Snap& c : {Snap{0, 10}, Snap{-5, 10}, Snap{20, 10}, Snap{21, 30}, Snap{45, 30}, Snap{46, 60}, Snap{1000, 60}}) {
    EXPECT_EQ(CardCarouselConfig::snapToOption(c.in), c.out) << c.in;
  }
  struct Load {
    const char* stored;
    int seconds;
  };
  for (const Load& c : {Load{"45", 30}, Load{"abc", 30}, Load{"10", 10}, Load{"60", 60}}) {
    stored(kCarouselKey, c.stored);
    // stored() went past the store, so the bump is what makes it read the new value.
    core->bumpSettingsGeneration();
    CardCarouselConfig carousel;
    EXPECT_EQ(*await(carousel.load(*store)), c.seconds) << c.stored;
    EXPECT_EQ(carousel.value(), c.seconds) << c.stored;
  }
  CardCarouselConfig carousel;
  // 50 is nearer to 60 than to 30, and the snapped value is what gets stored.
  ASSERT_TRUE(await(carousel.set(*store, 50)));
  EXPECT_EQ(carousel.value(), 60);
  EXPECT_EQ(*await(store->get(kCarouselKey)), std::optional<std::string>("60"));
  // A failed write is reported and leaves the interval at 60.
  replyError("System.SetSetting", "disk full", "DB_ERROR");
  EXPECT_FALSE(await(carousel.set(*store, 10)));
  EXPECT_EQ(carousel.value(), 60);

  // A failed read, by contrast, is only logged and gives the default of 30, even though 60 was
  // stored.
  replyError("System.GetAllSettings", "busy", "DB_ERROR");
  core->bumpSettingsGeneration();
  EXPECT_EQ(*await(carousel.load(*store)), 30);
  EXPECT_TRUE(logged("[Carousel] 读间隔设置失败，用默认值: "));
}

TEST(OverdueDaysTest, CalendarDaysFromTheDueOrStartDate) {
  const QDate today(2026, 12, 15);
  // Local time, as the days are counted by local calendar date.
  auto at = [](QDate d, QTime t = QTime(0, 0)) { return QDateTime(d, t).toMSecsSinceEpoch(); };
  struct Case {
    const char* name;
    json fields;
    int days;
  };
  // Dates count, not hours: 23:30 yesterday is one day overdue. The result never falls below 1
  // here, even for a due date next week, and the start date serves when there is no due date.
  const Case cases[] = {
      {"due yesterday", {{"due_date", at(today.addDays(-1))}}, 1},
      {"due three days ago", {{"due_date", at(today.addDays(-3))}}, 3},
      {"due late yesterday evening", {{"due_date", at(today.addDays(-1), QTime(23, 30))}}, 1},
      {"due today", {{"due_date", at(today)}}, 1},
      {"due next week", {{"due_date", at(today.addDays(7))}}, 1},
      {"no dates", json::object(), 1},
      {"only a start eight days ago", {{"start_date", at(today.addDays(-8))}}, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overdueDaysOf(Task::fromJson(testing::taskJson("t", c.fields)), today), c.days) << c.name;
  }
}

}  // namespace
}  // namespace vostrel::app
