/*
 * Implements the desktop side of the plug-in interfaces and registers one object for each with the
 * engine's registry. Calls from the interface go through these objects to Qt or to the main
 * window; events come back through listener lists that the tray and the window manager keep.
 * Listeners are held as plain pointers and are not owned, so they must be removed before they die.
 * The sharing class also watches the application's input events, to know which window a share
 * belongs to.
 */
#include "runner/plugins.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/platform/app_links.h"
#include "app/platform/file_picker.h"
#include "app/ui/snackbar.h"
#include "runner/credential_store.h"
#include "runner/logging.h"

namespace vostrel::runner {
namespace {

// This class and the next add nothing of their own; their answers come from the interfaces'
// default implementations.
class Connectivity final : public engine::ConnectivityPlugin {};
class ScreenInfo final : public engine::ScreenInfoPlugin {};
// Opens the web engine module beside the program on the first view; without it every view is
// refused with the reason and the screens show their failure view.
class WebView final : public engine::WebViewPlugin {
 public:
  // Returns null when the module could not be loaded, and writes the reason only if the caller
  // passed a place for it. Otherwise the loaded plug-in makes the view and reports its own
  // failures through the same whyNot.
  std::unique_ptr<engine::WebView> create(QWidget* parent, engine::WebViewCallbacks callbacks, QString* whyNot) override {
    if (!tried_) {
      // Set before the attempt, so a failed load is not repeated: later calls give the stored
      // failure_ again until the program restarts.
      tried_ = true;
      library_.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/libvostrel_web_engine.so"));
      using Make = engine::WebViewPlugin* (*)(bool);
      if (auto make = reinterpret_cast<Make>(library_.resolve("vostrel_web_engine_plugin"))) {
        engine_.reset(make(false));
      } else {
        failure_ = library_.errorString();
      }
    }
    if (!engine_) {
      if (whyNot) *whyNot = QStringLiteral("web view unavailable: ") + failure_;
      return nullptr;
    }
    return engine_->create(parent, std::move(callbacks), whyNot);
  }

 private:
  bool tried_ = false;
  // QLibrary's destructor does not unload the module, so the plug-in's code is still mapped when
  // engine_ is destroyed.
  QLibrary library_;
  std::unique_ptr<engine::WebViewPlugin> engine_;
  QString failure_;
};

class PackageInfo final : public engine::PackageInfoPlugin {
 public:
  QString appName() const override { return QCoreApplication::applicationName(); }
  QString version() const override { return QCoreApplication::applicationVersion(); }
  QString packageName() const override { return QStringLiteral(VOSTREL_PACKAGE_ID); }
};

class Preferences final : public engine::PreferencesPlugin {
 public:
  // The explicit format and names fix the settings file's place, whatever names the application
  // object is given.
  Preferences() : settings_(QSettings::IniFormat, QSettings::UserScope, "calvessio", "vostrel") {}

  // A missing key gives nullopt, which callers can tell from a stored empty string.
  std::optional<std::string> getString(const std::string& key) const override {
    QVariant v = settings_.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
  }
  std::optional<bool> getBool(const std::string& key) const override {
    QVariant v = settings_.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    // Values read back from the INI file are text, and QVariant turns "false", "0" and the empty
    // string into false and other text into true; a stored "no" therefore reads as true.
    return v.toBool();
  }
  std::optional<std::int64_t> getInt(const std::string& key) const override {
    QVariant v = settings_.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    qlonglong n = v.toLongLong(&ok);
    // Text that is not a whole number counts as missing instead of becoming 0: "12" gives 12,
    // "abc" gives nullopt.
    if (!ok) return std::nullopt;
    return n;
  }
  bool setString(const std::string& key, const std::string& value) override {
    return store(key, QString::fromStdString(value));
  }
  bool setBool(const std::string& key, bool value) override { return store(key, value); }
  bool setInt(const std::string& key, std::int64_t value) override { return store(key, static_cast<qlonglong>(value)); }
  bool remove(const std::string& key) override {
    // QSettings also removes the keys below this one, so removing "a" drops "a/b" too, and an
    // empty key clears everything.
    settings_.remove(QString::fromStdString(key));
    settings_.sync();
    return settings_.status() == QSettings::NoError;
  }
  // Sets every value in memory first and syncs once, so the result speaks for the whole batch and
  // not for a single key. If a key occurs twice, the later value wins.
  bool setMany(const std::vector<std::pair<std::string, Value>>& values) override {
    for (const auto& [key, value] : values) {
      std::visit(
          [this, &key](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
              settings_.setValue(QString::fromStdString(key), QString::fromStdString(v));
            } else if constexpr (std::is_same_v<T, bool>) {
              settings_.setValue(QString::fromStdString(key), v);
            } else {
              // This branch takes whatever is neither a string nor a bool. The cast selects
              // QVariant's 64-bit constructor; std::int64_t may be long, for which the overloads
              // are ambiguous.
              settings_.setValue(QString::fromStdString(key), static_cast<qlonglong>(v));
            }
          },
          value);
    }
    settings_.sync();
    return settings_.status() == QSettings::NoError;
  }

