/*
 * Turns rows of the fixed column layouts into tasks and repairs, in the background, roots stored
 * without a display number. The readers fill a task by column position, so a layout in
 * task_columns.h and its reader have to change together. When a reader meets a root without a
 * number, it shows 0 at once and hands the uuid to a worker thread, which stores the 0 later. The
 * worker's queue, its flags and the set of waiting uuids share one mutex.
 */
#include "core/repository/sqlite/task/task_repo.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/domain/status.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// Stores the number 0 of roots that were read without one. One worker on the
// repository's connection; a root already waiting is not queued twice.
class RootNumberFixer {
 public:
  explicit RootNumberFixer(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  ~RootNumberFixer() { Close(); }

  void Schedule(const base::Ctx& ctx, const std::string& uuid) {
    std::lock_guard lk(mu_);
    // The insert doubles as the duplicate test: a uuid still waiting or being written is already
    // in the set.
    if (closed_ || !pending_.insert(uuid).second) return;
    // The write may run after the request has ended, so its context must not be cancelled along
    // with it.
    queue_.emplace_back(ctx.withoutCancel(), uuid);
    // The thread starts with the first root to repair; a repository that meets none never has one.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    work_.notify_one();
  }

  void Drain() {
    std::unique_lock lk(mu_);
    // An empty queue is not enough: the last entry leaves it before its write has run, and busy_
    // covers that gap.
    idle_.wait(lk, [&] { return queue_.empty() && !busy_; });
  }

  void Close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    work_.notify_all();
    // There is nothing to join when no root was ever scheduled or an earlier Close has joined
    // already, so the destructor can follow an explicit Close.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  }

 private:
  void run() {
    std::unique_lock lk(mu_);
    while (true) {
      work_.wait(lk, [&] { return closed_ || !queue_.empty(); });
      // Closing does not drop work: with two roots still queued, both are written before the loop
      // ends.
      if (queue_.empty()) break;  // closed and nothing left
      auto [ctx, uuid] = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      // The mutex is released for the write, which may wait for the connection. Otherwise a reader
      // holding the connection could block in Schedule while the worker waits for that same
      // connection.
      lk.unlock();
      // The NULL test keeps a number that was assigned between the read and this write.
      auto r = db_->exec(ctx, "UPDATE task_tree SET display_id = 0 WHERE task_uuid = ? AND display_id IS NULL", {uuid});
      if (!r) tclog::WithContext(ctx).Warn("guardian: fix root display_id failed", "uuid", uuid, "error", r.error());
      lk.lock();
      // Erased only once the write is done, failed or not, so a later read can queue the root
      // again after a failure.
      pending_.erase(uuid);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
  }

  std::shared_ptr<Db> db_;
  std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<std::pair<base::Ctx, std::string>> queue_;
  std::unordered_set<std::string> pending_;
  bool busy_ = false;
  bool closed_ = false;
  std::thread worker_;
};

// The fixer takes the member db_, not the parameter, which has been moved from by then; this
// relies on db_ being declared before fixer_.
TaskRepo::TaskRepo(std::shared_ptr<Db> db, std::shared_ptr<DisplayAllocator> alloc, bool keepCounts)
    : db_(std::move(db)),
      alloc_(alloc ? std::move(alloc) : std::make_shared<minFreeAllocator>()),
      fixer_(std::make_unique<RootNumberFixer>(db_)) {
  if (!keepCounts) return;
  // The kept counts and page starts read these (the filtered list's tag,
  // emoji and scope tests the last four); a write to any other table leaves
  // them standing.
  db_->watchWrites({"tasks", "task_tree", "task_hiders", "task_ancestry", "entity_tags", "tags", "task_emojis"});
  // The watch is made now: lists are read inside read transactions, where it cannot be.
  (void)db_->changeStamp(base::Ctx{});
}

TaskRepo::~TaskRepo() {
  Close();
}

void TaskRepo::Drain() {
  fixer_->Drain();
}

void TaskRepo::Close() {
  fixer_->Close();
}

void TaskRepo::fixRootDisplayID(const base::Ctx& ctx, domain::Task& task) {
  // A task with no tree row passes as a root as well, because its depth reads as 0 and its parent
  // as NULL; the worker's UPDATE then matches nothing.
  if (task.DisplayID || task.ParentTaskUUID || task.Depth != 0) return;
  task.DisplayID = 0;
  fixer_->Schedule(ctx, task.UUID);
}

// Indexes count from 0 in the order of kTaskAndTree: points_centi is the 19th column and is read
// at 18. A column put in the middle shifts every index after it, here and in the derived columns
// from 28 on.
base::Status TaskRepo::scanTaskAndTreeColumns(const Row& r, domain::Task& t) {
  if (auto s = r.readInto(0, t.ID); !s) return s;
  r.textInto(1, t.UUID);
  if (r.isNull(2)) return r.readInto(2, t.Title);
  r.textInto(2, t.Title);
  r.textInto(3, t.Description);
  r.textInto(4, t.PrerequisiteUUID);
  if (auto s = t.PlannedStart.Scan(r.value(5)); !s) return s;
  if (auto s = t.PlannedEnd.Scan(r.value(6)); !s) return s;
  t.ActualEffort = r.real(7);
  r.textInto(8, t.Assignee);
  if (auto s = r.readInto(9, t.Status); !s) return s;
  if (auto s = r.readInto(10, t.Priority); !s) return s;
  if (auto s = t.StartDate.Scan(r.value(11)); !s) return s;
  if (auto s = t.DueDate.Scan(r.value(12)); !s) return s;
  t.CreatedAt = r.int64(13);
  t.UpdatedAt = r.int64(14);
  t.Star = !r.isNull(15) && r.int64(15) == 1;
  t.DateLock = static_cast<domain::DateLock>(r.int64(16));
  if (auto s = t.StarredAt.Scan(r.value(17)); !s) return s;
  t.PointsCenti = r.int64(18);
  t.Points = static_cast<double>(t.PointsCenti) / 100.0;
  if (auto s = t.CompletedAt.Scan(r.value(19)); !s) return s;
  r.textInto(20, t.CreatorUUID);
  r.textInto(21, t.AssigneeUUID);
  r.textInto(22, t.RootTaskUUID);
  // An empty optional, not empty text, marks a task without a parent; fixRootDisplayID depends on
  // the difference.
  if (r.isNull(23))
    t.ParentTaskUUID.reset();
  else
    r.textInto(23, t.ParentTaskUUID.emplace());
  if (auto s = r.readInto(24, t.Depth); !s) return s;
  if (auto s = r.readInto(25, t.SortOrder); !s) return s;
  // NULL stays empty here rather than becoming 0, or fixRootDisplayID could not tell a missing
  // number from a stored 0.
  t.DisplayID = r.optInt64(26);
  t.DidOffline = r.int64(27);
  return {};
}

void TaskRepo::scanSingleTaskDerived(const Row& r, domain::Task& t) {
  t.ChildrenCount = r.int64(28);
  t.CommentCount = r.int64(29);
  t.Progress = r.real(30);
  t.ParentTitle = r.text(31);
  t.ParentDisplayID = r.int64(32);
  t.GrandparentTitle = r.text(33);
  t.GrandparentDisplayID = r.int64(34);
  t.AssigneeName = r.text(35);
  // Outermost ancestor first. Layouts with blank ancestry have empty titles and add none.
  if (!t.GrandparentTitle.empty()) t.Ancestors.push_back({t.GrandparentDisplayID, t.GrandparentTitle});
  if (!t.ParentTitle.empty()) t.Ancestors.push_back({t.ParentDisplayID, t.ParentTitle});
}

base::Result<std::optional<domain::Task>> TaskRepo::scanTaskTreeRow(const base::Ctx& ctx, Rows& rows) {
  auto more = rows.next();
  if (!more) return base::Fail(more.error());
  if (!*more) return std::optional<domain::Task>{};
  const Row& r = rows.row();
  domain::Task t;
  if (auto s = scanTaskAndTreeColumns(r, t); !s) return base::Fail(s.error());
  scanSingleTaskDerived(r, t);
  // Column 28 holds the gone children here; the tree's own count is kept apart.
  auto tree = treeChildren(ctx, t.UUID);
  if (!tree) return base::Fail(tree.error());
  // With 5 tree rows below the task and 2 of them gone, 3 live children remain.
  t.ChildrenCount = *tree - t.ChildrenCount;
  fixRootDisplayID(ctx, t);
  return std::optional<domain::Task>(std::move(t));
}

base::Result<std::vector<domain::Task>> TaskRepo::scanTaskTreeRows(const base::Ctx& ctx, Rows& rows) {
  std::vector<domain::Task> out;
  while (true) {
    auto more = rows.next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    const Row& r = rows.row();
    domain::Task t;
    if (auto s = scanTaskAndTreeColumns(r, t); !s) return base::Fail(s.error());
    // In the list layout column 28 is already the live count, so nothing is subtracted. It has no
    // ancestry columns either, which puts the assignee name at 31 instead of 35.
    t.ChildrenCount = r.int64(28);
    t.CommentCount = r.int64(29);
    t.Progress = r.real(30);
    t.AssigneeName = r.text(31);
    fixRootDisplayID(ctx, t);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace vostrel::sqlite
