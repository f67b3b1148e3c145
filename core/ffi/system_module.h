// The System module's settings, limits, page context, interface log lines,
// breadcrumbs, memory figures and version.
#pragma once

#include <map>
#include <memory>

#include "core/domain/pagectx.h"
#include "core/domain/results.h"
#include "core/domain/task.h"
#include "core/ffi/core.h"
#include "core/ffi/rpc.h"
#include "core/ffi/tag_module.h"
#include "core/service/onboarding.h"

namespace vostrel::ffi {

// Settings that hold secrets; they stay behind their own services.
[[nodiscard]] bool IsSecretSetting(std::string_view key);

// Used in both directions: as the argument of SetSetting and as the entry inside GetSetting's
// reply. A change to its wire names affects both calls.
struct SettingKV {
  std::string Key, Value;
  static auto fields() { return Fields(F("key", &SettingKV::Key), F("value", &SettingKV::Value)); }
};
struct SettingKeyParams {
  std::string Key;
  static auto fields() { return Fields(F("key", &SettingKeyParams::Key)); }
};
struct SettingOne {
  // Empty when the key does not exist. A key stored with an empty value gives a present entry
  // whose Value is "".
  std::optional<SettingKV> Setting;
  static auto fields() { return Fields(F("setting", &SettingOne::Setting)); }
};
struct SettingMap {
  // An ordered map, so keys are unique and the listing comes out in the same sorted order whatever
  // order the rows were read in.
  std::map<std::string, std::string> Values;
  static auto fields() { return Fields(F("values", &SettingMap::Values)); }
};
struct LimitsResult {
  // The Limits handler assigns this same number again, so changing only this default has no effect
  // on its reply.
  int64_t TaskTitleMaxRunes = 25;
  static auto fields() { return Fields(F("task_title_max_runes", &LimitsResult::TaskTitleMaxRunes)); }
};
// An empty TaskUUID and a DisplayID of 0 stand for "no task": SetPageContext leaves those keys out
// of the stored JSON.
struct PageContextParams {
  std::string Route, Title, TaskUUID;
  int64_t DisplayID = 0;
  // Values are strings only, so a number has to be sent as text. The map is stored under its own
  // "extra" key, where its names can't clash with route or title.
  std::map<std::string, std::string> Extra;
  static auto fields() {
    return Fields(F("route", &PageContextParams::Route), F("title", &PageContextParams::Title),
                  F("task_uuid", &PageContextParams::TaskUUID), F("display_id", &PageContextParams::DisplayID),
                  F("extra", &PageContextParams::Extra));
  }
};
// Unlike the page context, the four values are stored even when empty or zero. A stored result of
// 0 therefore doesn't show whether the caller set it.
struct OverlayParams {
  std::string Name, State, Input;
  int64_t Result = 0;
  static auto fields() {
    return Fields(F("name", &OverlayParams::Name), F("state", &OverlayParams::State), F("input", &OverlayParams::Input),
                  F("result", &OverlayParams::Result));
  }
};
// Carries JSON whose shape this layer does not fix. Value starts as JSON null and stays so until a
// handler assigns it.
struct RawJSON {
  OJson Value;
  static auto fields() { return Fields(F("value", &RawJSON::Value)); }
};
// LogWrite lower-cases Level and writes the other values as given. An unset Line shows up as ":0"
// after the file name.
struct LogWriteParams {
  std::string TraceID, Level, File;
  int64_t Line = 0;
  std::string Message;
  static auto fields() {
    return Fields(F("trace_id", &LogWriteParams::TraceID), F("level", &LogWriteParams::Level),
                  F("file", &LogWriteParams::File), F("line", &LogWriteParams::Line),
                  F("message", &LogWriteParams::Message));
  }
};
struct BreadcrumbParams {
  // This Ctx is text supplied by the caller and has nothing to do with the base::Ctx passed to
  // each handler.
  std::string Op, Ctx;
  static auto fields() { return Fields(F("op", &BreadcrumbParams::Op), F("ctx", &BreadcrumbParams::Ctx)); }
};
struct MemStatsResult {
  // Whole units of 1048576 bytes, rounded down, so 1572864 bytes show as 1 and anything smaller
  // than one unit as 0.
  int64_t HeapMB = 0, SysMB = 0;
  static auto fields() { return Fields(F("heap_mb", &MemStatsResult::HeapMB), F("sys_mb", &MemStatsResult::SysMB)); }
};
struct VersionResult {
  std::string Version, BuildTime;
  static auto fields() {
    return Fields(F("version", &VersionResult::Version), F("build_time", &VersionResult::BuildTime));
  }
};

// ---- Inbox identity, tree repairs, data reset and database files

struct InboxIdentityResult {
  std::string UUID, State;
  static auto fields() {
    return Fields(F("uuid", &InboxIdentityResult::UUID), F("state", &InboxIdentityResult::State));
  }
};
struct InboxUUIDParams {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &InboxUUIDParams::UUID)); }
};
// Shared by the orphan count, the reparenting, the root restore and the display-number repair, so
// what Count stands for depends on the method called. A field added for one of them appears in the
// replies of the others.
struct CountResult {
  int64_t Count = 0;
  static auto fields() { return Fields(F("count", &CountResult::Count)); }
};
struct RootTaskList {
  std::vector<domain::Task> Tasks;
  static auto fields() { return Fields(F("tasks", &RootTaskList::Tasks)); }
};
struct MaxLevelResult {
  domain::MaxLevelInfo Info;
  static auto fields() { return Fields(F("info", &MaxLevelResult::Info)); }
};
struct ClearDataResult {
  bool Cleared = false;
  static auto fields() { return Fields(F("cleared", &ClearDataResult::Cleared)); }
};
struct SeedDataResult {
  bool Seeded = false;
  static auto fields() { return Fields(F("seeded", &SeedDataResult::Seeded)); }
};
struct OnboardingReply {
  service::OnboardingResult Result;
  static auto fields() { return Fields(F("result", &OnboardingReply::Result)); }
};
// The one argument of the three methods that work on a database file by path. They act on the file
// named here, not on the database of a running core.
struct DBPathParams {
  std::string DBPath;
  static auto fields() { return Fields(F("db_path", &DBPathParams::DBPath)); }
};
struct InspectDBResult {
  domain::DBInspection Inspection;
  static auto fields() { return Fields(F("inspection", &InspectDBResult::Inspection)); }
};
struct CheckpointResult {
  int64_t Busy = 0;
  static auto fields() { return Fields(F("busy", &CheckpointResult::Busy)); }
};
// The schema version a database file holds against the one this build needs.
struct MigrationCheck {
  // Starts as false, so a default-made record claims that no migration is needed. Read it together
  // with Error, since a check that failed may have left the flag at its starting value.
  bool NeedsMigration = false;
  int64_t CurrentVersion = 0;
  // Against kRequiredSchemaVersion, which is 11, a file at version 10 comes before it and a file
  // at 11 does not.
  int64_t RequiredVersion = 0;
  std::string Error;  // omitted when empty
};
// MigrationCheck has no field list, so this function writes its JSON, which lets Error be dropped
// when empty. The JSON library finds it by argument-dependent lookup, so it must stay in the same
// namespace as the struct.
void to_json(OJson& j, const MigrationCheck& v);
struct MigrationCheckResult {
  MigrationCheck Check;
  static auto fields() { return Fields(F("check", &MigrationCheckResult::Check)); }
};

