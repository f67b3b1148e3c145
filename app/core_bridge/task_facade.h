#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/task.h"
#include "app/models/task_filter.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

// The switches of the filtered task list and its count; defaults as the tasks screen starts.
struct TaskFilter {
  std::string period;
  bool showTodo = true;
  bool showInProgress = true;
  bool showDone = true;
  bool showDiscard = false;
  bool includeAllDescendants = false;
  bool star = false;
  bool hasTag = false;
  bool hasEmoji = false;
  bool showParentTasks = true;
  bool showChildTasks = true;
  std::optional<std::string> searchQuery;
  std::optional<std::string> mentionUUID;
  std::optional<std::string> tagUUID;
  std::optional<std::string> assigneeUUID;
  std::optional<std::string> parentUUID;
  std::optional<DateFilter> dateFilter;
};

// Paging and order of the filtered list; unset members are not sent.
struct TaskPage {
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> sortBy;
  std::optional<bool> sortAsc;
};

struct NewTask {
  std::string title;
  std::optional<std::string> description;
  std::optional<QDateTime> startDate;
  std::optional<QDateTime> dueDate;
  std::optional<std::string> projectUUID;
  std::optional<std::string> parentUUID;
  std::optional<std::string> predecessorUUID;
  std::optional<double> points;
  bool forceCreate = false;
  bool releaseParentDeps = false;
};

struct GeneratedTaskTags {
  std::vector<std::string> tags;
  std::string model;
};

// Reads and edits of tasks: one method per core operation of the Task module.
class TaskFacade {
 public:
  // Whether sync with the cloud is on; empty until start-up sets it.
  static inline std::function<bool()> syncModeProbe;
  // Watches a new task for the display number the cloud assigns; empty until the sync screens set it.
  static inline std::function<void(const std::string& uuid)> cloudNumberWatch;

  explicit TaskFacade(CoreService& core) : core_(core) {}
  CoreService& core() const { return core_; }

  template <class T>
  Future<T> taskAPI(const TraceContext& ctx, const std::string& method, json params, Parser<T> parser) {
    return core_.rpcAPI<T>(ctx, "Task", method, std::move(params), std::move(parser));
  }

  Future<std::vector<Task>> getTasks(const TraceContext& ctx);
  // Every task, decoded on a pool thread and handed to `build` there; only its result reaches the
  // interface thread, so a large database never stalls a frame. The tasks come without their
  // descriptions, read one at a time from the replies' text: every task of a large database
  // stays a working set, not a copy of the database. They are listed `chunk` tasks at a time:
  // each chunk is a call of its own, so the core's database is held by this list for one chunk
  // at a time and a page or a search asked meanwhile waits for no more than that. The chunks are joined in the list's
  // tree order (each task followed by its subtree, siblings newest first); a task seen twice
  // (the list moved between chunks) is kept once.
  static constexpr std::int64_t kTaskListChunk = 1000;
  template <class T>
  Future<T> getTasksInChunksOffThread(const TraceContext& ctx, std::function<T(std::vector<Task>)> build,
                                      std::int64_t chunk = kTaskListChunk) {
    Promise<T> out;
    auto value = std::make_shared<std::optional<Result<T>>>();
    listAllInChunks(
        ctx, chunk,
        [value, build = std::move(build)](Result<std::vector<Task>> all) {
          if (!all) {
            *value = std::unexpected(std::move(all.error()));
          } else {
            *value = build(std::move(*all));
          }
        },
        [value, out] {
          if (*value) out.settle(std::move(**value));
        });
    return out.future();
  }
  // Tasks in the list's tree order: the ones without a listed parent first, each followed by its
  // listed descendants; siblings newest first (then the higher id).
  static std::vector<Task> inTreeOrder(std::vector<Task> tasks);
  // None on any failure; a decoding failure is logged with the shape of the reply.
  Future<std::optional<Task>> getTask(const TraceContext& ctx, const std::string& uuid);
  // The task, its parent, its grandparent and so on up to the root.
  Future<std::vector<Task>> getAncestorPath(const TraceContext& ctx, const std::string& uuid);
  Future<std::vector<Task>> getFilteredTasks(const TraceContext& ctx, const TaskFilter& filter,
                                             const TaskPage& page = {});
  // The same page decoded on a pool thread of its own, beside any decode of every task.
  Future<std::vector<Task>> getFilteredTasksOffThread(const TraceContext& ctx, const TaskFilter& filter,
                                                      const TaskPage& page);
  Future<std::int64_t> countMatchingTasks(const TraceContext& ctx, const TaskFilter& filter);
  // The same count made as a long load, beside the quick calls: over every level it reads the
  // whole library, and the pages asked meanwhile do not wait behind it.
  Future<std::int64_t> countMatchingTasksAside(const TraceContext& ctx, const TaskFilter& filter);
  Future<std::vector<Task>> searchTasks(const TraceContext& ctx, const std::string& query,
                                        std::optional<std::int64_t> limit = std::nullopt,
                                        std::optional<std::int64_t> offset = std::nullopt);
  Future<std::vector<Task>> listRecentTasks(const TraceContext& ctx, const std::vector<std::string>& excludeUUIDs = {});
  Future<Task> createTask(const TraceContext& ctx, const NewTask& task);
  Future<Task> updateTask(const TraceContext& ctx, const Task& task, const std::set<std::string>& excludeFields = {});
  // Task.Update with the uuid and only `keys` of the task, encoded as the full payload: a view that
  // loaded the task earlier writes back nothing it did not change.
  Future<Task> updateTaskFields(const TraceContext& ctx, const Task& task, const std::vector<std::string>& keys);
  Future<Task> updateTaskStatus(const TraceContext& ctx, const std::string& uuid, TaskStatus status);
  Future<Task> updateTaskTitle(const TraceContext& ctx, const std::string& uuid, const std::string& title);
  Future<Task> updateTaskDescription(const TraceContext& ctx, const std::string& uuid, const std::string& description);
  Future<Task> updateTaskDates(const TraceContext& ctx, const std::string& uuid, std::optional<QDateTime> startDate,
                               std::optional<QDateTime> dueDate);
  // Task.Update of the sides written only; a side written without a day is cleared.
  Future<Task> writeTaskDates(const TraceContext& ctx, const std::string& uuid, const DateSide& start,
                              const DateSide& due);
  Future<Task> updateTaskDateLock(const TraceContext& ctx, const std::string& uuid, std::int64_t dateLock);
  Future<Task> syncFromChildren(const TraceContext& ctx, const std::string& uuid);
  // One bar map {"task_uuid", "bar_type", "left_ratio", "width_ratio"} per task.
  Future<std::vector<json>> computeGanttBars(const TraceContext& ctx, const std::vector<Task>& tasks);
  Future<json> getCockpitStats(const TraceContext& ctx);
  // Day index (from the Monday a week before this one) to points.
  Future<std::map<std::int64_t, double>> getOwnerWorkload(const TraceContext& ctx, const std::string& assigneeUuid);
  Future<GeneratedTaskTags> generateTaskTags(const TraceContext& ctx, const std::string& taskUuid, bool regenerate);

