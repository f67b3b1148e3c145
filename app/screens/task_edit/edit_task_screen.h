#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "app/platform/clipboard.h"
#include "app/screens/task_edit/edit_task_state.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/teammate_picker.h"

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

// The screen of "/edit-task": every editable field of a task at once, each saving on its own.
namespace vostrel::app {

class CountdownController;
class DateFieldRow;
class DisplayIdBadge;
class HeightReveal;
class RowBox;
class TitleLengthCounter;

struct EditTaskScreenDeps {
  EditTaskDeps state;
  // The save bars' and the panel's 250 ms step; none jumps.
  Timers* animation = nullptr;
  platform::Clipboard* clipboard = nullptr;
  // The sheets' options apart from the selection; the screen fills the rest.
  std::function<TagEmojiPickerOptions()> tagSheetOptions;
  std::function<TeammatePickerOptions()> teammatePickerOptions;
  // The date-range sheet; the real sheet when absent.
  std::function<Future<std::optional<DateRangeResult>>(QWidget*, DateRangeOptions)> pickDates;
};

class EditTaskScreen final : public QWidget {
  Q_OBJECT
 public:
  EditTaskScreen(Task task, EditTaskScreenDeps deps, QWidget* parent = nullptr);
  ~EditTaskScreen() override;

  EditTaskState& state() { return *state_; }
  // Ends once the opening loads have answered.
  Future<Unit> loaded() const { return loaded_; }
  QLineEdit* titleField() const { return title_; }
  HeightReveal* titleSaveBar() const { return titleBar_; }
  TitleLengthCounter* titleCounter() const { return counter_; }
  RowBox* titleRow() const { return titleRow_; }
  DateFieldRow* dateRow() const { return dateRow_; }
  QToolButton* commentToggle() const { return commentToggle_; }
  // The menu as it is built at each opening, entries keyed by their object names.
  QMenu* buildMenu();
  void openTagSheet(int tab);
  void openAssigneePicker();
  void openDatePicker();

 private:
  void refresh();
  QWidget* pick(const char* id, const char* label, QWidget* child);
  void unfocusTitleAfterModal();
  void rebuildMarks();
  void rebuildAssignee();

  EditTaskScreenDeps deps_;
  std::unique_ptr<EditTaskState> state_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<TimerHandle> unfocusPost_;
  std::unique_ptr<TimerHandle> firstFrame_;
  QToolButton* star_ = nullptr;
  DisplayIdBadge* badge_ = nullptr;
  QToolButton* badgeButton_ = nullptr;
  QWidget* ringSlot_ = nullptr;
  QWidget* ring_ = nullptr;
  QToolButton* commentToggle_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QWidget* quickHost_ = nullptr;
  QWidget* quickBar_ = nullptr;
  std::array<QWidget*, 4> statusChips_{};
  RowBox* titleRow_ = nullptr;
  QLineEdit* title_ = nullptr;
  TitleLengthCounter* counter_ = nullptr;
  HeightReveal* titleBar_ = nullptr;
  DateFieldRow* dateRow_ = nullptr;
  QWidget* panelHost_ = nullptr;
  QVBoxLayout* panelLayout_ = nullptr;
  HeightReveal* panelReveal_ = nullptr;
  QLabel* pointsValue_ = nullptr;
  QWidget* marks_ = nullptr;
  QVBoxLayout* marksLayout_ = nullptr;
  QWidget* assignee_ = nullptr;
  QVBoxLayout* assigneeLayout_ = nullptr;
  std::function<void()> reloadComments_;
  std::function<void()> reloadLogs_;
  std::function<void(bool)> hideCommentInput_;
  std::string shownConflictKey_;
  std::string shownMarks_ = "\x01";
  std::string shownAssignee_ = "\x01";
  Future<Unit> loaded_;
};

// Builds the edit screen of a route's `Task` argument; null for any other argument.
using EditTaskDepsFactory = std::function<EditTaskScreenDeps()>;
void registerTaskEditScreens(class ScreenRegistry& screens, EditTaskDepsFactory deps);

}  // namespace vostrel::app