// Files before this version take the old-format upgrade.
inline constexpr int64_t kRequiredSchemaVersion = 11;

// Its only state is a weak pointer to the core, so one object can serve many calls. A method that
// needs the core should call core() once, return its error if it fails, and hold the shared_ptr
// until done; otherwise the core could be destroyed in the middle of the call.
class SystemAPI {
 public:
  explicit SystemAPI(std::weak_ptr<CoreInstance> core) : core_(std::move(core)) {}
  base::Status GetSetting(const base::Ctx& ctx, SettingKeyParams& p, SettingOne& r);
  base::Status SetSetting(const base::Ctx& ctx, SettingKV& p, Empty& r);
  // Gives a filtered view: secret keys and those starting with "migration_" are missing from the
  // map, with no sign in the reply that they were left out.
  base::Status GetAllSettings(const base::Ctx& ctx, TagNoParams& p, SettingMap& r);
  base::Status Limits(const base::Ctx& ctx, TagNoParams& p, LimitsResult& r);
  base::Status SetPageContext(const base::Ctx& ctx, PageContextParams& p, Empty& r);
  // Returns what SetPageContext last handed to the domain layer, so the keys left out there are
  // missing here too.
  base::Status GetPageContext(const base::Ctx& ctx, TagNoParams& p, RawJSON& r);
  base::Status SetOverlay(const base::Ctx& ctx, OverlayParams& p, Empty& r);
  base::Status ClearOverlay(const base::Ctx& ctx, TagNoParams& p, Empty& r);
  base::Status LogWrite(const base::Ctx& ctx, LogWriteParams& p, Empty& r);
  base::Status WriteBreadcrumb(const base::Ctx& ctx, BreadcrumbParams& p, Empty& r);
  base::Status DisarmSentinel(const base::Ctx& ctx, TagNoParams& p, Empty& r);
  base::Status MemStats(const base::Ctx& ctx, TagNoParams& p, MemStatsResult& r);
  base::Status Version(const base::Ctx& ctx, TagNoParams& p, VersionResult& r);

