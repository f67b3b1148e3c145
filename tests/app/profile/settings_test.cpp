// The settings screen on the real core: its seven loads, the rows' writes and their failures,
// the sliders' save chains, the focus target and the archive dialog.
#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include <functional>

#include "app/screens/profile/settings_screen.h"
#include "tests/app/profile/profile_fixture.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/dialog_checks.h"

namespace vostrel::app::profile_test {

// Opens what the pickers were asked for and answers what the test set.
struct SettingsFakePickers {
  // Both counters grow when a picker is asked to open, whatever it then answers, so a test can
  // tell a picker that opened without a choice from one that never opened.
  int parentOpened = 0;
  int queryOpened = 0;
  // Shared by both pickers and empty until one of them opens, so comparing it with false also
  // proves that an opening took place.
  std::optional<bool> lastCanClear;
  std::optional<std::string> initialQuery;
  // The default answers stand for a sheet closed without a choice. A test sets {false, value} for
  // a choice and {true, nullopt} for the clear action.
  ParentPick parentAnswer;
  QueryPick queryAnswer;
};

// Runs the real settings screen against the fixture's core, with only the pickers, the messages
// and the invalidation hooks replaced by counters and lists. The pickers answer with futures that
// are already done, so no dialog has to be driven. A test stores values first, then opens the
// screen, because the loads read what is stored at that time.
class SettingsScreenTest : public ProfileFixture {
 protected:
  // The callbacks handed over here capture the fixture, so a screen must not outlive its test. The
  // tests keep it in a local unique_ptr, which ends before the fixture does.
  std::unique_ptr<SettingsScreen> open(std::optional<SettingsFocusTarget> focus = std::nullopt) {
    SettingsScreenEnv env;
    env.timers = &timers;
    // A reference into env, so every dependency has to be set before env is moved into the screen
    // below.
    SettingsState::Deps& d = env.state;
    d.settings = &settings;
    d.carousel = &carousel;
    d.poll = &SyncPollConfig::instance();
    d.syncEnabled = &SyncMode::instance().enabled();
    // The choice is made once, here: a test that wants its own task read must set getTask before
    // it calls open. An empty function means the task comes from the real core.
    d.getTask = getTask ? getTask : [this](const TraceContext& ctx, const std::string& uuid) {
      return TaskFacade(core).getTask(ctx, uuid);
    };
    // The current task is ignored, but canClear is kept, since it tells whether the screen offered
    // to remove an existing parent.
    d.pickParent = [this](const std::optional<Task>&, bool canClear) {
      ++pickers.parentOpened;
      pickers.lastCanClear = canClear;
      return Future<ParentPick>::done(pickers.parentAnswer);
    };
    d.pickQuery = [this](const std::optional<std::string>& current, bool canClear) {
      ++pickers.queryOpened;
      pickers.lastCanClear = canClear;
      pickers.initialQuery = current;
      return Future<QueryPick>::done(pickers.queryAnswer);
    };
    // The three invalidation hooks only count, which lets a test check that a successful write
    // tells its readers once and a failed one does not.
    d.invalidateReviewParent = [this] { ++parentInvalidated; };
    d.invalidateReviewTagQuery = [this] { ++queryInvalidated; };
    d.invalidateRecentTags = [this] { ++recentInvalidated; };
    d.snack = [this](const QString& text, bool) { snacks.push_back(text); };
    // Raising the generation makes the settings store give up its cached copies, which the cache
    // test at the end depends on.
    d.clearCaches = [this] { core.bumpSettingsGeneration(); };
    return std::make_unique<SettingsScreen>(std::move(env), focus);
  }
  // True once all seven loads have ended. A load that failed has to count as ended too, or
  // openLoaded would time out in the test with failing reads.
  static bool loaded(SettingsScreen& s) {
    const SettingsState& st = s.state();
    return st.maxLevelLoaded() && st.panelsLoaded() && st.reviewParentLoaded() && st.reviewTagQueryLoaded() &&
           st.recentTagCountLoaded() && st.pollLoaded() && st.carouselLoaded();
  }
  // Waits with EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot
  // stand in a function that returns the screen. After a timeout the test goes on with a screen
  // that is only partly loaded.
  std::unique_ptr<SettingsScreen> openLoaded(std::optional<SettingsFocusTarget> focus = std::nullopt) {
    auto s = open(focus);
    EXPECT_TRUE(waitUntil([&] { return loaded(*s); }));
    return s;
  }

