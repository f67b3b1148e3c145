/*
 * Builds the confirmation dialogs whose confirm button stays disabled until the shown code has
 * been typed. codeDialog makes the frame with a scrolling content column, each show function adds
 * its own lines and fits the width to the main one, and addCodeRows puts the code input last. The
 * input reports a match or mismatch through a callback that enables or disables the button, and an
 * event filter lets Enter press it. The answer comes back as a future from askDialog.
 */
#include "app/widgets/confirm_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/line_breaks.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
// One holder for the whole program, empty until a source is set; made on first use, so it does not
// depend on the order in which globals are built.
std::function<QString()>& codeSource() {
  static std::function<QString()> source;
  return source;
}
}  // namespace

void setVerificationCodeSource(std::function<QString()> source) { codeSource() = std::move(source); }

QString makeVerificationCode() {
  if (codeSource()) return codeSource()();
  // bounded(900) gives 0 to 899, so the sum is 100 to 999: three digits and no leading zero. A
  // code from a set source is used as it is, and has to be at most three digits from 0 to 9,
  // because changed() lets nothing else through.
  return QString::number(QRandomGenerator::global()->bounded(900) + 100);
}

VerificationCodeInput::VerificationCodeInput(std::function<void(bool)> onMatchChanged, QWidget* parent)
    : QWidget(parent), code_(makeVerificationCode()), onMatchChanged_(std::move(onMatchChanged)) {
  setObjectName("verificationCodeInput");
  setAttribute(Qt::WA_StyledBackground);  // the shared style sheet gives the grey rounded box
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  row->setSpacing(12);
  auto* shown = new QLabel(code_, this);
  shown->setObjectName("verificationCode");
  QFont big = paint::pixelFont(26, 700);
  big.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  shown->setFont(big);
  theme::setTextRole(shown, theme::TextRole::primary);
  row->addWidget(shown);
  field_ = new QLineEdit(this);
  field_->setObjectName("codeInput");
  field_->setPlaceholderText(QStringLiteral("输入验证码"));
  // Only a hint to input methods; changed() does the actual filtering.
  field_->setInputMethodHints(Qt::ImhDigitsOnly);
  row->addWidget(field_, 1);
  connect(field_, &QLineEdit::textChanged, this, &VerificationCodeInput::changed);
}

// Reports the state once on the first show, so the owner has an answer before anything is typed.
// Later shows add no report; from then on changed() does it.
void VerificationCodeInput::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (reportedOnce_) return;
  reportedOnce_ = true;
  if (onMatchChanged_) onMatchChanged_(field_->text() == code_);
}

void VerificationCodeInput::changed(const QString& text) {
  // Digits only, at most three: a pasted text keeps its digits, a fourth digit is refused.
  QString digits;
  for (QChar c : text) {
    // Compares with the plain digits only, so full-width ones are dropped too. "12a34" becomes
    // "123".
    if (c >= '0' && c <= '9' && digits.size() < 3) digits += c;
  }
  if (digits != text) {
    // The field may have become shorter: with "12a34" and the cursor at 5, it moves to 3, the end
    // of "123".
    const int cursor = std::min<int>(field_->cursorPosition(), static_cast<int>(digits.size()));
    // Without the blocker setText would raise textChanged, enter this method again and report the
    // match twice.
    QSignalBlocker quiet(field_);
    field_->setText(digits);
    field_->setCursorPosition(cursor);
  }
  if (onMatchChanged_) onMatchChanged_(digits == code_);
}

