/*
 * Gives tests in-process doubles that note calls in public fields and read public switches to
 * decide how to answer. FakeEngine builds seven of them, hands them to its plug-in registry and
 * keeps a raw pointer to each, so a test can script and inspect the same objects that plugins()
 * gives out. FakeCredentialStore and FakeWechatBridge are not registered by it. The window's ready
 * call and the file choosers answer through the Qt event loop, so a test must process events to
 * see them, while sharing and credentials answer before the call returns. What a user or another
 * program would do is set off by the test, through pressClose, click, pressIcon and respond.
 */
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/channel/engine.h"
#include "app/platform/wechat_bridge.h"

// Hand-written stand-ins for the runner's plug-ins and engine, with switches to make them fail.
namespace vostrel::testing {

class FakeWindow final : public engine::WindowManagerPlugin {
 public:
  void ensureInitialized() override { ++initialized; }
  void waitUntilReadyToShow(const engine::WindowOptions& o, std::function<void()> ready) override {
    options = o;
    // Queued, so ready runs on a later turn of the event loop, after this call has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(ready), Qt::QueuedConnection);
  }
  void setPreventClose(bool prevent) override { preventClose = prevent; }
  void show() override {
    // A destroyed window stays invisible, though the attempt still counts in shows.
    if (!destroyed) visible = true;
    ++shows;
  }
  void hide() override { visible = false; }
  void focus() override { ++focuses; }
  void restore() override {
    minimized = false;
    ++restores;
  }
  bool isMinimized() const override { return minimized; }
  bool isVisible() const override { return visible; }
  void destroy() override {
    destroyed = true;
    visible = false;
    ++destroys;
  }
  void addListener(engine::WindowListener* l) override { listeners.push_back(l); }
  // Removes all entries of this listener, so one removal undoes repeated adds.
  void removeListener(engine::WindowListener* l) override { std::erase(listeners, l); }

  // The user pressed the window's close button.
  void pressClose() {
    // Walks a copy, because a listener may add or remove listeners while it is called. One that is
    // removed during the round is still called, so it must still exist. The window's own state is
    // left for the listeners to change.
    for (auto* l : std::vector(listeners)) l->onWindowClose();
  }

  std::optional<engine::WindowOptions> options;
  bool preventClose = false;
  bool visible = true;  // as the runner opened it
  bool minimized = false;
  bool destroyed = false;
  int initialized = 0, shows = 0, focuses = 0, restores = 0, destroys = 0;
  std::vector<engine::WindowListener*> listeners;
};

class FakeTray final : public engine::TrayPlugin {
 public:
  void setIcon(const QString& path, bool isTemplate) override {
    iconPath = path;
    iconIsTemplate = isTemplate;
  }
  void setToolTip(const QString& text) override { toolTip = text; }
  void setContextMenu(const std::vector<engine::TrayMenuItem>& items) override { menu = items; }
  void popUpContextMenu() override { ++popUps; }
  bool available() const override { return trayShown; }
  void addListener(engine::TrayListener* l) override { listeners.push_back(l); }
  void removeListener(engine::TrayListener* l) override { std::erase(listeners, l); }

  // Sends the first item with this key to the listeners; a key that is not in the menu does
  // nothing.
  void click(const std::string& key) {
    for (const auto& item : menu) {
      if (item.key == key) {
        for (auto* l : std::vector(listeners)) l->onTrayMenuItemClick(item);
        return;
      }
    }
  }
  void pressIcon() {
    for (auto* l : std::vector(listeners)) l->onTrayIconMouseDown();
  }

