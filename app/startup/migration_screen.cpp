/*
 * Upgrades an old database behind a small screen. The model closes the core, copies the file
 * aside, lets the core's own init perform the upgrade, offers the copy through the share plugin,
 * then reopens the core and starts the root app. The screen keeps no state of its own: it redraws
 * from the model on `changed`, so a new path that alters `migrating_` or `error_` has to emit that
 * signal. The core answers asynchronously, and the screen may be gone by then with the model it
 * owns, so the callbacks hold the model weakly.
 */
#include "app/startup/migration_screen.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/support/time_format.h"
#include "app/ui/line_breaks.h"
#include "app/ui/icons.h"
#include "app/support/user_facing_message.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"

namespace vostrel::app {

MigrationModel::MigrationModel(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

// Ends an attempt: the full error goes to the log, its user-facing wording to the screen. Clearing
// `migrating_` brings the buttons back and lets onMigrate() run again, so this belongs at the very
// end of a failed path, when no core call of the attempt is still pending.
void MigrationModel::failAttempt(const CoreError& error) {
  freshLogger().error("[Migration] Migration failed: " + error.text());
  error_ = userText(error);
  migrating_ = false;
  emit changed();
}

void MigrationModel::showState(bool migrating, std::optional<std::string> error) {
  migrating_ = migrating;
  error_ = std::move(error);
  emit changed();
}

void MigrationModel::onExit() {
  deps_.exitApp();
}

// The order is close, copy, init: the file is copied only while the core has it closed, and the
// upgrade starts only once the copy was made.
void MigrationModel::onMigrate() {
  // A click delivered while an attempt runs would otherwise close the core under the upgrade.
  if (migrating_) return;
  migrating_ = true;
  error_.reset();
  emit changed();

  CoreService* core = deps_.core;
  const std::string path = deps_.dbPath;
  // The copy is taken from the path the core itself reports, while init gets `deps_.dbPath`. With
  // no such path, or no file behind it, there is nothing to copy, and reopen() opens `dbPath`
  // without backup or sharing.
  const std::string remembered = core->dbPath();
  if (remembered.empty() || !QFileInfo::exists(QString::fromStdString(remembered))) {
    reopen();
    return;
  }
  if (auto closed = core->close(); !closed) {
    failAttempt(closed.error());
    return;
  }

  // The callbacks below can outlive the model, so they carry the core and the paths by value; the
  // copy is deleted even when the model is gone.
  QPointer<MigrationModel> self(this);
  const std::string copy = deps_.temporaryDirectory() + "/vostrel_backup_" + readableTimestamp(deps_.now()) + ".db";
  auto removeCopy = [copy] { QFile::remove(QString::fromStdString(copy)); };
  // A failed backup or upgrade: bring the core back up if it is down, then report.
  auto abandon = [self, core, path, removeCopy](CoreError error) {
    auto report = [self, removeCopy, error] {
      removeCopy();
      if (self) self->failAttempt(error);
    };
    if (core->ready()) {
      report();
    } else {
      // The result of this init is dropped: the message shown stays that of the backup or upgrade
      // that failed first.
      core->init(path).then([report](const Result<Unit>&) { report(); });
    }
  };

  // Runs to its end before init is called, so the upgrade cannot change the file while it is being
  // read.
  if (auto backedUp = deps_.backup(remembered, copy); !backedUp) {
    abandon(backedUp.error());
    return;
  }
  core->init(path).then([self, abandon, removeCopy, copy](const Result<Unit>& upgraded) {
    if (!upgraded) {
      abandon(upgraded.error());
      return;
    }
    // The screen went away during the upgrade: nobody is left to take the copy, so it is deleted
    // and no root app starts.
    if (!self) {
      removeCopy();
      return;
    }
    // A finished share, a failed one and a missing share plugin all meet here. The share gets the
    // copy by path, so the file can go only once the share has answered.
    auto afterShare = [self, removeCopy](std::optional<QString> shareError) {
      removeCopy();
      // The upgrade itself succeeded; only handing out the copy did not.
      if (shareError) freshLogger().warn("[Migration] backup share failed: " + shareError->toStdString());
      if (self) self->reopen();
    };
    QString text = QStringLiteral("Vostrel 数据备份 - ") + QString::fromStdString(dateTimeSeconds(self->deps_.now()));
    if (!self->deps_.share) {
      afterShare(QStringLiteral("no share sheet on this platform"));
      return;
    }
    self->deps_.share->shareFiles({QString::fromStdString(copy)}, text, afterShare);
  });
}

// Last leg of an attempt, after an upgrade or directly when there was no file to copy. Only when
// both the opening and the version info succeed does the root app start. `migrating_` stays true
// on success, so the buttons do not return before the screen is replaced.
void MigrationModel::reopen() {
  CoreService* core = deps_.core;
  QPointer<MigrationModel> self(this);
  if (auto closed = core->close(); !closed) {
    failAttempt(closed.error());
    return;
  }
  core->init(deps_.dbPath).then([self, core](const Result<Unit>& opened) {
    if (!self) return;
    if (!opened) {
      self->failAttempt(opened.error());
      return;
    }
    core->loadCoreLibInfo().then([self](const Result<Unit>& loaded) {
      if (!self) return;
      if (!loaded) {
        self->failAttempt(loaded.error());
        return;
      }
      freshLogger().info("[Migration] Core init success after migration");
      self->deps_.runRootApp();
    });
  });
}

// ---------------------------------------------------------------- the screen

namespace {
class MigrationScreen final : public QWidget {
 public:
  explicit MigrationScreen(std::unique_ptr<MigrationModel> model) : model_(model.release()) {
    // Ownership passes from the unique_ptr to the QObject parent, so the raw `model_` stays valid
    // as long as the screen lives.
    model_->setParent(this);
    setObjectName("migrationScreen");
    auto* outer = new QHBoxLayout(this);
    auto* content = new QWidget(this);
    content->setMaximumWidth(400);
    outer->addStretch();
    outer->addWidget(content);
    outer->addStretch();
    auto* column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignVCenter);

    column->setSpacing(theme::kSpaceS);
    column->addWidget(icons::view(icons::Icon::update, QColor::fromRgba(theme::kSeed), 64, content), 0,
                      Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("数据升级"), content);
    title->setFont(theme::font(theme::Type::headline, 600));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* text = wordWrapLabel(QStringLiteral("应用数据库需要升级以支持新功能。升级后数据无法降级到旧版本。\n\n"
                                              "升级前将自动备份数据，如遇问题可联系开发者恢复。"),
                               content);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* note = wordWrapLabel(QStringLiteral("当前数据库版本低于 V11，需要执行全量 UUID 重构迁移。"), content);
    note->setAlignment(Qt::AlignCenter);
    note->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(note, theme::TextRole::tertiary);
    column->addWidget(note);
    error_ = wordWrapLabel({}, content);
    error_->setObjectName("errorBox");
    error_->setAlignment(Qt::AlignCenter);
    // Plain text keeps angle brackets in an error message from being read as markup.
    error_->setTextFormat(Qt::PlainText);
    theme::setBoxRole(error_, theme::BoxRole::danger);
    column->addWidget(error_);

    progress_ = new QWidget(content);
    auto* progressColumn = new QVBoxLayout(progress_);
    auto* spinner = new BusySpinner(kPageSpinnerSize, progress_);
    spinner->setObjectName("migrationProgress");
    progressColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* wait = new QLabel(QStringLiteral("正在升级数据库，请勿关闭应用..."), progress_);
    wait->setAlignment(Qt::AlignCenter);
    progressColumn->addWidget(wait);
    auto* hint = new QLabel(QStringLiteral("此过程可能需要几秒到几分钟，取决于数据量。"), progress_);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(hint, theme::TextRole::tertiary);
    progressColumn->addWidget(hint);
    column->addWidget(progress_);

    buttons_ = new QWidget(content);
    auto* row = new QHBoxLayout(buttons_);
    auto* exit = new QPushButton(QStringLiteral("退出应用"), buttons_);
    exit->setObjectName("exitButton");
    auto* migrate = new QPushButton(QStringLiteral("确定升级"), buttons_);
    migrate->setObjectName("migrateButton");
    theme::setButtonKind(migrate, theme::ButtonKind::filled);
    row->addWidget(exit, 1);
    row->addWidget(migrate, 1);
    column->addWidget(buttons_);

    connect(exit, &QPushButton::clicked, model_, &MigrationModel::onExit);
    connect(migrate, &QPushButton::clicked, model_, &MigrationModel::onMigrate);
    connect(model_, &MigrationModel::changed, this, &MigrationScreen::refresh);
    // The signal reports later changes only; the state the model already has, for instance one set
    // by showState(), is applied here.
    refresh();
  }

 private:
  // Progress and buttons exclude each other. After a failure the error box and the buttons show; a
  // new click clears the error and leaves only the progress.
  void refresh() {
    const auto& err = model_->error();
    error_->setVisible(err.has_value());
    if (err) error_->setText(QStringLiteral("迁移失败: ") + QString::fromStdString(*err));
    progress_->setVisible(model_->migrating());
    buttons_->setVisible(!model_->migrating());
  }

  MigrationModel* model_;
  QLabel* error_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* buttons_ = nullptr;
};
}  // namespace

std::unique_ptr<QWidget> makeMigrationScreen(std::unique_ptr<MigrationModel> model) {
  return std::make_unique<MigrationScreen>(std::move(model));
}

}  // namespace vostrel::app
