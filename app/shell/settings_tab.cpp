/*
 * Reads the figures for the settings tab asynchronously into one State and draws that state as a
 * page of rows and buttons. loadReadings() fills the database part and loadCliReadings() the
 * command-line tool part; both end in changed(), on which makeSettingsTab() builds the page anew
 * instead of updating labels. Both are counted through track(), so that idle() can tell when none
 * is left. Their callbacks hold the model through a QPointer, since it may be destroyed while a
 * reading is under way, and they resolve the reading's future even then.
 */
#include "app/shell/settings_tab.h"
#include "app/support/user_facing_message.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <utility>

#include "app/shell/about_tab.h"
#include "app/shell/shell_rows.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

namespace vostrel::app {

SettingsTabModel::SettingsTabModel(SettingsTabDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

std::string uptimeText(std::int64_t seconds) {
  // A clock set back since the start gives a negative span, which is shown as zero seconds.
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return std::to_string(seconds) + " 秒";
  if (seconds < 3600) return std::to_string(seconds / 60) + " 分钟";
  // The minutes come from what is left after the full hours: 3725 seconds leave 125, so the text
  // says 1 hour and 2 minutes, and the last 5 seconds are dropped.
  return std::to_string(seconds / 3600) + " 小时 " + std::to_string(seconds % 3600 / 60) + " 分钟";
}

std::string dbSizeText(std::optional<std::int64_t> bytes) {
  if (!bytes) return "—";
  if (*bytes < 1024) return std::to_string(*bytes) + " B";
  // Used from 1024 bytes up: 1536 bytes become "1.5 KB".
  auto oneDecimal = [](double v, const char* unit) { return QString::number(v, 'f', 1).toStdString() + " " + unit; };
  if (*bytes < 1'048'576) return oneDecimal(static_cast<double>(*bytes) / 1024.0, "KB");
  return oneDecimal(static_cast<double>(*bytes) / 1'048'576.0, "MB");
}

// The returned function has to be called exactly once per track(), or running_ no longer matches
// the readings under way and idle() answers too early or not at all. Reading keeps to this with
// its ended flag.
std::function<void()> SettingsTabModel::track() {
  ++running_;
  QPointer<SettingsTabModel> self(this);
  return [self] {
    if (!self || --self->running_ > 0) return;
    // Moved out of the member first: code woken by a waiter may call idle() again, which would add
    // to the vector while it is being walked.
    auto waiters = std::move(self->idleWaiters_);
    self->idleWaiters_.clear();
    for (auto& w : waiters) w.resolve(Unit{});
  };
}

Future<Unit> SettingsTabModel::idle() {
  if (running_ == 0) return Future<Unit>::done(ok());
  idleWaiters_.emplace_back();
  return idleWaiters_.back().future();
}

namespace {
// A reading's promise that also tells the model the reading ended (once).
struct Reading {
  Promise<Unit> promise;
  std::function<void()> end;
  // Shared, because the callbacks hold copies of the Reading and all copies must agree on whether
  // it has ended.
  std::shared_ptr<bool> ended = std::make_shared<bool>(false);
  void resolve(Unit value) const {
    // The count goes down before the promise resolves, so code that waited for this reading no
    // longer finds it in running_.
    if (!std::exchange(*ended, true)) end();
    promise.resolve(value);
  }
  Future<Unit> future() const { return promise.future(); }
};
}  // namespace

std::optional<std::int64_t> databaseBytes(const std::string& path, std::string* error) {
  // Written tasks wait in the write-ahead log until a checkpoint moves them into the file: the
  // database holds both.
  std::int64_t total = 0;
  for (const std::string& part : {path, path + "-wal"}) {
    std::error_code ec;
    // A missing file adds nothing and is no error, as the log need not exist. exists() also
    // returns false when it could not find out, and only ec tells the two apart; in that case the
    // whole sum fails rather than coming out too small.
    if (!std::filesystem::exists(part, ec)) {
      if (ec && error) *error = ec.message();
      if (ec) return std::nullopt;
      continue;
    }
    const auto n = std::filesystem::file_size(part, ec);
    if (ec) {
      if (error) *error = ec.message();
      return std::nullopt;
    }
    total += static_cast<std::int64_t>(n);
  }
  return total;
}

Future<Unit> SettingsTabModel::loadReadings() {
  const Reading done{{}, track()};
  // Counts the data readings alone, while running_ includes the tool's. readAgainOnShow() looks at
  // this one, so a slow check of the tool does not hold back fresh figures.
  ++readingsRunning_;
  QPointer<SettingsTabModel> self(this);
  deps_.countTasks().then([self, done](const Result<std::int64_t>& count) {
    if (!self) return done.resolve(Unit{});
    --self->readingsRunning_;
    if (!count) {
      self->state_.readError = userText(count.error());
    } else {
      std::string error;
      const std::optional<std::int64_t> size = databaseBytes(self->deps_.dbPath, &error);
      if (!size) {
        // Count and size are stored together or not at all: on a failure the figures of the last
        // good reading stay and are shown along with the error.
        self->state_.readError = error;
        emit self->changed();
        return done.resolve(Unit{});
      }
      self->state_.taskCount = *count;
      self->state_.dbSize = *size;
      self->state_.readError.reset();
    }
    emit self->changed();
    done.resolve(Unit{});
  });
  return done.future();
}

void SettingsTabModel::readAgainOnShow() {
  // The window stays made while hidden: what it shows when it comes back is read then, unless the
  // reading it began with is still under way.
  if (readingsRunning_ == 0 && deps_.countTasks) (void)loadReadings();
}

// Runs as a chain in which each step starts when the one before has ended: the install, the
// bundled tool's version, then the installed tool's version. The timers, home and pathEnv
// dependencies must be set.
Future<Unit> SettingsTabModel::loadCliReadings() {
  const Reading done{{}, track()};
  QPointer<SettingsTabModel> self(this);
  // The start installs the tool after the first window is drawn: its state is read once that ended.
  Future<Unit> installed = deps_.cliInstalled ? deps_.cliInstalled() : Future<Unit>::done(ok());
  // The install's result is ignored: after a failed one the versions are still read and show what
  // is there.
  installed.then([self, done](const Result<Unit>&) {
    if (!self) return done.resolve(Unit{});
    Timers& timers = *self->deps_.timers;
    readCliVersion(self->deps_.bundledCli, timers)
        .then([self, done, &timers](const Result<std::optional<std::string>>& b) {
          if (!self) return done.resolve(Unit{});
          // A failed version call and a call that found no version both count as none from here
          // on.
          const std::optional<std::string> bundled = b ? *b : std::nullopt;
          const std::string folder = cliFolderOf(self->deps_.home());
          const std::string installedPath = folder + "/vostrelcli";
          readCliVersion(installedPath, timers)
              .then([self, done, bundled, folder, installedPath](const Result<std::optional<std::string>>& i) {
                if (!self) return done.resolve(Unit{});
                // The tool's fields are written together once both versions are known, so the page
                // does not mix the folder of one check with the status of another.
                State& s = self->state_;
                s.cliFolder = folder;
                s.cliPath = installedPath;
                s.install = bundled ? resolveCliInstallState(*bundled, i ? *i : std::nullopt)
                                    : CliInstallState{false, "⚠️ 随包工具缺失", std::nullopt};
                const std::string path = self->deps_.pathEnv();
                s.folderOnPath = isLocalBinOnPath(folder, path);
                s.foreignCli = findForeignCliOnPath(probeExistingClis(path), installedPath, path);
                emit self->changed();
                done.resolve(Unit{});
              });
        });
  });
  return done.future();
}

namespace {

// Draws the state as it is at this moment; the labels are not touched again, as a change brings a
// new page. The folder, copy and quit buttons look up their function at the click and do nothing
// when it is unset.
void fill(QVBoxLayout* column, SettingsTabModel* model, QWidget* tab) {
  const auto& d = model->deps();
  const auto& s = model->state();
  auto text = [](const std::string& t) { return QString::fromStdString(t); };
  shell_rows::section(column, QStringLiteral("状态"), tab);
  // Without a clock function the uptime reads as zero seconds.
  const std::int64_t up = d.now ? d.startTime.secsTo(d.now()) : 0;
  shell_rows::row(column, QStringLiteral("运行中"), text("已常驻 " + uptimeText(up)), tab, "uptime");
  shell_rows::row(column, QStringLiteral("核心库"), text(d.coreVersion.empty() ? "—" : d.coreVersion), tab, "coreVersion");
  shell_rows::row(column, QStringLiteral("构建时间"), text(d.coreBuildTime.empty() ? "—" : formatBuildTime(d.coreBuildTime)), tab,
                  "coreBuildTime");
  column->addSpacing(16);
  shell_rows::section(column, QStringLiteral("数据"), tab);
  shell_rows::row(column, QStringLiteral("数据库"), text(d.dbPath), tab, "dbPath");
  // Before the first good reading the size is a dash and the task count is left out; 1536 bytes
  // and 12 tasks give "1.5 KB · 12 个任务".
  std::string figures = dbSizeText(s.dbSize);
  if (s.taskCount) figures += " · " + std::to_string(*s.taskCount) + " 个任务";
  shell_rows::row(column, QString(), text(figures), tab, "dbFigures");
  auto* folder = new QToolButton(tab);
  folder->setObjectName("showLogFolder");
  folder->setIcon(icons::icon(icons::Icon::folderOpen, QColor::fromRgba(theme::kPrimary)));
  folder->setIconSize(QSize(theme::kIconSize, theme::kIconSize));
  folder->setAutoRaise(true);
  folder->setToolTip(QStringLiteral("在文件管理器中显示"));
  QObject::connect(folder, &QToolButton::clicked, tab, [model] {
    if (model->deps().showFolder) model->deps().showFolder(model->deps().logFolder);
  });
  shell_rows::row(column, QStringLiteral("日志目录"), text(d.logFolder), tab, "logFolder", folder);
  if (s.readError) {
    column->addSpacing(8);
    auto* err = shell_rows::note(text("读取失败：" + *s.readError), theme::TextRole::danger, tab);
    err->setObjectName("readError");
    column->addWidget(err);
  }
  column->addSpacing(16);
  shell_rows::section(column, QStringLiteral("vostrelcli"), tab);
  shell_rows::row(column, QString(), text(s.install.statusText), tab, "cliStatus");
  shell_rows::row(column, QStringLiteral("路径"), text(s.cliPath), tab, "cliPath");
  // folderOnPath starts as true, so neither this warning nor the copy button below appears until a
  // check has found the folder missing from PATH.
  if (!s.folderOnPath) {
    shell_rows::row(column, QStringLiteral("PATH"),
                    text("⚠️ " + s.cliFolder + " 不在 PATH 中 —— 终端里敲 vostrelcli 会找不到"), tab, "pathWarning");
  }
  if (s.foreignCli) {
    shell_rows::row(column, QStringLiteral("⚠️ 冲突"),
                    text("PATH 上还有一个 " + *s.foreignCli + "（可能是旧版独立安装，它可能打不开已被迁移的数据库）"),
                    tab, "cliConflict");
  }
  auto* buttons = new QHBoxLayout;
  if (!s.folderOnPath) {
    auto* copy = new QPushButton(QStringLiteral("复制 PATH 修复命令"), tab);
    copy->setObjectName("copyPathFix");
    theme::setButtonKind(copy, theme::ButtonKind::text);
    QObject::connect(copy, &QPushButton::clicked, tab, [model] {
      if (model->deps().copyText) model->deps().copyText(QString::fromUtf8(kPathFixCommand));
    });
    buttons->addWidget(copy);
  }
  auto* again = new QPushButton(QStringLiteral("重新检测"), tab);
  again->setObjectName("recheckCli");
  theme::setButtonKind(again, theme::ButtonKind::text);
  // The check ends in changed(), which replaces the whole page, this button included.
  QObject::connect(again, &QPushButton::clicked, model, [model] { (void)model->loadCliReadings(); });
  buttons->addWidget(again);
  buttons->addStretch();
  column->addLayout(buttons);
  column->addSpacing(24);
  auto* quit = new QPushButton(QStringLiteral("退出 Vostrel"), tab);
  quit->setObjectName("exitVostrel");
  theme::setButtonKind(quit, theme::ButtonKind::tonal);
  QObject::connect(quit, &QPushButton::clicked, tab, [model] {
    if (model->deps().exitShell) model->deps().exitShell();
  });
  column->addWidget(quit, 0, Qt::AlignRight);
  column->addStretch();
}

}  // namespace

QWidget* makeSettingsTab(SettingsTabModel* model, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName("settingsTab");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The view takes ownership of the model here, so the model lives as long as the tab does.
  model->setParent(scroll);
  auto rebuild = [scroll, model] {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(theme::kSpaceXL, theme::kSpaceXL, theme::kSpaceXL, theme::kSpaceXL);
    column->setSpacing(0);
    fill(column, model, body);
    // Later: the rebuild may run inside a click of the old page's button.
    if (QWidget* old = scroll->takeWidget()) old->deleteLater();
    scroll->setWidget(body);
  };
  // The first page is built directly, since changed() comes only when a reading ends.
  rebuild();
  QObject::connect(model, &SettingsTabModel::changed, scroll, rebuild);
  return scroll;
}

}  // namespace vostrel::app
