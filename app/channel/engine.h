#pragma once

#include <QWidget>

#include <memory>

#include "app/channel/channel.h"
#include "app/channel/plugins.h"
#include "app/channel/visibility.h"

// What the runner offers the interface library it loads: the channels, the platform plug-ins,
// the view slot of the main window and the end of the process.
namespace vostrel::engine {

// Whatever the interface keeps alive for the life of the process; the runner drops it after
// the event loop ended and the view is gone.
class VOSTREL_SHARED_TYPE EngineClient {
 public:
  virtual ~EngineClient() = default;
};

class VOSTREL_SHARED_TYPE Engine {
 public:
  virtual ~Engine() = default;
  virtual channel::Messenger& messenger() = 0;
  virtual PluginRegistry& plugins() = 0;
  // Puts the interface's root view into the main window, replacing the one before.
  virtual void setView(std::unique_ptr<QWidget> view) = 0;
  virtual QWidget* view() const = 0;
  // Ends the process with `code` once the current event has been handled.
  virtual void quit(int code) = 0;
  virtual void adoptClient(std::unique_ptr<EngineClient> client) = 0;
};

}  // namespace vostrel::engine

// The one entry point of the interface library, found by name after loading it.
extern "C" {
using VostrelAppMainFn = void (*)(vostrel::engine::Engine* engine);
}
inline constexpr const char* kVostrelAppMainSymbol = "VostrelAppMain";
