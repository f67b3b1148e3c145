#include "core/domain/row.h"

#include <cmath>

namespace vostrel::domain {

std::pair<std::string, bool> Row::Str(const base::Ctx&, std::string_view column) const {
  auto it = find(column);
  if (it == end()) return {"", false};
  if (auto* s = std::get_if<std::string>(&it->second)) return {*s, true};
  if (auto* b = std::get_if<model::Blob>(&it->second)) return {std::string(b->begin(), b->end()), true};
  return {"", false};
}

std::pair<int64_t, bool> Row::I64(const base::Ctx&, std::string_view column) const {
  auto it = find(column);
  if (it == end()) return {0, false};
  if (auto* i = std::get_if<int64_t>(&it->second)) return {*i, true};
  if (auto* d = std::get_if<double>(&it->second)) {
    // Out-of-range floats cannot be an integer column's value.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2233720368547758e18) return {0, false};
    return {static_cast<int64_t>(std::trunc(*d)), true};
  }
  return {0, false};
}

}  // namespace vostrel::domain
