#pragma once

#include <QDateTime>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace vostrel::app {

// A one-day filter of the task list: "completed_on", "span_contains", "created_on" or
// "start_date_on", on the local midnight the caller passes.
struct DateFilter {
  std::string type;
  QDateTime date;
  bool operator==(const DateFilter&) const = default;

  std::int64_t dayStartUnix() const;
  // {"type", "date": "2025-03-07"}
  nlohmann::ordered_json toJson() const;
};

}  // namespace vostrel::app
