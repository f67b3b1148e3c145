/*
 * Shows content over the app's window in two ways: a Sheet, a child widget that covers the window
 * with a panel at its bottom, and QDialogs dressed as cards. A sheet places itself from its
 * parent's size, follows the depth of its navigator, and settles its future in close(), which
 * every dismissal ends in. A dialog is assembled by buildDialog(), filled through the DialogParts
 * it returns, and then opened with openDialog() or askDialog(), whose future settles from the
 * finish code. Openers do not block, and both kinds delete themselves once closed, so a caller
 * keeps the future and not the widget.
 */
#include "app/ui/sheet.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QStyleOption>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/content_column.h"
#include "app/ui/icons.h"
#include "app/ui/line_breaks.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/theme_style.h"
#include "app/ui/translucency.h"

namespace vostrel::app {

// Takes the content over: it is reparented into the panel and dies with the sheet.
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
    // A jump to the first route needs its own signal: for a sheet opened at depth 1 the depth is 1
    // again afterwards, which followRoutes() reads as nothing changed.
    connect(nav, &Navigator::clearedToFirst, sheet, [sheet] { sheet->close(); });
  }
  Future<std::any> result = sheet->result_.future();
  // Named in full because the static Sheet::show() hides the inherited one.
  sheet->QWidget::show();
  sheet->raise();
  sheet->setFocus();
  return result;
}

SheetOptions pickerSheetOptions(double maxHeightFactor) {
  SheetOptions options;
  options.maxHeightFactor = maxHeightFactor;
  options.maxWidth = kPickerWidth;
  return options;
}

Sheet* Sheet::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* s = qobject_cast<Sheet*>(w)) return s;
  }
  return nullptr;
}

// The panel is as tall as its content wants, up to a cap. In a window 800 high with a factor of
// 0.5 the cap is 400: a panel asking for 300 gets it and starts at y = 500, one asking for 600
// gets 400 and starts at 400.
void Sheet::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int maxHeight = static_cast<int>(height() * options_.maxHeightFactor);
  // On a wide window the panel stands in the pages' column rather than across the whole width.
  const QRect column = contentColumn(rect(), options_.maxWidth > 0 ? options_.maxWidth : kContentMaxWidth);
  const int h = std::min(maxHeight, panel_->sizeHint().height());
  panel_->setGeometry(column.left(), height() - h, column.width(), h);
}

Navigator* Sheet::navigator() const {
  return qobject_cast<Navigator*>(navigator_.data());
}

// Depth counts overlays as well as pages. With a baseDepth_ of 2, a push to 3 hides the sheet, the
// pop back to 2 shows it again with focus, and a pop to 1 closes it.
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
  // Already in the wanted state; this keeps a replace() at the same depth from taking the focus
  // again.
  if (covered == isHidden()) return;
  setVisible(!covered);
  if (!covered) {
    raise();
    setFocus();
  }
}

// Settles the future once; later calls return at the flag. The flag is set before hide() so that
// nothing set off by it gets in a second time, and deleteLater() keeps the sheet alive while its
// own key press or click is still being handled.
void Sheet::close(std::any result) {
  if (closed_) return;
  closed_ = true;
  parentWidget()->removeEventFilter(this);
  hide();
  deleteLater();
  result_.resolve(std::move(result));
}

// Only this path asks dismissible and canDismiss. close() skips them, so a sheet that cannot be
// dismissed still goes when its page is popped. The future settles empty here.
bool Sheet::tryDismiss() {
  if (!options_.dismissible) return false;
  if (options_.canDismiss && !options_.canDismiss()) return false;
  close();
  return true;
}

void Sheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(theme::kScrim));
}

void Sheet::mousePressEvent(QMouseEvent* event) {
  if (!panel_->geometry().contains(event->position().toPoint())) tryDismiss();
}

// Esc stops here even when the sheet refuses: passed on, it would climb to the window and start a
// second back request in the navigator's filter.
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
  // Returning false lets the dialog's own painting go on, over the card. The half-pixel inset puts
  // the 1 px border on whole pixels.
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

// buildDialog() and openDialog() both call this; the property stops a second DialogCard from
// painting the card twice. Call it before the dialog is shown, as changing window flags hides a
// visible window.
void roundDialog(QDialog* dialog) {
  if (dialog->property("roundedCard").toBool()) return;
  dialog->setProperty("roundedCard", true);
  dialog->setWindowFlag(Qt::FramelessWindowHint);
  ui::makeTranslucentSurface(dialog);
  // Children that fill their background (scroll areas' pages) fill it with the card's colour.
  dialog->setPalette(theme::surfacePalette(dialog->palette()));
  dialog->installEventFilter(new DialogCard(dialog));
}

