#pragma once

#include <QObject>

#include <optional>
#include <string>

namespace vostrel::app {

// The tabs of the desktop shell's window, in tab-index order.
enum class ShellTab { user = 0, settings = 1, about = 2 };

// The process-wide tab request shared by the tray and the shell window: writing it asks the
// window to switch tabs; the window writes it when the user switches by hand.
class ShellTabRequest final : public QObject {
  Q_OBJECT

 public:
  ShellTab value() const { return value_; }
  void set(ShellTab tab) {
    if (tab == value_) return;
    value_ = tab;
    emit changed(tab);
  }

 signals:
  void changed(vostrel::app::ShellTab tab);

 private:
  ShellTab value_ = ShellTab::user;
};

// True for "1", "true" and "yes" (trimmed, any case).
bool shellEnvFlagEnabled(const std::optional<std::string>& value);
// "user", "settings" or "about" (trimmed, any case); anything else gives nothing.
std::optional<ShellTab> shellTabForShowTabEnv(const std::optional<std::string>& value);
// The index of the main tab named "cockpit", "tasks", "chat" or "profile" (trimmed, any case);
// such a name opens the planner's own window on that tab.
std::optional<int> mainTabForShowTabEnv(const std::optional<std::string>& value);

}  // namespace vostrel::app
