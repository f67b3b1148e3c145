// The search bar and candidate row on the real core: the number look-up over the host's tasks,
// history of twelve entries, recent owners after "OWNER:", and the order of the callbacks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/ui/snackbar.h"
#include "app/widgets/create_capsule.h"
#include "app/widgets/super_search_bar.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_views_context.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::app::bar_started_test {

using testing::ViewsCore;
using testing::waitUntil;

// Runs the bar against the one core that `ViewsCore` shares, so tasks and teammates left by
// earlier tests may still be there. Expected counts are therefore capped, or computed from the ids
// the core handed out. Only the search history is emptied before each test, which is what lets
// tests state its exact size.
class StartedBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(420, 900);
    window.show();
    // A static pointer to a member of this fixture, so `TearDown` has to reset it before `timers`
    // dies.
    SnackBarHost::setTimers(&timers);
    context.tasks = &tasks;
    context.people = &people;
    context.history = &history;
    context.activity = &activity;
    context.timers = &timers;
    (void)ViewsCore::wait(history.clearSearchHistory());
  }
  void TearDown() override { SnackBarHost::setTimers(nullptr); }
  // Replaces whatever `onQueryChanged`, `onTaskSelected` and `onCleared` the test passed, so that
  // all three write to the one `calls` list and their relative order can be compared. `window`
  // owns the bar.
  SuperSearchBar* bar(SuperSearchBarInputs in) {
    in.onQueryChanged = [this](const QString& q) { calls << "query:" + q; };
    in.onTaskSelected = [this](const Task& t) { calls << "task:" + QString::number(t.displayId().value_or(0)); };
    in.onCleared = [this] { calls << "cleared"; };
    auto* b = new SuperSearchBar(std::move(in), context, lineEditCapsuleField, &window);
    b->setGeometry(window.rect());
    b->show();
    QApplication::processEvents();
    return b;
  }
  // Drives the bar without key events: the text goes in with the caret at its end, the bar is told
  // of it, and the manual clock then runs the waiting debounce. Results that need no reply from
  // the core can be read as soon as this returns.
  void type(SuperSearchBar* b, const QString& text) {
    b->field()->setValue(text, int(text.size()));
    b->inputChanged(text);
    timers.advance(200);
  }
  std::vector<Task> made(int n, const std::string& prefix) {
    std::vector<Task> out;
    for (int i = 0; i < n; ++i) {
      NewTask t;
      t.title = prefix + std::to_string(i);
      out.push_back(ViewsCore::value(tasks.createTask(TraceContext::create(), t)));
    }
    return out;
  }

  // Declared first and so destroyed last, after `window` has deleted the bars that use these
  // timers.
  testing::ManualTimers timers;
  QWidget window;
  // Has to stay above the three facades, whose initialisers take it.
  CoreService& core = ViewsCore::get().core();
  TaskFacade tasks{core};
  TagFacade people{core};
  HistoryFacade history{core};
  FfiActivity activity{timers};
  TaskViewsContext context;
  QStringList calls;
};

TEST_F(StartedBarTest, NumberLookUpTable) {
  // More than ten tasks, so that "#" alone reaches the limit of ten.
  const auto local = made(14, "编号");
  SuperSearchBarInputs in;
  in.enableDisplayIdLookup = true;
  in.localTasks = std::make_shared<const std::vector<Task>>(local);
  auto* b = bar(in);
  // The core assigns the numbers, so the expected count is worked out from them. If the ids ran
  // from 1 to 14, the prefix "1" would match 1 and 10 to 14, six tasks; from 100 to 113 it would
  // match all fourteen, and the limit would leave ten.
  const std::int64_t first = *local.front().displayId();
  const QString prefix = QString::number(first).left(1);
  std::size_t expected = 0;
  for (const auto& t : local) expected += std::to_string(*t.displayId()).starts_with(prefix.toStdString()) ? 1 : 0;

  // With the look-up on, the leading "#" is optional. Letters after it, or more digits than a
  // 64-bit number can hold, give an empty list and no fallback to keywords.
  struct Case {
    QString text;
    std::size_t count;
    bool keywords;
  } cases[] = {{"#" + prefix, std::min<std::size_t>(expected, 10), false},
               {prefix, std::min<std::size_t>(expected, 10), false},
               {"#", 10, false},
               {"#abc", 0, false},
               {"#1234567890123456789012345", 0, false}};
  for (const auto& c : cases) {
    type(b, c.text);
    EXPECT_EQ(b->results().size(), c.count) << c.text.toStdString();
    EXPECT_FALSE(b->showKeywords()) << c.text.toStdString();
  }
  // "#" alone: the most recently updated first.
  type(b, "#");
  // Compares only the two ends of the list, and allows equal times because the tasks are created
  // in quick succession.
  EXPECT_GE(b->results().front().updatedAt(), b->results().back().updatedAt());
}

