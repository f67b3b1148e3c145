#include "app/ui/navigator.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vostrel::app {

namespace {
constexpr const char* kNavigatorProperty = "vostrelNavigator";

QWidget* placeholder(const Route& route) {
  auto* page = new QWidget;
  page->setObjectName("placeholder-" + route.name);
  auto* column = new QVBoxLayout(page);
  auto* text = new QLabel(QStringLiteral("“%1”页面即将提供").arg(route.name), page);
  text->setAlignment(Qt::AlignCenter);
  text->setObjectName("placeholderText");
  column->addWidget(text);
  return page;
}
}  // namespace

QWidget* ScreenRegistry::build(const Route& route) const {
  auto it = factories_.find(route.name);
  if (it == factories_.end()) return placeholder(route);
  QWidget* made = it->second(route);
  return made ? made : placeholder(route);
}

Navigator::Navigator(QStackedWidget* stack, RouteGenerator generate, QObject* parent)
    : QObject(parent), stack_(stack), generate_(std::move(generate)) {
  stack_->setProperty(kNavigatorProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

Navigator::~Navigator() {
  if (stack_) stack_->setProperty(kNavigatorProperty, QVariant());
}

Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant v = w->property(kNavigatorProperty);
    if (v.isValid()) return qobject_cast<Navigator*>(v.value<QObject*>());
  }
  return nullptr;
}

QWidget* Navigator::make(const Route& route) {
  QWidget* w = generate_ ? generate_(route) : nullptr;
  if (!w) w = placeholder(route);
  if (stack_) stack_->addWidget(w);
  return w;
}

void Navigator::show() {
  if (stack_ && !entries_.empty() && entries_.back().widget) stack_->setCurrentWidget(entries_.back().widget);
  emit routesChanged();
}

void Navigator::drop(Entry& entry) {
  if (entry.widget) {
    if (stack_) stack_->removeWidget(entry.widget);
    entry.widget->deleteLater();
  }
}

const Route* Navigator::routeBelow(std::size_t index) const {
  return index == 0 ? nullptr : &entries_[index - 1].route;
}

QWidget* Navigator::topWidget() const {
  return entries_.empty() ? nullptr : entries_.back().widget.data();
}

std::vector<QString> Navigator::names() const {
  std::vector<QString> out;
  for (const auto& e : entries_) out.push_back(e.route.name);
  return out;
}

Future<std::any> Navigator::push(Route route) {
  Entry entry{route, nullptr, {}};
  entry.widget = make(route);
  Future<std::any> result = entry.result.future();
  entries_.push_back(std::move(entry));
  show();
  const Route* previous = routeBelow(entries_.size() - 1);
  notify([&](NavigatorObserver& o) { o.didPush(entries_.back().route, previous); });
  return result;
}

Future<std::any> Navigator::pushNamed(const QString& name, std::any argument) {
  return push(Route{name, std::move(argument), {}});
}

bool Navigator::pop(std::any result) {
  if (entries_.size() <= 1) return false;
  Entry gone = std::move(entries_.back());
  entries_.pop_back();
  drop(gone);
  show();
  notify([&](NavigatorObserver& o) { o.didPop(gone.route, &entries_.back().route); });
  gone.result.resolve(std::move(result));
  return true;
}

void Navigator::popUntilFirst() {
  while (pop()) {
  }
}

Future<std::any> Navigator::replace(Route route) {
  if (entries_.empty()) return push(std::move(route));
  Entry gone = std::move(entries_.back());
  Entry entry{route, nullptr, {}};
  entry.widget = make(route);
  Future<std::any> result = entry.result.future();
  entries_.back() = std::move(entry);
  drop(gone);
  show();
  notify([&](NavigatorObserver& o) { o.didReplace(&entries_.back().route, &gone.route); });
  gone.result.resolve(std::any{});
  return result;
}

bool Navigator::remove(const QString& name) {
  if (entries_.size() <= 1) return false;
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].route.name != name) continue;
    Entry gone = std::move(entries_[i]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    drop(gone);
    show();
    const Route* previous = i == 0 ? nullptr : &entries_[i - 1].route;
    notify([&](NavigatorObserver& o) { o.didRemove(gone.route, previous); });
    gone.result.resolve(std::any{});
    return true;
  }
  return false;
}

void Navigator::addObserver(NavigatorObserver* observer) {
  observers_.push_back(observer);
}

void Navigator::removeObserver(NavigatorObserver* observer) {
  std::erase(observers_, observer);
}

}  // namespace vostrel::app
