// In-memory exchange records between the repositories, the maintenance code,
// the sync engine and the offline import. They have no JSON form; integers are
// 64-bit and times are Unix milliseconds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/comment.h"
#include "core/domain/hlc.h"
#include "core/domain/row.h"
#include "core/domain/task.h"

namespace vostrel::domain {

// Index size is held apart from the table's own Bytes, so a total for the table has to add the
// two.
struct TableUsage {
  std::string Name;
  int64_t Rows = 0;
  int64_t Bytes = 0;
  int64_t IndexBytes = 0;
};

struct UsageReport {
  int64_t FileBytes = 0;
  int64_t WALBytes = 0;
  int64_t PageSize = 0;
  int64_t PageCount = 0;
  // A count of pages, not bytes: 10 free pages of 4096 bytes make 40960 bytes.
  int64_t FreelistPages = 0;
  std::vector<TableUsage> Tables;
  // Starts false, so a report counts as lacking these statistics until the code that fills it says
  // otherwise.
  bool DBStatOK = false;
  int64_t SoftDeletedTasks = 0;
  int64_t SoftDeletedPurgeable = 0;
  int64_t SoftDeletedRelatedRows = 0;
  int64_t ChangeLogs = 0;
  int64_t ChangeLogsPending = 0;
  int64_t ChangeLogsSkipped = 0;
  int64_t Preview7d = 0;
  int64_t Preview10d = 0;
  int64_t Preview30d = 0;
};

// VacuumOK starts false, so a result returned early reads as not done. Check it before comparing
// the sizes, since two zeros also look like "nothing gained".
struct VacuumResult {
  int64_t BeforeBytes = 0;
  int64_t AfterBytes = 0;
  bool VacuumOK = false;
  int64_t Busy = 0;
};

struct SyncMeta {
  // The type is written with its namespace because the member bears the same name; a bare HLC
  // would change its meaning inside the struct.
  domain::HLC HLC;
  // These stamps are text, while the record's own stamp above is a typed HLC, so comparing the two
  // needs a conversion.
  std::map<std::string, std::string> FieldHLC;  // field key -> stamp text
  int64_t State = 0;
  std::string ChangeID;
};

struct SyncTaskBundle {
  domain::Task Task;
  TaskTreeInfo Tree;
  SyncMeta Meta;
  // None leaves the task's tags alone; an empty list removes them all.
  std::optional<std::vector<std::string>> TagUUIDs;
};

// A field change that leaves the other fields alone.
struct TaskFieldUpdate {
  // An absent value means no change, while a present empty text or zero is a change to that value.
  // Test has_value(), not emptiness.
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  std::optional<int64_t> PointsCenti;
};

// UUID and ChangeID together name the record and the change concerned. An absent DisplayID is
// distinct from a number 0.
struct SyncedTask {
  std::string UUID;
  std::optional<int64_t> DisplayID;
  std::string ChangeID;
};

struct SyncCommentBundle {
  TaskComment Comment;
  domain::HLC HLC;
  int64_t State = 0;
  std::string ChangeID;
};

struct SyncedComment {
  std::string UUID;
  std::string ChangeID;
};

// Deleted comes without a deletion time, whereas TaskComment keeps a flag and a time. BeforeSave
// can supply the time when the flag is carried over as 1.
struct RemoteComment {
  std::string UUID;
  std::string EntityType;
  std::string TaskUUID;
  std::string Content;
  int64_t EditCount = 0;
  bool Deleted = false;
  domain::HLC HLC;
  int64_t CreatedAtMS = 0;
  int64_t UpdatedAtMS = 0;
  int64_t Seq = 0;
};

// The edge runs from TaskUUID to the task it depends on, so swapping the two uuids reverses the
// dependency.
struct SyncDependency {
  std::string TaskUUID;
  std::string DependsOnUUID;
  std::string Type;
  domain::HLC HLC;
  int64_t State = 0;
  std::string ChangeID;
  std::string BlockReason;
  // Absent for a live edge. A removed edge still travels as a record, with its time and its stamp.
  std::optional<int64_t> DeletedAtMS;
  int64_t UpdatedAt = 0;
  std::string TaskTitle;
  int64_t TaskDisplayID = 0;
  std::string DependsOnTitle;
  int64_t DependsOnDisplayID = 0;
};

struct RemoteDependency {
  std::string TaskUUID;
  std::string DependsOnUUID;
  std::string Type;
  std::optional<int64_t> DeletedAtMS;
  domain::HLC HLC;
};

struct SyncTagBundle {
  std::string UUID;
  std::string Name;
  std::string Color;
  std::optional<int64_t> DeletedAtMS;
  domain::HLC HLC;
  int64_t CreatedAtMS = 0;
  int64_t UpdatedAtMS = 0;
  std::string ChangeID;
};

// Has neither a creation time nor a ChangeID, unlike SyncTagBundle, so a tag built from it must
// get its creation time elsewhere.
struct SyncTagSnapshot {
  std::string UUID;
  std::string Name;
  std::string Color;
  std::optional<int64_t> DeletedAtMS;
  domain::HLC HLC;
  int64_t UpdatedAtMS = 0;
};

struct SyncedTag {
  std::string UUID;
  std::string ChangeID;
  std::string Name;
  std::string Color;
  std::optional<int64_t> DeletedAtMS;
  domain::HLC HLC;
};

// The link has no uuid of its own: entity type, entity uuid and tag uuid identify it together.
struct SyncEntityTagBundle {
  std::string EntityType;
  std::string EntityUUID;
  std::string TagUUID;
  std::optional<int64_t> DeletedAtMS;
  domain::HLC HLC;
  int64_t CreatedAtMS = 0;
  int64_t UpdatedAtMS = 0;
};

struct SyncEntityTagSnapshot {
  std::string EntityType;
  std::string EntityUUID;
  std::string TagUUID;
  domain::HLC HLC;
  int64_t UpdatedAtMS = 0;
  std::optional<int64_t> DeletedAtMS;  // a deletion the server recorded
};

// There is no ChangeID to match on, so the three identifying parts and the stamp have to do.
struct SyncedEntityTag {
  std::string EntityType;
  std::string EntityUUID;
  std::string TagUUID;
  domain::HLC HLC;
};

struct SyncTeammateSnapshot {
  std::string UUID;
  std::string Nickname;
  std::string Email;
  std::string Phone;
  std::string Remark;
  std::optional<std::string> AccountID;
  domain::HLC HLC;
  int64_t CreatedAtMS = 0;
  int64_t UpdatedAtMS = 0;
};

// Can be passed wherever a snapshot is expected, but copying it into a snapshot by value drops the
// ChangeID.
struct SyncTeammateBundle : SyncTeammateSnapshot {
  std::string ChangeID;
};

// Repeats the snapshot's fields instead of inheriting them, so a field added there has to be added
// here by hand if it is needed.
struct SyncedTeammate {
  std::string UUID;
  std::string ChangeID;
  std::string Nickname;
  std::string Email;
  std::string Phone;
  std::string Remark;
  std::optional<std::string> AccountID;
  domain::HLC HLC;
};

// A task that consumes a display number in its root.
struct NumberConsumer {
  std::string UUID;
  std::string RootUUID;
  int64_t Depth = 0;
  // Absent means no number, whereas LiveTask below holds a plain integer that starts at 0.
  std::optional<int64_t> DisplayID;
  int64_t DidOffline = 0;
  int64_t CreatedAtMS = 0;
  int64_t PushOrder = 0;
  int64_t ID = 0;
};

struct LiveTask {
  std::string UUID;
  std::string ParentUUID;
  std::string RootUUID;
  int64_t Depth = 0;
  int64_t SortOrder = 0;
  int64_t DisplayID = 0;
  int64_t CreatedAt = 0;
  int64_t SyncState = 0;
  std::string Title;
};

// The tables of another database file, read as raw rows.
struct OfflineSnapshot {
  // Held apart from the rows, so the column names of a table without rows can still be recorded.
  std::map<std::string, std::vector<std::string>> Columns;  // table -> column names
  std::map<std::string, std::vector<Row>> Rows;             // table -> rows
};

}  // namespace vostrel::domain