namespace {

// Dims the whole window behind an open dialog, as a sheet's backdrop does, and follows its size.
class DialogScrim final : public QWidget {
 public:
  explicit DialogScrim(QWidget* window) : QWidget(window) {
    setObjectName("dialogScrim");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(theme::kScrim));
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }
};

}  // namespace

// Needs a dialog made with new, as it is deleted after finishing. finished comes for accept(),
// reject() and done() alike, so a choice row's code reaches the future unchanged.
Future<int> openDialog(QDialog* dialog) {
  Promise<int> done;
  roundDialog(dialog);
  dialog->setWindowModality(Qt::WindowModal);
  QPointer<QWidget> scrim;
  if (QWidget* over = dialog->parentWidget()) scrim = new DialogScrim(over->window());
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done, scrim](int code) {
    if (scrim) scrim->deleteLater();
    dialog->deleteLater();
    done.resolve(code);
  });
  dialog->open();
  return done.future();
}

Future<bool> askDialog(QDialog* dialog) {
  // A code other than Accepted, whether from Esc or a button, counts as false.
  return openDialog(dialog).map([](const int& code) { return Result<bool>(code == QDialog::Accepted); });
}

// Assembles the card without opening it: a heading, an empty body for the caller, then a footer of
// stretch, cancel and confirm. Both buttons are made even when their text is empty, and then
// hidden, so the returned pointers are set and addDialogAction() can find its place by confirm.
DialogParts buildDialog(QDialog* dialog, const DialogSpec& spec) {
  dialog->setObjectName(spec.objectName);
  dialog->setWindowTitle(spec.title);
  dialog->setMinimumWidth(kDialogMinWidth);
  dialog->setMaximumWidth(dialogMaxWidth(dialog, spec.maxWidth));
  roundDialog(dialog);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(theme::kSpaceXXL, theme::kSpaceXL, theme::kSpaceXXL, theme::kSpaceL);
  column->setSpacing(theme::kSpaceM);
  auto* heading = wordWrapLabel(spec.title, dialog);
  heading->setObjectName("dialogTitle");
  heading->setFont(theme::font(theme::Type::title, 600));
  heading->setVisible(!spec.title.isEmpty());
  column->addWidget(heading);
  auto* body = new QVBoxLayout;
  body->setSpacing(theme::kSpaceS);
  column->addLayout(body, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(theme::kSpaceS);
  buttons->addStretch();
  auto* cancel = new QPushButton(spec.cancel, dialog);
  cancel->setObjectName(spec.cancelName);
  theme::setButtonKind(cancel, theme::ButtonKind::outlined);
  auto* confirm = new QPushButton(spec.confirm, dialog);
  confirm->setObjectName(spec.confirmName);
  const bool destroys = spec.tone == DialogTone::destructive;
  theme::setButtonKind(confirm, destroys ? theme::ButtonKind::dangerFilled : theme::ButtonKind::filled);
  // A focused button would become the default one and take the filled look; Enter confirms an
  // ordinary question and never a destructive one.
  cancel->setAutoDefault(false);
  confirm->setAutoDefault(false);
  confirm->setDefault(!destroys && !spec.confirm.isEmpty());
  // A notice has one answer: the confirming one alone; a list to choose from only a way out.
  cancel->setVisible(!spec.cancel.isEmpty());
  confirm->setVisible(!spec.confirm.isEmpty());
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  if (!spec.cancel.isEmpty() || !spec.confirm.isEmpty()) column->addSpacing(theme::kSpaceXS);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  return {dialog, body, cancel, confirm, buttons};
}

DialogParts makeDialog(QWidget* parent, const DialogSpec& spec) {
  return buildDialog(new QDialog(parent), spec);
}

namespace {

// A choice row: painted here rather than by the style sheet, so a badge and a check mark sit in
// fixed places whatever the words.
class DialogChoiceRow final : public QPushButton {
 public:
  DialogChoiceRow(const DialogChoice& choice, QWidget* parent)
      : QPushButton(choice.text, parent), badge_(choice.badge), current_(choice.current) {
    setObjectName(choice.name);
    setFixedHeight(kRowHeight);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tick is only painted, so the state is told to assistive tools here.
    setAccessibleDescription(current_ ? QStringLiteral("current") : QString());
  }
  QSize sizeHint() const override {
    // The tick's room is counted for every row, current or not. Without a badge, words 100 wide
    // give 12 + 0 + 100 + 18 + 24 = 154; painting then leaves them 104 in the current row and 130
    // in another.
    const int words = QFontMetrics(theme::font(theme::kBodyPx)).horizontalAdvance(text());
    return {kPad + badgeWidth() + words + kCheck + 2 * kPad, kRowHeight};
  }
  QSize minimumSizeHint() const override { return {kPad * 2 + kCheck, kRowHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown() || underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(isDown() ? theme::kPrimaryContainer : theme::kSurfaceVariant));
      p.drawRoundedRect(box, theme::kRadiusControl, theme::kRadiusControl);
    }
    double x = kPad;
    if (!badge_.isEmpty()) {
      const QFont badgeFont = theme::font(10, 600);
      // badgeWidth() includes the gap after the badge, taken off here. Badge text 8 wide gives 8 +
      // 12 + 8 = 28: the badge is 20 wide from x = 12, and the words start at 40.
      const QRectF badge(x, height() / 2.0 - 9, badgeWidth() - kGap, 18);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(theme::kNumberBadge));
      p.drawRoundedRect(badge, theme::kNumberBadgeRadius, theme::kNumberBadgeRadius);
      p.setPen(Qt::white);
      p.setFont(badgeFont);
      p.drawText(badge, Qt::AlignCenter, badge_);
      x = badge.right() + kGap;
    }
    const QFont words = theme::font(theme::kBodyPx);
    const double room = width() - x - kPad - (current_ ? kCheck + kGap : 0);
    p.setFont(words);
    p.setPen(QColor::fromRgba(isEnabled() ? theme::kTextPrimary : theme::kTextDisabled));
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(words).elidedText(text(), Qt::ElideRight, static_cast<int>(room)));
    if (current_) {
      const QRectF check(width() - kPad - kCheck, (height() - kCheck) / 2.0, kCheck, kCheck);
      icons::paint(p, icons::Icon::check, check, QColor::fromRgba(theme::kGreen));
    }
    QStyleOption option;
    option.initFrom(this);
    if (hasFocus() && (option.state & QStyle::State_KeyboardFocusChange)) {
      theme::paintFocusRing(p, QRectF(rect()), theme::kRadiusControl);
    }
  }

 private:
  // A choice is a picker's row: the root picker lists its roots in these.
  static constexpr int kRowHeight = kPickerRowHeight;
  static constexpr int kPad = 12;
  static constexpr int kGap = 8;
  static constexpr int kCheck = 18;
  int badgeWidth() const {
    if (badge_.isEmpty()) return 0;
    return QFontMetrics(theme::font(10, 600)).horizontalAdvance(badge_) + 12 + kGap;
  }
  QString badge_;
  bool current_;
};

