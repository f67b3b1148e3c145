#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/support/future.h"

namespace vostrel::app {

class CoreService;

// The three core operations the settings cache sits on.
class SettingsBackend {
 public:
  virtual ~SettingsBackend() = default;
  virtual Future<std::map<std::string, std::string>> fetchAll() = 0;
  virtual Future<std::optional<std::string>> fetchOne(const std::string& key) = 0;
  virtual Future<Unit> put(const std::string& key, const std::string& value) = 0;
};

// The backend over CoreService; each call gets a fresh trace context.
class CoreSettingsBackend final : public SettingsBackend {
 public:
  explicit CoreSettingsBackend(CoreService& core) : core_(core) {}
  Future<std::map<std::string, std::string>> fetchAll() override;
  Future<std::optional<std::string>> fetchOne(const std::string& key) override;
  Future<Unit> put(const std::string& key, const std::string& value) override;

 private:
  CoreService& core_;
};

// One in-memory copy of the core's settings: loaded whole once per settings generation, read from
// memory after that (an unset key is cached as unset), written through the core before the copy.
// It knows no key. Failures reach the caller unchanged; the store retries nothing.
class SettingsStore {
 public:
  using Generation = std::function<int()>;
  SettingsStore(SettingsBackend& backend, Generation generation)
      : backend_(backend), generation_(std::move(generation)) {}

  Future<std::optional<std::string>> get(const std::string& key);
  Future<Unit> set(const std::string& key, const std::string& value);

  // The two operations as values, for views that take a replaceable reader and writer.
  using Reader = std::function<Future<std::optional<std::string>>(const std::string&)>;
  using Writer = std::function<Future<Unit>(const std::string&, const std::string&)>;
  Reader reader() {
    return [this](const std::string& key) { return get(key); };
  }
  Writer writer() {
    return [this](const std::string& key, const std::string& value) { return set(key, value); };
  }

  bool primed() const { return primed_; }
  int primedGeneration() const { return primedGeneration_; }

 private:
  Future<Unit> ensurePrimed();
  void awaitPrimed(Promise<Unit> done);
  SharedFuture<Unit> prime(int generation);

  SettingsBackend& backend_;
  Generation generation_;
  std::map<std::string, std::optional<std::string>> cache_;
  bool primed_ = false;
  int primedGeneration_ = -1;
  std::optional<SharedFuture<Unit>> priming_;
};

}  // namespace vostrel::app
