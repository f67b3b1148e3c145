// The profile tab, the settings screen with its dialogs and sheets, and the message box, over
// the started core with Chinese data.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/screens/msg_box/msg_box_screen.h"
#include "app/screens/profile/profile_screen.h"
#include "app/screens/profile/settings_screen.h"
#include "app/state/account_session.h"
#include "app/state/cockpit_providers.h"
#include "app/state/dev_mode.h"
#include "app/state/settings_store.h"
#include "app/sync/poller.h"
#include "app/sync/sync_mode.h"
#include "app/widgets/task_picker.h"
#include "app/support/json_dates.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

constexpr QSize kProfilePhone = kWindow;

// Holds the facades and notifiers that the screens below point into. Members are initialised in
// declaration order, so backend must stay above settings and account above user: the later ones
// are built from the earlier.
struct ProfileStage {
  explicit ProfileStage(StartedStage& s)
      : stage(s), backend(s.core()), settings(backend, [&s] { return s.core().settingsGeneration(); }),
        account(s.core()), user(account), devMode(nullptr, [] { return vostrel::app::appNow(); }) {
    // SyncPollConfig is one shared instance and its callbacks capture this, so the stage must keep
    // its address and outlive the polls. The static in stageOf provides that.
    auto& poll = SyncPollConfig::instance();
    poll.readFn = [this](const std::string& k) { return settings.get(k); };
    poll.writeFn = [this](const std::string& k, const std::string& v) { return settings.set(k, v); };
  }
  StartedStage& stage;
  CoreSettingsBackend backend;
  SettingsStore settings;
  CardCarouselConfig carousel;
  AccountFacade account;
  CurrentUserNotifier user;
  DevModeNotifier devMode;
  bool seededMessages = false;
};

// Built on the first call and shared by the shots after it. The argument counts only on that first
// call, so callers must all pass the same StartedStage.
ProfileStage& stageOf(StartedStage& s) {
  static ProfileStage p(s);
  return p;
}

// Settles once done() holds, asking every 20 ms; the first check comes after one interval, not at
// once. The timer is a child of w and goes with it, and nothing settles the future then. There is
// no timeout, so a condition that can't come true keeps the caller waiting.
Future<Unit> profileWhen(QWidget* w, std::function<bool()> done) {
  Promise<Unit> p;
  auto* poll = new QTimer(w);
  QObject::connect(poll, &QTimer::timeout, w, [poll, p, done] {
    if (!done()) return;
    poll->stop();
    p.settle(ok());
  });
  poll->start(20);
  return p.future();
}

// The shots share one core, so the flag keeps a second screen from adding the five messages again.
// profileScreenShots repeats the characters of these texts; a new text needs its characters there
// too.
void seedMessages(ProfileStage& p) {
  if (p.seededMessages) return;
  p.seededMessages = true;
  struct M {
    const char* title;
    const char* body;
  };
  const M messages[] = {
      {"同步已恢复", "云端同步在网络恢复后自动继续，离线期间的 12 条修改已上传。"},
      {"欢迎使用 Vostrel", ""},
      {"本周回顾已生成", "上周完成 18 项任务，其中 5 项提前完成。点开面板查看完成趋势与标签分布，安排下周的重点。"},
      {"新设备登录", "你的账号在“办公室台式机”上登录。如果这不是你本人，请尽快重置 APP 密钥。"},
      {"版本更新", "新版本加入了任务层级上限设置与消息中心。"},
  };
  for (const M& m : messages) {
    (void)p.stage.core().addMsgBox(TraceContext::create(), m.body, "notice", "", m.title);
  }
}

