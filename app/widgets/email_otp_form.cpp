/*
 * Runs two independent requests, mailing a code and submitting it, over one shared error line.
 * Each checks its input, sets its flag, tells the owner it is busy, calls the owner's callback and
 * undoes the flag when the future resolves. The button texts and enabled states are derived in
 * render() from the flags and the countdown, so a change of state shows only after render() runs.
 * A mailed code also starts a countdown that steps once a second.
 */
#include "app/widgets/email_otp_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
std::string trimmed(const QString& s) {
  return s.trimmed().toStdString();
}
// Both fields stand as tall as the code button beside the second one.
constexpr int kFieldHeight = 48;
}  // namespace

EmailOtpForm::EmailOtpForm(EmailOtpFormOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName("emailOtpForm");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(theme::kSpaceM);
  email_ = new QLineEdit(this);
  email_->setObjectName("email");
  email_->setPlaceholderText(QStringLiteral("邮箱"));
  email_->setFixedHeight(kFieldHeight);
  // Typed text reads larger than the 12-point notes around the form.
  email_->setFont(theme::font(13));
  column->addWidget(email_);
  auto* row = new QHBoxLayout;
  code_ = new QLineEdit(this);
  code_->setObjectName("code");
  code_->setPlaceholderText(QStringLiteral("验证码"));
  code_->setInputMethodHints(Qt::ImhDigitsOnly);
  code_->setFixedHeight(kFieldHeight);
  code_->setFont(theme::font(13));
  send_ = new QPushButton(this);
  send_->setObjectName("sendCode");
  send_->setFixedSize(120, kFieldHeight);
  row->addWidget(code_, 1);
  row->addSpacing(12);
  row->addWidget(send_);
  column->addLayout(row);
  error_ = plainLabel({}, this);
  error_->setObjectName("formError");
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #E64340;"));
  error_->setFont(theme::font(13));
  column->addWidget(error_);
  submit_ = new QPushButton(options_.submitLabel, this);
  submit_->setObjectName("submit");
  submit_->setDefault(true);
  submit_->setFixedHeight(kFieldHeight);
  column->addWidget(submit_);
  connect(send_, &QPushButton::clicked, this, &EmailOtpForm::sendCode);
  connect(submit_, &QPushButton::clicked, this, &EmailOtpForm::submit);
  render();
}

EmailOtpForm::~EmailOtpForm() = default;

// The send button has three faces: "…" during the request, the seconds left during the countdown,
// else the plain caption. Only the last can be clicked, and only if the form is enabled.
void EmailOtpForm::render() {
  send_->setText(sending_ ? QStringLiteral("…")
                 : countdown_ < 1 ? QStringLiteral("获取验证码")
                                  : QStringLiteral("%1 秒后重发").arg(countdown_));
  send_->setEnabled(options_.enabled && !sending_ && countdown_ <= 0);
  submit_->setText(submitting_ ? QStringLiteral("…") : options_.submitLabel);
  submit_->setEnabled(options_.enabled && !submitting_);
  // A hidden label takes no room in the column, so an empty error leaves no gap.
  error_->setVisible(!error_->text().isEmpty());
}

// Reports only changes of the combined state. If a submit starts during a send, the owner hears
// true once, and false only after both have ended.
void EmailOtpForm::notifyBusy() {
  const bool busy = sending_ || submitting_;
  if (busy == lastBusy_) return;
  lastBusy_ = busy;
  if (options_.onBusyChanged) options_.onBusyChanged(busy);
}

void EmailOtpForm::sendCode() {
  const QString typed = email_->text();
  if (typed.trimmed().isEmpty()) {
    error_->setText(QStringLiteral("请输入邮箱"));
    render();
    return;
  }
  sending_ = true;
  error_->clear();
  notifyBusy();
  render();
  // The form may be destroyed before the answer comes; the guarded pointer then reads null and the
  // callback leaves without touching it.
  QPointer<EmailOtpForm> self(this);
  options_.onSendCode(trimmed(typed)).then([self](const Result<std::int64_t>& seconds) {
    if (!self) return;
    if (seconds) {
      // The callback's value is the number of seconds to wait, and the render() below shows it.
      self->startCountdown(*seconds);
    } else {
      freshLogger().error("[EMAIL_OTP] send code failed: " + seconds.error().text());
      self->error_->setText(QString::fromStdString(self->options_.errorText(seconds.error())));
    }
    // Cleared on success and failure alike, or the button would stay disabled.
    self->sending_ = false;
    self->notifyBusy();
    self->render();
  });
}

void EmailOtpForm::submit() {
  const QString typed = email_->text();
  const std::string code = trimmed(code_->text());
  if (typed.trimmed().isEmpty()) {
    error_->setText(QStringLiteral("请输入邮箱"));
    render();
    return;
  }
  // The address is checked first, so with both fields empty the error asks for the e-mail.
  if (code.empty()) {
    error_->setText(QStringLiteral("请输入验证码"));
    render();
    return;
  }
  submitting_ = true;
  error_->clear();
  notifyBusy();
  render();
  QPointer<EmailOtpForm> self(this);
  options_.onSubmit(trimmed(typed), code).then([self](const Result<Unit>& r) {
    if (!self) return;
    // On success the form only leaves its busy state and keeps both fields as typed; the rest is
    // up to the owner's callback.
    if (!r) {
      freshLogger().error("[EMAIL_OTP] submit failed: " + r.error().text());
      self->error_->setText(QString::fromStdString(self->options_.errorText(r.error())));
    }
    self->submitting_ = false;
    self->notifyBusy();
    self->render();
  });
}

// Replaces a countdown still running. Zero or fewer seconds start no timer, so the next render()
// offers the button again.
void EmailOtpForm::startCountdown(std::int64_t seconds) {
  timer_.reset();
  countdown_ = static_cast<int>(seconds);
  if (countdown_ > 0 && options_.timers) timer_ = options_.timers->start(1000, [this] { tick(); });
}

// Each tick arms the next while seconds remain. From 2 it shows 1 and arms again; at 0 it arms
// nothing and render() enables the button.
void EmailOtpForm::tick() {
  --countdown_;
  timer_.reset();
  if (countdown_ > 0) timer_ = options_.timers->start(1000, [this] { tick(); });
  render();
}

}  // namespace vostrel::app
