// The task edit screen's state on the real core: each field writes only its own keys, the menu
// offers what the task allows, and what a sync or another writer changed meanwhile survives.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/editor/auto_number_controller.h"
#include "app/editor/mention_editing_controller.h"
#include "app/screens/task_edit/edit_rows.h"
#include "app/services/description_drafts.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/task_edit/edit_task_state.h"
#include "app/state/exit_saves.h"
#include "app/ui/theme.h"
#include "app/widgets/row_controls.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/widgets/display_id_badge.h"
#include "app/widgets/sections/change_log_section.h"
#include "app/widgets/sections/comment_section.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_edit/edit_support.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::app::edit_task_started_test {

using testing::ViewsCore;
using json = nlohmann::json;

// Every test here goes the same way: make() stores a task in the real core, open() builds an
// EditTaskState on it, the test acts on the state, then updates() or ViewsCore::sent() shows what
// went out and read() what the core stored.
class EditTaskStarted : public ::testing::Test {
 protected:
  // Requests recorded by an earlier test would be counted in this one, so the record is emptied
  // before each.
  void SetUp() override {
    (void)ViewsCore::get();
    ViewsCore::clearSent();
  }
  CoreService& core() { return ViewsCore::get().core(); }

  // Goes through the core's own facade and returns the task it answered with, so the uuid and any
  // defaults are the core's. Naming a parent turns that task into one with children.
  Task make(const std::string& title, std::optional<QDateTime> start = {}, std::optional<QDateTime> due = {},
            std::optional<std::string> parent = {}) {
    NewTask t;
    t.title = title;
    t.startDate = start;
    t.dueDate = due;
    t.parentUUID = parent;
    return ViewsCore::value(TaskFacade(core()).createTask(TraceContext::create(), t));
  }
  // Fetches the task anew, so a test compares with the core's data and not with the Task it made
  // earlier. A missing task throws, which ends the test instead of dereferencing an empty
  // optional.
  Task read(const std::string& uuid) {
    auto t = ViewsCore::value(TaskFacade(core()).getTask(TraceContext::create(), uuid));
    if (!t) throw std::runtime_error("task gone");
    return *t;
  }
  // The defaults of these tests: a title limit of 25 and hand-driven timers. Callers change their
  // own copy before opening. The result holds a pointer to the fixture's timers, so a state built
  // from it must not outlive the fixture.
  EditTaskDeps deps() {
    EditTaskDeps d;
    d.core = &core();
    d.timers = &timers;
    d.titleLimit = [] { return std::optional<int>(25); };
    return d;
  }
  // Waits for loading to end and then drops the requests that loading sent, so a test counts only
  // what its own actions cause. A test about loading itself has to build the state by hand.
  std::unique_ptr<EditTaskState> open(const Task& t, EditTaskDeps d) {
    auto s = std::make_unique<EditTaskState>(t, std::move(d));
    ViewsCore::wait(s->start());
    ViewsCore::clearSent();
    return s;
  }
  std::unique_ptr<EditTaskState> open(const Task& t) { return open(t, deps()); }
  // Covers Task.Update alone; tags, emojis, the date lock and the assignee go out under their own
  // request names and are checked with ViewsCore::sent().
  static std::vector<json> updates() { return ViewsCore::sent("Task.Update"); }
  // Midnight of the day that many days from today: day(0) is today, day(3) three days on.
  static QDateTime day(int offset) { return QDateTime(QDate::currentDate().addDays(offset), QTime(0, 0)); }

  // Time stands still until a test calls advance(), which makes the quiet period exact to the
  // millisecond.
  testing::ManualTimers timers;
};

TEST_F(EditTaskStarted, TheStarSendsOnlyItsKeysAndKeepsWhatOthersChangedMeanwhile) {
  const Task t = make("星标前", day(0), day(1));
  auto s = open(t);
  ViewsCore::wait(s->pickDates(day(3), day(5)));
  // Another writer (a sync pull, the command-line tool) renames the task meanwhile.
  ViewsCore::value(TaskFacade(core()).updateTaskTitle(TraceContext::create(), t.uuid(), "别处改的"));
  // Drops the update from the date change above, so the single one expected below can only be the
  // star's.
  ViewsCore::clearSent();
  // New tasks come starred from the core; the toggle takes the star off.
  const bool before = s->star();

  ViewsCore::wait(s->toggleStar());

  const auto sent = updates();
  ASSERT_EQ(sent.size(), 1u);
  std::set<std::string> keys;
  for (auto& [k, v] : sent[0].items()) keys.insert(k);
  // The set is compared whole. The state still holds the title it was opened with, so a title key
  // here would write that old title over the rename.
  EXPECT_EQ(keys, (std::set<std::string>{"uuid", "star", "starred_at"}));
  const Task now = read(t.uuid());
  EXPECT_EQ(now.star(), !before);
  EXPECT_EQ(now.title(), "别处改的");
  // The dates saved earlier in the same visit must outlive the star's save as well.
  EXPECT_EQ(now.startDate()->date(), day(3).date());
  EXPECT_EQ(now.dueDate()->date(), day(5).date());
  EXPECT_EQ(s->star(), !before);
}

