/*
 * Builds the shell window's user, settings and about tabs, and the update answers over the about
 * tab, each from fixed readings. shellShots pairs a picture name with a function that makes its
 * window when called. User pictures go through userWindow, which scripts an account side and hands
 * a tab factory to window; settings and about pictures call window directly, and updateAnswer adds
 * a dialog on top. Most entries also carry readingsEnded, so the picture is taken after the tool
 * probes have finished. The tab request, the idle timers and the scratch folder are shared by the
 * windows made here.
 */
#include <QCoreApplication>
#include <QTabWidget>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "app/root/root_app.h"
#include "app/shell/settings_tab.h"
#include "app/shell/shell_tab.h"
#include "app/shell/shell_views.h"
#include "app/shell/user_tab.h"
#include "runner/feed_updater.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// Timers that never fire: the gallery's tool probes answer long before any time-out.
class IdleTimers final : public Timers {
 public:
  // Time stands still at 0 and start drops its callback, handing back a null handle, so no
  // time-out handler given to these timers runs.
  std::int64_t nowMs() const override { return 0; }
  std::unique_ptr<TimerHandle> start(std::int64_t, std::function<void()>) override { return nullptr; }
};

IdleTimers idle;
ShellTabRequest tabs;

// The about tab with the answer of "检查更新" over it.
std::unique_ptr<QWidget> updateAnswer(const std::function<void(runner::UpdateUi&)>& show);

// The shell's folder, inside the run's private working folder (see gallery_main): relative, so
// the paths the tabs show read the same in every run.
std::string scratch() {
  // The static initialiser runs once per process, so the first window fills the folder and later
  // ones reuse it.
  static const std::string dir = [] {
    std::filesystem::path d = "vostrel-ui-gallery";
    std::filesystem::create_directories(d / "home/.local/bin");
    std::filesystem::create_directories(d / "app");
    auto write = [](const std::filesystem::path& p, const char* v) {
      // The temporary stream closes at the end of this statement, so the script is complete before
      // its mode changes. The mode includes the execute bit, which a child process needs to run
      // it.
      std::ofstream(p) << "#!/bin/sh\necho 'vostrelcli version " << v << "'\n";
      std::filesystem::permissions(p, std::filesystem::perms(0755));
    };
    // The two versions differ in how they sort: by number 1.2.10 is newer than 1.2.9, but as plain
    // text it would come first.
    write(d / "app/vostrelcli", "1.2.10");
    write(d / "home/.local/bin/vostrelcli", "1.2.9");
    // 3 MiB plus 200 KiB, 3,350,528 bytes, gives the database a fixed size on disk. The content is
    // filler, not a database that could be opened.
    std::ofstream(d / "vostrel.db") << std::string(3 * 1024 * 1024 + 200 * 1024, 'x');
    return d.string();
  }();
  return dir;
}

// With onPath the search path reads /usr/bin:vostrel-ui-gallery/home/.local/bin; without it just
// /usr/bin, which is how the path warning picture differs from the plain settings one.
std::unique_ptr<QWidget> window(ShellTab tab, bool onPath, std::function<QWidget*(QWidget*)> userTab = {}) {
  const std::string dir = scratch();
  const QDateTime start(QDate(2026, 12, 15), QTime(9, 0));
  // The fields are filled by position, so a change to the order of ShellWindowDeps must be
  // followed here.
  ShellWindowDeps d{dir + "/vostrel.db", dir + "/logs", start, &tabs, nullptr, {}, {}, nullptr, nullptr};
  d.settings.countTasks = [] { return Future<std::int64_t>::done(std::int64_t{128}); };
  d.settings.home = [dir] { return dir + "/home"; };
  d.settings.pathEnv = [dir, onPath] { return std::string("/usr/bin") + (onPath ? ":" + dir + "/home/.local/bin" : ""); };
  d.settings.bundledCli = dir + "/app/vostrelcli";
  d.settings.timers = &idle;
  // Fixed at 2 h 17 min after the start time, so 11:17 against 09:00, and an uptime worked out
  // from the two is the same in each run.
  d.settings.now = [start] { return start.addSecs(2 * 3600 + 17 * 60); };
  d.settings.coreVersion = "0.1.0";
  d.settings.coreBuildTime = "2026-12-15T00:00:00Z";  // as the core reports it
  d.about = AboutBuild{"0.1.0+1", "8380fce1a", "main", "2026-12-15T00:30:00Z", "0.1.0", "1767225600"};
  d.userTab = std::move(userTab);
  // The request object is shared by the windows, so the tab is set anew before this view is built;
  // otherwise it could still hold the previous picture's tab.
  tabs.set(tab);
  auto view = makeShellWindowView(std::move(d));
  // The shell's own window size.
  view->resize(420, 560);
  return view;
}

// The tool probes run as child processes: the picture waits until the tab's readings ended.
Future<Unit> readingsEnded(QWidget* window) {
  // A window without a settings model has no probes to wait for and counts as finished at once.
  auto* model = window->findChild<SettingsTabModel*>();
  return model ? model->idle() : Future<Unit>::done(ok());
}

