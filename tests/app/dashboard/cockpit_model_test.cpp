// The cockpit's state on the real core: the skeleton, the figures and sections it reads, the
// requests its cards and days send, the review openers, the tick box and its failures.
#include <QDateTime>

#include "app/screens/dashboard/cockpit_model.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace vostrel::app::dashboard_test {

using namespace cockpit;

// Builds the model on the fixture's core and records what its hooks are asked to open or say, so
// tests check requests without any page. The model keeps raw pointers to members of this fixture
// and its hooks capture this, so it must be destroyed first; the tests do that by holding it in a
// local.
class CockpitModelTest : public DashboardFixture {
 protected:
  // Without an argument d.now stays empty. Tests whose result depends on the weekday pass a fixed
  // clock.
  std::unique_ptr<CockpitModel> make(std::function<QDateTime()> now = {}) {
    CockpitDeps d;
    d.container = &container;
    d.core = &core;
    d.settings = &settings;
    d.timers = &timers;
    d.now = std::move(now);
    d.dataRevision = &revision;
    d.hooks.openTasks = [this](const TabFilterRequest& r) { tabs.push_back(r); };
    d.hooks.openSettings = [this](SettingsFocusTarget t) { focus.push_back(t); };
    // The returned future stays pending until a test settles reviewClosed, which separates what
    // happens on opening the review from what happens on its close.
    d.hooks.openReview = [this](const CardSwipeConfig& c) {
      reviews.push_back(c.title);
      return reviewClosed.future();
    };
    // This future is already complete with true, so the detail page counts as closed with a result
    // the moment it opens.
    d.hooks.openTaskDetail = [this](const Task& t) {
      details.push_back(t.uuid());
      return Future<bool>::done(true);
    };
    d.hooks.snack = [this](const QString& text, bool error) { snacks.emplace_back(text, error); };
    return std::make_unique<CockpitModel>(std::move(d));
  }
  // Until the figures, the switches and both counts have answered.
  void settle(CockpitModel& m) {
    // The two review settings are awaited as well as the counts. A failed load also ends the wait,
    // since just the loading flag is tested. On a timeout the ASSERT leaves this helper alone and
    // the calling test runs on.
    CockpitProviders& p = m.providers();
    ASSERT_TRUE(waitUntil([&] {
      return !p.stats.peek().loading && !p.settings.peek().loading && !p.reviewCount.peek().loading &&
             !p.reviewTagCount.peek().loading && !p.reviewParent.peek().loading && !p.reviewTagQuery.peek().loading;
    }));
  }
  // The enum value is the index into the cards, so the two must keep the same order.
  const CardView& card(CockpitModel& m, Card c) { return m.view().cards[static_cast<int>(c)]; }

  ProviderContainer container;
  Observable<std::int64_t> revision{0};
  std::vector<TabFilterRequest> tabs;
  std::vector<SettingsFocusTarget> focus;
  std::vector<QString> reviews;
  std::vector<std::string> details;
  std::vector<std::pair<QString, bool>> snacks;
  Promise<Unit> reviewClosed;
};

