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
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/task_picker.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The sheet in which the other task of a new dependency is picked: recent tasks, then search
// pages; parents are never offered, and the sheet says how many it hid.
namespace vostrel::app {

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
    Timers* timers = nullptr;
    TaskSearchFieldFactory searchField = plainTaskSearchField;
    TaskCandidateRowFactory candidateRow = plainTaskCandidateRow;
  };
  static Future<std::optional<Task>> show(QWidget* window, Options options);

  explicit DependencyPickerSheet(Options options, QWidget* parent = nullptr);
  ~DependencyPickerSheet() override;
  DependencyPickerState& state() { return *state_; }
  QPushButton* confirmButton() const { return confirm_; }

 private:
  void redraw();
  void finish(std::optional<Task> task);

  Options options_;
  DependencyPickerState* state_;
  TaskSearchField* field_;
  QLabel* selectedBox_;
  QLabel* note_;
  QScrollArea* scroll_;
  QVBoxLayout* rows_;
  QPushButton* confirm_;
};

}  // namespace vostrel::app
