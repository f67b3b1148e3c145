#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/support/future.h"
#include "app/support/timers.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vostrel::app {

// E-mail and one-time-code form: asks its owner to mail a code, counts down until another may
// be asked for, and hands the trimmed address and code to its owner.
struct EmailOtpFormOptions {
  QString submitLabel;
  std::function<Future<Unit>(const std::string& email, const std::string& code)> onSubmit;
  std::function<Future<std::int64_t>(const std::string& email)> onSendCode;
  std::function<std::string(const CoreError&)> errorText;
  bool enabled = true;
  std::function<void(bool busy)> onBusyChanged;
  Timers* timers = nullptr;
};

class EmailOtpForm final : public QWidget {
  Q_OBJECT
 public:
  EmailOtpForm(EmailOtpFormOptions options, QWidget* parent = nullptr);
  ~EmailOtpForm() override;

  int countdown() const { return countdown_; }
  void sendCode();
  void submit();

 private:
  void startCountdown(std::int64_t seconds);
  void tick();
  void notifyBusy();
  void render();

  EmailOtpFormOptions options_;
  QLineEdit* email_;
  QLineEdit* code_;
  QPushButton* send_;
  QPushButton* submit_;
  QLabel* error_;
  std::unique_ptr<TimerHandle> timer_;
  int countdown_ = 0;
  bool sending_ = false;
  bool submitting_ = false;
  bool lastBusy_ = false;
};

}  // namespace vostrel::app
