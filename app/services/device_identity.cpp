/*
 * Sends the database's folder and the raw id to the core to settle the device id, logs the
 * outcome, then passes the raw id on as the device model.
 */
#include "app/services/device_identity.h"

namespace vostrel::app {

std::string databaseFolder(const std::string& dbPath) {
  auto slash = dbPath.rfind('/');
  // "/a/b.db" gives "/a", while "b.db" and "/b.db" come back whole, so the result is not empty for
  // a path that isn't.
  if (slash == std::string::npos || slash == 0) return dbPath;
  return dbPath.substr(0, slash);
}

Future<Unit> ensureDeviceIdentity(CoreService& core, const std::string& dbPath, const std::string& rawId) {
  Promise<Unit> done;
  TraceContext ctx = TraceContext::create();
  BoundLogger log = AppLogger::fromContext(ctx);
  json params{{"support_dir", databaseFolder(dbPath)}, {"raw_id", rawId}};
  // The core is captured by reference and must outlive the reply.
  core.deviceAPI(ctx, std::move(params)).then([&core, done, log, rawId](const Result<json>& r) {
    if (r) {
      std::string id;
      json fallback = nullptr;
      if (r->is_object()) {
        if (auto d = r->find("device_id"); d != r->end() && d->is_string()) id = d->get<std::string>();
        if (auto f = r->find("fallback"); f != r->end()) fallback = *f;
      }
      log.info("[Device] ensure ok idLen=" + std::to_string(QString::fromStdString(id).size()) +
               " fallback=" + (fallback.is_string() ? fallback.get<std::string>() : fallback.dump()));
    } else {
      log.error("[Device] ensure failed: " + r.error().text());
    }
    // The device model comes from the same platform getter, which is empty here.
    const std::string& model = rawId;
    if (!model.empty()) {
      if (auto m = core.setDeviceModel(model); !m) log.warn("[Device] model failed: " + m.error().text());
    }
    log.info("[Device] model=" + (model.empty() ? std::string("(unavailable)") : model));
    // Resolved after a failure too: errors are only logged, so callers cannot tell them from
    // success.
    done.resolve(Unit{});
  });
  return done.future();
}

}  // namespace vostrel::app