// Sets the shared developer and sync flags on each call, so the picture doesn't depend on which
// shot ran before. The messages are seeded because profileReady waits for an unread count above
// zero.
std::unique_ptr<QWidget> profileOn(StartedStage& s, bool developer) {
  ProfileStage& p = stageOf(s);
  seedMessages(p);
  (void)p.user.build();
  (void)p.devMode.setEnabled(developer);
  SyncMode::instance().enabled().set(false);
  ProfileScreenEnv env;
  CoreService* core = &s.core();
  env.state.loadUnread = [core](const TraceContext& ctx) { return UploadFacade(*core).msgBoxUnreadCount(ctx); };
  env.state.user = &p.user;
  env.state.devMode = &p.devMode;
  env.state.syncEnabled = &SyncMode::instance().enabled();
  env.core = core;
  env.timers = &s.timers();
  auto screen = std::make_unique<ProfileScreen>(std::move(env));
  screen->resize(kProfilePhone);
  return screen;
}

// w must be the screen built by profileOn, as the cast isn't checked. The unread count and the
// avatar character have different sources, so both are awaited.
Future<Unit> profileReady(QWidget* w) {
  auto* screen = static_cast<ProfileScreen*>(w);
  return profileWhen(w, [screen] { return screen->state().unreadCount() > 0 && screen->state().avatarChar().has_value(); });
}

enum class SettingsShot { plain, syncOff, levelDialog, recentDialog, clearCache, parentSheet, querySheet };

// The screen sits in a plain holder, over which the picker sheets open and where settingsReady
// looks for them. The two sheet shots are reached through the screen's focus argument; the dialogs
// are opened later, by settingsReady.
std::unique_ptr<QWidget> settingsOn(StartedStage& s, SettingsShot shot) {
  ProfileStage& p = stageOf(s);
  CoreService* core = &s.core();
  SyncMode::instance().enabled().set(shot != SettingsShot::syncOff);
  auto holder = std::make_unique<QWidget>();
  holder->resize(kProfilePhone);
  // The pickers run later than this function. A QPointer turns null if the holder is gone by then,
  // where a raw pointer would dangle.
  QPointer<QWidget> at(holder.get());
  auto tasks = std::make_shared<TaskFacade>(*core);
  Timers* timers = &s.timers();
  SettingsScreenEnv env;
  env.timers = timers;
  env.core = core;
  SettingsState::Deps& d = env.state;
  d.settings = &p.settings;
  d.carousel = &p.carousel;
  d.poll = &SyncPollConfig::instance();
  d.syncEnabled = &SyncMode::instance().enabled();
  d.getTask = [core](const TraceContext& ctx, const std::string& uuid) { return TaskFacade(*core).getTask(ctx, uuid); };
  d.getMaxLevelInfo = [core](const TraceContext& ctx) { return SystemFacade(*core).getMaxLevelInfo(ctx); };
  // Whatever is chosen, the answer is a default ParentPick, and onClear does nothing. The map
  // callback captures tasks so that the facade lives on while the sheet's answer is awaited,
  // because the picker API is made from a reference to it.
  d.pickParent = [at, tasks, timers](const std::optional<Task>& current, bool canClear) {
    TaskPickerOptions o;
    o.title = QStringLiteral("选择要回顾的父节点");
    o.hintText = QStringLiteral("搜索父节点...");
    o.initialTarget = current;
    if (canClear) o.onClear = [] {};
    o.api = TaskPickerApi::of(*tasks);
    o.timers = timers;
    return TaskPickerSheet::show(at, std::move(o)).map([tasks](const std::optional<Task>&) {
      return Result<ParentPick>(ParentPick{});
    });
  };
  d.pickQuery = [at, tasks, timers](const std::optional<std::string>& current, bool canClear) {
    TaskPickerOptions o;
    o.title = QStringLiteral("设置标签筛选");
    o.hintText = QStringLiteral("输入标签条件，如 TAG:工作 AND TAG:紧急");
    if (current) o.initialQuery = QString::fromStdString(*current);
    if (canClear) o.onClear = [] {};
    o.onSaveQuery = [](const std::string&) {};
    o.api = TaskPickerApi::of(*tasks);
    o.timers = timers;
    return TaskPickerSheet::show(at, std::move(o)).map([tasks](const std::optional<Task>&) {
      return Result<QueryPick>(QueryPick{});
    });
  };
  std::optional<SettingsFocusTarget> focus;
  if (shot == SettingsShot::parentSheet) focus = SettingsFocusTarget::reviewParent;
  if (shot == SettingsShot::querySheet) focus = SettingsFocusTarget::reviewTagQuery;
  auto* screen = new SettingsScreen(std::move(env), focus, holder.get());
  screen->setObjectName("settings");
  auto* col = new QVBoxLayout(holder.get());
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(screen);
  // The ready function gets only the widget, so the shot travels on it as an int property and is
  // cast back in settingsReady.
  holder->setProperty("shot", static_cast<int>(shot));
  return holder;
}

