/*
 * Exercises a task picker sheet against a fake search service whose replies the test releases one
 * at a time. Typing goes through a delay on the manual clock, while calling queryChanged()
 * directly sends the request at once. Replies are then answered in the order asked, which makes it
 * possible to deliver an outdated one while a newer request is still open. The sheet reports its
 * outcome through the future kept in the fixture, and later tests cover the virtual list and the
 * rule for a shared root.
 */
#include "app/widgets/task_picker.h"
#include "app/widgets/capsule_text_field.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <deque>

#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/widgets/virtual_flow.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Tasks are told apart by uuid, "t" plus the number; the id is 1 for all of them. The root
// defaults to "root-a", so tests name a root only where the filter should notice.
Task task(int n, const std::string& root = "root-a") {
  return Task::fromJson({{"uuid", "t" + std::to_string(n)},
                         {"title", "任务 " + std::to_string(n)},
                         {"display_id", n},
                         {"root_task_uuid", root},
                         {"id", 1}, {"created_at", 1740787200000},
                         {"updated_at", 1740787200000}});
}

// 25 matching tasks answered page by page; each reply waits until the test releases it.
struct Core {
  std::vector<Task> matches;
  // One task from each root, so a filter on "root-a" leaves t100 and no filter leaves both.
  std::vector<Task> recent{task(100), task(101, "root-b")};
  struct Call {
    std::string text;
    int offset;
    Promise<std::vector<Task>> reply;
  };
  std::deque<Call> pending;

  Core() {
    for (int i = 1; i <= 25; ++i) matches.push_back(task(i, i == 12 ? "root-b" : "root-a"));
  }
  TaskPickerApi api() {
    return {[this](const TraceContext&, const std::vector<std::string>&) {
              return Future<std::vector<Task>>::done(recent);
            },
            [this](const TraceContext&, const std::string& text, int limit, int offset) {
              // The promise is queued and its future returned unresolved, which keeps the picker
              // in its searching state until answer() runs.
              pending.push_back({text, offset, {}});
              (void)limit;
              return pending.back().reply.future();
            }};
  }
  // Answers the oldest open request with its page.
  void answer(std::optional<std::vector<Task>> page = std::nullopt) {
    Call call = pending.front();
    // Taken off the queue before it is resolved, so a request made from the reply's handler would
    // not be confused with the one being answered.
    pending.pop_front();
    if (!page) {
      page.emplace();
      // Cuts a page of ten at the requested offset. With 25 matches, offset 20 yields the five
      // tasks t21 to t25, and an offset past the end yields an empty page.
      for (int i = call.offset; i < call.offset + 10 && i < static_cast<int>(matches.size()); ++i) {
        page->push_back(matches[i]);
      }
    }
    call.reply.resolve(*page);
  }
};

std::vector<std::string> uuids(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const Task& t : tasks) out.push_back(t.uuid());
  return out;
}

class TaskPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 800);
    window.show();
  }
  TaskPickerSheet* open(TaskPickerOptions o) {
    o.api = core.api();
    o.timers = &timers;
    result = TaskPickerSheet::show(&window, std::move(o));
    // A sheet closed earlier in the same test may still be waiting for deletion under the window.
    // Flushing deferred deletes first makes findChild return the new sheet and not the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChild<TaskPickerSheet*>("taskPicker");
  }

  testing::ManualTimers timers;
  QWidget window;
  Core core;
  Future<std::optional<Task>> result;
};

// While a search is out the field turns the shared spinner under itself, as the search bar does.
TEST_F(TaskPickerTest, WhileASearchIsOutTheFieldTurnsTheSharedSpinner) {
  auto* picker = open({});
  auto* busy = picker->findChild<QWidget*>("taskSearchBusy");
  ASSERT_NE(busy, nullptr);
  EXPECT_NE(busy->findChild<BusySpinner*>(), nullptr);
  EXPECT_FALSE(busy->isVisibleTo(picker));
  QTest::keyClicks(picker->findChild<QLineEdit*>("taskSearchInput"), "task");
  timers.advance(200);
  ASSERT_TRUE(picker->searching());
  EXPECT_TRUE(busy->isVisibleTo(picker));
  core.answer();
  EXPECT_FALSE(busy->isVisibleTo(picker));
}

