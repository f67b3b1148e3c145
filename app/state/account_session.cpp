/*
 * Keeps the signed-in account, the current user and the app secrets as observable states, and runs
 * the core calls that change them. Email, WeChat and mock logins meet in enter, which moves sync
 * to the account before the session is published. Replies may arrive after a notifier is gone, so
 * callbacks hold it through a QPointer and check it before touching state. The user and secret
 * loads are also numbered, so that a late reply cannot overwrite a newer one.
 */
#include "app/state/account_session.h"

#include <QPointer>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/core_service.h"

namespace vostrel::app {

AccountSessionNotifier::AccountSessionNotifier(AccountFacade& account, SyncClient& sync,
                                               std::optional<int>& pendingInitialTab)
    : account_(account), sync_(sync), pendingInitialTab_(pendingInitialTab) {}

// Replaces the whole state, which also clears loading and any earlier error. An empty session is a
// loaded value too: logout uses it to say that nobody is signed in.
void AccountSessionNotifier::setData(std::optional<AccountSession> session) {
  state_ = AsyncValue<std::optional<AccountSession>>{false, std::move(session), std::nullopt};
  emit changed();
}

Future<Unit> AccountSessionNotifier::build() {
  QPointer<AccountSessionNotifier> self(this);
  // Set without a signal; listeners hear of the load when its reply arrives. A failed load keeps
  // the previous value beside the error.
  state_.loading = true;
  Promise<Unit> done;
  account_.accountStatus(TraceContext::create()).then([self, done](const Result<std::optional<AccountSession>>& r) {
    if (self) {
      if (r) {
        self->setData(*r);
      } else {
        self->state_.loading = false;
        self->state_.error = r.error();
        emit self->changed();
      }
    }
    done.settle(r ? ok() : Result<Unit>(fail(r.error())));
  });
  return done.future();
}

// Used when sync fails after the core has already accepted a login or logout, so the session shown
// may no longer match the core. The state is read again first, then the caller gets the original
// error, whatever the second read gave.
void AccountSessionNotifier::rereadThenFail(Promise<Unit> done, CoreError error) {
  QPointer<AccountSessionNotifier> self(this);
  account_.accountStatus(TraceContext::create())
      .then([self, done, error](const Result<std::optional<AccountSession>>& r) {
        if (self && r) self->setData(*r);
        done.reject(error);
      });
}

Future<Unit> AccountSessionNotifier::enter(const AccountSession& session) {
  // Set before the switch starts, so that whatever reads it during the switch already finds the
  // profile tab.
  pendingInitialTab_ = kProfileTab;
  Promise<Unit> done;
  QPointer<AccountSessionNotifier> self(this);
  sync_.enterAccount(session.accountUuid, session.name).then([self, done, session](const Result<bool>& switched) {
    if (!self) return done.resolve(Unit{});
    // The tab request stays only when the account was really switched. An error withdraws it and
    // reads the status again; a reply of false withdraws it but still publishes the session.
    if (!switched || !*switched) self->pendingInitialTab_.reset();
    if (!switched) return self->rereadThenFail(done, switched.error());
    self->setData(session);
    done.resolve(Unit{});
  });
  return done.future();
}

Future<std::int64_t> AccountSessionNotifier::sendLoginCode(const std::string& email) {
  return account_.requestLoginCode(TraceContext::create(), email);
}

// The session from the verified code goes on to enter, and the returned future follows that whole
// chain. A rejected code skips enter and leaves the state as it was.
Future<Unit> AccountSessionNotifier::login(const std::string& email, const std::string& code) {
  QPointer<AccountSessionNotifier> self(this);
  return account_.verifyEmailOtp(TraceContext::create(), email, code).andThen([self](const AccountSession& s) {
    return self ? self->enter(s) : Future<Unit>::done(ok());
  });
}

// Gives false when the WeChat identity has no account yet, with no state changed, and true once
// the session has been entered. A reply that claims registration but carries no session is turned
// into an error.
Future<bool> AccountSessionNotifier::wechatLogin(const std::string& code, const std::string& intent) {
  QPointer<AccountSessionNotifier> self(this);
  // Anything other than "register" is sent as "login", an empty intent included.
  const std::string sent = intent == "register" ? "register" : "login";
  return account_.wechatLogin(TraceContext::create(), code, sent).andThen([self](const WechatLoginResult& r) {
    if (!r.registered) return Future<bool>::done(false);
    if (!r.session) {
      return Future<bool>::done(fail(CoreError::state("Auth.WechatLogin 回了 registered=true 但 session 为空")));
    }
    if (!self) return Future<bool>::done(true);
    return self->enter(*r.session).map([](const Unit&) { return Result<bool>(true); });
  });
}

Future<Unit> AccountSessionNotifier::mockLogin(const std::string& accountUuid) {
  QPointer<AccountSessionNotifier> self(this);
  return account_.mockLogin(TraceContext::create(), accountUuid).andThen([self](const AccountSession& s) {
    return self ? self->enter(s) : Future<Unit>::done(ok());
  });
}

Future<std::int64_t> AccountSessionNotifier::sendBindCode(const std::string& email) {
  return account_.requestBindCode(TraceContext::create(), email);
}

Future<AccountSession> AccountSessionNotifier::bindEmail(const std::string& email, const std::string& code) {
  QPointer<AccountSessionNotifier> self(this);
  // The account stays the same, so the new session is published directly, without the sync switch
  // that enter makes. A failure passes to the caller and leaves the state alone.
  return account_.bindEmail(TraceContext::create(), email, code).map([self](const AccountSession& s) {
    if (self) self->setData(s);
    return Result<AccountSession>(s);
  });
}

Future<AccountSession> AccountSessionNotifier::updateName(const std::string& name) {
  QPointer<AccountSessionNotifier> self(this);
  return account_.accountUpdateName(TraceContext::create(), name).map([self](const AccountSession& s) {
    if (self) self->setData(s);
    return Result<AccountSession>(s);
  });
}

// The core logs out first and sync leaves the account second, so a refused logout leaves both sync
// and the state untouched. If leaving fails, the logout has already happened, hence the fresh read
// of the status. The empty session is published after both have succeeded.
Future<Unit> AccountSessionNotifier::logout() {
  QPointer<AccountSessionNotifier> self(this);
  Promise<Unit> done;
  account_.accountLogout(TraceContext::create()).then([self, done](const Result<Unit>& out) {
    if (!out) return done.reject(out.error());
    if (!self) return done.resolve(Unit{});
    self->sync_.leaveAccount().then([self, done](const Result<Unit>& left) {
      if (!self) return done.resolve(Unit{});
      if (!left) return self->rereadThenFail(done, left.error());
      self->setData(std::nullopt);
      done.resolve(Unit{});
    });
  });
  return done.future();
}

Future<Unit> CurrentUserNotifier::build() {
  QPointer<CurrentUserNotifier> self(this);
  // If this load takes number 1 and updateName then takes 2, a late reply to 1 finds load_ at 2
  // and is not stored. Its caller's future still settles.
  const int load = ++load_;
  return account_.getCurrentUser(TraceContext::create())
      .map([self, load](const User& u) -> Result<Unit> {
        if (self && self->load_ == load) {
          self->state_ = AsyncValue<User>{false, u, std::nullopt};
          emit self->changed();
        }
        return ok();
      })
      .recover([self, load](const CoreError& e) -> Result<Unit> {
        if (self && self->load_ == load) {
          self->state_.loading = false;
          self->state_.error = e;
          emit self->changed();
        }
        // Failing again with the same error passes it on to the caller; returning a value here
        // would turn the failure into success.
        return fail(e);
      });
}

Future<Unit> CurrentUserNotifier::updateName(const std::string& name) {
  QPointer<CurrentUserNotifier> self(this);
  // Taking a new number keeps a read that began earlier from putting the old name back.
  const int load = ++load_;
  return account_.updateUserName(TraceContext::create(), name).map([self, load](const User& u) -> Result<Unit> {
    if (self && self->load_ == load) {
      self->state_ = AsyncValue<User>{false, u, std::nullopt};
      emit self->changed();
    }
    return ok();
  });
}

Future<Unit> AppSecretNotifier::build() {
  QPointer<AppSecretNotifier> self(this);
  const int load = ++load_;
  return account_.appSecretList(TraceContext::create())
      .map([self, load](const AppSecretState& list) -> Result<Unit> {
        if (self && self->load_ == load) {
          self->state_ = AsyncValue<AppSecretState>{false, list, std::nullopt};
          emit self->changed();
        }
        return ok();
      })
      .recover([self, load](const CoreError& e) -> Result<Unit> {
        if (self && self->load_ == load) {
          // Unlike the user load, a failure here drops the previous value, so no old list stays
          // beside the error.
          self->state_ = AsyncValue<AppSecretState>{false, std::nullopt, e};
          emit self->changed();
        }
        return fail(e);
      });
}

// Clears the list and signals before loading, so listeners stop showing old entries at once and
// hear again when the reply comes.
Future<Unit> AppSecretNotifier::refresh() {
  state_ = AsyncValue<AppSecretState>{};
  emit changed();
  return build();
}

Future<Unit> AppSecretNotifier::generate() {
  QPointer<AppSecretNotifier> self(this);
  // The reply describes a single secret, so the full list is loaded again, and the returned future
  // ends with that reload. The same holds for reset.
  return account_.appSecretCreate(TraceContext::create()).andThen([self](const AppSecretView&) {
    return self ? self->refresh() : Future<Unit>::done(ok());
  });
}

Future<Unit> AppSecretNotifier::reset() {
  QPointer<AppSecretNotifier> self(this);
  return account_.appSecretReset(TraceContext::create()).andThen([self](const AppSecretView&) {
    return self ? self->refresh() : Future<Unit>::done(ok());
  });
}

Future<Unit> AppSecretNotifier::revoke(const std::string& uuid) {
  QPointer<AppSecretNotifier> self(this);
  // This reply already carries the remaining list, so it is stored directly without another load.
  return account_.appSecretRevoke(TraceContext::create(), uuid).map([self](const AppSecretState& list) -> Result<Unit> {
    if (self) {
      self->state_ = AsyncValue<AppSecretState>{false, list, std::nullopt};
      emit self->changed();
    }
    return ok();
  });
}

Future<ClientDeviceList> ClientDeviceService::list() const {
  return core_.rpcAPI<ClientDeviceList>(TraceContext::create(), "ClientDevice", "List", json::object(),
                                        [](const json& data) -> Result<ClientDeviceList> {
                                          // A reply that is not an object, such as null, is parsed
                                          // as an empty object, so fromJson is handed an object in
                                          // either case.
                                          return ClientDeviceList::fromJson(data.is_object() ? data : json::object());
                                        });
}

}  // namespace vostrel::app
