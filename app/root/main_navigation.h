#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "app/state/state.h"
#include "app/ui/navigator.h"

class QStackedWidget;
class QToolButton;

namespace vostrel::app {

class CoreService;

struct MainTab {
  const char* label;
  const char* route;
  const char* pageId;
  const char* pageTitle;
  const char* controlId;
  const char* controlLabel;
};
inline constexpr std::array<MainTab, 4> kMainTabs{{
    {"面板", "/cockpit", "page-Ck2mP9xQvT4nR7sL", "面板", "ctl-UFtIQ9FjXvXnKVXU", "面板页签"},
    {"任务", "/tasks", "page-Dp4nQ1yRwU5oS8tM", "任务", "ctl-47T4RsBmmy7oYF9I", "任务页签"},
    {"AI助手", "/chat", "page-Eq5oR2zSxV6pT9uN", "AI助手", "ctl-sISuWWJ2aKQR4Na8", "AI助手页签"},
    {"我", "/profile", "page-Fr6pS3aTyW7qU0vO", "我", "ctl-L1KOGtpfunjsfLKH", "我页签"},
}};

// The argument of each tab's route: the root app's provider container, and for "/tasks" the
// callback through which the tasks screen enters (true) and leaves (false) its full-screen mode,
// which hides the tab bar meanwhile.
struct MainTabContext {
  ProviderContainer* container = nullptr;
  std::function<void(bool fullScreen)> setFullScreen;
};

// What the main navigation screen reports to and asks of the rest of the interface.
struct MainNavigationHooks {
  // The navigation log's page entries and exits, by page id.
  std::function<void(const QString& pageId)> enterPage;
  std::function<void(const QString& pageId)> leavePage;
  // The bug report's idea of the current route.
  std::function<void(const QString& route)> setCurrentRoute;
  // Reloads the dashboard's figures (every tap of its tab).
  std::function<void(ProviderContainer&)> invalidateCockpit;
  // The process is ending: the core's crash sentinel is disarmed.
  std::function<void()> disarmSentinel;
};

// The four tabs' state: which one shows, whether the tasks screen hides the bar, and what was
// last reported to the page context.
class MainNavigationModel final : public QObject {
  Q_OBJECT
 public:
  // `initialTab` is the one-shot start tab; it is taken and cleared.
  MainNavigationModel(ProviderContainer& container, CoreService* core, MainNavigationHooks hooks,
                      std::optional<int>& initialTab, QObject* parent = nullptr);

  ProviderContainer& container() const { return container_; }
  int currentIndex() const { return index_; }
  bool tasksFullScreen() const { return tasksFullScreen_; }
  void onTabTapped(int index);
  void setTasksFullScreen(bool on);
  void onDetached();

 signals:
  void changed();

 private:
  void setCurrentTabContext(int index);

  ProviderContainer& container_;
  CoreService* core_;
  MainNavigationHooks hooks_;
  int index_ = 0;
  bool tasksFullScreen_ = false;
  std::optional<QString> lastReported_;
};

// Puts a tab's button into what the bar shows (pick mode's target); `onPicked` opens the tab.
using MainTabWrap = std::function<QWidget*(const MainTab& tab, QWidget* button, std::function<void()> onPicked)>;

// The screen over its model: the four tab screens stacked, all kept alive, and the bottom bar.
// `makeTab` builds a tab's screen from its route, whose argument is its `MainTabContext`.
QWidget* makeMainNavigationScreen(MainNavigationModel* model, const std::function<QWidget*(const Route&)>& makeTab,
                                  QWidget* parent = nullptr, const MainTabWrap& wrapTab = {});

}  // namespace vostrel::app
