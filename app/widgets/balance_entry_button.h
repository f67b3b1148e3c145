#pragma once

#include <QAbstractButton>

#include <functional>
#include <memory>
#include <optional>

#include "app/models/assistant.h"
#include "app/support/timers.h"

// The AI balance on the model settings screen: the amount on a pill that opens its history, a
// small spinner while it is asked for, or the red "查询失败 ›" that asks again.
namespace vostrel::app {

struct BalanceEntryState {
  std::optional<DeepSeekBalance> balance;
  bool loading = false;
  std::optional<QString> error;
};

class BalanceEntryButton final : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Look { amount, loading, failed, none };
  static constexpr int kSpinnerSide = 15;

  // A tap opens with a balance and retries after a failure; the spinner turns on `timers` when
  // motion is allowed.
  BalanceEntryButton(BalanceEntryState state, std::function<void()> onOpen, std::function<void()> onRetry,
                     Timers* timers = nullptr, QWidget* parent = nullptr);
  ~BalanceEntryButton() override;

  Look look() const { return look_; }
  int spinnerAngle() const { return angle_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void spin();
  QString label() const;

  Look look_;
  QString amount_;
  Timers* timers_;
  std::unique_ptr<TimerHandle> ticker_;
  int angle_ = 0;
};

}  // namespace vostrel::app
