/*
 * Holds the account detail, email binding and mock login pages together with the state objects
 * behind the first and last. Taps and typing go to a state or to the session notifier; the result
 * comes back as a changed signal that makes the page redraw, or as a notice or a call to close the
 * page. Requests can outlive their page, so their callbacks hold a weak pointer to `alive_` and
 * check it before touching the page or its state.
 */
#include "app/screens/account/account_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/trace_context.h"
#include "app/state/account_session.h"
#include "app/support/user_facing_message.h"
#include "app/ui/app_bar.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/ui/content_column.h"
#include "app/widgets/account_forms.h"
#include "app/widgets/email_otp_form.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

QWidget* accountPageHeader(const QString& title, QWidget* parent) {
  return new AppBar(title, parent);
}

AccountDetailState::AccountDetailState(AccountDetailDeps deps, QObject* parent)
    : StateNode(parent), deps_(std::move(deps)) {
  // Passes the session's signal on as its own, so the screen listens to one object and redraws on
  // sign-in, rename or email binding.
  if (deps_.session) connect(deps_.session, &StateNode::changed, this, &StateNode::changed);
}

// Folds two kinds of empty into one: a session not loaded yet and a loaded one with nobody signed
// in both give nullopt, so callers cannot tell them apart.
std::optional<AccountSession> AccountDetailState::session() const {
  if (!deps_.session) return std::nullopt;
  const auto& s = deps_.session->state();
  return s.value ? *s.value : std::nullopt;
}

// Asks for a name, trims it and sends it to the session. The returned future succeeds even when
// the update fails; the user learns the outcome through the notice, so callers must not read
// success as a changed name.
Future<Unit> AccountDetailState::editName() {
  if (deps_.recordTap) deps_.recordTap(NavControls::accountDetailChangeUsername);
  auto current = session();
  if (!current || !deps_.askName || !deps_.session) return Future<Unit>::done(ok());
  (void)TraceContext::create();
  // Holds no ownership: once the state is destroyed the lock fails, and the callback returns
  // before it uses `this`.
  std::weak_ptr<bool> alive = alive_;
  Promise<Unit> done;
  deps_.askName(QString::fromStdString(current->name)).then([this, alive, done](const Result<std::optional<std::string>>& r) {
    // A failed dialog or one closed without a name ends quietly, unlike a submitted blank name,
    // which gets a notice below.
    if (!alive.lock() || !r || !*r) return done.resolve(Unit{});
    // "  Ann " becomes "Ann", and a name of spaces becomes empty and is turned away before a
    // request is made.
    const std::string name = QString::fromStdString(**r).trimmed().toStdString();
    // Copied so that the update's callback can report without going through `this`, which it does
    // not capture.
    auto notice = deps_.notice;
    if (name.empty()) {
      if (notice) notice(AccountNotice::plain, QStringLiteral("用户名不能为空"), 4000);
      return done.resolve(Unit{});
    }
    deps_.session->updateName(name).then([alive, notice, done](const Result<AccountSession>& u) {
      if (alive.lock() && notice) {
        if (u) {
          notice(AccountNotice::plain, QStringLiteral("用户名已更新"), 4000);
        } else {
          freshLogger().error("[ACCOUNT] update name failed: " + u.error().text());
          notice(AccountNotice::plain, QString::fromStdString(userFacingMessage(u.error())), 4000);
        }
      }
      // Resolved outside the check, so a caller waiting on the future is released even when the
      // state has gone.
      done.resolve(Unit{});
    });
  });
  return done.future();
}

// Works only for a signed-in account without an email. The tap is recorded after that check,
// whereas editName records it before its own.
void AccountDetailState::bindEmail() {
  auto s = session();
  if (!s || !s->email.empty()) return;
  if (deps_.recordTap) deps_.recordTap(NavControls::accountDetailBindEmail);
  if (deps_.openBindEmail) deps_.openBindEmail();
}

