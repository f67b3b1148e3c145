#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/channel/visibility.h"

class QWidget;

// The platform services that the runner registers for the interface, one per role. Each role
// is an interface with a fixed registrar key; the runner supplies Qt implementations and the
// tests supply fakes.
namespace vostrel::engine {

class VOSTREL_SHARED_TYPE Plugin {
 public:
  virtual ~Plugin() = default;
};

// "vostrel:" links handed to the application. On the desktop a link arrives only as the
// start's argument (the .desktop file's scheme handler passes it); a second instance's link
// goes to no one, so there is no stream of later links.
class VOSTREL_SHARED_TYPE AppLinksPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "app_links";
  // The link that started the application, handed out once; later calls answer none.
  virtual std::optional<QString> takeInitialLink() = 0;
};

// Files and folders the user chooses. Every call returns at once; `done` runs once on the
// event loop when the user closed the chooser: the chosen paths, none or empty on cancel.
// `extensions` are suffixes without the dot ("db", "json"); empty allows every file.
class VOSTREL_SHARED_TYPE FilePickerPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "file_picker";
  using PathDone = std::function<void(std::optional<QString> path)>;
  using PathsDone = std::function<void(QStringList paths)>;
  virtual void pickFile(QWidget* parent, const QString& title, const QStringList& extensions, PathDone done) = 0;
  virtual void pickFiles(QWidget* parent, const QString& title, const QStringList& extensions, PathsDone done) = 0;
  virtual void pickFolder(QWidget* parent, const QString& title, PathDone done) = 0;
  // `suggestedName` is offered in the name field; the first extension is added when the user
  // typed none.
  virtual void saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                        const QStringList& extensions, PathDone done) = 0;
};

// Roles the interface does not use yet; they are registered so the order of roles stays whole.
class VOSTREL_SHARED_TYPE ConnectivityPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "connectivity";
};
class VOSTREL_SHARED_TYPE ScreenInfoPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "screen_info";
};

// One web page view: loads, reloads, runs scripts in the main frame and reports its page events.
// Callbacks run on the interface thread and only while the view lives.
struct VOSTREL_SHARED_TYPE WebViewCallbacks {
  std::function<void(const QUrl& url)> pageStarted;
  std::function<void(const QUrl& url)> pageFinished;
  std::function<void(int code, const QString& description)> loadError;
  // Answers whether a navigation may go on; unset allows every one.
  std::function<bool(const QUrl& url, bool mainFrame)> navigationRequest;
  // The script message channel the page posts on ("AdminShell"); empty for none.
  QString channelName;
  std::function<void(const QString& message)> channelMessage;
};

class VOSTREL_SHARED_TYPE WebView {
 public:
  virtual ~WebView() = default;
  virtual QWidget* widget() = 0;
  virtual void load(const QUrl& url) = 0;
  virtual void reload() = 0;
  // Runs `script` in the main frame without waiting for its value.
  virtual void runScript(const QString& script) = 0;
  virtual QUrl currentUrl() const = 0;
};

class VOSTREL_SHARED_TYPE WebViewPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "web_view";
  // A view, or nothing with the reason when no web engine can run here.
  virtual std::unique_ptr<WebView> create(QWidget* parent, WebViewCallbacks callbacks, QString* whyNot) = 0;
};

// Secrets kept by the platform's credential store (Secret Service or KWallet). With no store
// reachable a secret lives in memory for the run only. `done` runs once on the event loop.
class VOSTREL_SHARED_TYPE CredentialStorePlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "credential_store";
  // The secret, none when there is none; an error text when the store failed.
  using ReadDone = std::function<void(std::optional<QString> secret, std::optional<QString> error)>;
  using WriteDone = std::function<void(std::optional<QString> error)>;
  virtual void read(const QString& key, ReadDone done) = 0;
  virtual void write(const QString& key, const QString& secret, WriteDone done) = 0;
  virtual void remove(const QString& key, WriteDone done) = 0;
  // False once the platform's store could not be reached and secrets are kept in memory.
  virtual bool persistent() const = 0;
};

class VOSTREL_SHARED_TYPE PackageInfoPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "package_info";
  virtual QString appName() const = 0;
  virtual QString version() const = 0;
  // The build's package identifier (VOSTREL_PACKAGE_ID); "alpha" in it marks the alpha build.
  virtual QString packageName() const = 0;
};