TEST_F(CockpitModelTest, ShowsTheSkeletonFirstThenTheCoresFiguresWithTenOfElevenTodayTasks) {
  const Task parent = made("今日截止父项");
  for (int i = 0; i < 11; ++i) made("今天截止的任务" + std::to_string(i), parent.uuid(), at(0, 20));
  auto m = make();
  // Read before anything is awaited, while the requests sent by make() are still open.
  ASSERT_EQ(m->view().mode, CockpitView::Mode::skeleton);
  // Unknown counts read "—": a "0" would pass for a real figure.
  for (Card c : {Card::startingToday, Card::todayDue, Card::spanToday, Card::overdue}) {
    EXPECT_EQ(card(*m, c).value, "—");
  }
  EXPECT_EQ(card(*m, Card::review).value, "—");
  // The tag card has two placeholders: "…" while its answer is pending, and "—" once it is known
  // that no tag query is set.
  EXPECT_EQ(card(*m, Card::reviewTag).value, "…");
  EXPECT_FALSE(m->view().today) << "the skeleton has nothing below the cards";
  EXPECT_EQ(m->island().state(), StatusIslandState::running);

  settle(*m);
  const CockpitView& v = m->view();
  ASSERT_EQ(v.mode, CockpitView::Mode::content);
  EXPECT_GE(card(*m, Card::todayDue).value.toInt(), 11);
  ASSERT_TRUE(v.today);
  ASSERT_EQ(v.today->rows.size(), 5u) << "the core sends its first five";
  EXPECT_FALSE(v.today->more);
  EXPECT_EQ(card(*m, Card::review).value, "—") << "no review parent";
  EXPECT_EQ(card(*m, Card::reviewTag).value, "—");
  EXPECT_EQ(card(*m, Card::review).guide, "点此设置回顾范围");
  EXPECT_EQ(card(*m, Card::reviewTag).guide, "点此设置标签条件");
  // The timers are moved by hand, so the island can leave its running state without a real wait.
  timers.advance(1000);
  EXPECT_EQ(m->island().state(), StatusIslandState::success);
  EXPECT_TRUE(v.aiCalls && v.completion && v.creation && v.workload);

  // Eleven from elsewhere: ten rows and the note.
  nlohmann::json eleven = nlohmann::json::array();
  for (int i = 0; i < 11; ++i) {
    // The core stops at five rows, so the view's own limit of ten can be reached just with a
    // made-up reply. Copying a real row keeps every field a task needs, and the new uuid keeps the
    // eleven apart.
    nlohmann::json t = nlohmann::json::parse(m->view().today->rows[0].toJson().dump());
    t["uuid"] = "today-" + std::to_string(i);
    eleven.push_back(t);
  }
  // setValue puts a reply straight into the provider and the view follows at once, so no settle is
  // needed before the checks.
  m->providers().stats.setValue(nlohmann::json{{"today_tasks", eleven}});
  EXPECT_EQ(m->view().today->rows.size(), 10u);
  EXPECT_TRUE(m->view().today->more);
}

TEST_F(CockpitModelTest, FiguresStillOnTheirWayKeepTheSkeletonAndAZeroIsShownOnlyWhenTheCoreSaidIt) {
  auto m = make();
  // The switches answer first; the figures have not come yet.
  m->providers().settings.setValue({});
  EXPECT_EQ(m->view().mode, CockpitView::Mode::skeleton);
  EXPECT_FALSE(m->view().today) << "no empty today section while the figures load";
  EXPECT_EQ(card(*m, Card::overdue).value, "—");
  m->longPressCard(Card::overdue);
  EXPECT_TRUE(snacks.empty()) << "an unknown count is not \"no overdue tasks\"";

  m->providers().stats.setValue(nlohmann::json{{"overdue_count", 0}, {"today_todo", 2}});
  ASSERT_EQ(m->view().mode, CockpitView::Mode::content);
  EXPECT_EQ(card(*m, Card::overdue).value, "0");
  EXPECT_EQ(card(*m, Card::todayDue).value, "2");
  EXPECT_EQ(card(*m, Card::startingToday).value, "0") << "a missing key of a real answer reads 0";
  // The same hold that was silent before now speaks, because the 0 comes from a reply.
  m->longPressCard(Card::overdue);
  ASSERT_EQ(snacks.size(), 1u);
  EXPECT_EQ(snacks[0].first, "当前没有逾期任务");
  // The core's own answers are still on their way: they land before the fixture goes.
  settle(*m);
  auto primed = settings.get("cockpit_show_trend");
  ASSERT_TRUE(waitUntil([&] { return primed.ready(); }));
}

