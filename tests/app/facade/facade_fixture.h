#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::testing {

// A started fake core: scripted replies per method and the params each call carried.
class FacadeFixture : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    startCore();
  }

  // The core answers `method` with {"data": data}, replacing what was scripted for it.
  void reply(const std::string& method, const nlohmann::json& data) {
    script(method, {{"reply", {{"data", data}}}});
  }
  void replyError(const std::string& method, const std::string& error, const std::string& code = "RPC_ERROR") {
    script(method, {{"reply", {{"error", error}, {"code", code}}}});
  }
  // Scripts are merged as JSON patches: clear the method first so nothing of the last answer stays.
  void script(const std::string& method, const nlohmann::json& entry) {
    fakeCoreScript({{"methods", {{method, nullptr}}}});
    fakeCoreScript({{"methods", {{method, entry}}}});
  }

  // The params of the last call of `method`; null when there was none.
  nlohmann::json sent(const std::string& method) {
    nlohmann::json last = nullptr;
    for (const auto& e : fakeCoreJournal()) {
      if (e["call"] == "RPCCall" && e["method"] == method) last = e["params"];
    }
    return last;
  }
  int calls(const std::string& method) { return fakeCoreCount("RPCCall:" + method); }

  app::TraceContext ctx = app::TraceContext::create();
};

// The smallest task record the core may send.
inline nlohmann::json taskJson(const std::string& uuid, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json j{{"id", 1}, {"uuid", uuid}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}};
  j.update(extra);
  return j;
}

}  // namespace vostrel::testing
