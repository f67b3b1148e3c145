#include "app/root/main_navigation.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "app/state/page_context.h"
#include "app/ui/icons.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {

// Each tab's icon, outlined, and filled while its tab is chosen.
icons::Icon tabGlyph(int index, bool filled) {
  using icons::Icon;
  switch (index) {
    case 0: return filled ? Icon::dashboardFilled : Icon::dashboard;
    case 1: return filled ? Icon::checkCircleFilled : Icon::checkCircle;
    case 2: return filled ? Icon::chatBubbleFilled : Icon::chatBubble;
    default: return filled ? Icon::personFilled : Icon::person;
  }
}

// Drawn at whatever size and ratio the button asks, so the icons stay sharp at ratio 2.
QIcon tabIcon(int index) {
  return icons::painted([index](QPainter& p, const QRectF& box, QIcon::Mode, QIcon::State state) {
    const bool on = state == QIcon::On;
    icons::paint(p, tabGlyph(index, on), box, QColor::fromRgba(on ? theme::kPrimary : theme::kTextSecondary));
  });
}

}  // namespace

MainNavigationModel::MainNavigationModel(ProviderContainer& container, CoreService* core, MainNavigationHooks hooks,
                                         std::optional<int>& initialTab, QObject* parent)
    : QObject(parent), container_(container), core_(core), hooks_(std::move(hooks)) {
  if (auto start = std::exchange(initialTab, std::nullopt)) index_ = std::clamp(*start, 0, 3);
  if (hooks_.setCurrentRoute) hooks_.setCurrentRoute(kMainTabs[index_].route);
  setCurrentTabContext(index_);
  TabSwitchRequest& request = tabSwitchRequest(container_);
  connect(&request, &StateNode::changed, this, [this, &request] {
    if (!request.value()) return;
    index_ = 1;
    setCurrentTabContext(index_);
    if (hooks_.setCurrentRoute) hooks_.setCurrentRoute(kMainTabs[index_].route);
    emit changed();
  });
}

void MainNavigationModel::onTabTapped(int index) {
  index = std::clamp(index, 0, 3);
  index_ = index;
  emit changed();
  if (hooks_.setCurrentRoute) hooks_.setCurrentRoute(kMainTabs[index].route);
  setCurrentTabContext(index);
  if (std::string_view(kMainTabs[index].route) == "/cockpit" && hooks_.invalidateCockpit) hooks_.invalidateCockpit(container_);
}

void MainNavigationModel::setTasksFullScreen(bool on) {
  tasksFullScreen_ = on;
  emit changed();
}

void MainNavigationModel::onDetached() {
  if (hooks_.disarmSentinel) hooks_.disarmSentinel();
}

void MainNavigationModel::setCurrentTabContext(int index) {
  const MainTab& tab = kMainTabs[index];
  const QString route = QString::fromUtf8(tab.route);
  if (lastReported_ == route) return;
  const std::optional<QString> previous = std::exchange(lastReported_, route);
  if (previous && hooks_.leavePage) {
    for (const MainTab& t : kMainTabs) {
      if (*previous == QString::fromUtf8(t.route)) hooks_.leavePage(QString::fromUtf8(t.pageId));
    }
  }
  if (hooks_.enterPage) hooks_.enterPage(QString::fromUtf8(tab.pageId));
  currentPageContext(container_, core_).setPage(tab.route, tab.pageTitle);
}

namespace {

// The tabs behind the one in front are made this long apart, the first this long after the window
// is built: past its first frames and the front tab's first answers, which they would only delay.
constexpr int kPendingTabGapMs = 200;

// Per tab, what makes its screen while it is still to be made.
using PendingTabs = std::array<std::function<QWidget*()>, kMainTabs.size()>;

void makePendingTab(QStackedWidget* stack, PendingTabs& pending, int index) {
  if (index < 0 || index >= static_cast<int>(pending.size()) || !pending[index]) return;
  QWidget* made = std::exchange(pending[index], nullptr)();
  QWidget* slot = stack->widget(index);
  stack->insertWidget(index, made);
  stack->removeWidget(slot);
  delete slot;
}

void makeNextPendingTab(QStackedWidget* stack, const std::shared_ptr<PendingTabs>& pending) {
  auto next = std::find_if(pending->begin(), pending->end(), [](const auto& make) { return bool(make); });
  if (next == pending->end()) return;
  makePendingTab(stack, *pending, static_cast<int>(next - pending->begin()));
  QTimer::singleShot(kPendingTabGapMs, stack, [stack, pending] { makeNextPendingTab(stack, pending); });
}

}  // namespace

QWidget* makeMainNavigationScreen(MainNavigationModel* model, const std::function<QWidget*(const Route&)>& makeTab,
                                  QWidget* parent, const MainTabWrap& wrapTab) {
  auto* screen = new QWidget(parent);
  screen->setObjectName("mainNavigation");
  model->setParent(screen);
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* stack = new QStackedWidget(screen);
  stack->setObjectName("mainTabs");
  QPointer<MainNavigationModel> guarded(model);
  // The tab in front is made at once; each other one a moment later in a turn of the event loop of
  // its own, so that building the window holds the interface for one screen, not four. A tab asked
  // for before its turn is made then.
  auto pending = std::make_shared<PendingTabs>();
  for (int i = 0; i < static_cast<int>(kMainTabs.size()); ++i) {
    const MainTab& tab = kMainTabs[i];
    MainTabContext context{&model->container(), nullptr};
    if (std::string_view(tab.route) == "/tasks") {
      context.setFullScreen = [guarded](bool on) {
        if (guarded) guarded->setTasksFullScreen(on);
      };
    }
    Route route{tab.route, context, tab.pageId};
    if (i == model->currentIndex()) {
      stack->addWidget(makeTab(route));
      continue;
    }
    stack->addWidget(new QWidget(stack));
    (*pending)[i] = [makeTab, route] { return makeTab(route); };
  }
  QTimer::singleShot(kPendingTabGapMs, stack, [stack, pending] { makeNextPendingTab(stack, pending); });
  column->addWidget(stack, 1);

  auto* bar = new QWidget(screen);
  bar->setObjectName("mainTabBar");
  bar->setAttribute(Qt::WA_StyledBackground);  // the shared style sheet paints it
  SnackBarHost::keepAbove(bar);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 4, 0, 4);
  auto* group = new QButtonGroup(bar);
  group->setExclusive(true);
  for (int i = 0; i < 4; ++i) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromUtf8(kMainTabs[i].controlId));
    button->setText(QString::fromUtf8(kMainTabs[i].label));
    button->setIcon(tabIcon(i));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    group->addButton(button, i);
    QPointer<MainNavigationModel> tapped(model);
    row->addWidget(wrapTab ? wrapTab(kMainTabs[i], button, [tapped, i] {
      if (tapped) tapped->onTabTapped(i);
    })
                           : button);
    // Clicked, not toggled: a tap on the selected dashboard tab still reloads it.
    QObject::connect(button, &QToolButton::clicked, model, [model, i] { model->onTabTapped(i); });
  }
  column->addWidget(bar);
  auto sync = [model, stack, bar, group, pending] {
    makePendingTab(stack, *pending, model->currentIndex());
    stack->setCurrentIndex(model->currentIndex());
    if (auto* b = group->button(model->currentIndex())) b->setChecked(true);
    bar->setVisible(!model->tasksFullScreen());
  };
  sync();
  QObject::connect(model, &MainNavigationModel::changed, screen, sync);
  return screen;
}

}  // namespace vostrel::app
