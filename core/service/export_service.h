// Self-contained export records of tasks: status text, dates, points, number,
// tags, the chain of ancestors, dependencies, comments and (on request) the
// tasks the description links to. Written as files into a folder the caller
// names, as one line of JSON, or handed to the assistant in memory. The
// export JSON has camel-case keys in a fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/json.h"
#include "core/repository/comment.h"
#include "core/repository/tag.h"
#include "core/repository/task_repository.h"

namespace vostrel::service {

namespace exportfs {
class OutputDir;
}

inline constexpr std::string_view kReportPlannedLeaf = "planned_leaf";
inline constexpr std::string_view kReportCompletedLeaf = "completed_leaf";
inline constexpr int kExportCommentLimit = 128;

struct AncestorInfo {
  std::string UUID;
  std::string Title;
  std::optional<int64_t> DisplayID;  // null when none
  std::string Description;           // omitted when empty
  std::vector<std::string> Tags;     // omitted when empty
};

struct CommentInfo {
  std::string Content;
  std::string CreatedAt;  // date-time text
};

struct ExportDependencyInfo {
  std::string UUID;
  int64_t DisplayID = 0;
  std::string Title;
  std::string Status;  // status text
  std::string Type;
  std::string Direction;  // "up": this task depends on the other; "down": the other depends on this
};

// A linked task: the record's fields without comments and further links.
struct RefTaskJSON {
  std::string UUID;
  std::string Title;
  std::string Description;
  std::string Status;
  std::optional<std::string> StartDate;  // null when unset
  std::optional<std::string> DueDate;
  double Points = 0;
  int64_t DisplayID = 0;
  int64_t DidOffline = 0;
  std::vector<std::string> Tags;
  std::vector<AncestorInfo> Path;  // nearest first
  std::vector<ExportDependencyInfo> Dependencies;
};

struct TaskExportJSON : RefTaskJSON {
  std::vector<CommentInfo> Comments;
  std::vector<RefTaskJSON> RefTaskList;  // only with deep references
};

void to_json(model::OJson& j, const AncestorInfo& v);
void to_json(model::OJson& j, const CommentInfo& v);
void to_json(model::OJson& j, const ExportDependencyInfo& v);
void to_json(model::OJson& j, const RefTaskJSON& v);
void to_json(model::OJson& j, const TaskExportJSON& v);
// Appends a record's JSON: the bytes GoJson gives its to_json form, indented
// by two spaces (the files) or compact (one line).
void WriteExportRecord(std::string& out, const TaskExportJSON& r, bool indent);

struct ExportResult {
  std::string FilePath;  // "file_path"
  std::string FileName;  // "file_name"
  int64_t Exported = 0;  // "exported"
  int64_t Skipped = 0;   // "skipped": distinct requested uuids not exported
};
void to_json(model::OJson& j, const ExportResult& v);

// The output folder is not one of ours: it must be an absolute path naming a
// directory that exists.
inline constexpr base::ErrorKind ErrExportFolder{"export folder must be an existing absolute directory"};

class ExportService {
 public:
  ExportService(std::shared_ptr<repository::TaskRepository> tasks, std::shared_ptr<repository::TagRepository> tags,
                std::shared_ptr<repository::CommentRepository> comments);

  // One record per distinct uuid that names a live task, in request order;
  // missing tasks and unreadable parts are left out. Never fails.
  [[nodiscard]] std::vector<TaskExportJSON> BuildTaskExportData(const base::Ctx& ctx,
                                                                const std::vector<std::string>& uuids, bool deepRefs);
  // One record: a .json file; several: a zip archive. Names carry a digest of
  // the content, so re-exporting unchanged tasks replaces the earlier file.
  [[nodiscard]] base::Result<ExportResult> ExportTasks(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                       std::string_view outputDir, bool deepRefs);
  // Up to `max` more uuids of an export, none once all are given, or an
  // error that fails the export. Together they are distinct.
  using UUIDRuns = std::function<base::Result<std::vector<std::string>>(size_t max)>;
  // ExportTasks over uuids found a run at a time, so that finding the next
  // run goes on while the tasks found before are packed. `requested`, the
  // references asked for, is at least how many uuids `next` gives. An error
  // of `next` fails the export unchanged and leaves no file.
  [[nodiscard]] base::Result<ExportResult> ExportTaskRuns(const base::Ctx& ctx, int64_t requested, const UUIDRuns& next,
                                                          std::string_view outputDir, bool deepRefs);
  // The leaf tasks planned ("planned_leaf") or completed ("completed_leaf")
  // in [from, to), epoch milliseconds.
  [[nodiscard]] base::Result<ExportResult> ExportReportTasks(const base::Ctx& ctx, int64_t from, int64_t to,
                                                             std::string_view reportType, std::string_view outputDir);
  [[nodiscard]] base::Result<std::string> ExportTaskAsSingleLineJSON(const base::Ctx& ctx, std::string_view uuid,
                                                                     bool deepRefs);
  // Empty (no error) when the range holds no task.
  [[nodiscard]] base::Result<std::vector<TaskExportJSON>> QueryAndBuildReportData(const base::Ctx& ctx, int64_t from,
                                                                                  int64_t to,
                                                                                  std::string_view reportType);