TEST_F(CockpitModelTest, CardsAndPastDaysOpenTheTasksTabWithTheirFilter) {
  // A Wednesday: this week's Thursday to Sunday lie ahead.
  const QDateTime wednesday(QDate(2026, 12, 16), QTime(15, 0));
  auto m = make([wednesday] { return wednesday; });
  settle(*m);
  // The clock says 15:00, but the filters carry the start of the day.
  const QDateTime midnight(wednesday.date(), QTime(0, 0));
  for (Card c : {Card::startingToday, Card::todayDue, Card::spanToday, Card::overdue}) m->tapCard(c);
  ASSERT_EQ(tabs.size(), 4u);
  EXPECT_EQ(tabs[0].dateFilter, (DateFilter{"start_date_on", midnight}));
  EXPECT_EQ(tabs[1].filter, "today");
  EXPECT_EQ(tabs[2].dateFilter, (DateFilter{"span_contains", midnight}));
  EXPECT_EQ(tabs[3].filter, "overdue");
  for (const auto& r : tabs) EXPECT_TRUE(r.leafOnly);

  const WeekChartView& trend = *m->view().completion;
  // Row 0 is last week and row 1 this week, with Monday as column 0, so Wednesday is rows[1][2].
  EXPECT_TRUE(trend.rows[1][2].today);
  for (int col = 3; col < 7; ++col) {
    EXPECT_TRUE(trend.rows[1][col].future && !trend.rows[1][col].tappable) << col;
  }
  for (int col = 0; col < 7; ++col) EXPECT_TRUE(trend.rows[0][col].tappable) << col;
  EXPECT_FALSE(m->view().aiCalls->rows[0][0].tappable) << "the AI chart never filters";
  tabs.clear();
  // A day index is row * 7 + column, counted from last Monday, 7 December: 11 is row 1, column 4,
  // Friday the 18th. This tap and the AI one send nothing, which is why five taps leave three
  // requests.
  m->tapDay(WeekChart::completion, 11);  // Friday ahead
  m->tapDay(WeekChart::aiCalls, 2);
  m->tapDay(WeekChart::creation, 0);     // last Monday
  m->tapDay(WeekChart::completion, 9);   // today
  // The workload chart looks ahead, so its coming days can be tapped: 7 December plus 16 days is
  // the 23rd.
  m->tapWorkloadDay(16);                 // next Wednesday
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].dateFilter, (DateFilter{"created_on", QDateTime(QDate(2026, 12, 7), QTime(0, 0))}));
  EXPECT_EQ(tabs[1].dateFilter, (DateFilter{"completed_on", midnight}));
  EXPECT_EQ(tabs[2].dateFilter, (DateFilter{"span_contains", QDateTime(QDate(2026, 12, 23), QTime(0, 0))}));
}

TEST_F(CockpitModelTest, ReviewCardsWithoutSettingsSendTheUserToTheSettingsAndSayWhy) {
  auto m = make();
  settle(*m);
  m->tapCard(Card::review);
  m->tapCard(Card::reviewTag);
  m->longPressCard(Card::review);
  m->longPressCard(Card::reviewTag);
  // Four gestures give two focus requests and two snacks: a tap opens the settings at the missing
  // entry, while a hold stays on the page and explains.
  EXPECT_EQ(focus, (std::vector{SettingsFocusTarget::reviewParent, SettingsFocusTarget::reviewTagQuery}));
  ASSERT_EQ(snacks.size(), 2u);
  EXPECT_EQ(snacks[0].first, "先在设置里选择要回顾的父节点");
  EXPECT_EQ(snacks[1].first, "先在设置里设置标签筛选条件");
  EXPECT_TRUE(reviews.empty());
  EXPECT_TRUE(tabs.empty());
}

