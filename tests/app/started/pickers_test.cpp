// The task, teammate and root pickers and the tip banner's snooze on the real core: searches,
// pages, teammates, workloads, identities and settings are the core's own. Replies can be held
// back to deliver them out of order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <deque>

#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/state/settings_store.h"
#include "app/ui/snackbar.h"
#include "app/widgets/root_picker.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/teammate_picker.h"
#include "app/widgets/tip_banner.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::pickers_test {

using testing::StartedCore;
using testing::waitUntil;

// Keeps the order and any duplicates of the input, so a caller can compare the order as it stands
// or sort first when only the set matters.
std::vector<std::string> uuidsOf(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const Task& t : tasks) out.push_back(t.uuid());
  return out;
}

// Widgets given to deleteLater() are not removed by processEvents() alone, so their DeferredDelete
// events are sent by hand. Without the second call a closed sheet or a replaced card could still
// turn up in findChildren().
void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every test gets a new window and new timers but the same core, so tasks, teammates and settings
// made by one test are still there for the next. Tests therefore search for words of their own
// instead of counting everything.
class StartedPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(420, 900);
    window.show();
    // The host keeps a static pointer to a member of this fixture. TearDown clears it before the
    // member is destroyed, or the next user of the host would follow a dangling pointer.
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override { SnackBarHost::setTimers(nullptr); }

  // Waits for the core's answer, so the task exists once this returns and a search started
  // afterwards can find it.
  Task made(const std::string& title, std::optional<double> points = std::nullopt) {
    NewTask t;
    t.title = title;
    t.points = points;
    return StartedCore::value(tasks.createTask(TraceContext::create(), t));
  }
  // Settles first, then takes the first widget of that name that is not hidden. isHidden() looks
  // at the widget's own state, so a child of a hidden parent still counts as found; null means
  // there is none or each one is hidden.
  QWidget* find(const QString& name) {
    settle();
    for (QWidget* w : window.findChildren<QWidget*>(name)) {
      if (!w->isHidden()) return w;
    }
    return nullptr;
  }
  // Asks for isVisible(), since a dialog that was closed but not yet deleted is still a child of
  // the window.
  QDialog* dialog(const char* name) {
    settle();
    for (QDialog* d : window.findChildren<QDialog*>(name)) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }

  // Declared before the window because members are destroyed in reverse order: the window's child
  // sheets hold a pointer to these timers and have to go first.
  testing::ManualTimers timers;
  QWidget window;
  CoreService& core = StartedCore::get();
  TaskFacade tasks{core};
  TagFacade people{core};
  SystemFacade system{core};
};

// --- task picker

class StartedTaskPickerTest : public StartedPickerTest {
 protected:
  // The real search, each reply held until the test releases it when `hold` is set.
  TaskPickerApi api() {
    // Two copies are needed: the search in `api` is replaced, while `real` keeps the original for
    // the replacement to call. The lambda captures it by value because it runs long after this
    // function has returned.
    TaskPickerApi real = TaskPickerApi::of(tasks);
    TaskPickerApi api = real;
    api.search = [this, real](const TraceContext& ctx, const std::string& text, int limit, int offset) {
      // Logged before the hold is looked at, so held and direct searches both count. The second
      // page of kWord is logged as the word followed by "@10".
      calls.push_back(text + "@" + std::to_string(offset));
      if (!hold) return real.search(ctx, text, limit, offset);
      Promise<std::vector<Task>> later;
      // The real search starts at once even when held; only its delivery waits. The stored promise
      // and the future returned below belong together, so settling the one answers the picker.
      held.push_back({later, real.search(ctx, text, limit, offset)});
      return later.future();
    };
    return api;
  }
  // At least one task that is not excluded must exist before this is called, or the wait for the
  // recent tasks fails. That wait is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  TaskPickerSheet* open(TaskPickerOptions o) {
    o.api = api();
    o.timers = &timers;
    result = TaskPickerSheet::show(&window, std::move(o));
    settle();
    auto* picker = window.findChild<TaskPickerSheet*>("taskPicker");
    // The recent tasks come first, before anything is searched.
    EXPECT_TRUE(waitUntil([&] { return !picker->recents().empty(); }));
    return picker;
  }
  // Only for use while `hold` is false: a held search stays in the searching state until the test
  // releases it, and the wait would run out. A failed ASSERT leaves this helper only, not the
  // calling test.
  void searchFor(TaskPickerSheet* picker, const std::string& text) {
    picker->queryChanged(QString::fromStdString(text));
    ASSERT_TRUE(waitUntil([&] { return !picker->searching(); }));
  }
  // When the picker has nothing more to load, loadingMore() is already false and this returns at
  // once, so it can also be used to show that no further search is sent.
  void more(TaskPickerSheet* picker) {
    picker->loadMore();
    ASSERT_TRUE(waitUntil([&] { return !picker->loadingMore(); }));
  }
  // 25 tasks that only the word `word` finds, made once per program.
  const std::vector<Task>& matches() {
    // The first test to call this creates the tasks through its own fixture; later tests reuse
    // them, which works because the core outlives each fixture. Creating them per test would leave
    // 50 matches after two tests and break the page counts.
    static std::vector<Task> made25 = [this] {
      std::vector<Task> out;
      for (int i = 1; i <= 25; ++i) out.push_back(made(std::string(kWord) + " " + std::to_string(i)));
      return out;
    }();
    return made25;
  }

  struct Held {
    Promise<std::vector<Task>> later;
    Future<std::vector<Task>> real;
    // Waits for the real reply and passes on the whole result, so a failed search reaches the
    // picker as a failure too.
    void release() { later.settle(StartedCore::wait(real)); }
  };
  static constexpr const char* kWord = "琥珀拣选";
  bool hold = false;
  // Filled in the order the searches were sent while `hold` was true. A test picks an index to
  // release, which is how replies are made to arrive out of order.
  std::deque<Held> held;
  std::vector<std::string> calls;
  Future<std::optional<Task>> result;
};

