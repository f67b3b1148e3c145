/*
 * Runs three sheets: a date range calendar with presets, a list of five weeks, and a choice of two
 * task actions. In the range sheet a tap, a preset or a month step changes start_, due_ or month_,
 * and render() then derives the look of the cells, chips, lock and confirm button from the fields.
 * When the shown month may have changed, rebuildGrid() must replace the cells first; it ends in
 * render() itself. Each sheet answers through the Future of its show(), and a click handler ends
 * it by closing the Sheet around it.
 */
#include "app/widgets/date_pickers.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimeZone>
#include <QVBoxLayout>

#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {

// Local time, as no zone is given. Taps and presets store their days in this form, so comparing
// two of them compares dates.
QDateTime midnight(QDate day) {
  return QDateTime(day, QTime(0, 0));
}

// Whole days between two local times as a wall clock reads them, so that a daylight saving
// change inside the range does not shorten it.
qint64 wallDays(const QDateTime& from, const QDateTime& to) {
  // Reads the same clock figures as UTC, where each day has 24 hours. Two midnights two days apart
  // across a spring change are 47 real hours, which would divide down to 1; here they give 2. The
  // division drops a part day, so midnight to 23:59:59 two days later is also 2.
  const QDateTime a(from.date(), from.time(), QTimeZone::utc());
  const QDateTime b(to.date(), to.time(), QTimeZone::utc());
  return (b.toMSecsSinceEpoch() - a.toMSecsSinceEpoch()) / 86'400'000;
}


QLabel* sheetTitle(const QString& text, QWidget* parent) {
  auto* title = plainLabel(text, parent);
  title->setFont(paint::pixelFont(17, 600));
  title->setAlignment(Qt::AlignCenter);
  return title;
}

}  // namespace

const std::vector<DatePresetInfo>& datePresets() {
  // Built on the first call and kept, so the reference stays valid. Each key needs a branch in
  // targetForPreset(), or its chip would mean today. The order here is the order of the chips.
  static const std::vector<DatePresetInfo> presets = {
      {"today", "今天"},     {"tomorrow", "明天"},   {"this_saturday", "本周六"},
      {"next_week", "下周"}, {"next_month", "下月"}, {"next_quarter", "下季度"}};
  return presets;
}

QDate targetForPreset(std::string_view key, QDate today) {
  if (key == "today") return today;
  if (key == "tomorrow") return today.addDays(1);
  // Qt counts Monday as 1 and Sunday as 7. Wednesday gives 3 days, Saturday gives 0 and so stays
  // on today. Sunday gives -1, which the added 7 turns into 6, the coming Saturday rather than
  // yesterday.
  if (key == "this_saturday") return today.addDays(((6 - today.dayOfWeek()) % 7 + 7) % 7);
  if (key == "next_week") return today.addDays(7);
  if (key == "next_month") return today.addMonths(1);  // clamps to the shorter month's last day
  if (key == "next_quarter") {
    // First month of the following quarter, by integer division. May gives 4 / 3 * 3 + 4 = 7, so 1
    // July; November gives 10 / 3 * 3 + 4 = 13, which the next line turns into January of the next
    // year.
    const int month = (today.month() - 1) / 3 * 3 + 4;
    return month > 12 ? QDate(today.year() + 1, 1, 1) : QDate(today.year(), month, 1);
  }
  return today;
}

// Note the parameter order: due comes before start, and both have the same type, so swapped
// arguments would still compile.
std::pair<QDateTime, QDateTime> quickSelection(std::string_view key, const std::optional<QDateTime>& due,
                                               const std::optional<QDateTime>& start, QDate today) {
  const QDateTime from = midnight(targetForPreset(key, today));
  qint64 span = 0;
  // A missing end, or a due before the start, counts as length 0 and gives a one-day range. A
  // range from the 3rd at 00:00 to the 5th at 23:59:59 has span 2, so moved to the 11th it ends on
  // the 13th.
  if (start && due && !(*due < *start)) span = std::max<qint64>(0, wallDays(*start, *due));
  return {from, midnight(from.date().addDays(span))};
}

// --- date range sheet

