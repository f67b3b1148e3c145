#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/channel/plugins.h"
#include "app/core_bridge/core_service.h"
#include "app/models/history.h"
#include "app/services/sharing.h"
#include "app/state/state.h"

// Operations on tasks that change no field (sharing, copying) go into the tasks' change logs;
// the option of deep references in exports; the pick mode of bug reports.
namespace vostrel::app {

enum class TaskOp { copyText, copyJson, share, shareCos, shareImage };
const char* taskOpAction(TaskOp op);
const char* taskOpDescription(TaskOp op);

class TaskOperationLogger {
 public:
  // The "_action" change the change log shows.
  static FieldChange actionChange(TaskOp op);
  // One entry; `done` runs once the core took it. Failures are logged and swallowed.
  static Future<Unit> log(CoreService& core, const TraceContext& ctx, const std::string& displayLabel,
                          std::function<void()> done, TaskOp op, const std::string& taskUuid);
  // One entry per target, one after another; an empty list makes no core call.
  static Future<Unit> logBatch(CoreService& core, const TraceContext& ctx, TaskOp op,
                               const std::vector<OpLogTarget>& targets);
};

// Deep references in task package exports: off until loaded, kept in the preferences.
class ExportDeepRefs {
 public:
  static constexpr const char* kPrefKey = "export_deep_refs";
  static Observable<bool>& enabled();
  static void loadFromPrefs(const engine::PreferencesPlugin& prefs);
  static bool persist(engine::PreferencesPlugin& prefs, bool value);
};

// Pick mode: a tap on a registered control copies its identity instead of acting.
class PickMode {
 public:
  static Observable<bool>& active();
  static bool toggle();
  static bool reset();
};

// Placed on the application's window; views below it read pick mode through it.
class PickModeScope {
 public:
  // Marks `window` as a scope over `flag`.
  static void install(QWidget* window, Observable<bool>& flag = PickMode::active());
  // The nearest scope's value: the widget's window is looked at; false outside a scope.
  static bool of(const QWidget* widget);
  // The scope's flag, to watch for changes; null outside a scope.
  static Observable<bool>* flagOf(const QWidget* widget);
};

}  // namespace vostrel::app
