/*
 * Opens the file dialogs behind the picking methods. Each method describes its dialog in a
 * DialogSetup and hands it to one shared routine, which builds, wires and opens the dialog and
 * returns at once. The answer comes later through `done`, and a cancelled dialog answers too, with
 * an empty list or nullopt. Where a single path is wanted, the caller's callback is first wrapped
 * to take the front of the list.
 */
#include "app/platform/file_picker.h"

#include <QFileDialog>

#include <utility>

namespace vostrel::app::platform {

namespace {

struct DialogSetup {
  QFileDialog::FileMode mode = QFileDialog::ExistingFile;
  QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
  QStringList extensions;
  QString suggestedName;
};

void openDialog(QWidget* parent, const QString& title, const DialogSetup& setup,
                std::function<void(QStringList)> done) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setObjectName("filePicker");
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  // Nobody keeps the pointer, so the dialog has to delete itself once closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(setup.mode);
  dialog->setAcceptMode(setup.accept);
  if (setup.mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly, true);
  const QString filter = nameFilterOf(setup.extensions);
  if (!filter.isEmpty()) dialog->setNameFilter(filter);
  if (setup.accept == QFileDialog::AcceptSave) {
    // The filter of the first extension alone, cut after its "*.", gives the suffix in a
    // normalised spelling: ".db" becomes "*.db" and then "db". Qt adds it to a typed name that has
    // none.
    if (!setup.extensions.isEmpty()) dialog->setDefaultSuffix(nameFilterOf({setup.extensions.front()}).mid(2));
    if (!setup.suggestedName.isEmpty()) dialog->selectFile(setup.suggestedName);
  }
  // Connected to finished rather than accepted, so that a rejected dialog reaches `done` as well.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
  });
  dialog->open();
}

std::function<void(QStringList)> firstOf(engine::FilePickerPlugin::PathDone done) {
  return [done = std::move(done)](const QStringList& paths) {
    done(paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.front()));
  };
}

}  // namespace

QString nameFilterOf(const QStringList& extensions) {
  QStringList patterns;
  for (QString e : extensions) {
    // "db", ".db" and " *.db " all end up as "*.db". An entry with nothing left after the
    // stripping is dropped.
    e = e.trimmed();
    while (e.startsWith('*') || e.startsWith('.')) e.remove(0, 1);
    if (!e.isEmpty()) patterns << QStringLiteral("*.") + e;
  }
  return patterns.join(' ');
}

void DialogFilePicker::pickFile(QWidget* parent, const QString& title, const QStringList& extensions, PathDone done) {
  openDialog(parent, title, {QFileDialog::ExistingFile, QFileDialog::AcceptOpen, extensions, {}},
             firstOf(std::move(done)));
}

void DialogFilePicker::pickFiles(QWidget* parent, const QString& title, const QStringList& extensions, PathsDone done) {
  openDialog(parent, title, {QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, extensions, {}}, std::move(done));
}

void DialogFilePicker::pickFolder(QWidget* parent, const QString& title, PathDone done) {
  openDialog(parent, title, {QFileDialog::Directory, QFileDialog::AcceptOpen, {}, {}}, firstOf(std::move(done)));
}

void DialogFilePicker::saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                const QStringList& extensions, PathDone done) {
  openDialog(parent, title, {QFileDialog::AnyFile, QFileDialog::AcceptSave, extensions, suggestedName},
             firstOf(std::move(done)));
}

}  // namespace vostrel::app::platform
