#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/models/assistant.h"

// The balance beside the key on the model settings screen. The dashboard's entry button and
// its history screen are wired by start-up; until then a plain entry stands in, and the amount
// opens nothing.
namespace vostrel::app {

struct BalanceEntryInputs {
  std::optional<DeepSeekBalance> balance;
  bool loading = false;
  std::optional<std::string> error;
  std::function<void()> onOpen;
  std::function<void()> onRetry;
};

struct BalanceViews {
  // The dashboard's `BalanceEntryButton`; none uses `plainBalanceEntry`.
  std::function<QWidget*(const BalanceEntryInputs&)> entry;
  // Pushes the "AI 余额" history screen as a tracked page, not waited for.
  std::function<void(QWidget* from)> openHistory;
};

// The amount and " ›" on a pill, a small spinner while loading, the red "查询失败 ›" that
// retries, or nothing.
QWidget* plainBalanceEntry(const BalanceEntryInputs& inputs);

}  // namespace vostrel::app