 private:
  // Syncs at once so that the returned status covers the write to the file and not just the change
  // in memory.
  bool store(const std::string& key, const QVariant& value) {
    settings_.setValue(QString::fromStdString(key), value);
    settings_.sync();
    return settings_.status() == QSettings::NoError;
  }
  mutable QSettings settings_;
};

class Tray final : public QObject, public engine::TrayPlugin {
 public:
  Tray() {
    menu_.setObjectName("trayMenu");
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Other activations, such as a double or middle click, are not passed on.
      if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
      // Iterates over a copy because a listener may add or remove listeners while it is called,
      // which would invalidate iterators into listeners_.
      for (auto* l : std::vector(listeners_)) l->onTrayIconMouseDown();
    });
  }
  ~Tray() override { icon_.hide(); }

  void setIcon(const QString& path, bool isTemplate) override {
    QIcon icon(path);
    // A mask icon carries only a shape, which the desktop may tint to suit its panel.
    icon.setIsMask(isTemplate);
    icon_.setIcon(icon);
    showWhenPossible();
  }
  void setToolTip(const QString& text) override { icon_.setToolTip(text); }
  // Replaces the whole menu. Clearing deletes the old actions, which the menu owns, and their
  // connections go with them.
  void setContextMenu(const std::vector<engine::TrayMenuItem>& items) override {
    menu_.clear();
    for (const auto& item : items) {
      if (item.type == engine::TrayMenuItem::Type::separator) {
        menu_.addSeparator();
        continue;
      }
      QAction* action = menu_.addAction(item.label);
      action->setEnabled(!item.disabled);
      // The item is captured by value, since the caller's vector may be gone by the time the user
      // clicks.
      connect(action, &QAction::triggered, this, [this, item] {
        for (auto* l : std::vector(listeners_)) l->onTrayMenuItemClick(item);
      });
    }
  }
  // The menu is not attached to the icon, so it opens only through this call; popup returns
  // without waiting for a choice.
  void popUpContextMenu() override { menu_.popup(QCursor::pos()); }
  bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void addListener(engine::TrayListener* listener) override { listeners_.push_back(listener); }
  // Erases every occurrence, so one removal also undoes a listener that was added twice.
  void removeListener(engine::TrayListener* listener) override { std::erase(listeners_, listener); }

 private:
  // Runs on each setIcon, so a tray that appears later is picked up when the next icon is set;
  // warned_ limits the log to one line.
  void showWhenPossible() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      icon_.show();
    } else if (!warned_) {
      // A bare X server has no tray; the shell runs on without the icon.
      qCInfo(lcShell) << "shell: no system tray available, tray icon not shown";
      warned_ = true;
    }
  }

  QSystemTrayIcon icon_;
  QMenu menu_;
  std::vector<engine::TrayListener*> listeners_;
  bool warned_ = false;
};

class UrlLauncher final : public engine::UrlLauncherPlugin {
 public:
  // The desktop opens web, mail and file links; app links of phone apps have no handler here.
  bool canLaunch(const QUrl& url) const override {
    static const QStringList schemes{"http", "https", "mailto", "file"};
    return url.isValid() && schemes.contains(url.scheme().toLower());
  }
  // True means the desktop took the request, not that the target really opened.
  bool launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

class WindowManager final : public QObject, public engine::WindowManagerPlugin {
 public:
  explicit WindowManager(MainWindow& window) : window_(window) {
    // The window emits this only while preventClose is set; otherwise a close is simply accepted
    // and no listener hears of it.
    connect(&window_, &MainWindow::closeRequested, this, [this] {
      for (auto* l : std::vector(listeners_)) l->onWindowClose();
    });
  }

  void ensureInitialized() override {}
  void waitUntilReadyToShow(const engine::WindowOptions& options, std::function<void()> ready) override {
    if (options.size.isValid()) window_.resize(options.size);
    if (!options.title.isEmpty()) window_.setWindowTitle(options.title);
    // Comes after the resize, so the frame already has its new size. A 420x560 frame on a free
    // area of 1920x1080 at the origin moves to (750, 260).
    if (options.center) {
      QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
      // The pointer may lie on no known screen; the primary one then serves, and without any
      // screen the window stays where it is.
      if (!screen) screen = QGuiApplication::primaryScreen();
      if (screen) {
        QRect frame = window_.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_.move(frame.topLeft());
      }
    }
    // Runs ready from the event loop, after this call has returned, and drops it if the window is
    // destroyed first.
    QTimer::singleShot(0, &window_, std::move(ready));
  }
  void setPreventClose(bool prevent) override { window_.setPreventClose(prevent); }
  void show() override {
    if (destroyed_) return;
    window_.showWhenReady();
  }
  void hide() override { window_.hideOnPurpose(); }
  void focus() override {
    if (destroyed_) return;
    window_.raise();
    window_.activateWindow();
  }
  void restore() override {
    if (!destroyed_) window_.showNormal();
  }
  bool isMinimized() const override { return window_.isMinimized(); }
  bool isVisible() const override { return window_.isVisible(); }
  // Only hides the window, which belongs to runDesktopApp. From here on show, focus and restore do
  // nothing, and a close is no longer turned into a request.
  void destroy() override {
    destroyed_ = true;
    window_.setPreventClose(false);
    window_.hide();
  }
  void addListener(engine::WindowListener* listener) override { listeners_.push_back(listener); }
  void removeListener(engine::WindowListener* listener) override { std::erase(listeners_, listener); }

