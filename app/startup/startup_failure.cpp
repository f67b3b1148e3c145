/*
 * Turns a failed start into a screen the user can act on: it sorts the failure into a cause, words
 * it in the user's language, and offers a retry and ways to share the backup, the database or the
 * logs. The model holds the state and does the work, while the widget only displays it. A click
 * calls the model, which sets a busy flag, emits `changed`, runs a future and clears the flag when
 * that fails or, for shares, ends either way. `changed` makes the widget read the whole state
 * again; `toast` carries short messages that leave no state behind. Retry and the shares exclude
 * each other through `busy()`.
 */
#include "app/startup/startup_failure.h"
#include "app/support/user_facing_message.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "app/core_bridge/app_logger.h"
#include "app/startup/startup_recovery.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/line_breaks.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/widgets/app_snackbar.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
// The first match wins, so the order matters: the code or a known phrase can settle the damaged
// and newer causes, and the disk-full phrases come before `DB_ERROR`. For example, code `DB_ERROR`
// with the text "database or disk is full" gives `diskFull`, not `unopened`. Whatever matches
// nothing counts as a failed upgrade.
StartupFailureModel::Cause causeOf(const std::string& code, const std::string& text) {
  using Cause = StartupFailureModel::Cause;
  // A plain, case-sensitive substring search, so a phrase is found even when the message wraps it
  // in other words.
  auto says = [&text](std::string_view t) { return text.find(t) != std::string::npos; };
  if (code == "DB_DAMAGED" || says("database disk image is malformed") || says("file is not a database"))
    return Cause::damaged;
  if (code == "DB_NEWER" || says("来自更新版本")) return Cause::newer;
  if (code == "DB_EMPTY") return Cause::empty;
  if (code == "DB_FOREIGN") return Cause::foreign;
  if (says("磁盘空间不足") || says("database or disk is full") || says("No space left on device"))
    return Cause::diskFull;
  if (code == "DB_ERROR") return Cause::unopened;
  return Cause::upgrade;
}
}  // namespace

// The cause is worked out from `deps_`, since the parameter has been moved from by then; `deps_`
// must therefore be declared before `cause_`. A failed retry sets `retryError_` but leaves the
// cause, so the headline keeps describing the failure that opened the screen.
StartupFailureModel::StartupFailureModel(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), cause_(causeOf(deps_.errorCode, deps_.errorText)) {}

// The newer, disk-full and unopened causes draw on the core's own sentence, because it holds
// details a fixed text cannot; the others are fixed.
QString StartupFailureModel::headline() const {
  switch (cause_) {
    case Cause::damaged:
      return QStringLiteral(
          "数据文件已损坏，为免损坏扩大，Vostrel 已停止写入它。可以先分享当前库与日志给我们，"
          "再用备份替换它后重试。");
    case Cause::newer: {
      // The core's sentence names both versions.
      const std::string text = userText(CoreError::plain(deps_.errorText));
      // The cause may have come from the code `DB_NEWER` alone, so the phrase is checked again
      // before the sentence is shown; without it the fixed text is used.
      if (text.find("来自更新版本") != std::string::npos) return QString::fromStdString(text);
      return QStringLiteral("这个数据文件来自更新版本的 Vostrel，请升级后再打开。");
    }
    case Cause::empty:
      return QStringLiteral(
          "数据文件是空的（0 字节），可能是复制或同步没有完成。可以用备份替换它后重试，"
          "或重新开始：空文件会改名留在原处。");
    case Cause::diskFull: {
      // The core's sentence says how much space the upgrade needs.
      const std::string text = userText(CoreError::plain(deps_.errorText));
      // Stricter than the test in `causeOf`, which accepts the phrase anywhere and the engine's
      // English wording too: only a text that opens with this phrase is shown, and the rest get
      // the fixed sentence.
      if (text.starts_with("磁盘空间不足")) return QString::fromStdString(text) + QStringLiteral("。");
      return QStringLiteral("磁盘空间不足，数据升级没有开始，数据文件未改动。请清理磁盘后重试。");
    }
    case Cause::unopened: {
      // Why it will not open (no permission, a folder in its place, ...) in the user's words.
      const std::string text = userText(CoreError::plain(deps_.errorText));
      return QString::fromStdString(text) + QStringLiteral("。");
    }
    case Cause::foreign:
      return QStringLiteral(
          "这个文件不是 Vostrel 的数据文件（像是别的程序的数据库），Vostrel 没有改动它。"
          "请把它移到别处，或换回 Vostrel 的数据文件后重试。");
    // Leaves the switch for the general sentence below. With no default label, a compiler that
    // checks switches can report a cause that was added without a case.
    case Cause::upgrade: break;
  }
  return QStringLiteral("数据升级没有完成。可以先导出备份与日志，再联系我们，或重试一次。");
}

