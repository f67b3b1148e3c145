#include "app/ui/sheet.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/ui/translucency.h"

namespace vostrel::app {

Sheet::Sheet(QWidget* window, QWidget* content, SheetOptions options)
    : QWidget(window), options_(std::move(options)), content_(content) {
  setObjectName("sheetOverlay");
  setAttribute(Qt::WA_StyledBackground, false);
  setFocusPolicy(Qt::StrongFocus);
  panel_ = new QFrame(this);
  panel_->setObjectName("sheetPanel");
  panel_->setAutoFillBackground(true);
  panel_->setAttribute(Qt::WA_StyledBackground);  // the shared style sheet rounds its top corners
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceL);
  auto* handle = new QFrame(panel_);
  handle->setFixedSize(36, 4);
  handle->setObjectName("sheetHandle");
  column->addWidget(handle, 0, Qt::AlignHCenter);
  column->addSpacing(theme::kSpaceS);
  content_->setParent(panel_);
  column->addWidget(content_);
  window->installEventFilter(this);
  // Content that grows or shrinks after showing (an area opening) moves the panel's top.
  panel_->installEventFilter(this);
  place();
}

Future<std::any> Sheet::show(QWidget* window, QWidget* content, SheetOptions options) {
  auto* sheet = new Sheet(window->window(), content, std::move(options));
  // The opener's own navigator, else the one that shows pages in this window.
  Navigator* nav = Navigator::of(window);
  if (!nav) nav = Navigator::inWindow(window->window());
  if (nav) {
    sheet->navigator_ = nav;
    sheet->baseDepth_ = nav->depth();
    connect(nav, &Navigator::routesChanged, sheet, &Sheet::followRoutes);
    connect(nav, &Navigator::clearedToFirst, sheet, [sheet] { sheet->close(); });
  }
  Future<std::any> result = sheet->result_.future();
  sheet->QWidget::show();
  sheet->raise();
  sheet->setFocus();
  return result;
}

Sheet* Sheet::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* s = qobject_cast<Sheet*>(w)) return s;
  }
  return nullptr;
}

void Sheet::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int maxHeight = static_cast<int>(height() * options_.maxHeightFactor);
  const int h = std::min(maxHeight, panel_->sizeHint().height());
  panel_->setGeometry(0, height() - h, width(), h);
}

Navigator* Sheet::navigator() const {
  return qobject_cast<Navigator*>(navigator_.data());
}

void Sheet::followRoutes() {
  Navigator* nav = navigator();
  if (closed_ || !nav) return;
  // The page it was opened from is gone: so is the sheet.
  if (nav->depth() < baseDepth_) {
    close();
    return;
  }
  // A page opened from the sheet lies above it, as a pushed page lies above a sheet's route.
  const bool covered = nav->depth() > baseDepth_;
  if (covered == isHidden()) return;
  setVisible(!covered);
  if (!covered) {
    raise();
    setFocus();
  }
}

void Sheet::close(std::any result) {
  if (closed_) return;
  closed_ = true;
  parentWidget()->removeEventFilter(this);
  hide();
  deleteLater();
  result_.resolve(std::move(result));
}

bool Sheet::tryDismiss() {
  if (!options_.dismissible) return false;
  if (options_.canDismiss && !options_.canDismiss()) return false;
  close();
  return true;
}

void Sheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

void Sheet::mousePressEvent(QMouseEvent* event) {
  if (!panel_->geometry().contains(event->position().toPoint())) tryDismiss();
}

void Sheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    tryDismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool Sheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (watched == panel_ && event->type() == QEvent::LayoutRequest && !closed_) place();
  return QWidget::eventFilter(watched, event);
}

namespace {

// Paints a dialog's card: the window itself is clear, so the corners round like the sheets'.
class DialogCard final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* w = static_cast<QWidget*>(watched);
      QPainter p(w);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
      p.setBrush(QColor::fromRgba(theme::kSurface));
      const double r = ui::surfaceCornerRadius(w, theme::kRadiusSheet);
      p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
    return false;
  }
};

}  // namespace

void roundDialog(QDialog* dialog) {
  if (dialog->property("roundedCard").toBool()) return;
  dialog->setProperty("roundedCard", true);
  dialog->setWindowFlag(Qt::FramelessWindowHint);
  ui::makeTranslucentSurface(dialog);
  // Children that fill their background (scroll areas' pages) fill it with the card's colour.
  dialog->setPalette(theme::surfacePalette(dialog->palette()));
  dialog->installEventFilter(new DialogCard(dialog));
}

Future<int> openDialog(QDialog* dialog) {
  Promise<int> done;
  roundDialog(dialog);
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int code) {
    dialog->deleteLater();
    done.resolve(code);
  });
  dialog->open();
  return done.future();
}

Future<bool> confirmDialog(QWidget* parent, const ConfirmText& text) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(text.objectName);
  dialog->setWindowTitle(text.title);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(theme::kSpaceXXL, theme::kSpaceL, theme::kSpaceXXL, theme::kSpaceL);
  auto* heading = plainLabel(text.title, dialog);
  heading->setFont(theme::font(theme::Type::title, 600));
  column->addWidget(heading);
  auto* body = plainLabel(text.text, dialog);
  body->setObjectName("confirmText");
  body->setWordWrap(true);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(text.cancel, dialog);
  cancel->setObjectName("cancel");
  if (text.cancelKind) theme::setButtonKind(cancel, *text.cancelKind);
  auto* confirm = new QPushButton(text.confirm, dialog);
  confirm->setObjectName("confirm");
  theme::setButtonKind(confirm, text.confirmKind);
  buttons->addWidget(text.confirmFirst ? confirm : cancel);
  buttons->addWidget(text.confirmFirst ? cancel : confirm);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  return openDialog(dialog).map([](const int& code) { return Result<bool>(code == QDialog::Accepted); });
}

}  // namespace vostrel::app
