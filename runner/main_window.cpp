/*
 * Keeps the main window hidden until a real view exists, using three flags that the show and hide
 * calls share, and passes ownership of the hosted view to Qt.
 */
#include "runner/main_window.h"

#include <QCloseEvent>

namespace vostrel::runner {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Vostrel");
  resize(420, 560);
}

MainWindow::~MainWindow() = default;

void MainWindow::setEngineView(std::unique_ptr<QWidget> view) {
  QWidget* old = takeCentralWidget();
  view_ = view.release();
  setCentralWidget(view_);
  if (old) {
    // The old view may be the sender of the event that replaced it.
    old->hide();
    old->deleteLater();
  }
}

void MainWindow::showWithFirstView() {
  if (hasView_) return;
  hasView_ = true;
  // A deliberate hide leaves placed_ true and showPending_ false, so the first view stays hidden;
  // an early showWhenReady sets both, so the window appears here.
  if (placed_ && !showPending_) return;
  placed_ = true;
  showPending_ = false;
  show();
  raise();
  activateWindow();
}

void MainWindow::showWhenReady() {
  placed_ = true;
  if (!hasView_) {
    showPending_ = true;
    return;
  }
  show();
  raise();
  activateWindow();
}

void MainWindow::hideOnPurpose() {
  placed_ = true;
  showPending_ = false;
  hide();
}

void MainWindow::dropEngineView() {
  delete takeCentralWidget();
  view_ = nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (preventClose_) {
    event->ignore();
    emit closeRequested();
    return;
  }
  event->accept();
}

}  // namespace vostrel::runner
