#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/support/timers.h"

class QLabel;
class QPushButton;

namespace vostrel::app {

class TaskCard;
class TasksScreenState;
struct TaskViewsContext;

// The tab's rows: cards only for the rows in view plus a screen above and below, recycled with
// setInputs; heights cached by uuid and width (an unmeasured row counts as the mean). When rows
// above change height the first visible row stays where it was.
class TaskListView final : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kSideMargin = 12;
  static constexpr int kEndMargin = 4;
  static constexpr int kFooterHeight = 40;
  static constexpr int kSpinnerHeight = 36;
  static constexpr std::int64_t kVisibilityIntervalMs = 100;

  TaskListView(TasksScreenState& state, const TaskViewsContext* context, Timers& timers, QWidget* parent = nullptr);
  ~TaskListView() override;

  // Rebinds the rows to the state.
  void sync();
  double offset() const;
  void jumpTo(double offset);
  // Pull-to-refresh: a spinner row until the refresh ended, failed or not.
  void startRefresh();
  bool refreshing() const { return refreshing_; }

  // The first row whose card is at least partly in view; -1 without rows.
  int firstVisibleRow() const;
  // Cards made so far (bounded by what fits, not by the row count).
  int cardCount() const { return static_cast<int>(pool_.size() + bound_.size()); }
  TaskCard* cardAt(int row) const;
  QLabel* emptyLabel() const { return empty_; }
  QPushButton* createButton() const { return create_; }
  QLabel* footerLabel() const { return footer_; }
  int rowTop(int row) const;
  // The band the cards stand in: the whole viewport on a narrow window, the pages' centred column on a
  // wide one; the scroll bar stays at the window's edge.
  QRect column() const;
  int contentHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int rowHeight(int row) const;
  int rowHeight(int row, int width) const;
  int meanHeight() const;
  // The width the cards are measured at.
  int cardWidth() const;
  void recomputeOffsets();
  // The offsets from row `from` on, those above it kept: rows appended or re-measured below it
  // cost what they are, not the whole list held.
  void recomputeFrom(int from);
  // Rows whose offsets still hold: those laid out before rows were appended, else none.
  int rowsKept() const;
  void layoutRows();
  void placeExtras();
  void scheduleVisibility();
  void reportVisibility();

  TasksScreenState& state_;
  const TaskViewsContext* context_;
  Timers& timers_;
  std::vector<int> tops_;  // top of each row in content pixels; one more for the end
  // What the offsets were summed for: the rows' generation, their count, the width and the spinner.
  std::uint64_t laidGeneration_ = 0;
  int laidRows_ = 0;
  int laidWidth_ = -1;
  bool laidRefreshing_ = false;
  // A row's height as last measured, by uuid, with the width it was measured at: the offsets are
  // summed over every row held after each change, so a look-up builds no string.
  struct Measured {
    int width = 0;
    int height = 0;
  };
  struct UuidHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view uuid) const { return std::hash<std::string_view>{}(uuid); }
  };
  std::unordered_map<std::string, Measured, UuidHash, std::equal_to<>> heights_;
  long long measuredSum_ = 0;
  int measuredCount_ = 0;
  std::map<int, TaskCard*> bound_;
  std::vector<TaskCard*> pool_;
  std::map<std::string, double> reported_;
  QLabel* empty_ = nullptr;
  QPushButton* create_ = nullptr;
  QLabel* footer_ = nullptr;
  QWidget* footerBusy_ = nullptr;
  QWidget* spinner_ = nullptr;
  bool refreshing_ = false;
  int wheelUp_ = 0;
  bool laying_ = false;
  std::unique_ptr<TimerHandle> visibilityTimer_;
  std::int64_t lastVisibilityMs_ = -1'000'000;
  // The first visible row as last laid out, and its uuid: where the rows change under it, the row
  // that keeps its place on screen.
  int anchorRow_ = -1;
  std::string anchorUuid_;
};

}  // namespace vostrel::app