TEST_F(EditTaskStarted, FiveQuickPlusTapsSaveOnceAfterTheQuietPeriod) {
  const Task t = make("点数");
  // The count starts from a stored 0 so the sum is known: five taps lead to 0.5, which is 0.1 for
  // each tap.
  ViewsCore::value(TaskFacade(core()).updateTaskFields(TraceContext::create(), t.copyWith({.points = 0.0}), {"points"}));
  auto s = open(read(t.uuid()));
  for (int i = 0; i < 5; ++i) s->incrementPoints();
  EXPECT_DOUBLE_EQ(s->points(), 0.5);
  // The clock has not moved since the last tap, so 499 ms falls one short of the quiet period and
  // the next millisecond completes it.
  timers.advance(499);
  EXPECT_TRUE(updates().empty());
  timers.advance(1);
  // The timer only starts the request; the core is reached asynchronously, so the test polls for
  // it.
  ASSERT_TRUE(testing::waitUntil([&] { return !updates().empty(); }));
  // JSON values compare exactly, so a sum that had drifted from 0.5 would fail here even though
  // the check on the shown value allows for rounding.
  EXPECT_EQ(updates()[0], (json{{"uuid", t.uuid()}, {"points", 0.5}}));
  ASSERT_TRUE(testing::waitUntil([&] { return read(t.uuid()).points() == 0.5; }));
}

TEST_F(EditTaskStarted, ClosingWithinTheQuietPeriodStillSavesThePoints) {
  const Task t = make("关闭前");
  auto s = open(t);
  const double before = s->points();
  s->incrementPoints();
  // 100 ms is well inside the 500 ms quiet period, so the timer has not sent anything when the
  // state goes away.
  timers.advance(100);
  // Read now because the state no longer exists when the stored value is compared.
  const double shown = s->points();
  ASSERT_NE(shown, before);
  // Destroys the state without calling close(), so the destructor path alone has to send the
  // pending points.
  s.reset();
  ASSERT_TRUE(testing::waitUntil([&] { return read(t.uuid()).points() == shown; }));
  EXPECT_EQ(updates().size(), 1u);
}