TEST_F(CockpitModelTest, AReviewParentDrillsInCountsItsLeavesAndOpensTheReviewOnlyWithSomething) {
  const Task parent = made("回顾父项");
  const Task finished = made("已完成的子项", parent.uuid());
  StartedCore::value(tasks.updateTaskStatus(TraceContext::create(), finished.uuid(), TaskStatus::done));
  // Stored before make() so that the model's first read already finds the parent.
  store(kReviewParentKey, parent.uuid());
  auto m = make();
  settle(*m);
  // With a parent set the card shows a real count, so "0" replaces "—" and the guide text goes.
  // The one child is done and does not count.
  EXPECT_EQ(card(*m, Card::review).value, "0");
  EXPECT_TRUE(card(*m, Card::review).guide.isEmpty());
  m->tapCard(Card::review);
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].parentUUID, parent.uuid());
  // Drilling into a parent leaves leafOnly off, unlike the requests of the four date cards.
  EXPECT_FALSE(tabs[0].leafOnly);
  m->longPressCard(Card::review);
  ASSERT_EQ(snacks.size(), 1u);
  EXPECT_EQ(snacks[0].first, "当前没有待回顾的任务");

  made("待回顾的子项", parent.uuid());
  // The task was written directly through the core, so the model has to be told to count again.
  m->providers().reviewCount.invalidate();
  settle(*m);
  EXPECT_EQ(card(*m, Card::review).value, "1");
  m->longPressCard(Card::review);
  // The review opens after an asynchronous step, hence the wait. The overdue review, tested below,
  // is already open when its hold returns.
  ASSERT_TRUE(waitUntil([&] { return !reviews.empty(); }));
  EXPECT_EQ(reviews[0], "回顾任务");
  // A provider's generation rises with each reload. Both numbers are taken while the review is
  // still open, so a rise can be put down to its close.
  const int stats = m->providers().stats.generation();
  const int count = m->providers().reviewCount.generation();
  reviewClosed.settle(ok());
  EXPECT_GT(m->providers().stats.generation(), stats) << "the figures reload after the review";
  EXPECT_GT(m->providers().reviewCount.generation(), count);
}

TEST_F(CockpitModelTest, OverdueHoldNeedsOverdueTasksWhileItsTapAlwaysFilters) {
  auto m = make();
  settle(*m);
  m->providers().stats.setValue(nlohmann::json{{"overdue_count", 0}});
  m->longPressCard(Card::overdue);
  // A tap filters even at a count of 0; just the hold depends on the count.
  m->tapCard(Card::overdue);
  ASSERT_EQ(snacks.size(), 1u);
  EXPECT_EQ(snacks[0].first, "当前没有逾期任务");
  EXPECT_TRUE(reviews.empty());
  ASSERT_EQ(tabs.size(), 1u);
  m->providers().stats.setValue(nlohmann::json{{"overdue_count", 2}});
  m->longPressCard(Card::overdue);
  ASSERT_EQ(reviews, std::vector<QString>{"逾期挑选"});
  EXPECT_TRUE(m->overdueConfig().showOverdueDays);
  EXPECT_FALSE(m->reviewConfig().showOverdueDays);
}

TEST_F(CockpitModelTest, SectionsFollowTheSwitchesAndTheFiguresOfTheReply) {
  // "1" looks like a yes but is not the text "true", so this switch counts as off and hides both
  // trend charts.
  store("cockpit_show_trend", "1");
  store("cockpit_show_today_tasks", "true");
  auto m = make();
  settle(*m);
  m->providers().stats.setValue(nlohmann::json::parse(R"({
    "today_tasks": [], "ai_pk_percentile": 30,
    "tag_distribution": {"甲": 5, "乙": 4, "丙": 3, "丁": 2, "戊": 1},
    "future_workload": {"3": 10.01}
  })"));
  const CockpitView& v = m->view();
  EXPECT_FALSE(v.completion) << "only \"true\" switches on";
  EXPECT_FALSE(v.creation);
  ASSERT_TRUE(v.today);
  EXPECT_TRUE(v.today->rows.empty()) << "\"今日无截止任务\"";
  ASSERT_TRUE(v.ring);
  // The counts 2 and 1 fall outside the top three and merge into the last entry, while the total
  // still covers all five: 5 + 4 + 3 + 2 + 1 = 15.
  EXPECT_EQ(v.ring->back().label, "其它");
  EXPECT_EQ(v.ringTotal, 15);
  ASSERT_TRUE(v.badge);
  EXPECT_EQ(v.badge->label, "活跃用户");
  EXPECT_TRUE(workloadOverloaded(*v.workload));

  // A new reply replaces the old one whole, so the percentile of 30 does not linger and the badge
  // goes too.
  m->providers().stats.setValue(nlohmann::json{{"tag_distribution", nlohmann::json::object()}});
  EXPECT_FALSE(m->view().ring) << "no tags, no ring";
  EXPECT_FALSE(m->view().badge) << "-1 when absent";
}

