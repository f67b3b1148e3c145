#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "app/diagram/model/enums.h"
#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

Argb kanbanPriorityColor(KanbanPriority priority);

struct KanbanTask {
  QString id;
  QString text;
  std::optional<QString> assigned;
  std::optional<QString> ticket;
  KanbanPriority priority = KanbanPriority::normal;
  bool operator==(const KanbanTask&) const = default;
};

struct KanbanColumn {
  QString id;
  QString title;
  std::vector<KanbanTask> tasks;
  std::optional<int> wipLimit;
};

struct KanbanChartData {
  std::optional<QString> title;
  std::vector<KanbanColumn> columns;
  // Kept and compared, never drawn and never opened.
  std::optional<QString> ticketBaseUrl;
};

// The painter's comparison: title and ticket base only; the columns do not count.
bool sameBoard(const KanbanChartData& a, const KanbanChartData& b);

// One name always gets the same colour of the eight.
Argb kanbanAvatarColor(const QString& name);
// "build bot" → "BB"; a name without a usable word gives "?".
QString kanbanInitials(const QString& name);

}  // namespace vostrel::app::diagram
