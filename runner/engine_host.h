#pragma once

#include <memory>

#include "app/channel/engine.h"
#include "runner/main_window.h"

namespace vostrel::runner {

// The runner's side of the interface embedding: channels, plug-ins and the main window's view.
class EngineHost final : public engine::Engine {
 public:
  explicit EngineHost(MainWindow& window);
  ~EngineHost() override;

  channel::Messenger& messenger() override { return messenger_; }
  engine::PluginRegistry& plugins() override { return plugins_; }
  void setView(std::unique_ptr<QWidget> view) override;
  QWidget* view() const override { return window_.engineView(); }
  void quit(int code) override;
  void adoptClient(std::unique_ptr<engine::EngineClient> client) override;

  // True once the interface library took over.
  bool hasClient() const { return client_ != nullptr; }
  // True once the interface asked to end the loop (its exit ran, or it never started the core).
  bool quitAsked() const { return quitAsked_; }
  // Tears the interface down: its view first, then what it kept alive.
  void shutdown();

 private:
  MainWindow& window_;
  channel::Messenger messenger_;
  engine::PluginRegistry plugins_;
  std::unique_ptr<engine::EngineClient> client_;
  bool quitAsked_ = false;
};

}  // namespace vostrel::runner