TEST_F(StartedBarTest, WithoutTheLookUpANumberTakesTheKeywordPath) {
  SuperSearchBarInputs in;
  // Local tasks are supplied but `enableDisplayIdLookup` stays at its default, so the empty result
  // below comes from the switch and not from a lack of tasks.
  in.localTasks = std::make_shared<const std::vector<Task>>(made(2, "关"));
  auto* b = bar(in);
  type(b, "#12");
  EXPECT_TRUE(b->results().empty());
  EXPECT_FALSE(b->showKeywords());
  type(b, "o");
  ASSERT_EQ(b->keywordSuggestions().size(), 2u);
  EXPECT_STREQ(b->keywordSuggestions()[1].keyword, "OWNER:");
}

TEST_F(StartedBarTest, PickingOwnerKeepsFocusAndOffersTenRecentOwners) {
  // Twelve of our own fill the list of ten whatever else the core holds.
  for (int i = 0; i < 12; ++i) (void)ViewsCore::value(people.createTeammate(TraceContext::create(), "成员" + std::to_string(i)));
  auto* b = bar({});
  b->field()->takeFocus();
  type(b, "o");
  b->selectKeyword(b->keywordSuggestions()[1]);
  // The trailing space puts the caret where the owner's value begins, and focus stays so that
  // typing can go on. Picking an owner completes the token and gives focus up.
  EXPECT_EQ(b->field()->text(), "OWNER: ");
  EXPECT_TRUE(b->field()->fieldHasFocus());
  ASSERT_TRUE(waitUntil([&] { return b->showOwners(); }));
  EXPECT_EQ(b->ownerSuggestions().size(), 10u);
  // The core may hold a teammate of its own besides ours, sorted among them: the pick is whoever comes first.
  const Teammate first = b->ownerSuggestions()[0];
  b->selectOwner(first);
  EXPECT_EQ(b->field()->text(), "OWNER: " + QString::fromStdString(first.displayId()));
  EXPECT_FALSE(b->field()->fieldHasFocus());
}

TEST_F(StartedBarTest, TwelveHistoryEntriesShowTenThenExpandAndShrinkBack) {
  for (int i = 0; i < 12; ++i) (void)ViewsCore::value(history.saveSearchHistory("查询" + std::to_string(i)));
  auto* b = bar({});
  ASSERT_TRUE(waitUntil([&] { return b->history().size() == 12; }));
  b->field()->takeFocus();
  b->focusChanged(true);
  QApplication::processEvents();
  EXPECT_TRUE(b->showHistory());
  EXPECT_EQ(b->findChildren<QWidget*>("historyPill").size(), 10);
  auto* more = b->findChild<QPushButton*>("historyMore");
  ASSERT_NE(more, nullptr);
  // Twelve entries less the ten shown leaves two.
  EXPECT_EQ(more->text(), "更多 (2条)...");
  b->expandHistory();
  // Counted with no turn of the event loop in between, so the old pills must already be gone: if
  // they lingered, 10 + 12 would make 22.
  EXPECT_EQ(b->findChildren<QWidget*>("historyPill").size(), 12);
  b->deleteHistory("查询0");
  b->deleteHistory("查询1");
  // With ten left nothing is hidden any more, so the expanded state falls back by itself.
  ASSERT_TRUE(waitUntil([&] { return b->history().size() == 10; }));
  EXPECT_FALSE(b->historyExpanded());
}