TEST_F(TaskPickerTest, PagesOfTenAdvanceTheOffsetWhateverTheFilterRemoves) {
  TaskPickerOptions o;
  o.excludedUUIDs = {"t3"};
  o.rootTaskUuid = "root-a";
  auto* picker = open(o);
  // Recent tasks get the root filter only.
  EXPECT_EQ(uuids(picker->candidates()), std::vector<std::string>{"t100"});

  auto* input = picker->findChild<QLineEdit*>("taskSearchInput");
  QTest::keyClicks(input, "task");
  // The search goes out 200 ms after typing: nothing at 199, a single request at 200 for all four
  // keystrokes.
  timers.advance(199);
  EXPECT_TRUE(core.pending.empty());
  timers.advance(1);
  ASSERT_EQ(core.pending.size(), 1u);
  EXPECT_TRUE(picker->searching());
  core.answer();
  // offset() is the start of the last page received, not a count of the tasks kept. It stays at 0
  // after this first page although nine candidates are listed, and the next request asks for 10.
  EXPECT_EQ(picker->candidates().size(), 9u);  // t3 is excluded
  EXPECT_TRUE(picker->hasMore());
  picker->loadMore();
  EXPECT_EQ(core.pending.front().offset, 10);
  // A page whose every task is filtered out still moves the offset.
  std::vector<Task> foreign{task(40, "root-b"), task(3)};
  // Ten tasks in all: t40 and the eight others fail the root filter and t3 is excluded. The page
  // is full as received, so hasMore() must stay true even though it adds nothing.
  for (int i = 0; i < 8; ++i) foreign.push_back(task(50 + i, "root-c"));
  core.answer(foreign);
  EXPECT_EQ(picker->candidates().size(), 9u);
  EXPECT_EQ(picker->offset(), 10);
  EXPECT_TRUE(picker->hasMore());
  picker->loadMore();
  EXPECT_EQ(core.pending.front().offset, 20);
  // Five tasks are fewer than a page, which marks the end, and 9 + 0 + 5 makes 14 candidates.
  // Another loadMore() must then send no request.
  core.answer();  // 5 left: the end
  EXPECT_FALSE(picker->hasMore());
  EXPECT_EQ(picker->offset(), 20);
  EXPECT_EQ(picker->candidates().size(), 14u);
  picker->loadMore();
  EXPECT_TRUE(core.pending.empty());

  // Clearing shows the recent tasks with a fresh paging state.
  input->clear();
  // Applies the empty query directly, without waiting for the typing delay.
  picker->queryChanged(QString());
  EXPECT_EQ(uuids(picker->candidates()), std::vector<std::string>{"t100"});
  EXPECT_EQ(picker->offset(), 0);
  EXPECT_TRUE(picker->hasMore());
}

TEST_F(TaskPickerTest, StaleRepliesAndOldPagesAreDropped) {
  auto* picker = open({});
  picker->queryChanged("ab");
  picker->queryChanged("abc");
  // The reply to a superseded query must neither fill the list nor end the search, because "abc"
  // is still unanswered.
  core.answer({{task(7)}});  // the answer to "ab"
  EXPECT_TRUE(picker->searching());
  EXPECT_TRUE(picker->candidates().size() == 2u);  // still the recent tasks
  core.answer();             // "abc"
  EXPECT_FALSE(picker->searching());
  EXPECT_EQ(picker->candidates().size(), 10u);

  picker->loadMore();
  // Now two requests are open, the second page of "abc" and the first page of "new". The old page
  // is answered first and must not be appended to the new query's results.
  picker->queryChanged("new");
  core.answer();  // the old query's second page
  EXPECT_FALSE(picker->loadingMore());
  core.answer({{task(1)}});
  EXPECT_EQ(uuids(picker->candidates()), std::vector<std::string>{"t1"});
  EXPECT_FALSE(picker->hasMore());
}

