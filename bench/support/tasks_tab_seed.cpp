/*
 * Seeds a three-level tree of Inbox, projects and their children through InsertTask, inside one
 * transaction on a freshly migrated database. A running number gives each task its uuid, its
 * display id and its offset in creation time, so the order of the inserts decides the identities.
 * A database that cannot be opened or migrated aborts in MigratedDb; a failed insert returns
 * false.
 */
#include "bench/support/tasks_tab_seed.h"

#include <fmt/format.h>

#include "bench/support/bench_support.h"

namespace vostrel::bench {

bool seedTasksTab(const std::string& path, int projects, int children, std::int64_t dayMs) {
  const base::Ctx ctx;
  auto db = MigratedDb(ctx, path);
  // Uuids of the real length: the replies weigh what users' do.
  auto uuid = [](std::int64_t n) { return fmt::format("00000000-0000-4000-8000-{:012d}", n); };
  const std::string inbox = uuid(0);
  std::int64_t number = 0;
  auto add = [&](sqlite::Tx& tx, const std::string& title, const std::optional<std::string>& parent, int depth) {
    // Number 0 is the Inbox, which gets no points and no dates.
    const std::int64_t n = number++;
    return InsertTask(ctx, tx,
                      {.uuid = uuid(n),
                       .title = title,
                       .root = inbox,
                       .parent = parent,
                       .depth = depth,
                       .displayId = n,
                       .columns = {{"status", 0},
                                   {"points_centi", n == 0 ? 0 : 10},
                                   {"start_date", n == 0 ? sqlite::Value() : sqlite::Value(dayMs)},
                                   {"due_date", n == 0 ? sqlite::Value() : sqlite::Value(dayMs)},
                                   {"created_at", 1718000000000 + n},
                                   {"updated_at", 1718000000000 + n}}});
  };
  auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // Has to be the first insert, since `inbox` was computed as the uuid of number 0.
    if (auto s = add(tx, "Inbox", std::nullopt, 0); !s) return s;
    for (int p = 0; p < projects; ++p) {
      // Read before `add` advances the number, so it is the uuid the project is about to get. With
      // three children per project, the projects are numbers 1, 5, 9 and so on.
      const std::string project = uuid(number);
      if (auto s = add(tx, fmt::format("项目{}", p), inbox, 1); !s) return s;
      for (int c = 0; c < children; ++c) {
        if (auto s = add(tx, fmt::format("任务{}-{}", p, c), project, 2); !s) return s;
      }
    }
    return {};
  });
  if (!st) {
    fmt::print(stderr, "seed {}: {}\n", path, st.error().message());
    return false;
  }
  (void)db->exec(ctx, "ANALYZE");
  (void)db->close();
  return true;
}

}  // namespace vostrel::bench