  std::function<Future<std::optional<Task>>(const TraceContext&, const std::string&)> getTask;
  SettingsFakePickers pickers;
  int parentInvalidated = 0;
  int queryInvalidated = 0;
  int recentInvalidated = 0;
};

// Checks the pure helpers without a screen or a core, so that a wrong label or rounding shows up
// here before it does in a row.
TEST(SettingsTextsTest, LabelsSnapsAndParsesFollowTheirRules) {
  struct Case {
    double pollX;
    int poll;
  };
  // The cases follow the nearest multiple of 5, held between 5 and 60. 12.6 is 2.4 away from 15
  // and 2.6 away from 10, so it gives 15; -3 and 0 are lifted to 5, and 70 is brought down to 60.
  for (const Case& c : {Case{7, 5}, Case{8, 10}, Case{0, 5}, Case{70, 60}, Case{12.6, 15}, Case{-3, 5}}) {
    EXPECT_EQ(snapPollSeconds(c.pollX), c.poll) << c.pollX;
  }
  EXPECT_EQ(recentTagCountLabel(8), "少");
  EXPECT_EQ(recentTagCountLabel(16), "适中");
  EXPECT_EQ(recentTagCountLabel(32), "多");
  // A count without a name of its own shows as the bare number.
  EXPECT_EQ(recentTagCountLabel(12), "12");
  EXPECT_EQ(carouselIntervalLabel(60), "1 分钟");
  EXPECT_EQ(carouselIntervalLabel(10), "10 秒");
  // The result is a slider position, not seconds: position 1 is 30 seconds and position 2 is 60.
  // 45 lies 15 from both and takes the lower one, while 50 is 10 from 60 and 20 from 30.
  EXPECT_EQ(carouselSliderPosition(45), 1) << "a tie between 30 and 60 goes to 30";
  EXPECT_EQ(carouselSliderPosition(50), 2);
  // The second argument is the fallback, used for text that is no number as well as for a missing
  // value.
  EXPECT_EQ(parseIntSetting(std::string("abc"), 4), 4);
  EXPECT_EQ(parseIntSetting(std::string("20"), 4), 20);
  EXPECT_EQ(parseIntSetting(std::nullopt, 16), 16);
  EXPECT_TRUE(panelSwitchOn(std::nullopt)) << "unset reads as on";
  EXPECT_TRUE(panelSwitchOn(std::string("true")));
  // Only a missing value falls back to on. A stored one must be exactly "true", so an empty
  // string, which is stored, reads as off.
  for (const char* off : {"1", "TRUE", "false", ""}) EXPECT_FALSE(panelSwitchOn(std::string(off))) << off;
}

// Stored values, odd ones included, and what the rows and dialogs show for them.
TEST_F(SettingsScreenTest, StoredValuesShowAsTheirRowsRead) {
  struct Case {
    const char* key;
    const char* value;
    const char* row;
    const char* shown;
  };
  const Case cases[] = {
      {"max_task_depth", "abc", "row-maxLevel", "4 层"},
      {"max_task_depth", "20", "row-maxLevel", "20 层"},
      {"recent_tag_count", "12", "row-recentTagCount", "12"},
      {"recent_tag_count", "32", "row-recentTagCount", "多"},
      {"cockpit_review_tag_query", "  TAG:工作  ", "row-reviewTagQuery", "  TAG:工作  "},
      {"cockpit_review_tag_query", "", "row-reviewTagQuery", "未设置"},
      {"cockpit_review_parent_uuid", "", "row-reviewParent", "未选择"},
      {"cockpit_review_parent_uuid", "no-such-task", "row-reviewParent", "已选择"},
  };
  // Each case gets a new screen, because the rows take their values from the loads at opening. The
  // depth that cannot be parsed falls back to 4, the query keeps its outer spaces on display, and
  // a parent whose task is not found still reads as chosen, since its id is stored.
  for (const Case& c : cases) {
    store(c.key, c.value);
    auto screen = openLoaded();
    EXPECT_EQ(rowValue(screen.get(), c.row), QString::fromUtf8(c.shown)) << c.key << "=" << c.value;
  }
  // Panels are asked for by index, in an order other than the one stored here. Of these three only
  // "cockpit_show_tag_dist", panel 1, holds exactly "true", so it alone stays on.
  store("cockpit_show_trend", "TRUE");
  store("cockpit_show_workload", "1");
  store("cockpit_show_tag_dist", "true");
  store(kCarouselKey, "45");
  auto screen = openLoaded();
  EXPECT_FALSE(screen->state().panelOn(2)) << "TRUE is not true";
  EXPECT_FALSE(screen->state().panelOn(4));
  EXPECT_TRUE(screen->state().panelOn(1));
  // 45 is not one of the slider's stops. The label and the handle must both use the snapped value,
  // 30 seconds at position 1, or they would contradict each other.
  EXPECT_EQ(child(screen.get(), "carouselIntervalValue")->text(), "30 秒");
  EXPECT_EQ(child<QSlider>(screen.get(), "carousel-interval-slider")->value(), 1);
}

TEST_F(SettingsScreenTest, FailedReadsLeaveTheDefaultsAndEveryRowUsable) {
  // Set before opening, so that the loads themselves fail. They still have to end, since
  // openLoaded waits for all seven.
  backend.failReads = true;
  auto screen = openLoaded();
  const SettingsState& s = screen->state();
  EXPECT_EQ(s.maxLevel(), 4);
  EXPECT_EQ(s.recentTagCount(), 16);
  // A read that failed is treated like a value that was never stored, and an unset panel is on.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.panelOn(i));
  EXPECT_EQ(rowValue(screen.get(), "row-reviewParent"), "未选择");
  EXPECT_EQ(rowValue(screen.get(), "row-reviewTagQuery"), "未设置");
  EXPECT_EQ(s.pollShown(), 5);
  EXPECT_EQ(s.carouselShown(), 30);
  // The row must stay enabled, or one failed read would keep the user from setting a new value.
  EXPECT_TRUE(child<QWidget>(screen.get(), "row-maxLevel")->isEnabled());
}

// A write that fails keeps the old value, logs and shows the one message; the table is the rows.
TEST_F(SettingsScreenTest, AFailedWriteKeepsTheRowAndSaysSo) {
  // 6 and 8 differ from the defaults 4 and 16, so a row that dropped to its default after the
  // failure would be caught as well.
  store("max_task_depth", "6");
  store("recent_tag_count", "8");
  store("cockpit_show_ai_calls", "true");
  struct Case {
    const char* name;
    std::function<void(SettingsState&)> act;
    std::function<bool(const SettingsState&)> unchanged;
  };
  // Each action asks for a value other than the stored one, so that a row which moved in spite of
  // the failure can be told from one that stayed.
  const Case cases[] = {
      {"level", [](SettingsState& s) { s.setMaxLevel(9); }, [](const SettingsState& s) { return s.maxLevel() == 6; }},
      {"recent", [](SettingsState& s) { s.setRecentTagCount(32); },
       [](const SettingsState& s) { return s.recentTagCount() == 8; }},
      {"panel", [](SettingsState& s) { s.setCockpitSetting("show_ai_calls", false); },
       [](const SettingsState& s) { return s.panelOn(3); }},
  };
  for (const Case& c : cases) {
    auto screen = openLoaded();
    // The list belongs to the fixture and still holds the message of the case before. Without this
    // the wait below would end at once on that old message.
    snacks.clear();
    // Armed only after the screen has loaded, so the failure falls on the write that the action
    // starts.
    backend.failNextPuts = 1;
    c.act(screen->state());
    // The message is the sign that the failed write has been dealt with. Only after it does
    // checking the old value mean anything.
    ASSERT_TRUE(waitUntil([&] { return !snacks.empty(); })) << c.name;
    EXPECT_EQ(snacks, std::vector<QString>{"设置未保存，请重试"}) << c.name;
    EXPECT_TRUE(c.unchanged(screen->state())) << c.name;
  }
  EXPECT_EQ(recentInvalidated, 0) << "a failed count write leaves the suggestions alone";
  EXPECT_EQ(stored("max_task_depth"), "6");
}

TEST_F(SettingsScreenTest, RowWritesReachTheCoreAndTheirReaders) {
  auto screen = openLoaded();
  SettingsState& s = screen->state();
  // The three writes are started one after the other without waiting, so the wait below needs all
  // three new values before the stored ones are compared.
  s.setMaxLevel(7);
  s.setRecentTagCount(32);
  // The setter takes the key without its prefix: "show_today_tasks" is stored as
  // "cockpit_show_today_tasks". This panel has index 0.
  s.setCockpitSetting("show_today_tasks", false);
  ASSERT_TRUE(waitUntil([&] { return s.maxLevel() == 7 && s.recentTagCount() == 32 && !s.panelOn(0); }));
  EXPECT_EQ(stored("max_task_depth"), "7");
  EXPECT_EQ(stored("recent_tag_count"), "32");
  EXPECT_EQ(stored("cockpit_show_today_tasks"), "false");
  // Only the count write tells the tag suggestions to reload; the level and panel writes beside it
  // add nothing to the counter.
  EXPECT_EQ(recentInvalidated, 1);
  EXPECT_EQ(rowValue(screen.get(), "row-maxLevel"), "7 层");
  EXPECT_TRUE(snacks.empty());
}

// Takes each picker through no usable choice, then a choice, then the clear action. The steps
// build on each other, because what one stores is what the next opening sees as current.
TEST_F(SettingsScreenTest, ReviewPickersWriteOnlyWhatWasChosen) {
  store(kReviewParentKey, "");
  store(kReviewTagQueryKey, "");
  const Task parent = made("年度回顾");
  auto screen = openLoaded();
  SettingsState& s = screen->state();

  // Forgets the writes made so far, so that the check below sees only what the pick itself does.
  backend.puts.clear();
  (void)StartedCore::wait(s.pickReviewParent());
  EXPECT_EQ(pickers.lastCanClear, false) << "no clear action without a parent";
  EXPECT_TRUE(backend.puts.empty()) << "a sheet closed without a choice writes nothing";

  pickers.parentAnswer = {false, parent};
  (void)StartedCore::wait(s.pickReviewParent());
  // The stored value is the task's uuid, while the row shows its title.
  EXPECT_EQ(stored(kReviewParentKey), parent.uuid());
  EXPECT_EQ(rowValue(screen.get(), "row-reviewParent"), "年度回顾");
  pickers.parentAnswer = {true, std::nullopt};
  (void)StartedCore::wait(s.pickReviewParent());
  // The flag is recorded when the picker opens, before its answer is applied, so it reflects the
  // parent chosen one step earlier. The clear action then stores an empty string, which reads as
  // no parent.
  EXPECT_EQ(pickers.lastCanClear, true);
  EXPECT_EQ(stored(kReviewParentKey), "");
  EXPECT_EQ(rowValue(screen.get(), "row-reviewParent"), "未选择");
  // One for the choice and one for the clear; the sheet closed without a choice told nobody.
  EXPECT_EQ(parentInvalidated, 2);

  backend.puts.clear();
  // Only the clear flag removes a query. Blank text without that flag is neither a query nor a
  // request to clear, so nothing is written.
  pickers.queryAnswer = {false, std::string("   ")};
  (void)StartedCore::wait(s.pickReviewTagQuery());
  EXPECT_TRUE(backend.puts.empty()) << "a query of spaces is not saved";
  pickers.queryAnswer = {false, std::string(" TAG:工作 AND TAG:紧急 ")};
  (void)StartedCore::wait(s.pickReviewTagQuery());
  // The outer spaces are trimmed before saving, while the spaces inside the query stay. The same
  // trimmed text goes to the row and to the store.
  EXPECT_EQ(stored(kReviewTagQueryKey), "TAG:工作 AND TAG:紧急");
  EXPECT_EQ(rowValue(screen.get(), "row-reviewTagQuery"), "TAG:工作 AND TAG:紧急");
  pickers.queryAnswer = {true, std::nullopt};
  (void)StartedCore::wait(s.pickReviewTagQuery());
  // The picker starts from the saved, trimmed query and not from the text that was first typed.
  EXPECT_EQ(pickers.initialQuery, "TAG:工作 AND TAG:紧急");
  EXPECT_EQ(stored(kReviewTagQueryKey), "");
  EXPECT_EQ(rowValue(screen.get(), "row-reviewTagQuery"), "未设置");
  // One for the saved query and one for the clear; the blank query does not count.
  EXPECT_EQ(queryInvalidated, 2);
}

// Two releases before the first write ends: the writes go in release order, and only the
// latest decides what the row shows.
TEST_F(SettingsScreenTest, TwoSliderReleasesWriteInOrderAndOnlyTheLatestMovesTheRow) {
  store("sync_poll_interval_seconds", "20");
  store(kCarouselKey, "30");
  auto screen = openLoaded();
  SettingsState& s = screen->state();
  ASSERT_EQ(s.pollShown(), 20);
  // From here a write is recorded in puts as soon as it arrives, but ends only when releaseOldest
  // lets it go. That is how the test gets in between two writes.
  backend.holdPuts = true;
  backend.puts.clear();
  s.setSyncInterval(10);
  s.setSyncInterval(60);
  // Only 10 has reached the backend. 60 is already on display but stays in the chain, for if both
  // were sent at once the older value could end last and win.
  EXPECT_EQ(backend.heldCount(), 1u) << "the second write waits for the first";
  EXPECT_EQ(s.pollShown(), 60);
  backend.releaseOldest();
  // Two recorded and one held means that 10 has ended and 60 has just been sent.
  ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1 && backend.puts.size() == 2; }));
  EXPECT_EQ(s.pollShown(), 60) << "the end of the early write leaves the display at the latest";
  EXPECT_EQ(s.pollPending(), 60);
  // The poll configuration follows the writes that have ended, not the slider, so it passes
  // through 10 while the row already shows 60.
  EXPECT_EQ(SyncPollConfig::instance().seconds().value(), 10);
  backend.releaseOldest();
  ASSERT_TRUE(waitUntil([&] { return !s.pollPending(); }));
  EXPECT_EQ(s.pollShown(), 60);
  EXPECT_EQ(SyncPollConfig::instance().seconds().value(), 60);
  // Both values were really written, in order: the chain does not skip the earlier target when a
  // later one comes.
  EXPECT_EQ(backend.puts, (std::vector<std::pair<std::string, std::string>>{
                              {"sync_poll_interval_seconds", "10"}, {"sync_poll_interval_seconds", "60"}}));

  // The carousel: the early write fails quietly, the latest one fails aloud and the row goes back.
  s.setCarouselInterval(0);
  // Position 2 stands for 60 seconds. Both poll writes have ended by now, so the oldest held write
  // is the carousel's own first one.
  s.setCarouselInterval(2);
  // The argument false ends the write as a failure. The chain must still go on to the next write,
  // which the wait below shows.
  backend.releaseOldest(false);
  ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
  EXPECT_TRUE(snacks.empty()) << "a failure that is not the latest target says nothing";
  EXPECT_EQ(s.carouselShown(), 60);
  backend.releaseOldest(false);
  // The pending target is dropped only when the latest write has ended, and from then on the row
  // shows the stored interval.
  ASSERT_TRUE(waitUntil([&] { return !s.carouselPending(); }));
  EXPECT_EQ(snacks, std::vector<QString>{"设置未保存，请重试"});
  // Neither write succeeded, so the row returns to the 30 that was stored at the start and not to
  // the target of the first release.
  EXPECT_EQ(s.carouselShown(), 30) << "the stored interval again";
  EXPECT_EQ(child(screen.get(), "carouselIntervalValue")->text(), "30 秒");
}