  QString iconPath, toolTip;
  bool iconIsTemplate = false;
  bool trayShown = true;  // false: a desktop without a system tray
  std::vector<engine::TrayMenuItem> menu;
  int popUps = 0;
  std::vector<engine::TrayListener*> listeners;
};

// Each type has its own map, so one key can hold a text, a flag and a number side by side, and a
// getter finds only its own kind. A missing key gives nullopt, which differs from a stored empty
// text or false.
class FakePreferences final : public engine::PreferencesPlugin {
 public:
  std::optional<std::string> getString(const std::string& k) const override {
    auto it = strings.find(k);
    return it == strings.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<bool> getBool(const std::string& k) const override {
    auto it = bools.find(k);
    return it == bools.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::int64_t> getInt(const std::string& k) const override {
    auto it = ints.find(k);
    return it == ints.end() ? std::nullopt : std::optional(it->second);
  }
  bool setString(const std::string& k, const std::string& v) override {
    if (refuseWrites) return false;
    journal.push_back(k + "=" + v);
    strings[k] = v;
    return true;
  }
  bool setBool(const std::string& k, bool v) override {
    if (refuseWrites) return false;
    // setBool("dark", true) is noted as "dark=true".
    journal.push_back(k + "=" + (v ? "true" : "false"));
    bools[k] = v;
    return true;
  }
  // The && leaves ints unchanged when writes are refused; otherwise the comma stores v and then
  // yields true.
  bool setInt(const std::string& k, std::int64_t v) override { return !refuseWrites && (ints[k] = v, true); }
  bool remove(const std::string& k) override {
    strings.erase(k);
    bools.erase(k);
    ints.erase(k);
    return !refuseWrites;
  }

  std::map<std::string, std::string> strings;
  std::map<std::string, bool> bools;
  std::map<std::string, std::int64_t> ints;
  bool refuseWrites = false;
  // Every accepted text and flag write, "key=value", in order.
  std::vector<std::string> journal;
};

class FakeUrlLauncher final : public engine::UrlLauncherPlugin {
 public:
  // As the runner's: by scheme.
  bool canLaunch(const QUrl& url) const override {
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "mailto" ||
                             url.scheme() == "file");
  }
  // Records the address without asking canLaunch and reports success, so checking the scheme is
  // left to the caller.
  bool launch(const QUrl& url) override {
    launched.push_back(url);
    return true;
  }
  std::vector<QUrl> launched;
};

// Records what was shared; answers at once, or fails when told to.
class FakeShare final : public engine::SharePlugin {
 public:
  void shareFiles(const QStringList& paths, const QString& text,
                  std::function<void(std::optional<QString>)> done) override {
    shared.push_back({paths, text});
    existedWhileShown.clear();
    permissionsWhileShown.clear();
    // The files are looked at before done runs, since done may delete them. Entry i of both lists
    // belongs to paths[i] of the latest share, while shared keeps them all.
    for (const QString& p : paths) {
      existedWhileShown.push_back(QFileInfo::exists(p));
      permissionsWhileShown.push_back(QFile::permissions(p));
    }
    done(failWith);
  }
  struct Shared {
    QStringList paths;
    QString text;
  };
  std::vector<Shared> shared;
  std::vector<bool> existedWhileShown;
  std::vector<QFileDevice::Permissions> permissionsWhileShown;
  std::optional<QString> failWith;
};

// Answers each chooser from a script, in order, on the event loop as the dialog would; with the
// script empty it answers as a cancel.
class FakeFilePicker final : public engine::FilePickerPlugin {
 public:
  struct Request {
    std::string kind;  // "file", "files", "folder", "save"
    QString title;
    QStringList extensions;
    QString suggestedName;
  };
  void pickFile(QWidget*, const QString& title, const QStringList& extensions, PathDone done) override {
    ask({"file", title, extensions, {}}, first(std::move(done)));
  }
  void pickFiles(QWidget*, const QString& title, const QStringList& extensions, PathsDone done) override {
    ask({"files", title, extensions, {}}, std::move(done));
  }
  void pickFolder(QWidget*, const QString& title, PathDone done) override {
    ask({"folder", title, {}, {}}, first(std::move(done)));
  }
  void saveFile(QWidget*, const QString& title, const QString& suggestedName, const QStringList& extensions,
                PathDone done) override {
    ask({"save", title, extensions, suggestedName}, first(std::move(done)));
  }

  // The next chooser's answer; an empty list is a cancel.
  void answer(QStringList paths) { script.push_back(std::move(paths)); }

  std::vector<QStringList> script;
  std::vector<Request> requests;

 private:
  // Turns a single-path callback into a list one, so that ask serves all four choosers. The list
  // "/a", "/b" gives "/a", and an empty list gives nullopt.
  static PathsDone first(PathDone done) {
    return [done = std::move(done)](QStringList paths) {
      done(paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.front()));
    };
  }
  // The answer is taken from the script when the chooser is asked for, not when it is delivered,
  // so a test must call answer beforehand. A scripted empty list uses up its turn, so the next
  // chooser gets the entry after it.
  void ask(Request request, PathsDone done) {
    requests.push_back(std::move(request));
    QStringList paths;
    if (!script.empty()) {
      paths = script.front();
      script.erase(script.begin());
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), paths] { done(paths); }, Qt::QueuedConnection);
  }
};

// Secrets in a map, answering at once; reads and writes can be made to fail.
class FakeCredentialStore final : public engine::CredentialStorePlugin {
 public:
  void read(const QString& key, ReadDone done) override {
    // A failed read passes an error text, while a missing key passes nullopt for both, so callers
    // can tell the two apart.
    if (failReads) return done(std::nullopt, QStringLiteral("locked"));
    auto it = held.constFind(key);
    done(it == held.constEnd() ? std::nullopt : std::optional<QString>(*it), std::nullopt);
  }
  void write(const QString& key, const QString& secret, WriteDone done) override {
    if (failWrites) return done(QStringLiteral("denied"));
    held.insert(key, secret);
    done(std::nullopt);
  }
  void remove(const QString& key, WriteDone done) override {
    held.remove(key);
    done(std::nullopt);
  }
  bool persistent() const override { return true; }
  QHash<QString, QString> held;
  bool failReads = false, failWrites = false;
};

