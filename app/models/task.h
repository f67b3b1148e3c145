#pragma once

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/models/tag.h"

namespace vostrel::app {

// The index is the core's wire value.
enum class TaskStatus { todo = 0, inProgress = 1, done = 2, discard = 3 };

// Integers 0 to 3 and the Chinese and English names; everything else reads as todo.
TaskStatus parseTaskStatus(const nlohmann::json& value);
// 待办, 进行中, 已完成, 放弃
const char* taskStatusLabel(TaskStatus s);
// "TaskStatus.inProgress"
std::string toString(TaskStatus s);

// One ancestor of a task, root side first.
struct AncestorInfo {
  std::int64_t displayId = 0;
  std::string title;
  static AncestorInfo fromJson(const nlohmann::json& map);
  nlohmann::ordered_json toJson() const;
};

// A task's parent and grandparent labels and its ancestors, which its siblings share.
struct TaskLineage;

// The fields one list reply or long load meets again and again: a root or parent uuid (the
// siblings under one parent, every task of a root), a day's date and the ancestors of siblings
// are held once, shared by every task naming them.
class TaskFieldPool {
 public:
  using SharedText = std::shared_ptr<const std::optional<std::string>>;
  void share(SharedText& uuid);
  void share(QDateTime& date);
  // The lineage held for that parent's children when it is the same, else this one.
  void share(const std::string& parent, std::shared_ptr<const TaskLineage>& lineage);

 private:
  // The keys are views of the held texts.
  std::unordered_map<std::string_view, SharedText> uuids_;
  std::unordered_map<std::int64_t, QDateTime> dates_;
  std::unordered_map<std::string, std::shared_ptr<const TaskLineage>> lineages_;
};

// The changes copyWith applies; an unset member keeps the field. starredAt alone can be cleared
// (set to an empty optional).
struct TaskChanges {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<QDateTime> startDate;
  std::optional<QDateTime> dueDate;
  std::optional<TaskStatus> status;
  std::optional<QDateTime> updatedAt;
  std::optional<bool> star;
  std::optional<std::int64_t> dateLock;
  std::optional<std::optional<QDateTime>> starredAt;
  std::optional<std::vector<Tag>> tags;
  std::optional<std::vector<std::string>> emojis;
  std::optional<double> points;
};

// The interface's record of one task, decoded from either of the core's task forms (the plain
// record of a single task and the node form of lists, with children nested).
class Task {
 public:
  static Task fromJson(const nlohmann::json& map);
  // The same, its ancestors shared through the pool with its siblings read before.
  static Task fromJson(const nlohmann::json& map, TaskFieldPool& pool);
  // The 28 keys in the order the assistant's messages and the update payload keep them.
  nlohmann::ordered_json toJson() const;
  Task copyWith(const TaskChanges& changes) const;

  // "#12", or "#-" without a display number.
  std::string displayIdLabel() const;
  // "#1 Root ▸ Parent": the ancestors, or else the grandparent and parent labels.
  std::string ancestorPath() const;

  std::int64_t id() const { return id_; }
  const std::string& uuid() const { return uuid_; }
  const std::string& title() const { return title_; }
  const std::optional<std::string>& description() const;
  // Whether the description holds more than blanks; reads only its leading blanks.
  bool hasDescriptionText() const;
  // The description's text, shared with this task and its copies; null for none.
  std::shared_ptr<const std::string> sharedDescription() const;
  // Whether both hold the same description; a text shared between copies is found equal at once.
  bool sameDescription(const Task& other) const;
  const std::optional<std::string>& prerequisiteUuid() const;
  const std::optional<std::string>& creatorUuid() const;
  const std::optional<std::string>& assigneeUuid() const;
  const std::optional<std::string>& assigneeName() const;
  // The optional dates and the number are handed out by value: each is held in its value's own
  // size with its presence one bit of the flags below, as a list of every task holds 100,000.
  std::optional<QDateTime> startDate() const { return maybe(hasStartDate_, startDate_); }
  std::optional<QDateTime> dueDate() const { return maybe(hasDueDate_, dueDate_); }
  std::int64_t priority() const { return priority_; }
  TaskStatus status() const { return status_; }
  const QDateTime& createdAt() const { return createdAt_; }
  const QDateTime& updatedAt() const { return updatedAt_; }
  bool star() const { return star_; }
  std::int64_t dateLock() const { return dateLock_; }
  std::optional<QDateTime> starredAt() const { return maybe(hasStarredAt_, starredAt_); }
  std::optional<QDateTime> completedAt() const { return maybe(hasCompletedAt_, completedAt_); }
  const std::vector<Tag>& tags() const { return tags_; }
  // The tags become the pool's copies of the same tags.
  void shareTags(TagPool& pool) { pool.share(tags_); }
  // The root and parent uuids, the dates of days and the ancestors its siblings share become the
  // pool's copies of the same values.
  void shareFields(TaskFieldPool& pool);
  const std::vector<std::string>& emojis() const;
  const std::string& rootTaskUuid() const;
  const std::optional<std::string>& parentTaskUuid() const;
  std::optional<std::int64_t> displayId() const {
    return hasDisplayId_ ? std::optional<std::int64_t>(displayId_) : std::nullopt;
  }
  bool didOffline() const { return didOffline_; }
  std::int64_t depth() const { return depth_; }
  std::int64_t sortOrder() const { return sortOrder_; }
  double points() const { return points_; }
  const std::vector<Task>& children() const;
  std::int64_t childrenCount() const { return childrenCount_; }
  double progress() const { return progress_; }
  std::int64_t commentCount() const { return commentCount_; }
  std::int64_t dependencyUpCount() const { return dependencyUpCount_; }
  std::int64_t dependencyDownCount() const { return dependencyDownCount_; }
  bool hasAnomaly() const { return hasAnomaly_; }
  bool isDateExpired() const { return isDateExpired_; }
  const std::string& parentTitle() const;
  const std::string& grandparentTitle() const;
  std::int64_t parentDisplayId() const;
  std::int64_t grandparentDisplayId() const;
  const std::vector<AncestorInfo>& ancestors() const;
  const std::vector<std::string>& matchReasons() const;