 private:
  MainWindow& window_;
  std::vector<engine::WindowListener*> listeners_;
  bool destroyed_ = false;
};

}  // namespace

// An empty pickFolder selects the system dialog, opened at the home directory; passing one
// replaces the dialog entirely.
DesktopShare::DesktopShare(QWidget* window, PickFolder pickFolder)
    : window_(window), pickFolder_(pickFolder ? std::move(pickFolder) : [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title, QDir::homePath());
      }) {
  // The planner and the settings window are two windows: the bar goes to the one the user acted in.
  if (qApp) qApp->installEventFilter(this);
}

// Only observes: it returns false on every path, so each event still reaches its target.
bool DesktopShare::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched->isWidgetType()) {
    QWidget* window = static_cast<QWidget*>(watched)->window();
    // A dialog or menu over a window stands for the window beneath it.
    while (window && (window->windowType() == Qt::Dialog || window->windowType() == Qt::Popup) &&
           window->parentWidget()) {
      // For a menu opened from a dialog over the main window this climbs twice, from popup to
      // dialog to main window. A dialog without a parent stands for itself.
      window = window->parentWidget()->window();
    }
    lastInput_ = window;
  }
  return false;
}

// Hidden windows are passed over at each step. The result is null when none is visible; the folder
// dialog then falls back to window_ as its parent.
QWidget* DesktopShare::askedFrom() const {
  if (lastInput_ && lastInput_->isVisible()) return lastInput_;
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  return window_ && window_->isVisible() ? window_ : nullptr;
}

// Calls done exactly once on every path: with nullopt after success or a cancel, with a message
// for the user after a failure. The first failure ends the loop, and files copied before it stay
// in the folder.
void DesktopShare::shareFiles(const QStringList& paths, const QString& text,
                              std::function<void(std::optional<QString>)> done) {
  // Taken before the folder dialog: its own clicks must not move the answer elsewhere.
  QPointer<QWidget> from(askedFrom());
  const QString folder = pickFolder_(from ? from.data() : window_, text + QStringLiteral(" — 保存到…"));
  if (folder.isEmpty()) {
    done(std::nullopt);
    return;
  }
  for (const QString& path : paths) {
    // Only the file name is kept, so /a/x.pdf and /b/x.pdf share one target and the second stops
    // at the check below.
    const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
    // QFile::copy does not overwrite and would fail here as well; checking first gives the user
    // the actual reason.
    if (QFileInfo::exists(target)) {
      done(QStringLiteral("%1 里已有同名文件 %2，请换一个文件夹").arg(folder, QFileInfo(path).fileName()));
      return;
    }
    if (!QFile::copy(path, target)) {
      done(QStringLiteral("无法写入 %1，请检查文件夹权限和剩余空间").arg(folder));
      return;
    }
  }
  // A share sheet shows the user where the files went; this folder copy says it in a bar, in the
  // window the share was asked from.
  QWidget* host = from && from->isVisible() ? from.data() : askedFrom();
  // Without a visible window the bar is skipped, but the files are saved and done still reports
  // success.
  if (host) {
    app::SnackBar bar;
    bar.text = QStringLiteral("已保存到 ") + QDir::toNativeSeparators(folder);
    bar.role = app::SnackRole::success;
    app::SnackBarHost::of(host).show(std::move(bar));
  }
  done(std::nullopt);
}

// Each object is stored under its interface type, which is how it is looked up. The share and
// window plug-ins keep the window's address, so it must outlive them; runDesktopApp declares it
// before the engine host.
void RegisterGeneratedPlugins(engine::PluginRegistry& registry, MainWindow& window) {
  registry.add<engine::AppLinksPlugin>(
      std::make_unique<app::platform::ArgumentAppLinks>(QCoreApplication::arguments()));
  registry.add<engine::ConnectivityPlugin>(std::make_unique<Connectivity>());
  registry.add<engine::CredentialStorePlugin>(std::make_unique<KeychainCredentialStore>());
  registry.add<engine::FilePickerPlugin>(std::make_unique<app::platform::DialogFilePicker>());
  registry.add<engine::PackageInfoPlugin>(std::make_unique<PackageInfo>());
  registry.add<engine::ScreenInfoPlugin>(std::make_unique<ScreenInfo>());
  registry.add<engine::SharePlugin>(std::make_unique<DesktopShare>(&window));
  registry.add<engine::PreferencesPlugin>(std::make_unique<Preferences>());
  registry.add<engine::TrayPlugin>(std::make_unique<Tray>());
  registry.add<engine::UrlLauncherPlugin>(std::make_unique<UrlLauncher>());
  registry.add<engine::WebViewPlugin>(std::make_unique<WebView>());
  registry.add<engine::WindowManagerPlugin>(std::make_unique<WindowManager>(window));
}

}  // namespace vostrel::runner