// The 25 matches arrive as 10, 10 and 5. A full page means there may be more and a short one ends
// the paging; the offset is the start of the last page loaded, so it goes 0, 10, 20.
TEST_F(StartedTaskPickerTest, PagesOfTenKeepPagingUntilAShortPage) {
  const auto& all = matches();
  auto* picker = open({});
  searchFor(picker, kWord);
  EXPECT_EQ(picker->candidates().size(), 10u);
  EXPECT_TRUE(picker->hasMore());
  EXPECT_EQ(picker->offset(), 0);
  more(picker);
  EXPECT_EQ(picker->candidates().size(), 20u);
  EXPECT_TRUE(picker->hasMore());
  more(picker);
  EXPECT_EQ(picker->candidates().size(), 25u);
  EXPECT_FALSE(picker->hasMore()) << "a page of 5 ends the paging";
  EXPECT_EQ(picker->offset(), 20);
  // A fourth request after the short page must not reach the core: the log below still holds three
  // searches.
  more(picker);
  EXPECT_EQ(calls, (std::vector<std::string>{std::string(kWord) + "@0", std::string(kWord) + "@10",
                                             std::string(kWord) + "@20"}));
  // Every one of the 25 once, in the core's order.
  std::vector<std::string> got = uuidsOf(picker->candidates()), want = uuidsOf(all);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // Picking one hides the list and confirms it.
  const Task chosen = picker->candidates()[3];
  // Selecting alone does not finish the sheet; the result is ready only after the confirm button
  // is clicked. It is checked without waiting because the click settles it directly.
  picker->selectTarget(chosen);
  EXPECT_EQ(find("pickerList"), nullptr);
  qobject_cast<QPushButton*>(find("pickerConfirm"))->click();
  ASSERT_TRUE(result.ready());
  EXPECT_EQ((*result.result())->uuid(), chosen.uuid());
}

TEST_F(StartedTaskPickerTest, APageWhollyExcludedAddsNothingButStillMovesTheOffset) {
  (void)matches();
  // The second page as the core orders it, all of it excluded.
  const auto second = StartedCore::value(tasks.searchTasks(TraceContext::create(), kWord, 10, 10));
  ASSERT_EQ(second.size(), 10u);
  TaskPickerOptions o;
  o.excludedUUIDs = uuidsOf(second);
  auto* picker = open(o);
  for (const Task& t : picker->recents()) {
    EXPECT_EQ(std::count(o.excludedUUIDs.begin(), o.excludedUUIDs.end(), t.uuid()), 0) << t.title();
  }
  searchFor(picker, kWord);
  ASSERT_EQ(picker->candidates().size(), 10u);
  more(picker);
  // Ten tasks were fetched and none kept, so the list stays at 10. The offset still moves to 10
  // and hasMore() goes by the ten fetched; judged by the tasks kept, the paging would stop here
  // and the last five would never load.
  EXPECT_EQ(picker->candidates().size(), 10u);
  EXPECT_EQ(picker->offset(), 10);
  EXPECT_TRUE(picker->hasMore());
  more(picker);
  // The third page brings the remaining 5, all allowed: 10 + 0 + 5 = 15, and as a short page it
  // ends the paging.
  EXPECT_EQ(picker->candidates().size(), 15u);
  EXPECT_EQ(picker->offset(), 20);
  EXPECT_FALSE(picker->hasMore());
}