  // Inbox identity and roots, the display-number repair, reset and samples (system_module_repair.cpp).
  base::Status GetInboxIdentityState(const base::Ctx& ctx, TagNoParams& p, InboxIdentityResult& r);
  base::Status SetInboxIdentity(const base::Ctx& ctx, InboxUUIDParams& p, Empty& r);
  base::Status ResetInboxAsRoot(const base::Ctx& ctx, TagNoParams& p, Empty& r);
  base::Status ListRootTasks(const base::Ctx& ctx, TagNoParams& p, RootTaskList& r);
  base::Status CountOrphanRoots(const base::Ctx& ctx, TagNoParams& p, CountResult& r);
  base::Status ReparentOrphansToInbox(const base::Ctx& ctx, TagNoParams& p, CountResult& r);
  base::Status RestoreDeletedRootTasks(const base::Ctx& ctx, TagNoParams& p, CountResult& r);
  base::Status GetMaxLevelInfo(const base::Ctx& ctx, TagNoParams& p, MaxLevelResult& r);
  // Runs on a background task of the dispatcher.
  base::Status FixOrphanDisplayIDs(const base::Ctx& ctx, TagNoParams& p, CountResult& r);
  base::Status ClearData(const base::Ctx& ctx, TagNoParams& p, ClearDataResult& r);
  base::Status SeedData(const base::Ctx& ctx, TagNoParams& p, SeedDataResult& r);
  base::Status EnsureOnboardingTasks(const base::Ctx& ctx, TagNoParams& p, OnboardingReply& r);

  // Other database files, by path; they need no started core (system_module_files.cpp).
  base::Status InspectDB(const base::Ctx& ctx, DBPathParams& p, InspectDBResult& r);
  // These path methods are also offered by NewPreStartSystemModule, when core() would return an
  // error. Adding a core() call to one of them would break it before start.
  base::Status CheckpointDB(const base::Ctx& ctx, DBPathParams& p, CheckpointResult& r);
  base::Status CheckMigration(const base::Ctx& ctx, DBPathParams& p, MigrationCheckResult& r);

 private:
  // Returns a strong pointer or the error "core not initialized". Don't store the pointer in a
  // member, as that would keep a stopped core alive.
  base::Result<std::shared_ptr<CoreInstance>> core() const;
  // Weak so that a module still registered somewhere doesn't prolong the life of the core.
  std::weak_ptr<CoreInstance> core_;
};

// The module with the methods above; later System methods are added to it.
[[nodiscard]] std::shared_ptr<Module> NewSystemModule(std::weak_ptr<CoreInstance> core);

// Registers the Inbox, repair, reset and database-file methods on the System module.
void AddSystemRepairMethods(Module& m, const std::shared_ptr<SystemAPI>& api);
// Adds to a module that already exists and uses the caller's SystemAPI, so these methods share its
// weak pointer to the core with those NewSystemModule registers itself.
void AddSystemFileMethods(Module& m, const std::shared_ptr<SystemAPI>& api);
// Data usage, vacuum and the purges (system_module_usage.cpp).
void AddSystemUsageMethods(Module& m, std::weak_ptr<CoreInstance> core);
// The System module answered while no core is started: only the path methods
// (InspectDB, CheckpointDB, CheckMigration), so the upgrade check can run before start.
[[nodiscard]] std::shared_ptr<Module> NewPreStartSystemModule();

}  // namespace vostrel::ffi