// The program ends with the screen open: a changed title is saved as "保存" would save it, unless
// the core would refuse it; the points not yet sent go out; a closed screen is no longer asked.
TEST_F(EditTaskStarted, TheProgramEndingSavesTheChangedTitleAndThePendingPoints) {
  // One exit situation. sentKeys holds one key set for each Task.Update expected, in order, and is
  // empty when nothing may be sent.
  struct Case {
    const char* name;
    QString typed;
    bool points;
    std::string storedTitle;
    std::vector<std::set<std::string>> sentKeys;
  } cases[] = {
      {"a changed title", QStringLiteral("  退出前改的名字 "), false, "退出前改的名字", {{"uuid", "title"}}},
      {"a title over the limit", QString(26, QChar(u'长')), false, "原来的名字", {}},
      {"a blank title", QStringLiteral("   "), false, "原来的名字", {}},
      {"points within the quiet period", QStringLiteral("原来的名字"), true, "原来的名字", {{"uuid", "points"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Task t = make("原来的名字");
    auto s = open(t);
    // In the points case the typed text equals the stored title, so the title counts as unchanged
    // and only the points are pending. The 26 characters of the second case are one over the limit
    // of 25.
    s->setTitleText(c.typed);
    const double points = s->points();
    if (c.points) s->incrementPoints();
    // Runs while the state is still open and without advancing the timers, so the pending points
    // can go out only through this call.
    ViewsCore::wait(ExitSaves::instance().keepAll());
    std::vector<std::set<std::string>> keys;
    for (const json& u : updates()) {
      std::set<std::string> k;
      for (auto& [name, v] : u.items()) k.insert(name);
      keys.push_back(k);
    }
    EXPECT_EQ(keys, c.sentKeys);
    const Task now = read(t.uuid());
    EXPECT_EQ(now.title(), c.storedTitle);
    // Without a tap the stored points must equal those read before the exit; with one, they must
    // equal what the screen shows.
    EXPECT_EQ(now.points(), c.points ? s->points() : points);
    // Closing takes this state out of the exit saves; otherwise the next case's keepAll() would
    // ask it again.
    s->close();
    ViewsCore::clearSent();
  }
  const Task t = make("原来的名字");
  auto s = open(t);
  // The title is changed but never saved, and close() does not save it either, so a later exit
  // must send nothing for it.
  s->setTitleText(QStringLiteral("关掉以后改的"));
  s->close();
  ViewsCore::wait(ExitSaves::instance().keepAll());
  EXPECT_TRUE(updates().empty());
}

// A description past the background bound is converted off the interface thread: the screen
// opens at once, reads it as unchanged meanwhile and once it is in, and still sends the text whole.
TEST_F(EditTaskStarted, ALongDescriptionIsConvertedOffThisThreadAndReadsAsSaved) {
  const Task t = make("长描述");
  std::string text;
  while (std::ssize(text) <= MentionEditingController::kBackgroundChars) text += "很长的描述，一行又一行。\n";
  // The mention is stored as a link and shown as "@阿明". Placed at the end, it proves that the
  // conversion reached the last characters.
  text += "[阿明](mention:m1) 收尾";
  ViewsCore::value(TaskFacade(core()).updateTaskDescription(TraceContext::create(), t.uuid(), text));
  // Built by hand because loading() has to be seen right after construction, before start() or any
  // wait.
  auto s = std::make_unique<EditTaskState>(read(t.uuid()), deps());
  EXPECT_TRUE(s->description().loading());
  EXPECT_FALSE(s->descriptionDirty());
  // Until the conversion is in, the storage text must still be the whole stored text. A save at
  // this moment would otherwise cut the description short.
  EXPECT_EQ(s->description().toStorageText().toStdString(), text);
  ASSERT_TRUE(testing::waitUntil([&] { return !s->description().loading(); }));
  EXPECT_FALSE(s->descriptionDirty());
  EXPECT_TRUE(s->description().text().endsWith(QStringLiteral("@阿明 收尾")));
  // The baseline is what the description is compared with to tell whether it changed; it keeps the
  // storage form with the mention link, not the shown form.
  EXPECT_EQ(s->baseline().storageText().toStdString(), QString::fromStdString(text).trimmed().toStdString());
  ViewsCore::wait(s->start());
  ViewsCore::clearSent();
  // A long description wrongly taken as changed would be sent here, since the exit saves unsaved
  // edits.
  ViewsCore::wait(ExitSaves::instance().keepAll());
  EXPECT_TRUE(updates().empty()) << "nothing unsaved to keep";
  s->close();
}

TEST_F(EditTaskStarted, TheSameDaysOrTheCurrentStatusSendNothing) {
  const Task t = make("不变", day(0), day(2));
  auto s = open(t);
  // The picked times lie one and two hours after midnight, yet on the same days. Dates are
  // compared by day, so nothing has changed.
  ViewsCore::wait(s->pickDates(day(0).addSecs(3600), day(2).addSecs(7200)));
  ViewsCore::wait(s->tapStatus(t.status()));
  // The same tags and emojis are handed back, so neither list may be sent, nor an update.
  ViewsCore::wait(s->saveMarks(t.tags(), t.emojis()));
  EXPECT_TRUE(updates().empty());
  EXPECT_TRUE(ViewsCore::sent("Task.SetTags").empty());
  EXPECT_TRUE(ViewsCore::sent("Task.SetEmojis").empty());
}

// A date of 0 leaves the core's date as it is: an emptied date goes out as its own clear, and the
// side the user left alone is not sent at all.
TEST_F(EditTaskStarted, AnEmptiedDateIsClearedAloneAndOnlyThenReportedSaved) {
  // start and due are day offsets from today. An empty row text means that the row's wording is
  // not checked for that case.
  struct Case {
    const char* name;
    std::optional<int> start, due;  // picked; none empties the side
    std::set<std::string> keys;
    const char* row;
  };
  // Each task starts out with day 0 and day 2, so the 2 in the first case and the 0 in the second
  // are the sides left alone and have no key. In the last case the start is cleared while the due
  // date moves from day 2 to day 4, both in one request.
  const Case cases[] = {
      {"start", std::nullopt, 2, {"uuid", "clear_start_date"}, ""},
      {"due", 0, std::nullopt, {"uuid", "clear_due_date"}, ""},
      {"both", std::nullopt, std::nullopt, {"uuid", "clear_start_date", "clear_due_date"}, "未设置"},
      {"moved due", std::nullopt, 4, {"uuid", "clear_start_date", "due_date"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Task t = make(std::string("清日期-") + c.name, day(0), day(2));
    auto s = open(t);
    // Turns an offset into a date and keeps an empty side empty, which is how pickDates() is told
    // to clear it.
    auto side = [](std::optional<int> d) { return d ? std::optional<QDateTime>(day(*d)) : std::nullopt; };
    ViewsCore::wait(s->pickDates(side(c.start), side(c.due)));

    const auto sent = updates();
    ASSERT_EQ(sent.size(), 1u);
    std::set<std::string> keys;
    for (auto& [k, v] : sent[0].items()) keys.insert(k);
    EXPECT_EQ(keys, c.keys);
    const Task now = read(t.uuid());
    EXPECT_EQ(now.startDate().has_value(), c.start.has_value());
    EXPECT_EQ(now.dueDate().has_value(), c.due.has_value());
    if (c.due) {
      EXPECT_EQ(now.dueDate()->date(), day(*c.due).date());
    }
    timers.advance(1000);  // the island shows its outcome after a second at the least
    EXPECT_EQ(s->island(EditField::date).state(), StatusIslandState::success);
    EXPECT_TRUE(s->notices().empty()) << s->notices().front().toStdString();
    // Tests the first character, so the empty string skips the check. Only the case that empties
    // both sides names a text.
    if (*c.row) {
      EXPECT_EQ(s->dateRowLook().text, QString::fromUtf8(c.row));
    }
  }
}

TEST_F(EditTaskStarted, AParentRefusesItsRolledUpFieldsAndIsNeverChecked) {
  const Task parent = make("父任务", day(0), day(3));
  // The child is what makes the task a parent, so the parent is read again below to carry that
  // fact into the state.
  make("子任务", day(0), day(1), parent.uuid());
  ViewsCore::clearSent();
  // open() would clear the record after loading, and the point here is that loading sends no
  // conflict check for a parent.
  auto s = std::make_unique<EditTaskState>(read(parent.uuid()), deps());
  ViewsCore::wait(s->start());
  EXPECT_TRUE(ViewsCore::sent("Task.CheckStartDateConflict").empty());

  ViewsCore::wait(s->tapStatus(TaskStatus::done));
  EXPECT_FALSE(s->tapDateRow());
  s->incrementPoints();
  // Twice the quiet period of the points, so a save wrongly scheduled by the refused tap would
  // have gone out by now.
  timers.advance(1000);

  // One notice for each refused attempt, in the order of the three attempts above.
  EXPECT_EQ(s->notices(), (std::vector<QString>{"父任务的状态由子任务自动同步，不允许直接修改",
                                                "父任务的日期由子任务自动同步，不允许直接修改",
                                                "父任务的工作量由子任务自动汇总"}));
  EXPECT_EQ(s->status(), parent.status());
  EXPECT_FALSE(s->dateRowLook().lockShown);
  EXPECT_TRUE(updates().empty());
}

TEST_F(EditTaskStarted, TwoQuickLockTapsSendOneChangeAndTheHardLockStays) {
  const Task t = make("锁", day(0), day(1));
  auto s = open(t);
  // Both taps come before any wait, so the second arrives while the first is under way. Were it
  // not ignored, a second Task.SetDateLock would be recorded.
  auto first = s->toggleDateLock();
  auto second = s->toggleDateLock();
  ViewsCore::wait(first);
  ViewsCore::wait(second);
  EXPECT_EQ(ViewsCore::sent("Task.SetDateLock"), (std::vector<json>{{{"uuid", t.uuid()}, {"date_lock", 1}}}));
  EXPECT_EQ(s->dateLock(), 1);
  // With the lock on, the row refuses the tap and tells the user how to unlock; the start conflict
  // may not be repaired either.
  EXPECT_FALSE(s->tapDateRow());
  EXPECT_EQ(s->notices().back(), "日期已锁定，点击右侧锁图标解锁");
  EXPECT_FALSE(s->repairAllowed());

  // The value 2 is set only on the copy given to the state; the core still holds 1. A tap must
  // neither send anything nor change the 2.
  auto hard = open(read(t.uuid()).copyWith({.dateLock = 2}));
  ViewsCore::wait(hard->toggleDateLock());
  EXPECT_TRUE(ViewsCore::sent("Task.SetDateLock").empty());
  EXPECT_EQ(hard->dateRowLook().lockValue, 2);
}

TEST_F(EditTaskStarted, ADateSaveWarnsOfDownstreamTasksAndReportsTheConflict) {
  // The predecessor is due on day 6 while the task starts on day 1, which is the conflict expected
  // below.
  const Task before = make("前置", day(0), day(6));
  const Task t = make("本任务", day(1), day(2));
  std::vector<Task> after;
  for (int i = 0; i < 3; ++i) {
    after.push_back(make("后续" + std::to_string(i), day(8), day(9)));
    // The first uuid is the dependent task and the second the one it waits for: the three later
    // tasks wait for this one, and this one waits for the predecessor below.
    ViewsCore::value(BatchFacade(core()).addDependency(TraceContext::create(), after.back().uuid(), t.uuid()));
  }
  ViewsCore::value(BatchFacade(core()).addDependency(TraceContext::create(), t.uuid(), before.uuid()));

  // Read again because the dependencies were added after the task was made.
  auto s = open(read(t.uuid()));
  EXPECT_EQ(s->downstreamCount(), 3);
  ASSERT_TRUE(s->conflict());
  EXPECT_TRUE(s->conflict()->hasConflict);
  // Finding a conflict does not open the panel by itself; it takes a tap.
  EXPECT_FALSE(s->conflictPanelShown());
  s->toggleConflictPanel();
  EXPECT_TRUE(s->conflictPanelShown());

  // Days 2 and 3 still lie before the predecessor's due day 6, so the repair below has a conflict
  // left to solve. The notice counts the three tasks downstream.
  ViewsCore::wait(s->pickDates(day(2), day(3)));
  EXPECT_EQ(s->notices().back(), "已保存 · 该任务有 3 个下游任务，完成时间变化可能影响它们");

  // The repair moves the start to the day the predecessor allows; the panel closes with it.
  ViewsCore::wait(s->repairStartConflict());
  EXPECT_FALSE(s->conflict()->hasConflict);
  EXPECT_FALSE(s->conflictPanelShown());
  EXPECT_GE(read(t.uuid()).startDate()->date(), day(6).date());

  // Without downstream tasks the save says nothing.
  const Task lone = make("独立", day(0), day(1));
  auto l = open(lone);
  EXPECT_EQ(l->downstreamCount(), 0);
  ViewsCore::wait(l->pickDates(day(1), day(2)));
  EXPECT_TRUE(l->notices().empty());
}

TEST_F(EditTaskStarted, MarksSendOnlyTheListThatChangedAndNetNewTagsAreMarkedUsedOnce) {
  const Tag old = ViewsCore::value(TagFacade(core()).createTag(TraceContext::create(), "旧标签"));
  const Tag fresh = ViewsCore::value(TagFacade(core()).createTag(TraceContext::create(), "新标签"));
  const Task t = make("标记");
  // The old tag and one emoji are in place before opening, so they belong to the starting state
  // and not to this visit's changes.
  ViewsCore::value(TagFacade(core()).setTaskTags(TraceContext::create(), t.uuid(), {old.uuid()}));
  ViewsCore::value(TagFacade(core()).setTaskEmojis(TraceContext::create(), t.uuid(), {"🔥"}));
  auto s = open(read(t.uuid()));

  // Tags only: the emojis the task has are recorded as used.
  std::vector<Tag> tags = s->tags();
  tags.push_back(fresh);
  ViewsCore::wait(s->saveMarks(tags, s->emojis()));
  // The request carries the full new list, old tag included, and not just the addition.
  EXPECT_EQ(ViewsCore::sent("Task.SetTags"),
            (std::vector<json>{{{"task_uuid", t.uuid()}, {"tag_uuids", {old.uuid(), fresh.uuid()}}}}));
  EXPECT_TRUE(ViewsCore::sent("Task.SetEmojis").empty());
  // The usage record is not part of the save that was awaited, so it is polled for.
  ASSERT_TRUE(testing::waitUntil([] { return !ViewsCore::sent("Task.RecordEmojiUsage").empty(); }));
  EXPECT_EQ(s->tags().size(), 2u);

  // Emojis only.
  ViewsCore::clearSent();
  ViewsCore::wait(s->saveMarks(s->tags(), {"🔥", "✅"}));
  EXPECT_TRUE(ViewsCore::sent("Task.SetTags").empty());
  EXPECT_EQ(ViewsCore::sent("Task.SetEmojis").size(), 1u);
  EXPECT_EQ(read(t.uuid()).emojis(), (std::vector<std::string>{"🔥", "✅"}));

  // Closing marks only the tag added during the visit.
  ViewsCore::clearSent();
  // The old tag was there on opening, so only the fresh one is new over the whole visit. The
  // request leaves after close() returns, hence the polling.
  s->close();
  ASSERT_TRUE(testing::waitUntil([] { return !ViewsCore::sent("Tag.UpdateLastUsed").empty(); }));
  EXPECT_EQ(ViewsCore::sent("Tag.UpdateLastUsed"), (std::vector<json>{{{"tag_uuids", {fresh.uuid()}}}}));
}

TEST_F(EditTaskStarted, ClearingTheAssigneeSendsNull) {
  const Teammate mate = ViewsCore::value(TagFacade(core()).createTeammate(TraceContext::create(), "小王"));
  const Task t = make("负责人");
  ViewsCore::value(TagFacade(core()).setTaskAssignee(TraceContext::create(), t.uuid(), mate.uuid()));
  auto s = open(read(t.uuid()));
  ASSERT_TRUE(s->assignee());
  EXPECT_EQ(s->assignee()->uuid(), mate.uuid());

  ViewsCore::wait(s->clearAssignee());
  // The key must be present with a null value; a request without it would not match.
  EXPECT_EQ(ViewsCore::sent("Teammate.SetAssignee"),
            (std::vector<json>{{{"task_uuid", t.uuid()}, {"assignee_uuid", nullptr}}}));
  // Accepts both an absent assignee and an empty uuid as cleared.
  EXPECT_FALSE(read(t.uuid()).assigneeUuid().value_or("").size());
}

TEST_F(EditTaskStarted, ADescriptionSaveThatEndsAfterClosingStillCounts) {
  const Task t = make("描述");
  auto s = open(t);
  // Left running on purpose: the state is closed before the save is awaited, and its future must
  // still resolve to true with the text stored.
  auto saved = s->saveDescription("新的描述");
  s->close();
  auto r = ViewsCore::wait(saved);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(read(t.uuid()).description().value_or(""), "新的描述");
}

TEST_F(EditTaskStarted, AnUploadPathIsAppendedAsAnUnsavedChange) {
  const Task t = make("上传");
  EditTaskDeps d = deps();
  d.devMode = [] { return true; };
  // Calls back at once with a path, so no real upload takes place.
  d.uploadDebugLog = [](std::function<void(const std::string&)> done) { done("debug/2026/pkg.zip"); };
  auto s = open(t, d);
  ViewsCore::wait(s->runMenu("upload_debug_log"));
  // The path goes under its own heading, followed by a heading for suggestions. The text stays in
  // the editor as a change the user still has to save.
  EXPECT_TRUE(s->description().text().contains("# 上传的cos路径\n\ndebug/2026/pkg.zip\n\n# 改进建议"));
  EXPECT_TRUE(s->descriptionDirty());
  EXPECT_TRUE(updates().empty());
  EXPECT_EQ(s->notices().back(), "调试日志路径已追加到任务描述");
}

TEST_F(EditTaskStarted, DeletingAskNoThenYesAndARefusedDeleteKeepsTheScreen) {
  const Task t = make("要删");
  EditTaskDeps d = deps();
  bool answer = false;
  d.confirmDelete = [&](const BatchDeleteText& text) {
    EXPECT_EQ(text.title, "删除任务");
    return Future<bool>::done(answer);
  };
  auto s = open(t, d);
  std::optional<std::any> result;
  QObject::connect(s.get(), &EditTaskState::finished, [&](const std::any& r) { result = r; });
  ViewsCore::wait(s->deleteTask());
  EXPECT_TRUE(ViewsCore::sent("Task.BatchDelete").empty());
  // After a "no" neither a request nor finished may follow, so the screen stays open.
  EXPECT_FALSE(result);

  answer = true;
  ViewsCore::wait(s->deleteTask());
  ASSERT_TRUE(result);
  // The delete finishes with a bool; any_cast throws if the result holds another type.
  EXPECT_TRUE(std::any_cast<bool>(*result));

  // The inbox is a protected root: the core answers success false and the screen stays.
  const Task inbox = read(*make("收件").parentTaskUuid());
  auto root = open(inbox, d);
  result.reset();
  QObject::connect(root.get(), &EditTaskState::finished, [&](const std::any& r) { result = r; });
  ViewsCore::wait(root->deleteTask());
  EXPECT_FALSE(result);
  ASSERT_FALSE(root->notices().empty());
  EXPECT_TRUE(root->notices().back().startsWith("删除失败: ")) << root->notices().back().toStdString();
  // Longer than the bare prefix, so the notice also carries a reason.
  EXPECT_GT(root->notices().back().size(), QStringLiteral("删除失败: ").size());
}

TEST_F(EditTaskStarted, SyncingFromChildrenClosesWithTheTask) {
  const Task parent = make("汇总父");
  make("汇总子", day(0), day(2), parent.uuid());
  auto s = open(read(parent.uuid()));
  std::optional<std::any> result;
  QObject::connect(s.get(), &EditTaskState::finished, [&](const std::any& r) { result = r; });
  ViewsCore::wait(s->runMenu("sync_from_children"));
  ASSERT_TRUE(result);
  // This entry finishes with a Task, unlike the delete, which finishes with a bool.
  EXPECT_EQ(std::any_cast<Task>(*result).uuid(), parent.uuid());
}

TEST_F(EditTaskStarted, ABranchNameNeedsATitle) {
  const Task t = make("分支");
  auto s = open(t);
  // Spaces alone count as no title. The stop must come before both requests, the task export and
  // the AI call.
  s->setTitleText("   ");
  ViewsCore::wait(s->generateBranchName());
  EXPECT_EQ(s->notices().back(), "请先输入任务名称");
  EXPECT_TRUE(ViewsCore::sent("AI.GenerateBranchName").empty());
  EXPECT_TRUE(ViewsCore::sent("Export.TaskExportSingleLineJSON").empty());
}

TEST_F(EditTaskStarted, TheDisplayNumberRoundSkippedOrFailedWithAnOfflineNumber) {
  const Task t = make("编号").copyWith({});
  // The scripted round returns whatever stands in next and records its triggers; the scripted
  // numbers hold what the test says has been received for a uuid.
  testing::ScriptedSync sync;
  testing::ScriptedNumbers numbers;
  EditTaskDeps d = deps();
  d.sync = &sync;
  d.numbers = &numbers;
  d.watchNumber = [&](const std::string& u) { numbers.waiting.insert(u); };
  d.resolveNumber = [&](const std::string& u) { numbers.resolved.insert(u); };
  auto s = open(t, d);

  sync.next = SyncRunSummary::skippedRound();
  ViewsCore::wait(s->generateDisplayId());
  EXPECT_EQ(s->notices().back(), "已有同步在跑，请稍后再试");
  EXPECT_EQ(s->shownDisplayId(), t.displayId());
  // A skipped round leaves the shown number as it was, but the wait for a number must still be
  // ended through resolveNumber.
  EXPECT_TRUE(numbers.resolved.contains(t.uuid()));

  sync.next = SyncRunSummary::failed("offline");
  // The number and its offline flag. The round fails, yet 77 has been received, so it is shown and
  // marked as offline.
  numbers.received[t.uuid()] = {77, true};
  ViewsCore::wait(s->generateDisplayId());
  EXPECT_EQ(s->notices().back(), "已生成离线编号 #77，联网后自动替换");
  EXPECT_EQ(s->shownDisplayId(), 77);
  EXPECT_TRUE(s->shownOffline());
  EXPECT_EQ(sync.triggers, (std::vector<SyncRoundTrigger>{SyncRoundTrigger::editDisplayId,
                                                          SyncRoundTrigger::editDisplayId}));

  // A second tap while a round runs is ignored.
  sync.held = true;
  auto running = s->generateDisplayId();
  ViewsCore::wait(s->generateDisplayId());
  // Two rounds ran above and the held one makes three; a tap that was not ignored would make four.
  EXPECT_EQ(sync.triggers.size(), 3u);
  // Without this the wait for the running round would not end.
  sync.pending.resolve(SyncRunSummary::skippedRound());
  ViewsCore::wait(running);
}

// One menu situation and the keys expected, in order; an empty key stands for the separator.
struct MenuCase {
  const char* name;
  bool parent;
  bool numbered;
  bool syncOn;
  bool devMode;
  std::vector<std::string> keys;
};

class EditTaskMenu : public EditTaskStarted, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(EditTaskMenu, ListsTheEntriesTheTaskAllows) {
  const MenuCase& c = GetParam();
  // The task comes from JSON and the state is never started, so the menu depends on these fields
  // and the two dependencies alone. A children_count of 2 makes it a parent, and leaving out
  // display_id leaves it unnumbered.
  json j{{"id", 1}, {"uuid", "menu-task"}, {"title", "菜单"}, {"created_at", 1741327509000},
         {"updated_at", 1741327509000}, {"children_count", c.parent ? 2 : 0}};
  if (c.numbered) j["display_id"] = 12;
  testing::ScriptedSync sync;
  sync.on = c.syncOn;
  EditTaskDeps d = deps();
  d.sync = &sync;
  d.devMode = [&] { return c.devMode; };
  EditTaskState s(Task::fromJson(j), d);
  std::vector<std::string> keys;
  for (const auto& e : s.menuEntries()) keys.push_back(e.key);
  EXPECT_EQ(keys, c.keys);
  s.close();
}

// generate_display_id needs both a missing number and sync switched on: the second case fails the
// first condition, the third case the second. The names become part of the test names, so they
// hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditTaskMenu,
    ::testing::Values(
        MenuCase{"LeafUnnumberedSyncOn", false, false, true, false,
                 {"ai_chat", "gen_branch_name", "generate_display_id", "", "delete_task"}},
        MenuCase{"Numbered", false, true, true, false, {"ai_chat", "gen_branch_name", "", "delete_task"}},
        MenuCase{"SyncOff", false, false, false, false, {"ai_chat", "gen_branch_name", "", "delete_task"}},
        MenuCase{"Parent", true, true, false, false,
                 {"ai_chat", "gen_branch_name", "", "sync_from_children", "delete_task"}},
        MenuCase{"DeveloperMode", false, true, false, true,
                 {"ai_chat", "gen_branch_name", "", "upload_debug_log", "delete_task"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTaskStarted, TheAssistantReceivesTheTaskAsShown) {
  const Task t = make("交给 AI", day(0), day(1));
  auto s = open(t);
  s->setTitleText("  改过的标题 ");
  // Neither this text nor the title above is saved; the assistant must get what the screen shows,
  // with the title trimmed.
  s->description().setValue("描述内容", 4);
  const json arg = s->aiChatArgument();
  const json& inner = arg["initialTaskContext"];
  EXPECT_EQ(inner["title"], "改过的标题");
  EXPECT_EQ(inner["description"], "描述内容");
  EXPECT_EQ(inner["status"], "todo");
  EXPECT_EQ(inner["uuid"], t.uuid());
  // Dates are handed over as milliseconds since the epoch.
  EXPECT_EQ(inner["startDate"], t.startDate()->toMSecsSinceEpoch());
  std::vector<std::string> order;
  for (auto& [k, v] : inner.items()) order.push_back(k);
  // Five keys are checked by value above; the count makes an added or dropped one fail too.
  EXPECT_EQ(order.size(), 8u);
}

}  // namespace vostrel::app::edit_task_started_test

namespace vostrel::app::edit_task_started_test {

TEST_F(EditTaskStarted, TheScreenFollowsEachKeystrokeAndBuildsItsMenuWithKeys) {
  const Task t = make("屏幕");
  EditTaskScreenDeps d;
  d.state = deps();
  EditTaskScreen screen(t, d);
  screen.resize(520, 900);
  screen.show();
  // The count is 0 until the comment section has loaded.
  EXPECT_EQ(screen.commentToggle()->text(), "💬 0");

  // Emptied first so that the 26 commits below are the whole text, one over the limit of 25.
  screen.titleField()->clear();
  // Chinese text arrives from the input method as one commit per character.
  for (int i = 0; i < 26; ++i) {
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("字"));
    QCoreApplication::sendEvent(screen.titleField(), &typed);
  }
  EXPECT_EQ(screen.titleCounter()->shownText(), "26/25");
  EXPECT_TRUE(screen.titleCounter()->over());
  EXPECT_EQ(screen.titleRow()->border(), QColor::fromRgba(theme::kDanger));
  EXPECT_TRUE(screen.titleSaveBar()->isOpen());
  // Going back to the saved title has to reach the field as well as close the save bar.
  screen.state().revertTitle();
  EXPECT_FALSE(screen.titleSaveBar()->isOpen());
  EXPECT_EQ(screen.titleField()->text(), "屏幕");

  // buildMenu() hands the menu to the caller, so it is owned here and freed at the end of the
  // test.
  std::unique_ptr<QMenu> menu(screen.buildMenu());
  QStringList keys;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) keys << a->objectName();
  }
  // No sync is given to this screen, so the entry for generating a number is absent even though
  // separators are the only thing left out of the list.
  EXPECT_EQ(keys, (QStringList{"ai_chat", "gen_branch_name", "delete_task"}));
  // Lets loading finish before the screen goes out of scope.
  ViewsCore::wait(screen.loaded());
}

// The bar's badge button grows with the number shown: a number that arrives after the page was
// built (here an offline one) is drawn whole, not cut at the button's first size.
TEST_F(EditTaskStarted, TheBarsBadgeButtonFitsANumberThatArrivesLater) {
  const Task t = make("徽章");
  testing::ScriptedSync sync;
  testing::ScriptedNumbers numbers;
  EditTaskScreenDeps d;
  d.state = deps();
  d.state.sync = &sync;
  d.state.numbers = &numbers;
  EditTaskScreen screen(t, d);
  screen.resize(520, 900);
  screen.show();
  // The width is measured only after loading, so that growth seen later comes from the new number.
  ViewsCore::wait(screen.loaded());
  auto* badge = screen.findChild<DisplayIdBadge*>("edit-badge");
  auto* button = screen.findChild<QToolButton*>("edit-badge-button");
  ASSERT_NE(badge, nullptr);
  ASSERT_NE(button, nullptr);
  const int before = button->width();

  sync.next = SyncRunSummary::failed("offline");
  numbers.received[t.uuid()] = {123456, true};
  ViewsCore::wait(screen.state().generateDisplayId());
  // Lets the pending layout work run; the button's width may still be the old one before that.
  QCoreApplication::processEvents();
  EXPECT_EQ(badge->text(), "#123456");
  EXPECT_GT(button->width(), before);
  EXPECT_GE(button->width(), badge->sizeHint().width());
}

// The page holds the detail page's own sections: the toggle counts what the section loaded, the
// quick bar takes the section's input while it is open, and a quick comment reloads the section.
TEST_F(EditTaskStarted, TheQuickBarStandsInForTheSectionsInputAndItsCommentReloadsTheSection) {
  const Task t = make("评论宿主");
  // Stored before the screen exists, so the count of 2 can only come from the section's own
  // loading.
  for (const char* text : {"第一条", "第二条"}) {
    ViewsCore::value(HistoryFacade(core()).addTaskComment(TraceContext::create(), t.uuid(), text));
  }
  EditTaskScreenDeps d;
  d.state = deps();
  EditTaskScreen screen(t, d);
  screen.resize(520, 900);
  screen.show();
  auto* section = screen.findChild<TaskCommentSection*>();
  ASSERT_NE(section, nullptr);
  ASSERT_NE(screen.findChild<TaskChangeLogSection*>(), nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return screen.commentToggle()->text() == "💬 2"; }));
  auto* input = section->findChild<QWidget*>("commentInputRow");
  ASSERT_NE(input, nullptr);
  section->state().toggle();
  // isHidden() tells whether the widget itself was hidden, whatever its ancestors do, so it shows
  // the swap of inputs directly.
  EXPECT_FALSE(input->isHidden());

  screen.state().toggleCommentBar();
  auto* bar = screen.findChild<QuickCommentBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(input->isHidden());
  // The icon turns into a closing cross while the bar is open; the count stays.
  EXPECT_EQ(screen.commentToggle()->text(), "✕ 2");
  bar->state().input().setValue("快评", 2);
  ViewsCore::wait(bar->state().send());
  // The section had loaded 2, so 3 shows that it loaded again after the quick comment. Sending
  // also closes the bar and gives the section its input back.
  ASSERT_TRUE(testing::waitUntil([&] { return screen.commentToggle()->text() == "💬 3"; }));
  EXPECT_FALSE(screen.state().commentBarShown());
  EXPECT_FALSE(input->isHidden());
  ASSERT_EQ(section->state().comments()->size(), 3u);

  // The delete entry is drawn in the danger colour and still runs by its key.
  std::unique_ptr<QMenu> menu(screen.buildMenu());
  // The action is found by its object name, which is the entry's key. Its text is drawn by a label
  // inside the default widget, so wording and colour role are read from there.
  auto* del = qobject_cast<QWidgetAction*>(menu->findChild<QAction*>("delete_task"));
  ASSERT_NE(del, nullptr);
  auto* label = del->defaultWidget()->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "删除任务");
  EXPECT_EQ(label->property("textRole").toString(), "danger");
  ViewsCore::wait(screen.loaded());
}

}  // namespace vostrel::app::edit_task_started_test
