#include "app/root/main_navigation.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/state/page_context.h"
#include "app/ui/icons.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {

// The tab's icon on a 24-unit grid: an outline, or filled when selected.
void paintTabIcon(QPainter& p, int index, bool filled, const QColor& color) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  auto shape = [&](const QPainterPath& path) {
    p.setPen(pen);
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPath(path);
  };
  QPainterPath path;
  switch (index) {
    case 0:  // dashboard: four panes
      path.addRoundedRect(QRectF(3.5, 3.5, 7.5, 10), 1.5, 1.5);
      path.addRoundedRect(QRectF(13, 3.5, 7.5, 6), 1.5, 1.5);
      path.addRoundedRect(QRectF(3.5, 15.5, 7.5, 5), 1.5, 1.5);
      path.addRoundedRect(QRectF(13, 11.5, 7.5, 9), 1.5, 1.5);
      shape(path);
      break;
    case 1: {  // check circle
      path.addEllipse(QPointF(12, 12), 8.6, 8.6);
      shape(path);
      QPainterPath tick;
      tick.moveTo(8, 12.3);
      tick.lineTo(10.8, 15);
      tick.lineTo(16.2, 9.4);
      p.setPen(QPen(filled ? QColor(Qt::white) : color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(tick);
      break;
    }
    case 2:  // chat bubble with its tail
      path.moveTo(6, 4);
      path.lineTo(18, 4);
      path.quadTo(20.5, 4, 20.5, 6.5);
      path.lineTo(20.5, 14.5);
      path.quadTo(20.5, 17, 18, 17);
      path.lineTo(9, 17);
      path.lineTo(4.5, 20.5);
      path.lineTo(4.5, 17);
      path.quadTo(3.5, 16.5, 3.5, 14.5);
      path.lineTo(3.5, 6.5);
      path.quadTo(3.5, 4, 6, 4);
      path.closeSubpath();
      shape(path);
      break;
    default:  // person: head and shoulders
      path.addEllipse(QPointF(12, 8), 4, 4);
      path.moveTo(4.5, 20.5);
      path.cubicTo(4.5, 15.5, 8, 14, 12, 14);
      path.cubicTo(16, 14, 19.5, 15.5, 19.5, 20.5);
      path.closeSubpath();
      shape(path);
      break;
  }
}

// Drawn at whatever size and ratio the button asks, so the icons stay sharp at ratio 2.
QIcon tabIcon(int index) {
  return icons::painted([index](QPainter& p, const QRectF& box, QIcon::Mode, QIcon::State state) {
    const bool on = state == QIcon::On;
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    paintTabIcon(p, index, on, QColor::fromRgba(on ? theme::kPrimary : theme::kTextSecondary));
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
  for (const MainTab& tab : kMainTabs) {
    MainTabContext context{&model->container(), nullptr};
    if (std::string_view(tab.route) == "/tasks") {
      context.setFullScreen = [guarded](bool on) {
        if (guarded) guarded->setTasksFullScreen(on);
      };
    }
    stack->addWidget(makeTab(Route{tab.route, context, tab.pageId}));
  }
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
