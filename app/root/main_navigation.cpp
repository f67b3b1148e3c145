#include "app/root/main_navigation.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/state/page_context.h"
#include "app/ui/theme.h"

namespace vostrel::app {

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

QWidget* makeMainNavigationScreen(MainNavigationModel* model, const std::function<QWidget*(const Route&)>& makeTab,
                                  QWidget* parent) {
  auto* screen = new QWidget(parent);
  screen->setObjectName("mainNavigation");
  model->setParent(screen);
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* stack = new QStackedWidget(screen);
  stack->setObjectName("mainTabs");
  for (const MainTab& tab : kMainTabs) stack->addWidget(makeTab(Route{tab.route, {}, tab.pageId}));
  column->addWidget(stack, 1);

  auto* bar = new QWidget(screen);
  bar->setObjectName("mainTabBar");
  bar->setStyleSheet(QStringLiteral("#mainTabBar { background: white; border-top: 1px solid #E0E0E0; }"
                                    "#mainTabBar QToolButton { border: none; color: #757575; padding: 6px; }"
                                    "#mainTabBar QToolButton:checked { color: #1976D2; font-weight: 600; }"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 4, 0, 4);
  auto* group = new QButtonGroup(bar);
  group->setExclusive(true);
  const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogApplyButton,
                                          QStyle::SP_MessageBoxInformation, QStyle::SP_DirHomeIcon};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromUtf8(kMainTabs[i].controlId));
    button->setText(QString::fromUtf8(kMainTabs[i].label));
    button->setIcon(screen->style()->standardIcon(icons[i]));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    group->addButton(button, i);
    row->addWidget(button);
    // Clicked, not toggled: a tap on the selected dashboard tab still reloads it.
    QObject::connect(button, &QToolButton::clicked, model, [model, i] { model->onTabTapped(i); });
  }
  column->addWidget(bar);
  auto sync = [model, stack, bar, group] {
    stack->setCurrentIndex(model->currentIndex());
    if (auto* b = group->button(model->currentIndex())) b->setChecked(true);
    bar->setVisible(!model->tasksFullScreen());
  };
  sync();
  QObject::connect(model, &MainNavigationModel::changed, screen, sync);
  return screen;
}

}  // namespace vostrel::app
