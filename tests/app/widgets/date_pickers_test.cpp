/*
 * Checks the date pickers in two layers: first the pure date arithmetic behind presets and week
 * rows, then the sheets that use it, driven by button names. The arithmetic works on calendar days
 * in local time, which is why one test runs in a zone with daylight saving. In the sheet tests a
 * fixed "now" replaces the clock, each show() returns a future, and the test reads the answer from
 * it once a button has closed the sheet. Closed sheets are flushed before the next one is looked
 * up by name.
 */
#include "app/widgets/date_pickers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/zone_scope.h"

namespace vostrel::app {
namespace {

// Builds a local date and time, midnight unless told otherwise.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, mi, s));
}

TEST(DatePresets, TargetsCountCalendarDays) {
  struct Case {
    const char* key;
    QDate today;
    QDate target;
  };
  // A month step clamps to the last day of a shorter month, so 31 January gives 28 February in
  // 2025 and 29 February in 2024. A quarter step goes to the first day of the next quarter, so 5
  // November 2025 gives 1 January 2026. "someday" gives today back.
  const Case cases[] = {
      {"today", {2025, 3, 10}, {2025, 3, 10}},
      {"tomorrow", {2025, 12, 31}, {2026, 1, 1}},
      {"this_saturday", {2025, 3, 9}, {2025, 3, 15}},   // Sunday: six days on
      {"this_saturday", {2025, 3, 15}, {2025, 3, 15}},  // Saturday: today
      {"this_saturday", {2025, 3, 10}, {2025, 3, 15}},
      {"next_week", {2025, 3, 28}, {2025, 4, 4}},
      {"next_month", {2025, 1, 31}, {2025, 2, 28}},
      {"next_month", {2024, 1, 31}, {2024, 2, 29}},
      {"next_month", {2025, 3, 15}, {2025, 4, 15}},
      {"next_quarter", {2025, 11, 5}, {2026, 1, 1}},
      {"next_quarter", {2025, 12, 31}, {2026, 1, 1}},
      {"next_quarter", {2025, 2, 10}, {2025, 4, 1}},
      {"next_quarter", {2025, 9, 30}, {2025, 10, 1}},
      {"someday", {2025, 9, 30}, {2025, 9, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(targetForPreset(c.key, c.today), c.target) << c.key << " " << c.today.toString().toStdString();
  }
}

TEST(DatePresets, QuickSelectionKeepsTheSpanInDays) {
  struct Case {
    const char* key;
    std::optional<QDateTime> start, due;
    QDateTime from, to;
  };
  // The preset moves the start, and the due follows by the old span in whole days. From 3 to 5
  // March is two days, so a start on the 10th gives a due on the 12th, at midnight although the
  // old due was 23:59:59. A negative span or a missing start counts as zero days.
  const Case cases[] = {
      {"today", at(2025, 3, 3), at(2025, 3, 5, 23, 59, 59), at(2025, 3, 10), at(2025, 3, 12)},
      {"next_week", at(2025, 3, 3), at(2025, 3, 6), at(2025, 3, 17), at(2025, 3, 20)},
      {"today", at(2025, 3, 5), at(2025, 3, 3), at(2025, 3, 10), at(2025, 3, 10)},  // due before start
      {"today", std::nullopt, at(2025, 3, 3), at(2025, 3, 10), at(2025, 3, 10)},
  };
  for (const Case& c : cases) {
    // The function takes the due before the start, the reverse of the order in Case.
    auto [from, to] = quickSelection(c.key, c.due, c.start, QDate(2025, 3, 10));
    EXPECT_EQ(from, c.from) << c.key;
    EXPECT_EQ(to, c.to) << c.key;
  }
}

TEST(DatePresets, DaylightSavingChangesMoveNoDay) {
  // Must come before any QDateTime is built here, since they all use the local zone.
  testing::ZoneScope zone("America/New_York");
  // 2 November 2025 has 25 hours there.
  EXPECT_EQ(targetForPreset("tomorrow", QDate(2025, 11, 2)), QDate(2025, 11, 3));
  auto [from, to] = quickSelection("today", QDateTime(QDate(2025, 11, 4), QTime(0, 0)),
                                   QDateTime(QDate(2025, 11, 1), QTime(0, 0)), QDate(2025, 11, 1));
  // Midnight on the 1st to midnight on the 4th is 73 hours here. Adding three times 24 hours to
  // the start would land at 23:00 on the 3rd, so the days have to be counted on the calendar.
  EXPECT_EQ(to.date(), QDate(2025, 11, 4));
  EXPECT_EQ(to.time(), QTime(0, 0));
  // This is 189 calendar days after Monday 30 December 2024, so 189 / 7 + 1 = 28. On the clock the
  // span is an hour short, and rounding it down to whole days would give week 27.
  EXPECT_EQ(weekNumber(QDate(2025, 7, 7)), 28);  // a summer Monday
  EXPECT_EQ(weekStart(QDateTime(QDate(2025, 11, 2), QTime(12, 0))), QDateTime(QDate(2025, 10, 27), QTime(0, 0)));
}

TEST(WeekArithmetic, WeeksStartOnMondayAndCountFromTheWeekOfTheFirstOfJanuary) {
  struct Case {
    QDate date;
    int week;
  };
  // Week 1 is the one holding 1 January, however short. In 2023 that day is a Sunday, so the 2nd
  // already opens week 2. For 2025, week 1 starts on 30 December 2024, and 29 December 2025 is 364
  // days later: 364 / 7 + 1 = 53. ISO week numbers differ here.
  for (const Case& c : {Case{{2025, 12, 29}, 53}, Case{{2023, 1, 1}, 1}, Case{{2023, 1, 2}, 2},
                        Case{{2025, 1, 1}, 1}, Case{{2025, 1, 6}, 2}, Case{{2025, 3, 17}, 12}}) {
    EXPECT_EQ(weekNumber(c.date), c.week) << c.date.toString().toStdString();
  }
  EXPECT_EQ(weekStart(at(2025, 3, 23, 18)), at(2025, 3, 17));  // a Sunday
  const std::vector<WeekRow> rows = weekRows(at(2025, 4, 2, 9));
  // Five rows with the current week in the middle, so row 0 is two weeks back and offset 0 sits at
  // index 2.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].range, QStringLiteral("03/31 - 04/06"));
  EXPECT_EQ(rows[2].offset, 0);
  EXPECT_EQ(rows[0].monday, at(2025, 3, 17));
  EXPECT_EQ(rows[0].label, QStringLiteral("第 12 周"));
  // Early January shows Mondays of the year before under that year's numbering.
  EXPECT_EQ(weekRows(at(2026, 1, 7))[1].label, QStringLiteral("第 53 周"));
}

class PickerSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 800);
    window.show();
    // The sheets' messages use the test clock. The pointer is cleared in TearDown because the host
    // keeps it beyond this fixture.
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override { SnackBarHost::setTimers(nullptr); }
  DateRangePickerSheet* openRange(DateRangeOptions options) {
    // Without its own "now" a sheet opens on 10 March 2025, so presets give the same dates on any
    // day the tests run.
    if (!options.now) options.now = at(2025, 3, 10, 9, 30);
    // Each opening replaces the earlier future, so range always belongs to the latest sheet.
    range = DateRangePickerSheet::show(&window, std::move(options));
    return shown<DateRangePickerSheet>("dateRangePicker");
  }
  // The sheet on screen; closed ones go once their deletion has run.
  template <class T>
  T* shown(const char* name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChild<T*>(name);
  }
  // Looks the button up again on every call, so it also works after the month has changed. The
  // assertion ends only this helper, not the calling test.
  static void tap(QWidget* sheet, const char* name) {
    auto* b = sheet->findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  // Empty when no message is showing.
  QString snack() {
    QLabel* bar = SnackBarHost::of(&window).current();
    return bar ? bar->text() : QString();
  }

  testing::ManualTimers timers;
  QWidget window;
  Future<std::optional<DateRangeResult>> range;
};

TEST_F(PickerSheetTest, TapsStartARangeSetItsDueAndFlagAConflict) {
  auto* sheet = openRange({at(2025, 3, 3), at(2025, 3, 5, 23, 59, 59)});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLabel*>("monthLabel")->text(), QStringLiteral("2025年3月"));
  auto* confirm = sheet->findChild<QPushButton*>("dateConfirm");
  auto* why = sheet->findChild<QLabel*>("dateConflictNote");
  ASSERT_NE(why, nullptr);
  EXPECT_TRUE(why->text().isEmpty());
  // The sheet opens with a complete range, so this tap begins a new one and clears the due. The
  // next tap sets the due, even to an earlier day, and the one after that starts over.
  tap(sheet, "day-10");
  EXPECT_EQ(sheet->start(), at(2025, 3, 10));
  EXPECT_FALSE(sheet->due().has_value());
  // Measured while the note is empty, to show below that the text appears without moving the
  // layout.
  const int noteHeight = why->height();
  tap(sheet, "day-8");
  EXPECT_EQ(sheet->due(), at(2025, 3, 8));
  EXPECT_TRUE(sheet->hasConflict());
  EXPECT_FALSE(confirm->isEnabled());
  // The sheet says why "确定" is off, in the line kept for it.
  EXPECT_EQ(why->text(), QStringLiteral("截止日期早于开始日期，请重新选择截止日"));
  EXPECT_EQ(why->height(), noteHeight);
  tap(sheet, "day-12");
  EXPECT_TRUE(why->text().isEmpty());
  EXPECT_EQ(sheet->start(), at(2025, 3, 12));
  EXPECT_FALSE(sheet->due().has_value());
  EXPECT_TRUE(confirm->isEnabled());
  confirm->click();
  ASSERT_TRUE(range.ready());
  const std::optional<DateRangeResult>& r = *range.result();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->start, at(2025, 3, 12));
  // No due was picked, so the answer ends the range at the last second of the start day.
  EXPECT_EQ(r->due, at(2025, 3, 12, 23, 59, 59));
}

