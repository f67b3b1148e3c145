// How plan values are printed in messages: Go's %v and %T of the driver's kinds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/row.h"
#include "core/model/value.h"

namespace vostrel::service {

// Text or bytes as text; none for any other kind.
[[nodiscard]] std::optional<std::string> textOf(const model::DbValue& v);
[[nodiscard]] std::string printValue(const model::DbValue& v);
[[nodiscard]] std::string goTypeOf(const model::DbValue& v);
// map[k:v k:v] in key order.
[[nodiscard]] std::string printRow(const std::map<std::string, model::DbValue, std::less<>>& row);
[[nodiscard]] std::string printRow(const std::map<std::string, model::DbValue>& row);
// [a b c]
[[nodiscard]] std::string printList(const std::vector<std::string>& v);

}  // namespace vostrel::service
