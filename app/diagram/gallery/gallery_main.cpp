// Renders one sample of every diagram kind, the mended syntax, and the error panel, through the real view,
// offscreen, at two widths and at a pixel ratio of 2, into <folder>/<kind>-<width>.png.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

#include "app/diagram/gallery/gallery_samples.h"
#include "app/diagram/paint/painter_factory.h"
#include "app/diagram/view/diagram_view.h"

namespace {

constexpr qreal kRatio = 2.0;

// The widget as a screen of that ratio shows it.
QImage grabAt(QWidget& widget, qreal ratio) {
  QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  widget.render(&image);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vostrel::app::diagram;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/diagram-gallery");
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "diagram_gallery: cannot create %s\n", qPrintable(folder));
    return 1;
  }
  // A fixed day, so the Gantt chart's today line stands in the same place on every run.
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const qint64 now = QDateTime(QDate(2024, 6, 3), QTime(10, 0), zone).toMSecsSinceEpoch();
  const DiagramClock clock{[now] { return now; }, zone};
  auto style = std::make_shared<MermaidStyle>();
  style->fontFamily = QApplication::font().family();
  const std::shared_ptr<const MermaidStyle> shared = style;
  int failures = 0;
  for (const GallerySample& sample : gallerySamples()) {
    for (int width : {1100, 390}) {
      DiagramView view(nullptr, clock);
      QPalette white = view.palette();
      white.setColor(QPalette::Window, Qt::white);
      view.setPalette(white);
      view.setAutoFillBackground(true);
      view.resize(width, 100);
      view.setDiagram(sample.text, shared);
      view.resize(width, std::max(1, view.sizeHint().height()));
      view.show();
      QApplication::processEvents();
      const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, sample.name).arg(width);
      if (!grabAt(view, kRatio).save(path)) {
        std::fprintf(stderr, "diagram_gallery: cannot write %s\n", qPrintable(path));
        ++failures;
        continue;
      }
      std::printf("%s\n", qPrintable(path));
      // A drawing wider than the view scrolls; the whole of it goes beside the view's picture.
      if (const DiagramScene* scene = view.scene(); scene && !view.errorText() && scene->size.width() > width) {
        const QString whole = QStringLiteral("%1/%2-%3-drawing.png").arg(folder, sample.name).arg(width);
        if (renderScene(*scene, clock, kRatio).save(whole))
          std::printf("%s\n", qPrintable(whole));
        else
          ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