namespace {

// Pointers into one dialog, handed between the helpers below; the struct owns none of them.
struct CodeDialog {
  QDialog* dialog;
  QVBoxLayout* content;
  QPushButton* confirm;
};

CodeDialog codeDialog(QWidget* parent, const char* name, const QString& title, const QString& confirmLabel) {
  DialogParts d = makeDialog(parent, {title, QStringLiteral("取消"), confirmLabel, DialogTone::destructive, name,
                                      "dialogCancel", "dialogConfirm"});
  // Stays so until the code input reports a match.
  d.confirm->setEnabled(false);

  auto* scroll = new QScrollArea(d.dialog);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Needs no parent here: setWidget hands it to the scroll area.
  auto* body = new QWidget;
  auto* content = new QVBoxLayout(body);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(theme::kSpaceS);
  scroll->setWidget(body);
  // The scroll area fills its page with the window's colour; on the white card the card shows through.
  scroll->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  // Lets the scroll area's size hint follow its content, so a short dialog stays small and a long
  // task list scrolls.
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  d.body->addWidget(scroll, 1);
  return {d.dialog, content, d.confirm};
}

// Task titles go into these lines: plain text, never Qt's rich-text guess.
QLabel* line(const QString& text, std::optional<theme::TextRole> role, QWidget* parent = nullptr) {
  auto* l = wordWrapLabel(text, parent);
  l->setFont(paint::pixelFont(14));
  // Without a role the label keeps its default colour.
  if (role) theme::setTextRole(l, *role);
  return l;
}

// The card takes the width its main line fits in (no line left with a lone character); the other
// lines wrap within it.
void fitCodeDialog(CodeDialog& d, const QLabel* main) {
  // Read before setFixedWidth, which overwrites the maximum. A second call on the same dialog
  // would therefore be held to the width of the first.
  const int widest = d.dialog->maximumWidth();
  const int text = dialogTextWidth(main->text(), main->font(), widest);
  d.dialog->setFixedWidth(std::clamp(text + 2 * theme::kSpaceXXL, kDialogMinWidth, widest));
}

// Enter in the code's field, or on the focused confirming button, confirms once the code is right
// (the dialog has no default button: a destructive answer is never the one Enter falls to).
class EnterConfirms final : public QObject {
 public:
  // The button is the parent, so the filter lives exactly as long as the button it presses.
  explicit EnterConfirms(QPushButton* confirm) : QObject(confirm), confirm_(confirm) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Enter on the number pad carries the keypad modifier and counts; with Ctrl, Shift or Alt the
    // key goes on to the widget.
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    // Swallowed while the code is wrong, so the key does not travel on to the dialog.
    if (!confirm_->isEnabled()) return true;
    confirm_->click();
    return true;
  }

 private:
  QPushButton* confirm_;
};

void addCodeRows(CodeDialog& d) {
  d.content->addSpacing(4);
  d.content->addWidget(line(QStringLiteral("请输入验证码确认："), std::nullopt));
  auto* confirm = d.confirm;
  // The callback keeps a bare pointer to the button, so input and button have to belong to the
  // same dialog. Clearing or changing a right code disables the button again.
  auto* input = new VerificationCodeInput([confirm](bool matched) { confirm->setEnabled(matched); });
  d.content->addWidget(input);
  auto* enter = new EnterConfirms(confirm);
  // One filter serves both the field and the button.
  input->field()->installEventFilter(enter);
  confirm->installEventFilter(enter);
}

}  // namespace

Future<bool> showBatchDeleteConfirm(QWidget* parent, const BatchDeleteText& text) {
  CodeDialog d = codeDialog(parent, "batchDeleteConfirm", text.title, QStringLiteral("确认删除"));
  auto* count = line(QStringLiteral("将删除 %1 个任务，包括其中 %2 个子任务（级联删除）。")
                         .arg(text.taskCount)
                         .arg(text.subtaskCount),
                     std::nullopt);
  count->setObjectName("deleteCount");
  d.content->addWidget(count);
  // The width follows the count line, not the task rows, so a long title wraps and does not widen
  // the card.
  fitCodeDialog(d, count);
  if (!text.tasksWithSubtasks.empty()) {
    auto* warn = line(QStringLiteral("⚠️ 以下任务含有子任务："), theme::TextRole::warning);
    warn->setObjectName("deleteWarning");
    d.content->addWidget(warn);
    for (const TaskWithChildCount& entry : text.tasksWithSubtasks) {
      auto* row = line(QStringLiteral("•「%1」— 含 %2 个子任务")
                           .arg(QString::fromStdString(entry.task.title()))
                           .arg(entry.childCount),
                       theme::TextRole::danger);
      row->setObjectName("deleteEntry");
      d.content->addWidget(row);
    }
  }
  // Added last, so the code stands below everything it confirms.
  addCodeRows(d);
  return askDialog(d.dialog);
}

Future<bool> showDangerActionConfirm(QWidget* parent, const DangerActionText& text) {
  // Every caller asks for red, which is the danger role of the confirming button.
  CodeDialog d = codeDialog(parent, "dangerActionConfirm", QStringLiteral("警告：") + text.actionLabel,
                            QStringLiteral("确认") + text.actionLabel);
  auto* warn = line(QStringLiteral("⚠️ ") + text.message, theme::TextRole::warning);
  warn->setObjectName("dangerMessage");
  d.content->addWidget(warn);
  fitCodeDialog(d, warn);
  addCodeRows(d);
  return askDialog(d.dialog);
}

}  // namespace vostrel::app
