// The one JSON form in which task lists and trees leave the core: a flat
// record per task with its counters, tree place, tags, emojis and nested
// children, dates as RFC 3339 text in the machine's local zone.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/task.h"
#include "core/ffi/record.h"

namespace vostrel::ffi {

[[nodiscard]] OJson TaskNodeJson(const base::Ctx& ctx, const domain::TaskNode& node);
// A plain task as a node without children; its emoji texts become emoji records.
[[nodiscard]] OJson TaskAsNodeJson(const base::Ctx& ctx, const domain::Task& task);
// A list of plain tasks in the node form appended as JSON text, the bytes
// GoJson writes for EncodeData of the list, without building its tree.
void AppendTaskListJson(std::string& out, const base::Ctx& ctx, const std::vector<domain::Task>& tasks);
// "created_at" and "updated_at": stored seconds or milliseconds as a date text.
[[nodiscard]] std::string EpochDateText(int64_t n);

// Reply data: task nodes, a node list and a task list take the node form;
// anything else its own JSON form.
template <class T>
OJson EncodeData(const base::Ctx& ctx, const T& v) {
  if constexpr (std::is_same_v<T, domain::TaskNode>) {
    return TaskNodeJson(ctx, v);
  } else if constexpr (std::is_same_v<T, std::vector<domain::TaskNode>>) {
    OJson a = OJson::array();
    for (const auto& n : v) a.push_back(TaskNodeJson(ctx, n));
    return a;
  } else if constexpr (std::is_same_v<T, std::vector<domain::Task>>) {
    OJson a = OJson::array();
    for (const auto& t : v) a.push_back(TaskAsNodeJson(ctx, t));
    return a;
  } else {
    return Encode(v);
  }
}

}  // namespace vostrel::ffi
