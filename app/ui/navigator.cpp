/*
 * Keeps a list of entries, each pairing a route with its page and the promise of its result, and
 * makes a QStackedWidget show what the list says. push(), pop(), replace() and remove() share one
 * course: finish a running slide, change the list, let show() bring the widgets in line, tell the
 * observers, and settle the promise of a route that left last of all. Back requests arrive through
 * the event filter on the stack's window and go to maybePop(). Widgets find their navigator by
 * walking up their parents, windows through a list of live navigators.
 */
#include "app/ui/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/support/timers.h"
#include "app/ui/sheet.h"
#include "app/ui/slide_transition.h"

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

std::uint64_t gBackHandlerOrder = 0;

std::vector<Navigator*>& liveNavigators() {
  static std::vector<Navigator*> all;
  return all;
}
}  // namespace

Route Route::build(PageBuilder builder, QString name, std::any argument) {
  Route route{std::move(name), std::move(argument), {}};
  route.builder = std::move(builder);
  return route;
}

BackHandler::BackHandler(QWidget* widget, std::function<bool()> handle)
    : QObject(widget), widget_(widget), handle_(std::move(handle)), order_(++gBackHandlerOrder) {}

// findChildren() searches the whole tree under the page, so the sort by order_ is what puts the
// newest first: with orders 3 and 7, handler 3 is asked only if 7 returns false.
bool BackHandler::offer(QWidget* page) {
  if (!page) return false;
  QList<BackHandler*> chain = page->findChildren<BackHandler*>();
  std::sort(chain.begin(), chain.end(), [](const BackHandler* a, const BackHandler* b) { return a->order_ > b->order_; });
  for (BackHandler* h : chain) {
    // A handler on a hidden part of the page (another tab) has nothing shown to go back from.
    if (h->widget_ != page && !h->widget_->isVisibleTo(page)) continue;
    if (h->handle_ && h->handle_()) return true;
  }
  return false;
}

QWidget* ScreenRegistry::build(const Route& route) const {
  auto it = factories_.find(route.name);
  if (it == factories_.end()) return placeholder(route);
  QWidget* made = it->second(route);
  return made ? made : placeholder(route);
}

Navigator::Navigator(QStackedWidget* stack, RouteGenerator generate, QObject* parent)
    : QObject(parent), stack_(stack), generate_(std::move(generate)) {
  stack_->setProperty(kNavigatorProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  stack_->installEventFilter(this);
  watchWindow();
  liveNavigators().push_back(this);
}

Navigator::~Navigator() {
  std::erase(liveNavigators(), this);
  if (transition_) delete transition_.data();
  if (window_) window_->removeEventFilter(this);
  if (stack_) {
    stack_->removeEventFilter(this);
    // An invalid QVariant removes the dynamic property, so of() walks past a stack that outlives
    // its navigator instead of reading a dead pointer.
    stack_->setProperty(kNavigatorProperty, QVariant());
  }
}

Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant v = w->property(kNavigatorProperty);
    if (v.isValid()) return qobject_cast<Navigator*>(v.value<QObject*>());
    // A sheet lies over the window, outside the stack: it knows the navigator it was opened on.
    if (const auto* sheet = qobject_cast<const Sheet*>(w)) {
      if (Navigator* nav = sheet->navigator()) return nav;
    }
  }
  return nullptr;
}

Navigator* Navigator::inWindow(const QWidget* window) {
  if (!window) return nullptr;
  const auto& all = liveNavigators();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->stack_ && (*it)->stack_->window() == window) return *it;
  }
  return nullptr;
}

// A route's own builder wins over the generator, and a null from it goes straight to the
// placeholder. The page must then go into entries_ for show() to find it.
QWidget* Navigator::make(const Route& route) {
  QWidget* w = nullptr;
  if (route.builder) {
    w = route.builder();
  } else if (generate_) {
    w = generate_(route);
  }
  if (!w) w = placeholder(route);
  if (!stack_) return w;
  if (route.overlay) {
    // Outside the stack's layout: laid over whatever page is current.
    w->setParent(stack_);
    w->setGeometry(stack_->rect());
  } else {
    stack_->addWidget(w);
  }
  return w;
}

// Expects entries_ to be in its new state already. routesChanged goes out before the observers
// hear of the change.
void Navigator::show() {
  if (stack_) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (!it->route.overlay && it->widget) {
        stack_->setCurrentWidget(it->widget);
        break;
      }
    }
  }
  placeOverlays();
  emit routesChanged();
}

void Navigator::placeOverlays() {
  if (!stack_) return;
  // An overlay shows while nothing but overlays lies above it.
  bool covered = false;
  // For the routes A, overlay 1, B, overlay 2 the walk from the top shows overlay 2, then meets B
  // and hides overlay 1.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->route.overlay) {
      covered = true;
      continue;
    }
    if (!it->widget) continue;
    it->widget->setGeometry(stack_->rect());
    it->widget->setVisible(!covered);
  }
  // The newest overlay lies on top.
  for (auto& e : entries_) {
    if (e.route.overlay && e.widget && e.widget->isVisibleTo(stack_)) e.widget->raise();
  }
  // Raised after the overlays, or they would cover a running slide.
  if (transition_) transition_->raise();
}