TEST_F(TaskPickerTest, TargetConfirmSaveModeAndClear) {
  TaskPickerOptions o;
  // Opening with a target hides the list and enables confirm straight away; selecting another task
  // replaces it, so t8 is returned and not t5.
  o.initialTarget = task(5);
  auto* picker = open(o);
  auto* confirm = picker->findChild<QPushButton*>("pickerConfirm");
  EXPECT_TRUE(confirm->isEnabled());
  EXPECT_TRUE(picker->findChild<QWidget*>("pickerList")->isHidden());
  picker->selectTarget(task(8));
  confirm->click();
  ASSERT_TRUE(result.ready());
  EXPECT_EQ((*result.result())->uuid(), "t8");

  std::string saved;
  TaskPickerOptions save;
  save.title = QStringLiteral("设置标签筛选");
  // Supplying onSaveQuery turns the sheet from choosing a task into saving a condition: confirm
  // gets another label, the text goes to the callback, and the future ends with no task.
  save.onSaveQuery = [&](const std::string& q) { saved = q; };
  picker = open(save);
  confirm = picker->findChild<QPushButton*>("pickerConfirm");
  EXPECT_EQ(confirm->text(), QStringLiteral("保存搜索条件"));
  // The condition is composed in the capsule field: keywords typed in lower case come out in capitals.
  ASSERT_NE(picker->findChild<CapsuleTextField*>(), nullptr);
  auto* input = picker->findChild<QPlainTextEdit*>("taskSearchInput");
  ASSERT_NE(input, nullptr);
  input->setPlainText("   ");
  EXPECT_FALSE(confirm->isEnabled());
  input->setPlainText("  tag:工作 and TAG:紧急 ");
  // The field changes the keywords but keeps the surrounding spaces as typed; they are trimmed
  // only when the query is saved.
  EXPECT_EQ(input->toPlainText(), "  TAG:工作 AND TAG:紧急 ");
  EXPECT_TRUE(confirm->isEnabled());
  confirm->click();
  EXPECT_EQ(saved, "TAG:工作 AND TAG:紧急");
  EXPECT_FALSE(result.result()->has_value());

  int cleared = 0;
  TaskPickerOptions withClear;
  withClear.onClear = [&] { ++cleared; };
  picker = open(withClear);
  picker->findChild<QPushButton*>("pickerClear")->click();
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(result.result()->has_value());
}

TEST_F(TaskPickerTest, ALongListMakesRowsOnlyForWhatIsInView) {
  for (int i = 26; i <= 400; ++i) core.matches.push_back(task(i));
  auto* picker = open({});
  picker->queryChanged("task");
  core.answer();
  // Since 400 is a multiple of ten, the page at offset 390 is still full and hasMore() stays true.
  // One more request, at offset 400, comes back empty and ends the loop.
  while (picker->hasMore()) {
    picker->loadMore();
    core.answer();
  }
  ASSERT_EQ(picker->candidates().size(), 400u);
  auto* rows = picker->findChild<VirtualFlow*>("pickerRows");
  ASSERT_NE(rows, nullptr);
  // Lets pending layout work run, so the list knows its view before its rows are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(rows->count(), 400);
  EXPECT_GT(rows->shown().size(), 0u);
  EXPECT_LT(rows->shown().size(), 30u);

  // Scrolled to the end, the last rows exist and the first ones are gone.
  auto* scroll = picker->findChild<QScrollArea*>("pickerList");
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_TRUE(rows->shown().count(399));
  EXPECT_FALSE(rows->shown().count(0));
  EXPECT_LT(rows->shown().size(), 30u);
}

TEST(CommonRoot, OneRootOrNothing) {
  const std::vector<Task> list{task(1, "ra"), task(2, "ra"), task(3, "rb"), task(4, "")};
  struct Case {
    std::set<std::string> selected;
    std::optional<std::string> root;
  };
  // The answer needs every selected uuid to be in the list and to share one root. t9 is not in the
  // list, and t4 has an empty root, so both give nothing even though no second root contradicts
  // them.
  const Case cases[] = {{{"t1", "t2"}, "ra"}, {{"t1", "t3"}, std::nullopt}, {{"t1", "t9"}, std::nullopt},
                        {{"t4"}, std::nullopt}, {{"t3"}, "rb"}};
  for (const Case& c : cases) EXPECT_EQ(commonRootOfSelected(list, c.selected), c.root);
}

}  // namespace
}  // namespace vostrel::app
