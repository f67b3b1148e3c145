/*
 * Keeps a one-line text edit and a capsule controller in step, in both directions. A change in the
 * document goes through onContentsChange into the controller; the controller's changed signal runs
 * pullFromController, which writes text, caret, highlighting and the clear button's state back.
 * Both paths and the caret follow-up share syncing_, so that a write made by one does not return
 * as an edit through another. The controller is held by reference and can end before the field.
 */
#include "app/widgets/capsule_text_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QToolButton>

#include "app/core_bridge/app_logger.h"
#include "app/support/text_sync.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {

constexpr int kHeight = 38;
// Half of kHeight, so the ends of the pill are half circles; change the two together.
constexpr int kRadius = 19;
constexpr int kLeadGap = 12;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
constexpr int kClearIcon = 16;
constexpr int kClearPadding = 10;
constexpr int kTrailGap = 4;
constexpr int kTextPixels = 14;
constexpr QRgb kFill = 0xFFF5F5F5;
constexpr QRgb kBorder = 0xFFE0E0E0;
constexpr QRgb kIcon = 0xFF9E9E9E;
constexpr QRgb kText = 0xFF424242;
constexpr QRgb kHint = 0xFF9E9E9E;

const BoundLogger& fieldLogger() {
  static const BoundLogger log = freshLogger();
  return log;
}

}  // namespace

// One line: Enter submits, pasted line breaks become blanks.
class CapsuleLineEdit final : public QPlainTextEdit {
 public:
  CapsuleLineEdit(CapsuleTextField& owner, QWidget* parent) : QPlainTextEdit(parent), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // Returning without the base call keeps the line break out of the document.
      owner_.submit();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (!source->hasText()) return;
    QString text = source->text();
    // The pair goes first: "a\r\nb" becomes "a b", while replacing the single characters first
    // would leave two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    // Inserting through the cursor replaces a selection and raises contentsChange, so a paste
    // reaches the controller the same way as typing.
    textCursor().insertText(text);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The base class moves the caret on a click, so it runs before the position is logged.
    QPlainTextEdit::mouseReleaseEvent(event);
    const auto& c = owner_.controllerForLog();
    fieldLogger().debug("[CapsuleField] tap cursorPos=" + std::to_string(textCursor().position()) +
                        " textLen=" + std::to_string(c.text().size()) + " capsuleCount=" +
                        std::to_string(c.capsules().size()) + " text=\"" + c.text().toStdString() + "\"");
  }

 private:
  CapsuleTextField& owner_;
};

CapsuleTextField::CapsuleTextField(CapsuleTextEditingController& controller, CapsuleTextFieldOptions options,
                                   QWidget* parent)
    : QFrame(parent), controller_(controller), options_(std::move(options)) {
  setObjectName(QStringLiteral("capsuleTextField"));
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kLeadGap, 0, kTrailGap, 0);
  row->setSpacing(0);
  row->addWidget(icons::view(icons::Icon::search, QColor::fromRgba(kIcon), kIconSize, this));
  row->addSpacing(kIconGap);

  edit_ = new CapsuleLineEdit(*this, this);
  edit_->setObjectName(QStringLiteral("capsuleTextEdit"));
  edit_->setFrameShape(QFrame::NoFrame);
  // The box is the field's own: the shared sheet's text-box border and padding would cut the line.
  theme::setBareField(edit_);
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setCursorWidth(1);
  edit_->setPlaceholderText(options_.hint);
  edit_->document()->setDocumentMargin(0);
  edit_->viewport()->setAutoFillBackground(false);
  edit_->setAutoFillBackground(false);
  QFont f = edit_->font();
  f.setPixelSize(kTextPixels);
  edit_->setFont(f);
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Text, QColor::fromRgba(kText));
  pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(kHint));
  pal.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(pal);
  edit_->setFixedHeight(QFontMetrics(f).lineSpacing() + 4);
  row->addWidget(edit_, 1, Qt::AlignVCenter);

  clear_ = new QToolButton(this);
  clear_->setObjectName(QStringLiteral("capsuleClear"));
  clear_->setAutoRaise(true);
  // A click on the button leaves the keyboard focus in the text.
  clear_->setFocusPolicy(Qt::NoFocus);
  clear_->setIconSize(QSize(kClearIcon, kClearIcon));
  // 16 + 2 * 10 = 36 pixels square, which still fits the 38 pixel height of the field.
  clear_->setFixedSize(kClearIcon + 2 * kClearPadding, kClearIcon + 2 * kClearPadding);
  clear_->setText(QStringLiteral("✕"));
  clear_->setToolTip(QStringLiteral("清除"));
  row->addWidget(clear_);
  connect(clear_, &QToolButton::clicked, this, [this] {
    // The button changes no text itself: emptying the controller is up to the callback, and
    // pullFromController then shows the result.
    if (options_.onClear) options_.onClear();
  });

  // Filled in before contentsChange is connected, so the initial text is not reported as a user
  // edit.
  edit_->document()->setPlainText(controller_.text());
  highlighter_ = new RangeHighlighter(edit_->document(), [this] { return controller_.formatRanges(); });
  connect(edit_->document(), &QTextDocument::contentsChange, this, &CapsuleTextField::onContentsChange);
  // The controller's caret follows the field's, so Enter and the field tokens see where it is.
  connect(edit_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    // While an edit is under way the document can be ahead of the controller, and the caret would
    // belong to a text the controller does not have yet. onContentsChange hands over text and
    // caret together in that case.
    if (syncing_ || edit_->toPlainText() != controller_.text()) return;
    const int at = edit_->textCursor().position();
    if (at == controller_.selectionBase()) return;
    syncing_ = true;
    controller_.setValue(controller_.text(), at);
    syncing_ = false;
  });
  controllerConnection_ =
      connect(&controller_, &CapsuleTextEditingController::changed, this, &CapsuleTextField::pullFromController);
  // Sets the first caret, highlighting and button visibility; it needs edit_, highlighter_ and
  // clear_ to exist.
  pullFromController();
}

