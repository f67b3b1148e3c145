#pragma once

#include <vector>

#include <QString>

#include "app/models/task.h"

// The pure parts of the mention popup: where it stands and which tasks a "#" query offers.
namespace vostrel::app {

inline constexpr int kMentionPopupWidth = 280;
inline constexpr int kMentionPopupMaxHeight = 240;
inline constexpr int kMentionPopupEdge = 8;
inline constexpr std::size_t kMentionTaskLimit = 10;

// The caret's x kept 8 from the window's left and a full popup 8 from its right.
int overlayLeft(double caretX, double windowWidth);
// At most 10: display numbers starting with the query, then the newest titles starting with it,
// then the newest titles holding it; each task once.
std::vector<Task> filterTasks(const QString& query, const std::vector<Task>& tasks);
// "#12 Plan", "#- Plan" without a number.
QString taskRefLabel(const Task& task);

}  // namespace vostrel::app