 private:
  struct PathDepsTags {
    std::vector<AncestorInfo> path;
    std::vector<ExportDependencyInfo> deps;
    std::vector<std::string> tags;
  };
  // The tasks one export has read as a step of some path, by uuid: the tasks
  // of a tree share their projects, sections and modules, which are read once.
  struct PathStep {
    bool found = false;
    base::Error error;  // when not found
    AncestorInfo info;  // its tags once it served as an ancestor
    bool tagsRead = false;
    std::optional<std::string> parent;
    // The path of a task whose parent this is, kept once known whole (every
    // step above read and tagged, up to the root): a tree's tasks share it.
    enum class Chain { kUnknown, kClimbing, kKept, kWalked };
    Chain chain = Chain::kUnknown;
    std::vector<AncestorInfo> kept;
  };
  struct StepHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using PathSteps = std::unordered_map<std::string, PathStep, StepHash, std::equal_to<>>;

  base::Result<domain::Task> repoGetTask(const base::Ctx& ctx, std::string_view uuid);
  // The live tasks among `uuids`, which are distinct, in their order, read a run at a time.
  std::vector<domain::Task> readTasks(const base::Ctx& ctx, std::span<const std::string> uuids);
  // Every ancestor of the tasks into `steps`, with its tags: a level of the
  // tree per read, not a task.
  void readAncestors(const base::Ctx& ctx, std::span<const domain::Task> tasks, PathSteps& steps);
  // The kept path of a task whose parent is `parent`, or none when it must be
  // walked (a step not read, a broken chain, a cycle, tags not read).
  const std::vector<AncestorInfo>* keptChain(std::string_view parent, PathSteps& steps);
  // The path of a task whose ancestors `steps` holds: its kept chain, or
  // `walked` filled by a walk (empty for a root).
  const std::vector<AncestorInfo>* pathOf(const base::Ctx& ctx, const domain::Task& task, PathSteps& steps,
                                          std::vector<AncestorInfo>& walked);
  // The same, copied.
  std::vector<AncestorInfo> ancestorPath(const base::Ctx& ctx, const domain::Task& task, PathSteps& steps);
  // The ancestors from `parent` up, each read through `steps`, stopping at a broken chain or a cycle.
  std::vector<AncestorInfo> walkAncestors(const base::Ctx& ctx, const std::string& self,
                                          std::optional<std::string> parent, PathSteps& steps);
  // The records of a run of tasks, each part read for the whole run; the
  // tasks' texts move into the records. With `chains`, a record whose path
  // is a kept chain leaves its path empty and the chain is named there, one
  // entry per record (none where the path is the record's own); the chains
  // stay while `steps` does.
  using KeptChains = std::vector<const std::vector<AncestorInfo>*>;
  std::vector<TaskExportJSON> buildRecords(const base::Ctx& ctx, std::span<domain::Task> tasks, bool deepRefs,
                                           PathSteps& steps, KeptChains* chains = nullptr);
  // The tasks of the uuids `next` gives are read a run at a time once the
  // first run settles that an archive results.
  base::Result<ExportResult> writeExport(const base::Ctx& ctx, const exportfs::OutputDir& dir, const UUIDRuns& next,
                                         int64_t requested, bool deepRefs);
  PathStep& pathStep(const base::Ctx& ctx, std::string_view uuid, PathSteps& steps);
  void rememberStep(const domain::Task& t, PathSteps& steps);
  base::Result<std::vector<AncestorInfo>> buildAncestorPath(const base::Ctx& ctx, std::string_view uuid,
                                                            PathSteps& steps);
  base::Result<std::vector<CommentInfo>> getComments(const base::Ctx& ctx, std::string_view uuid);
  base::Result<std::vector<ExportDependencyInfo>> getDependencies(const base::Ctx& ctx, std::string_view uuid);
  base::Result<std::vector<std::string>> tagNames(const base::Ctx& ctx, std::string_view uuid);
  PathDepsTags fetchPathDepsTags(const base::Ctx& ctx, std::string_view uuid, PathSteps& steps);
  std::vector<RefTaskJSON> buildRefTaskList(const base::Ctx& ctx, std::string_view description, PathSteps& steps);
  base::Result<std::vector<domain::Task>> reportTasks(const base::Ctx& ctx, int64_t from, int64_t to,
                                                      std::string_view reportType, std::string_view logPrefix);

  std::shared_ptr<repository::TaskRepository> tasks_;
  std::shared_ptr<repository::TagRepository> tags_;
  std::shared_ptr<repository::CommentRepository> comments_;
};

// The file-name part of a record: "0" and the number for an offline number,
// else the number ("0" without one).
[[nodiscard]] std::string ExportNameID(int64_t displayID, int64_t didOffline);
// RFC 3339 in the machine's zone, with milliseconds only when not zero.
[[nodiscard]] std::string ExportDateTime(const model::Time& t);

}  // namespace vostrel::service
