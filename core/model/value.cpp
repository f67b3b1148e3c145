/*
 * Classifies a DbValue by the variant alternative it holds, without converting it.
 */
#include "core/model/value.h"

namespace vostrel::model {

bool IsZeroOrNull(const DbValue& v) {
  struct {
    bool operator()(std::monostate) const { return true; }
    bool operator()(int64_t i) const { return i == 0; }
    bool operator()(double d) const { return d == 0; }
    bool operator()(const std::string& s) const { return s.empty(); }
    bool operator()(const Blob& b) const { return b.empty(); }
  } zero;
  return std::visit(zero, v);
}

std::string_view KindName(const DbValue& v) {
  // Indexed by the variant's alternative number, so the order must follow DbValue's type list: an
  // int64_t has index 1 and reads INTEGER.
  static constexpr std::string_view kNames[] = {"NULL", "INTEGER", "REAL", "TEXT", "BLOB"};
  return kNames[v.index()];
}

}  // namespace vostrel::model
