#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/channel/plugins.h"
#include "app/root/main_navigation.h"
#include "app/state/state.h"
#include "app/state/sync_client.h"
#include "app/support/timers.h"
#include "app/ui/navigator.h"

class QStackedWidget;

namespace vostrel::app {

class CoreService;

struct SharedSession {
  std::string uuid;
  std::int64_t id = 0;
};

// What the root app is built from; the process-wide pieces belong to the composition root.
struct RootAppDeps {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  // The one-shot start tab and the text shared at a cold start; both are taken.
  std::optional<int>* pendingInitialTab = nullptr;
  std::optional<std::string>* pendingSharedText = nullptr;
  // The screens of the routes and tabs; a missing one shows a placeholder.
  const ScreenRegistry* screens = nullptr;
  MainNavigationHooks hooks;
  std::vector<NavigatorObserver*> observers;
  // The start's "vostrel:" link; handed to the first root app after its first frame.
  engine::AppLinksPlugin* links = nullptr;
  // The core's reading of a "vostrel:" link: {"Route", "Params"}, or null.
  std::function<Future<nlohmann::json>(const std::string& uri)> parseDeepLink;
  // Makes an assistant session that carries `text` as its share card.
  std::function<Future<SharedSession>(const std::string& text)> createShareSession;
  // Every return to the foreground (the balance check).
  std::function<void()> onResumed;
  // Head polling follows the lifecycle; a round runs on return to the foreground while sync is on.
  SyncPoller* poller = nullptr;
  SyncClient* sync = nullptr;
  // Push and pop slide over `timers`; off in tests and pictures.
  bool pageTransitions = false;
  // The consent question when the captured state was no; null when consent was given.
  std::function<void(QWidget* window)> askConsent;
  // Consent was given before the start: analytics starts with the root app.
  std::function<void()> initializeAnalytics;
  // Put around the app once its navigator stands: the shake-feedback wrapper with the ball.
  std::function<void(QWidget* app, Navigator& navigator)> wrap;
  // Puts each main tab's button in pick mode's target; none leaves the buttons bare.
  MainTabWrap wrapTab;
};

// The application of the task screens: a fresh provider container, the navigator whose first
// route is the main navigation screen, deep links and shared text.
class RootApp final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxSharedText = 10000;
  static constexpr std::int64_t kDeepLinkRepeatMs = 2000;

  explicit RootApp(RootAppDeps deps, QWidget* parent = nullptr);
  ~RootApp() override;

  ProviderContainer& container() { return container_; }
  Navigator& navigator() { return *navigator_; }
  MainNavigationModel* mainNavigation() const { return main_; }

  void handleDeepLink(const std::string& uri, bool cold);
  void onLifecycleState(LifecycleState state);
  // The process is ending.
  void detach();
  void handleSharedText(const std::string& text);

 private:
  QWidget* generate(const Route& route);

  RootAppDeps deps_;
  ProviderContainer container_;
  QStackedWidget* stack_ = nullptr;
  std::unique_ptr<Navigator> navigator_;
  QPointer<MainNavigationModel> main_;
  std::optional<std::string> lastLink_;
  std::unique_ptr<TimerHandle> forgetLink_;
};

// A new root app; another database therefore starts with empty state.
std::unique_ptr<RootApp> buildRootApp(RootAppDeps deps, QWidget* parent = nullptr);

}  // namespace vostrel::app
