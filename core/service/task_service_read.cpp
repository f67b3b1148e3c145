/*
 * Answers read requests for tasks: single tasks, flat and nested lists, subtrees, details and
 * history. Rows come from the task repository, and several of the list and subtree reads then add
 * tags and emojis from the tag repository. Nested results are built by BuildNestedTree from plain
 * nodes, and ListFlat unrolls that tree again to get its order. The methods differ in how they
 * treat a failed extra read: lists log it and go on, while subtree and node reads fail as a whole.
 */
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/service/changelog_service.h"
#include "core/service/task_service.h"
#include "core/tclog/calltrace.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Only reads that take longer than this get the extra slow line; exactly 200 ms does not count.
constexpr int64_t kSlowReadMs = 200;
// Caps comments and change logs separately, so a detail can carry up to 128 of each; children are
// not capped.
constexpr int kDetailLimit = 128;

using Clock = std::chrono::steady_clock;

// Built on the steady clock, so a change of the system time cannot distort or reverse a
// measurement. The result is cut to whole milliseconds.
int64_t elapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Copies only the task part; Children stays empty until BuildNestedTree links the nodes.
domain::TaskNode nodeOf(const domain::Task& t) {
  domain::TaskNode n;
  static_cast<domain::Task&>(n) = t;
  return n;
}

// Depth-first, each node followed by its descendants; the output has no children.
void flatten(std::vector<domain::TaskNode>& forest, std::vector<domain::TaskNode>& out) {
  // The children are taken out before the node is moved to the output, otherwise they would go
  // along with it and could not be visited. A with children B and D, where B has child C, comes
  // out as A, B, C, D. The input forest is used up.
  for (auto& n : forest) {
    auto children = std::move(n.Children);
    n.Children.clear();
    out.push_back(std::move(n));
    flatten(children, out);
  }
}

std::vector<std::string> uuidsOf(const std::vector<domain::TaskNode>& nodes) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back(n.UUID);
  return out;
}

}  // namespace

base::Result<domain::TaskTreeInfo> TaskService::GetTreeInfo(const base::Ctx& ctx, std::string_view uuid) {
  auto info = repo_->GetTreeInfo(ctx, uuid);
  if (!info) tclog::WithContext(ctx).Error("task_service get tree info failed", "uuid", uuid, "error", info.error());
  return info;
}

// A missing task is an ordinary answer: it gets a readable message with the id and no error log
// here. Other failures are logged and passed on unchanged.
base::Result<domain::Task> TaskService::GetByID(const base::Ctx& ctx, int64_t id) {
  auto log = tclog::WithContext(ctx);
  auto t = repo_->GetByID(ctx, id);
  if (!t) {
    if (t.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("task not found: %d", id));
    log.Error("task_service get by id failed", "id", id, "error", t.error());
    return t;
  }
  log.Info("get task", "id", id);
  return t;
}

// Same split as GetByID. GetTaskDetail relies on it for its not-found message.
base::Result<domain::Task> TaskService::GetByUUID(const base::Ctx& ctx, std::string_view uuid) {
  auto log = tclog::WithContext(ctx);
  auto t = repo_->GetByUUID(ctx, uuid);
  if (!t) {
    if (t.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("task not found: %s", uuid));
    log.Error("task_service get by uuid failed", "uuid", uuid, "error", t.error());
    return t;
  }
  log.Info("get task by uuid", "uuid", uuid);
  return t;
}

base::Result<std::vector<domain::Task>> TaskService::List(const base::Ctx& ctx, const repository::TaskFilter& filter) {
  auto log = tclog::WithContext(ctx);
  log.Info("list tasks");
  auto tasks = repo_->GetAll(ctx, filter);
  if (!tasks) {
    log.Error("task_service list failed", "error", tasks.error());
    return tasks;
  }
  // Fills the tasks in place; no result is looked at, so the list is returned whatever happens to
  // the tags and emojis.
  attachTagsAndEmojis(ctx, *tasks);
  return tasks;
}

