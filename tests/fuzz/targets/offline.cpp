// A database file brought in from outside (an offline database, a backup):
// the core's inspection of it, and a restore's estimate, which plans the whole
// merge without writing.
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(offline) {
  const std::string path = vostrel::fuzz::WriteInput("source.db", data, size);
  using Json = nlohmann::json;
  const Json inspect = {{"module", "System"}, {"method", "InspectDB"}, {"params", {{"db_path", path}}}};
  (void)vostrel::fuzz::CallCore(inspect.dump());
  // Either side leads by the input's length, so that both stay reachable at the cost of one plan.
  const char* side = size % 2 ? "cloud" : "local";
  const Json estimate = {{"module", "Sync"},
                         {"method", "RestoreEstimate"},
                         {"params", {{"offline_db_path", path}, {"primary_side", side}}}};
  (void)vostrel::fuzz::CallCore(estimate.dump());
  return 0;
}

VOSTREL_FUZZ_FINISH(offline) {
  vostrel::fuzz::CloseCore();
}