// Works in two steps. The first tick that finds all parts loaded opens the dialog, if the shot has
// one, and returns false; a later tick checks what the dialog or sheet shows. Shots without an
// overlay go the same way and settle one tick after loading.
Future<Unit> settingsReady(QWidget* w) {
  auto* screen = w->findChild<SettingsScreen*>("settings");
  const auto shot = static_cast<SettingsShot>(w->property("shot").toInt());
  // Shared, since the callback is copied and a flag captured by value would be const inside it.
  auto staged = std::make_shared<bool>(false);
  return profileWhen(w, [w, screen, shot, staged] {
    const SettingsState& st = screen->state();
    const bool loaded = st.maxLevelLoaded() && st.panelsLoaded() && st.reviewParentLoaded() &&
                        st.reviewTagQueryLoaded() && st.recentTagCountLoaded() && st.pollLoaded() &&
                        st.carouselLoaded();
    if (!loaded) return false;
    if (!*staged) {
      *staged = true;
      if (shot == SettingsShot::levelDialog) screen->showMaxLevelEditor();
      if (shot == SettingsShot::recentDialog) screen->showRecentTagCountEditor();
      if (shot == SettingsShot::clearCache) screen->showClearCacheConfirm();
      return false;
    }
    if (shot == SettingsShot::levelDialog) {
      auto* d = w->findChild<QDialog*>("maxLevelDialog");
      // The dialog shows one label or the other, so waiting for just one of them could go on
      // without end.
      return d && (d->findChild<QLabel*>("deepestLevel") || d->findChild<QLabel*>("maxLevelEmpty"));
    }
    if (shot == SettingsShot::parentSheet || shot == SettingsShot::querySheet) {
      auto* picker = w->findChild<TaskPickerSheet*>();
      return picker && !picker->searching();
    }
    return true;
  });
}

// The archive dialog over the developer's profile page, where its entry is.
Future<Unit> archiveReady(QWidget* w, StartedStage& s) {
  auto* screen = static_cast<ProfileScreen*>(w);
  auto opened = std::make_shared<bool>(false);
  SettingsStore* settings = &stageOf(s).settings;
  return profileWhen(w, [w, screen, opened, settings] {
    if (!(screen->state().unreadCount() > 0 && screen->state().avatarChar().has_value())) return false;
    if (!*opened) {
      *opened = true;
      (void)showArchiveSettingsDialog(w, *settings);
      return false;
    }
    auto* row = w->findChild<QWidget*>("archiveRow");
    // isHidden asks only whether the row itself was hidden, so the check doesn't depend on its
    // ancestors being on screen.
    return row && !row->isHidden();
  });
}

enum class BoxShot { list, select, empty };

