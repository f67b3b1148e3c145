#include "app/shell/shell_views.h"

#include <QFormLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace vostrel::app {

namespace {

// A tab behind the shown one: its widgets are made the first time it is shown, so the window's
// first paint waits only for the tab in front.
class ShellTabPage final : public QWidget {
 public:
  ShellTabPage(std::function<QWidget*(QWidget*)> make, QWidget* parent) : QWidget(parent), make_(std::move(make)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
  }
  void build() {
    if (!make_) return;
    layout()->addWidget(std::exchange(make_, nullptr)(this));
  }

 private:
  std::function<QWidget*(QWidget*)> make_;
};

void addShellTab(QTabWidget* tabs, int shown, const QString& title, std::function<QWidget*(QWidget*)> make) {
  if (tabs->count() == shown) {
    tabs->addTab(make(tabs), title);
  } else {
    tabs->addTab(new ShellTabPage(std::move(make), tabs), title);
  }
}

// Each time the settings window comes back to the front, its data figures are read again: tasks
// written while it was hidden (by the planner or the command-line tool) are counted.
class ReadAgainOnShow final : public QObject {
 public:
  ReadAgainOnShow(QWidget* view, SettingsTabModel* model) : QObject(view), model_(model) { view->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent() && model_) model_->readAgainOnShow();
    return false;
  }

 private:
  QPointer<SettingsTabModel> model_;
};

}  // namespace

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
  ShellTabRequest* request = deps.tabRequest;
  const int shown = static_cast<int>(request->value());
  // The user tab asks the core for the account as it is made, so it is always made now.
  tabs->addTab(deps.userTab ? deps.userTab(tabs) : new QWidget(tabs), QStringLiteral("用户"));
  SettingsTabDeps settings = std::move(deps.settings);
  settings.dbPath = deps.dbPath;
  settings.logFolder = deps.logFolder;
  settings.startTime = deps.startTime;
  // The model lives with the window: its readings run whether or not its tab was made yet.
  auto* model = new SettingsTabModel(std::move(settings));
  model->setParent(view.get());
  addShellTab(tabs, shown, QStringLiteral("设置"), [model](QWidget* parent) { return makeSettingsTab(model, parent); });
  addShellTab(tabs, shown, QStringLiteral("关于"),
              [about = deps.about, urls = deps.urls, updates = deps.updates](QWidget* parent) {
                return makeAboutTab(about, urls, updates, parent);
              });
  // The readings start with the window and end only while it exists.
  if (model->deps().countTasks) (void)model->loadReadings();
  new ReadAgainOnShow(view.get(), model);
  if (model->deps().timers && model->deps().home && model->deps().pathEnv) (void)model->loadCliReadings();
  column->addWidget(tabs);

  tabs->setCurrentIndex(shown);
  // A tab made while it comes to the front is laid out before the window paints it.
  QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [tabs](int index) {
    if (auto* page = dynamic_cast<ShellTabPage*>(tabs->widget(index))) page->build();
  });
  QObject::connect(tabs, &QTabWidget::currentChanged, request,
                   [request](int index) { request->set(static_cast<ShellTab>(index)); });
  QObject::connect(request, &ShellTabRequest::changed, tabs, [tabs](ShellTab tab) {
    if (tabs->currentIndex() != static_cast<int>(tab)) tabs->setCurrentIndex(static_cast<int>(tab));
  });
  return view;
}

void buildEveryShellTab(QWidget* shellWindow) {
  auto* tabs = shellWindow ? shellWindow->findChild<QTabWidget*>("shellTabs") : nullptr;
  if (!tabs) return;
  for (int i = 0; i < tabs->count(); ++i) {
    if (auto* page = dynamic_cast<ShellTabPage*>(tabs->widget(i))) page->build();
  }
}

}  // namespace vostrel::app
