/*
 * Computes the popup's left edge and ranks the tasks offered for a query, from the arguments alone
 * and with no state kept between calls.
 */
#include "app/widgets/mention/mention_suggestions.h"

#include <algorithm>
#include <set>

namespace vostrel::app {

int overlayLeft(double caretX, double windowWidth) {
  // A window 400 wide gives 400 - 280 - 8 = 112; one 200 wide would give -88 and is raised to 8.
  // The upper bound is never below 8, as std::clamp requires.
  const double high = std::clamp(windowWidth - kMentionPopupWidth - kMentionPopupEdge, double(kMentionPopupEdge),
                                 std::max(windowWidth, double(kMentionPopupEdge)));
  return int(std::clamp(caretX, double(kMentionPopupEdge), high));
}

std::vector<Task> filterTasks(const QString& query, const std::vector<Task>& tasks) {
  std::vector<Task> out;
  if (query.isEmpty()) return out;
  const QString q = query.toLower();
  std::set<std::string> taken;
  auto add = [&](const Task& t) {
    if (out.size() >= kMentionTaskLimit || taken.count(t.uuid())) return;
    taken.insert(t.uuid());
    out.push_back(t);
  };
  for (const Task& t : tasks) {
    if (out.size() >= kMentionTaskLimit) return out;
    if (t.displayId() && QString::number(*t.displayId()).startsWith(query)) add(t);
  }
  // Pointers are sorted, so no task is copied and the caller's order, which the number matches
  // follow, stays as it is.
  std::vector<const Task*> newest;
  newest.reserve(tasks.size());
  for (const Task& t : tasks) newest.push_back(&t);
  std::stable_sort(newest.begin(), newest.end(), [](const Task* a, const Task* b) {
    if (a->updatedAt() != b->updatedAt()) return a->updatedAt() > b->updatedAt();
    return a->id() > b->id();
  });
  // Lowered once for both passes, and after the sort, so that titles[i] belongs to newest[i].
  std::vector<QString> titles;
  titles.reserve(newest.size());
  for (const Task* t : newest) titles.push_back(QString::fromStdString(t->title()).toLower());
  for (std::size_t i = 0; i < newest.size() && out.size() < kMentionTaskLimit; ++i) {
    if (titles[i].startsWith(q)) add(*newest[i]);
  }
  // Titles that start with the query match again here, and add() drops them by uuid. For "pl",
  // "Plan" comes before a newer "Apply".
  for (std::size_t i = 0; i < newest.size() && out.size() < kMentionTaskLimit; ++i) {
    if (titles[i].contains(q)) add(*newest[i]);
  }
  return out;
}

QString taskRefLabel(const Task& task) {
  return QString::fromStdString(task.displayIdLabel() + " " + task.title());
}

}  // namespace vostrel::app