TEST_F(StartedBarTest, AnAmpersandInAHistoryEntryOrANewTitleStaysACharacter) {
  (void)ViewsCore::value(history.saveSearchHistory("R&D 周报"));
  auto* b = bar({});
  ASSERT_TRUE(waitUntil([&] { return b->history().size() == 1; }));
  b->field()->takeFocus();
  b->focusChanged(true);
  QApplication::processEvents();
  auto* entry = b->findChild<QPushButton*>("historyEntry");
  ASSERT_NE(entry, nullptr);
  CreateCapsule create(&window);
  create.setName(QStringLiteral("A&B"));
  // An unescaped "&" makes the next letter a mnemonic: the text loses it and Alt+D presses.
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(entry), static_cast<QAbstractButton*>(&create)}) {
    EXPECT_TRUE(button->shortcut().isEmpty()) << button->text().toStdString();
  }
  // Qt draws "&&" as a single "&". The doubling belongs to the button text alone, and the click
  // below has to send the entry as it was saved.
  EXPECT_EQ(entry->text(), "R&&D 周报");
  EXPECT_EQ(create.text(), "+ 创建「A&&B」");
  entry->click();
  EXPECT_TRUE(calls.contains("query:R&D 周报")) << calls.join(",").toStdString();
}

TEST_F(StartedBarTest, SubmittingTrimsAndSavesOnlyAWord) {
  auto* b = bar({});
  b->submitted("  周报  ");
  ASSERT_TRUE(waitUntil([&] { return !b->history().empty(); }));
  EXPECT_EQ(b->history().front(), "周报");
  EXPECT_EQ(calls.back(), "query:周报");
  // Blank text still reports an empty query to the host but adds nothing to the history, so the
  // core holds one entry at the end.
  b->submitted("   ");
  EXPECT_EQ(calls.back(), "query:");
  QApplication::processEvents();
  EXPECT_EQ(ViewsCore::value(history.getSearchHistory()).size(), 1u);
}

TEST_F(StartedBarTest, ANumberPickSetsTheFieldThenSelectsThenQueries) {
  const auto local = made(1, "选中");
  SuperSearchBarInputs in;
  in.enableDisplayIdLookup = true;
  in.localTasks = std::make_shared<const std::vector<Task>>(local);
  auto* b = bar(in);
  type(b, "#" + QString::number(*local[0].displayId()));
  // Typing may already have reported a query; only the calls made by the pick are compared.
  calls.clear();
  b->selectTask(b->results().front());
  const QString number = QString::number(*local[0].displayId());
  EXPECT_EQ(b->field()->text(), "#" + number);
  // The order matters as much as the content: the host hears of the chosen task before the query
  // that carries its number.
  EXPECT_EQ(calls, (QStringList{"task:" + number, "query:#" + number}));
}

// Focused and empty, the bar lists the ten tasks changed last, each row at its full height inside
// the panel's scrolling list; the fold hides the list and keeps the header.
TEST_F(StartedBarTest, TheRecentPanelListsTenChangedTasksAtFullHeightAndFolds) {
  (void)made(12, "最近");
  SuperSearchBarInputs in;
  in.showRecentTasks = true;
  auto* b = bar(in);
  b->field()->takeFocus();
  b->focusChanged(true);
  ASSERT_TRUE(waitUntil([&] { return b->recentTasks().size() == 10; }));
  QApplication::processEvents();
  QWidget* list = b->findChild<QWidget*>("recentList");
  ASSERT_NE(list, nullptr);
  const auto rows = list->findChildren<TaskCandidateRow*>();
  ASSERT_EQ(rows.size(), 10);
  // Rows squeezed to fit the panel would come out lower than their size hint.
  for (auto* row : rows) EXPECT_GE(row->height(), row->sizeHint().height());
  b->toggleRecentCollapsed();
  EXPECT_EQ(b->findChild<QPushButton*>("recentToggle")->text(), "展开");
  // A list that was merely hidden would still be found here, so folding has to take it out of the
  // bar's children.
  EXPECT_EQ(b->findChild<QWidget*>("recentList"), nullptr);
}

TEST_F(StartedBarTest, TheCandidateRowsStarWorksWithoutARowTap) {
  const Task task = made(1, "星")[0];
  std::optional<Task> changed;
  auto* row = new TaskCandidateRow(task, {}, [&](const Task& t) { changed = t; }, &context, &window);
  // The star's rectangle is read from the row below, so the row gets its size first.
  row->setGeometry(0, 0, 400, row->sizeHint().height());
  row->show();
  QTest::mouseClick(row, Qt::LeftButton, {}, row->starRect().center().toPoint());
  ASSERT_TRUE(waitUntil([&] { return changed.has_value(); }));
  // `task` is the copy from before the click, so the reported task must carry the opposite star.
  EXPECT_EQ(changed->star(), !task.star());
}

}  // namespace vostrel::app::bar_started_test
