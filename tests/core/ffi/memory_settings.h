// Settings held in a map, for the core's pieces that keep a few values; a write of failKey fails.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/repository/errors.h"
#include "core/service/ports.h"

namespace vostrel::ffi::testing {

class MemorySettings final : public service::SettingStore {
 public:
  base::Result<domain::Setting> GetByKey(const base::Ctx&, std::string_view key) override {
    std::lock_guard lk(mu);
    auto it = values.find(std::string(key));
    if (it == values.end()) return base::Fail(repository::ErrNotFound());
    domain::Setting s;
    s.Key = it->first;
    s.Value = it->second;
    return s;
  }
  base::Status SetValue(const base::Ctx&, std::string_view key, std::string_view value) override {
    std::lock_guard lk(mu);
    if (!failKey.empty() && failKey == key) return base::Fail(base::Error("disk full"));
    values[std::string(key)] = std::string(value);
    return {};
  }
  std::mutex mu;
  std::map<std::string, std::string> values;
  std::string failKey;
};

}  // namespace vostrel::ffi::testing
