#pragma once

#include <QFrame>
#include <QPlainTextEdit>

#include <functional>

#include "app/editor/capsule_text_controller.h"

class QToolButton;


namespace vostrel::app {

class RangeHighlighter;

class CapsuleLineEdit;

struct CapsuleTextFieldOptions {
  QString hint;
  std::function<void(const QString&)> onChanged;
  std::function<void(const QString&)> onSubmitted;
  std::function<void()> onClear;
  bool autofocus = false;
};

// The one-line search field of the capsule controller in a pill-shaped box: search icon, the
// text, a clear button while there is text. Enter switches the capsule at the caret off or on,
// then submits.
class CapsuleTextField final : public QFrame {
  Q_OBJECT

 public:
  explicit CapsuleTextField(CapsuleTextEditingController& controller, CapsuleTextFieldOptions options = {},
                            QWidget* parent = nullptr);
  ~CapsuleTextField() override;

  QPlainTextEdit* edit() const;
  QToolButton* clearButton() const { return clear_; }
  void submit();
  const CapsuleTextEditingController& controllerForLog() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void onContentsChange(int position, int removed, int added);
  void pullFromController();

  CapsuleTextEditingController& controller_;
  CapsuleTextFieldOptions options_;
  CapsuleLineEdit* edit_;
  QToolButton* clear_;
  RangeHighlighter* highlighter_;
  bool syncing_ = false;
  QMetaObject::Connection controllerConnection_;
  bool hasText_ = false;
};

}  // namespace vostrel::app
