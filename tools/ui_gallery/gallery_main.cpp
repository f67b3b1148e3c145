// Renders the interface's main states offscreen into <folder>/<name>.png at ratio 2, and beside
// each the texts it shows (<name>.txt), so a test can check the fonts cover them, and the busy and
// retry controls it shows (<name>.forms), so a test can check they are the shared ones. Further
// arguments name the only pictures to render. Every state is complete before its capture (the
// shot's readiness is awaited), nothing moves (no caret blink, no busy sweep), so two runs write
// the same bytes.
#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QImage>
#include <QImageWriter>
#include <QTextDocument>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "app/services/sharing.h"
#include "app/ui/error_line.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/theme_style.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/widgets/review_setup_guide.h"
#include "app/widgets/tip_banner.h"
#include "tools/ui_gallery/gallery.h"
#include "tools/ui_gallery/started_stage.h"

namespace {

QString plain(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText();
}

// The window's open dialogs, drawn over it.
QList<QDialog*> openDialogs(QWidget* window) {
  QList<QDialog*> out;
  for (QDialog* d : window->findChildren<QDialog*>()) {
    if (d->isVisible()) out << d;
  }
  return out;
}

// Every text the window shows through standard controls, one a line.
QStringList shownTexts(QWidget* window) {
  QStringList out{window->windowTitle()};
  for (QWidget* w : window->findChildren<QWidget*>()) {
    QWidget* top = w->window();
    if (!w->isVisibleTo(top)) continue;
    if (top != window && !openDialogs(window).contains(qobject_cast<QDialog*>(top))) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) out << plain(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->text() << e->placeholderText();
    out << w->accessibleName();
  }
  out.removeAll(QString());
  return out;
}

// The busy and retry controls the window shows, one a line: "bar <name>" for a progress bar without
// a value, "spinner <name>" for the shared spinner, "retry <name> <kind> shared|own" for a "重试"
// button, shared when it is the error line's.
QStringList shownForms(QWidget* window) {
  QStringList out;
  const QList<QDialog*> dialogs = openDialogs(window);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    QWidget* top = w->window();
    if (!w->isVisibleTo(top)) continue;
    if (top != window && !dialogs.contains(qobject_cast<QDialog*>(top))) continue;
    if (auto* bar = qobject_cast<QProgressBar*>(w); bar && bar->minimum() == 0 && bar->maximum() == 0) {
      out << QStringLiteral("bar ") + bar->objectName();
    }
    if (qobject_cast<vostrel::app::BusySpinner*>(w)) out << QStringLiteral("spinner ") + w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == QStringLiteral("重试")) {
      const bool shared = dynamic_cast<vostrel::app::ErrorLine*>(b->parentWidget()) != nullptr;
      const QString kind = b->property("kind").toString();
      out << QStringLiteral("retry %1 %2 %3")
                 .arg(b->objectName(), kind.isEmpty() ? QStringLiteral("plain") : kind,
                      shared ? QStringLiteral("shared") : QStringLiteral("own"));
    }
  }
  return out;
}

