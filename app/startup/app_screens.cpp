/*
 * Registers the app's screens by handing each area the services it needs out of one AppScreensEnv.
 * For the larger areas it fills an environment struct, partly with plain pointers and partly with
 * closures that fetch a value or make a widget when called. The order matters in places: the chat
 * environment is filled before the profile screens copy it, and the account screens are registered
 * before the profile part asks for the account hub.
 */
#include "app/startup/app_screens.h"

#include <QLabel>
#include <QString>

#include <string>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/upload_facade.h"
#include "app/nav/nav_registry.h"
#include "app/screens/account/account_routes.h"
#include "app/screens/ai/ai_sheets.h"
#include "app/screens/ai/balance_entry.h"
#include "app/screens/ai/chat_screen.h"
#include "app/screens/dashboard/dashboard_routes.h"
#include "app/screens/dashboard/task_stat_sections.h"
#include "app/screens/description/fullscreen_description.h"
#include "app/screens/dev/dev_mode_screen.h"
#include "app/screens/profile/profile_routes.h"
#include "app/screens/profile/profile_style.h"
#include "app/screens/stats/stats_routes.h"
#include "app/screens/sync/sync_detail.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/screens/task_edit/register.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/services/op_log.h"
#include "app/state/cockpit_providers.h"
#include "app/state/dev_mode.h"
#include "app/state/settings_store.h"
#include "app/sync/controller.h"
#include "app/ui/navigator.h"
#include "app/widgets/balance_entry_button.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"
#include "app/widgets/dev_overlays/dev_marks.h"