// Works only for the empty cause: checks the file again, renames it aside, then goes through the
// ordinary `retry()`. If a check or the rename fails it stops with a message and no retry is
// started.
void StartupFailureModel::startAnew() {
  if (busy() || cause_ != Cause::empty) return;
  const QString path = QString::fromStdString(deps_.dbPath);
  // Only a file that is still empty moves: one replaced meanwhile is the user's, and stays.
  if (QFileInfo info(path); info.exists() && info.size() != 0) {
    emit toast(QStringLiteral("数据文件已不是空的，请直接重试"));
    return;
  }
  // A file that is already gone needs no renaming, and the retry follows directly.
  if (QFileInfo::exists(path)) {
    // The new name stays in the same folder: "x.db" becomes "x.db.empty-" plus the timestamp.
    // `QFile::rename` does not overwrite, so an existing file of that name makes it fail instead
    // of being lost.
    const QString aside = path + QStringLiteral(".empty-") + QString::fromStdString(readableTimestamp(deps_.now()));
    if (!QFile::rename(path, aside)) {
      emit toast(QStringLiteral("没能把空文件改名移开，请检查文件夹的权限后重试"));
      return;
    }
    freshLogger().info("[StartupFailure] empty db moved aside to " + aside.toStdString());
  }
  retry();
}

// Without preferences, or without a stored version, the text says unknown. The previous version is
// added only when it is stored and not empty, as in "版本：0.3.708（上次 0.3.700）".
QString StartupFailureModel::versionText() const {
  auto version = deps_.prefs ? deps_.prefs->getString("app_version") : std::nullopt;
  auto previous = deps_.prefs ? deps_.prefs->getString("app_previous_version") : std::nullopt;
  QString text = QStringLiteral("版本：") + (version ? QString::fromStdString(*version) : QStringLiteral("（未知）"));
  if (previous && !previous->empty()) text += QStringLiteral("（上次 ") + QString::fromStdString(*previous) + "）";
  return text;
}

QString StartupFailureModel::dbSummary() const {
  QString path = QString::fromStdString(deps_.dbPath);
  QFileInfo info(path);
  if (!info.exists()) return path + QStringLiteral("（文件不存在）");
  // Megabytes of 1024 × 1024 bytes with one decimal: 1,572,864 bytes show as 1.5, and a file of 40
  // KB shows as 0.0 although it is not empty.
  QString size = QString::number(static_cast<double>(info.size()) / 1024.0 / 1024.0, 'f', 1);
  return path + "\n" + size + QStringLiteral(" MB · 修改于 ") +
         QString::fromStdString(formatFullDateTime(inAppZone(info.lastModified())));
}

// Looks for the backup on each call and shows only its file name, not the folder.
QString StartupFailureModel::backupText() const {
  auto backup = latestMigrationBackup(deps_.dbPath);
  if (!backup) return QStringLiteral("迁移前备份：无");
  return QStringLiteral("迁移前备份：") + QFileInfo(QString::fromStdString(*backup)).fileName();
}

void StartupFailureModel::retry() {
  if (busy()) return;
  // The flag is set and announced before the retry starts, so the buttons are already disabled
  // when it runs, and the message of an earlier failed retry disappears.
  retrying_ = true;
  retryError_.reset();
  emit changed();
  QPointer<StartupFailureModel> self(this);
  // The retry replaces the whole application on success; only what is captured here survives.
  auto logDirectory = deps_.logDirectory;
  auto now = deps_.now;
  auto console = deps_.console;
  // On success `retrying_` stays set, which keeps the buttons disabled until the screen is
  // replaced.
  deps_.retry().then([self, logDirectory, now, console](const Result<Unit>& r) {
    BoundLogger log = freshLogger();
    if (r) {
      log.info("[StartupFailure] retry OK");
      return;
    }
    log.error("[StartupFailure] retry failed: " + r.error().text());
    // The log is written before `self` is tested, so a failed retry is recorded even if the screen
    // has gone. When there is no log folder, the console is the last place left to report it.
    auto dir = logDirectory();
    if (!dir) {
      console("write startup-failure.log (retry) failed: " + dir.error().text());
    } else {
      writeStartupFailureLog(*dir, r.error().text(), "", now());
    }
    if (!self) return;
    self->retrying_ = false;
    self->retryError_ = userText(r.error());
    emit self->changed();
  });
}

