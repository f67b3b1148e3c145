// The pickers on the planner's window: one family, drawn at one width in the middle of the window,
// with rows of one height, whatever the picker and whether or not a task shows its path.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QRegularExpression>

#include <functional>
#include <string>
#include <vector>

#include "app/screens/task_detail/dependency_picker.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/root_picker.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/teammate_picker.h"
#include "app/widgets/virtual_flow.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::layout_test {
namespace {

// `parent`, when given, is the task's parent under the root "工作": its row shows that path.
Task task(const char* uuid, int number, const char* title, const char* parent = "") {
  nlohmann::json j{{"uuid", uuid}, {"display_id", number}, {"title", title}, {"id", number},
                   {"created_at", 1740787200000}, {"updated_at", 1740787200000}};
  if (*parent) {
    j["ancestors"] = nlohmann::json::array({{{"display_id", 1}, {"title", "工作"}}, {{"display_id", 3}, {"title", parent}}});
  }
  return Task::fromJson(j);
}

// Two recent tasks, one with its path line and one without.
std::vector<Task> recents() {
  return {task("t1", 12, "整理周报", "周会"), task("t2", 15, "发布 0.9 版本")};
}

TaskPickerApi recentsApi() {
  TaskPickerApi api;
  api.listRecent = [](const TraceContext&, const std::vector<std::string>&) {
    return Future<std::vector<Task>>::done(recents());
  };
  api.search = [](const TraceContext&, const std::string&, int, int) {
    return Future<std::vector<Task>>::done(std::vector<Task>{});
  };
  return api;
}

QWidget* candidateRow(const Task& t, std::function<void()> tap, std::function<void(const Task&)> star, QWidget* parent) {
  return new TaskCandidateRow(t, std::move(tap), std::move(star), nullptr, parent);
}

Teammate mate(const char* uuid, const char* nick) {
  return Teammate::fromJson({{"uuid", uuid}, {"nickname", nick}, {"task_count", 2}, {"workload_points", 1.0},
                             {"created_at", 1740787200000}, {"updated_at", 1740787200000}});
}

class PickerFamilyTest : public ::testing::Test {
 public:
  void SetUp() override {
    window.resize(1100, 720);
    window.show();
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override {
    for (QDialog* d : window.findChildren<QDialog*>()) d->reject();
    for (Sheet* s : window.findChildren<Sheet*>()) s->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SnackBarHost::setTimers(nullptr);
  }

  // The card the picker is drawn on: its sheet's panel, or its dialog.
  QWidget* card() {
    QCoreApplication::processEvents();
    for (QDialog* d : window.findChildren<QDialog*>()) {
      if (d->isVisible()) return d;
    }
    for (Sheet* s : window.findChildren<Sheet*>()) {
      if (s->isVisible()) return s->findChild<QWidget*>("sheetPanel");
    }
    return nullptr;
  }

  // The rows the picker lists now: the cells of the list named `rows`, else the visible widgets
  // whose names match it.
  std::vector<QWidget*> rows(const char* rows) {
    std::vector<QWidget*> found;
    QWidget* top = card();
    if (!top) return found;
    if (auto* list = top->findChild<VirtualFlow*>(rows)) {
      for (const auto& [index, cell] : list->shown()) {
        if (cell->isVisible()) found.push_back(cell);
      }
      return found;
    }
    const QRegularExpression name(QString::fromUtf8(rows));
    for (QWidget* w : top->findChildren<QWidget*>(name)) {
      if (w->isVisible()) found.push_back(w);
    }
    return found;
  }

  testing::ManualTimers timers;
  QWidget window;
  AsyncProvider<std::vector<Teammate>> team{[] {
    return Future<std::vector<Teammate>>::done(std::vector<Teammate>{mate("a", "王小明"), mate("b", "李娜")});
  }};
  AsyncProvider<std::vector<Tag>> tags{[] { return Future<std::vector<Tag>>::done(std::vector<Tag>{}); }};
};

struct PickerCase {
  const char* name;
  std::function<void(PickerFamilyTest&)> open;
  // Its list, or a pattern of its rows' names; none for a picker without a list (the calendar,
  // the tag chips).
  const char* rows;
};

const std::vector<PickerCase>& pickers() {
  static const std::vector<PickerCase> cases{
      {"task picker",
       [](PickerFamilyTest& f) {
         TaskPickerOptions o;
         o.api = recentsApi();
         o.timers = &f.timers;
         o.candidateRow = candidateRow;
         (void)TaskPickerSheet::show(&f.window, std::move(o));
       },
       "pickerRows"},
      {"task picker, plain rows",
       [](PickerFamilyTest& f) {
         TaskPickerOptions o;
         o.api = recentsApi();
         o.timers = &f.timers;
         o.candidateRow = plainTaskCandidateRow;
         (void)TaskPickerSheet::show(&f.window, std::move(o));
       },
       "pickerRows"},
      {"dependency picker",
       [](PickerFamilyTest& f) {
         DependencyPickerSheet::Options o;
         o.direction = "up";
         o.api = recentsApi();
         o.timers = &f.timers;
         o.candidateRow = candidateRow;
         (void)DependencyPickerSheet::show(&f.window, std::move(o));
       },
       "dependencyPickerRows"},
      {"teammate picker",
       [](PickerFamilyTest& f) {
         TeammatePickerOptions o;
         o.teammates = &f.team;
         o.timers = &f.timers;
         (void)TeammatePickerSheet::show(&f.window, o);
       },
       "^teammate_cell_"},
      {"tag picker",
       [](PickerFamilyTest& f) {
         TagEmojiPickerOptions o;
         o.allTags = &f.tags;
         o.recentTags = &f.tags;
         o.initialTab = 1;
         o.timers = &f.timers;
         o.api.listRecentEmojis = [](const TraceContext&) {
           return Future<std::vector<std::string>>::done(std::vector<std::string>{});
         };
         (void)TagEmojiPickerSheet::show(&f.window, std::move(o));
       },
       nullptr},
      {"date picker", [](PickerFamilyTest& f) { (void)DateRangePickerSheet::show(&f.window, {}); }, nullptr},
      {"week picker",
       [](PickerFamilyTest& f) { (void)WeekPickerDialog::show(&f.window, QDateTime(QDate(2025, 3, 12), QTime(9, 30))); },
       "^week[+-]\\d$"},
      {"root picker",
       [](PickerFamilyTest& f) {
         RootTreeApi api;
         api.listRootTasks = [](const TraceContext&) {
           return Future<std::vector<Task>>::done(std::vector<Task>{task("r1", 1, "收件箱"), task("r2", 2, "工作")});
         };
         (void)showRootPickerSheet(&f.window, api, false, "r2");
       },
       "^root-"},
  };
  return cases;
}

TEST_F(PickerFamilyTest, EveryPickerIsDrawnAtThePickersWidthInTheMiddleOfTheWindow) {
  for (const PickerCase& c : pickers()) {
    c.open(*this);
    QWidget* drawn = card();
    ASSERT_NE(drawn, nullptr) << c.name;
    // A dialog is a window of its own: measured on the screen, against the window it opens over.
    const QRect at(drawn->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), drawn->size());
    EXPECT_EQ(at.width(), kPickerWidth) << c.name;
    // A dialog is placed by the window system, give or take a pixel or two.
    EXPECT_LE(std::abs(at.center().x() - window.rect().center().x()), 4) << c.name << " stands at " << at.left();
    TearDown();
    SetUp();
  }
}

TEST_F(PickerFamilyTest, EveryPickersRowsAreOneHeight) {
  for (const PickerCase& c : pickers()) {
    if (!c.rows) continue;
    c.open(*this);
    const std::vector<QWidget*> listed = rows(c.rows);
    EXPECT_GE(listed.size(), 2u) << c.name;
    for (QWidget* row : listed) {
      EXPECT_EQ(row->height(), kPickerRowHeight) << c.name << ": " << row->objectName().toStdString();
    }
    TearDown();
    SetUp();
  }
}

// A task with its path above its title fits a picker's row as one without: neither line is cut,
// and the star stays on the title's line.
TEST_F(PickerFamilyTest, ATaskRowHoldsItsPathAndTitleInThePickersRow) {
  ASSERT_TRUE(hasBreadcrumb(recents().front()));
  for (const Task& t : recents()) {
    TaskCandidateRow row(t, {}, {}, nullptr);
    EXPECT_EQ(row.sizeHint().height(), kPickerRowHeight - theme::kDividerWidth) << t.title();
    row.resize(400, row.sizeHint().height());
    const QRectF star = row.starRect();
    EXPECT_GE(star.top(), 0) << t.title();
    EXPECT_LE(star.bottom(), row.height()) << t.title();
  }
}

}  // namespace
}  // namespace vostrel::app::layout_test
