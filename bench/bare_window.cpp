// The yardstick of the window's start: a bare Qt Widgets window of the
// planner's first size, shown at once and closed on SIGTERM. Run through
// bench_window_run beside the planner.
#include <QApplication>
#include <QWidget>

#include <csignal>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(1100, 720);
  window.show();
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  return app.exec();
}
