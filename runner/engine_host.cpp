/*
 * Connects the interface library to the main window and the event loop, and controls the order in
 * which the interface is taken down.
 */
#include "runner/engine_host.h"

#include <QCoreApplication>
#include <QEvent>

namespace vostrel::runner {

EngineHost::EngineHost(MainWindow& window) : window_(window) {}

EngineHost::~EngineHost() {
  shutdown();
}

void EngineHost::setView(std::unique_ptr<QWidget> view) {
  window_.setEngineView(std::move(view));
  window_.showWithFirstView();
}

void EngineHost::quit(int code) {
  quitAsked_ = true;
  // Queued because exit() has no effect before the event loop runs; the posted call waits for it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void EngineHost::adoptClient(std::unique_ptr<engine::EngineClient> client) {
  client_ = std::move(client);
}

void EngineHost::shutdown() {
  window_.dropEngineView();
  // Runs pending deleteLater() calls while the client still exists; the second pass handles those
  // its destruction adds.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  client_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace vostrel::runner
