#pragma once

#include <QDialog>

#include <functional>

#include "app/widgets/dev_actions/dev_actions.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vostrel::app {

// "上传设置": what a debug package holds and the mailbox it is mailed to. Edits a private copy;
// "保存" hands both records to `save`, "取消" leaves everything as it was.
class DebugPackSettingsDialog final : public QDialog {
  Q_OBJECT
 public:
  using Save = std::function<void(const DebugPackConfig&, const EmailConfig&)>;
  DebugPackSettingsDialog(const DebugPackConfig& config, const EmailConfig& email, Save save, QWidget* parent = nullptr);
  const DebugPackConfig& config() const { return cfg_; }
  QPushButton* minus() const { return minus_; }
  QPushButton* plus() const { return plus_; }

 private:
  void syncZips();
  DebugPackConfig cfg_;
  Save save_;
  QLineEdit* email_;
  QLineEdit* code_;
  QLabel* zips_;
  QPushButton* minus_;
  QPushButton* plus_;
};

// Loads both records, then shows the dialog over `context`; settles once it closed.
Future<Unit> showDebugPackSettings(QWidget* context, DevActionEnv& env);

}  // namespace vostrel::app