// Device-local key/value store.
class VOSTREL_SHARED_TYPE PreferencesPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "preferences";
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual std::optional<bool> getBool(const std::string& key) const = 0;
  virtual std::optional<std::int64_t> getInt(const std::string& key) const = 0;
  // Each setter answers false when the store refused the write.
  virtual bool setString(const std::string& key, const std::string& value) = 0;
  virtual bool setBool(const std::string& key, bool value) = 0;
  virtual bool setInt(const std::string& key, std::int64_t value) = 0;
  virtual bool remove(const std::string& key) = 0;
  // Several keys in one write of the store, so a start that records a few keys flushes the file
  // once; false when the store refused it. Stores without such a write take them one by one.
  using Value = std::variant<std::string, bool, std::int64_t>;
  virtual bool setMany(const std::vector<std::pair<std::string, Value>>& values) {
    bool written = true;
    for (const auto& [key, value] : values) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        written &= setString(key, *text);
      } else if (const auto* flag = std::get_if<bool>(&value)) {
        written &= setBool(key, *flag);
      } else {
        written &= setInt(key, std::get<std::int64_t>(value));
      }
    }
    return written;
  }
};

struct VOSTREL_SHARED_TYPE TrayMenuItem {
  enum class Type { normal, separator };
  int id = 0;
  std::string key;  // empty for separators
  Type type = Type::normal;
  QString label;
  bool disabled = false;
};

class VOSTREL_SHARED_TYPE TrayListener {
 public:
  virtual ~TrayListener() = default;
  virtual void onTrayIconMouseDown() = 0;
  virtual void onTrayIconMouseUp() {}
  virtual void onTrayMenuItemClick(const TrayMenuItem& item) = 0;
};

class VOSTREL_SHARED_TYPE TrayPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "tray";
  // `isTemplate`: a monochrome picture that the desktop may tint.
  virtual void setIcon(const QString& path, bool isTemplate) = 0;
  virtual void setToolTip(const QString& text) = 0;
  virtual void setContextMenu(const std::vector<TrayMenuItem>& items) = 0;
  virtual void popUpContextMenu() = 0;
  // False on a desktop without a system tray (a bare X server, GNOME without an extension).
  virtual bool available() const = 0;
  virtual void addListener(TrayListener* listener) = 0;
  virtual void removeListener(TrayListener* listener) = 0;
};

class VOSTREL_SHARED_TYPE UrlLauncherPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "url_launcher";
  virtual bool canLaunch(const QUrl& url) const = 0;
  virtual bool launch(const QUrl& url) = 0;
};

// Hands files to the user to keep or send; `done` runs once the user closed the sheet,
// with an error text when the files could not be handed over.
class VOSTREL_SHARED_TYPE SharePlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "share";
  virtual void shareFiles(const QStringList& paths, const QString& text,
                          std::function<void(std::optional<QString> error)> done) = 0;
};

struct VOSTREL_SHARED_TYPE WindowOptions {
  QSize size;
  bool center = true;
  QString title;
};

class VOSTREL_SHARED_TYPE WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void onWindowClose() = 0;
};

class VOSTREL_SHARED_TYPE WindowManagerPlugin : public Plugin {
 public:
  static constexpr std::string_view kKey = "window_manager";
  virtual void ensureInitialized() = 0;
  // Applies the options, then runs `ready` on the event loop once the window can be shown.
  virtual void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) = 0;
  // While set, the window's close button only reports a close request to the listeners.
  virtual void setPreventClose(bool prevent) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void restore() = 0;
  virtual bool isMinimized() const = 0;
  virtual bool isVisible() const = 0;
  // Takes the window down for good; later show requests do nothing.
  virtual void destroy() = 0;
  virtual void addListener(WindowListener* listener) = 0;
  virtual void removeListener(WindowListener* listener) = 0;
};

// The plug-ins by role, in the order they were registered.
class VOSTREL_SHARED_TYPE PluginRegistry {
 public:
  template <class Role>
  void add(std::unique_ptr<Role> plugin) {
    Plugin* raw = plugin.get();
    entries_.push_back({std::string(Role::kKey), raw});
    owned_.push_back(std::unique_ptr<Plugin>(plugin.release()));
  }
  // The plug-in registered for `Role`, or null.
  template <class Role>
  Role* get() const {
    for (const auto& e : entries_) {
      if (e.key == Role::kKey) return static_cast<Role*>(e.plugin);
    }
    return nullptr;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.key);
    return out;
  }

 private:
  struct Entry {
    std::string key;
    Plugin* plugin;
  };
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<Plugin>> owned_;
};

}  // namespace vostrel::engine