TEST_F(PickerSheetTest, PresetsMonthsAndExactConflicts) {
  auto* sheet = openRange({at(2025, 3, 3), at(2025, 3, 5, 23, 59, 59)});
  tap(sheet, "preset-today");
  EXPECT_EQ(sheet->start(), at(2025, 3, 10));
  // The opening range spans two days, and the preset keeps that span from today, the 10th.
  EXPECT_EQ(sheet->due(), at(2025, 3, 12));
  EXPECT_TRUE(sheet->presetSelected("today"));
  EXPECT_FALSE(sheet->presetSelected("tomorrow"));
  tap(sheet, "preset-next_quarter");
  // The calendar follows the preset to the month of its target.
  EXPECT_EQ(sheet->shownMonth(), QDate(2025, 4, 1));
  // After a preset the next tap starts a new range.
  tap(sheet, "day-20");
  EXPECT_EQ(sheet->start(), at(2025, 4, 20));
  EXPECT_FALSE(sheet->due().has_value());
  // Eight steps from April reach December, and the next one must carry into the new year.
  for (int i = 0; i < 8; ++i) tap(sheet, "monthNext");
  EXPECT_EQ(sheet->findChild<QLabel*>("monthLabel")->text(), QStringLiteral("2025年12月"));
  tap(sheet, "monthNext");
  EXPECT_EQ(sheet->findChild<QLabel*>("monthLabel")->text(), QStringLiteral("2026年1月"));
  tap(sheet, "monthPrev");
  EXPECT_EQ(sheet->shownMonth(), QDate(2025, 12, 1));
  EXPECT_EQ(sheet->dayCell(31)->objectName(), QStringLiteral("day-31"));
  tap(sheet, "dateCancel");
  ASSERT_TRUE(range.ready());
  EXPECT_FALSE(range.result()->has_value());

  // A start later in the day than a due on the same day conflicts.
  auto* same = openRange({at(2025, 3, 10, 15), at(2025, 3, 10)});
  EXPECT_TRUE(same->hasConflict());
  EXPECT_FALSE(same->findChild<QPushButton*>("dateConfirm")->isEnabled());
  tap(same, "dateClose");
  // Only a start: the due is that day's end.
  auto* onlyStart = openRange({at(2025, 3, 10), std::nullopt});
  tap(onlyStart, "dateConfirm");
  EXPECT_EQ((*range.result())->due, at(2025, 3, 10, 23, 59, 59));
}