namespace {
// One day of the month grid. It only paints: render() sets the flags from the sheet's state and
// calls update(), so a flag changed elsewhere shows nothing until the next repaint. The object
// name holds just the day of the month, so it is unique only while one month is shown.
class DayCell final : public QAbstractButton {
 public:
  DayCell(QDate day, QWidget* parent) : QAbstractButton(parent), day_(day) {
    setObjectName(QStringLiteral("day-%1").arg(day.day()));
    setText(QString::number(day.day()));
    setMinimumSize(36, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
  }
  QDate day() const { return day_; }
  bool isStart = false, isDue = false, middle = false, inRange = false, today = false;
  bool conflict = false, todayOutline = false;
  // The end joins the range's middle: square on that side. Only a range of two days or more has one.
  bool capped = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keeps the full width, so that with no horizontal spacing in the grid the fills of
    // neighbouring days join into one band.
    const QRectF box = QRectF(rect()).adjusted(0, 2, 0, -2);
    const double r = 8;
    QPainterPath fill;
    // A lone start, a one-day range and the ends of a conflicting range are free-standing, so they
    // are inset and rounded on all sides.
    if ((isStart || isDue) && !capped) {
      fill.addRoundedRect(box.adjusted(2, 0, -2, 0), r, r);
    } else if (isStart || isDue) {
      // Rounded on the side where the range ends, square towards the middle.
      QPainterPath round;
      round.addRoundedRect(box, r, r);
      QPainterPath square;
      square.addRect(isStart ? box.adjusted(box.width() / 2, 0, 0, 0) : box.adjusted(0, 0, -box.width() / 2, 0));
      // A union, not two shapes in one path: under the default odd-even fill rule the overlapping
      // half would be left unpainted. A capped cell is never both start and due, so testing
      // isStart alone picks the side.
      fill = round.united(square);
    } else if (middle) {
      fill.addRect(box);
    }
    const bool ends = isStart || isDue;
    if (!fill.isEmpty()) {
      p.fillPath(fill, ends ? QColor::fromRgba(theme::kPrimary) : QColor::fromRgba(theme::kPrimaryContainer));
    }
    if (conflict) {
      p.setPen(QPen(QColor::fromRgba(theme::kDanger), 2));
      p.drawRoundedRect(box.adjusted(2, 1, -2, -1), r, r);
    } else if (todayOutline) {
      p.setPen(QPen(QColor::fromRgba(theme::kPrimary), 1.5));
      p.drawRoundedRect(box.adjusted(3, 1, -3, -1), r, r);
    }
    QColor number = QColor::fromRgba(theme::kTextPrimary);
    // Later assignments win: white for the two ends overrides the range colour, which overrides
    // the plain one.
    if (inRange) number = QColor::fromRgba(theme::kOnPrimaryContainer);
    if (ends) number = Qt::white;
    p.setPen(number);
    p.setFont(paint::pixelFont(14, today ? 700 : 500));
    // On a one-day range the cell is both ends and is marked as the start.
    const QString mark = isStart ? QStringLiteral("Start") : isDue ? QStringLiteral("Due") : QString();
    if (mark.isEmpty()) {
      p.drawText(box, Qt::AlignCenter, text());
    } else {
      // Shares the cell between number and mark. At a height of 40 the box spans 2 to 38: the
      // number is centred in 2 to 28, at 15, and the mark in 20 to 38, at 29.
      p.drawText(box.adjusted(0, 0, 0, -10), Qt::AlignCenter, text());
      p.setFont(paint::pixelFont(9, 500));
      p.drawText(box.adjusted(0, 18, 0, 0), Qt::AlignCenter, mark);
    }
  }

 private:
  QDate day_;
};

QString monthText(QDate month) {
  return QStringLiteral("%1年%2月").arg(month.year()).arg(month.month());
}
}  // namespace

Future<std::optional<DateRangeResult>> DateRangePickerSheet::show(QWidget* window, DateRangeOptions options) {
  return showSheetFor<DateRangeResult>(window, new DateRangePickerSheet(std::move(options)), pickerSheetOptions());
}