TEST_F(StartedTaskPickerTest, AnOlderSearchAnsweredLateIsDropped) {
  (void)matches();
  const Task lone = made("珊瑚独苗");
  auto* picker = open({});
  // Set only after the picker is open, so the deque starts with the first query below: held[0] is
  // the search for kWord and held[1] the one for the single task.
  hold = true;
  picker->queryChanged(QString::fromUtf8(kWord));
  picker->queryChanged(QStringLiteral("珊瑚独苗"));
  // Checked with no wait in between: each query change sends its search straight away.
  ASSERT_EQ(held.size(), 2u);
  held[1].release();
  ASSERT_TRUE(waitUntil([&] { return !picker->searching(); }));
  EXPECT_EQ(uuidsOf(picker->candidates()), std::vector<std::string>{lone.uuid()});
  EXPECT_FALSE(picker->hasMore());
  held[0].release();  // the 25 of the first search, now stale
  settle();
  // Had the late reply been taken, its full first page would have replaced the single task and
  // turned hasMore() on again.
  EXPECT_EQ(uuidsOf(picker->candidates()), std::vector<std::string>{lone.uuid()});
  EXPECT_FALSE(picker->hasMore());

  // A page of the old query still loading when the query changes is not appended either.
  hold = false;
  // A completed search with a full first page is needed here, because loadMore() sends nothing
  // when there is no further page.
  searchFor(picker, kWord);
  hold = true;
  picker->loadMore();
  picker->queryChanged(QStringLiteral("珊瑚独苗"));
  // held[2] is the second page of kWord and held[3] the new search. The new one is released first,
  // so the old page arrives when the list already belongs to another query.
  ASSERT_EQ(held.size(), 4u);
  held[3].release();
  held[2].release();
  // Both flags are awaited: the dropped page must also end its loading state, or the picker could
  // not page again.
  ASSERT_TRUE(waitUntil([&] { return !picker->searching() && !picker->loadingMore(); }));
  EXPECT_EQ(uuidsOf(picker->candidates()), std::vector<std::string>{lone.uuid()});
}

// --- teammate picker

class StartedTeammatePickerTest : public StartedPickerTest {
 protected:
  // The cards depend on the teammate list, which loads asynchronously. The sheet is returned only
  // once the provider has a value and a further settle() has let the sheet take it in.
  TeammatePickerSheet* open() {
    TeammatePickerOptions o;
    o.teammates = &team;
    // Both callbacks only record and forward, so a test can tell a teammate that was picked from
    // one that was created.
    o.onSelected = [this](const Teammate& t) { picked.push_back(t.uuid()); };
    o.createTeammate = [this](const std::string& name) {
      created.push_back(name);
      return people.createTeammate(TraceContext::create(), name);
    };
    o.invalidateTeammates = [this] { team.invalidate(); };
    o.readSetting = settings.reader();
    o.writeSetting = settings.writer();
    o.timers = &timers;
    result = TeammatePickerSheet::show(&window, o);
    settle();
    auto* sheet = window.findChild<TeammatePickerSheet*>("teammatePicker");
    EXPECT_TRUE(waitUntil([&] { return team.peek().hasValue(); }));
    settle();
    return sheet;
  }
  Teammate mate(const std::string& name) {
    return StartedCore::value(people.createTeammate(TraceContext::create(), name));
  }

  CoreSettingsBackend backend{core};
  SettingsStore settings{backend, [this] { return core.settingsGeneration(); }};
  // Each load asks the core again, so after invalidate() the list contains a teammate created in
  // the meantime.
  AsyncProvider<std::vector<Teammate>> team{[this] { return people.listTeammates(TraceContext::create()); }};
  std::vector<std::string> picked, created;
  Future<std::optional<std::string>> result;
};

