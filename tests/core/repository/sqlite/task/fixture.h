// The task repository's tests: a fresh migrated database file per test, a
// wall clock that moves only when told, rows written exactly as a case needs
// them, and the log lines the repository writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/tclog/tclog.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite::testing {

// One day in milliseconds, for the folders that include this fixture.
inline constexpr int64_t kDay = 86400000;

// Collects log lines in memory so a test can look for them afterwards. Each method takes mu_, so
// one thread may log while another reads.
class TaskLogCapture final : public tclog::Writer {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    // The view is copied into a string of its own, since the caller's buffer need not outlive the
    // call.
    lines_.emplace_back(line);
  }
  // Returns copies in the order written; an empty text matches every line.
  [[nodiscard]] std::vector<std::string> with(std::string_view text) const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  void clear() {
    std::lock_guard lk(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A task row and its tree row, written by plain SQL:
//   add(aTask("c").under("p", "r", 2).numbered(5).pending());
struct TaskRow {
  std::string uuid;
  std::string title = "task";
  std::string description;
  int64_t status = 0;
  int64_t pointsCenti = 100;
  std::optional<double> progress;
  std::optional<int64_t> start, due, completedAt;
  // 2024-06-10 06:13:20 UTC. add() writes this value to updated_at as well.
  int64_t createdAt = 1718000000000;
  std::optional<int64_t> deletedAt;
  int64_t isArchive = 0;
  int64_t star = 0;
  // An empty assigneeUUID is stored as NULL; the other three are stored as empty strings.
  std::string assigneeUUID, creatorUUID, projectID, assignee;
  int64_t syncState = 0;
  int64_t hlcMs = 0;
  int64_t hlcCounter = 0;
  std::string hlcNode;
  std::string fieldHLC = "{}";
  bool tree = true;
  std::string root;  // the task itself when empty
  std::optional<std::string> parent;
  int64_t depth = 0;
  // Starts as the number 0, not NULL; only an empty optional writes NULL.
  std::optional<int64_t> displayID = 0;
  int64_t didOffline = 0;

  // Root and depth are stored as given, with no check against the parent's row. The number is
  // cleared, so numbered() has to come after under(): the other way round stores NULL.
  TaskRow& under(std::string p, std::string r, int64_t d) {
    parent = std::move(p);
    root = std::move(r);
    depth = d;
    displayID.reset();
    return *this;
  }
  TaskRow& numbered(std::optional<int64_t> n, int64_t offline = 0) {
    displayID = n;
    didOffline = offline;
    return *this;
  }
  TaskRow& titled(std::string t) {
    title = std::move(t);
    return *this;
  }
  TaskRow& withStatus(int64_t s) {
    status = s;
    return *this;
  }
  TaskRow& points(int64_t centi) {
    pointsCenti = centi;
    return *this;
  }
  TaskRow& created(int64_t ms) {
    createdAt = ms;
    return *this;
  }
  TaskRow& pending() {
    syncState = 1;
    return *this;
  }
  // A later call replaces the time of an earlier one, so a helper's default can be overridden.
  TaskRow& deleted(int64_t at = 1718000000000) {
    deletedAt = at;
    return *this;
  }
  TaskRow& archived() {
    isArchive = 1;
    return *this;
  }
  TaskRow& stamped(int64_t ms, int64_t counter, std::string node, std::string fields = "{}") {
    hlcMs = ms;
    hlcCounter = counter;
    hlcNode = std::move(node);
    fieldHLC = std::move(fields);
    return *this;
  }
  // add() then stops after the tasks row, and whatever under() or numbered() set is not written.
  TaskRow& withoutTree() {
    tree = false;
    return *this;
  }
};

// The setters return a reference to this temporary, so use the chain within one expression or copy
// it into a TaskRow; a reference kept to it would dangle.
inline TaskRow aTask(std::string uuid) {
  TaskRow r;
  r.uuid = std::move(uuid);
  return r;
}

class TaskRepoTest : public ::testing::Test {
 protected:
  // The capture is attached before the database is opened and the repository built, so everything
  // logged under traced_ goes to logs_ from the start.
  void SetUp() override {
    logs_ = std::make_shared<TaskLogCapture>();
    traced_ = tclog::NewCtxWithId("task-repo-test");
    tclog::TraceDataOf(traced_)->TraceLog->SetOutput(logs_);
    tclog::SetConsoleLevel(tclog::LevelDebug);
    db_ = Migrated(ctx(), dir_.file("tasks.db"));
    auto p = clock_.ms;
    // The lambda keeps a copy of the pointer, not of the time, so a later advance() changes what
    // the database reads as now.
    db_->setClock([p] { return *p; });
    repo_ = std::make_unique<TaskRepo>(db_);
    // Drops what the setup itself logged, so a test that expects exactly one line counts only its
    // own.
    logs_->clear();
  }
  void TearDown() override {
    // Closed while the capture is still attached; the output is swapped for a discarding one only
    // afterwards.
    repo_->Close();
    tclog::TraceDataOf(traced_)->TraceLog->SetOutput(tclog::DiscardWriter());
  }

  // Built on traced_, which is what leads a call's log lines to logs_. A call given another
  // context, as in row(), does not carry it.
  [[nodiscard]] base::Ctx ctx() const { return clock_.ctx(traced_); }
  [[nodiscard]] int64_t now() const { return *clock_.ms; }
  void advance(int64_t ms) { *clock_.ms += ms; }

  void add(const TaskRow& t) {
    // The 23 values bind by position, so a new column needs its name, its placeholder and its
    // value at the same place in all three lists. createdAt appears twice because it also fills
    // updated_at.
    exec(
        "INSERT INTO tasks (uuid, title, description, status, points_centi, progress, start_date, due_date, "
        "completed_at, created_at, updated_at, deleted_at, is_archive, star, assignee_uuid, creator_uuid, project_id, "
        "assignee, sync_state, hlc_ms, hlc_counter, hlc_node, field_hlc) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {t.uuid,
         t.title,
         t.description,
         t.status,
         t.pointsCenti,
         t.progress,
         t.start,
         t.due,
         t.completedAt,
         t.createdAt,
         t.createdAt,
         t.deletedAt,
         t.isArchive,
         t.star,
         t.assigneeUUID.empty() ? std::optional<std::string>() : std::optional(t.assigneeUUID),
         t.creatorUUID,
         t.projectID,
         t.assignee,
         t.syncState,
         t.hlcMs,
         t.hlcCounter,
         t.hlcNode,
         t.fieldHLC});
    if (!t.tree) return;
    // The tree row reuses the task's uuid as its own. A plain aTask("a") gets root "a", a NULL
    // parent and depth 0; under("p", "r", 2) gives root "r", parent "p" and depth 2.
    exec(
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id, did_offline) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {t.uuid, t.uuid, t.root.empty() ? t.uuid : t.root, t.parent, t.depth, t.displayID, t.didOffline});
  }
  // An edge "task depends on dependsOn".
  void addEdge(std::string_view task, std::string_view dependsOn, std::optional<int64_t> deletedAtMs = std::nullopt,
               int64_t syncState = 0) {
    // Shared by all tests in the process, so edge uuids never repeat, but their numbers depend on
    // which tests ran before.
    static int n = 0;
    exec(
        "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at, deleted_at_ms, "
        "sync_state) VALUES (?, ?, ?, 1, 1, ?, ?)",
        {"dep-" + std::to_string(++n), task, dependsOn, deletedAtMs, syncState});
  }

  int64_t count(const std::string& sql) { return Count(*db_, sql); }
  // A failed query marks the test as failed and yields an empty row, and the test runs on.
  OwnedRow row(std::string_view sql, const Binds& binds = {}) {
    auto r = db_->queryRow(base::Ctx::Background(), sql, binds);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message());
    return r.value_or(OwnedRow{});
  }
  std::string text(std::string_view sql, const Binds& binds = {}) { return row(sql, binds).text(0); }
  int64_t integer(std::string_view sql, const Binds& binds = {}) { return row(sql, binds).int64(0); }
  void exec(std::string_view sql, const Binds& binds = {}) { MustExec(*db_, sql, binds); }

  // Members are destroyed in reverse order, so the directory outlives the fixture's hold on the
  // repository and the database.
  TempDir dir_;
  FixedClock clock_;
  base::Ctx traced_;
  std::shared_ptr<TaskLogCapture> logs_;
  std::shared_ptr<Db> db_;
  std::unique_ptr<TaskRepo> repo_;
};

// The value of a test expectation's Result, or a failure naming the error.
template <class T>
T Must(base::Result<T> r) {
  // The streamed message is evaluated only when the check fails, so error() is not read from a
  // good result.
  EXPECT_TRUE(r.has_value()) << r.error().message();
  // The test goes on after the failure with a default value, so T must be default constructible.
  if (!r) return T{};
  return std::move(*r);
}
inline void Must(base::Status s) {
  EXPECT_TRUE(s.has_value()) << s.error().message();
}

}  // namespace vostrel::sqlite::testing
