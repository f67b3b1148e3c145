/*
 * Wraps controls so that, in pick mode, a tap copies the control's id and shows a message instead
 * of acting. `PickTarget` lays a hidden overlay over its child, and `sync` shows it whenever the
 * window's pick flag is on; the overlay takes the mouse while an event filter on the child stops
 * the activation keys. `PickMissAbsorber` wraps a larger area and answers presses that nothing
 * inside it accepted.
 */
#include "app/widgets/pick_target.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/services/op_log.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/task_widgets_style.h"

namespace vostrel::app {

QString pickCopiedMessage(const PickControl& c) {
  // A control without a page leaves the place after the dot empty.
  return QStringLiteral("已复制 ") + QString::fromUtf8(c.id.data(), qsizetype(c.id.size())) + QStringLiteral("（") +
         QString::fromUtf8(c.label.data(), qsizetype(c.label.size())) + QStringLiteral(" · ") +
         (c.page ? QString::fromUtf8(c.page->title.data(), qsizetype(c.page->title.size())) : QString()) +
         QStringLiteral("）");
}

namespace {
// Lies over the child in pick mode: takes every press and paints the outline.
class PickOverlay final : public QWidget {
 public:
  PickOverlay(PickTarget* target) : QWidget(target), target_(target) {
    setObjectName("pickOverlay");
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(task_style::kPickOutline), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
  }
  // Accepting the press keeps it from the parents, the absorber among them, and brings the release
  // here.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the overlay copies nothing, so a press can be called off by dragging away.
    if (rect().contains(e->position().toPoint())) target_->copy();
  }

 private:
  PickTarget* target_;
};
}  // namespace

PickTarget::PickTarget(PickControl control, QWidget* child, std::function<void()> onPicked,
                       platform::Clipboard& clipboard, QWidget* parent)
    : QWidget(parent), control_(control), child_(child), onPicked_(std::move(onPicked)), clipboard_(clipboard) {
  setObjectName("pickTarget");
  // Laid out as the control it wraps.
  setSizePolicy(child_->sizePolicy());
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child_);
  // Keys go to the focused child and not to the overlay, so they have to be caught on the child.
  child_->installEventFilter(this);
  overlay_ = new PickOverlay(this);
  overlay_->hide();
  sync();
}

bool PickTarget::picking() const {
  return PickModeScope::of(this);
}

void PickTarget::showEvent(QShowEvent*) {
  // The scope is the window's: look it up once the target is placed in one.
  if (!watch_) {
    // Connected once; if no flag is found yet, the next show tries again.
    if (auto* flag = PickModeScope::flagOf(this)) watch_ = connect(flag, &StateNode::changed, this, [this] { sync(); });
  }
  sync();
}

void PickTarget::sync() {
  const bool on = picking();
  overlay_->setVisible(on);
  if (on) {
    // The overlay is not in the layout, so its geometry is set by hand here and on each resize.
    overlay_->setGeometry(rect());
    overlay_->raise();
  }
}

void PickTarget::resizeEvent(QResizeEvent*) {
  overlay_->setGeometry(rect());
}

// A child of fixed size (its minimum and maximum set) is laid out at that size, whatever its own
// hint says.
QSize PickTarget::sizeHint() const {
  // With minimum and maximum both 100x40, a hint of 140x30 grows to 140x40 and is then cut to
  // 100x40.
  return child_->sizeHint().expandedTo(child_->minimumSize()).boundedTo(child_->maximumSize());
}

QSize PickTarget::minimumSizeHint() const {
  return child_->minimumSizeHint().expandedTo(child_->minimumSize()).boundedTo(child_->maximumSize());
}

bool PickTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_ && picking() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both press and release are swallowed, as a Qt button acts on the release of Space. Other
    // keys, such as Tab, pass, so focus can still move.
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select) return true;
  }
  return false;
}

void PickTarget::copy() {
  const QString id = QString::fromUtf8(control_.id.data(), qsizetype(control_.id.size()));
  // If the copy fails, neither the message nor the callback follows.
  if (!clipboard_.setText(id)) return;
  showAppSnackBar(this, pickCopiedMessage(control_), {.durationMs = 2000});
  if (onPicked_) onPicked_();
}

QWidget* pickTabTarget(const char* controlId, const char* label, const char* pageId, QWidget* button,
                       std::function<void()> open) {
  // The target keeps a reference to the clipboard, so it has to outlive every target made here; a
  // static does.
  static platform::SystemClipboard clipboard;
  return new PickTarget(PickControl{controlId, label, NavPages::byId(pageId)}, button, std::move(open), clipboard);
}

PickMissAbsorber::PickMissAbsorber(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName("pickMissAbsorber");
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child);
}

void PickMissAbsorber::mousePressEvent(QMouseEvent* e) {
  // The mode at the press decides for the whole tap, and the release below relies on this flag.
  pressed_ = PickModeScope::of(this);
  if (pressed_) e->accept();
  else e->ignore();
}

void PickMissAbsorber::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_) return e->ignore();
  pressed_ = false;
  showAppSnackBar(this, QStringLiteral("此处未登记控件"), {.durationMs = 1000});
}

}  // namespace vostrel::app
