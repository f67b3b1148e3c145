// Renders the interface's main states offscreen into <folder>/<name>.png.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "app/ui/theme.h"
#include "tools/ui_gallery/gallery.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("TZ")) setenv("TZ", "Asia/Shanghai", 1);
  QApplication app(argc, argv);
  vostrel::app::theme::apply(app);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/ui-gallery");
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "ui_gallery: cannot create %s\n", qPrintable(folder));
    return 1;
  }
  std::vector<vostrel::gallery::Shot> shots = vostrel::gallery::overlayShots();
  for (auto& more : vostrel::gallery::shellShots()) shots.push_back(std::move(more));
  int failures = 0;
  for (const auto& shot : shots) {
    std::unique_ptr<QWidget> window = shot.make();
    window->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QString path = QStringLiteral("%1/%2.png").arg(folder, shot.name);
    if (!window->grab().save(path)) {
      std::fprintf(stderr, "ui_gallery: cannot write %s\n", qPrintable(path));
      ++failures;
      continue;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return failures == 0 ? 0 : 1;
}
