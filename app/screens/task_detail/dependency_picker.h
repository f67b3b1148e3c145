#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/task_picker.h"

class QLabel;
class QPushButton;
class QScrollArea;

// The sheet in which the other task of a new dependency is picked: recent tasks, then search
// pages; parents are never offered, and the sheet says how many it hid.
namespace vostrel::app {

class VirtualFlow;

// The text a candidate that would close a loop of dependencies shows, the core's own refusal.
inline constexpr const char* kDependencyLoopText = "该依赖会形成循环，已拒绝";

// The tasks a new peer of `taskUuid` in `direction` must not be, because the new link would close
// a loop: for a predecessor ("up") every task that depends on it, directly or not; for a
// successor every task it depends on. At most `limit` tasks are visited; a failed list counts
// as no links.
using DependencyLister = std::function<Future<std::vector<DependencyItem>>(const std::string& taskUuid)>;
Future<std::set<std::string>> dependencyLoopClosers(DependencyLister list, const std::string& taskUuid,
                                                    const std::string& direction, int limit = 500);

struct DependencyFilter {
  std::vector<Task> hidden;  // not excluded, with children
  std::vector<Task> kept;
};
DependencyFilter filterDependencyCandidates(const std::vector<Task>& tasks, const std::set<std::string>& excluded);

// "[DepPicker] search q="x" offset=0 got=10 kept=3 hiddenParents=7 hiddenParentUUIDs=[a,b,c,d,e,…] excludedCount=2"
std::string dependencyFilterLine(const std::string& phase, const std::optional<std::string>& query,
                                 std::optional<int> offset, int got, const DependencyFilter& filtered,
                                 int excludedCount);

class DependencyPickerState final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 10;
  DependencyPickerState(std::string direction, std::set<std::string> excluded, TaskPickerApi api,
                        QObject* parent = nullptr);
  // The candidates that would close a loop: still listed, but refused with the reason.
  void setLoopClosers(std::set<std::string> uuids);
  bool closesLoop(const std::string& uuid) const { return loopClosers_.contains(uuid); }

  QString title() const;
  void open();
  void queryChanged(const QString& text);
  void clear();
  // The list scrolled to within 50 px of its end.
  void nearEnd();
  Future<Unit> loadMore();
  void select(const Task& task);
  void starChanged(const Task& task);
  void close() { closed_ = true; }

  // "已隐藏 3 个父任务（父任务不能作为依赖对端）", or empty.
  QString hiddenNote() const;
  const std::optional<Task>& selected() const { return selected_; }
  const std::vector<Task>& shown() const { return shown_; }
  const std::vector<Task>& recent() const { return recent_; }
  bool searching() const { return searching_; }
  bool loadingMore() const { return loadingMore_; }
  bool hasMore() const { return hasMore_; }
  int offset() const { return offset_; }
  int searchHidden() const { return searchHidden_; }
  int recentHidden() const { return recentHidden_; }
  const std::string& query() const { return query_; }
  // Every debug line written, newest last (the tests read them).
  const std::vector<std::string>& debugLines() const { return lines_; }

 signals:
  void changed();

 private:
  void debug(const std::string& line);
  void resetToRecent();

  std::string direction_;
  std::set<std::string> excluded_;
  std::set<std::string> loopClosers_;
  TaskPickerApi api_;
  std::optional<Task> selected_;
  std::vector<Task> shown_;
  std::vector<Task> recent_;
  int recentHidden_ = 0;
  int searchHidden_ = 0;
  bool searching_ = false;
  bool loadingMore_ = false;
  bool hasMore_ = true;
  int offset_ = 0;
  std::string query_;
  // Every query and clear is a generation; pages of an older one are dropped.
  int generation_ = 0;
  bool closed_ = false;
  std::optional<BoundLogger> log_;
  std::vector<std::string> lines_;
};

class DependencyPickerSheet final : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::string direction;
    std::set<std::string> excluded;
    TaskPickerApi api;
    // The candidates that would close a loop; none when absent.
    std::function<Future<std::set<std::string>>()> loopClosers;
    Timers* timers = nullptr;
    TaskSearchFieldFactory searchField = appTaskSearchField;
    TaskCandidateRowFactory candidateRow = appTaskCandidateRow;
  };
  static Future<std::optional<Task>> show(QWidget* window, Options options);

  explicit DependencyPickerSheet(Options options, QWidget* parent = nullptr);
  ~DependencyPickerSheet() override;
  DependencyPickerState& state() { return *state_; }
  QPushButton* confirmButton() const { return confirm_; }
  TaskSearchField* searchField() const { return field_; }
  VirtualFlow* list() const { return list_; }
  QScrollArea* listArea() const { return scroll_; }
  // A steady height: picking a task hides the list but leaves the sheet where it was.
  QSize sizeHint() const override;

 private:
  void redraw();
  void finish(std::optional<Task> task);
  QWidget* makeRow(int index);
  VirtualFlow* newList(int rowHeight);

  Options options_;
  DependencyPickerState* state_;
  TaskSearchField* field_;
  QLabel* selectedBox_;
  QLabel* note_;
  QScrollArea* scroll_;
  VirtualFlow* list_;
  QWidget* filler_;
  QPushButton* confirm_;
  std::vector<Task> rows_;
  int rowHeight_ = 0;
};

}  // namespace vostrel::app
