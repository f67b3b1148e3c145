// The RPC modules in the order CoreInit registers them. A module whose
// service is not part of this build yet keeps its place with no maker.
#include "core/ffi/assistant_modules.h"
#include "core/ffi/comment_module.h"
#include "core/ffi/core.h"
#include "core/ffi/export_module.h"
#include "core/ffi/file_module.h"
#include "core/ffi/gantt_module.h"
#include "core/ffi/msgbox_module.h"
#include "core/ffi/navlog_module.h"
#include "core/ffi/rpclog_module.h"
#include "core/ffi/searchhistory_module.h"
#include "core/ffi/system_module.h"
#include "core/ffi/tag_module.h"
#include "core/ffi/taskdraft_module.h"
#include "core/ffi/task_module.h"
#include "core/ffi/teammate_module.h"

namespace vostrel::ffi {

const std::vector<ModuleEntry>& ModuleTable() {
  static const std::vector<ModuleEntry> table = {
      {"Task",
       [](const base::Ctx&, CoreInstance& c) {
         return NewTaskModule({c.taskSvc, c.tagSvc, c.emojiSvc, c.commentSvc, c.changeLogSvc});
       }},
      {"Comment", [](const base::Ctx&, CoreInstance& c) { return NewCommentModule(c.commentSvc); }},
      {"ChangeLog", [](const base::Ctx&, CoreInstance& c) { return NewChangeLogModule(c.changeLogSvc); }},
      {"User", nullptr},
      {"Device", nullptr},
      {"Auth", nullptr},
      {"Identity", nullptr},
      {"AppSecret", nullptr},
      {"CliAuth", nullptr},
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
      {"AppServer", nullptr},
      {"ClientDevice", nullptr},
      {"Debug", nullptr},
      {"COS", nullptr},
      {"Sync", nullptr},
  };
  return table;
}

}  // namespace vostrel::ffi