TEST_F(SettingsScreenTest, ThePollRowFollowsTheSyncSwitch) {
  // SyncMode is one instance for the whole process. The switch is turned off before opening so
  // that the screen starts greyed, and it is back on before the test ends.
  SyncMode::instance().enabled().set(false);
  auto screen = openLoaded();
  auto* slider = child<QSlider>(screen.get(), "sync-interval-slider");
  EXPECT_EQ(child(screen.get(), "syncIntervalValue")->text(), "登录后可用");
  EXPECT_FALSE(slider->isEnabled());
  backend.puts.clear();
  // Calls the state directly, past the disabled slider, so the refusal has to come from the state
  // itself.
  screen->state().setSyncInterval(30);
  EXPECT_TRUE(backend.puts.empty()) << "a greyed slider writes nothing";
  SyncMode::instance().enabled().set(true);
  // Checked without a wait: the row listens to the switch and is updated within the set call.
  EXPECT_TRUE(slider->isEnabled()) << "usable without reopening";
  EXPECT_TRUE(child(screen.get(), "syncIntervalValue")->text().endsWith(" 秒"));
}

// The focus target's picker opens after the first frame and both review loads, failed or not;
// a screen closed first opens nothing.
TEST_F(SettingsScreenTest, TheFocusTargetOpensAfterBothLoadsFailedOrNotAndNeverAfterClose) {
  const Task parent = made("回顾父节点");
  store(kReviewParentKey, parent.uuid());
  struct Case {
    SettingsFocusTarget target;
    bool taskFails;
    bool closeFirst;
  };
  const Case cases[] = {
      {SettingsFocusTarget::reviewTagQuery, false, false},
      {SettingsFocusTarget::reviewTagQuery, true, false},
      {SettingsFocusTarget::reviewParent, true, false},
      {SettingsFocusTarget::reviewParent, false, true},
  };
  for (const Case& c : cases) {
    // The pickers belong to the fixture, so their counters start afresh for each case.
    pickers = {};
    // Declared before the screen and so destroyed after it, since the task read refers to this
    // promise. It has no value until the screen asks for the parent's task.
    std::optional<Promise<std::optional<Task>>> pending;
    // Holds the parent's load open until the test settles it. It must be set before open, which
    // picks the task read once.
    getTask = [&](const TraceContext&, const std::string&) {
      pending.emplace();
      return pending->future();
    };
    auto screen = open(c.target);
    SettingsState& s = screen->state();
    // Reports the first frame by hand. From here on only the two review loads can hold back the
    // picker.
    s.firstFrameShown();
    ASSERT_TRUE(waitUntil([&] { return s.reviewTagQueryLoaded() && pending.has_value(); }));
    // Holds for the query target too: although its own load has ended, its picker waits for the
    // parent's load as well.
    EXPECT_EQ(pickers.parentOpened + pickers.queryOpened, 0) << "the parent's task is still loading";
    // Closing comes before the promise is settled, so the last load ends on a closed screen and
    // the picker must stay shut.
    if (c.closeFirst) s.close();
    // A rejected task read counts as an ended load, so the picker opens just as it does after a
    // success.
    if (c.taskFails) {
      pending->reject(CoreError::plain("找不到任务"));
    } else {
      pending->resolve(parent);
    }
    const bool wantParent = !c.closeFirst && c.target == SettingsFocusTarget::reviewParent;
    const bool wantQuery = !c.closeFirst && c.target == SettingsFocusTarget::reviewTagQuery;
    // Checked without a wait, because settling the promise runs the rest of the load and the
    // opening within the same call. Both counters are compared, so the wrong picker opening would
    // fail too.
    EXPECT_EQ(pickers.parentOpened, wantParent ? 1 : 0);
    EXPECT_EQ(pickers.queryOpened, wantQuery ? 1 : 0);
  }
}