TEST_F(CockpitModelTest, AFailedLoadShowsOnlyTheErrorUntilThereIsAValueThenKeepsTheOldFigures) {
  // The flag is shared because the container, a fixture member, outlives this test body and keeps
  // the lambdas that read it.
  auto fail = std::make_shared<bool>(true);
  // Registering the provider under this name before make() is what gives the model this loader
  // instead of the one that asks the core.
  container.get<AsyncProvider<nlohmann::json>>("cockpitStats", [fail] {
    return std::make_unique<AsyncProvider<nlohmann::json>>([fail]() -> Future<nlohmann::json> {
      if (*fail) return Future<nlohmann::json>::done(std::unexpected(CoreError::plain("数据库已锁定")));
      return Future<nlohmann::json>::done(nlohmann::json{{"overdue_count", 4}});
    });
  });
  auto m = make();
  settle(*m);
  EXPECT_EQ(m->view().mode, CockpitView::Mode::failed);
  EXPECT_EQ(m->view().failedText, "加载失败: 数据库已锁定");
  timers.advance(1000);
  EXPECT_EQ(m->island().state(), StatusIslandState::error);

  *fail = false;
  // refresh() loads again through the same provider, and the flag is now down, so the error gives
  // way to content.
  m->refresh();
  settle(*m);
  ASSERT_EQ(m->view().mode, CockpitView::Mode::content);
  EXPECT_EQ(card(*m, Card::overdue).value, "4");
  *fail = true;
  // The model watches this counter, so a change reloads the figures without a call to refresh().
  revision.set(1);  // sync moved data
  settle(*m);
  EXPECT_EQ(m->view().mode, CockpitView::Mode::content);
  EXPECT_EQ(card(*m, Card::overdue).value, "4") << "the old figures stay";
  timers.advance(1000);
  // With the old figures still on screen, the island is what reports the failed reload.
  EXPECT_EQ(m->island().state(), StatusIslandState::error);
}

TEST_F(CockpitModelTest, TheTickBoxWritesTheStatusAndReloadsAndAFailureOnlySays) {
  const Task t = made("打勾的今日任务", std::nullopt, at(0, 21));
  auto m = make();
  settle(*m);
  const int before = m->providers().stats.generation();
  m->toggleDone(t);
  // The write finishes later and the reload follows it, so a higher generation means the status
  // has already been stored.
  ASSERT_TRUE(waitUntil([&] { return m->providers().stats.generation() > before; }));
  EXPECT_EQ(reread(t).status(), TaskStatus::done);
  settle(*m);
  m->toggleDone(reread(t));
  ASSERT_TRUE(waitUntil([&] { return reread(t).status() == TaskStatus::todo; }));

  const Task gone = made("被删掉的今日任务", std::nullopt, at(0, 21));
  // Deleted directly through the core while the test keeps its copy, as when a row on screen no
  // longer exists.
  StartedCore::value(batch.batchDelete(TraceContext::create(), {gone.uuid()}));
  settle(*m);
  const int generation = m->providers().stats.generation();
  m->toggleDone(gone);
  ASSERT_TRUE(waitUntil([&] { return !snacks.empty(); }));
  EXPECT_TRUE(snacks[0].first.startsWith("更新失败: ")) << snacks[0].first.toStdString();
  // The second value of a snack is its error flag.
  EXPECT_TRUE(snacks[0].second);
  EXPECT_EQ(m->providers().stats.generation(), generation) << "no reload after a failed write";

  m->openTask(t);
  EXPECT_EQ(details, std::vector<std::string>{t.uuid()});
  // Opening the detail page reloads even though nothing was changed there: the hook's true result
  // is enough.
  EXPECT_GT(m->providers().stats.generation(), generation) << "the detail page came back with a result";
}

}  // namespace vostrel::app::dashboard_test
