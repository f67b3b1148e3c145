// The task tree of the shape users build, the same for every benchmark that
// asks for the same size and seed: the Inbox over a few hundred projects,
// sections and modules, leaves under the modules with some chains six levels
// deep, due dates on 40 % of the leaves, twelve tags spread over 41 % of the
// tasks (edges, mirror and stamps in step, as the tag writes leave them), and
// a search word in a tenth of the titles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::bench {

// What a benchmark needs to find its way in the tree.
struct UserTree {
  int64_t tasks = 0;  // the Inbox included
  std::string inbox;
  std::vector<std::string> tagNames;  // the twelve
  std::string searchWord;             // in every tenth leaf title
  int64_t leafNumber = 0;             // the display number of a tagged open leaf at depth 4, near the middle
  std::string leafUuid;               // that leaf
  std::string moduleUuid;             // its module, a parent of many leaves
  std::vector<int64_t> otherLeaves;   // display numbers of up to 512 other leaves, for dependencies
  int64_t taggedTasks = 0;
  int64_t dueLeaves = 0;
  int64_t deepest = 0;  // tasks at depth 5
};

// The uuid of the k-th task laid out (the Inbox is 0), of the real length.
[[nodiscard]] std::string UserTreeUuid(int64_t k);

// Writes `tasks` tasks (at least 100) into a migrated database, in the
// caller's transaction. The same `tasks` and `seed` give the same rows.
[[nodiscard]] base::Result<UserTree> FillUserTree(const base::Ctx& ctx, sqlite::Executor& db, int64_t tasks,
                                                  uint32_t seed = 74);

// Adds `comments` comments spread evenly over the tasks, and `dependencies`
// edges each from a task to the one laid out after it (none closes a cycle),
// stamped like their tasks, in the caller's transaction.
[[nodiscard]] base::Status AddCommentsAndDependencies(const base::Ctx& ctx, sqlite::Executor& db, int64_t comments,
                                                      int64_t dependencies);

// A new database file at `path` holding the tree (and the comments and
// dependencies asked for), closed afterwards; aborts with the error when it
// cannot be made.
UserTree WriteUserTree(const std::string& path, int64_t tasks, uint32_t seed = 74, int64_t comments = 0,
                       int64_t dependencies = 0);

}  // namespace vostrel::bench