TEST_F(SettingsScreenTest, TheLevelDialogSelectsTheStoredLevelAndWritesTheChosenChip) {
  // A depth that can be stored but has no chip, so the dialog must open with nothing selected and
  // not mark the nearest level.
  store("max_task_depth", "20");
  store("recent_tag_count", "32");
  auto screen = openLoaded();
  screen->showMaxLevelEditor();
  // The dialog is looked up under the screen's window by its object name, so the names here must
  // match those the dialogs set.
  auto* dialog = screen->window()->findChild<QDialog*>("maxLevelDialog");
  ASSERT_TRUE(dialog);
  for (auto* chip : dialog->findChildren<QPushButton*>(QRegularExpression("^level-"))) {
    EXPECT_FALSE(chip->property("selected").toBool()) << "20 is no chip: " << chip->objectName().toStdString();
  }
  // The dialog reads the deepest level in use after it has opened. Either label marks the end of
  // that read: one gives the level, the other stands for none.
  ASSERT_TRUE(waitUntil([&] {
    return dialog->findChild<QLabel*>("deepestLevel") || dialog->findChild<QLabel*>("maxLevelEmpty");
  }));
  // A click on a chip is the whole choice: it writes the level without a separate button to
  // confirm.
  dialog->findChild<QPushButton*>("level-5")->click();
  ASSERT_TRUE(waitUntil([&] { return screen->state().maxLevel() == 5; }));
  EXPECT_EQ(stored("max_task_depth"), "5");

  screen->showRecentTagCountEditor();
  auto* counts = screen->window()->findChild<QDialog*>("recentTagCountDialog");
  ASSERT_TRUE(counts);
  // A chip joins the name and the number, while the row shows only the name.
  EXPECT_EQ(counts->findChild<QPushButton*>("count-8")->text(), "少 (8)");
  EXPECT_TRUE(counts->findChild<QPushButton*>("count-32")->property("selected").toBool()) << "the current count";
  counts->findChild<QPushButton*>("count-8")->click();
  ASSERT_TRUE(waitUntil([&] { return screen->state().recentTagCount() == 8; }));
}

