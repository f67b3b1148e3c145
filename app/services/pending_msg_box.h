#pragma once

#include <functional>
#include <string>

#include "app/channel/plugins.h"
#include "app/core_bridge/core_service.h"

namespace vostrel::app {

// Message-box entries written while the core was not running wait in the preference
// "pending_msg_box_v1" (a JSON list of {"kind", "title", "body", "owner_uuid"}).
class PendingMsgBox {
 public:
  static constexpr const char* kPrefKey = "pending_msg_box_v1";

  // Delivers one entry (kind, title, body, owner uuid); completes once it is stored.
  using WriteFn = std::function<Future<Unit>(const std::string& kind, const std::string& title,
                                             const std::string& body, const std::string& ownerUuid)>;
  // The core's message box, under a fresh trace id.
  static WriteFn defaultWrite(CoreService& core);

  // Writes each entry to the core; the ones that fail stay queued. Gives the number delivered.
  static Future<int> flush(engine::PreferencesPlugin& prefs, CoreService& core);
  static Future<int> flush(engine::PreferencesPlugin& prefs, WriteFn write);
};

}  // namespace vostrel::app
