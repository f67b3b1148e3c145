#include "app/app_root.h"

// The one symbol the library exports: the runner calls it once its window and plug-ins exist.
extern "C" __attribute__((visibility("default"))) void VostrelAppMain(vostrel::engine::Engine* engine) {
  auto root = std::make_unique<vostrel::app::AppRoot>(*engine);
  vostrel::app::AppRoot* started = root.get();
  engine->adoptClient(std::move(root));
  started->start();
}