CapsuleTextField::~CapsuleTextField() {
  // The controller may already be gone: only the connection is touched.
  disconnect(controllerConnection_);
}

QPlainTextEdit* CapsuleTextField::edit() const {
  return edit_;
}

const CapsuleTextEditingController& CapsuleTextField::controllerForLog() const {
  return controller_;
}

void CapsuleTextField::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Runs on each show, so a field hidden and shown again asks for the focus again.
  if (options_.autofocus) edit_->setFocus();
}

void CapsuleTextField::onContentsChange(int position, int, int added) {
  if (syncing_) return;
  const QString text = edit_->toPlainText();
  // Also drops signals that change only formats, such as those a highlighter causes.
  if (text == controller_.text()) return;
  syncing_ = true;
  // The caret goes behind the inserted text: typing "c" after "ab" gives position 2 and added 1,
  // so 3. For a pure deletion added is 0 and the caret stays at the cut.
  controller_.setValue(text, position + added);
  syncing_ = false;
  // Has to follow the release of syncing_, or it would return at once. It brings back whatever the
  // controller made of the text before onChanged reports it.
  pullFromController();
  if (options_.onChanged) options_.onChanged(controller_.text());
}

void CapsuleTextField::pullFromController() {
  if (syncing_) return;
  syncing_ = true;
  replaceChangedRange(*edit_->document(), controller_.text());
  const int caret = controller_.selectionBase();
  // A caret outside the text is not applied. One already in place is left alone, since setPosition
  // would drop a selection that ends there.
  if (caret >= 0 && caret <= controller_.text().size() && edit_->textCursor().position() != caret) {
    QTextCursor c = edit_->textCursor();
    c.setPosition(caret);
    edit_->setTextCursor(c);
  }
  highlighter_->refresh();
  hasText_ = !controller_.text().isEmpty();
  clear_->setVisible(hasText_);
  syncing_ = false;
}

void CapsuleTextField::submit() {
  // Uses the edit's own caret, and runs first so that onSubmitted gets the text as it stands after
  // the capsule changed.
  controller_.breakCapsuleAtCursor(edit_->textCursor().position());
  if (options_.onSubmitted) options_.onSubmitted(controller_.text());
}

void CapsuleTextField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  // Half a pixel inwards, so the one-pixel border falls on whole pixels and is not cut at the
  // edge.
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  p.fillPath(box, QColor::fromRgba(kFill));
  p.strokePath(box, QPen(QColor::fromRgba(kBorder), 1));
}

}  // namespace vostrel::app
