#pragma once

#include "app/channel/plugins.h"
#include "app/core_bridge/core_service.h"

namespace vostrel::app {

// Message-box entries written while the core was not running wait in the preference
// "pending_msg_box_v1" (a JSON list of {"kind", "title", "body", "owner_uuid"}).
class PendingMsgBox {
 public:
  static constexpr const char* kPrefKey = "pending_msg_box_v1";

  // Writes each entry to the core; the ones that fail stay queued. Gives the number delivered.
  static Future<int> flush(engine::PreferencesPlugin& prefs, CoreService& core);
};

}  // namespace vostrel::app
