#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "app/support/future.h"
#include "app/ui/slide_transition.h"

class QPixmap;
class QStackedWidget;
class QWidget;

// Routes over a stacked widget: the top route's screen is the one shown. Each push hands back a
// future of the result the route is popped with (empty when it is removed or replaced).
namespace vostrel::app {

// Makes a route's page; a null answer gets the placeholder.
using PageBuilder = std::function<QWidget*()>;

struct Route {
  // Empty for a page opened without a named route.
  QString name;
  std::any argument;
  // The page identifier the navigation log records for this route; empty for untracked routes.
  QString navPage;
  // The route's own page; without one the navigator's route generator makes it from the name.
  PageBuilder builder;
  // Drawn over the route below, which stays shown and is not told it was covered.
  bool overlay = false;
  // The route's own transition object, for screens that drive their exit (the detail page's
  // drill exit); empty for the navigator's plain slide.
  std::any transition;
  // Comes in by growing from 0.95 and fading in over 250 ms instead of the slide.
  bool scaleFade = false;

  // A route that builds its own page, named or not.
  static Route build(PageBuilder builder, QString name = {}, std::any argument = {});
};

// One link of a page's back chain: asked, newest first, before the page is popped; true when it
// used the request (left select mode, closed a panel). It belongs to `widget` and is asked only
// while that widget is shown within its page.
class BackHandler final : public QObject {
  Q_OBJECT
 public:
  BackHandler(QWidget* widget, std::function<bool()> handle);

  // Offers a back request to the handlers inside `page`; true once one took it.
  static bool offer(QWidget* page);

 private:
  QWidget* widget_;
  std::function<bool()> handle_;
  std::uint64_t order_;
};

class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  virtual void didPush(const Route& /*route*/, const Route* /*previous*/) {}
  virtual void didPop(const Route& /*route*/, const Route* /*previous*/) {}
  virtual void didReplace(const Route* /*newRoute*/, const Route* /*oldRoute*/) {}
  virtual void didRemove(const Route& /*route*/, const Route* /*previous*/) {}
};

// Screens by route name. Routes whose screen is not there yet get a placeholder that names them.
class ScreenRegistry {
 public:
  using Factory = std::function<QWidget*(const Route&)>;
  void add(const QString& name, Factory make) { factories_[name] = std::move(make); }
  bool has(const QString& name) const { return factories_.count(name) != 0; }
  QWidget* build(const Route& route) const;

 private:
  std::map<QString, Factory> factories_;
};

class Navigator final : public QObject {
  Q_OBJECT
 public:
  // Makes a route's screen; a null answer gets the placeholder.
  using RouteGenerator = std::function<QWidget*(const Route&)>;

  Navigator(QStackedWidget* stack, RouteGenerator generate, QObject* parent = nullptr);
  ~Navigator() override;

  // The navigator a screen sits in, or null; for content inside a sheet, the sheet's.
  static Navigator* of(const QWidget* widget);
  // The navigator whose pages show in `window`, or null (the newest when there are several).
  static Navigator* inWindow(const QWidget* window);

  Future<std::any> push(Route route);
  Future<std::any> pushNamed(const QString& name, std::any argument = {});
  // Lays the route's page over the one shown, which stays visible beneath it.
  Future<std::any> pushOverlay(Route route);
  // Pops the top route with `result`; the first route stays (false then).
  bool pop(std::any result = {});
  // Pops the top route only when it is an overlay.
  bool popOverlay(std::any result = {});
  // A back request (Esc, Alt+Left, the mouse's back button): an open popup or sheet closes
  // first, then the top page's back handlers are asked, then the top route is popped. False
  // when nothing took it.
  bool maybePop();
  void popUntilFirst();
  // Puts `route` in place of the top route, whose future settles empty.
  Future<std::any> replace(Route route);
  // Takes out the topmost route named `name` that is not the only one.
  bool remove(const QString& name);

  void addObserver(NavigatorObserver* observer);
  void removeObserver(NavigatorObserver* observer);
  // Push and pop slide over `timers` from now on; null turns the slide off (tests, pictures).
  void setTransitions(Timers* timers);
  SlideTransition* transition() const { return transition_; }

  int depth() const { return static_cast<int>(entries_.size()); }
  const Route& top() const { return entries_.back().route; }
  // The page of the top route, an overlay's when one is on top.
  QWidget* topWidget() const;
  std::vector<QString> names() const;

 signals:
  void routesChanged();
  // Every route but the first was popped at once (a jump back to the tabs): sheets close too.
  void clearedToFirst();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    Route route;
    QPointer<QWidget> widget;
    Promise<std::any> result;
  };
  QWidget* make(const Route& route);
  void show();
  void watchWindow();
  void placeOverlays();
  // What the stack shows now, for a slide to start from; empty while slides are off.
  QPixmap snapshot() const;
  void slideFrom(const QPixmap& before, bool forward, bool scaleFade);
  void drop(Entry& entry);
  const Route* routeBelow(std::size_t index) const;
  template <class F>
  void notify(F f) {
    for (auto* o : std::vector(observers_)) f(*o);
  }

  QPointer<QStackedWidget> stack_;
  RouteGenerator generate_;
  std::vector<Entry> entries_;
  std::vector<NavigatorObserver*> observers_;
  // The window whose Esc, Alt+Left and back-button presses go back.
  QPointer<QWidget> window_;
  Timers* transitionTimers_ = nullptr;
  QPointer<SlideTransition> transition_;
};

}  // namespace vostrel::app