// The window mounted off screen at its own width and captured as PNG at `ratio`, with its open
// dialogs drawn over it, dimmed behind. A null image when the capture failed.
QImage capture(std::unique_ptr<QWidget> window, qreal ratio, const QList<QDialog*>& dialogs, bool keepFocus) {
  const QSize size = window->size();
  const bool scrimmed = window->findChild<QWidget*>("dialogScrim") != nullptr;
  window->setFixedSize(size);
  // A window paints its background itself; mounted as a child it would be transparent.
  window->setAutoFillBackground(true);
  QWidget* view = window.release();
  // The move into the capture's host takes the focus away; a picture of a focused state gets it back.
  QPointer<QWidget> focused = view->focusWidget();
  const bool hadFocus = keepFocus && focused && focused->hasFocus();
  auto handle = vostrel::app::ShareImageCapture::mountAt(view, ratio, size.width());
  if (hadFocus && focused) {
    QApplication::setActiveWindow(view->window());
    focused->setFocus(Qt::OtherFocusReason);
  }
  auto settled = handle->settle();
  while (!settled.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  auto png = handle->toPng();
  QImage image;
  if (!png || !image.loadFromData(*png, "PNG")) {
    if (!png) std::fprintf(stderr, "ui_gallery: %s\n", png.error().text().c_str());
    return {};
  }
  image.setDevicePixelRatio(ratio);
  // The whole picture, which may have grown past the window's size to hold its content.
  const QSize shown = image.deviceIndependentSize().toSize();
  // Dialogs opened the app's way dim their window themselves; others get the same dimming here.
  if (!dialogs.isEmpty() && !scrimmed) {
    QPainter dim(&image);
    dim.fillRect(QRect(QPoint(0, 0), shown), QColor(0, 0, 0, 0x66));
  }
  for (QDialog* d : dialogs) {
    d->adjustSize();
    const QPoint at((shown.width() - d->width()) / 2, (shown.height() - d->height()) / 2);
    d->render(&image, at);
  }
  return image;
}

}  // namespace

// The reason of the latest focus change: focus the shot gave (set before the window showed, or
// set since) is drawn; focus Qt moved by itself (a shown window's first widget, the next one
// after a focused widget was hidden) lands wherever the timing of the loads left it, and is not.
class FocusWatch final : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::FocusIn) {
      last = qobject_cast<QWidget*>(o);
      reason = static_cast<QFocusEvent*>(e)->reason();
    }
    return false;
  }
  bool given(QWidget* focused, QWidget* asked) const {
    if (!focused) return false;
    if (focused == asked) return true;
    return focused == last && reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
           reason != Qt::ActiveWindowFocusReason && reason != Qt::NoFocusReason;
  }
  QPointer<QWidget> last;
  Qt::FocusReason reason = Qt::NoFocusReason;
};

// Waits for the shot's own end of set-up, then delivers what that posted (layouts, polish).
bool settle(const vostrel::gallery::Shot& shot, QWidget* window) {
  QCoreApplication::sendPostedEvents();
  if (shot.ready) {
    auto done = shot.ready(window);
    while (!done.ready()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!done.result()) {
      std::fprintf(stderr, "ui_gallery: %s: %s\n", qPrintable(shot.name), done.result().error().text().c_str());
      return false;
    }
  }
  QCoreApplication::sendPostedEvents();
  // Motion the state started (a list sliding to its end) runs to its end before the capture;
  // endless motion (a spinner's turn) is stilled elsewhere.
  auto moving = [window] {
    for (QAbstractAnimation* a : window->findChildren<QAbstractAnimation*>()) {
      if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1) return true;
    }
    return false;
  };
  QElapsedTimer waited;
  waited.start();
  while (moving() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::sendPostedEvents();
  return true;
}