// The account side as each picture needs it; every call answers at once.
class GalleryUserApi final : public UserTabApi {
 public:
  // What the calls below answer with; a picture's setUp fills these before the window is built.
  std::optional<AccountSession> session;
  AppSecretView keys;
  CliAuthStatus cli;
  bool failing = false;
  // The session is asked for and never answers.
  bool waiting = false;
  Future<std::optional<AccountSession>> currentSession() override {
    // `waiting` is tested before `failing`, so it wins if both are set. The promise is dropped
    // unsettled, which leaves the tab in its loading state.
    if (waiting) return Promise<std::optional<AccountSession>>().future();
    if (failing) return Future<std::optional<AccountSession>>::done(fail(CoreError::rpc("expired", "UNAUTHORIZED")));
    return Future<std::optional<AccountSession>>::done(session);
  }
  Future<CliAuthStatus> cliAuthStatus() override { return Future<CliAuthStatus>::done(cli); }
  Future<AppSecretView> appSecretStatus() override { return Future<AppSecretView>::done(keys); }
  Future<AppSecretView> appSecretCreate() override { return Future<AppSecretView>::done(keys); }
  Future<std::string> applyCliAuth(const std::string&, const std::string&, const std::string&) override {
    return Future<std::string>::done(cli.path);
  }
  Future<std::string> clearCliAuth() override { return Future<std::string>::done(cli.path); }
  Future<Unit> logout() override { return Future<Unit>::done(ok()); }
  Future<std::int64_t> sendLoginCode(const std::string&) override { return Future<std::int64_t>::done(60); }
  Future<AccountSession> login(const std::string&, const std::string&) override {
    return Future<AccountSession>::done(*session);
  }
};

// Ties one scripted account side to one window: setUp runs first, then the tab is built on the
// finished answers.
std::unique_ptr<QWidget> userWindow(std::function<void(GalleryUserApi&)> setUp) {
  // The model keeps using its api after this function returns, so the apis live until the process
  // ends. Holding them by pointer keeps their addresses fixed when the vector grows.
  static std::vector<std::unique_ptr<GalleryUserApi>> apis;
  apis.push_back(std::make_unique<GalleryUserApi>());
  GalleryUserApi* api = apis.back().get();
  setUp(*api);
  auto view = window(ShellTab::user, true, [api](QWidget* parent) {
    auto* model = new UserTabModel(*api, {});
    // The tab is made before the refresh starts, so it is already there when the answers, which
    // come at once, arrive.
    QWidget* tab = makeUserTab(model, &idle, parent);
    (void)model->refresh();
    return tab;
  });
  return view;
}

}  // namespace

// Nothing is built here: the lambdas run when a picture is taken. Those that need `me` and
// `authorised` copy them, because both locals are gone by then. The loading picture has no wait,
// since its session does not arrive.
std::vector<Shot> shellShots() {
  const CliAuthStatus authorised{"/home/me/.config/vostrelcli/config.toml", "appkey", "acct-1", "prod", "vk_3f9a", true};
  const AccountSession me{"acct-1", "me@example.com", "小王"};
  return {
      {"user-tab-signed-out", [] { return userWindow([](GalleryUserApi&) {}); }, {}, readingsEnded},
      {"user-tab-authorised",
       [=] {
         return userWindow([=](GalleryUserApi& a) {
           a.session = me;
           a.keys = {true, "vk_3f9a", ""};
           a.cli = authorised;
         });
       },
       {},
       readingsEnded},
      {"user-tab-dead-end",
       [=] {
         return userWindow([=](GalleryUserApi& a) {
           a.session = me;
           a.keys = {true, "vk_3f9a", ""};
           // Signed in and with a key, but the command-line side has a path and no other values,
           // unlike the authorised picture above.
           a.cli = {"/home/me/.config/vostrelcli/config.toml", "", "", "", "", false};
         });
       },
       {},
       readingsEnded},
      {"user-tab-loading", [] { return userWindow([](GalleryUserApi& a) { a.waiting = true; }); }},
      {"user-tab-load-error", [] { return userWindow([](GalleryUserApi& a) { a.failing = true; }); }, {},
       readingsEnded},
      {"settings-tab", [] { return window(ShellTab::settings, true); }, {}, readingsEnded},
      {"settings-tab-path-warning", [] { return window(ShellTab::settings, false); }, {}, readingsEnded},
      {"about-tab", [] { return window(ShellTab::about, true); }, {}, readingsEnded},
      {"update-dialog-new",
       [] {
         return updateAnswer([](runner::UpdateUi& ui) {
           ui.showUpdate("0.1.0+1", {"0.2.0+7", "0.2.0", "https://vostrel.app/download"});
         });
       },
       {},
       readingsEnded},
      {"update-dialog-latest", [] { return updateAnswer([](runner::UpdateUi& ui) { ui.showUpToDate("0.1.0+1"); }); },
       {}, readingsEnded},
      {"update-dialog-failure",
       [] {
         return updateAnswer([](runner::UpdateUi& ui) {
           ui.showFailure(QStringLiteral("无法连接更新服务器（Connection refused）"));
         });
       },
       {},
       readingsEnded},
  };
}

namespace {
std::unique_ptr<QWidget> updateAnswer(const std::function<void(runner::UpdateUi&)>& show) {
  std::unique_ptr<QWidget> w = window(ShellTab::about, true);
  // The dialog is parented to the about window, and the link handler does nothing, so no browser
  // opens during a run. Being declared after `w`, the ui object goes away before the window could.
  runner::DialogUpdateUi ui(w.get(), [](const QUrl&) {});
  show(ui);
  return w;
}
}  // namespace

}  // namespace vostrel::gallery
