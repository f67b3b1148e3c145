/*
 * Serves settings from a cached copy of the core's, reloaded when the generation number moves. A
 * get passes through awaitPrimed, which joins or starts a load and goes round again until the
 * loaded generation is the current one or a load fails. The callbacks capture a plain `this`, so
 * the store has to outlive its pending calls.
 */
#include "app/state/settings_store.h"

#include "app/core_bridge/system_facade.h"

namespace vostrel::app {

Future<std::map<std::string, std::string>> CoreSettingsBackend::fetchAll() {
  return SystemFacade(core_).getAllSettings(TraceContext::create());
}

Future<std::optional<std::string>> CoreSettingsBackend::fetchOne(const std::string& key) {
  return core_.getSetting(TraceContext::create(), key);
}

Future<Unit> CoreSettingsBackend::put(const std::string& key, const std::string& value) {
  return core_.setSetting(TraceContext::create(), key, value);
}

SharedFuture<Unit> SettingsStore::prime(int generation) {
  Promise<Unit> done;
  SharedFuture<Unit> shared(done.future());
  backend_.fetchAll().then([this, generation, done](const Result<std::map<std::string, std::string>>& all) {
    priming_.reset();
    if (!all) {
      done.reject(all.error());
      return;
    }
    // Emptied only after a successful load, which also drops keys cached as unset.
    cache_.clear();
    for (const auto& [k, v] : *all) cache_[k] = v;
    primed_ = true;
    // The generation the load began with, not the present one: if it began at 3 and the number is
    // now 4, awaitPrimed sees the mismatch and loads again.
    primedGeneration_ = generation;
    done.resolve(Unit{});
  });
  return shared;
}

void SettingsStore::awaitPrimed(Promise<Unit> done) {
  const int g = generation_();
  if (primed_ && primedGeneration_ == g) {
    done.resolve(Unit{});
    return;
  }
  // Callers that arrive during a load share it instead of starting their own.
  if (!priming_) priming_ = prime(g);
  // Another round after the load: the generation may have moved while it ran.
  priming_->then([this, done](const Result<Unit>& r) {
    if (!r) {
      done.reject(r.error());
      return;
    }
    awaitPrimed(done);
  });
}

Future<Unit> SettingsStore::ensurePrimed() {
  Promise<Unit> done;
  awaitPrimed(done);
  return done.future();
}

Future<std::optional<std::string>> SettingsStore::get(const std::string& key) {
  Promise<std::optional<std::string>> out;
  ensurePrimed().then([this, key, out](const Result<Unit>& primed) {
    if (!primed) {
      out.reject(primed.error());
      return;
    }
    // An entry holding nullopt is a hit too, so a key known to be unset is not fetched again
    // before the next load.
    if (auto it = cache_.find(key); it != cache_.end()) {
      out.resolve(it->second);
      return;
    }
    backend_.fetchOne(key).then([this, key, out](const Result<std::optional<std::string>>& one) {
      if (!one) {
        out.reject(one.error());
        return;
      }
      cache_[key] = *one;
      out.resolve(*one);
    });
  });
  return out.future();
}

// Does not wait for a load; a value cached before the first one is replaced by what that load
// brings.
Future<Unit> SettingsStore::set(const std::string& key, const std::string& value) {
  return backend_.put(key, value).map([this, key, value](const Unit&) -> Result<Unit> {
    cache_[key] = value;
    return ok();
  });
}

}  // namespace vostrel::app