TEST_F(StartedTeammatePickerTest, CardsShowTheCoresWorkloadAndAnExactNameIsPickedNotCreated) {
  const Teammate amber = mate("Amber Lin");
  const Teammate idle = mate("闲着的同事");
  for (int i = 0; i < 2; ++i) {
    // Two tasks of 0.5 points each give the card text "2 · 1.0": the number of tasks, then the sum
    // of their points. The teammate without tasks gets a fixed text instead of zeros.
    const Task t = made("琥珀的活 " + std::to_string(i), 0.5);
    (void)StartedCore::value(people.setTaskAssignee(TraceContext::create(), t.uuid(), amber.uuid()));
  }
  auto* sheet = open();
  QWidget* card = find(QStringLiteral("teammate_cell_%1").arg(QString::fromStdString(amber.uuid())));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->accessibleDescription(), QStringLiteral("2 · 1.0"));
  EXPECT_EQ(find(QStringLiteral("teammate_cell_%1").arg(QString::fromStdString(idle.uuid())))->accessibleDescription(),
            QStringLiteral("未分配"));

  // Trimmed and in another case it is still the same teammate.
  sheet->input()->setText(QStringLiteral("  amber lin "));
  // No create button is offered for a name that already exists, and Return picks the match. The
  // empty `created` list below shows that the core was not asked for a second teammate.
  EXPECT_EQ(find("teammate_create_capsule"), nullptr);
  QTest::keyClick(sheet->input(), Qt::Key_Return);
  EXPECT_EQ(picked, std::vector<std::string>{amber.uuid()});
  EXPECT_TRUE(created.empty());

  // A new name is created by the core, the list reloads with it and it is picked.
  sheet->input()->setText(QStringLiteral("珊瑚新人 "));
  // The trailing space is gone both from the button's text and from the name sent to the core.
  auto* create = qobject_cast<QPushButton*>(find("teammate_create_capsule"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->text(), QStringLiteral("+ 创建「珊瑚新人」"));
  create->click();
  // The pick comes only after the core has answered with the new uuid. picked[0] is still the
  // earlier teammate, so the new one is picked[1].
  ASSERT_TRUE(waitUntil([&] { return picked.size() == 2; }));
  EXPECT_EQ(created, std::vector<std::string>{"珊瑚新人"});
  // hasValue() is not enough, since the provider may keep its old list while it reloads; `loading`
  // has to be false as well before the new name can be expected.
  ASSERT_TRUE(waitUntil([&] { return team.peek().hasValue() && !team.peek().loading; }));
  const auto& listed = *team.peek().value;
  auto it = std::find_if(listed.begin(), listed.end(), [&](const Teammate& t) { return t.uuid() == picked[1]; });
  ASSERT_NE(it, listed.end());
  EXPECT_EQ(it->nickname(), "珊瑚新人");
  EXPECT_NE(find(QStringLiteral("teammate_cell_%1").arg(QString::fromStdString(picked[1]))), nullptr);
  // Done answers with the teammate picked last, not the first one.
  qobject_cast<QPushButton*>(find("teammateDone"))->click();
  ASSERT_TRUE(result.ready());
  EXPECT_EQ(*result.result(), std::optional<std::string>(picked[1]));
}

