#pragma once

#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/channel/plugins.h"

namespace vostrel::app {

// The planner's own window, holding the root app with the four main tabs beside the desktop
// shell's small window. It opens at 1100 × 720 the first time, can be resized, and remembers
// its size in the device-local preferences. The shell drives it as it drives its own window.
class TabsWindow final : public engine::WindowManagerPlugin {
 public:
  static constexpr QSize kDefaultSize{1100, 720};
  static constexpr const char* kWidthKey = "tabs_window_width";
  static constexpr const char* kHeightKey = "tabs_window_height";

  // `prefs` may be null: the size is then not kept.
  explicit TabsWindow(engine::PreferencesPlugin* prefs);
  ~TabsWindow() override;

  // Puts the window's content in place, replacing the one before.
  void setView(std::unique_ptr<QWidget> view);
  QWidget* view() const { return view_; }
  QWidget* widget() const;

  void ensureInitialized() override {}
  void waitUntilReadyToShow(const engine::WindowOptions& options, std::function<void()> ready) override;
  void setPreventClose(bool prevent) override { preventClose_ = prevent; }
  void show() override;
  void hide() override;
  void focus() override;
  void restore() override;
  bool isMinimized() const override;
  bool isVisible() const override;
  void destroy() override;
  void addListener(engine::WindowListener* listener) override { listeners_.push_back(listener); }
  void removeListener(engine::WindowListener* listener) override { std::erase(listeners_, listener); }

 private:
  class Frame;
  // The close button: reported while closing is prevented, else the window just hides.
  bool closeRequested();
  void keepSize();

  engine::PreferencesPlugin* prefs_;
  std::unique_ptr<Frame> frame_;
  QWidget* view_ = nullptr;
  bool preventClose_ = false;
  bool destroyed_ = false;
  std::vector<engine::WindowListener*> listeners_;
};

}  // namespace vostrel::app