// options_ has to stay declared before start_, due_, now_ and locked_. Members are initialised in
// declaration order, these read options_, and the parameter has already been moved from.
DateRangePickerSheet::DateRangePickerSheet(DateRangeOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), start_(options_.initialStart), due_(options_.initialDue),
      now_(options_.now.value_or(appNow())), locked_(options_.locked) {
  setObjectName("dateRangePicker");
  const QDate shown = start_ ? start_->date() : due_ ? due_->date() : now_.date();
  // month_ is kept on the first of its month. rebuildGrid() takes the weekday of day 1 from it,
  // and month steps from day 1 are never clamped to a shorter month.
  month_ = QDate(shown.year(), shown.month(), 1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceL);
  column->setSpacing(theme::kSpaceM);

  auto* header = new QHBoxLayout;
  auto* close = new icons::IconButton(icons::Icon::close, 20, QColor::fromRgba(theme::kNeutral), this);
  close->setObjectName("dateClose");
  connect(close, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
  header->addWidget(close);
  header->addWidget(sheetTitle(QStringLiteral("选择日期"), this), 1);
  // Three forms of the right-hand slot: a button when the sheet can unlock, a plain icon when it
  // is locked for good, and otherwise an empty space that balances the close button. Only the
  // button is stored in lock_, which stays null in the other two cases.
  if (locked_ && options_.onUnlock) {
    auto* lock = new icons::IconButton(icons::Icon::lock, 20, QColor::fromRgba(theme::kPrimary), this);
    lock->setObjectName("date-picker-unlock");
    lock->setAccessibleName(QStringLiteral("解锁日期"));
    connect(lock, &QAbstractButton::clicked, this, &DateRangePickerSheet::unlockTapped);
    lock_ = lock;
    header->addWidget(lock);
  } else if (locked_) {
    auto* lock = icons::view(icons::Icon::lock, QColor::fromRgba(theme::kOutline), 32, this);
    lock->setObjectName("dateLocked");
    lock->setAccessibleName(QStringLiteral("日期已锁定"));
    header->addWidget(lock);
  } else {
    header->addSpacing(32);
  }
  column->addLayout(header);

  // Created even when unlocked, since render() sets its visibility without a null check.
  note_ = new QLabel(options_.onUnlock ? QStringLiteral("日期已锁定：点右上角的锁解锁后才能修改")
                                       : QStringLiteral("日期已锁定：本入口不能解锁，请到编辑页解锁"),
                     this);
  note_->setObjectName("dateLockNote");
  note_->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(note_, theme::TextRole::tertiary);
  column->addWidget(note_);

  // The chips share one parent so that render() can find, disable and dim them together.
  presets_ = new QWidget(this);
  auto* presetGrid = new QGridLayout(presets_);
  presetGrid->setContentsMargins(0, 0, 0, 0);
  presetGrid->setSpacing(theme::kSpaceS);
  int i = 0;
  for (const DatePresetInfo& preset : datePresets()) {
    auto* chip = new QPushButton(QString::fromUtf8(preset.label), presets_);
    // The prefix "preset-" is seven characters long, and render() cuts off exactly that many to
    // get the key back. Change both together.
    chip->setObjectName(QStringLiteral("preset-%1").arg(preset.key));
    theme::setChip(chip);
    chip->setCursor(Qt::PointingHandCursor);
    const std::string key = preset.key;
    connect(chip, &QPushButton::clicked, this, [this, key] { quickSelect(key); });
    presetGrid->addWidget(chip, i / 3, i % 3);
    ++i;
  }
  column->addWidget(presets_);

  auto* monthBar = new QHBoxLayout;
  auto* prev = new icons::IconButton(icons::Icon::back, 20, QColor::fromRgba(theme::kNeutral), this);
  prev->setObjectName("monthPrev");
  connect(prev, &QAbstractButton::clicked, this, &DateRangePickerSheet::previousMonth);
  auto* next = new icons::IconButton(icons::Icon::chevronRight, 20, QColor::fromRgba(theme::kNeutral), this);
  next->setObjectName("monthNext");
  connect(next, &QAbstractButton::clicked, this, &DateRangePickerSheet::nextMonth);
  monthLabel_ = new QLabel(this);
  monthLabel_->setObjectName("monthLabel");
  monthLabel_->setFont(paint::pixelFont(15, 600));
  monthLabel_->setAlignment(Qt::AlignCenter);
  monthBar->addWidget(prev);
  monthBar->addWidget(monthLabel_, 1);
  monthBar->addWidget(next);
  column->addLayout(monthBar);

  auto* weekdays = new QHBoxLayout;
  weekdays->setSpacing(0);
  // Sunday comes first, matching the column that rebuildGrid() computes for each day.
  for (const char* d : {"日", "一", "二", "三", "四", "五", "六"}) {
    auto* l = new QLabel(QString::fromUtf8(d), this);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(l, theme::TextRole::tertiary);
    weekdays->addWidget(l, 1);
  }
  column->addLayout(weekdays);

  grid_ = new QWidget(this);
  gridLayout_ = new QGridLayout(grid_);
  gridLayout_->setContentsMargins(0, 0, 0, 0);
  gridLayout_->setHorizontalSpacing(0);
  gridLayout_->setVerticalSpacing(2);
  // Equal stretch on all seven columns keeps the days under their weekday labels, which share the
  // width in the same way.
  for (int c = 0; c < 7; ++c) gridLayout_->setColumnStretch(c, 1);
  column->addWidget(grid_);

  // Says why "确定" is off while the due day lies before the start; its line is kept empty otherwise
  // so the buttons never move.
  conflictNote_ = new QLabel(this);
  conflictNote_->setObjectName("dateConflictNote");
  conflictNote_->setFont(theme::font(theme::Type::caption));
  conflictNote_->setAlignment(Qt::AlignCenter);
  conflictNote_->setFixedHeight(QFontMetrics(conflictNote_->font()).height());
  theme::setTextRole(conflictNote_, theme::TextRole::danger);
  column->addWidget(conflictNote_);

  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("dateCancel");
  connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
  confirm_ = new QPushButton(QStringLiteral("确定"), this);
  confirm_->setObjectName("dateConfirm");
  theme::setButtonKind(confirm_, theme::ButtonKind::filled);
  connect(confirm_, &QPushButton::clicked, this, [this] { finish(confirmed()); });
  buttons->addWidget(cancel, 1);
  buttons->addWidget(confirm_, 1);
  column->addLayout(buttons);

  // Must stay last: it calls render(), which uses the chips, notes, grid and confirm button
  // created above.
  rebuildGrid();
}

DateRangePickerSheet::~DateRangePickerSheet() = default;

// Compares moments, not dates, so initial values on one day with the due hour before the start
// hour conflict too. A missing end never conflicts.
bool DateRangePickerSheet::hasConflict() const {
  return start_ && due_ && *due_ < *start_;
}

// Looks at the start day only, not at the length. Two chips can be lit at once: on a Friday both
// "tomorrow" and "this_saturday" are Saturday. After the first tap of a new range due_ is empty,
// so none is lit.
bool DateRangePickerSheet::presetSelected(std::string_view key) const {
  return start_ && due_ && start_->date() == targetForPreset(key, now_.date());
}

QAbstractButton* DateRangePickerSheet::dayCell(int day) const {
  for (QAbstractButton* cell : cells_) {
    // The cast holds because rebuildGrid() puts nothing but DayCell objects into cells_.
    if (static_cast<DayCell*>(cell)->day().day() == day) return cell;
  }
  return nullptr;
}

// Taps alternate between the ends. Tapping 10, 15 and 20 gives start 10, then 10 to 15, then a new
// range with start 20 and no due. The first tap on a sheet opened with a range also begins anew. A
// due before the start is accepted here and shown as a conflict.
void DateRangePickerSheet::tapDay(QDate day) {
  if (locked_) return;
  const bool even = tapCount_ % 2 == 0;
  ++tapCount_;
  if (even) {
    start_ = midnight(day);
    due_.reset();
  } else {
    due_ = midnight(day);
  }
  render();
}

void DateRangePickerSheet::quickSelect(std::string_view key) {
  if (locked_) return;
  auto [from, to] = quickSelection(key, due_, start_, now_.date());
  start_ = from;
  due_ = to;
  // The next tap then begins a new range instead of moving the preset's due day.
  tapCount_ = 0;
  month_ = QDate(from.date().year(), from.date().month(), 1);
  rebuildGrid();
}

// Month steps do not check locked_: a locked sheet can still be browsed, and the range itself is
// untouched.
void DateRangePickerSheet::nextMonth() {
  month_ = month_.addMonths(1);
  rebuildGrid();
}

void DateRangePickerSheet::previousMonth() {
  month_ = month_.addMonths(-1);
  rebuildGrid();
}

// A start without a due becomes a one-day range: the 5th at 00:00 to the 5th at 23:59:59. The due
// time of day is always replaced, while the start keeps its own. With no start and no due both
// fields stay empty, which is still a result and differs from the nullopt of a cancel.
DateRangeResult DateRangePickerSheet::confirmed() const {
  DateRangeResult r{start_, due_ ? due_ : start_};
  if (r.due) r.due = QDateTime(r.due->date(), QTime(23, 59, 59));
  return r;
}

void DateRangePickerSheet::finish(std::optional<DateRangeResult> result) {
  closeSheetWith(this, result);
}

void DateRangePickerSheet::unlockTapped() {
  // The flag stops a second request while the first is pending; the render() below also disables
  // the button.
  if (!options_.onUnlock || unlocking_) return;
  unlocking_ = true;
  render();
  // The sheet may be destroyed before the answer comes. alive_ dies with it, so the callback must
  // test this weak pointer before it touches any member through `this`.
  std::weak_ptr<bool> alive = alive_;
  Future<bool> unlock = options_.onUnlock();
  unlock.then([this, alive](const Result<bool>& r) {
    if (alive.expired()) return;
    // Cleared before render(), so that after a failure the lock button is enabled again for
    // another try.
    unlocking_ = false;
    // A failed call and an answer of false are treated alike.
    const bool unlocked = r && *r;
    if (unlocked) locked_ = false;
    render();
    if (unlocked) {
      showAppSnackBar(this, QStringLiteral("已解锁，现在可以修改日期"), {std::nullopt, 4000, 0});
    } else {
      showAppSnackBar(this, QStringLiteral("解锁失败，请重试"), {std::nullopt, 4000, 0});
    }
  });
}

void DateRangePickerSheet::rebuildGrid() {
  // Deleting at once also takes the cells out of the layout. It requires that no cell's own click
  // leads here: tapDay() calls render() only, and the month buttons and chips live outside the
  // grid.
  for (QAbstractButton* cell : cells_) delete cell;
  cells_.clear();
  // Number of empty columns before day 1: Qt's Sunday, 7, becomes 0. In a month that starts on a
  // Wednesday lead is 3, so day 1 has index 3 in the first row and day 5 has index 7, the first
  // column of the second row.
  const int lead = month_.dayOfWeek() % 7;  // Sunday first
  for (int d = 1; d <= month_.daysInMonth(); ++d) {
    auto* cell = new DayCell(QDate(month_.year(), month_.month(), d), grid_);
    connect(cell, &QAbstractButton::clicked, this, [this, day = cell->day()] { tapDay(day); });
    const int index = lead + d - 1;
    gridLayout_->addWidget(cell, index / 7, index % 7);
    cells_.push_back(cell);
  }
  monthLabel_->setText(monthText(month_));
  render();
}

// Derives the whole look from the fields and changes none of them, so it may be called after any
// change of state as long as the cells match month_.
void DateRangePickerSheet::render() {
  const bool conflict = hasConflict();
  for (QAbstractButton* button : cells_) {
    auto* cell = static_cast<DayCell*>(button);
    const QDateTime day = midnight(cell->day());
    cell->isStart = start_ && start_->date() == cell->day();
    cell->isDue = due_ && due_->date() == cell->day();
    // A due at 23:59:59, as confirmed() returns it, makes the due day itself pass this test;
    // paintEvent() checks the ends first, so it is still drawn as an end. With the due before the
    // start no day passes, and the band disappears.
    cell->middle = start_ && due_ && day > *start_ && day < *due_;
    cell->inRange = start_ && due_ && !(day < *start_) && !(day > *due_);
    cell->today = cell->day() == now_.date();
    // Only the due cell carries the warning, and it takes the place of the today outline.
    cell->conflict = conflict && cell->isDue;
    cell->todayOutline = !cell->conflict && cell->today && !cell->inRange;
    cell->capped = !conflict && start_ && due_ && start_->date() != due_->date();
    cell->update();
  }
  for (auto* chip : presets_->findChildren<QPushButton*>()) {
    const std::string key = chip->objectName().mid(7).toStdString();
    chip->setProperty("selected", presetSelected(key));
    // A style sheet evaluates properties when a widget is polished, so changing "selected" alone
    // would not restyle the chip.
    chip->style()->unpolish(chip);
    chip->style()->polish(chip);
  }
  note_->setVisible(locked_);
  for (QWidget* region : {presets_, grid_}) {
    region->setEnabled(!locked_);
    if (locked_) {
      // An effect already in place is kept. The region owns its effect, and setting nullptr
      // deletes it.
      if (!region->graphicsEffect()) {
        auto* dim = new QGraphicsOpacityEffect(region);
        dim->setOpacity(0.4);
        region->setGraphicsEffect(dim);
      }
    } else {
      region->setGraphicsEffect(nullptr);
    }
  }
  if (lock_) {
    lock_->setVisible(locked_);
    lock_->setEnabled(!unlocking_);
  }
  confirm_->setEnabled(!locked_ && !conflict);
  // Silent while locked, as the user could not change the dates anyway.
  conflictNote_->setText(conflict && !locked_ ? QStringLiteral("截止日期早于开始日期，请重新选择截止日") : QString());
}

// --- week sheet

QDateTime weekStart(const QDateTime& at) {
  // Monday is 1 and moves by 0 days, Wednesday by -2, Sunday by -6, so Sunday closes the week.
  return midnight(at.date().addDays(1 - at.date().dayOfWeek()));
}

int weekNumber(QDate date) {
  const QDate jan1(date.year(), 1, 1);
  const qint64 days = jan1.daysTo(date);
  // Shifts the day count by the days of week 1 that fall before 1 January. If that is a Thursday,
  // Sunday the 4th gives (3 + 3) / 7 + 1 = 1 and Monday the 5th gives (4 + 3) / 7 + 1 = 2.
  return static_cast<int>((days + jan1.dayOfWeek() - 1) / 7 + 1);
}

namespace {
QString monthDay(QDate d) {
  return QString::fromStdString(formatPickerDay(d));
}
}  // namespace

std::vector<WeekRow> weekRows(const QDateTime& now) {
  const QDate thisMonday = weekStart(now).date();
  std::vector<WeekRow> rows;
  for (int i = 0; i < 5; ++i) {
    // i = 0, 2 and 4 give -14, 0 and +14 days, in step with the offset i - 2 stored below. The
    // label numbers the week by its Monday, so a week across New Year counts in the old year.
    const QDate monday = thisMonday.addDays(7 * i - 14);
    const QDate sunday = monday.addDays(6);
    rows.push_back({midnight(monday), QStringLiteral("第 %1 周").arg(weekNumber(monday)),
                    monthDay(monday) + QStringLiteral(" - ") + monthDay(sunday), i - 2});
  }
  return rows;
}

namespace {
class WeekRowButton final : public QAbstractButton {
 public:
  WeekRowButton(WeekRow row, QWidget* parent) : QAbstractButton(parent), row_(std::move(row)) {
    // Gives week-2, week-1, week+0, week+1 and week+2; the current week takes the plus sign.
    setObjectName(QStringLiteral("week%1%2").arg(row_.offset < 0 ? "-" : "+").arg(std::abs(row_.offset)));
    setText(row_.label + QStringLiteral("  ") + row_.range);
    setFixedHeight(kPickerRowHeight);
    setCursor(Qt::PointingHandCursor);
  }
  const WeekRow& row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Three tints by offset: past weeks, the current week, later weeks.
    const QRgb fill = row_.offset < 0 ? 0xFFF5F5F5 : row_.offset == 0 ? 0xFFE8F5E9 : 0xFFFFF8E1;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(fill));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setPen(QColor::fromRgba(theme::kTextPrimary));
    p.setFont(paint::pixelFont(15, 600));
    const QRectF text = QRectF(rect()).adjusted(16, 0, -40, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, row_.label);
    // Measured with the font the label was drawn in, plus two spaces as the gap, so the range
    // starts right after a label of any width.
    const int labelW = QFontMetrics(paint::pixelFont(15, 600)).horizontalAdvance(row_.label + QStringLiteral("  "));
    p.setFont(paint::pixelFont(14));
    p.setPen(QColor::fromRgba(theme::kTextSecondary));
    p.drawText(text.adjusted(labelW, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, row_.range);
    icons::paint(p, icons::Icon::chevronRight, QRectF(width() - 32, height() / 2.0 - 9, 18, 18),
                 QColor::fromRgba(theme::kOutline));
  }

 private:
  WeekRow row_;
};
}  // namespace

