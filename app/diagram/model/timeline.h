#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

Argb timelinePeriodColor(int index);

struct TimelineEvent {
  QString text;
  QStringList periods;  // the one period it was declared under
  std::optional<QString> description;
};

struct TimelineSection {
  QString period;
  std::vector<TimelineEvent> events;  // never empty
};

struct TimelineChartData {
  std::optional<QString> title;
  std::vector<TimelineSection> sections;
};

}  // namespace vostrel::app::diagram
