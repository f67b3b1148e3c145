// The tree tests: the task repository's fixture, plus reads of a tree row as
// stored and of the uuids of node lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/domain/task.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {

// Field order matters: tests fill this by position, often with four values, which leaves
// didOffline at 0.
struct StoredTree {
  std::string root;
  std::optional<std::string> parent;
  int64_t depth = 0;
  // Empty stands for NULL, which differs from the 0 that a root holds.
  std::optional<int64_t> displayID;
  int64_t didOffline = 0;
  friend bool operator==(const StoredTree&, const StoredTree&) = default;
  // Lets a failed comparison print the row, with NULL spelled out so that it is not taken for 0 or
  // an empty text.
  friend std::ostream& operator<<(std::ostream& os, const StoredTree& t) {
    return os << "{root=" << t.root << " parent=" << t.parent.value_or("NULL") << " depth=" << t.depth
              << " display=" << (t.displayID ? std::to_string(*t.displayID) : "NULL") << " offline=" << t.didOffline
              << "}";
  }
};

class TreeTest : public TaskRepoTest {
 protected:
  StoredTree stored(const std::string& uuid) {
    // The columns are read in the order of StoredTree's fields; change both together.
    const OwnedRow r = row(
        "SELECT root_task_uuid, parent_task_uuid, depth, display_id, did_offline FROM task_tree WHERE task_uuid = ?",
        {uuid});
    return {r.text(0), r.optText(1), r.int64(2), r.optInt64(3), r.int64(4)};
  }
  template <class Node>
  static std::vector<std::string> uuidsOf(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.UUID);
    return out;
  }
};

}  // namespace vostrel::sqlite::testing
