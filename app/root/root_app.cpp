/*
 * Builds the application's top widget: a stack of routes run by a navigator, with the main
 * navigation screen at the bottom. Work from outside (the start's link, shared text, lifecycle
 * changes) enters through the handlers here and ends in a pushed route, a tab switch or a call to
 * a dependency. Start-up work that needs a visible window waits for the first show. Parsing a link
 * and creating a session answer later, so their callbacks hold the widget through a QPointer and
 * check it before use. Many dependencies are optional and tested before they are called.
 */
#include "app/root/root_app.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "app/core_bridge/app_logger.h"
#include "app/state/page_context.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
// "After the next frame": a zero-delay post on the event loop.
template <class F>
void afterFrame(QObject* context, F f) {
  // With `context` given, Qt drops the call if that object is destroyed before the timer fires.
  QTimer::singleShot(0, context, std::move(f));
}

// "After the first frame" of a widget not shown yet: after the next frame from its first show on.
class FirstShow final : public QObject {
 public:
  // Being a child of the watched widget, the filter goes with it if the widget is never shown.
  FirstShow(QWidget* watched, std::function<void()> run) : QObject(watched), run_(std::move(run)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && run_) {
      watched->removeEventFilter(this);
      // The context is the widget and not this object, which is about to be deleted and would take
      // the pending call with it. Emptying `run_` keeps a further show event from running it
      // twice.
      afterFrame(watched, std::exchange(run_, nullptr));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> run_;
};

template <class F>
void afterFirstShow(QWidget* widget, F f) {
  // A widget already on screen may send no further show event, so waiting for one could mean
  // waiting for good.
  if (widget->isVisible()) {
    afterFrame(widget, std::move(f));
  } else {
    new FirstShow(widget, std::move(f));
  }
}

// A main tab whose screen has not landed yet: its name and a short note, centred.
QWidget* tabPlaceholder(const Route& tab) {
  QString title = tab.name;
  // "/tasks" is shown under its tab's label; a name that matches no tab stays as the title.
  for (const MainTab& t : kMainTabs) {
    if (tab.name == QString::fromUtf8(t.route)) title = QString::fromUtf8(t.label);
  }
  auto* page = new QWidget;
  page->setObjectName("placeholder-" + tab.name);
  auto* column = new QVBoxLayout(page);
  column->addStretch();
  auto* name = new QLabel(title, page);
  name->setObjectName("placeholderTitle");
  name->setFont(theme::font(theme::Type::headline, 600));
  name->setAlignment(Qt::AlignCenter);
  column->addWidget(name);
  auto* note = new QLabel(QStringLiteral("这一页正在开发中，敬请期待"), page);
  note->setObjectName("placeholderText");
  note->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(note, theme::TextRole::tertiary);
  note->setAlignment(Qt::AlignCenter);
  column->addSpacing(theme::kSpaceS);
  column->addWidget(note);
  column->addStretch();
  return page;
}

// Reads a text value leniently: parameters that are no object, a missing key and a value of
// another type, such as the number 5, all give nullopt.
std::optional<std::string> textParam(const nlohmann::json& params, const char* key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace

RootApp::RootApp(RootAppDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName("rootApp");
  setWindowTitle(QStringLiteral("vostrel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  stack_->setObjectName("routeStack");
  column->addWidget(stack_);
  // The builder runs `generate`, which uses `deps_` and `stack_`, so both are set before the first
  // push.
  navigator_ = std::make_unique<Navigator>(stack_, [this](const Route& r) { return generate(r); });
  for (auto* o : deps_.observers) navigator_->addObserver(o);
  // Observers are added before this push and transitions set after it, so the observers are in
  // place for the first route while no transition is configured yet.
  navigator_->push(Route{"/", {}, {}});
  if (deps_.pageTransitions) navigator_->setTransitions(deps_.timers);
  if (deps_.wrap) deps_.wrap(this, *navigator_);

  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState s) { onLifecycleState(lifecycleOf(s)); });
  if (deps_.poller) deps_.poller->start();
  if (deps_.initializeAnalytics) deps_.initializeAnalytics();
  const BoundLogger log = freshLogger();
  log.info("[ShareFlow] registering warm start share listener");
  QPointer<RootApp> self(this);
  // One pass in a fixed order: the start's link, then the pending shared text, then the consent
  // question over the window.
  afterFirstShow(this, [self, log] {
    if (!self) return;
    if (self->deps_.links) {
      std::optional<QString> link = self->deps_.links->takeInitialLink();
      if (link) self->handleDeepLink(link->toStdString(), true);
    }
    if (self->deps_.pendingSharedText && *self->deps_.pendingSharedText) {
      log.info("[ShareFlow] postFrameCallback dispatching pending shared text");
      // The text is copied out and its slot cleared before handling, so the same text is not
      // dispatched again.
      const std::string text = **self->deps_.pendingSharedText;
      self->deps_.pendingSharedText->reset();
      self->handleSharedText(text);
    }
    if (self->deps_.askConsent) self->deps_.askConsent(self->window());
  });
}

RootApp::~RootApp() {
  // The screens go before the navigator that tracks them.
  navigator_.reset();
}

void RootApp::onLifecycleState(LifecycleState state) {
  // The poller hears of every state, including those the checks below leave out.
  if (deps_.poller) deps_.poller->onLifecycleState(state);
  if (state == LifecycleState::detached) {
    if (main_) main_->onDetached();
    return;
  }
  if (state != LifecycleState::resumed) return;
  if (deps_.onResumed) deps_.onResumed();
  if (deps_.sync && deps_.sync->enabled()) {
    const BoundLogger log = freshLogger();
    // A round can fail in two ways: the result itself is an error, or it holds a summary that
    // carries one. Both are logged. The callback captures only the logger, so it does not depend
    // on this widget still existing.
    deps_.sync->runOnce(SyncRoundTrigger::foreground).then([log](const Result<SyncRunSummary>& summary) {
      if (!summary) {
        log.error("[SyncResume] 回前台拉取失败: " + summary.error().text());
      } else if (summary->error) {
        log.error("[SyncResume] 回前台拉取失败: " + *summary->error);
      }
    });
  }
}

// Takes the detached path without waiting for Qt to report a state: the poller is told first, then
// the navigation model, whose hook disarms the sentinel.
void RootApp::detach() {
  onLifecycleState(LifecycleState::detached);
}

QWidget* RootApp::generate(const Route& route) {
  const QString name = route.name.isEmpty() ? QStringLiteral("/") : route.name;
  // For the main screen this value is soon replaced, because the model's constructor reports its
  // starting tab, "/cockpit" for index 0.
  if (deps_.hooks.setCurrentRoute) deps_.hooks.setCurrentRoute(name);
  static const QStringList kOwnRoutes{"/chat", "/task-detail", "/edit-task"};
  // The table's own routes (a placeholder until their screen lands), then every screen registered
  // under its route's name; a tab's name is its tab, not a page of its own.
  const bool tab = std::any_of(kMainTabs.begin(), kMainTabs.end(),
                               [&](const MainTab& t) { return name == QString::fromUtf8(t.route); });
  // "/chat" is both a tab and a route of its own, so pushing it builds a separate page. "/cockpit"
  // is only a tab and falls through to the main screen, even when a screen is registered under
  // that name.
  if (kOwnRoutes.contains(name) || (!tab && name != "/" && deps_.screens && deps_.screens->has(name))) {
    return deps_.screens ? deps_.screens->build(route) : nullptr;
  }
  // "/" and every name nobody knows.
  std::optional<int> none;
  // The constructor takes the start tab out of the optional it is given, so a main screen built
  // later starts at the first tab unless a new value was set. `none` may be a local because the
  // model keeps no reference to it. The model is then parented to the screen.
  auto* model = new MainNavigationModel(container_, deps_.core, deps_.hooks,
                                        deps_.pendingInitialTab ? *deps_.pendingInitialTab : none);
  main_ = model;
  const ScreenRegistry* screens = deps_.screens;
  return makeMainNavigationScreen(
      model,
      [screens](const Route& tab) -> QWidget* {
        // The registry pointer is captured by value because the tabs behind the front one are
        // built after this method has returned. A builder that returns null gets the placeholder
        // too.
        QWidget* made = screens && screens->has(tab.name) ? screens->build(tab) : nullptr;
        return made ? made : tabPlaceholder(tab);
      },
      // Made inside the stack that shows it: moving a built tree under a new parent restyles every
      // widget in it again under the app's style sheet.
      stack_, deps_.wrapTab);
}

// Parses the link, filters out repeats and then navigates after the next frame. With {"Route":
// "/tasks", "Params": {"filter": "today"}} the tasks tab is requested with the filter "today" and
// no parent; with "/task-detail" as the route, that page is pushed with "today" as its argument.
// `cold` only changes the log line.
void RootApp::handleDeepLink(const std::string& uri, bool cold) {
  const BoundLogger log = freshLogger();
  log.info("[DeepLink] received URI: " + uri + " (" + (cold ? "cold" : "warm") + ")");
  if (!deps_.parseDeepLink) return;
  QPointer<RootApp> self(this);
  deps_.parseDeepLink(uri).then([self, uri, log](const Result<nlohmann::json>& parsed) {
    if (!parsed || !parsed->is_object()) {
      log.info("[DeepLink] parse failed, ignoring");
      return;
    }
    auto route = parsed->find("Route");
    if (route == parsed->end() || !route->is_string() || route->get<std::string>().empty()) {
      log.info("[DeepLink] no route in result, ignoring");
      return;
    }
    const std::string target = route->get<std::string>();
    const nlohmann::json params = parsed->value("Params", nlohmann::json::object());
    const std::optional<std::string> filter = textParam(params, "filter");
    const std::optional<std::string> parent = textParam(params, "parent");
    if (!self || !self->navigator_) {
      log.info("[DeepLink] navigator not ready, ignoring");
      return;
    }
    // Only links that parsed to a route are remembered, so a failed one can be tried again at
    // once. Just the latest is kept: A, B, A in quick succession navigates three times.
    if (self->lastLink_ == uri) {
      log.info("[DeepLink] duplicate URI, ignoring: " + uri);
      return;
    }
    self->lastLink_ = uri;
    if (self->deps_.timers) {
      self->forgetLink_ = self->deps_.timers->start(kDeepLinkRepeatMs, [self, uri] {
        // The comparison keeps a timer started for an earlier link from forgetting a newer one.
        if (self && self->lastLink_ == uri) self->lastLink_.reset();
      });
    }
    log.info("[DeepLink] scheduling navigation to " + target + " argument=" + filter.value_or("null"));
    // The widget can go between the parse and this turn of the event loop, hence the second check
    // inside.
    afterFrame(self, [self, target, filter, parent, log] {
      if (!self || !self->navigator_) return;
      if (target == "/tasks") {
        log.info("[DeepLink] dispatch tab switch: filter=" + filter.value_or("null") +
                 " parent=" + parent.value_or("null"));
        TabFilterRequest request;
        request.filter = filter;
        request.parentUUID = parent;
        goToTasksTab(self->container_, self->navigator_.get(), std::move(request));
        return;
      }
      log.info("[DeepLink] post-frame: pushing " + target);
      self->navigator_->push(Route{QString::fromStdString(target), filter ? std::any(*filter) : std::any(), {}});
    });
  });
}

void RootApp::handleSharedText(const std::string& input) {
  const BoundLogger log = freshLogger();
  QString text = QString::fromStdString(input);
  log.info(fmt::format("[ShareFlow] _handleSharedText START textLen={}", text.size()));
  // Trimming serves this test alone; the text that is passed on keeps its outer spaces.
  if (text.trimmed().isEmpty()) {
    log.info("[ShareFlow] received empty text, ignoring");
    return;
  }
  // The size counts UTF-16 units, so a character outside the basic plane, such as most emoji, uses
  // up two.
  if (text.size() > kMaxSharedText) {
    text.truncate(kMaxSharedText);
    // Never split a surrogate pair at the cut.
    if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    log.info("[ShareFlow] text truncated to 10000 chars");
  }
  if (!deps_.createShareSession) return;
  log.info("[ShareFlow] creating session with shareCardText...");
  QPointer<RootApp> self(this);
  // The session may exist by the time the widget is gone; then only the navigation is given up.
  deps_.createShareSession(text.toStdString()).then([self, log](const Result<SharedSession>& session) {
    if (!session) {
      log.error("[ShareFlow] Failed to handle shared text: " + session.error().text());
      return;
    }
    log.info(fmt::format("[ShareFlow] session created id={} uuid={}", session->id, session->uuid));
    if (!self) {
      log.info("[ShareFlow] view gone before navigation, abandoning");
      return;
    }
    log.info("[ShareFlow] navigating to /chat with sessionUuid=" + session->uuid);
    self->navigator_->push(Route{"/chat", nlohmann::json{{"sessionUuid", session->uuid}}, {}});
  });
}

std::unique_ptr<RootApp> buildRootApp(RootAppDeps deps, QWidget* parent) {
  return std::make_unique<RootApp>(std::move(deps), parent);
}

}  // namespace vostrel::app