TEST_F(PickerSheetTest, LockedSheets) {
  auto* sealed = openRange({at(2025, 3, 3), at(2025, 3, 5), true});
  EXPECT_FALSE(sealed->findChild<QLabel*>("dateLockNote")->isHidden());
  EXPECT_EQ(sealed->findChild<QLabel*>("dateLockNote")->text(),
            QStringLiteral("日期已锁定：本入口不能解锁，请到编辑页解锁"));
  // No unlock callback was given, so there is no unlock button at all.
  EXPECT_EQ(sealed->findChild<QAbstractButton*>("date-picker-unlock"), nullptr);
  tap(sealed, "day-20");
  tap(sealed, "preset-tomorrow");
  EXPECT_EQ(sealed->start(), at(2025, 3, 3));
  // The lock stops changes to the dates, not the confirm button.
  EXPECT_FALSE(sealed->findChild<QPushButton*>("dateConfirm")->isEnabled());
  tap(sealed, "monthNext");  // the month bar still works
  EXPECT_EQ(sealed->shownMonth(), QDate(2025, 4, 1));
  tap(sealed, "dateClose");
  EXPECT_FALSE(range.result()->has_value());

  Promise<bool> answer;
  int asked = 0;
  // The callback captures answer by reference, so a promise assigned later is the one the next
  // click receives.
  auto* sheet = openRange({at(2025, 3, 3), at(2025, 3, 5), true, [&] {
                             ++asked;
                             return answer.future();
                           }});
  auto* lock = sheet->findChild<QAbstractButton*>("date-picker-unlock");
  ASSERT_NE(lock, nullptr);
  lock->click();
  EXPECT_FALSE(lock->isEnabled());
  // The button is off while an answer is pending, so a second click asks nothing.
  lock->click();
  EXPECT_EQ(asked, 1);
  answer.reject(CoreError::plain("boom"));
  EXPECT_TRUE(sheet->locked());
  EXPECT_EQ(snack(), QStringLiteral("解锁失败，请重试"));
  // Lets the failure message run out, so the next message checked is the new one.
  timers.advance(4000);
  answer = Promise<bool>();
  // This works only because the failed attempt switched the button back on.
  lock->click();
  answer.resolve(true);
  EXPECT_FALSE(sheet->locked());
  EXPECT_EQ(snack(), QStringLiteral("已解锁，现在可以修改日期"));
  tap(sheet, "day-20");
  EXPECT_EQ(sheet->start(), at(2025, 3, 20));
  tap(sheet, "dateConfirm");
  EXPECT_EQ((*range.result())->due, at(2025, 3, 20, 23, 59, 59));
}

