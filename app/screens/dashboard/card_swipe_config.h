#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "app/models/task.h"
#include "app/state/state.h"

namespace vostrel::app {

class CoreService;
class TraceContext;

// One card-swipe review as the dashboard opens it.
struct CardSwipeConfig {
  using Fetcher = std::function<Future<std::vector<Task>>(CoreService&, const TraceContext&)>;
  using Ordering = std::function<std::vector<Task>(const std::vector<Task>&)>;

  QString title;
  QString emptyText;
  bool showOverdueDays = false;
  // The cached queue; none means the overdue queue.
  AsyncProvider<std::vector<Task>>* queue = nullptr;
  // The same queue fetched afresh; none means the overdue fetcher.
  Fetcher fetcher;
  // None keeps the core's order.
  Ordering ordering;
};

}  // namespace vostrel::app