  static json countParams(const TaskFilter& filter, const TimeContext& now);
  static json listParams(const TaskFilter& filter, const TaskPage& page, const TimeContext& now);
  static std::vector<Task> parseTaskNodeList(const json& data);
  enum class TaskListForm { whole, withoutDescriptions };
  // Without descriptions, the most tasks of a reply decoded together (a chunk of the list of
  // every task): their documents are freed together after.
  static constexpr std::size_t kDecodeBatch = 1000;
  // A task list reply read from its text one task at a time: the whole reply is never one
  // document. The core's error, or a parse error for anything but a list of task objects.
  // With `tags`, a tag met again with the same fields is shared with its first copy. A root or
  // parent uuid, a day's date or siblings' ancestors met again are, within the reply or, with
  // `fields`, across the replies read with it.
  static Result<std::vector<Task>> decodeTaskListReply(const std::string& text, TaskListForm form,
                                                       TagPool* tags = nullptr, TaskFieldPool* fields = nullptr);
  // The replies of one list of every task joined: each task once, each tag, root or parent uuid
  // and day's date held once, the tree order at the end. The chunks are kept apart until then,
  // since one list grown a chunk at a time holds its tasks twice over each time it moves to a
  // larger block.
  class ListJoin {
   public:
    struct Added {
      std::int64_t rows = 0;  // in the reply
      bool anyNew = false;
    };
    // Reads one reply without descriptions; its fault, and nothing kept, if it is no task list.
    Result<Added> add(const std::string& text);
    // Every task in tree order; the join is empty after.
    std::vector<Task> take();

   private:
    std::vector<std::vector<Task>> chunks_;
    std::size_t count_ = 0;
    std::unordered_set<std::string> seen_;
    TagPool tags_;
    TaskFieldPool fields_;
  };

 private:
  Future<Task> update(const TraceContext& ctx, json params);
  struct TaskChunks {
    CoreService* core = nullptr;
    TraceContext ctx = TraceContext::create();
    std::int64_t chunk = 0;
    std::int64_t offset = 0;
    ListJoin joined;
    bool ended = false;
    std::function<void(Result<std::vector<Task>>)> finish;
    std::function<void()> done;
  };
  static void nextTaskChunk(const std::shared_ptr<TaskChunks>& state);
  // `finish` gets every task on a pool thread, then `done` runs on the interface thread.
  void listAllInChunks(const TraceContext& ctx, std::int64_t chunk, std::function<void(Result<std::vector<Task>>)> finish,
                       std::function<void()> done);
  static void walkAncestors(CoreService& core, const TraceContext& ctx, std::shared_ptr<std::vector<Task>> path,
                            std::shared_ptr<std::set<std::string>> seen, Promise<std::vector<Task>> done);

  CoreService& core_;
};

}  // namespace vostrel::app