namespace vostrel::app {

// core, sync and timers must be set, as they are dereferenced during the call; settings is used
// without a test once a settings closure runs. plugins and prefs may be null. The closures capture
// single pointers by value and not env, which is only a reference, so the services behind them
// have to outlive the screens.
std::shared_ptr<void> registerAppScreens(ScreenRegistry& screens, const AppScreensEnv& env) {
  CoreService* core = env.core;
  SyncController* sync = env.sync;
  SettingsStore* store = env.settings;
  registerSyncScreens(screens, *core);
  {
    TaskDetailEnv detail;
    detail.core = core;
    detail.timers = env.timers;
    detail.activity = env.activity;
    detail.share = env.plugins ? env.plugins->get<engine::SharePlugin>() : nullptr;
    detail.providers = env.providers;
    // Read from the preferences at each call, so a later change is seen; without preferences or a
    // stored value the answer is false.
    detail.devMode = [prefs = env.prefs] { return prefs && prefs->getBool(DevModeNotifier::kKey).value_or(false); };
    detail.syncStatusFeed = [](QWidget* host) { return makeSyncStatusFeed(host); };
    detail.openFullscreenDescription = [](QWidget* from, const QString& text) {
      return pushFullscreenDescription(from, text, NavPages::fullscreenDescription, true);
    };
    detail.openMember = [](QWidget* from, const std::string& uuid) {
      // The handler is looked up at the moment of the tap; when none is set, nothing happens.
      if (const auto& open = descriptionContextOr(nullptr).openMember) open(from, uuid);
    };
    detail.uploadDialog = [core](QWidget* from, std::function<Future<std::string>()> upload) {
      // Shared between the two callbacks: onResult fills it and the map below reads it once the
      // dialog's future resolves. An upload that delivers "k1" yields "k1"; if no result was
      // delivered, the caller gets an empty optional.
      auto key = std::make_shared<std::optional<std::string>>();
      UploadProgressOptions o;
      o.upload = std::move(upload);
      o.onResult = [key](const std::string& r) { *key = r; };
      o.resultIsObjectKey = true;
      return showUploadProgressDialog(from, UploadProgressDeps::of(*core), std::move(o))
          .map([key](const Unit&) -> Result<std::optional<std::string>> { return *key; });
    };
    registerTaskDetailScreens(screens, std::move(detail));
  }
  // Filled by position, so the order here must follow the struct's fields. The revision is passed
  // as a pointer into the sync controller, not as a value.
  registerDashboardScreens(screens, DashboardEnv{core, env.settings, env.timers, env.carousel,
                                                  &env.sync->revision(), env.onboardingTick,
                                                  env.plugins ? env.plugins->get<engine::SharePlugin>()
                                                               : nullptr});
  registerStatsScreens(screens, *core, *env.timers);
  installEditStatSections(*core, *env.timers);
  TasksScreenHost tasks;
  tasks.core = core;
  tasks.settings = [store] { return store; };
  tasks.sync = env.sync;
  tasks.onboardingTick = env.onboardingTick;
  tasks.timers = env.timers;
  tasks.activity = env.activity;
  tasks.syncStatusFeed = [](QWidget* host) { return makeSyncStatusFeed(host); };
  tasks.share = env.plugins ? env.plugins->get<engine::SharePlugin>() : nullptr;
  tasks.deepRefs = [] { return ExportDeepRefs::enabled().value(); };
  tasks.developerMode = [prefs = env.prefs] { return prefs && prefs->getBool("dev_mode_enabled").value_or(false); };
  if (Timers* timers = env.timers) tasks.seedFeed = [timers] { return makeSeedFeed(*timers); };
  registerTasksScreens(screens, tasks);
  // Uses the same filled host as the screens above. The handle is returned at the end, which
  // leaves its lifetime to the caller.
  std::shared_ptr<void> pickerViews = installTasksPickerViews(tasks);
  // Filled completely before use, because it serves twice: for the chat screens and, copied, as
  // the profile's ai part.
  ChatScreenEnv chat;
  chat.core = core;
  chat.timers = env.timers;
  chat.prefs = env.prefs;
  chat.files = env.plugins ? env.plugins->get<engine::FilePickerPlugin>() : nullptr;
  chat.readSetting = [store](const std::string& key) { return store->get(key); };
  chat.writeSetting = [store](const std::string& key, const std::string& value) { return store->set(key, value); };
  chat.balance.openHistory = statsOpeners(*core, *env.timers).balanceHistory;
  chat.balance.entry = [timers = env.timers](const BalanceEntryInputs& in) -> QWidget* {
    BalanceEntryState state{in.balance, in.loading, {}};
    // The state starts with an empty error and gets a text only when the inputs carry one.
    if (in.error) state.error = QString::fromStdString(*in.error);
    return new BalanceEntryButton(std::move(state), in.onOpen, in.onRetry, timers);
  };
  // Made without a parent, so whoever calls this has to take the widget over.
  chat.labBadge = [] { return new LabBadge; };
  registerChatScreens(screens, chat);
  // The editors' polish button opens the assistant's sheet.
  setAiPolishSheet(&showAiPolishSheet);
  registerEditScreens(screens, {core, env.timers, sync, env.prefs, env.providers});
  {
    // The one developer-mode switch, made with the developer tools above.
    AccountScreensEnv account;
    account.core = core;
    account.timers = env.timers;
    account.sync = env.sync;
    account.pendingInitialTab = env.pendingInitialTab;
    account.plugins = env.plugins;
    account.activity = env.activity;
    account.settings = [store](const std::string& key) { return store->get(key); };
    account.build = env.build;
    account.devMode = env.devMode;
    Timers* timers = env.timers;
    account.pageTitle = [core, timers](QLabel* title, const NavPage& page, QWidget* parent) {
      return holdingTitle(title, page, core, timers, parent);
    };
    registerAccountScreens(screens, std::move(account));
  }
  {
    ProfileEnv profile;
    profile.core = core;
    profile.settings = store;
    profile.timers = env.timers;
    profile.carousel = env.carousel;
    profile.activity = env.activity;
    profile.prefs = env.prefs;
    profile.ai = chat;
    profile.providers = env.providers;
    // One user and one developer-mode switch for the tab, the account screens and the tools.
    profile.devMode = env.devMode;
    // Asked once, now: if there is no hub at this moment, profile.user stays as it was. The two
    // closures below ask again at each call and give null while there is none.
    if (AccountHub* hub = accountHub()) profile.user = &hub->user();
    profile.userInfo = []() -> QWidget* {
      AccountHub* hub = accountHub();
      return hub ? makeUserInfoScreen(*hub) : nullptr;
    };
    profile.about = []() -> QWidget* {
      AccountHub* hub = accountHub();
      return hub ? makeAboutScreen(*hub) : nullptr;
    };
    engine::SharePlugin* share = env.plugins ? env.plugins->get<engine::SharePlugin>() : nullptr;
    // The share plugin is looked up once and captured, while LabDeps is put together anew for each
    // screen made.
    profile.lab = [core, share, timers = env.timers]() -> QWidget* { return new LabScreen(LabDeps::of(*core, share, timers)); };
    profile.devModeScreen = env.devModeScreen;
    registerProfileScreens(screens, std::move(profile));
  }
  return pickerViews;
}

}  // namespace vostrel::app
