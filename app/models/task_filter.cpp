/*
 * Gives a day filter its two outputs, a Unix number and a JSON object with "type" ahead of "date".
 */
#include "app/models/task_filter.h"

#include <nlohmann/json.hpp>

#include "app/support/json_dates.h"

namespace vostrel::app {

std::int64_t DateFilter::dayStartUnix() const {
  return unixOf(date);
}

nlohmann::ordered_json DateFilter::toJson() const {
  return {{"type", type}, {"date", date.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString()}};
}

}  // namespace vostrel::app
