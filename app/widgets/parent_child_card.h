#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "app/models/assistant.h"
#include "app/support/future.h"

class QCheckBox;
class QPushButton;

// The assistant's proposal of one parent task with its children: a box per task, then cancel,
// skip or confirm the whole proposal.
namespace vostrel::app {

struct ParentChildResult {
  bool parentChecked = true;
  std::vector<bool> childrenChecked;
};

// The "title" of an action's params; empty when missing.
QString actionTitle(const ChatAction& action);

class ParentChildCard final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::vector<ChatAction> actions;  // the parent first
    bool disabled = false;
    std::function<Future<Unit>(const ParentChildResult&)> onConfirm;
    std::function<void()> onCancel;
    std::function<void()> onSkip;
    // Creations of the reply past the bound of one reply, which the card does not list.
    int leftOut = 0;
  };
  explicit ParentChildCard(Inputs inputs, QWidget* parent = nullptr);
  // A rebuild keeps the marks.
  void setInputs(Inputs inputs);

  bool parentChecked() const { return parentChecked_; }
  const std::vector<bool>& childrenChecked() const { return childrenChecked_; }
  bool submitting() const { return submitting_; }
  bool isDisabled() const { return inputs_.disabled || submitting_; }

  void toggleParent();
  void toggleChild(int index);
  // The confirm button: the failure of `onConfirm` reaches the caller.
  Future<Unit> confirm();
  void cancel();
  void skip();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();
  Inputs inputs_;
  bool parentChecked_ = true;
  std::vector<bool> childrenChecked_;
  bool submitting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QWidget* body_ = nullptr;
};

}  // namespace vostrel::app
