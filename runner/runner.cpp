#include "runner/runner.h"

#include <QAction>
#include <QApplication>
#include <QSessionManager>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/platform/platform_shim.h"
#include "app/support/timers.h"
#include "runner/app_loader.h"
#include "runner/engine_host.h"
#include "runner/feed_updater.h"
#include "runner/logging.h"
#include "runner/main_window.h"
#include "runner/plugins.h"
#include "runner/signal_pipe.h"
#include "runner/termination.h"
#include "runner/updater_bridge.h"

namespace vostrel::runner {

int runDesktopApp(int argc, char** argv, const RunnerOptions& options) {
  app::platform::keepLargeBlocksMapped();
  // The web engine module, opened later, needs contexts shared from the start.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vostrel");
  QApplication::setOrganizationName("calvessio");
  // Closing the last window never ends the application.
  QApplication::setQuitOnLastWindowClosed(false);

  MainWindow window;
  UpdaterBridge updater([&window] {
    window.raise();
    window.activateWindow();
  });

  // Window set-up: the engine's view goes in, the frame stays what it was.
  EngineHost engine(window);
  QRect frame = window.geometry();
  window.setEngineView(std::make_unique<QWidget>());
  window.setGeometry(frame);
  RegisterGeneratedPlugins(engine.plugins(), window);
  updater.installChannel(engine.messenger());
  // Not shown yet: the window appears with the interface's first screen (or when the interface
  // shows it), so no empty frame flashes before the real window.

  app::QtTimers timers;
  bool forced = false;
  TerminationController termination({&engine.messenger(), [&engine] { return engine.hasClient(); }, &timers,
                                     [&forced](bool wasForced) {
                                       forced = wasForced;
                                       QCoreApplication::exit(0);
                                     }});
  SignalPipe signals_({SIGTERM, SIGINT});
  QObject::connect(&signals_, &SignalPipe::received, &app, [&termination](int) { termination.requestTermination(); });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                   [&termination](QSessionManager&) { termination.requestTermination(); });
  auto* quit = new QAction(&window);
  quit->setShortcut(QKeySequence::Quit);
  window.addAction(quit);
  QObject::connect(quit, &QAction::triggered, &app, [&termination] { termination.requestTermination(); });

  QString library =
      options.appLibrary.isEmpty() ? QCoreApplication::applicationDirPath() + "/libApp.so" : options.appLibrary;
  auto entry = loadAppLibrary(library);
  if (!entry) {
    qCCritical(lcShell).noquote() << "shell: cannot load the interface library:"
                                  << QString::fromStdString(entry.error());
    return 1;
  }
  (*entry)(&engine);

  // Launch completed.
  updater.launch(options.updaterFactory ? options.updaterFactory
                                        : feedUpdaterFactory(QUrl(QStringLiteral(VOSTREL_UPDATE_FEED_URL)),
                                                             QStringLiteral(VOSTREL_APP_VERSION), &window));

  int code = app.exec();
  if (forced) {
    // The interface never finished its exit; its teardown could hang as well.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  if (engine.quitAsked()) {
    // The interface ended the loop itself, once its exit had closed the core and destroyed its
    // window (or it never started the core). What its teardown would still do is free what it
    // holds, every task of the library among it, and join threads left with nothing to write:
    // work that grows with the library and that the process's end does at once.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  engine.shutdown();
  return code;
}

}  // namespace vostrel::runner
