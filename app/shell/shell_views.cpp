#include "app/shell/shell_views.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vostrel::app {

std::unique_ptr<QWidget> makeAlreadyRunningView(std::function<void()> quit) {
  auto view = std::make_unique<QWidget>();
  view->setObjectName("alreadyRunningView");
  view->setWindowTitle("Vostrel");
  auto* column = new QVBoxLayout(view.get());
  column->addStretch();
  auto* text = new QLabel(QStringLiteral("Vostrel 已经在运行 —— 请从托盘图标打开设置。"), view.get());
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

namespace {
QLabel* value(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

QWidget* settingsTab(const ShellWindowDeps& deps, QWidget* parent) {
  auto* tab = new QWidget(parent);
  auto* form = new QFormLayout(tab);
  form->setContentsMargins(20, 20, 20, 20);
  form->addRow(QStringLiteral("数据库"), value(QString::fromStdString(deps.dbPath), tab));
  form->addRow(QStringLiteral("日志目录"), value(QString::fromStdString(deps.logFolder), tab));
  return tab;
}

QWidget* aboutTab(const ShellWindowDeps& deps, QWidget* parent) {
  auto* tab = new QWidget(parent);
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(20, 20, 20, 20);
  auto* check = new QPushButton(QStringLiteral("检查更新"), tab);
  check->setObjectName("about-check-update");
  check->setFlat(true);
  column->addWidget(check, 0, Qt::AlignLeft);
  column->addStretch();
  UpdateService* updates = deps.updates;
  QObject::connect(check, &QPushButton::clicked, tab, [updates] {
    if (updates) (void)updates->checkForUpdates();
  });
  return tab;
}
}  // namespace

std::unique_ptr<QWidget> makeShellWindowView(ShellWindowDeps deps) {
  auto view = std::make_unique<QWidget>();
  view->setObjectName("shellWindow");
  view->setWindowTitle("Vostrel");
  auto* column = new QVBoxLayout(view.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* tabs = new QTabWidget(view.get());
  tabs->setObjectName("shellTabs");
  tabs->addTab(new QWidget(tabs), QStringLiteral("用户"));
  tabs->addTab(settingsTab(deps, tabs), QStringLiteral("设置"));
  tabs->addTab(aboutTab(deps, tabs), QStringLiteral("关于"));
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
