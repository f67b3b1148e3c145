#pragma once

#include <QColor>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/models/task.h"
#include "app/support/future.h"
#include "app/ui/theme.h"

class QLineEdit;
class QPushButton;

// Destructive actions are confirmed by typing a random three-digit code shown in the dialog.
namespace vostrel::app {

// A code from 100 to 999, drawn afresh for every dialog and kept nowhere.
QString makeVerificationCode();
// Replaces where the codes come from (pictures need the same code every run); empty restores the random one.
void setVerificationCodeSource(std::function<QString()> source);

class VerificationCodeInput final : public QWidget {
  Q_OBJECT
 public:
  explicit VerificationCodeInput(std::function<void(bool matched)> onMatchChanged, QWidget* parent = nullptr);
  const QString& code() const { return code_; }
  QLineEdit* field() const { return field_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void changed(const QString& text);

  QString code_;
  QLineEdit* field_;
  std::function<void(bool)> onMatchChanged_;
  bool reportedOnce_ = false;
};

struct BatchDeleteText {
  std::int64_t taskCount = 0;
  std::int64_t subtaskCount = 0;
  std::vector<TaskWithChildCount> tasksWithSubtasks;
  QString title;
};

struct DangerActionText {
  QString message;
  QString actionLabel;
  QColor color = QColor::fromRgba(theme::kDanger);
};

// Both answer true only through their confirm button; every other way out answers false.
Future<bool> showBatchDeleteConfirm(QWidget* parent, const BatchDeleteText& text);
Future<bool> showDangerActionConfirm(QWidget* parent, const DangerActionText& text);

}  // namespace vostrel::app