// Nothing in the pictures depends on the moment they are taken.
void stillPictures(QApplication& app) {
  app.setCursorFlashTime(0);
  // The pointer stands outside every window: a window shown under it would draw the control
  // there hovered or not, by whether its enter event came before the capture.
  QCursor::setPos(-100, -100);
  vostrel::app::theme::setBusyAnimation(false);
  vostrel::app::setDefaultFirstTip(0);
  vostrel::app::setTipRotation(false);
  // The guides' taps and the charts' changes are drawn at rest, never caught midway.
  vostrel::app::MotionPreference::overrideForTests(false);
}

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("TZ")) setenv("TZ", "Asia/Shanghai", 1);
  QApplication app(argc, argv);
  vostrel::app::theme::apply(app);
  stillPictures(app);
  vostrel::app::setVerificationCodeSource([] { return QStringLiteral("472"); });
  const QString folder =
      QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/ui-gallery")).absolutePath();
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "ui_gallery: cannot create %s\n", qPrintable(folder));
    return 1;
  }
  // The shell's and start-up's files live in a folder of this run's own, so two runs at once never
  // share them; the shots name them relative to it, so the paths they show are the same each run.
  QTemporaryDir work;
  if (!work.isValid() || !QDir::setCurrent(work.path())) {
    std::fprintf(stderr, "ui_gallery: no private working folder\n");
    return 1;
  }
  vostrel::gallery::installScriptedCore();
  std::string error;
  std::unique_ptr<vostrel::gallery::StartedStage> stage = vostrel::gallery::StartedStage::start(error);
  if (!stage) {
    std::fprintf(stderr, "ui_gallery: %s\n", error.c_str());
    return 1;
  }
  std::vector<vostrel::gallery::Shot> shots = vostrel::gallery::overlayShots();
  for (auto& more : vostrel::gallery::shellShots()) shots.push_back(std::move(more));
  for (auto& more : vostrel::gallery::widgetShots()) shots.push_back(std::move(more));
  for (auto& more : vostrel::gallery::startedShots(*stage)) shots.push_back(std::move(more));
  for (auto& more : vostrel::gallery::startupShots()) shots.push_back(std::move(more));
  for (auto& more : vostrel::gallery::editorShots()) shots.push_back(std::move(more));
  for (auto& more : vostrel::gallery::taskWidgetShots()) shots.push_back(std::move(more));
  for (auto& more : vostrel::gallery::devShots()) shots.push_back(std::move(more));
  for (auto& more : vostrel::gallery::longListShots(*stage)) shots.push_back(std::move(more));
  QStringList only;
  for (int i = 2; i < argc; ++i) only << QString::fromLocal8Bit(argv[i]);
  int failures = 0;
  constexpr qreal kRatio = 2;
  // Qt maps a PNG quality of 80 to zlib level 1 (90 and above store the pixels uncompressed).
  constexpr int kFastPng = 80;
  FocusWatch focusWatch;
  app.installEventFilter(&focusWatch);
  for (const auto& shot : shots) {
    if (!only.isEmpty() && !only.contains(shot.name)) continue;
    vostrel::gallery::beginPicture(shot.name);
    std::unique_ptr<QWidget> window = shot.make();
    window->show();
    // Active at once rather than whenever the platform's activation comes round: the focus a
    // picture shows is the one its shot gave, never one the window picked on a late activation.
    QPointer<QWidget> asked = window->focusWidget();
    QApplication::setActiveWindow(window.get());
    if (!asked && QApplication::focusWidget() && QApplication::focusWidget()->window() == window.get()) {
      QApplication::focusWidget()->clearFocus();
    }
    if (!settle(shot, window.get())) {
      ++failures;
      continue;
    }
    QStringList shown = shownTexts(window.get());
    shown << shot.painted;
    const QStringList forms = shownForms(window.get());
    const QList<QDialog*> dialogs = openDialogs(window.get());
    const QString path = QStringLiteral("%1/%2.png").arg(folder, shot.name);
    // Through the share capture, so every picture also exercises it.
    const bool keepFocus = focusWatch.given(window->focusWidget(), asked);
    QImage picture = capture(std::move(window), kRatio, dialogs, keepFocus);
    if (picture.isNull()) {
      std::fprintf(stderr, "ui_gallery: cannot capture %s\n", qPrintable(shot.name));
      ++failures;
      continue;
    }
    QFile texts(QStringLiteral("%1/%2.txt").arg(folder, shot.name));
    // zlib's fastest level: the default one took twice as long for each picture (about 0.2 s of
    // a 2200 by 1440 one) for files a quarter smaller. The bytes stay the same from run to run.
    QImageWriter writer(path, "png");
    writer.setQuality(kFastPng);
    if (!writer.write(picture) || !texts.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      std::fprintf(stderr, "ui_gallery: cannot write %s\n", qPrintable(path));
      ++failures;
      continue;
    }
    texts.write(shown.join('\n').toUtf8());
    QFile formsFile(QStringLiteral("%1/%2.forms").arg(folder, shot.name));
    if (!formsFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || formsFile.write(forms.join('\n').toUtf8()) < 0) {
      std::fprintf(stderr, "ui_gallery: cannot write the forms of %s\n", qPrintable(shot.name));
      ++failures;
      continue;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return failures == 0 ? 0 : 1;
}
