#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/channel/plugins.h"
#include "app/models/maintenance.h"
#include "app/services/email_config_store.h"
#include "app/state/state.h"
#include "app/support/future.h"
#include "app/ui/icons.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"

class QWidget;

// The developer tools: one fixed table of actions, their handlers, and the debug-package
// settings they read.
namespace vostrel::app {

class CoreService;
class Timers;
struct ConfirmText;

enum class DevActionGroup { usageStats, beta, debugAndLogs, dataRepair };
QString devActionGroupCaption(DevActionGroup group);

// What goes into a debug package; the stored setting and the core's parameter record.
struct DebugPackConfig {
  static constexpr const char* kSetting = "debug_pack_config_v2";
  bool includeLog = true;
  bool includeDb = true;
  bool includeLocalDb = false;
  bool includeDeviceInfo = true;
  int historyZips = 3;
  nlohmann::json toJson() const;
  // Absent or null keys take their defaults; anything unreadable gives all defaults.
  static DebugPackConfig parse(const std::optional<std::string>& stored);
  bool operator==(const DebugPackConfig&) const = default;
};

// "1024 KB" up to 1 MiB, then "1.0 MB".
std::string formatLogSize(std::int64_t bytes);

// Screens of other parts the tools open; an empty one does nothing.
struct DevScreenOpeners {
  std::function<void(QWidget* from)> aiResponseTime, rpcLog, cosUploadStats, mockLogin;
  std::function<Future<Unit>(QWidget* from)> archiveSettings;
};

// What the handlers work with. Start-up fills it from the running core; with no core every
// action fails with its own message.
struct DevActionEnv {
  CoreService* core = nullptr;
  // The page title's hold; without them (or a core) the title is plain.
  Timers* timers = nullptr;
  std::function<Future<std::optional<std::string>>(const std::string& key)> readSetting;
  std::function<Future<Unit>(const std::string& key, const std::string& value)> writeSetting;
  engine::PreferencesPlugin* prefs = nullptr;
  engine::FilePickerPlugin* files = nullptr;
  engine::SharePlugin* share = nullptr;
  std::function<QDateTime()> now;
  // The mail code's home; the setting only ever holds "" for it. Without a store the code is
  // not kept at all.
  engine::CredentialStorePlugin* credentials = nullptr;
  // Where backup and log copies are made (0700); null when none can be made.
  std::function<std::shared_ptr<QTemporaryDir>()> privateFolder;
  // Stops the sync loop and waits for a running round.
  std::function<Future<Unit>()> stopSyncLoop;
  DevScreenOpeners openers;
  // Dialog seams; the real dialogs when empty.
  std::function<Future<bool>(QWidget* from, const ConfirmText& text)> confirm;
  std::function<Future<bool>(QWidget* from, const DangerActionText& text)> confirmDanger;
  std::function<Future<Unit>(QWidget* from, UploadProgressOptions options)> showUpload;
  // Runs the three repair steps behind the inbox gate; true when they finally succeeded.
  std::function<Future<bool>(QWidget* from, std::function<Future<Unit>()> steps)> guardRepair;
  std::function<void(QWidget* from, const std::string& path, const std::string& name, const DbInspection&)> openRestore;
  std::function<void(QWidget* from)> openDataUsage;

  // Fills the seams left empty from the core and the real dialogs.
  void fillDefaults();
};

struct DevAction {
  icons::Icon icon = icons::Icon::settings;
  QString label;
  QColor color;
  std::optional<QColor> activeColor;
  Observable<bool>* toggle = nullptr;
  std::function<Future<Unit>(QWidget* context, DevActionEnv& env)> onTap;
  bool hasSettings = false;
  DevActionGroup group = DevActionGroup::usageStats;
};

// The table, built once.
const std::vector<DevAction>& devActions();
const DevAction& devExportDeepRefsToggleAction();

Future<DebugPackConfig> loadDebugPackConfig(DevActionEnv& env);
Future<EmailConfig> loadEmailConfig(DevActionEnv& env);
// Writes both records (not waited for); the code goes to the credential store.
void saveDebugPackSettings(DevActionEnv& env, const DebugPackConfig& config, const EmailConfig& email);

// The handlers that tests reach directly.
Future<Unit> runBackup(QWidget* context, DevActionEnv& env);
Future<Unit> runRestore(QWidget* context, DevActionEnv& env);

}  // namespace vostrel::app
