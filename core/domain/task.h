// The task (`Task`, table `tasks`), its place in the tree (`TaskTreeInfo`,
// table `task_tree`), the nested form sent to the interface (`TaskNode`) and
// the small records around them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/status.h"
#include "core/domain/tag.h"
#include "core/domain/unixtime.h"
#include "core/meta/wire.h"
#include "core/model/base.h"
#include "core/model/json.h"
#include "core/model/table.h"

namespace vostrel::domain {

inline constexpr int64_t kDefaultPointsCenti = 10;

struct Ancestor {
  int64_t DisplayID = 0;  // "display_id"
  std::string Title;      // "title"
  friend bool operator==(const Ancestor&, const Ancestor&) = default;
};

// A row of `task_emojis` as read. JSON "task_uuid", "emoji", "sort_order",
// "updated_at" (RFC 3339 text).
struct TaskEmoji : meta::TaskRef {
  std::string Emoji;
  int64_t SortOrder = 0;
  UnixTime UpdatedAt;
};

struct Task : model::BaseModel, model::SoftDelete {
  std::string Title;
  std::string Description;  // markdown
  std::string PrerequisiteUUID;
  std::string ProjectID;  // not stored
  UnixTime PlannedStart;
  UnixTime PlannedEnd;
  UnixTime StartDate;
  UnixTime DueDate;
  int64_t Priority = 0;
  double ActualEffort = 0;
  std::string Assignee;  // assignee name of older versions
  std::string CreatorUUID;
  std::string AssigneeUUID;  // a teammate
  std::string AssigneeName;  // not stored; filled by reads
  domain::Status Status = domain::Status::Todo;
  bool Star = false;
  NullUnixTime StarredAt;
  domain::DateLock DateLock = domain::DateLock::Unlocked;
  double Points = 0;        // not stored: the stored form is PointsCenti
  int64_t PointsCenti = 0;  // column points_centi, never in JSON; set from Points before every save
  bool PointsGiven = false;  // not stored, never in JSON: 0 points are the caller's own, not "none"
  NullUnixTime CompletedAt;
  // From the tree row and the reads; none of these is stored in `tasks`.
  int64_t RootTaskID = 0;               // always 0
  std::optional<int64_t> ParentTaskID;  // never filled
  int64_t Depth = 0;
  int64_t SortOrder = 0;
  std::string RootTaskUUID;
  std::optional<std::string> ParentTaskUUID;  // none for a root
  std::optional<int64_t> DisplayID;           // none while the task has no number
  int64_t DidOffline = 0;                     // 1 = number given while offline
  std::vector<Tag> Tags;
  std::vector<std::string> Emojis;
  int64_t ChildrenCount = 0;
  int64_t CommentCount = 0;
  int64_t DependencyCount = 0;
  bool HasAnomaly = false;  // a dependency date conflict
  int64_t DependencyUpCount = 0;
  int64_t DependencyDownCount = 0;
  double Progress = 0;  // stored roll-up
  std::string ParentTitle;
  int64_t ParentDisplayID = 0;
  std::string GrandparentTitle;
  int64_t GrandparentDisplayID = 0;
  std::vector<Ancestor> Ancestors;
  std::vector<std::string> MatchReasons;  // why a search matched

  // The due date when set, else the start date (possibly unset).
  [[nodiscard]] UnixTime EndDate(const base::Ctx& ctx) const;
  // Not done, and `now` strictly after 23:59:59.000 of the end date's day in
  // the app zone (false without dates).
  [[nodiscard]] bool IsOverdue(const base::Ctx& ctx, const model::Time& now) const;
  [[nodiscard]] bool IsDateExpired(const base::Ctx& ctx) const;
  // -1 without a due date; else whole days (hours / 24, cut toward zero) until it.
  [[nodiscard]] int64_t DaysUntilDeadline(const base::Ctx& ctx) const;
};

// The nested form of a task. Its own Tags and Emojis take the keys "tags" and
// "emojis" (the embedded task's lists of those names are not written).
struct TaskNode : Task {
  std::vector<TaskNode> Children;  // omit
  std::vector<Tag> Tags;           // omit
  std::vector<TaskEmoji> Emojis;   // omit
};

struct TaskTreeInfo {
  int64_t ID = 0;
  std::string UUID;  // set to TaskUUID before insert when empty
  std::string TaskUUID;
  std::string RootTaskUUID;  // a root names itself
  std::optional<std::string> ParentTaskUUID;
  int64_t Depth = 0;
  int64_t SortOrder = 0;
  std::optional<int64_t> DisplayID;
  int64_t DidOffline = 0;
};

// The synchronised fields of a task as the cloud exchange names them; they
// also key a task's per-field stamps.
inline constexpr std::array<std::string_view, 16> kSyncFieldKeys = {
    "title",         "description",   "status",      "priority",        "progress",      "star",
    "date_lock",     "start_date_ms", "due_date_ms", "completed_at_ms", "deleted_at_ms", "points_centi",
    "assignee_uuid", "parent_uuid",   "sort_order",  "tag_uuids"};

// Work points to centi-points: ×100 to the nearest integer, halves away from zero.
[[nodiscard]] int64_t PointsToCenti(double points);

// A flat list to a forest: deepest first, each node copied into its parent's
// children, roots are the nodes whose parent is not in the list. Never null.
[[nodiscard]] std::vector<TaskNode> BuildNestedTree(const base::Ctx& ctx, std::vector<TaskNode> nodes);

void to_json(model::OJson& j, const Ancestor& v);
void from_json(const model::Json& j, Ancestor& v);
void to_json(model::OJson& j, const TaskEmoji& v);
void from_json(const model::Json& j, TaskEmoji& v);
void to_json(model::OJson& j, const Task& v);
void from_json(const model::Json& j, Task& v);
void to_json(model::OJson& j, const TaskNode& v);
void from_json(const model::Json& j, TaskNode& v);
void to_json(model::OJson& j, const TaskTreeInfo& v);
void from_json(const model::Json& j, TaskTreeInfo& v);

}  // namespace vostrel::domain

namespace vostrel::model {
// Columns of `tasks` the record writes (project_id, is_archive, field_hlc and
// the sync stamp are written by plain SQL). BeforeSave sets PointsCenti from
// Points; an insert then stores 10 for 0.
template <>
struct Table<domain::Task> {
  static constexpr std::string_view kName = "tasks";
  static std::span<const Column<domain::Task>> Columns();
  static void BeforeSave(const base::Ctx& ctx, domain::Task& t, int64_t nowMs);
  // The points default applies only where the caller gave no points.
  static bool ZeroGiven(const domain::Task& t, std::string_view column);
};
// BeforeCreate: an empty UUID becomes the TaskUUID.
template <>
struct Table<domain::TaskTreeInfo> {
  static constexpr std::string_view kName = "task_tree";
  static std::span<const Column<domain::TaskTreeInfo>> Columns();
  static void BeforeCreate(const base::Ctx& ctx, domain::TaskTreeInfo& t, int64_t nowMs);
};
// Read-only mapping of `task_emojis` rows.
template <>
struct Table<domain::TaskEmoji> {
  static constexpr std::string_view kName = "task_emojis";
  static std::span<const Column<domain::TaskEmoji>> Columns();
};
}  // namespace vostrel::model
