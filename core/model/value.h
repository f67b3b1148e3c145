// A column value as the database driver hands it over, without naming the
// driver: null, a 64-bit integer, a float, text or bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vostrel::model {

using Blob = std::vector<uint8_t>;
using DbValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;

[[nodiscard]] inline bool IsNull(const DbValue& v) {
  return std::holds_alternative<std::monostate>(v);
}

// The zero value of the column's kind (0, 0.0, "", no bytes) or null: what an
// insert replaces by the column's declared default.
[[nodiscard]] bool IsZeroOrNull(const DbValue& v);

// The value's kind for messages: "NULL", "INTEGER", "REAL", "TEXT", "BLOB".
[[nodiscard]] std::string_view KindName(const DbValue& v);

}  // namespace vostrel::model
