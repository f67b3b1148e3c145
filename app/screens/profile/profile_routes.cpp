/*
 * Registers the settings and profile routes and builds the message box, handing each screen the
 * core calls, pickers and openers it needs as functions. Registration only stores factories; the
 * screens and their facades are made when a route or opener is used. The factories copy the
 * environment with its plain pointers, so the core, settings and timers must outlive the registry.
 * Notifiers the caller leaves out are created here and kept alive by the profile factory.
 */
#include "app/screens/profile/profile_routes.h"

#include <QPointer>

#include <memory>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/root/main_navigation.h"
#include "app/screens/ai/ai_config.h"
#include "app/screens/msg_box/msg_box_screen.h"
#include "app/screens/profile/profile_screen.h"
#include "app/screens/profile/settings_screen.h"
#include "app/screens/sync/client_devices.h"
#include "app/screens/sync/sync_detail.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/support/json_dates.h"
#include "app/widgets/status_island.h"
#include "app/state/account_session.h"
#include "app/state/cockpit_providers.h"
#include "app/state/data_providers.h"
#include "app/state/dev_mode.h"
#include "app/state/settings_store.h"
#include "app/sync/controller.h"
#include "app/sync/poller.h"
#include "app/sync/sync_mode.h"
#include "app/ui/navigator.h"
#include "app/widgets/task_picker.h"

