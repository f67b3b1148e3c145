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
