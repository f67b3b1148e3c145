#pragma once

#include <QWidget>

#include <functional>

#include "app/support/future.h"

// The terms and privacy consent the root app asks for on a launch without stored consent. It
// ends only through its two buttons.
namespace vostrel::app {

enum class PolicyPage { privacy, terms };

struct ConsentDialogActions {
  // Stores the user's consent.
  std::function<Future<Unit>()> setConsented;
  // Releases the work that waited for consent; answers once all of it has run, in order.
  std::function<Future<Unit>()> markConsented;
  // Shows a policy page above the dialog; the policy screens' issue fills it.
  std::function<void(PolicyPage)> openPolicy;
  // The product's Chinese name, shown in the introduction.
  QString productName = QStringLiteral("沃斯特任务");
};

class PrivacyConsentDialog final {
 public:
  // True when accepted, false on "暂不同意".
  static Future<bool> show(QWidget* parent, ConsentDialogActions actions);
};

}  // namespace vostrel::app
