#pragma once

#include <memory>

#include "app/channel/engine.h"
#include "app/startup/startup.h"
#include "app/support/timers.h"

namespace vostrel::app {

// The composition root of the interface library: real clock, platform shim and start-up.
class AppRoot final : public engine::EngineClient {
 public:
  explicit AppRoot(engine::Engine& engine);
  ~AppRoot() override;

  void start();
  Startup& startup() { return *startup_; }

 private:
  QtTimers timers_;
  std::unique_ptr<Startup> startup_;
};

}  // namespace vostrel::app