std::unique_ptr<QWidget> msgBoxOn(StartedStage& s, BoxShot shot) {
  ProfileStage& p = stageOf(s);
  MsgBoxScreenEnv env;
  env.state.ops = MsgBoxOps::of(s.core());
  if (shot == BoxShot::empty) {
    // The core is shared and may already hold messages seeded for another shot, so the empty list
    // is scripted; the other operations still come from the core.
    env.state.ops.load = [](const TraceContext&) { return Future<std::vector<MsgBoxMessage>>::done({}); };
  } else {
    seedMessages(p);
  }
  env.state.timers = &s.timers();
  auto screen = std::make_unique<MsgBoxScreen>(std::move(env));
  screen->setProperty("shot", static_cast<int>(shot));
  screen->resize(kProfilePhone);
  return screen;
}

Future<Unit> msgBoxReady(QWidget* w) {
  auto* screen = static_cast<MsgBoxScreen*>(w);
  const auto shot = static_cast<BoxShot>(w->property("shot").toInt());
  auto staged = std::make_shared<bool>(false);
  return profileWhen(w, [screen, shot, staged] {
    MsgBoxState& st = screen->state();
    if (st.loading()) return false;
    // Picks the first and third messages, index 0 and 2, within the tick that finds the list
    // loaded. The size checks keep the indexing in range for a list shorter than three.
    if (shot == BoxShot::select && !*staged) {
      *staged = true;
      screen->reportVisibility();
      if (!st.messages().empty()) st.enterSelectMode(st.messages()[0].id);
      if (st.messages().size() > 2) st.toggleSelect(st.messages()[2].id);
    }
    return true;
  });
}

}  // namespace

std::vector<Shot> profileScreenShots(StartedStage& stage) {
  // The builders copy this pointer and run after this function has returned, so the stage must
  // outlive the returned shots.
  StartedStage* s = &stage;
  // Characters of the seeded titles and bodies, for the glyph check. The digits stand once in the
  // first string, which is why 12, 18 and 5 are left out of the bodies.
  const QStringList rows{QStringLiteral("同步已恢复欢迎使用 Vostrel本周回顾已生成新设备登录版本更新0123456789-:"),
                         QStringLiteral("云端同步在网络恢复后自动继续，离线期间的条修改已上传。上周完成项任务，其中项提前完成。"
                                        "点开面板查看完成趋势与标签分布，安排下周的重点。你的账号在“办公室台式机”上登录。"
                                        "如果这不是你本人，请尽快重置APP密钥。新版本加入了任务层级上限设置与消息中心…")};
  return {
      {"profile", [s] { return profileOn(*s, false); }, {}, profileReady},
      {"profile-developer", [s] { return profileOn(*s, true); }, {}, profileReady},
      {"settings", [s] { return settingsOn(*s, SettingsShot::plain); }, {}, settingsReady},
      {"settings-sync-off", [s] { return settingsOn(*s, SettingsShot::syncOff); }, {}, settingsReady},
      {"settings-level-dialog", [s] { return settingsOn(*s, SettingsShot::levelDialog); }, {}, settingsReady},
      {"settings-recent-tags-dialog", [s] { return settingsOn(*s, SettingsShot::recentDialog); }, {}, settingsReady},
      {"settings-clear-cache", [s] { return settingsOn(*s, SettingsShot::clearCache); }, {}, settingsReady},
      {"settings-parent-sheet", [s] { return settingsOn(*s, SettingsShot::parentSheet); }, {}, settingsReady},
      {"settings-tag-query-sheet", [s] { return settingsOn(*s, SettingsShot::querySheet); }, {}, settingsReady},
      {"settings-archive-dialog",
       [s] { return profileOn(*s, true); },
       {},
       [s](QWidget* w) { return archiveReady(w, *s); }},
      {"msgbox-empty", [s] { return msgBoxOn(*s, BoxShot::empty); }, {}, msgBoxReady},
      {"msgbox-list", [s] { return msgBoxOn(*s, BoxShot::list); }, rows, msgBoxReady},
      {"msgbox-select", [s] { return msgBoxOn(*s, BoxShot::select); }, rows, msgBoxReady},
  };
}

}  // namespace vostrel::gallery
