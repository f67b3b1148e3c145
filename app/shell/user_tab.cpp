/*
 * Signs the user in with an e-mailed code, puts that account's key into the command-line tool's
 * configuration, signs out again, and draws the page for all of it. The model runs chains of
 * asynchronous calls, keeps their results in one State and emits changed(); makeUserTab answers by
 * building a page from that State. Buttons and the sign-in form call back into the model. A
 * generation number tells a late callback that its result is no longer wanted.
 */
#include "app/shell/user_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

#include "app/core_bridge/account_facade.h"
#include "app/shell/shell_rows.h"
#include "app/support/user_facing_message.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/email_otp_form.h"

namespace vostrel::app {

Future<std::optional<AccountSession>> CoreUserTabApi::currentSession() {
  return AccountFacade(core_).accountStatus(TraceContext::create());
}
Future<CliAuthStatus> CoreUserTabApi::cliAuthStatus() {
  return AccountFacade(core_).cliAuthStatus(TraceContext::create());
}
Future<AppSecretView> CoreUserTabApi::appSecretStatus() {
  return AccountFacade(core_).appSecretStatus(TraceContext::create());
}
Future<AppSecretView> CoreUserTabApi::appSecretCreate() {
  return AccountFacade(core_).appSecretCreate(TraceContext::create());
}
Future<std::string> CoreUserTabApi::applyCliAuth(const std::string& env, const std::string& key, const std::string& uid) {
  // All three are strings, and cliAuthApply takes them as uid, key, env, the reverse of this
  // method's order, so the compiler would not notice a mix-up.
  return AccountFacade(core_).cliAuthApply(TraceContext::create(), uid, key, env);
}
Future<std::string> CoreUserTabApi::clearCliAuth() {
  return AccountFacade(core_).cliAuthClear(TraceContext::create());
}
Future<Unit> CoreUserTabApi::logout() {
  return AccountFacade(core_).accountLogout(TraceContext::create());
}
Future<std::int64_t> CoreUserTabApi::sendLoginCode(const std::string& email) {
  return AccountFacade(core_).requestLoginCode(TraceContext::create(), email);
}
Future<AccountSession> CoreUserTabApi::login(const std::string& email, const std::string& code) {
  return AccountFacade(core_).verifyEmailOtp(TraceContext::create(), email, code);
}

// An empty uid or env in the status means there is nothing to replace and gives no line. With uid
// "A" and env "test" against account "B", both lines come out; with uid "B" and env "prod" the
// list is empty, and authorize then writes without asking.
QStringList switchReasons(const CliAuthStatus& status, const std::string& accountUuid) {
  QStringList lines;
  if (!status.uid.empty() && status.uid != accountUuid) {
    lines << QString::fromStdString("终端当前身份是账号 " + status.uid + "，即将切换为 " + accountUuid + "。");
  }
  if (!status.env.empty() && status.env != UserTabModel::kEnv) {
    lines << QString::fromStdString("服务端环境将从 " + status.env + " 切换为 " + UserTabModel::kEnv + "。");
  }
  return lines;
}

UserTabModel::UserTabModel(UserTabApi& api, Dialogs dialogs, QObject* parent)
    : QObject(parent), api_(api), dialogs_(std::move(dialogs)) {}

// Raising the number first makes a load still under way drop its result, which could otherwise
// bring back an error or an old session. With loading off and both error and session empty, the
// page falls to the sign-in form.
void UserTabModel::signInAgain() {
  ++generation_;
  state_.loading = false;
  state_.loadError.reset();
  state_.loadNeedsLogin = false;
  state_.session.reset();
  update();
}

// Reads the session, the tool's status and the key status one after another and stores them
// together at the end, so the three change in one step. The returned future resolves on failure
// too; the error itself goes into loadError.
Future<Unit> UserTabModel::refresh() {
  const int gen = ++generation_;
  state_.loading = true;
  // An authorisation still running now belongs to an older number and will not clear this flag
  // itself. Left set, it would keep the button disabled and make reauthorize return at once.
  state_.authorizing = false;
  state_.loadError.reset();
  state_.loadNeedsLogin = false;
  state_.actionError.reset();
  state_.notice.reset();
  update();
  Promise<Unit> done;
  // The model can be destroyed while a call is out. The pointer then turns null, and the callbacks
  // only settle the future.
  QPointer<UserTabModel> self(this);
  auto failed = [self, gen, done](const CoreError& e) {
    if (self && !self->stale(gen)) {
      self->state_.loading = false;
      self->state_.loadError = userFacingMessage(e);
      self->state_.loadNeedsLogin = e.kind == CoreError::Kind::rpc && e.code == "UNAUTHORIZED";
      self->update();
    }
    done.resolve(Unit{});
  };
  api_.currentSession().then([self, gen, done, failed](const Result<std::optional<AccountSession>>& session) {
    if (!self) return done.resolve(Unit{});
    if (!session) return failed(session.error());
    // The session is copied into the next callback, because the Result it arrives in is only a
    // reference for the length of this one.
    self->api_.cliAuthStatus().then([self, gen, done, failed, session = *session](const Result<CliAuthStatus>& cli) {
      if (!self) return done.resolve(Unit{});
      if (!cli) return failed(cli.error());
      auto finish = [self, gen, done, session, cli = *cli](std::optional<AppSecretView> keys) {
        // A stale result is dropped, yet done is still resolved below, so whoever waits on this
        // refresh is not left hanging.
        if (self && !self->stale(gen)) {
          self->state_.session = session;
          self->state_.keys = std::move(keys);
          self->state_.cli = cli;
          self->state_.loading = false;
          self->update();
        }
        done.resolve(Unit{});
      };
      // Nobody is signed in: the key status is not asked for and keys becomes empty, while the
      // tool's status is still stored.
      if (!session) return finish(std::nullopt);
      self->api_.appSecretStatus().then([finish, failed](const Result<AppSecretView>& keys) {
        if (!keys) return failed(keys.error());
        finish(*keys);
      });
    });
  });
  return done.future();
}

// The authorizing flag keeps two runs from overlapping; a second click gets a finished future. A
// failure becomes actionError, so the returned future does not reject.
Future<Unit> UserTabModel::reauthorize() {
  if (!state_.session || state_.authorizing) return Future<Unit>::done(ok());
  const int gen = generation_;
  Promise<Unit> done;
  QPointer<UserTabModel> self(this);
  authorize(*state_.session).then([self, gen, done](const Result<Unit>& r) {
    if (!r && self && !self->stale(gen)) {
      self->state_.actionError = userFacingMessage(r.error());
      self->update();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Reads key and tool status afresh, lets planAuthorization choose, gets the key text, asks before
// replacing another identity, writes, then reads the status back. It does not raise the
// generation, so the number its caller noted stays comparable. After a wait the state is touched
// only while live() holds; a run overtaken by a refresh or a sign-out ends without changing the
// page.
Future<Unit> UserTabModel::authorize(const AccountSession& session) {
  const int gen = generation_;
  QPointer<UserTabModel> self(this);
  Promise<Unit> done;
  // Every way out ends here: authorising clears when the step is still current.
  auto end = [self, gen, done](Result<Unit> r) {
    if (self && !self->stale(gen)) {
      self->state_.authorizing = false;
      self->update();
    }
    done.settle(std::move(r));
  };
  auto live = [self, gen] { return self && !self->stale(gen); };
  state_.authorizing = true;
  update();
  // reauthorize passes a reference into state_.session, which can be reset before the callbacks
  // run, so they work with this copy.
  const std::string uid = session.accountUuid;

  api_.appSecretStatus().then([=](const Result<AppSecretView>& keys) {
    if (!keys) return end(fail(keys.error()));
    if (!live()) return end(ok());
    self->state_.keys = *keys;
    self->update();
    self->api_.cliAuthStatus().then([=, keys = *keys](const Result<CliAuthStatus>& cli) {
      if (!cli) return end(fail(cli.error()));
      if (!live()) return end(ok());
      self->state_.cli = *cli;
      self->update();
      // Planned from the two answers just read, not from what the page showed when the run began.
      const AuthzPlan plan = planAuthorization(*cli, keys, uid);
      // Nothing is written on this path. Both messages are cleared, because authorizationRows
      // works out the same plan from the stored state and shows the user the way forward.
      if (plan == AuthzPlan::deadEnd) {
        self->state_.actionError.reset();
        self->state_.notice.reset();
        return end(ok());
      }
      // Writes `key` (after the switch question, when one is due) and reads the tool's state back.
      auto write = [=, status = *cli](std::string key, AppSecretView shown) {
        auto apply = [=] {
          if (!live()) return end(ok());
          self->api_.applyCliAuth(kEnv, key, uid).then([=](const Result<std::string>& applied) {
            // A failed write does not end the run: the status is read back all the same, so the
            // page shows what the tool reports now. The error text waits here until then.
            std::optional<std::string> writeError;
            if (!applied) {
              writeError = "没能写进 CLI 配置文件：" + userFacingMessage(applied.error()) +
                           "\n服务端已有一把 key，点「重新授权」重试不会重复生成。";
            }
            if (!self) return end(ok());
            self->api_.cliAuthStatus().then([=](const Result<CliAuthStatus>& again) {
              std::optional<std::string> readError;
              if (!again) readError = "已写入配置，但回读授权状态失败，点「重新授权」可再确认。";
              if (live()) {
                self->state_.keys = shown;
                // If reading back fails, the status from before the write stays on show. The
                // write's error wins over the read's; when both calls succeed both are empty,
                // which wipes an old actionError.
                self->state_.cli = again ? *again : status;
                self->state_.notice.reset();
                self->state_.actionError = writeError ? writeError : readError;
              }
              end(ok());
            });
          });
        };
        const QStringList reasons = switchReasons(status, uid);
        if (reasons.isEmpty()) return apply();
        if (!live()) return end(ok());
        // Without a dialog set the answer is no, so another identity is not overwritten unasked.
        Future<bool> asked = self->dialogs_.confirmSwitch ? self->dialogs_.confirmSwitch(reasons)
                                                          : Future<bool>::done(false);
        asked.then([=](const Result<bool>& yes) {
          if (!yes) return end(fail(yes.error()));
          if (!live()) return end(ok());
          // A refusal is a choice, not an error: it leaves a notice, and only the write is
          // skipped. A key created earlier in this run stays in the state.
          if (!*yes) {
            self->state_.notice = "已登录，但没有写入 CLI 配置（终端身份保持不变）";
            self->state_.actionError.reset();
            return end(ok());
          }
          apply();
        });
      };
      switch (plan) {
        case AuthzPlan::createKey:
          // The new key goes into the state before the write, so the page knows of it even when
          // the switch question is declined or the write fails.
          self->api_.appSecretCreate().then([=](const Result<AppSecretView>& created) {
            if (!created) return end(fail(created.error()));
            if (!live()) return end(ok());
            self->state_.keys = *created;
            self->update();
            write(created->plainKey, *created);
          });
          return;
        case AuthzPlan::reuseAppPlain:
          return write(keys.plainKey, keys);
        case AuthzPlan::reuseConfigPlain:
          return write(std::string(), keys);
        // Already handled before the switch; ending here as well keeps this path from leaving the
        // future open.
        case AuthzPlan::deadEnd:
          return end(ok());
      }
    });
  });
  return done.future();
}

// Resolves as soon as the login itself succeeds, so the form does not wait for the authorisation
// that follows. By then the caller has its answer, so a failure of that second step lands in
// actionError instead.
Future<Unit> UserTabModel::submitLogin(const std::string& email, const std::string& code) {
  const int gen = generation_;
  Promise<Unit> done;
  QPointer<UserTabModel> self(this);
  api_.login(email, code).then([self, gen, done](const Result<AccountSession>& session) {
    if (!session) return done.reject(session.error());
    if (self && !self->stale(gen)) {
      self->state_.session = *session;
      self->state_.actionError.reset();
      self->state_.notice.reset();
      self->update();
    }
    done.resolve(Unit{});
    if (!self) return;
    // Taken anew, because authorize notes the number at its own start and the check below has to
    // compare with the same one.
    const int now = self->generation_;
    self->authorize(*session).then([self, now](const Result<Unit>& r) {
      if (!r && self && !self->stale(now)) {
        self->state_.actionError = userFacingMessage(r.error());
        self->update();
      }
    });
  });
  return done.future();
}

// Clears the tool's configuration first, then signs the account out, then reloads. The generation
// moves only after a yes, so a cancelled question leaves running work alone. The future resolves
// whether the steps succeed, fail or are declined.
Future<Unit> UserTabModel::logout() {
  Promise<Unit> done;
  QPointer<UserTabModel> self(this);
  Future<bool> asked = dialogs_.confirmLogout ? dialogs_.confirmLogout() : Future<bool>::done(false);
  asked.then([self, done](const Result<bool>& yes) {
    if (!self || !yes || !*yes) return done.resolve(Unit{});
    ++self->generation_;
    self->state_.loading = true;
    self->state_.authorizing = false;
    self->state_.actionError.reset();
    self->state_.notice.reset();
    self->update();
    // Shared, because each callback holds its own copy of `failed`; a plain bool would stay false
    // in copies made before the clearing succeeded.
    auto cleared = std::make_shared<bool>(false);
    auto failed = [self, done, cleared](const CoreError& e) {
      if (self) {
        self->state_.loading = false;
        // The configuration is already cleared but the sign-out failed. The session stays, so the
        // page returns to the account with the error, and a status with uid "A" and path "/x" is
        // replaced by a default one that keeps only "/x"; otherwise the rows would still show the
        // cleared identity.
        if (*cleared) {
          CliAuthStatus empty;
          if (self->state_.cli) empty.path = self->state_.cli->path;
          self->state_.cli = empty;
        }
        self->state_.actionError = userFacingMessage(e);
        self->update();
      }
      done.resolve(Unit{});
    };
    self->api_.clearCliAuth().then([self, done, cleared, failed](const Result<std::string>& r) {
      if (!r) return failed(r.error());
      *cleared = true;
      if (!self) return done.resolve(Unit{});
      self->api_.logout().then([self, done, failed](const Result<Unit>& out) {
        if (!out) return failed(out.error());
        if (!self) return done.resolve(Unit{});
        // refresh raises the number once more and switches loading off when its reads end; the
        // sign-out counts as done only then.
        self->refresh().then([done](const Result<Unit>&) { done.resolve(Unit{}); });
      });
    });
  });
  return done.future();
}

}  // namespace vostrel::app

// ---------------------------------------------------------------- view

namespace vostrel::app {

namespace {

QLabel* title(const QString& text, QWidget* parent) {
  auto* l = plainLabel(text, parent);
  l->setFont(theme::font(theme::Type::body, 600));
  return l;
}

// Draws a waiting note, the dead-end warning, or the authorisation line with its details. The
// caller must have made sure that a session is present, since it is read here without a test.
void authorizationRows(QVBoxLayout* column, const UserTabModel::State& s, QWidget* parent) {
  // Right after a sign-in the account can already be on show while authorize is still reading its
  // key.
  if (!s.cli || !s.keys) {
    auto* wait = shell_rows::note(QStringLiteral("读取授权状态中…"), theme::TextRole::secondary, parent);
    wait->setObjectName("authzState");
    column->addWidget(wait);
    return;
  }
  const std::string uid = s.session->accountUuid;
  const AuthzPlan plan = planAuthorization(*s.cli, *s.keys, uid);
  if (plan == AuthzPlan::deadEnd) {
    auto* warn = shell_rows::note(QStringLiteral("该账号已有 APP key，但本机没有完整密钥。\n"
                                                 "请到手机 App 的「个人信息 → APP key」重置后再回来点「重新授权」。"),
                                  theme::TextRole::warning, parent);
    warn->setObjectName("authzState");
    column->addWidget(warn);
    return;
  }
  // Two empty prefixes are equal but say nothing about a common key, so they do not count as a
  // match.
  const bool prefixesMatch = !s.keys->keyPrefix.empty() && s.keys->keyPrefix == s.cli->keyPrefix;
  QString line;
  theme::TextRole colour = theme::TextRole::primary;
  // The right account is not enough. The same uid with prefix "k1" on the account and "k2" in the
  // tool ends in the last branch, because the tool holds a different key.
  if (s.cli->authorized() && s.cli->uid == uid && prefixesMatch) {
    line = QStringLiteral("已授权：本机 CLI 配置里已有这个账号的 key");
    colour = theme::TextRole::success;
  } else if (!s.cli->uid.empty() && s.cli->uid != uid) {
    line = QStringLiteral("未授权：终端当前身份是另一个账号");
  } else {
    line = QStringLiteral("未授权：终端当前不使用这个账号");
  }
  auto* state = shell_rows::note(line, colour, parent);
  state->setObjectName("authzState");
  // The colour doubles as the flag: only the authorised case sets success, and only that case goes
  // on to show the path and the environment.
  if (colour != theme::TextRole::success) {
    column->addWidget(state);
    return;
  }
  // Authorised: the green check-circle before the line.
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(theme::kSpaceXS);
  h->addWidget(icons::view(icons::Icon::checkCircle, QColor::fromRgba(theme::kSuccess), theme::kIconSize - 2, row),
               0, Qt::AlignTop);
  state->setParent(row);
  h->addWidget(state, 1);
  column->addWidget(row);
  if (!s.cli->path.empty()) {
    shell_rows::row(column, QStringLiteral("配置"), QString::fromStdString(s.cli->path), parent, "cliConfigPath");
  }
  if (!s.cli->env.empty()) {
    shell_rows::row(column, QStringLiteral("环境"), QString::fromStdString(s.cli->env), parent, "cliEnv");
  }
}

// The order of the branches decides: loading hides an error, and an error hides the session.
// makeUserTab derives its phase number in the same order, so a change here has to be made there
// too.
void fill(QVBoxLayout* column, UserTabModel* model, QWidget* body, Timers* timers) {
  const auto& s = model->state();
  if (s.loading) {
    column->addSpacing(24);
    auto* spinner = new BusySpinner(kPageSpinnerSize, body);
    spinner->setObjectName("loading");
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(24);
  } else if (s.loadError) {
    auto* err = shell_rows::note(QString::fromStdString("读取失败：" + *s.loadError), theme::TextRole::danger, body);
    err->setObjectName("loadError");
    column->addWidget(err);
    auto* retry = new QPushButton(QStringLiteral("重试"), body);
    retry->setObjectName("retry");
    retry->setFlat(true);
    // With the model as context, the connection ends when the model does. The future can be
    // dropped, as the outcome reaches the page through changed().
    QObject::connect(retry, &QPushButton::clicked, model, [model] { (void)model->refresh(); });
    if (s.loadNeedsLogin) {
      auto* row = new QHBoxLayout;
      auto* login = new QPushButton(QStringLiteral("重新登录"), body);
      login->setObjectName("signInAgain");
      login->setFlat(true);
      QObject::connect(login, &QPushButton::clicked, model, [model] { model->signInAgain(); });
      row->addWidget(login);
      row->addWidget(retry);
      row->addStretch();
      column->addLayout(row);
    } else {
      column->addWidget(retry, 0, Qt::AlignLeft);
    }
  } else if (!s.session) {
    column->addWidget(title(QStringLiteral("登录"), body));
    column->addSpacing(12);
    EmailOtpFormOptions form;
    form.submitLabel = QStringLiteral("登录");
    // The future goes back to the form, which is how a rejected login gets there without a change
    // of state or a rebuilt page.
    form.onSubmit = [model](const std::string& email, const std::string& code) {
      return model->submitLogin(email, code);
    };
    form.onSendCode = [model](const std::string& email) { return model->api().sendLoginCode(email); };
    form.errorText = userFacingMessage;
    form.timers = timers;
    column->addWidget(new EmailOtpForm(std::move(form), body));
    column->addSpacing(12);
    auto* note = shell_rows::note(QStringLiteral("登录只用于授权命令行工具；桌面端的数据仍是本地库。"), theme::TextRole::tertiary, body);
    note->setObjectName("loginNote");
    column->addWidget(note);
  } else {
    const AccountSession& a = *s.session;
    column->addWidget(title(QStringLiteral("账号"), body));
    column->addSpacing(8);
    shell_rows::row(column, QStringLiteral("邮箱"), QString::fromStdString(a.email.empty() ? "—" : a.email), body,
                    "accountEmail");
    shell_rows::row(column, QStringLiteral("用户名"), QString::fromStdString(a.name.empty() ? "—" : a.name), body,
                    "accountName");
    column->addSpacing(16);
    column->addWidget(title(QStringLiteral("终端授权"), body));
    column->addSpacing(8);
    authorizationRows(column, s, body);
    column->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    auto* again = new QPushButton(QStringLiteral("重新授权"), body);
    again->setObjectName("reauthorize");
    again->setFlat(true);
    again->setEnabled(!s.authorizing);
    QObject::connect(again, &QPushButton::clicked, model, [model] { (void)model->reauthorize(); });
    auto* out = new QPushButton(QStringLiteral("登出"), body);
    out->setObjectName("logout");
    out->setFlat(true);
    QObject::connect(out, &QPushButton::clicked, model, [model] { (void)model->logout(); });
    buttons->addWidget(again);
    buttons->addWidget(out);
    buttons->addStretch();
    column->addLayout(buttons);
  }
  // Both messages stand outside the phases and are drawn below whichever page was chosen above.
  if (s.notice) {
    column->addSpacing(12);
    auto* n = shell_rows::note(QString::fromStdString(*s.notice), theme::TextRole::secondary, body);
    n->setObjectName("notice");
    column->addWidget(n);
  }
  if (s.actionError) {
    column->addSpacing(12);
    auto* e = shell_rows::note(QString::fromStdString(*s.actionError), theme::TextRole::danger, body);
    e->setObjectName("actionError");
    column->addWidget(e);
  }
  column->addStretch();
}

}  // namespace

// Builds a scroll area whose inner page is replaced as the model changes. The model becomes its
// child and dies with it, which is what lets the page's callbacks hold a bare model pointer. State
// starts with loading set, so the first page is the spinner until someone calls refresh; nothing
// here does.
QWidget* makeUserTab(UserTabModel* model, Timers* timers, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName("userTab");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  model->setParent(scroll);
  // The sign-in form keeps what the user typed: only a change of phase rebuilds the page.
  auto phase = std::make_shared<int>(-1);
  auto rebuild = [scroll, model, timers, phase](bool force) {
    const auto& s = model->state();
    // 0 is loading, 1 a failed load, 2 the sign-in form, 3 the account.
    const int now = s.loading ? 0 : s.loadError ? 1 : !s.session ? 2 : 3;
    // Only staying in 2 without a message is skipped. Going from 0 to 2 builds the form, 2 to 2
    // with an actionError rebuilds because the message has to be drawn, and 3 to 3 rebuilds
    // because its rows come from the state.
    if (!force && now == 2 && *phase == 2 && !s.notice && !s.actionError) return;
    *phase = now;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    fill(column, model, body, timers);
    // Later: the rebuild may run inside a click of the old page's button.
    if (QWidget* old = scroll->takeWidget()) old->deleteLater();
    // takeWidget has already released the old page; otherwise setWidget would delete it right
    // here, during the click.
    scroll->setWidget(body);
  };
  rebuild(true);
  QObject::connect(model, &UserTabModel::changed, scroll, [rebuild] { rebuild(false); });
  return scroll;
}

Future<bool> askSwitchDialog(QWidget* parent, const QStringList& reasons) {
  return confirmDialog(parent, {QStringLiteral("终端身份将被切换"),
                                reasons.join('\n') + QStringLiteral("\n\n继续会覆盖本机 CLI 配置里的身份与密钥。"),
                                QStringLiteral("取消"), QStringLiteral("切换"), "switchDialog",
                                DialogTone::destructive});
}

// The text says that the key lives on because UserTabModel::logout clears the local configuration
// and signs out, but makes no separate call to revoke the key.
Future<bool> askLogoutDialog(QWidget* parent) {
  return confirmDialog(parent, {QStringLiteral("登出"),
                                QStringLiteral("会清除本机 CLI 配置里的 APP key 与账号，终端将失去身份。\n"
                                               "服务端那一把 key 仍然有效，需要的话请到手机 App 的「个人信息 → APP key」吊销。"),
                                QStringLiteral("取消"), QStringLiteral("登出"), "logoutDialog",
                                DialogTone::destructive});
}

}  // namespace vostrel::app
