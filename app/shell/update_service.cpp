/*
 * Sends update checks over a method channel and turns the events that come back into log lines.
 * Both requests use the same channel object and get their results through callbacks; the event
 * handler works apart from them.
 */
#include "app/shell/update_service.h"

#include "app/core_bridge/app_logger.h"

namespace vostrel::app {

UpdateService::UpdateService(channel::Messenger& messenger)
    : channel_(messenger, channel::Side::interface, std::string(channel::kUpdateChannel)) {}

Future<bool> UpdateService::checkForUpdates() {
  Promise<bool> done;
  BoundLogger log = freshLogger();
  // A failed reply becomes false, not a rejected future; its text is kept only in the log.
  channel_.invokeMethod("checkForUpdates", nullptr, [done, log](const channel::Reply& reply) {
    if (reply.ok()) {
      log.info("[Update] checkForUpdates requested");
      done.resolve(true);
    } else {
      log.error("[Update] checkForUpdates FAILED error=" + reply.text() + " stack=null");
      done.resolve(false);
    }
  });
  return done.future();
}

void UpdateService::registerEventHandler() {
  if (registered_) return;
  // The handler goes in before the registration request, so an event sent straight after it finds
  // a receiver.
  channel_.setMethodCallHandler([](const channel::MethodCall& call, channel::ReplyCallback reply) {
    if (call.method == "updateEvent") {
      const auto& args = call.arguments.is_object() ? call.arguments : nlohmann::json::object();
      auto text = [&](const char* key, const char* fallback) {
        // A missing key or a value that is no string gives the fallback: a numeric level is logged
        // as info.
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
      };
      std::string level = text("level", "info");
      std::string message = "[Update] " + text("message", "");
      BoundLogger log = freshLogger();
      if (level == "error") {
        log.error(message);
      } else {
        log.info(message);
      }
    }
    reply(channel::Reply::success());
  });
  registered_ = true;
  channel_.invokeMethod("registerUpdateEventSink", nullptr, [](const channel::Reply& reply) {
    if (!reply.ok()) freshLogger().error("[Update] registerUpdateEventSink FAILED error=" + reply.text());
  });
}

}  // namespace vostrel::app
