#pragma once

#include <QDate>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/support/future.h"

class QAbstractButton;
class QGridLayout;
class QLabel;
class QPushButton;

// The date range sheet with its presets and month calendar, and the week sheet. Days are local
// calendar dates: steps count calendar days, so a change of daylight saving time moves nothing.
namespace vostrel::app {

struct DateRangeResult {
  std::optional<QDateTime> start;
  std::optional<QDateTime> due;
};

// "today", "tomorrow", "this_saturday", "next_week", "next_month", "next_quarter"; another key
// answers `today` unchanged.
QDate targetForPreset(std::string_view key, QDate today);
// Moves a range to a preset, keeping its length in whole days.
std::pair<QDateTime, QDateTime> quickSelection(std::string_view key, const std::optional<QDateTime>& due,
                                               const std::optional<QDateTime>& start, QDate today);

struct DatePresetInfo {
  const char* key;
  const char* label;
};
const std::vector<DatePresetInfo>& datePresets();

struct DateRangeOptions {
  std::optional<QDateTime> initialStart;
  std::optional<QDateTime> initialDue;
  bool locked = false;
  // Unlocks the task's dates; true when it did. Absent: the sheet cannot unlock.
  std::function<Future<bool>()> onUnlock;
  // The moment that defines today; the clock when unset.
  std::optional<QDateTime> now;
};

class DateRangePickerSheet final : public QWidget {
  Q_OBJECT
 public:
  // The chosen range, or nothing when the sheet was cancelled or dismissed.
  static Future<std::optional<DateRangeResult>> show(QWidget* window, DateRangeOptions options);

  explicit DateRangePickerSheet(DateRangeOptions options, QWidget* parent = nullptr);
  ~DateRangePickerSheet() override;

  const std::optional<QDateTime>& start() const { return start_; }
  const std::optional<QDateTime>& due() const { return due_; }
  QDate shownMonth() const { return month_; }
  bool locked() const { return locked_; }
  bool hasConflict() const;
  bool presetSelected(std::string_view key) const;
  // The cell of a day of the shown month, or null.
  QAbstractButton* dayCell(int day) const;

  void tapDay(QDate day);
  void quickSelect(std::string_view key);
  void nextMonth();
  void previousMonth();
  DateRangeResult confirmed() const;

 private:
  void unlockTapped();
  void rebuildGrid();
  void render();
  void finish(std::optional<DateRangeResult> result);

  DateRangeOptions options_;
  std::optional<QDateTime> start_;
  std::optional<QDateTime> due_;
  QDate month_;
  QDateTime now_;
  int tapCount_ = 0;
  bool locked_;
  bool unlocking_ = false;
  QWidget* presets_;
  QWidget* grid_;
  QGridLayout* gridLayout_;
  QLabel* monthLabel_;
  QLabel* note_;
  QLabel* conflictNote_ = nullptr;
  QAbstractButton* lock_ = nullptr;
  QPushButton* confirm_;
  std::vector<QAbstractButton*> cells_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct WeekSelection {
  QDateTime monday;
  QString label;
};

struct WeekRow {
  QDateTime monday;
  QString label;
  QString range;
  int offset;
};

// The Monday of the week at local midnight.
QDateTime weekStart(const QDateTime& at);
// Week 1 is the Monday-to-Sunday week holding 1 January (not the ISO numbering).
int weekNumber(QDate date);
// From two weeks back to two weeks ahead of the week of `now`.
std::vector<WeekRow> weekRows(const QDateTime& now);

class WeekPickerDialog final : public QWidget {
  Q_OBJECT
 public:
  static Future<std::optional<WeekSelection>> show(QWidget* window, std::optional<QDateTime> now = std::nullopt);
  explicit WeekPickerDialog(const QDateTime& now, QWidget* parent = nullptr);
};

enum class TaskAction { multiSelect, fullScreen };
std::string toString(TaskAction action);

class TaskActionSheet final : public QWidget {
  Q_OBJECT
 public:
  static Future<std::optional<TaskAction>> show(QWidget* window);
  explicit TaskActionSheet(QWidget* parent = nullptr);
};

}  // namespace vostrel::app