 private:
  // The fields most tasks of a list leave empty, held apart and shared by copies: a list of
  // every task pays for them only where they are set.
  struct Rare;
  const Rare& rare() const;
  const TaskLineage& lineage() const;
  static Task read(const nlohmann::json& map, TaskFieldPool* pool);
  static std::optional<QDateTime> maybe(bool has, const QDateTime& date) {
    return has ? std::optional<QDateTime>(date) : std::nullopt;
  }
  void setStartDate(std::optional<QDateTime> date);
  void setDueDate(std::optional<QDateTime> date);
  void setStarredAt(std::optional<QDateTime> date);
  void setCompletedAt(std::optional<QDateTime> date);
  std::shared_ptr<const Rare> rare_;
  // Null for none: a list over one level leaves them empty, a list over every level sets them.
  std::shared_ptr<const TaskLineage> lineage_;
  std::int64_t id_ = 0;
  std::string uuid_;
  std::string title_;
  // Shared between copies: a task is copied into rows, cards and screens, and a description may
  // run to megabytes. Null for none.
  std::shared_ptr<const std::optional<std::string>> description_;
  // Shared between copies and, in a long load, between the tasks naming the same uuid (see
  // TaskFieldPool). The root's always holds a text; null reads as empty and as none.
  std::shared_ptr<const std::optional<std::string>> rootTaskUuid_;
  std::shared_ptr<const std::optional<std::string>> parentTaskUuid_;
  // Each read only with its bit below set.
  QDateTime startDate_;
  QDateTime dueDate_;
  QDateTime createdAt_;
  QDateTime updatedAt_;
  QDateTime starredAt_;
  QDateTime completedAt_;
  std::vector<Tag> tags_;
  std::int64_t displayId_ = 0;
  std::int64_t priority_ = 0;
  std::int64_t dateLock_ = 0;
  std::int64_t depth_ = 0;
  std::int64_t sortOrder_ = 0;
  double points_ = 0.1;
  std::int64_t childrenCount_ = 0;
  double progress_ = 0.0;
  std::int64_t commentCount_ = 0;
  std::int64_t dependencyUpCount_ = 0;
  std::int64_t dependencyDownCount_ = 0;
  // Together, so that a list of every task pays no padding for each of them.
  TaskStatus status_ = TaskStatus::todo;
  bool star_ : 1 = false;
  bool didOffline_ : 1 = false;
  bool hasAnomaly_ : 1 = false;
  bool isDateExpired_ : 1 = false;
  bool hasStartDate_ : 1 = false;
  bool hasDueDate_ : 1 = false;
  bool hasStarredAt_ : 1 = false;
  bool hasCompletedAt_ : 1 = false;
  bool hasDisplayId_ : 1 = false;
};

// A task and the number of its children, as pickers and drill-down lists hold them.
struct TaskWithChildCount {
  Task task;
  std::int64_t childCount = 0;
};

// Task.Update's payload: the task's JSON without the parent, the prerequisite, the description,
// the date lock and the excluded keys.
nlohmann::ordered_json buildTaskUpdatePayload(const Task& task, const std::set<std::string>& excludeFields = {});

// One side of a date write: left alone (the stored date stays), or written with a day or
// with none, which clears it.
struct DateSide {
  bool write = false;
  std::optional<QDateTime> day;
  static DateSide keep() { return {}; }
  static DateSide set(std::optional<QDateTime> to) { return {true, std::move(to)}; }
};

// Epoch ms of local midnight of the date's calendar day.
std::int64_t dayStartMillis(const QDateTime& date);
std::optional<std::int64_t> dayStartMillisOrNull(const std::optional<QDateTime>& date);

}  // namespace vostrel::app