// The settings dialogs are the one dialog: their lone way out ("取消", "关闭") stands outlined at
// the bottom right and closes them; the archive dialog's spinner is the app's, not a glyph.
TEST_F(SettingsScreenTest, EverySettingsDialogIsTheOneDialogWithItsLoneWayOut) {
  // Puts the application's style in place for the length of this test, since the look of the
  // buttons is checked.
  testing::AppStyleScope style;
  auto screen = openLoaded();
  struct Case {
    const char* name;
    std::function<void()> open;
    const char* leave;
    const char* text;
  };
  const Case cases[] = {
      {"maxLevelDialog", [&] { screen->showMaxLevelEditor(); }, "cancel", "取消"},
      {"recentTagCountDialog", [&] { screen->showRecentTagCountEditor(); }, "cancel", "取消"},
      {"archiveSettingsDialog", [&] { (void)showArchiveSettingsDialog(screen.get(), settings); }, "close", "关闭"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    // A closed dialog deletes itself, and a QPointer turns null when that happens. With a plain
    // pointer the last check could not tell a deleted dialog from a living one.
    QPointer<QDialog> dialog = screen->window()->findChild<QDialog*>(c.name);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->findChild<QPushButton*>(c.leave)->text(), QString::fromUtf8(c.text));
    testing::expectLoneAnswer(dialog, c.leave, false);
    // U+27F3 is a circular arrow character, so a label containing it would be a spinner drawn as
    // text.
    for (QLabel* label : dialog->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(QChar(0x27F3)));
    dialog->findChild<QPushButton*>(c.leave)->click();
    // The deletion may come in a later turn of the event loop, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
  }
}