Future<std::optional<WeekSelection>> WeekPickerDialog::show(QWidget* window, std::optional<QDateTime> now) {
  return showSheetFor<WeekSelection>(window, new WeekPickerDialog(now.value_or(appNow())), pickerSheetOptions());
}

WeekPickerDialog::WeekPickerDialog(const QDateTime& now, QWidget* parent) : QWidget(parent) {
  setObjectName("weekPicker");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceS);
  column->setSpacing(theme::kSpaceS);
  column->addWidget(sheetTitle(QStringLiteral("选择导出周期"), this));
  for (WeekRow row : weekRows(now)) {
    auto* button = new WeekRowButton(std::move(row), this);
    connect(button, &QAbstractButton::clicked, this, [this, button] {
      // The button is a child of this dialog and carries its row, so the pointer is valid whenever
      // the click arrives. Outside a Sheet the click does nothing.
      if (Sheet* sheet = Sheet::of(this)) sheet->close(WeekSelection{button->row().monday, button->row().label});
    });
    column->addWidget(button);
  }
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("weekCancel");
  cancel->setFlat(true);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (Sheet* sheet = Sheet::of(this)) sheet->close();
  });
  column->addWidget(cancel);
}

// --- task action sheet

std::string toString(TaskAction action) {
  // Anything but multiSelect reads as fullScreen, so a new action needs its own case here. The
  // tiles use these strings as object names.
  return action == TaskAction::multiSelect ? "TaskAction.multiSelect" : "TaskAction.fullScreen";
}