AccountDetailScreen::AccountDetailScreen(AccountDetailDeps deps, QWidget* parent) : QWidget(parent) {
  setObjectName("account-detail");
  state_ = new AccountDetailState(std::move(deps), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(accountPageHeader(QStringLiteral("账号详情"), this));
  auto* body = new QWidget(this);
  layout_ = new QVBoxLayout(body);
  layout_->setContentsMargins(theme::kSpaceXL, theme::kSpaceS, theme::kSpaceXL, theme::kSpaceXL);
  layout_->setSpacing(theme::kSpaceS);
  outer->addWidget(inContentColumn(body), 1);
  connect(state_, &StateNode::changed, this, &AccountDetailScreen::rebuild);
  rebuild();
}

// Clears the layout and builds the rows again from the current session, so no row has to be
// updated in place. Runs once from the constructor and then on each change of the state.
void AccountDetailScreen::rebuild() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater waits for the event loop, as a change may arrive while a tile is still
      // handling its own tap. Hiding it first keeps the old row from showing beside the new one.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands the item over to the caller, and deleting it does not delete the widget it
    // held.
    delete item;
  }
  QWidget* body = layout_->parentWidget();
  auto s = state_->session();
  if (!s) {
    // Stretches of 1 above and 2 below put the text a third of the way down: of 300 spare pixels,
    // 100 go above it.
    layout_->addStretch(1);
    auto* none = new QLabel(QStringLiteral("尚未登录"), body);
    none->setObjectName("notSignedIn");
    theme::setTextRole(none, theme::TextRole::secondary);
    layout_->addWidget(none, 0, Qt::AlignHCenter);
    layout_->addStretch(2);
    return;
  }
  auto chevron = [] { return new paint::IconWidget(&paint::chevronRight, 18, QColor::fromRgba(theme::kOutline)); };
  {
    BindingTileOptions t;
    t.icon = &paint::person;
    t.title = s->name.empty() ? QStringLiteral("设置用户名") : QString::fromStdString(s->name);
    t.subtitle = QStringLiteral("点击修改用户名");
    t.trailing = chevron();
    t.onTap = [st = state_] { (void)st->editName(); };
    auto* tile = new BindingTile(std::move(t), body);
    tile->setObjectName("nameRow");
    layout_->addWidget(tile);
  }
  {
    BindingTileOptions t;
    t.icon = &paint::person;
    t.title = QStringLiteral("手机号");
    t.subtitle = QStringLiteral("暂未开放");
    auto* tile = new BindingTile(std::move(t), body);
    tile->setObjectName("phoneRow");
    layout_->addWidget(tile);
  }
  {
    BindingTileOptions t;
    t.icon = &paint::chatBubble;
    // A bound email is shown as plain text with no chevron and no tap, matching bindEmail, which
    // ignores such an account.
    if (!s->email.empty()) {
      t.title = QString::fromStdString(s->email);
    } else {
      t.title = QStringLiteral("电子邮箱");
      t.subtitle = QStringLiteral("未绑定");
      t.trailing = chevron();
      t.onTap = [st = state_] { st->bindEmail(); };
    }
    auto* tile = new BindingTile(std::move(t), body);
    tile->setObjectName("emailRow");
    layout_->addWidget(tile);
  }
  layout_->addStretch(1);
}

BindEmailScreen::BindEmailScreen(BindEmailDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName("bind-email");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(accountPageHeader(QStringLiteral("绑定邮箱"), this));
  auto* body = new QWidget(this);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(theme::kSpaceXL, theme::kSpaceS, theme::kSpaceXL, theme::kSpaceXL);
  col->setSpacing(theme::kSpaceM);
  EmailOtpFormOptions o;
  o.submitLabel = QStringLiteral("绑定");
  o.timers = deps_.timers;
  o.errorText = [](const CoreError& e) { return userFacingMessage(e); };
  AccountSessionNotifier* session = deps_.session;
  o.onSendCode = [session](const std::string& email) {
    // Without a session the form gets a failed future, so it can report this like other errors
    // through `errorText`.
    return session ? session->sendBindCode(email) : Future<std::int64_t>::done(fail(CoreError::state("尚未登录")));
  };
  // Capturing `this` works because the form is a descendant of this screen and is destroyed with
  // it.
  o.onSubmit = [this](const std::string& email, const std::string& code) { return bind(email, code); };
  col->addWidget(new EmailOtpForm(std::move(o), body));
  auto* note = new QLabel(QStringLiteral("绑定后可用该邮箱在其他设备登录。"), body);
  note->setObjectName("bindNote");
  note->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(note, theme::TextRole::secondary);
  col->addWidget(note);
  col->addStretch(1);
  outer->addWidget(inContentColumn(body), 1);
}

// On success closes the page if it still exists; a failure skips the mapped function and reaches
// the form through the returned future, leaving the page open for another try.
Future<Unit> BindEmailScreen::bind(const std::string& email, const std::string& code) {
  if (!deps_.session) return Future<Unit>::done(fail(CoreError::state("尚未登录")));
  std::weak_ptr<bool> alive = alive_;
  auto close = deps_.close;
  return deps_.session->bindEmail(email, code).map([alive, close](const AccountSession&) -> Result<Unit> {
    if (alive.lock() && close) close();
    return ok();
  });
}

