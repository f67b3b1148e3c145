#include "app/shell/shell_views.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vostrel::app {

std::unique_ptr<QWidget> makeAlreadyRunningView(std::function<void()> quit, bool trayAvailable) {
  auto view = std::make_unique<QWidget>();
  view->setObjectName("alreadyRunningView");
  view->setWindowTitle("Vostrel");
  auto* column = new QVBoxLayout(view.get());
  column->addStretch();
  auto* text = new QLabel(trayAvailable ? QStringLiteral("Vostrel 已经在运行 —— 请从托盘图标打开设置。")
                                        : QStringLiteral("Vostrel 已经在运行 —— 请切换到已打开的 Vostrel 窗口。"),
                          view.get());
  text->setObjectName("notice");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  column->addWidget(text);
  column->addSpacing(16);
  auto* button = new QPushButton(QStringLiteral("退出"), view.get());
  button->setObjectName("quitButton");
  button->setDefault(true);
  column->addWidget(button, 0, Qt::AlignHCenter);
  column->addStretch();
  QObject::connect(button, &QPushButton::clicked, view.get(), [quit = std::move(quit)] { quit(); });
  return view;
}

std::unique_ptr<QWidget> makeShellWindowView(ShellWindowDeps deps) {
  auto view = std::make_unique<QWidget>();
  view->setObjectName("shellWindow");
  view->setWindowTitle("Vostrel");
  auto* column = new QVBoxLayout(view.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* tabs = new QTabWidget(view.get());
  tabs->setObjectName("shellTabs");
  tabs->addTab(deps.userTab ? deps.userTab(tabs) : new QWidget(tabs), QStringLiteral("用户"));
  SettingsTabDeps settings = std::move(deps.settings);
  settings.dbPath = deps.dbPath;
  settings.logFolder = deps.logFolder;
  settings.startTime = deps.startTime;
  auto* model = new SettingsTabModel(std::move(settings));
  tabs->addTab(makeSettingsTab(model, tabs), QStringLiteral("设置"));
  tabs->addTab(makeAboutTab(deps.about, deps.urls, deps.updates, tabs), QStringLiteral("关于"));
  // The readings start with the window and end only while it exists.
  if (model->deps().countTasks) (void)model->loadReadings();
  if (model->deps().timers && model->deps().home && model->deps().pathEnv) (void)model->loadCliReadings();
  column->addWidget(tabs);

  ShellTabRequest* request = deps.tabRequest;
  tabs->setCurrentIndex(static_cast<int>(request->value()));
  QObject::connect(tabs, &QTabWidget::currentChanged, request,
                   [request](int index) { request->set(static_cast<ShellTab>(index)); });
  QObject::connect(request, &ShellTabRequest::changed, tabs, [tabs](ShellTab tab) {
    if (tabs->currentIndex() != static_cast<int>(tab)) tabs->setCurrentIndex(static_cast<int>(tab));
  });
  return view;
}

}  // namespace vostrel::app
