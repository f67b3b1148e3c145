// The RPC modules in the order CoreInit registers them.
#include "core/ffi/account_modules.h"
#include "core/ffi/assistant_modules.h"
#include "core/ffi/comment_module.h"
#include "core/cloud/calls.h"
#include "core/ffi/core.h"
#include "core/ffi/export_module.h"
#include "core/ffi/file_module.h"
#include "core/ffi/gantt_module.h"
#include "core/ffi/msgbox_module.h"
#include "core/ffi/navlog_module.h"
#include "core/ffi/rpclog_module.h"
#include "core/ffi/searchhistory_module.h"
#include "core/ffi/sync_module.h"
#include "core/ffi/system_module.h"
#include "core/ffi/tag_module.h"
#include "core/ffi/taskdraft_module.h"
#include "core/ffi/task_module.h"
#include "core/ffi/teammate_module.h"
#include "core/ffi/upload_modules.h"

namespace vostrel::ffi {

// Each entry pairs a module name with a factory that builds the module from the core instance. A
// factory reads the instance's members when it is called, not when the table is built, so the
// services it passes on must be in place by then. The names here and the ones the modules give
// themselves, as in NewGanttModule, are separate literals, so a rename has to touch both.
const std::vector<ModuleEntry>& ModuleTable() {
  // Built on the first call, which C++ makes thread-safe for a local static, and deliberately kept
  // on the heap without a delete: no destructor runs at exit, so the table stays usable for code
  // that still runs then. The order of the entries is the order of registration, so a new entry's
  // place in the list counts.
  static const std::vector<ModuleEntry>& table = *new std::vector<ModuleEntry>{
      {"Task",
       [](const base::Ctx&, CoreInstance& c) {
         // The braces fill a single argument by position, so the five services must stay in the
         // order NewTaskModule expects.
         return NewTaskModule({c.taskSvc, c.tagSvc, c.emojiSvc, c.commentSvc, c.changeLogSvc});
       }},
      {"Comment", [](const base::Ctx&, CoreInstance& c) { return NewCommentModule(c.commentSvc); }},
      {"ChangeLog", [](const base::Ctx&, CoreInstance& c) { return NewChangeLogModule(c.changeLogSvc); }},
      {"User", [](const base::Ctx&, CoreInstance& c) { return NewUserModule(c.userSvc, c.bindingSvc); }},
      {"Device", [](const base::Ctx&, CoreInstance& c) { return NewDeviceModule(c.deviceSvc); }},
      {"Auth", [](const base::Ctx&, CoreInstance& c) { return NewAuthModule(c.accountSvc); }},
      {"Identity", [](const base::Ctx&, CoreInstance& c) { return NewIdentityModule(c.identitySvc); }},
      {"AppSecret", [](const base::Ctx&, CoreInstance& c) { return NewAppSecretModule(c.appSecretSvc); }},
      {"CliAuth", [](const base::Ctx&, CoreInstance&) { return NewCliAuthModule(); }},
      {"Teammate", [](const base::Ctx&, CoreInstance& c) { return NewTeammateModule(c.teammateSvc); }},
      {"AI", [](const base::Ctx&, CoreInstance& c) { return NewAIModule(c.aiSvc); }},
      {"NavLog", [](const base::Ctx&, CoreInstance& c) { return NewNavLogModule(c.navLogSvc); }},
      {"MsgBox", [](const base::Ctx&, CoreInstance& c) { return NewMsgBoxModule(c.msgBoxRepo); }},
      {"RpcLog", [](const base::Ctx&, CoreInstance& c) { return NewRpcLogModule(c.rpcLogSvc); }},
      {"TaskDraft", [](const base::Ctx&, CoreInstance& c) { return NewTaskDraftModule(c.draftRepo); }},
      {"Chat", [](const base::Ctx&, CoreInstance& c) { return NewChatModule(c.chatEngine); }},
      {"Session", [](const base::Ctx&, CoreInstance& c) { return NewSessionModule(c.chatEngine); }},
      {"Tag", [](const base::Ctx&, CoreInstance& c) { return NewTagModule(c.tagSvc, c.entityTagSvc); }},
      {"Gantt", [](const base::Ctx&, CoreInstance&) { return NewGanttModule(); }},
      {"Export", [](const base::Ctx&, CoreInstance& c) { return NewExportModule(c.exportSvc); }},
      {"File", [](const base::Ctx&, CoreInstance& c) { return NewFileModule(c.taskSvc); }},
      {"SearchHistory", [](const base::Ctx&, CoreInstance& c) { return NewSearchHistoryModule(c.settings); }},
      {"System", [](const base::Ctx&, CoreInstance& c) { return NewSystemModule(c.self); }},
      {"AppServer", [](const base::Ctx&, CoreInstance&) { return NewAppServerModule(cloud::FetchServerBuildInfo); }},
      {"ClientDevice",
       [](const base::Ctx&, CoreInstance& c) {
         // The service is captured by value because the function is kept after this factory
         // returns, and must not hold on to the reference c. List runs when the function is
         // called, not while the module is being built.
         return NewClientDeviceModule([svc = c.deviceListSvc](const base::Ctx& ctx) { return svc->List(ctx); });
       }},
      {"Debug", [](const base::Ctx&, CoreInstance& c) { return NewDebugModule(c.self); }},
      {"COS", [](const base::Ctx&, CoreInstance& c) { return NewCosModule(c.self); }},
      {"Sync", [](const base::Ctx&, CoreInstance& c) { return NewSyncModule(c.syncAPI); }},
  };
  // Every caller gets a reference to the same vector, not a copy.
  return table;
}

}  // namespace vostrel::ffi