namespace vostrel::app {

namespace {

// The notifiers the tab follows when start-up gives none, alive as long as the registry's screens.
struct SharedNotifiers {
  // The user notifier is built on this facade. Members are destroyed in reverse order, so
  // declaring the facade first keeps it alive for as long as the notifier.
  std::unique_ptr<AccountFacade> account;
  std::unique_ptr<CurrentUserNotifier> user;
  std::unique_ptr<DevModeNotifier> devMode;
};

// The screen can only be built from these functions, so it does not exist yet. They share a
// pointer that is filled in afterwards, and the QPointer inside turns null when the screen is
// deleted.
SettingsState::Deps settingsDeps(const ProfileEnv& env, std::shared_ptr<QPointer<QWidget>> at) {
  SettingsState::Deps d;
  CoreService* core = env.core;
  SettingsStore* store = env.settings;
  Timers* timers = env.timers;
  auto providers = env.providers;
  d.settings = store;
  d.carousel = env.carousel;
  d.poll = &SyncPollConfig::instance();
  d.syncEnabled = &SyncMode::instance().enabled();
  d.activity = env.activity;
  d.getTask = [core](const TraceContext& ctx, const std::string& uuid) { return TaskFacade(*core).getTask(ctx, uuid); };
  d.getMaxLevelInfo = [core](const TraceContext& ctx) { return SystemFacade(*core).getMaxLevelInfo(ctx); };
  // One facade serves both pickers. The continuations also capture it, though they never call it,
  // so it stays alive until the sheet has answered even if the screen closes first.
  auto tasks = std::make_shared<TaskFacade>(*core);
  d.pickParent = [at, tasks, timers](const std::optional<Task>& current, bool canClear) -> Future<ParentPick> {
    if (!*at) return Future<ParentPick>::done(ParentPick{});
    // The sheet returns only an optional task, which is empty both for clearing and for closing
    // without a choice. The flag tells them apart: clearing gives true and no task, closing gives
    // false and no task, picking gives false and the task.
    auto cleared = std::make_shared<bool>(false);
    TaskPickerOptions o;
    o.title = QStringLiteral("选择要回顾的父节点");
    o.hintText = QStringLiteral("搜索父节点...");
    o.initialTarget = current;
    if (canClear) o.onClear = [cleared] { *cleared = true; };
    o.api = TaskPickerApi::of(*tasks);
    o.timers = timers;
    return TaskPickerSheet::show((*at)->window(), std::move(o))
        .map([cleared, tasks](const std::optional<Task>& picked) {
          return Result<ParentPick>(ParentPick{*cleared, *cleared ? std::nullopt : picked});
        });
  };
  d.pickQuery = [at, tasks, timers](const std::optional<std::string>& current, bool canClear) -> Future<QueryPick> {
    if (!*at) return Future<QueryPick>::done(QueryPick{});
    // The sheet's callbacks write the answer here and the task it returns is ignored. Closing
    // without saving or clearing leaves the default answer.
    auto answer = std::make_shared<QueryPick>();
    TaskPickerOptions o;
    o.title = QStringLiteral("设置标签筛选");
    o.hintText = QStringLiteral("输入标签条件，如 TAG:工作 AND TAG:紧急");
    if (current) o.initialQuery = QString::fromStdString(*current);
    if (canClear) o.onClear = [answer] { answer->cleared = true; };
    o.onSaveQuery = [answer](const std::string& q) { answer->query = q; };
    o.api = TaskPickerApi::of(*tasks);
    o.timers = timers;
    return TaskPickerSheet::show((*at)->window(), std::move(o)).map([answer, tasks](const std::optional<Task>&) {
      return Result<QueryPick>(*answer);
    });
  };
  d.invalidateReviewParent = [providers, core, store] {
    // The container is looked up at each call, not stored, because it may be absent or a different
    // one by then. Without one there is nothing to invalidate.
    if (ProviderContainer* c = providers ? providers() : nullptr) cockpitProviders(*c, *core, *store).reviewParent.invalidate();
  };
  d.invalidateReviewTagQuery = [providers, core, store] {
    if (ProviderContainer* c = providers ? providers() : nullptr) {
      cockpitProviders(*c, *core, *store).reviewTagQuery.invalidate();
    }
  };
  d.invalidateRecentTags = [providers, core] {
    if (ProviderContainer* c = providers ? providers() : nullptr) dataProviders(*c, *core).recentTags.invalidate();
  };
  // "清除缓存": the settings copy is read again on its next use, and the shared lists reload.
  d.clearCaches = [providers, core, store] {
    // The generation moves before the lists are invalidated, so a reload they set off already runs
    // under the new one. It moves even when there is no container.
    core->bumpSettingsGeneration();
    if (ProviderContainer* c = providers ? providers() : nullptr) {
      invalidateCockpitData(*c, *core, *store);
      invalidateTagProviders(*c, *core);
      dataProviders(*c, *core).taskList.invalidate();
    }
  };
  return d;
}

// The title row's island: the core calls' activity beside the sync status, once the sync client runs.
std::function<QWidget*(QWidget*)> statusSlotOf(FfiActivity* activity) {
  // An empty function tells the screens to leave the island out altogether.
  if (!activity) return {};
  return [activity](QWidget* parent) -> QWidget* {
    // Checked each time a bar is built, not at registration, so screens opened after the sync
    // client starts do get the island.
    if (!SyncController::exists()) return nullptr;
    return makeStatusIslandSlot(activity->controller(), makeSyncStatusFeed(parent), parent);
  };
}

}  // namespace

// The screen is returned without a parent, so the caller has to take ownership. It keeps using
// core and timers, which must outlive it.
QWidget* makeMsgBoxScreen(CoreService& core, Timers& timers, FfiActivity* activity) {
  MsgBoxScreenEnv env;
  env.state.ops = MsgBoxOps::of(core);
  env.state.timers = &timers;
  env.statusSlot = statusSlotOf(activity);
  return new MsgBoxScreen(std::move(env));
}

void registerProfileScreens(ScreenRegistry& screens, ProfileEnv env) {
  // If one of these is missing, neither route is registered.
  if (!env.core || !env.settings || !env.timers) return;
  auto shared = std::make_shared<SharedNotifiers>();
  if (!env.user) {
    shared->account = std::make_unique<AccountFacade>(*env.core);
    shared->user = std::make_unique<CurrentUserNotifier>(*shared->account);
    // env must hold the fallback before the factories below are created, because they capture env
    // by copy.
    env.user = shared->user.get();
  }
  if (!env.devMode) {
    shared->devMode = std::make_unique<DevModeNotifier>(env.prefs, [] { return appNow(); });
    env.devMode = shared->devMode.get();
  }

  auto buildSettings = [env](std::optional<SettingsFocusTarget> focus) -> QWidget* {
    // The pickers open over the screen's window, so the screen is their anchor.
    auto anchor = std::make_shared<QPointer<QWidget>>();
    SettingsScreenEnv s;
    s.timers = env.timers;
    s.core = env.core;
    s.statusSlot = statusSlotOf(env.activity);
    // The anchor is still empty here and is set right after the screen is constructed; a picker
    // opened before that would return its default answer.
    s.state = settingsDeps(env, anchor);
    auto* screen = new SettingsScreen(std::move(s), focus);
    *anchor = screen;
    return screen;
  };

  screens.add(QStringLiteral("/settings"), [buildSettings](const Route& route) -> QWidget* {
    std::optional<SettingsFocusTarget> focus;
    // any_cast matches the exact type, so a bare target and an optional one each need their own
    // test. Any other argument leaves the focus unset.
    if (const auto* f = std::any_cast<SettingsFocusTarget>(&route.argument)) focus = *f;
    if (const auto* f = std::any_cast<std::optional<SettingsFocusTarget>>(&route.argument)) focus = *f;
    return buildSettings(focus);
  });

  // Capturing shared is what keeps the fallback notifiers alive; env holds only plain pointers to
  // them.
  screens.add(QStringLiteral("/profile"), [env, shared, buildSettings](const Route&) -> QWidget* {
    // The user is read when the tab is made (registration runs before the core starts), and
    // again with each new root: a database switch rebuilds the tab after aligning the user.
    if (env.user) (void)env.user->build();
    ProfileScreenEnv p;
    CoreService* core = env.core;
    Timers* timers = env.timers;
    p.core = core;
    p.timers = timers;
    p.state.loadUnread = [core](const TraceContext& ctx) { return UploadFacade(*core).msgBoxUnreadCount(ctx); };
    p.state.user = env.user;
    p.state.devMode = env.devMode;
    p.state.syncEnabled = &SyncMode::instance().enabled();
    p.openers.userInfo = env.userInfo;
    FfiActivity* activity = env.activity;
    p.openers.messages = [core, timers, activity] { return makeMsgBoxScreen(*core, *timers, activity); };
    p.openers.settings = [buildSettings] { return buildSettings(std::nullopt); };
    p.openers.devices = [core, userInfo = env.userInfo]() -> QWidget* {
      // The cast is unchecked and relies on the factory returning exactly a ClientDevicesScreen.
      auto* screen = static_cast<ClientDevicesScreen*>(makeClientDevicesScreen(*core));
      if (userInfo) {
        QPointer<ClientDevicesScreen> page(screen);
        // An expired sign-in is mended where the user signs in: the account page.
        screen->setSignIn([page, userInfo] {
          // The sign-in action can run late, so it does nothing once the page is gone or sits in
          // no navigator.
          if (Navigator* nav = page ? Navigator::of(page) : nullptr) {
            (void)nav->push(Route::build(userInfo, QStringLiteral("/user-info")));
          }
        });
      }
      return screen;
    };
    ChatScreenEnv ai = env.ai;
    p.openers.aiConfig = [core, ai](QWidget* from) {
      Navigator* nav = Navigator::of(from);
      // Without a navigator the caller still gets a finished future, with an empty value, and does
      // not wait forever.
      return nav ? pushAIConfigScreen(nav, *core, ai) : Future<std::any>::done(std::any());
    };
    p.openers.about = env.about;
    p.openers.lab = env.lab;
    p.openers.devMode = env.devModeScreen;
    return new ProfileScreen(std::move(p));
  });
}

}  // namespace vostrel::app
