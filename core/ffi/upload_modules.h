// The Debug and COS modules: they check their parameters, start an upload
// job in the background and answer {"status": "started"} at once; COS also
// reads the upload log back. The outcome of a job arrives as events.
#pragma once

#include <memory>

#include "core/ffi/core.h"
#include "core/ffi/rpc.h"

namespace vostrel::ffi {

[[nodiscard]] std::shared_ptr<Module> NewDebugModule(std::weak_ptr<CoreInstance> core);
[[nodiscard]] std::shared_ptr<Module> NewCosModule(std::weak_ptr<CoreInstance> core);

}  // namespace vostrel::ffi