namespace {
class ActionTile final : public QAbstractButton {
 public:
  ActionTile(icons::Icon icon, const QString& label, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
    setText(label);
    // The 22 pixel icon with 14 above and below; paintEvent() draws it at y = 14 to match.
    setFixedHeight(22 + 28);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(theme::kPrimaryContainer));
      p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QFont font = paint::pixelFont(15, 500);
    const int textW = QFontMetrics(font).horizontalAdvance(text());
    // Centres icon, gap and text as one group. In a tile 200 wide with text of 40, x is (200 - 70)
    // / 2 = 65 and the text starts at 95.
    const double x = (width() - (22 + 8 + textW)) / 2.0;
    icons::paint(p, icon_, QRectF(x, 14, 22, 22), QColor::fromRgba(theme::kPrimary));
    p.setFont(font);
    p.setPen(QColor::fromRgba(theme::kTextPrimary));
    p.drawText(QRectF(x + 30, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  icons::Icon icon_;
};
}  // namespace

Future<std::optional<TaskAction>> TaskActionSheet::show(QWidget* window) {
  return showSheetFor<TaskAction>(window, new TaskActionSheet);
}

TaskActionSheet::TaskActionSheet(QWidget* parent) : QWidget(parent) {
  setObjectName("taskActionSheet");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceL);
  column->setSpacing(theme::kSpaceS);
  auto* row = new QHBoxLayout;
  // The array order is the order from left to right.
  const std::pair<TaskAction, ActionTile*> tiles[] = {
      {TaskAction::multiSelect, new ActionTile(icons::Icon::checklist, QStringLiteral("多选"), this)},
      {TaskAction::fullScreen, new ActionTile(icons::Icon::fullScreen, QStringLiteral("全屏"), this)}};
  for (auto [action, tile] : tiles) {
    tile->setObjectName(QString::fromStdString(toString(action)));
    connect(tile, &QAbstractButton::clicked, this, [this, action] {
      if (Sheet* sheet = Sheet::of(this)) sheet->close(action);
    });
    row->addWidget(tile, 1);
  }
  column->addLayout(row);
}

}  // namespace vostrel::app
