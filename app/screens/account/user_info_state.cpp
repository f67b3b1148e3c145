/*
 * Holds the state and actions of an account page that shows either a sign-in form or a signed-in
 * form, depending on whether the session state has a session in it. Services arrive through deps_
 * as pointers and callbacks that may be unset, so methods test them first and mostly do nothing
 * when one is absent. A change in a source notifier runs one handler, which loads the key list,
 * logs failures and emits changed() for the view to read the state again. Asynchronous actions
 * raise a busy flag, emit, and lower the flag in a continuation that touches this object only
 * while alive_ can still be locked.
 */
#include <QPointer>
#include <QTextBoundaryFinder>

#include "app/core_bridge/app_logger.h"
#include "app/nav/nav_registry.h"
#include "app/platform/clipboard.h"
#include "app/screens/account/user_info.h"
#include "app/state/account_session.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/support/user_facing_message.h"

namespace vostrel::app {

// Returns the refusal text, or nullopt for an acceptable name. The caller must trim first, since a
// string of spaces is not empty here. Length counts code points, so an emoji outside the BMP
// counts once, where QString::size() would count two; a name exactly at the limit passes.
std::optional<std::string> nicknameError(const std::string& trimmed) {
  if (trimmed.empty()) return "昵称不能为空";
  if (QString::fromStdString(trimmed).toUcs4().size() > kNicknameMaxCodePoints) return "昵称不能超过 20 个字符";
  return std::nullopt;
}

// Cuts after the count-th user-perceived character, so a letter with its combining marks or a
// joined emoji is not split. For "abc" and count 2 the finder stops at 1, then at 2, and "ab" is
// returned. Text with fewer clusters comes back whole; count must be at least 1 for a cut to
// happen.
QString clampToGraphemes(const QString& text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  while (finder.toNextBoundary() != -1) {
    if (++seen == count) return text.left(finder.position());
  }
  return text;
}

// A timestamp of 0 means there is none and gets its own wording, so an item with both at 0 reads
// "创建时间未知 · 从未使用" rather than showing a 1970 date.
std::string appKeySubtitle(const AppSecretItem& item) {
  const std::string created =
      item.createdAtMs == 0 ? "创建时间未知" : formatShortDateTime(dateTimeOf(item.createdAtMs)) + " 创建";
  const std::string used =
      item.lastUsedAtMs == 0 ? "从未使用" : formatShortDateTime(dateTimeOf(item.lastUsedAtMs)) + " 使用";
  return created + " · " + used;
}

UserInfoState::UserInfoState(UserInfoDeps deps, QObject* parent) : StateNode(parent), deps_(std::move(deps)) {
  watchSources();
}

// Continuations here check whether their weak_ptr still locks, not the bool it points to, so they
// stop using this object once alive_ itself is released with the other members. cancelWechat runs
// before that, while the members still exist.
UserInfoState::~UserInfoState() {
  *alive_ = false;
  if (deps_.cancelWechat) deps_.cancelWechat();
}

// Connects one handler to the three notifiers, then repeats the key load and the session and key
// logging for the state they already hold, because a signal reports only changes made after the
// connection.
void UserInfoState::watchSources() {
  auto forward = [this] {
    // The key list loads the first time the signed-in form shows.
    if (signedIn() && !keysRequested_ && deps_.keys) {
      // Set before build(), so that a changed() emitted from inside build() finds the flag up and
      // does not start a second load.
      keysRequested_ = true;
      // A list that has loaded or failed is left alone: a failure is not retried by itself on
      // later changes, but through retryKeys().
      if (!deps_.keys->state().hasValue() && !deps_.keys->state().hasError()) (void)deps_.keys->build();
    }
    // Signing out arms the load again for the next sign-in.
    if (!signedIn()) keysRequested_ = false;
    if (deps_.user && deps_.user->state().hasError() && !deps_.user->state().hasValue()) {
      freshLogger().debug("load current user failed: " + deps_.user->state().error->text());
    }
    if (deps_.session && deps_.session->state().hasError() && !sessionFailureLogged_) {
      sessionFailureLogged_ = true;
      freshLogger().error("[ACCOUNT] load session failed: " + deps_.session->state().error->text());
    }
    logKeysFailure();
    // Emitted after the key load has been requested, so listeners read the state that results from
    // it.
    emit changed();
  };
  if (deps_.user) connect(deps_.user, &StateNode::changed, this, forward);
  if (deps_.session) connect(deps_.session, &StateNode::changed, this, forward);
  if (deps_.keys) connect(deps_.keys, &StateNode::changed, this, forward);
  if (signedIn() && deps_.keys) {
    keysRequested_ = true;
    if (!deps_.keys->state().hasValue() && !deps_.keys->state().hasError()) (void)deps_.keys->build();
  }
  if (deps_.session && deps_.session->state().hasError()) {
    sessionFailureLogged_ = true;
    freshLogger().error("[ACCOUNT] load session failed: " + deps_.session->state().error->text());
  }
  logKeysFailure();
}

// Logs a key failure once per spell of failure. Leaving the failed area or signing out clears the
// flag, so failed, failed, list, failed writes two lines. KeyArea::failed already implies that
// keys is set and holds an error, which the dereference at the end relies on.
void UserInfoState::logKeysFailure() {
  if (keyArea() != KeyArea::failed || !signedIn()) {
    keysFailureLogged_ = false;
    return;
  }
  if (keysFailureLogged_) return;
  keysFailureLogged_ = true;
  freshLogger().error("[APPSECRET] load failed: " + deps_.keys->state().error->text());
}

// The value is doubly optional: the outer level says the state has loaded, the inner one that
// somebody is signed in. Both a session still loading and a signed-out one come back as nullopt,
// so signedIn() is false for either.
std::optional<AccountSession> UserInfoState::session() const {
  if (!deps_.session) return std::nullopt;
  const auto& s = deps_.session->state();
  return s.value ? *s.value : std::nullopt;
}

// A value wins over an error, so a failed reload that still carries the earlier user stays ready
// instead of switching to the failure view.
UserInfoState::UserPhase UserInfoState::userPhase() const {
  if (!deps_.user) return UserPhase::loading;
  const auto& u = deps_.user->state();
  if (u.hasValue()) return UserPhase::ready;
  return u.hasError() ? UserPhase::failed : UserPhase::loading;
}

void UserInfoState::retryUser() {
  if (!deps_.user) return;
  (void)deps_.user->build();
}

// Requires a session as well as a user, so a user value that outlasts the sign-out is not shown.
QString UserInfoState::uid() const {
  if (!signedIn() || !deps_.user || !deps_.user->state().value) return {};
  return QString::fromStdString(deps_.user->state().value->uuid);
}

// The reference points into the notifier's state, or to a shared empty list when there is none.
// Copy whatever has to outlast the next change of that state.
const std::vector<AppSecretItem>& UserInfoState::keys() const {
  static const std::vector<AppSecretItem> none;
  if (!deps_.keys || !deps_.keys->state().value) return none;
  return deps_.keys->state().value->items;
}

bool UserInfoState::signedIn() const {
  return session().has_value();
}

// When signed in, the session's name comes first and the loaded user's name fills in if it is
// empty. When signed out, the name is the local draft nickname_.
QString UserInfoState::shownName() const {
  if (auto s = session()) {
    if (!s->name.empty()) return QString::fromStdString(s->name);
    if (deps_.user && deps_.user->state().value) return QString::fromStdString(deps_.user->state().value->name);
    return {};
  }
  return nickname_;
}

// The order of the tests decides the result: an error counts only without a value, so a failed
// refresh keeps the old list on screen, and an empty result is reported as empty even if it is
// marked legacy.
UserInfoState::KeyArea UserInfoState::keyArea() const {
  if (!deps_.keys) return KeyArea::loading;
  const auto& k = deps_.keys->state();
  if (k.hasError() && !k.hasValue()) return KeyArea::failed;
  if (!k.hasValue()) return KeyArea::loading;
  if (k.value->items.empty()) return KeyArea::empty;
  return k.value->legacy ? KeyArea::legacy : KeyArea::list;
}

QString UserInfoState::keyFailureSubtitle() const {
  if (!deps_.keys || !deps_.keys->state().hasError()) return QStringLiteral("点击重试");
  const CoreError& e = *deps_.keys->state().error;
  // A code such as "RPC_ERROR" is the core's word, not the user's: the tile says what happened.
  if (e.kind == CoreError::Kind::rpc && e.code && !e.code->empty()) return QString::fromStdString(userText(e));
  return QStringLiteral("点击重试");
}

void UserInfoState::notice(AccountNotice kind, const QString& text, int ms) {
  if (deps_.notice) deps_.notice(kind, text, ms);
}

void UserInfoState::tap(const NavControl& control) {
  if (deps_.recordTap) deps_.recordTap(control);
}

// Without statusOp the action runs directly, and successText and reportFailure have no effect.
Future<Unit> UserInfoState::runStatus(std::optional<std::string> successText, bool reportFailure,
                                      std::function<Future<Unit>()> action) {
  if (deps_.statusOp) return deps_.statusOp(std::move(successText), reportFailure, std::move(action));
  return action();
}

// Copies the user's name into the draft a single time, so a later reload cannot overwrite what is
// being typed. The flag is raised only once a value is there, so calling this too early does not
// use up the fill.
void UserInfoState::userShown() {
  if (filledOnce_ || !deps_.user || !deps_.user->state().value) return;
  filledOnce_ = true;
  nickname_ = QString::fromStdString(deps_.user->state().value->name);
}

void UserInfoState::typeNickname(const QString& text) {
  // Equal text is ignored only after a first edit; before that, it still marks the draft as
  // changed.
  if (text == nickname_ && changed_) return;
  nickname_ = text;
  changed_ = true;
  emit changed();
}

// The returned future resolves with Unit even when the name is refused or the update fails; the
// user learns of it through a notice, and the caller cannot tell from the result.
Future<Unit> UserInfoState::save() {
  tap(NavControls::userInfoSaveNickname);
  const std::string name = nickname_.trimmed().toStdString();
  if (auto refusal = nicknameError(name)) {
    notice(AccountNotice::plain, QString::fromStdString(*refusal));
    return Future<Unit>::done(ok());
  }
  if (saving_ || !deps_.user) return Future<Unit>::done(ok());
  saving_ = true;
  emit changed();
  // The action captures the notifier itself and not this, so it does not depend on this object
  // still existing when it runs. The notifier must outlive the action.
  CurrentUserNotifier* user = deps_.user;
  std::weak_ptr<bool> alive = alive_;
  Promise<Unit> done;
  runStatus("已保存", false, [user, name] { return user->updateName(name); }).then([this, alive, name, done](const Result<Unit>& r) {
    if (alive.lock()) {
      saving_ = false;
      if (r) {
        // The draft takes the trimmed name that was sent, so " Ann " becomes "Ann" after a
        // successful save.
        nickname_ = QString::fromStdString(name);
        changed_ = false;
      } else {
        freshLogger().debug("save user name failed: " + r.error().text());
        notice(AccountNotice::plain, QStringLiteral("保存失败，请重试"));
      }
      emit changed();
    }
    // Outside the alive check, so a waiting caller is released even when this object has gone.
    done.resolve(Unit{});
  });
  return done.future();
}

// Puts a generated name in the draft and marks it changed, but does not store it; that still takes
// save().
Future<Unit> UserInfoState::rollName() {
  tap(NavControls::userInfoRandomNickname);
  if (!deps_.randomName) return Future<Unit>::done(ok());
  std::weak_ptr<bool> alive = alive_;
  Promise<Unit> done;
  deps_.randomName().then([this, alive, done](const Result<std::string>& r) {
    if (alive.lock()) {
      if (r) {
        nickname_ = QString::fromStdString(*r);
        changed_ = true;
        emit changed();
      } else {
        freshLogger().debug("generate random name failed: " + r.error().text());
        notice(AccountNotice::plain, QStringLiteral("生成昵称失败，请重试"));
      }
    }
    done.resolve(Unit{});
  });
  return done.future();
}

void UserInfoState::copyUid() {
  const QString id = uid();
  if (id.isEmpty() || !deps_.clipboard) return;
  deps_.clipboard->setText(id);
  notice(AccountNotice::plain, QStringLiteral("UID 已复制"));
}

// wechatBusy_ stays up through the whole flow, including the registration question, and shuts out
// a second login and the email form. A failed call is passed to the caller, whereas a completed
// flow that reports a problem goes to finishWechat(), which may set error_.
Future<Unit> UserInfoState::loginWithWechat(const std::string& intent) {
  tap(intent == "register" ? NavControls::userInfoWechatRegister : NavControls::userInfoWechatLogin);
  if (wechatBusy_ || emailBusy_ || !deps_.wechatLogin) return Future<Unit>::done(ok());
  wechatBusy_ = true;
  error_.reset();
  emit changed();
  std::weak_ptr<bool> alive = alive_;
  Promise<Unit> done;
  deps_.wechatLogin(intent).then([this, alive, done](const Result<WechatFlowResult>& r) {
    if (!alive.lock()) return done.resolve(Unit{});
    if (!r) {
      wechatBusy_ = false;
      emit changed();
      return done.settle(Result<Unit>(fail(r.error())));
    }
    finishWechat(*r, false).then([done](const Result<Unit>& f) { done.settle(f); });
  });
  return done.future();
}

// Ends the flow, or asks once whether to register. With askedRegistration false and
// needsRegistration true, a yes starts a "register" login whose result returns here with true;
// that second pass ends the flow even if it needs registration again, so the question cannot loop.
Future<Unit> UserInfoState::finishWechat(const WechatFlowResult& result, bool askedRegistration) {
  std::weak_ptr<bool> alive = alive_;
  auto end = [this](const WechatFlowResult& r) {
    if (!r.ok && !r.silent && !r.needsRegistration && r.message) error_ = QString::fromStdString(*r.message);
    wechatBusy_ = false;
    emit changed();
    return Future<Unit>::done(ok());
  };
  if (!result.needsRegistration || askedRegistration || !deps_.confirmRegister) {
    return end(result.needsRegistration ? WechatFlowResult{} : result);
  }
  Promise<Unit> done;
  deps_.confirmRegister().then([this, alive, done, end](const Result<bool>& yes) {
    if (!alive.lock()) return done.resolve(Unit{});
    if (!yes || !*yes) {
      // Declining, or a failed question, ends the flow with no message, so error_ stays unset and
      // only the busy flag changes.
      end(WechatFlowResult{false, true, false, std::nullopt});
      return done.resolve(Unit{});
    }
    tap(NavControls::userInfoRegister);
    deps_.wechatLogin("register").then([this, alive, done](const Result<WechatFlowResult>& again) {
      if (!alive.lock()) return done.resolve(Unit{});
      if (!again) {
        wechatBusy_ = false;
        emit changed();
        return done.settle(Result<Unit>(fail(again.error())));
      }
      finishWechat(*again, true).then([done](const Result<Unit>& f) { done.settle(f); });
    });
  });
  return done.future();
}

void UserInfoState::toggleEmailForm() {
  tap(NavControls::userInfoEmailLogin);
  emailFormShown_ = !emailFormShown_;
  emit changed();
}

void UserInfoState::setEmailBusy(bool busy) {
  if (busy == emailBusy_) return;
  emailBusy_ = busy;
  emit changed();
}

// Refuses with a failed future, unlike submitEmailLogin(), which quietly resolves.
Future<std::int64_t> UserInfoState::sendLoginCode(const std::string& email) {
  if (wechatBusy_ || !deps_.session) return Future<std::int64_t>::done(fail(CoreError::state("微信登录进行中")));
  return deps_.session->sendLoginCode(email);
}

Future<Unit> UserInfoState::submitEmailLogin(const std::string& email, const std::string& code) {
  // The form is disabled meanwhile; a submit that still arrives does not start a second login.
  if (wechatBusy_ || !deps_.session) return Future<Unit>::done(ok());
  Future<bool> gate = deps_.offlineGate ? deps_.offlineGate() : Future<bool>::done(true);
  // The gate may take a while; if this object goes in the meantime, the login is not started. A
  // missing gate counts as permission.
  std::weak_ptr<bool> alive = alive_;
  AccountSessionNotifier* session = deps_.session;
  return gate.andThen([alive, session, email, code](const bool& go) {
    if (!go || !alive.lock()) return Future<Unit>::done(ok());
    return session->login(email, code);
  });
}

// Without confirmLogout the answer counts as yes, the opposite of resetKeys() and revokeKey().
// loggingOut_ goes up only after the answer, so the page does not look busy while the question is
// open.
Future<Unit> UserInfoState::logout() {
  if (loggingOut_ || !deps_.session) return Future<Unit>::done(ok());
  Future<bool> asked = deps_.confirmLogout ? deps_.confirmLogout() : Future<bool>::done(true);
  std::weak_ptr<bool> alive = alive_;
  Promise<Unit> done;
  asked.then([this, alive, done](const Result<bool>& yes) {
    if (!alive.lock() || !yes || !*yes) return done.resolve(Unit{});
    loggingOut_ = true;
    emit changed();
    deps_.session->logout().then([this, alive, done](const Result<Unit>& r) {
      if (alive.lock()) {
        if (r) {
          (void)deps_.session->build();
        } else {
          freshLogger().error("[ACCOUNT] logout failed: " + r.error().text());
          notice(AccountNotice::plain, QString::fromStdString(userFacingMessage(r.error())));
        }
        loggingOut_ = false;
        emit changed();
      }
      done.resolve(Unit{});
    });
  });
  return done.future();
}

// Shared tail of the key actions. It raises keyBusy_ without testing it, so callers check the flag
// first. A failure becomes an error notice and the future still resolves with Unit.
Future<Unit> UserInfoState::keyOp(const char* successText, std::function<Future<Unit>()> action) {
  keyBusy_ = true;
  emit changed();
  std::weak_ptr<bool> alive = alive_;
  Promise<Unit> done;
  runStatus(std::string(successText), true, std::move(action)).then([this, alive, done](const Result<Unit>& r) {
    if (alive.lock()) {
      if (!r) notice(AccountNotice::error, QString::fromStdString(userFacingMessage(r.error())));
      keyBusy_ = false;
      emit changed();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

Future<Unit> UserInfoState::generateKey() {
  tap(NavControls::userInfoGenerateApiKey);
  if (keyBusy_ || !deps_.keys) return Future<Unit>::done(ok());
  AppSecretNotifier* keys = deps_.keys;
  return keyOp("已生成", [keys] { return keys->generate(); });
}

Future<Unit> UserInfoState::resetKeys(const NavControl& control) {
  tap(control);
  if (keyBusy_ || !deps_.keys) return Future<Unit>::done(ok());
  // Without confirmReset the answer counts as no, so keys are not reset unasked.
  Future<bool> asked = deps_.confirmReset ? deps_.confirmReset() : Future<bool>::done(false);
  std::weak_ptr<bool> alive = alive_;
  AppSecretNotifier* keys = deps_.keys;
  return asked.andThen([this, alive, keys](const bool& yes) {
    // keyBusy_ is tested again because it is not raised while the question is open, and another
    // key action may have begun by then. The alive test must come before it, since reading the
    // member needs a live object.
    if (!yes || !alive.lock() || keyBusy_) return Future<Unit>::done(ok());
    return keyOp("已重置", [keys] { return keys->reset(); });
  });
}

// keyPrefix only identifies the key in the question; uuid selects the one to revoke. The busy flag
// is tested before and after the question, as in resetKeys().
Future<Unit> UserInfoState::revokeKey(const std::string& uuid, const std::string& keyPrefix) {
  tap(NavControls::userInfoRevoke);
  if (keyBusy_ || !deps_.keys) return Future<Unit>::done(ok());
  Future<bool> asked = deps_.confirmRevoke ? deps_.confirmRevoke(keyPrefix) : Future<bool>::done(false);
  std::weak_ptr<bool> alive = alive_;
  AppSecretNotifier* keys = deps_.keys;
  return asked.andThen([this, alive, keys, uuid](const bool& yes) {
    if (!yes || !alive.lock() || keyBusy_) return Future<Unit>::done(ok());
    return keyOp("已吊销", [keys, uuid] { return keys->revoke(uuid); });
  });
}

void UserInfoState::copyKey(const QString& text) {
  // Empty text means this device does not hold the full key; the clipboard keeps its contents and
  // the notice points to a reset.
  if (text.isEmpty()) {
    notice(AccountNotice::error, QStringLiteral("本机未保存完整密钥，请重置"));
    return;
  }
  if (deps_.clipboard) deps_.clipboard->setText(text);
  notice(AccountNotice::success, QStringLiteral("已复制"), 1000);
}

void UserInfoState::retryKeys() {
  if (deps_.keys) (void)deps_.keys->refresh();
}

void UserInfoState::openAccountDetail() {
  tap(NavControls::userInfoAccountDetail);
  if (deps_.openAccountDetail) deps_.openAccountDetail();
}

}  // namespace vostrel::app