TEST_F(StartedTeammatePickerTest, ProfileSavesAreCheckedBeforeTheCoreStoresThem) {
  const Teammate owner = mate("邮箱主人");
  const Teammate editing = mate("要改名的人");
  (void)StartedCore::value(
      people.updateTeammate(TraceContext::create(), owner.uuid(), "owner@vostrel.test", owner.nickname(), ""));
  // Read after the owner's address is stored, because the check for a used e-mail compares against
  // this list and takes the owner's name for its message from it.
  const auto listed = StartedCore::value(people.listTeammates(TraceContext::create()));
  // Handed over as a callback, so the core is reached only if the checks pass; the unchanged
  // nickname after the first two cases shows that it was not called.
  auto update = [this](const TeammateProfile& p) {
    return people.updateTeammate(TraceContext::create(), p.uuid, p.email, p.nickname, p.phone);
  };
  // Each of these characters takes three bytes in UTF-8, so twenty make 60 bytes. The limit must
  // count characters, or the last case would be refused.
  const QString twenty(20, QChar(0x7425));
  struct Case {
    const char* name;
    TeammateProfile profile;
    std::optional<std::string> answer;
    std::string stored;  // the nickname the core holds afterwards
  };
  // The order matters because the cases share one teammate: both refusals come first and expect
  // the original name, and only the last one changes it. An empty answer means saved; a text is
  // the reason for the refusal.
  const Case cases[] = {
      {"21 characters",
       {editing.uuid(), "", (twenty + QChar(0x7425)).toStdString(), ""},
       "名字最多 20 个字符",
       "要改名的人"},
      {"another's e-mail",
       {editing.uuid(), "owner@vostrel.test", "新名字", ""},
       "该邮箱已被「邮箱主人」使用",
       "要改名的人"},
      {"20 characters",
       {editing.uuid(), " mine@vostrel.test ", " " + twenty.toStdString() + " ", ""},
       std::nullopt,
       twenty.toStdString()},
  };
  for (const Case& c : cases) {
    auto answer = StartedCore::wait(saveTeammateProfile(c.profile, listed, update));
    // A refused profile is still a successful result that carries a message. An error here would
    // mean that the call itself failed.
    ASSERT_TRUE(answer) << c.name << " " << answer.error().text();
    EXPECT_EQ(*answer, c.answer) << c.name;
    const auto now = StartedCore::value(people.listTeammates(TraceContext::create()));
    auto it = std::find_if(now.begin(), now.end(), [&](const Teammate& t) { return t.uuid() == editing.uuid(); });
    ASSERT_NE(it, now.end());
    EXPECT_EQ(it->nickname(), c.stored) << c.name;
  }
  const auto now = StartedCore::value(people.listTeammates(TraceContext::create()));
  auto it = std::find_if(now.begin(), now.end(), [&](const Teammate& t) { return t.uuid() == editing.uuid(); });
  // Stored without the spaces typed around it. The name was padded too, to 22 characters, so
  // trimming has to come before the length check.
  EXPECT_EQ(it->email(), "mine@vostrel.test");
}

// --- tip banner

TEST_F(StartedPickerTest, ASnoozeIsStoredByTheCoreAndHidesEveryBannerUnderItsKey) {
  constexpr std::int64_t kNow = 1'765'000'000'000;
  CoreSettingsBackend backend(core);
  (void)StartedCore::value(core.setSetting(TraceContext::create(), kTipSnoozeKey, "abc"));
  SettingsStore store(backend, [this] { return core.settingsGeneration(); });
  TipBannerOptions o{std::nullopt, std::nullopt, store.reader(), store.writer(), &timers, [] { return kNow; }, 0};
  // Owned by the pointer although it has a parent. It is destroyed before the window, and a
  // QWidget leaves its parent's child list when destroyed, so it is not deleted twice.
  auto banner = std::make_unique<TipBanner>(o, &window);
  ASSERT_TRUE(waitUntil([&] { return banner->bannerVisible(); })) << "a value that is no number shows the banner";
  EXPECT_TRUE(banner->rotating());

  // Closing only asks how long to snooze; the banner disappears after a choice is made and stored.
  banner->closeBanner();
  QDialog* ask = dialog("tipSnoozeDialog");
  ASSERT_NE(ask, nullptr);
  auto* week = ask->findChild<QPushButton*>("snooze-2");
  EXPECT_EQ(week->text(), QStringLiteral("一周"));
  week->click();
  // Hidden once the core has the value.
  ASSERT_TRUE(waitUntil([&] { return !banner->bannerVisible(); }));
  EXPECT_FALSE(banner->rotating());
  auto stored = StartedCore::wait(core.getSetting(TraceContext::create(), kTipSnoozeKey));
  ASSERT_TRUE(stored && stored->has_value());
  // The stored value is the moment the snooze ends, not its length: one week is 7 × 24 × 3600 ×
  // 1000 = 604,800,000 ms, which gives 1,765,604,800,000.
  EXPECT_EQ(**stored, std::to_string(kNow + 604'800'000));

  // A later banner of the same key reads the core afresh and stays hidden; one of its own key shows.
  SettingsStore fresh(backend, [this] { return core.settingsGeneration(); });
  o.read = fresh.reader();
  o.write = fresh.writer();
  // One second later, far inside the week.
  o.wallNowMs = [] { return kNow + 1000; };
  TipBanner chat(o, &window);
  TipBannerOptions own = o;
  own.snoozeKey = "tip_banner_snooze_until_teammate_picker";
  TipBanner picker(own, &window);
  // A banner that stays hidden gives nothing to wait for. Waiting for the visible one first gives
  // `chat`, created before it, time to read its own setting.
  ASSERT_TRUE(waitUntil([&] { return picker.bannerVisible(); }));
  EXPECT_FALSE(chat.bannerVisible());
  EXPECT_FALSE(chat.rotating());
}

