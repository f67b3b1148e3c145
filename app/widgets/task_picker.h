#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core_bridge/trace_context.h"
#include "app/models/task.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The sheet in which the user finds one task by search or among the recent ones and confirms
// it; in save mode it composes a search condition and hands the text to its caller.
namespace vostrel::app {

class VirtualFlow;

class TaskFacade;

struct TaskPickerApi {
  std::function<Future<std::vector<Task>>(const TraceContext&, const std::vector<std::string>& exclude)> listRecent;
  std::function<Future<std::vector<Task>>(const TraceContext&, const std::string& text, int limit, int offset)> search;
  static TaskPickerApi of(TaskFacade& tasks);
};

// The tasks screen's search field as the picker uses it; the tasks screen fills the seam with
// its own bar, tests and the gallery with the plain field below.
class TaskSearchField : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void setCandidates(const std::vector<Task>& tasks) = 0;
  virtual void setBusy(bool busy) = 0;
  virtual QString text() const = 0;
  // Fires on every change of the text, for the save button.
  std::function<void()> onTextChanged;
};

struct TaskSearchFieldSpec {
  QString hint;
  // The trimmed text 200 ms after the last keystroke, at once on submit, empty on clear.
  std::function<void(const QString&)> onQuery;
  std::function<void(const Task&)> onSelect;
  std::function<void()> onClear;
  QString initialQuery;
  bool capsules = false;  // save mode: keywords become capsules
};
using TaskSearchFieldFactory = std::function<TaskSearchField*(TaskSearchFieldSpec, Timers&, QWidget* parent)>;
TaskSearchField* plainTaskSearchField(TaskSearchFieldSpec spec, Timers& timers, QWidget* parent);

// One row of a candidate task; no tap in save mode.
using TaskCandidateRowFactory = std::function<QWidget*(const Task& task, std::function<void()> onTap,
                                                       std::function<void(const Task&)> onStarChanged,
                                                       QWidget* parent)>;
QWidget* plainTaskCandidateRow(const Task& task, std::function<void()> onTap,
                               std::function<void(const Task&)> onStarChanged, QWidget* parent);

// The app's search bar and candidate rows for every picker, installed at start; until then (tests,
// the gallery) the plain ones above answer.
void installTaskPickerViews(TaskSearchFieldFactory field, TaskCandidateRowFactory row);
TaskSearchField* appTaskSearchField(TaskSearchFieldSpec spec, Timers& timers, QWidget* parent);
QWidget* appTaskCandidateRow(const Task& task, std::function<void()> onTap,
                             std::function<void(const Task&)> onStarChanged, QWidget* parent);

struct TaskPickerOptions {
  std::vector<std::string> excludedUUIDs;
  std::optional<QString> title;
  std::optional<QString> hintText;
  std::optional<QString> initialQuery;
  std::optional<std::string> rootTaskUuid;
  std::optional<Task> initialTarget;
  std::function<void()> onClear;
  std::function<void(const std::string&)> onSaveQuery;
  TaskPickerApi api;
  Timers* timers = nullptr;
  TaskSearchFieldFactory searchField = appTaskSearchField;
  TaskCandidateRowFactory candidateRow = appTaskCandidateRow;
};

class TaskPickerSheet final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 10;
  // The confirmed task; nothing after a close, "清除" or a saved condition.
  static Future<std::optional<Task>> show(QWidget* window, TaskPickerOptions options);

  explicit TaskPickerSheet(TaskPickerOptions options, QWidget* parent = nullptr);
  ~TaskPickerSheet() override;

  const std::vector<Task>& candidates() const { return candidates_; }
  const std::vector<Task>& recents() const { return recents_; }
  const std::optional<Task>& target() const { return target_; }
  bool searching() const { return searching_; }
  bool loadingMore() const { return loadingMore_; }
  bool hasMore() const { return hasMore_; }
  int offset() const { return offset_; }
  bool saveMode() const { return static_cast<bool>(options_.onSaveQuery); }
  TaskSearchField* searchField() const { return field_; }

  void queryChanged(const QString& text);
  void selectTarget(const Task& task);
  void clearSearch();
  void loadMore();
  void starChanged(const Task& task);

 private:
  bool passes(const Task& task) const;
  bool inSameRoot(const Task& task) const;
  void loadRecents();
  void onScroll(int value);
  void render();
  QWidget* makeRow(int index);
  void finish(std::optional<Task> result);
  void debug(const std::string& line) const;

  TaskPickerOptions options_;
  Timers& timers_;
  std::vector<Task> recents_;
  std::optional<Task> target_;
  std::vector<Task> candidates_;
  bool searching_ = false;
  bool loadingMore_ = false;
  bool hasMore_ = true;
  int offset_ = 0;
  std::string query_;
  int seq_ = 0;
  TraceContext trace_;
  TaskSearchField* field_;
  QLabel* targetBox_;
  QScrollArea* scroll_;
  VirtualFlow* list_;
  // What the list shows; rows are made from it only while in view.
  std::vector<Task> rows_;
  QPushButton* confirm_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A cell of a candidate list, rows stacked without margins; the last cell while a page loads;
// the divider under a row.
struct CandidateCell {
  QWidget* cell;
  QVBoxLayout* column;
};
CandidateCell candidateCell();
QWidget* loadingMoreCell(const QString& objectName);
void addCandidateDivider(const CandidateCell& c);

// The one root all selected tasks share, or nothing.
std::optional<std::string> commonRootOfSelected(const std::vector<Task>& tasks, const std::set<std::string>& selected);

}  // namespace vostrel::app
