#pragma once

#include "app/channel/plugins.h"

namespace vostrel::app::platform {

// The file chooser over Qt's own dialog (not the desktop's: it behaves the same on every
// desktop and offscreen), opened window-modal with open() so the event loop keeps running.
// When the parent goes away first the dialog goes with it and `done` never runs.
class DialogFilePicker final : public engine::FilePickerPlugin {
 public:
  void pickFile(QWidget* parent, const QString& title, const QStringList& extensions, PathDone done) override;
  void pickFiles(QWidget* parent, const QString& title, const QStringList& extensions, PathsDone done) override;
  void pickFolder(QWidget* parent, const QString& title, PathDone done) override;
  void saveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QStringList& extensions,
                PathDone done) override;
};

// The dialog's name filter for `extensions`: "*.db *.json"; empty for none.
QString nameFilterOf(const QStringList& extensions);

}  // namespace vostrel::app::platform
