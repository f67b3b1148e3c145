/*
 * Keeps, per uuid, the display number a cloud push reported and whether the item is still waiting
 * for one. Watching or scheduling an item starts a wait; a push result, an explicit resolve or a
 * timer ends it. Two counters publish this: revision_ tells of changed numbers or waits, tick_ of
 * the delays after scheduling and of results that carry assigned items. The single object has to
 * be made before it is asked for, and install connects it to the push event.
 */
#include "app/sync/cloud_number_watch.h"

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/trace_context.h"

namespace vostrel::app {

namespace {
std::unique_ptr<CloudNumbers>& numbersSlot() {
  static std::unique_ptr<CloudNumbers> s;
  return s;
}

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A "uuid" that is text, none when absent or null; any other type stops the handling.
std::optional<std::string> uuidOf(const nlohmann::json& item) {
  auto it = item.find("uuid");
  if (it == item.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ParseError("uuid is not a text");
  return it->get<std::string>();
}
std::optional<std::int64_t> integerOf(const nlohmann::json& item, const char* key) {
  auto it = item.find(key);
  // A fraction or a number written as text counts as absent, unlike a uuid of the wrong type,
  // which throws.
  if (it == item.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}
std::vector<nlohmann::json> listOf(const nlohmann::json& p, const char* key, bool objects) {
  std::vector<nlohmann::json> out;
  auto it = p.find(key);
  if (it == p.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    // Elements of another type are skipped silently, so callers may read each one without checking
    // its type.
    if (objects ? e.is_object() : e.is_string()) out.push_back(e);
  }
  return out;
}
}  // namespace

CloudNumbers& CloudNumbers::make(Timers& timers) {
  // Later calls return the first object and ignore the timers they pass.
  if (!numbersSlot()) numbersSlot().reset(new CloudNumbers(timers));
  return *numbersSlot();
}
// Needs an earlier make; exists tells whether there was one.
CloudNumbers& CloudNumbers::instance() { return *numbersSlot(); }
bool CloudNumbers::exists() { return numbersSlot() != nullptr; }
void CloudNumbers::resetForTest() { numbersSlot().reset(); }

void CloudNumbers::install(EventBridge& events) {
  // A second registration would handle each push result twice.
  if (installed_) return;
  installed_ = true;
  events.on("cloud_push_result", [this](const std::string&, const nlohmann::json& p) { onPushResult(p); });
}

void CloudNumbers::later(std::int64_t ms, std::function<void()> step) {
  const std::uint64_t id = nextTimer_++;
  // The handle is stored after start returns, so start must not run the callback before returning.
  timers_pending_[id] = timers_.start(ms, [this, id, step = std::move(step)] {
    // The entry leaves the map before `step` runs, so `step` may add timers of its own; `keep`
    // holds the handle until the callback is over.
    auto keep = std::move(timers_pending_[id]);
    timers_pending_.erase(id);
    step();
  });
}

void CloudNumbers::watch(const std::string& uuid) {
  // An item already waiting keeps its first deadline and raises no revision.
  if (!waiting_.insert(uuid).second) return;
  revision_.set(revision_.value() + 1);
  later(kWaitMs, [this, uuid] {
    // Nothing is erased when a result or resolve ended the wait first, and then no change is told.
    if (waiting_.erase(uuid) > 0) revision_.set(revision_.value() + 1);
  });
}

void CloudNumbers::schedule(const std::string& uuid) {
  later(1500, [this] { tick_.set(tick_.value() + 1); });
  later(5000, [this] { tick_.set(tick_.value() + 1); });
  watch(uuid);
}

void CloudNumbers::remember(const std::string& uuid, std::int64_t displayId, bool didOffline) {
  auto it = received_.find(uuid);
  // Repeating known values stays quiet. The wait is left alone here; resolve ends it.
  if (it != received_.end() && it->second.displayId == displayId && it->second.didOffline == didOffline) return;
  received_[uuid] = Received{displayId, didOffline};
  revision_.set(revision_.value() + 1);
}

void CloudNumbers::resolve(const std::string& uuid) {
  if (waiting_.erase(uuid) > 0) revision_.set(revision_.value() + 1);
}

std::optional<std::int64_t> CloudNumbers::receivedDisplayId(const std::string& uuid) const {
  auto it = received_.find(uuid);
  if (it == received_.end()) return std::nullopt;
  return it->second.displayId;
}
bool CloudNumbers::receivedDidOffline(const std::string& uuid) const {
  auto it = received_.find(uuid);
  return it != received_.end() && it->second.didOffline;
}

void CloudNumbers::onPushResult(const nlohmann::json& payload) {
  bool changed = false;
  try {
    if (!payload.is_object()) throw ParseError("payload is not an object");
    auto accepted = listOf(payload, "accepted", true);
    auto offline = listOf(payload, "offline_assigned", true);
    auto rejected = listOf(payload, "rejected", true);
    auto attempted = listOf(payload, "attempted", false);
    std::optional<std::string> error;
    if (auto e = payload.find("error"); e != payload.end() && e->is_string()) error = e->get<std::string>();

    for (const auto& item : accepted) {
      auto uuid = uuidOf(item);
      if (!uuid) continue;
      if (auto n = integerOf(item, "display_id")) {
        auto it = received_.find(*uuid);
        // Acceptance also clears the offline mark: an offline 12 followed by an accepted 12 is a
        // change although the number is the same.
        if (it == received_.end() || it->second.displayId != *n || it->second.didOffline) {
          received_[*uuid] = Received{*n, false};
          changed = true;
        }
      }
      // Acceptance ends the wait even without a number.
      if (waiting_.erase(*uuid) > 0) changed = true;
    }
    for (const auto& item : offline) {
      auto uuid = uuidOf(item);
      if (!uuid) continue;
      auto n = integerOf(item, "display_id");
      // Unlike an accepted item, one without a number is passed over here with its wait untouched.
      if (!n) continue;
      auto it = received_.find(*uuid);
      if (it == received_.end() || it->second.displayId != *n || !it->second.didOffline) {
        received_[*uuid] = Received{*n, true};
        changed = true;
      }
      if (waiting_.erase(*uuid) > 0) changed = true;
    }
    for (const auto& item : rejected) {
      if (auto uuid = uuidOf(item); uuid && waiting_.erase(*uuid) > 0) changed = true;
    }
    for (const auto& item : attempted) {
      // An item the push tried waits no longer, whether or not it came back with a number.
      if (waiting_.erase(item.get<std::string>()) > 0) changed = true;
    }
    // An error with no attempted items does not say whom it concerns, so every wait ends instead
    // of running to its timeout.
    if (error && !error->empty() && attempted.empty() && !waiting_.empty()) {
      waiting_.clear();
      changed = true;
    }
    // Raised even when the numbers were already known.
    if (!accepted.empty() || !offline.empty()) tick_.set(tick_.value() + 1);
  } catch (const std::exception& e) {
    AppLogger::fromContext(TraceContext::create())
        .error(std::string("[CloudNumberWatch] cloud_push_result parse failed: ") + e.what());
    return;
  }
  // One step for the whole payload, however many items changed.
  if (changed) revision_.set(revision_.value() + 1);
}

}  // namespace vostrel::app