MockLoginState::MockLoginState(MockLoginDeps deps, QObject* parent) : StateNode(parent), deps_(std::move(deps)) {}

void MockLoginState::setText(const QString& text) {
  // Setting the same text again emits nothing, which spares a needless redraw.
  if (text == text_) return;
  text_ = text;
  emit changed();
}

// Passes the offline gate first, then logs in with the trimmed id. The future resolves as a
// success in every case; a failed login is found in `error_`.
Future<Unit> MockLoginState::submit() {
  if (!canSubmit() || !deps_.session) return Future<Unit>::done(ok());
  const std::string id = text_.trimmed().toStdString();
  // A missing gate counts as open.
  Future<bool> gate = deps_.offlineGate ? deps_.offlineGate() : Future<bool>::done(true);
  std::weak_ptr<bool> alive = alive_;
  Promise<Unit> done;
  gate.then([this, alive, id, done](const Result<bool>& go) {
    // A refused or failed gate leaves the state as it was: not busy, and with an earlier error
    // still shown.
    if (!alive.lock() || !go || !*go) return done.resolve(Unit{});
    busy_ = true;
    // The old error is cleared before the signal, so one redraw shows both the busy button and the
    // empty error line.
    error_.reset();
    emit changed();
    deps_.session->mockLogin(id).then([this, alive, done](const Result<Unit>& r) {
      if (alive.lock()) {
        busy_ = false;
        if (r) {
          // Signalled before closing, since closing may take the page away; nothing after it
          // touches the state.
          emit changed();
          if (deps_.close) deps_.close();
        } else {
          error_ = QString::fromStdString(userFacingMessage(r.error()));
          emit changed();
        }
      }
      done.resolve(Unit{});
    });
  });
  return done.future();
}

MockLoginScreen::MockLoginScreen(MockLoginDeps deps, QWidget* parent) : QWidget(parent) {
  setObjectName("mock-login");
  state_ = new MockLoginState(std::move(deps), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(accountPageHeader(QStringLiteral("Mock 登录"), this));
  auto* body = new QWidget(this);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(theme::kSpaceXL, theme::kSpaceS, theme::kSpaceXL, theme::kSpaceXL);
  col->setSpacing(theme::kSpaceM);
  auto* note = new QLabel(QStringLiteral("仅 alpha 可用，白名单账号"), body);
  note->setObjectName("mockNote");
  theme::setTextRole(note, theme::TextRole::secondary);
  col->addWidget(note);
  auto* label = new QLabel(QStringLiteral("账号 UUID"), body);
  label->setFont(theme::font(theme::Type::caption));
  col->addWidget(label);
  field_ = new QLineEdit(body);
  field_->setObjectName("accountUuid");
  field_->setPlaceholderText(QStringLiteral("21 位"));
  field_->setFixedHeight(40);
  col->addWidget(field_);
  submit_ = new QPushButton(QStringLiteral("登录"), body);
  submit_->setObjectName("mockSubmit");
  theme::setButtonKind(submit_, theme::ButtonKind::filled);
  submit_->setFixedHeight(48);
  col->addWidget(submit_);
  error_ = plainLabel({}, body);
  error_->setObjectName("mockError");
  error_->setWordWrap(true);
  theme::setTextRole(error_, theme::TextRole::danger);
  col->addWidget(error_);
  col->addStretch(1);
  outer->addWidget(inContentColumn(body), 1);
  connect(field_, &QLineEdit::textChanged, state_, [this](const QString& t) { state_->setText(t); });
  // Return does not look at whether the button is enabled; submit's own canSubmit check stops an
  // unfit entry here.
  connect(field_, &QLineEdit::returnPressed, state_, [this] { (void)state_->submit(); });
  connect(submit_, &QPushButton::clicked, state_, [this] { (void)state_->submit(); });
  connect(state_, &StateNode::changed, this, &MockLoginScreen::render);
  // Focus given to the page lands in the field, so typing can start without a click.
  setFocusProxy(field_);
  render();
}

// Copies the state to the widgets but leaves the field's text alone: the text flows from field to
// state only, so a redraw cannot move the cursor or set off another change.
void MockLoginScreen::render() {
  field_->setEnabled(!state_->busy());
  submit_->setEnabled(state_->canSubmit());
  submit_->setText(state_->busy() ? QStringLiteral("登录中…") : QStringLiteral("登录"));
  error_->setText(state_->error().value_or(QString()));
  error_->setVisible(state_->error().has_value());
}

}  // namespace vostrel::app