// Reads tags and emojis task by task, so 100 tasks mean 200 calls to the tag repository besides
// the first read. A failed call costs only that task its tags or emojis.
base::Result<std::vector<domain::TaskNode>> TaskService::ListTree(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto tasks = repo_->GetAll(ctx, {});
  if (!tasks) {
    log.Error("task_service list tree failed", "error", tasks.error());
    return base::Fail(tasks.error());
  }
  std::vector<domain::TaskNode> nodes;
  nodes.reserve(tasks->size());
  for (const auto& t : *tasks) {
    auto n = nodeOf(t);
    if (auto tags = tagRepo_->GetTaskTags(ctx, t.UUID); tags)
      n.Tags = std::move(*tags);
    else
      log.Warn("task_service list tree get task tags failed", "uuid", t.UUID, "error", tags.error());
    if (auto emojis = tagRepo_->GetTaskEmojis(ctx, t.UUID); emojis)
      n.Emojis = std::move(*emojis);
    else
      log.Warn("task_service list tree get task emojis failed", "uuid", t.UUID, "error", emojis.error());
    nodes.push_back(std::move(n));
  }
  log.Info("list tree", "count", nodes.size());
  auto roots = domain::BuildNestedTree(ctx, std::move(nodes));
  log.Info("list tree roots", "count", roots.size());
  return roots;
}

// Fetches tags and emojis for all tasks in one call each, so the number of calls does not grow
// with the list as it does in ListTree.
base::Result<std::vector<domain::TaskNode>> TaskService::ListFlat(const base::Ctx& ctx,
                                                                  const repository::TaskFilter& filter) {
  auto log = tclog::WithContext(ctx);
  const auto start = Clock::now();
  auto tasks = repo_->GetAll(ctx, filter);
  if (!tasks) {
    log.Error("task_service list flat failed", "error", tasks.error());
    return base::Fail(tasks.error());
  }
  std::vector<std::string> uuids;
  uuids.reserve(tasks->size());
  for (const auto& t : *tasks) uuids.push_back(t.UUID);
  auto tags = tagRepo_->GetTagsForTasks(ctx, uuids);
  if (!tags) log.Warn("task_service list flat get tags for tasks failed", "error", tags.error());
  auto emojis = tagRepo_->GetEmojisForTasks(ctx, uuids);
  if (!emojis) log.Warn("task_service list flat get emojis for tasks failed", "error", emojis.error());

  std::vector<domain::TaskNode> nodes;
  nodes.reserve(tasks->size());
  for (const auto& t : *tasks) {
    auto n = nodeOf(t);
    // A failed lookup was already logged and leaves the field as it is on every node; a task
    // absent from the map is simply one without entries.
    if (tags)
      if (auto it = tags->find(t.UUID); it != tags->end()) n.Tags = it->second;
    if (emojis)
      if (auto it = emojis->find(t.UUID); it != emojis->end()) n.Emojis = it->second;
    nodes.push_back(std::move(n));
  }
  // The nested tree is built only for its order: after flattening, each parent stands directly
  // before its descendants.
  auto forest = domain::BuildNestedTree(ctx, std::move(nodes));
  std::vector<domain::TaskNode> out;
  out.reserve(tasks->size());
  flatten(forest, out);

  const int64_t ms = elapsedMs(start);
  log.Info("list flat", "count", out.size(), "elapsed_ms", ms);
  // raw_count is the number of rows read and count the number of nodes returned, so a difference
  // between the two shows in the log.
  if (ms > kSlowReadMs) log.Info("list flat slow", "elapsed_ms", ms, "count", out.size(), "raw_count", tasks->size());
  return out;
}

// Sets nothing but the limit on the filter and returns the tasks without adding tags or emojis.
base::Result<std::vector<domain::Task>> TaskService::ListActive(const base::Ctx& ctx, int64_t limit) {
  auto log = tclog::WithContext(ctx);
  log.Info("list active tasks", "limit", limit);
  repository::TaskFilter filter;
  filter.Limit = limit;
  auto tasks = repo_->GetAll(ctx, filter);
  if (!tasks) log.Error("task_service list active failed", "error", tasks.error());
  return tasks;
}

base::Result<std::vector<domain::Task>> TaskService::ListOverdue(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  // Taken once, so both status reads are judged against the same moment.
  const model::Time now = domain::NowInAppTZ(ctx);
  std::vector<domain::Task> out;
  for (auto [status, name] : {std::pair{domain::Status::Todo, "todo"}, {domain::Status::InProgress, "in_progress"}}) {
    repository::TaskFilter filter;
    filter.Status = status;
    auto tasks = repo_->GetAll(ctx, filter);
    if (!tasks) {
      log.Error("task_service list overdue failed", "filter", name, "error", tasks.error());
      return base::Fail(tasks.error());
    }
    for (auto& t : *tasks)
      if (t.IsOverdue(ctx, now)) out.push_back(std::move(t));
  }
  log.Info("list overdue tasks", "count", out.size());
  return out;
}