TEST_F(SettingsScreenTest, ClearingTheCacheReadsSettingsAgain) {
  store("max_task_depth", "3");
  // This first read puts "3" into the store's copy, without which the stale value below could not
  // be shown.
  ASSERT_EQ(StartedCore::value(settings.get("max_task_depth")), "3");
  // A second backend on the same core goes past the store, so the store does not notice the new
  // value.
  CoreSettingsBackend direct(core);
  StartedCore::value(direct.put("max_task_depth", "11"));
  EXPECT_EQ(StartedCore::value(settings.get("max_task_depth")), "3") << "the store's copy";
  auto screen = openLoaded();
  // Runs the clearCaches callback given in open, which raises the core's settings generation. The
  // next read then fetches 11 from the core.
  screen->state().clearCaches();
  EXPECT_EQ(StartedCore::value(settings.get("max_task_depth")), "11") << "\"缓存已清除\" holds";
}

// The archive switch: on only for exactly "1"; a failed write puts it back without a word.
TEST_F(SettingsScreenTest, TheArchiveSwitchReadsExactlyOneAndUndoesAFailedWrite) {
  // The comparison is exact, with no trimming and no reading of "true": " 1" counts as off.
  for (const auto& [value, on] : {std::pair{"1", true}, {"0", false}, {"true", false}, {" 1", false}}) {
    store(kArchiveIncludeKey, value);
    ArchiveSettingsModel model(settings);
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
    EXPECT_EQ(model.on(), on) << value;
  }
  // Starts from a stored off, so that a switch put back after the failure differs from the true
  // that was asked for.
  store(kArchiveIncludeKey, "0");
  ArchiveSettingsModel model(settings);
  model.load();
  ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
  backend.failNextPuts = 1;
  model.save(true);
  ASSERT_TRUE(waitUntil([&] { return !model.on(); }));
  EXPECT_EQ(stored(kArchiveIncludeKey), "0");
  // The same model saves again without a new load, so a failed write must not leave it stuck. This
  // time no failure is armed.
  model.save(true);
  // The stored value may be missing, so it is compared as an optional. The switch alone would not
  // prove that the write arrived.
  ASSERT_TRUE(waitUntil([&] { return stored(kArchiveIncludeKey) == std::optional<std::string>("1"); }));
  EXPECT_TRUE(model.on());
}

}  // namespace vostrel::app::profile_test