void Navigator::watchWindow() {
  if (!stack_) return;
  QWidget* window = stack_->window();
  if (window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  window_->installEventFilter(this);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stack_) {
    switch (event->type()) {
      case QEvent::Show:
      // The stack can be moved to another window after construction; the key filter has to move
      // along with it.
      case QEvent::ParentChange: watchWindow(); break;
      case QEvent::Resize: placeOverlays(); break;
      default: break;
    }
    return false;
  }
  if (watched != window_) return false;
  // Key presses reach the window only when the focused widget (a field, a sheet) left them.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) || key->matches(QKeySequence::Back)) {
      return maybePop();
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) return maybePop();
  }
  return false;
}

// removeWidget() only takes the page out of the layout, hence the hide(). deleteLater() lets a
// page be popped from a handler of one of its own buttons, which still runs when pop() returns.
void Navigator::drop(Entry& entry) {
  if (entry.widget) {
    if (stack_ && !entry.route.overlay) stack_->removeWidget(entry.widget);
    entry.widget->hide();
    entry.widget->deleteLater();
  }
}

// The pointer leads into entries_ and is good only until that vector next changes.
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

void Navigator::setTransitions(Timers* timers) {
  transitionTimers_ = timers;
  if (!timers && transition_) transition_->finish();
}

QPixmap Navigator::snapshot() const {
  if (!transitionTimers_ || !stack_ || !stack_->isVisible() || stack_->size().isEmpty()) return {};
  return stack_->grab();
}

void Navigator::slideFrom(const QPixmap& before, bool forward, bool scaleFade) {
  if (before.isNull() || !transitionTimers_ || !stack_) return;
  transition_ = new SlideTransition(stack_, before, stack_->grab(), forward, *transitionTimers_,
                                    scaleFade ? SlideTransition::Kind::scaleFade : SlideTransition::Kind::slide);
}

Future<std::any> Navigator::push(Route route) {
  if (transition_) transition_->finish();
  // Grabbed before make() and show() change what the stack draws, and after the old slide is
  // finished so it is not caught half way. A null pixmap, as for overlays, means no slide.
  const QPixmap before = route.overlay ? QPixmap() : snapshot();
  Entry entry{route, nullptr, {}};
  entry.widget = make(route);
  Future<std::any> result = entry.result.future();
  entries_.push_back(std::move(entry));
  show();
  slideFrom(before, true, entries_.back().route.scaleFade);
  const Route* previous = routeBelow(entries_.size() - 1);
  notify([&](NavigatorObserver& o) { o.didPush(entries_.back().route, previous); });
  return result;
}

Future<std::any> Navigator::pushNamed(const QString& name, std::any argument) {
  return push(Route{name, std::move(argument), {}});
}

Future<std::any> Navigator::pushOverlay(Route route) {
  route.overlay = true;
  return push(std::move(route));
}

bool Navigator::pop(std::any result) {
  if (entries_.size() <= 1) return false;
  if (transition_) transition_->finish();
  const QPixmap before = entries_.back().route.overlay ? QPixmap() : snapshot();
  // Moved out of the list because it is still needed after it has left: the observers get its
  // route, and its promise is settled last, when the new top page already shows.
  Entry gone = std::move(entries_.back());
  entries_.pop_back();
  drop(gone);
  show();
  slideFrom(before, false, gone.route.scaleFade);
  notify([&](NavigatorObserver& o) { o.didPop(gone.route, &entries_.back().route); });
  gone.result.resolve(std::move(result));
  return true;
}

bool Navigator::popOverlay(std::any result) {
  if (entries_.empty() || !entries_.back().route.overlay) return false;
  return pop(std::move(result));
}

// Takes one step per request, from the top down. Over a page in select mode, a first request
// closes the sheet, a second leaves the mode through the page's handler, a third pops the page.
bool Navigator::maybePop() {
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    return true;
  }
  if (window_) {
    const QList<Sheet*> sheets = window_->findChildren<Sheet*>(Qt::FindDirectChildrenOnly);
    // raise() moves a widget to the end of its parent's child list, so the reversed walk meets the
    // sheet on top first. Hidden ones, such as those covered by a page opened from them, are
    // passed over.
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
      if ((*it)->isHidden()) continue;
      // A sheet that refuses to go keeps the request too: nothing under it moves.
      (*it)->tryDismiss();
      return true;
    }
  }
  if (BackHandler::offer(topWidget())) return true;
  return pop();
}

void Navigator::popUntilFirst() {
  while (pop()) {
  }
  // Goes out even when nothing had to be popped, so sheets over the first page close too.
  emit clearedToFirst();
}

// With nothing to replace this is a push. Otherwise the depth stays the same, so a sheet opened on
// the old page stays, and no slide is started.
Future<std::any> Navigator::replace(Route route) {
  if (entries_.empty()) return push(std::move(route));
  if (transition_) transition_->finish();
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
  // Searches from the top: with tabs, A, B, A, removing A takes index 3 and leaves the lower A.
  // The bottom route can go too while another lies above it.
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].route.name != name) continue;
    if (transition_) transition_->finish();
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