// The common frame of the three shares: one at a time, the busy state around it, and one place
// that logs and shows errors. An action with nothing to share shows its own message and returns
// success, so no "导出失败" message follows it. The action is called before this method returns, which
// is why it may capture `this`; the continuation can run later and goes through `self`.
void StartupFailureModel::runExport(const std::string& label, std::function<Future<Unit>()> action) {
  if (busy()) return;
  // Set before the action runs, because its future may already be finished on return; set
  // afterwards, the flag could stay on and block every button.
  exporting_ = true;
  emit changed();
  QPointer<StartupFailureModel> self(this);
  action().then([self, label](const Result<Unit>& r) {
    if (!r) {
      freshLogger().error("[StartupFailure] " + label + " failed: " + r.error().text());
      if (self) emit self->toast(QStringLiteral("导出失败：") + QString::fromStdString(userText(r.error())));
    }
    if (!self) return;
    self->exporting_ = false;
    emit self->changed();
  });
}

// Turns the callback of the share sheet into a future: no error text means success. A platform
// without a share sheet gives a failed future, which `runExport` shows like other errors.
Future<Unit> StartupFailureModel::share(const QStringList& files, const QString& text) {
  if (!deps_.share) return Future<Unit>::done(fail(CoreError::io("no share sheet on this platform")));
  Promise<Unit> done;
  deps_.share->shareFiles(files, text, [done](std::optional<QString> error) {
    if (error) {
      done.reject(CoreError::io(error->toStdString()));
    } else {
      done.resolve(Unit{});
    }
  });
  return done.future();
}

void StartupFailureModel::shareBackup() {
  runExport("share backup", [this]() -> Future<Unit> {
    auto backup = latestMigrationBackup(deps_.dbPath);
    if (!backup) {
      emit toast(QStringLiteral("没有找到迁移前备份"));
      return Future<Unit>::done(ok());
    }
    freshLogger().info("[StartupFailure] share backup path=" + *backup);
    return share({QString::fromStdString(*backup)}, QStringLiteral("Vostrel 迁移前备份"));
  });
}

// Shares copies, not the live files, and deletes them when the share has ended, whether it worked
// or not.
void StartupFailureModel::shareCurrentDB() {
  runExport("share current db", [this]() -> Future<Unit> {
    std::vector<std::string> files = currentDbFiles(deps_.dbPath);
    if (files.empty()) {
      emit toast(QStringLiteral("数据库文件不存在"));
      return Future<Unit>::done(ok());
    }
    std::string stamp = readableTimestamp(deps_.now());
    // Shared ownership, because the list is still needed by the clean-up after this function has
    // returned.
    auto copies = std::make_shared<QStringList>();
    auto removeCopies = [copies] {
      for (const QString& c : *copies) QFile::remove(c);
    };
    for (const std::string& file : files) {
      QString source = QString::fromStdString(file);
      // The timestamp keeps the copies of different exports apart, and the original file name at
      // the end keeps the files of one export apart.
      QString target =
          QString::fromStdString(deps_.temporaryDirectory() + "/vostrel_" + stamp + "-") + QFileInfo(source).fileName();
      // `QFile::copy` refuses to overwrite, so a leftover of the same name has to go first.
      QFile::remove(target);
      if (!QFile::copy(source, target)) {
        // An incomplete set is not shared: one failed copy removes those already made and fails
        // the export.
        removeCopies();
        return Future<Unit>::done(fail(CoreError::io("cannot copy " + file + " to " + target.toStdString())));
      }
      // The copies land in a shared temporary folder: only their owner may read them.
      QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      copies->push_back(target);
    }
    freshLogger().info("[StartupFailure] share current db files=" + std::to_string(copies->size()));
    // A second promise, settled only after the copies are deleted, so the buttons stay disabled
    // until the clean-up is done.
    Promise<Unit> done;
    share(*copies, QStringLiteral("Vostrel 当前数据库（含 WAL 侧车）"))
        .then([done, removeCopies](const Result<Unit>& r) {
          removeCopies();
          done.settle(r);
        });
    return done.future();
  });
}

