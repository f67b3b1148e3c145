// One raw row of a table read without a record (the offline import reads other
// database files this way): column name to the value the driver returned.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/ctx.h"
#include "core/model/value.h"

namespace vostrel::domain {

class Row : public std::map<std::string, model::DbValue, std::less<>> {
 public:
  using map::map;

  // Text (or bytes as text) and true; anything else or a missing column: "" and false.
  [[nodiscard]] std::pair<std::string, bool> Str(const base::Ctx& ctx, std::string_view column) const;
  // An integer, or a float cut toward zero, and true; anything else: 0 and false.
  [[nodiscard]] std::pair<int64_t, bool> I64(const base::Ctx& ctx, std::string_view column) const;
};

}  // namespace vostrel::domain
