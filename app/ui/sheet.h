#pragma once

#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>
#include <optional>
#include <vector>

#include "app/support/future.h"
#include "app/ui/theme.h"

class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vostrel::app {
class Navigator;
}

// Modal sheets and dialogs. A sheet dims its window and holds its content in a panel at the
// bottom; the dimmed backdrop and Esc dismiss it unless the options refuse. Dialogs open
// window-modal and answer through a future, never through a nested event loop.
namespace vostrel::app {

struct SheetOptions {
  bool dismissible = true;
  // Asked before a backdrop tap or Esc closes the sheet; false keeps it open.
  std::function<bool()> canDismiss;
  // The panel's share of the window height, at most.
  double maxHeightFactor = 0.9;
  // The widest the panel is drawn, centred; 0 keeps it in the pages' column.
  int maxWidth = 0;
};

class Sheet final : public QWidget {
  Q_OBJECT
 public:
  // Shows `content` (taken over) over `window` and answers what the sheet was closed with.
  static Future<std::any> show(QWidget* window, QWidget* content, SheetOptions options = {});
  // The sheet that holds `widget`, or null.
  static Sheet* of(const QWidget* widget);

  void close(std::any result = {});
  // A backdrop tap or Esc: closes with an empty result unless refused.
  bool tryDismiss();
  QWidget* content() const { return content_; }
  // The navigator of the window the sheet was opened over: pages its content opens go there,
  // and the sheet stands aside while they are on top.
  Navigator* navigator() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Sheet(QWidget* window, QWidget* content, SheetOptions options);
  void place();
  void followRoutes();

  SheetOptions options_;
  QFrame* panel_ = nullptr;
  QWidget* content_ = nullptr;
  Promise<std::any> result_;
  bool closed_ = false;
  QPointer<QObject> navigator_;
  int baseDepth_ = 0;
};

// A sheet that answers a value of one type, or nothing when it was closed without one.
template <class T>
Future<std::optional<T>> showSheetFor(QWidget* window, QWidget* content, SheetOptions options = {}) {
  return Sheet::show(window, content, std::move(options)).map([](const std::any& answer) {
    if (const T* value = std::any_cast<T>(&answer)) return Result<std::optional<T>>(*value);
    return Result<std::optional<T>>(std::nullopt);
  });
}

// Closes the sheet holding `content` with the value, or with nothing.
template <class T>
void closeSheetWith(const QWidget* content, const std::optional<T>& result) {
  Sheet* sheet = Sheet::of(content);
  if (!sheet) return;
  if (result) {
    sheet->close(*result);
  } else {
    sheet->close();
  }
}

// What a dialog's confirming answer does: an ordinary step (filled in the primary colour) or one
// that destroys something (filled in the danger colour).
enum class DialogTone { primary, destructive };

// The narrowest and widest a dialog's card is drawn, in logical pixels; a card that holds a long
// text to read (a policy) may take the wide width.
inline constexpr int kDialogMinWidth = 320;
inline constexpr int kDialogMaxWidth = 480;
inline constexpr int kDialogWideWidth = 640;

// Every picker (tasks, dependencies, teammates, tags and emojis, dates, weeks, roots) is drawn at
// one width, that of a dialog, whatever the window: a list or a calendar stretched across a wide
// window reads as another thing than the same one on a narrow one.
inline constexpr int kPickerWidth = kDialogMaxWidth;
// One row of a picker's list, its divider included: a task with its path line above its title, a
// root, a week, a teammate's card.
inline constexpr int kPickerRowHeight = 52;
// The options a picker's sheet opens with: its width, and its share of the window height.
SheetOptions pickerSheetOptions(double maxHeightFactor = 0.9);

// The one dialog of the interface: a rounded card with a title, a body its maker fills and one
// footer, the secondary answer on the left and the confirming one filled on the right. Without a
// title there is no heading; without a secondary answer the confirming one stands alone, without a
// confirming one the secondary stands alone (outlined), and without either there is no footer.
struct DialogSpec {
  QString title;
  QString cancel;
  QString confirm;
  DialogTone tone = DialogTone::primary;
  const char* objectName = "dialog";
  const char* cancelName = "cancel";
  const char* confirmName = "confirm";
  int maxWidth = kDialogMaxWidth;
};
struct DialogParts {
  QDialog* dialog = nullptr;
  QVBoxLayout* body = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* confirm = nullptr;
  QHBoxLayout* footer = nullptr;
};
DialogParts makeDialog(QWidget* parent, const DialogSpec& spec);
// The same card and footer laid into a dialog made elsewhere (a class of its own), which must have
// no layout yet.
DialogParts buildDialog(QDialog* dialog, const DialogSpec& spec);
// A further answer, outlined, between the secondary and the confirming one.
QPushButton* addDialogAction(const DialogParts& parts, const QString& text, const char* name);
// Gives a dialog's wrapping text its width: a short text stays on one line and a long one wraps
// into even lines, so no line holds a lone character ("是否继续创" over "建？").
void fitDialogText(QLabel* label);
// The width fitDialogText gives a text in `font` on a card at most `cardWidth` wide: a dialog whose
// body has several lines takes the width of its main one.
int dialogTextWidth(const QString& text, const QFont& font, int cardWidth = kDialogMaxWidth);
// The widest `dialog` is drawn: `wanted`, but no wider than the window it opens over allows.
int dialogMaxWidth(const QWidget* dialog, int wanted = kDialogMaxWidth);

// One choice of a dialog that asks the user to pick: a full-width row with an optional "#N"
// badge before its words and a check mark after them on the current one.
struct DialogChoice {
  QString text;
  QString name;
  bool current = false;
  QString badge;
};
// Choosing the row at index i finishes its dialog with kDialogChoiceCode + i.
inline constexpr int kDialogChoiceCode = 100;
// Lays the rows into the dialog's body, in order, and answers them.
std::vector<QPushButton*> addDialogChoices(const DialogParts& parts, const std::vector<DialogChoice>& choices);

// A card for work under way that the user cannot cancel: the app's spinner beside a line of text,
// under the title when there is one, and no answers; Esc and the window's close are refused, and
// its owner finishes it. `line`, when given, receives the text's label.
QDialog* makeBusyDialog(QWidget* parent, const QString& title, const QString& text, const char* objectName,
                        QLabel** line = nullptr);

// A question with two answers; dismissing it counts as the first.
struct ConfirmText {
  QString title;
  QString text;
  QString cancel;
  QString confirm;
  const char* objectName = "confirmDialog";
  DialogTone tone = DialogTone::primary;
  const char* cancelName = "cancel";
  const char* confirmName = "confirm";
  // Staying is the main answer (filled, on the right) and the confirming one the secondary, as a
  // question about throwing edits away asks it.
  bool stayIsMain = false;
};
Future<bool> confirmDialog(QWidget* parent, const ConfirmText& text);

// Gives `dialog` the sheets' shape: no system frame, a surface card with rounded corners.
void roundDialog(QDialog* dialog);

// Opens `dialog` window-modal, as a rounded card over its window dimmed whole; the future answers
// its result code once it finishes. The dialog is deleted afterwards.
Future<int> openDialog(QDialog* dialog);
// Opens it as above and answers whether it was accepted.
Future<bool> askDialog(QDialog* dialog);

}  // namespace vostrel::app