base::Result<std::vector<domain::TaskNode>> TaskService::GetSubtree(const base::Ctx& ctx, std::string_view uuid) {
  auto log = tclog::WithContext(ctx);
  const auto start = Clock::now();
  auto nodes = repo_->GetSubtree(ctx, uuid);
  if (!nodes) {
    log.Error("task_service get subtree failed", "root", uuid, "error", nodes.error());
    return nodes;
  }
  // Decorations are part of the answer here: if they cannot be read, the nodes already loaded are
  // not returned. The measured time includes them.
  if (auto st = attachNodeDecorations(ctx, uuid, *nodes, true); !st) return base::Fail(st.error());
  const int64_t ms = elapsedMs(start);
  log.Info("get subtree", "root", uuid, "count", nodes->size(), "elapsed_ms", ms);
  if (ms > kSlowReadMs) log.Info("get subtree slow", "root", uuid, "count", nodes->size(), "elapsed_ms", ms);
  return nodes;
}

// Adds tags and emojis to the nodes in place. With subtree set it asks by root uuid first and
// falls back to a list of uuids when that read gives no answer; the nodes are changed only after
// both reads have succeeded.
base::Status TaskService::attachNodeDecorations(const base::Ctx& ctx, std::string_view root,
                                                std::vector<domain::TaskNode>& nodes, bool subtree) {
  auto log = tclog::WithContext(ctx);
  // A large subtree's list of uuids costs more to send than its tags cost to read.
  subtree = subtree && !nodes.empty();
  std::optional<std::vector<std::string>> uuids;
  // Builds the uuid list on first use and keeps it, so it is made at most once for both fallbacks
  // and not at all when the subtree reads answer.
  auto listed = [&]() -> const std::vector<std::string>& {
    if (!uuids) uuids = uuidsOf(nodes);
    return *uuids;
  };
  using Tags = std::map<std::string, std::vector<domain::Tag>>;
  using Emojis = std::map<std::string, std::vector<domain::TaskEmoji>>;
  // The result has three states: an error, success without a value, which means the subtree read
  // did not answer, and success with a map. Only the second leads to the read by uuid list, and an
  // error is not retried that way. The emojis below follow the same pattern.
  base::Result<std::optional<Tags>> tags = subtree ? tagRepo_->GetTagsForSubtree(ctx, root) : std::nullopt;
  if (tags && !*tags) tags = base::Result<std::optional<Tags>>(tagRepo_->GetTagsForTasks(ctx, listed()));
  if (!tags) {
    log.Error("task_service get subtree get tags for tasks failed", "root", root, "error", tags.error());
    return base::Fail(tags.error());
  }
  base::Result<std::optional<Emojis>> emojis = subtree ? tagRepo_->GetEmojisForSubtree(ctx, root) : std::nullopt;
  if (emojis && !*emojis) emojis = base::Result<std::optional<Emojis>>(tagRepo_->GetEmojisForTasks(ctx, listed()));
  if (!emojis) {
    log.Error("task_service get subtree get emojis for tasks failed", "root", root, "error", emojis.error());
    return base::Fail(emojis.error());
  }
  // The double dereference is valid because errors have returned above and an empty optional has
  // been replaced by the list read.
  const Tags& tagsOf = **tags;
  const Emojis& emojisOf = **emojis;
  for (auto& n : nodes) {
    if (auto it = tagsOf.find(n.UUID); it != tagsOf.end()) n.Tags = it->second;
    if (auto it = emojisOf.find(n.UUID); it != emojisOf.end()) n.Emojis = it->second;
  }
  return {};
}

base::Result<std::vector<domain::TaskNode>> TaskService::GetNode(const base::Ctx& ctx, std::string_view uuid) {
  auto nodes = repo_->GetNode(ctx, uuid);
  if (!nodes) {
    tclog::WithContext(ctx).Error("task_service get node failed", "uuid", uuid, "error", nodes.error());
    return nodes;
  }
  // The subtree argument is left at its default.
  if (auto st = attachNodeDecorations(ctx, uuid, *nodes); !st) return base::Fail(st.error());
  return nodes;
}

// The shape of the result depends on the search: without one the list comes back as GetSubtree
// gave it, with one it is a nested forest. The filter works on the children of the first root, so
// that root stays even if it does not match.
base::Result<std::vector<domain::TaskNode>> TaskService::GetSubtreeFiltered(const base::Ctx& ctx, std::string_view uuid,
                                                                            std::string_view search) {
  auto nodes = GetSubtree(ctx, uuid);
  if (!nodes || search.empty() || nodes->empty()) return nodes;
  auto forest = domain::BuildNestedTree(ctx, std::move(*nodes));
  if (!forest.empty()) filterChildrenBySearch(ctx, forest.front(), search);
  return forest;
}

