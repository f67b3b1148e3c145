/*
 * Runs a top-level window whose size survives restarts and whose closing can be held back by
 * listeners. The inner frame is the real widget and passes its close event to the owner, which
 * either tells the listeners or lets the frame close. Size is written on hide, close, destroy and
 * destruction, and read back in the constructor.
 */
#include "app/startup/tabs_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vostrel::app {

class TabsWindow::Frame final : public QWidget {
 public:
  explicit Frame(TabsWindow& owner) : owner_(owner) {
    setObjectName("tabsWindow");
    setWindowTitle("Vostrel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (owner_.closeRequested()) {
      event->ignore();
      return;
    }
    event->accept();
  }

 private:
  TabsWindow& owner_;
};

TabsWindow::TabsWindow(engine::PreferencesPlugin* prefs) : prefs_(prefs), frame_(std::make_unique<Frame>(*this)) {
  QSize size = kDefaultSize;
  if (prefs_) {
    // Both values must be present and in range, else both are dropped: a stored 1100 × 100 opens
    // at 1100 × 720.
    const auto w = prefs_->getInt(kWidthKey);
    const auto h = prefs_->getInt(kHeightKey);
    // A stored size too small to use (or garbage) gives the first size again.
    if (w && h && *w >= 320 && *h >= 240 && *w <= 16384 && *h <= 16384) size = QSize(int(*w), int(*h));
  }
  frame_->resize(size);
  // The window opens centred on the screen under the cursor; screenAt gives null when the cursor
  // is on none.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    QRect box(QPoint(), size);
    box.moveCenter(screen->availableGeometry().center());
    frame_->move(box.topLeft());
  }
}

TabsWindow::~TabsWindow() {
  if (!destroyed_) keepSize();
  // The content goes before the frame that holds it, while the frame is still whole.
  delete view_;
  view_ = nullptr;
}

QWidget* TabsWindow::widget() const {
  return frame_.get();
}

void TabsWindow::setView(std::unique_ptr<QWidget> view) {
  QWidget* old = view_;
  view_ = view.release();
  frame_->layout()->addWidget(view_);
  if (old) {
    // Deletion waits for the event loop, since the old view may be the one whose handler asked for
    // the change.
    old->hide();
    old->deleteLater();
  }
}

void TabsWindow::waitUntilReadyToShow(const engine::WindowOptions& options, std::function<void()> ready) {
  if (!options.title.isEmpty()) frame_->setWindowTitle(options.title);
  // Queued, so ready runs after this call has returned, and is dropped if the frame is deleted
  // first.
  QTimer::singleShot(0, frame_.get(), std::move(ready));
}

void TabsWindow::show() {
  if (destroyed_) return;
  frame_->show();
  frame_->raise();
  frame_->activateWindow();
}

void TabsWindow::hide() {
  if (frame_->isVisible()) keepSize();
  frame_->hide();
}

void TabsWindow::focus() {
  if (destroyed_) return;
  frame_->raise();
  frame_->activateWindow();
}

void TabsWindow::restore() {
  if (!destroyed_) frame_->showNormal();
}

bool TabsWindow::isMinimized() const {
  return frame_->isMinimized();
}

bool TabsWindow::isVisible() const {
  return frame_->isVisible();
}

// Hides the frame and keeps it until the destructor. From here on show, focus and restore do
// nothing, and the destructor does not write the size again.
void TabsWindow::destroy() {
  if (destroyed_) return;
  keepSize();
  destroyed_ = true;
  preventClose_ = false;
  frame_->hide();
}

bool TabsWindow::closeRequested() {
  if (!preventClose_) {
    keepSize();
    return false;
  }
  // The loop runs over a copy, so a listener may remove itself while being told.
  for (auto* l : std::vector(listeners_)) l->onWindowClose();
  return true;
}

void TabsWindow::keepSize() {
  // Minimised, maximised and full-screen sizes are not the one to restore, so the last normal size
  // stays stored.
  if (!prefs_ || frame_->isMinimized() || frame_->isMaximized() || frame_->isFullScreen()) return;
  const QSize size = frame_->size();
  if (size == QSize(prefs_->getInt(kWidthKey).value_or(0), prefs_->getInt(kHeightKey).value_or(0))) return;
  prefs_->setInt(kWidthKey, size.width());
  prefs_->setInt(kHeightKey, size.height());
}

}  // namespace vostrel::app