// Refuses every way out but its owner's: Esc, the window's close and a plain reject.
class BusyDialog final : public QDialog {
 public:
  using QDialog::QDialog;
  // Esc and QDialog's handling of close() both end in reject(), so doing nothing here keeps the
  // dialog open. accept() and done() do not pass through it and remain the owner's way to end it.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (event->spontaneous()) {
      event->ignore();
      return;
    }
    QDialog::closeEvent(event);
  }
};

}  // namespace

std::vector<QPushButton*> addDialogChoices(const DialogParts& parts, const std::vector<DialogChoice>& choices) {
  std::vector<QPushButton*> rows;
  auto* list = new QVBoxLayout;
  list->setSpacing(0);
  list->setContentsMargins(-theme::kSpaceS, 0, -theme::kSpaceS, 0);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    auto* row = new DialogChoiceRow(choices[i], parts.dialog);
    // The position in the list is the answer: the third row ends the dialog with kDialogChoiceCode
    // + 2, so reordering the choices changes what a code means to the caller.
    const int code = kDialogChoiceCode + static_cast<int>(i);
    QObject::connect(row, &QPushButton::clicked, parts.dialog, [dialog = parts.dialog, code] { dialog->done(code); });
    list->addWidget(row);
    rows.push_back(row);
  }
  parts.body->addLayout(list);
  return rows;
}