TEST_F(PickerSheetTest, WeekAndActionSheetsAnswerTheirChoiceOrNothing) {
  auto week = WeekPickerDialog::show(&window, at(2025, 3, 19, 10));
  auto* sheet = shown<WeekPickerDialog>("weekPicker");
  // The rows start two weeks before the week of 19 March, so index 1 is the week before it,
  // starting on Monday the 10th.
  tap(sheet, "week-1");
  ASSERT_TRUE(week.ready());
  ASSERT_TRUE(week.result()->has_value());
  EXPECT_EQ((*week.result())->monday, at(2025, 3, 10));
  EXPECT_EQ((*week.result())->label, QStringLiteral("第 11 周"));
  week = WeekPickerDialog::show(&window, at(2025, 3, 19, 10));
  tap(shown<WeekPickerDialog>("weekPicker"), "weekCancel");
  EXPECT_FALSE(week.result()->has_value());

  auto action = TaskActionSheet::show(&window);
  tap(shown<TaskActionSheet>("taskActionSheet"), "TaskAction.fullScreen");
  ASSERT_TRUE(action.ready());
  EXPECT_EQ(*action.result(), TaskAction::fullScreen);
  action = TaskActionSheet::show(&window);
  // Dismissing the sheet without a choice still completes the future, with an empty answer.
  Sheet::of(shown<TaskActionSheet>("taskActionSheet"))->tryDismiss();
  EXPECT_FALSE(action.result()->has_value());
  EXPECT_EQ(toString(TaskAction::multiSelect), "TaskAction.multiSelect");
}

}  // namespace
}  // namespace vostrel::app