// --- root picker and repair gate (last: it clears the data)

class StartedRootPickerTest : public StartedPickerTest {
 protected:
  RootTreeApi api() { return RootTreeApi::of(system); }
  InboxIdentityState identity() { return StartedCore::value(system.getInboxIdentityState(TraceContext::create())); }
  // Counts each attempt before the core is called, so failed runs count as well. The number the
  // core returns is dropped because the repair gate expects an action without a value.
  std::function<Future<Unit>()> reparent() {
    return [this] {
      ++runs;
      return system.reparentOrphansToInbox(TraceContext::create()).map([](const std::int64_t&) {
        return Result<Unit>(Unit{});
      });
    };
  }
  // Looks for the dialog again on each poll, since it opens only after the core has answered.
  // Gives null when the time runs out, which the callers check before using it.
  QDialog* await(const char* name) {
    QDialog* d = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (d = dialog(name)) != nullptr; })) << name;
    return d;
  }
  int runs = 0;
};

TEST_F(StartedRootPickerTest, AClaimedIdentityIsConfirmedThroughThePickerAndTheRepairRunsOnceMore) {
  (void)StartedCore::value(system.clearData(TraceContext::create()));
  // Clearing the data leaves an inbox identity that is claimed but not confirmed, the state in
  // which a repair is refused until the user picks the root.
  const InboxIdentityState claimed = identity();
  ASSERT_EQ(claimed.state, "claimed");

  auto done = guardRepairAction(&window, api(), reparent());
  QDialog* ask = await("inboxRepairDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->findChild<QPushButton*>("confirm")->text(), QStringLiteral("选择本机根任务"));
  // The action has been tried once and failed by the time the question appears: the gate runs it
  // first and asks only after a failure the identity explains.
  EXPECT_EQ(runs, 1);
  ask->findChild<QPushButton*>("confirm")->click();

  QDialog* roots = await("rootPicker");
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(roots->windowTitle(), QStringLiteral("选择本机根任务"));
  auto* option =
      roots->findChild<QAbstractButton*>(QStringLiteral("root-%1").arg(QString::fromStdString(claimed.uuid)));
  ASSERT_NE(option, nullptr);
  option->click();
  auto r = StartedCore::wait(done);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(*r);
  // One failed attempt plus one repeat after the root was chosen; the user does not have to start
  // the repair again.
  EXPECT_EQ(runs, 2);
  const InboxIdentityState now = identity();
  EXPECT_EQ(now.state, "ok");
  // The picked root is the one that was claimed, so only the state changes and the uuid stays.
  EXPECT_EQ(now.uuid, claimed.uuid);

  // Trusted now: a failure the identity does not explain comes back as it was.
  runs = 0;
  // This action fails because the task does not exist, while the identity is already "ok". The
  // gate must neither ask nor repeat it, so `runs` stays at 1 and the error is returned.
  auto refused = guardRepairAction(&window, api(), [this] {
    ++runs;
    return system.setInboxIdentity(TraceContext::create(), "no-such-task");
  });
  auto again = StartedCore::wait(refused);
  ASSERT_FALSE(again);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(dialog("inboxRepairDialog"), nullptr);
  // With the failure already reported the gate answers false instead.
  auto quiet = StartedCore::wait(guardRepairAction(&window, api(), reparent(), true));
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet);
}

TEST_F(StartedRootPickerTest, ThePickerListsTheCoresRootsMarksTheCurrentOneAndPromotesTheChoice) {
  const auto listed = StartedCore::value(system.listRootTasks(TraceContext::create()));
  ASSERT_FALSE(listed.empty());
  const std::string inbox = listed.front().uuid();
  // The uuid passed last is the root to mark as current.
  auto chosen = showRootPickerSheet(&window, api(), false, inbox);
  QDialog* roots = await("rootPicker");
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(roots->windowTitle(), QStringLiteral("选择根任务"));
  auto* option = roots->findChild<QAbstractButton*>(QStringLiteral("root-%1").arg(QString::fromStdString(inbox)));
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->accessibleDescription(), "current");
  // Choosing the root that is already current is still a choice: the sheet answers with that task,
  // and the identity reads "ok" afterwards.
  option->click();
  auto r = StartedCore::wait(chosen);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->uuid(), inbox);
  EXPECT_EQ(identity().state, "ok");
}

}  // namespace vostrel::app::pickers_test