// The start's link as the tests set it; handed out once, as the runner's.
class FakeAppLinks final : public engine::AppLinksPlugin {
 public:
  // The exchange hands the link over and empties it: the first call returns it, the next gives
  // nullopt, and takes is then 2.
  std::optional<QString> takeInitialLink() override {
    ++takes;
    return std::exchange(link, std::nullopt);
  }
  std::optional<QString> link;
  int takes = 0;
};

class FakeEngine final : public engine::Engine {
 public:
  // Each plug-in is registered under its interface type, while the raw pointer keeps the concrete
  // type for the test. Ownership goes to the registry, so the pointers must not be deleted, nor
  // used once the engine is gone.
  FakeEngine() {
    plugins_.add<engine::AppLinksPlugin>(std::unique_ptr<FakeAppLinks>(links = new FakeAppLinks()));
    plugins_.add<engine::FilePickerPlugin>(std::unique_ptr<FakeFilePicker>(files = new FakeFilePicker()));
    plugins_.add<engine::SharePlugin>(std::unique_ptr<FakeShare>(share = new FakeShare()));
    plugins_.add<engine::PreferencesPlugin>(std::unique_ptr<FakePreferences>(prefs = new FakePreferences()));
    plugins_.add<engine::TrayPlugin>(std::unique_ptr<FakeTray>(tray = new FakeTray()));
    plugins_.add<engine::UrlLauncherPlugin>(std::unique_ptr<FakeUrlLauncher>(urls = new FakeUrlLauncher()));
    plugins_.add<engine::WindowManagerPlugin>(std::unique_ptr<FakeWindow>(window = new FakeWindow()));
  }
  // Runs while plugins_ and messenger_ still exist, so the view and the client can use them as
  // they go down.
  ~FakeEngine() override { shutdown(); }

  channel::Messenger& messenger() override { return messenger_; }
  engine::PluginRegistry& plugins() override { return plugins_; }
  void setView(std::unique_ptr<QWidget> view) override {
    // The old view is deleted later, not here, because the call may come from one of its own
    // handlers. Releasing it first keeps view_ from deleting it as well.
    if (view_) view_.release()->deleteLater();
    view_ = std::move(view);
    ++views;
  }
  QWidget* view() const override { return view_.get(); }
  // Only records the code; the test goes on running.
  void quit(int code) override { quits.push_back(code); }
  void adoptClient(std::unique_ptr<engine::EngineClient> client) override { client_ = std::move(client); }

  // The view goes before the client, so the client is still there while widgets are destroyed.
  // After each step the pending deleteLater calls are carried out by hand, since no event loop may
  // be running to do it. A test may call this itself: the destructor's second call finds both
  // pointers empty.
  void shutdown() {
    view_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    client_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  FakeAppLinks* links;
  FakeFilePicker* files;
  FakeShare* share;
  FakePreferences* prefs;
  FakeTray* tray;
  FakeUrlLauncher* urls;
  FakeWindow* window;
  std::vector<int> quits;
  int views = 0;

 private:
  channel::Messenger messenger_;
  engine::PluginRegistry plugins_;
  std::unique_ptr<QWidget> view_;
  std::unique_ptr<engine::EngineClient> client_;
};

// The WeChat bridge with scripted answers; `respond` delivers a response as WeChat would.
class FakeWechatBridge final : public app::WechatBridge {
 public:
  // What registerApp, isInstalled and sendAuth answer, in futures that are already complete. Set
  // these before the call, as each call reads the value at that moment.
  app::Result<bool> registerAnswer = true;
  app::Result<bool> installedAnswer = true;
  app::Result<bool> sendAnswer = true;
  std::vector<std::string> sentStates;
  int registers = 0;

  app::Future<bool> registerApp(const std::string&) override {
    ++registers;
    return app::Future<bool>::done(registerAnswer);
  }
  app::Future<bool> isInstalled() override { return app::Future<bool>::done(installedAnswer); }
  app::Future<bool> sendAuth(const std::string& scope, const std::string& state, bool) override {
    if (scope == "snsapi_userinfo") sentStates.push_back(state);
    return app::Future<bool>::done(sendAnswer);
  }
  std::shared_ptr<void> listen(std::function<void(const app::WechatResponse&)> l) override {
    // The returned handle alone owns the listener, and the list holds a weak reference, so
    // dropping the handle ends the subscription.
    auto handle = std::make_shared<std::function<void(const app::WechatResponse&)>>(std::move(l));
    listeners.push_back(handle);
    return handle;
  }
  void respond(const app::WechatResponse& r) {
    for (auto& weak : std::vector(listeners)) {
      // Locking skips listeners whose handle is gone and keeps the others alive while they run,
      // even if they drop their own handle.
      if (auto l = weak.lock()) (*l)(r);
    }
  }
  std::vector<std::weak_ptr<std::function<void(const app::WechatResponse&)>>> listeners;
};

}  // namespace vostrel::testing
