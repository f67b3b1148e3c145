#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/channel/plugins.h"
#include "runner/main_window.h"

namespace vostrel::runner {

// There is no share sheet on this desktop: the files are copied into a folder the user picks, and
// a bar says where they went.
class DesktopShare final : public QObject, public engine::SharePlugin {
 public:
  // Asks for the folder; an empty answer is a cancel. The default is the system's folder dialog.
  using PickFolder = std::function<QString(QWidget* parent, const QString& title)>;
  explicit DesktopShare(QWidget* window, PickFolder pickFolder = {});
  void shareFiles(const QStringList& paths, const QString& text,
                  std::function<void(std::optional<QString>)> done) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Where the share was asked from: the window of the last press or key, else the active one,
  // else the settings window.
  QWidget* askedFrom() const;

  QWidget* window_;
  PickFolder pickFolder_;
  QPointer<QWidget> lastInput_;
};

// Registers the platform plug-ins in their fixed order of roles: incoming application links,
// network connectivity, file picker, package information, screen information, share sheet,
// preferences store, tray icon and menu, URL launcher, web view, window manager.
void RegisterGeneratedPlugins(engine::PluginRegistry& registry, MainWindow& window);

}  // namespace vostrel::runner