// Shares whichever of the two logs exist; one is enough, and only when both are missing does the
// user get a message instead.
void StartupFailureModel::shareLog() {
  runExport("share logs", [this]() -> Future<Unit> {
    auto dir = deps_.logDirectory();
    if (!dir) return Future<Unit>::done(fail(dir.error()));
    QStringList files;
    for (const char* name : {"startup-failure.log", "vostrel.log"}) {
      QString path = QString::fromStdString(*dir + "/" + name);
      if (QFileInfo::exists(path)) files.push_back(path);
    }
    if (files.isEmpty()) {
      emit toast(QStringLiteral("日志文件不存在：") + QString::fromStdString(*dir) +
                 QStringLiteral(" 下缺少 startup-failure.log 与 vostrel.log"));
      return Future<Unit>::done(ok());
    }
    freshLogger().info("[StartupFailure] share logs=" + files.join(",").toStdString());
    return share(files, QStringLiteral("Vostrel 启动日志"));
  });
}

// ---------------------------------------------------------------- the screen

namespace {
QLabel* selectable(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  // Paths and error texts may contain characters such as "<", which a label could otherwise take
  // for markup.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLabel* tintedBox(theme::BoxRole role, QWidget* parent) {
  auto* box = selectable(QString(), parent);
  theme::setBoxRole(box, role);
  // About six lines of text.
  box->setMaximumHeight(box->fontMetrics().lineSpacing() * 6 + 16);
  return box;
}

// Builds its widgets once, with the set of buttons chosen by the cause; later changes go through
// `refresh()`, which only updates what is already there.
class StartupFailureScreen final : public QWidget {
 public:
  // Ownership passes from the smart pointer to Qt's parent link, so the model is deleted together
  // with the screen and the `QPointer` copies in its running futures become null.
  explicit StartupFailureScreen(std::unique_ptr<StartupFailureModel> model) : model_(model.release()) {
    model_->setParent(this);
    setObjectName("startupFailureScreen");
    auto* outer = new QVBoxLayout(this);
    // The window is small (420 × 560): the column uses all of it, so the lines wrap less and the
    // last button stays in view.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setMaximumWidth(420);
    auto* column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignHCenter);
    auto* holder = new QWidget(scroll);
    auto* centred = new QHBoxLayout(holder);
    centred->addStretch();
    // The column takes its full width whatever its lines hold, as far as the window allows.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch factor lets the column grow before the empty space beside it. Once it reaches
    // its maximum of 420 pixels, the two stretches share the rest and keep it centred.
    centred->addWidget(content, 1);
    centred->addStretch();
    scroll->setWidget(holder);

    column->setSpacing(theme::kSpaceS);
    column->addWidget(icons::view(icons::Icon::error, QColor::fromRgba(theme::kDanger), 64, content), 0,
                      Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("启动失败"), content);
    title->setObjectName("title");
    title->setFont(theme::font(theme::Type::headline, 600));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    using Cause = StartupFailureModel::Cause;
    const Cause cause = model_->cause();
    auto* lead = wordWrapLabel(model_->headline(), content);
    lead->setObjectName("headline");
    lead->setAlignment(Qt::AlignCenter);
    column->addWidget(lead);
    column->addWidget(selectable(model_->versionText(), content));
    column->addWidget(selectable(model_->dbSummary(), content));
    backup_ = plainLabel(model_->backupText(), content);
    backup_->setAlignment(Qt::AlignCenter);
    column->addWidget(backup_);
    auto* error = tintedBox(theme::BoxRole::danger, content);
    error->setObjectName("errorBox");
    // The raw failure (often the database engine's own words) goes to the log; the box says it plainly.
    error->setText(QString::fromStdString(userText(CoreError::plain(model_->errorText()))) +
                   QStringLiteral("\n详细信息已写入日志，可点「分享日志」发给我们。"));
    column->addWidget(error);
    // Where the headline already says it all, the box would only repeat it.
    error->setVisible(cause == Cause::upgrade);
    retryError_ = tintedBox(theme::BoxRole::warning, content);
    retryError_->setObjectName("retryErrorBox");
    column->addWidget(retryError_);

