#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <map>
#include <vector>

#include "app/support/future.h"

class QStackedWidget;
class QWidget;

// Named routes over a stacked widget: the top route's screen is the one shown. Each push hands
// back a future of the result the route is popped with (empty when it is removed or replaced).
namespace vostrel::app {

struct Route {
  QString name;
  std::any argument;
  // The page identifier the navigation log records for this route; empty for untracked routes.
  QString navPage;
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

  // The navigator a screen sits in, or null.
  static Navigator* of(const QWidget* widget);

  Future<std::any> push(Route route);
  Future<std::any> pushNamed(const QString& name, std::any argument = {});
  // Pops the top route with `result`; the first route stays (false then).
  bool pop(std::any result = {});
  void popUntilFirst();
  // Puts `route` in place of the top route, whose future settles empty.
  Future<std::any> replace(Route route);
  // Takes out the topmost route named `name` that is not the only one.
  bool remove(const QString& name);

  void addObserver(NavigatorObserver* observer);
  void removeObserver(NavigatorObserver* observer);

  int depth() const { return static_cast<int>(entries_.size()); }
  const Route& top() const { return entries_.back().route; }
  QWidget* topWidget() const;
  std::vector<QString> names() const;

 signals:
  void routesChanged();

 private:
  struct Entry {
    Route route;
    QPointer<QWidget> widget;
    Promise<std::any> result;
  };
  QWidget* make(const Route& route);
  void show();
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
};

}  // namespace vostrel::app
