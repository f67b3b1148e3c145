// The RPC boundary: the input is a whole envelope handed to RPCCall on a core
// started on a database of its own and never signed in, so every registered
// method is reachable with any params.
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(rpc) {
  (void)vostrel::fuzz::CallCore(std::string(vostrel::fuzz::AsText(data, size)));
  return 0;
}

VOSTREL_FUZZ_FINISH(rpc) {
  vostrel::fuzz::CloseCore();
}