QDialog* makeBusyDialog(QWidget* parent, const QString& title, const QString& text, const char* objectName,
                        QLabel** line) {
  auto* dialog = new BusyDialog(parent);
  // Empty button texts hide both buttons, so the user has nothing to answer with.
  DialogParts d = buildDialog(dialog, {title, QString(), QString(), DialogTone::primary, objectName});
  dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* row = new QHBoxLayout;
  row->setSpacing(theme::kSpaceM);
  row->addWidget(new BusySpinner(theme::kIconSize, dialog), 0, Qt::AlignVCenter);
  auto* label = wordWrapLabel(text, dialog);
  label->setObjectName("busyText");
  row->addWidget(label, 1);
  d.body->addLayout(row);
  if (line) *line = label;
  return dialog;
}

QPushButton* addDialogAction(const DialogParts& parts, const QString& text, const char* name) {
  auto* button = new QPushButton(text, parts.dialog);
  button->setObjectName(name);
  button->setAutoDefault(false);
  theme::setButtonKind(button, theme::ButtonKind::outlined);
  // The footer holds the stretch at 0, cancel at 1 and confirm at 2: a first action goes in at 2,
  // the next at 3, so actions stand left of confirm in the order of the calls. Connecting the
  // click is up to the caller.
  parts.footer->insertWidget(parts.footer->indexOf(parts.confirm), button);
  return button;
}

namespace {

int wrappedLines(const QString& text, const QFont& font, int width) {
  return static_cast<int>(breakIntoLines(text, font, width).size());
}

}  // namespace

// Takes the wanted width, cut to fit the window beneath, but never less than kDialogMinWidth, even
// where the window is narrower.
int dialogMaxWidth(const QWidget* dialog, int wanted) {
  int widest = std::max(kDialogMinWidth, wanted);
  // Over a narrow window the card keeps a margin on either side rather than hanging past it.
  if (const QWidget* over = dialog->parentWidget()) {
    // A dialog over a dialog measures against the window under both.
    const QWidget* window = over->window();
    while (qobject_cast<const QDialog*>(window) && window->parentWidget()) window = window->parentWidget()->window();
    widest = std::min(widest, window->width() - 2 * theme::kSpaceL);
  }
  return std::max(kDialogMinWidth, widest);
}

// Finds the width by halving, which relies on a wider label never needing more lines. Say the
// limits are 200 and 400 and the text takes two lines at 400: if 300 still does, hi becomes 300;
// if 250 then needs three, lo becomes 251; the loop ends where both meet.
int dialogTextWidth(const QString& text, const QFont& font, int cardWidth) {
  const int narrowest = kDialogMinWidth - 2 * theme::kSpaceXXL;
  const int widest = std::clamp(cardWidth, kDialogMinWidth, kDialogMaxWidth) - 2 * theme::kSpaceXXL;
  // The narrowest width that needs no more lines than the widest card: its lines come out even.
  const int lines = wrappedLines(text, font, widest);
  int lo = narrowest;
  int hi = widest;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (wrappedLines(text, font, mid) <= lines) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // A little room for the label's own rounding of glyph advances.
  return std::min(widest, lo + 4);
}

// Call it once the label has its final text and sits in its dialog, whose maximum width is read as
// the card's. ensurePolished() applies the style sheet first, so the font measured is the one
// drawn.
void fitDialogText(QLabel* label) {
  label->ensurePolished();
  label->setFixedWidth(dialogTextWidth(label->text(), label->font(), label->window()->maximumWidth()));
}

// With stayIsMain the texts and names change places, so confirming sits on the left button and
// staying on the filled one. The tone passed is then primary whatever text.tone says, which makes
// staying the answer to Enter.
Future<bool> confirmDialog(QWidget* parent, const ConfirmText& text) {
  DialogParts d = text.stayIsMain ? makeDialog(parent, {text.title, text.confirm, text.cancel, DialogTone::primary,
                                                        text.objectName, text.confirmName, text.cancelName})
                                  : makeDialog(parent, {text.title, text.cancel, text.confirm, text.tone, text.objectName,
                                                        text.cancelName, text.confirmName});
  if (text.stayIsMain) {
    // The left button confirms, the filled right one stays.
    QObject::disconnect(d.cancel, &QPushButton::clicked, d.dialog, nullptr);
    QObject::disconnect(d.confirm, &QPushButton::clicked, d.dialog, nullptr);
    QObject::connect(d.cancel, &QPushButton::clicked, d.dialog, &QDialog::accept);
    QObject::connect(d.confirm, &QPushButton::clicked, d.dialog, &QDialog::reject);
  }
  auto* body = wordWrapLabel(text.text, d.dialog);
  body->setObjectName("confirmText");
  fitDialogText(body);
  d.body->addWidget(body, 0, Qt::AlignLeft);
  return askDialog(d.dialog);
}

}  // namespace vostrel::app