    // While retrying the button keeps its size and shows the spinner instead of its words.
    retry_ = new QPushButton(QStringLiteral("重试"), content);
    retry_->setObjectName("retryButton");
    retry_->setFixedHeight(theme::kControlHeight);
    theme::setButtonKind(retry_, theme::ButtonKind::filled);
    column->addSpacing(theme::kSpaceS);
    if (cause == Cause::empty) {
      auto* anew = new QPushButton(QStringLiteral("重新开始"), content);
      anew->setObjectName("startAnewButton");
      theme::setButtonKind(anew, theme::ButtonKind::filled);
      column->addWidget(anew);
      connect(anew, &QPushButton::clicked, model_, &StartupFailureModel::startAnew);
      // Listed with the share buttons so that `refresh()` disables it too while a retry or a share
      // is running.
      shareButtons_.push_back(anew);
      // Beside it the retry is the second choice.
      theme::setButtonKind(retry_, theme::ButtonKind::outlined);
    }
    column->addWidget(retry_);
    struct Action {
      const char* name;
      const char* label;
      void (StartupFailureModel::*run)();
    };
    // The three shares stand side by side in their order: stacked, the last of them fell below the
    // window once both boxes showed.
    auto* shares = new QHBoxLayout;
    shares->setSpacing(theme::kSpaceS);
    column->addLayout(shares);
    // The cause thins out this row: a damaged file leaves two buttons, a foreign one only the
    // logs, and the other causes keep all three.
    for (const Action& a : {Action{"shareBackupButton", "分享迁移前备份", &StartupFailureModel::shareBackup},
                            Action{"shareCurrentDbButton", "分享当前库", &StartupFailureModel::shareCurrentDB},
                            Action{"shareLogButton", "分享日志", &StartupFailureModel::shareLog}}) {
      // A damaged file's backup is named above; what helps us is the damaged file and the logs.
      if (cause == Cause::damaged && a.run == &StartupFailureModel::shareBackup) continue;
      // Another program's file is not ours to send anywhere, nor are copies of it.
      if (cause == Cause::foreign && a.run != &StartupFailureModel::shareLog) continue;
      auto* b = new QPushButton(QString::fromUtf8(a.label), content);
      b->setObjectName(a.name);
      // Keeps the label from being cut off when the buttons divide a narrow row between them.
      b->setMinimumWidth(b->sizeHint().width());
      shares->addWidget(b, 1);
      connect(b, &QPushButton::clicked, model_, a.run);
      shareButtons_.push_back(b);
    }
    column->addStretch();

    connect(retry_, &QPushButton::clicked, model_, &StartupFailureModel::retry);
    connect(model_, &StartupFailureModel::changed, this, &StartupFailureScreen::refresh);
    connect(model_, &StartupFailureModel::toast, this, &StartupFailureScreen::showToast);
    // Sets the first state, such as the hidden retry error box. It has to come after the widgets
    // are made, since it uses their pointers without a check.
    refresh();
  }

 private:
  // Reads everything from the model rather than being told what changed, so it may be called at
  // any time and as often as needed.
  void refresh() {
    bool busy = model_->busy();
    retry_->setEnabled(!busy);
    setButtonBusy(retry_, model_->retrying(), QStringLiteral("重试"), QColor::fromRgba(theme::kPrimary));
    for (auto* b : shareButtons_) b->setEnabled(!busy);
    const auto& err = model_->retryError();
    retryError_->setVisible(err.has_value());
    if (err) retryError_->setText(QStringLiteral("重试失败：") + QString::fromStdString(*err));
    // Looked up again, so a backup that has appeared since the last refresh is named here.
    backup_->setText(model_->backupText());
  }

  // A floating message over the bottom of the screen; the controls above it stay where they are.
  void showToast(const QString& text) { showAppSnackBar(this, text, {std::nullopt, 3000}); }

  // Not an owning pointer: the screen is the model's Qt parent.
  StartupFailureModel* model_;
  QLabel* backup_ = nullptr;
  QLabel* retryError_ = nullptr;
  QPushButton* retry_ = nullptr;
  // The buttons that are only switched on and off; the retry button is kept apart because it also
  // shows the spinner.
  std::vector<QPushButton*> shareButtons_;
};
}  // namespace

// Takes over the model, which must not be null because the constructor uses it at once. Callers
// see a plain widget, so the screen class can change without touching them.
std::unique_ptr<QWidget> makeStartupFailureScreen(std::unique_ptr<StartupFailureModel> model) {
  return std::make_unique<StartupFailureScreen>(std::move(model));
}

}  // namespace vostrel::app