base::Result<std::vector<domain::TaskNode>> TaskService::GetDirectChildren(const base::Ctx& ctx,
                                                                           std::string_view uuid) {
  return repo_->GetChildren(ctx, uuid);
}

base::Result<std::vector<domain::Task>> TaskService::SearchRecent(const base::Ctx& ctx, std::string_view keyword,
                                                                  int64_t limit) {
  auto r = repo_->SearchRecent(ctx, keyword, limit);
  if (!r) tclog::WithContext(ctx).Error("task_service search recent failed", "keyword", keyword, "error", r.error());
  return r;
}

base::Result<std::vector<domain::Task>> TaskService::GetByDisplayID(const base::Ctx& ctx, int64_t displayID) {
  auto r = repo_->GetByDisplayID(ctx, displayID);
  if (!r)
    tclog::WithContext(ctx).Error("task_service get by display id failed", "displayID", displayID, "error", r.error());
  return r;
}

// The root task is the inbox, resolved the same way as for the onboarding tasks.
base::Result<domain::Task> TaskService::GetRootTask(const base::Ctx& ctx) {
  return resolveInbox(ctx);
}

// Only a failure to read the task itself makes this fail. The optional parts are read one after
// another, and a failed one is logged while the rest still go out. A part that was not asked for
// leaves its field in out untouched.
base::Status TaskService::GetTaskDetail(const base::Ctx& ctx, std::string_view uuid, domain::TaskDetail& out,
                                        const std::vector<domain::TaskDetailOption>& opts) {
  auto log = tclog::WithContext(ctx);
  log.Debug("enter", "func", tclog::CallerName(), "taskUUID", uuid, "opts", opts.size());
  const auto on = domain::ApplyTaskDetailOptions(opts);
  auto task = GetByUUID(ctx, uuid);
  if (!task) {
    log.Error("get task detail: task not found", "uuid", uuid, "error", task.error());
    return base::Fail(task.error());
  }
  out.Task = std::move(*task);
  if (on.WithChildren) {
    if (auto children = repo_->GetChildren(ctx, uuid); children) {
      out.Children.clear();
      // The cast moves only the task part of each child node, so nested children are not carried
      // into the detail.
      for (auto& c : *children) out.Children.push_back(static_cast<domain::Task&&>(std::move(c)));
    } else {
      log.Error("get task detail: children failed", "uuid", uuid, "error", children.error());
    }
  }
  if (on.WithComments) {
    // An unset comment service is turned into a failed result, so it shares the logging and
    // clearing below with a failed read.
    base::Result<std::vector<domain::TaskComment>> comments =
        comments_ ? comments_->GetCommentsLimited(ctx, "task", uuid, kDetailLimit)
                  : base::Result<std::vector<domain::TaskComment>>(base::Fail("comment service not set"));
    if (comments) {
      out.Comments = std::move(*comments);
    } else {
      log.Error("get task detail: comments failed", "uuid", uuid, "error", comments.error());
      out.Comments.clear();
    }
  }
  if (on.WithChangelogs) {
    ChangeLogService changeLogs(repo_, teammateRepo_, changeLog_);
    if (auto logs = changeLogs.GetChangeLogsLimited(ctx, "task", uuid, kDetailLimit); logs) {
      out.ChangeLogs = std::move(*logs);
    } else {
      log.Error("get task detail: changelogs failed", "uuid", uuid, "error", logs.error());
      out.ChangeLogs.clear();
    }
  }
  return {};
}

// Stricter than GetTaskDetail: the change logs are the point of this call, so failing to read them
// fails the whole request instead of returning an empty history.
base::Result<TaskHistory> TaskService::GetTaskHistory(const base::Ctx& ctx, std::string_view uuid) {
  auto log = tclog::WithContext(ctx);
  auto task = repo_->GetByUUID(ctx, uuid);
  if (!task) {
    if (task.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("task not found: %s", uuid));
    log.Error("task_service get task history get task failed", "uuid", uuid, "error", task.error());
    return base::Fail(task.error());
  }
  ChangeLogService changeLogs(repo_, teammateRepo_, changeLog_);
  auto logs = changeLogs.GetChangeLogsLimited(ctx, "task", uuid, kDetailLimit);
  if (!logs) {
    log.Error("task_service get task history get change logs failed", "uuid", uuid, "error", logs.error());
    return base::Fail(logs.error());
  }
  return TaskHistory{std::move(*task), std::move(*logs)};
}

}  // namespace vostrel::service
