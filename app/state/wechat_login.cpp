/*
 * Runs WeChat authorisation and turns its answer into a login result for the interface.
 * runWechatLogin passes the gate, then authorizeFully checks the installation, makes a random
 * state and calls authorize, whose promise waits in pending_ until onResponse, a failed send, a
 * replacement or dispose settles it. The code reaches the account session only if the answer
 * carries the expected state. Callbacks hold a weak reference to alive_ to notice that the service
 * is gone.
 */
#include "app/state/wechat_login.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "app/core_bridge/app_logger.h"
#include "app/state/account_session.h"
#include "app/support/user_facing_message.h"

namespace vostrel::app {

namespace {

const char* failureName(WechatAuthFailure f) {
  switch (f) {
    case WechatAuthFailure::none: return "WechatAuthFailure.none";
    case WechatAuthFailure::userCancel: return "WechatAuthFailure.userCancel";
    case WechatAuthFailure::other: return "WechatAuthFailure.other";
  }
  return "";
}

const char* kindName(WechatAuthorizeOutcomeKind k) {
  switch (k) {
    case WechatAuthorizeOutcomeKind::ok: return "WechatAuthorizeOutcomeKind.ok";
    case WechatAuthorizeOutcomeKind::notInstalled: return "WechatAuthorizeOutcomeKind.notInstalled";
    case WechatAuthorizeOutcomeKind::installUnknown: return "WechatAuthorizeOutcomeKind.installUnknown";
    case WechatAuthorizeOutcomeKind::userCancelled: return "WechatAuthorizeOutcomeKind.userCancelled";
    case WechatAuthorizeOutcomeKind::failed: return "WechatAuthorizeOutcomeKind.failed";
  }
  return "";
}

// Describes a value for the log by presence and length only, so codes and states stay out of it.
std::string shape(const std::optional<std::string>& s) {
  if (!s) return "null";
  if (s->empty()) return "empty";
  return "len=" + std::to_string(s->size());
}

// Used when a request ends without the user's decision. Its failure is `other`, so
// wechatAuthorizeOutcomeFrom turns it into failed and not userCancelled, and the login shows a
// message instead of staying silent.
WechatAuthResult cancelledOther() {
  return WechatAuthResult{std::nullopt, std::nullopt, true, WechatAuthFailure::other};
}

// One logger with its own trace for all lines of the service.
const BoundLogger& serviceLog() {
  static const BoundLogger log = freshLogger();
  return log;
}

}  // namespace

std::string WechatAuthResult::toString() const {
  return std::string("WechatAuthResult(code=") + (code ? "<redacted>" : "null") + ", state=" + state.value_or("null") +
         ", cancelled=" + (cancelled ? "true" : "false") + ", failure=" + failureName(failure) + ")";
}

std::string WechatAuthorizeOutcome::toString() const {
  return std::string("WechatAuthorizeOutcome(") + kindName(kind) + ", code=" + (code ? "<redacted>" : "null") + ")";
}

WechatAuthResult wechatAuthResultFrom(const std::optional<std::string>& code, int errCode,
                                      const std::string& expectedState, const std::optional<std::string>& responseState) {
  // A missing response state never equals the expected string, so it is refused like a wrong one.
  // All conditions must hold for the code to be passed on.
  if (responseState == expectedState && errCode == 0 && code && !code->empty()) {
    return WechatAuthResult{code, responseState, false, WechatAuthFailure::none};
  }
  // Every refusal counts as cancelled and drops the code; `failure` tells the kinds apart. Error
  // -4 gives userCancel even if the state differs, while error 0 with a foreign state gives other.
  return WechatAuthResult{std::nullopt, responseState, true,
                          errCode == -4 ? WechatAuthFailure::userCancel : WechatAuthFailure::other};
}

WechatAuthorizeOutcome wechatAuthorizeOutcomeFrom(const std::string& state, std::optional<bool> installed,
                                                  const std::optional<WechatAuthResult>& result) {
  using K = WechatAuthorizeOutcomeKind;
  // The order matters: an unknown installation is not the same as a missing one, and `result` is
  // read only after its presence is checked.
  if (!installed) return {K::installUnknown, std::nullopt};
  if (!*installed) return {K::notInstalled, std::nullopt};
  if (!result) return {K::failed, std::nullopt};
  if (result->cancelled) {
    return {result->failure == WechatAuthFailure::userCancel ? K::userCancelled : K::failed, std::nullopt};
  }
  if (!result->code || result->code->empty()) return {K::failed, std::nullopt};
  // The state is compared again here, so this function also holds for results not built by
  // wechatAuthResultFrom.
  if (result->state != state) return {K::failed, std::nullopt};
  return {K::ok, result->code};
}

WechatAuthService::WechatAuthService(WechatBridge& bridge, std::string appId, std::string alphaAppId)
    : bridge_(bridge), appId_(std::move(appId)), alphaAppId_(std::move(alphaAppId)) {}

WechatAuthService::~WechatAuthService() {
  *alive_ = false;
  // The flag is already false, so the listener ignores responses that come while dispose settles
  // the waiting promise. The other callbacks test whether alive_ has expired, which happens when
  // the members are destroyed.
  dispose();
}

std::string WechatAuthService::newState() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < 24) {
    unsigned char bytes[32];
    // Throws rather than go on with predictable bytes, since the state ties an answer to its
    // request.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random source failed");
    for (unsigned char b : bytes) {
      // 248 = 4 × 62: taking only bytes below it keeps every character equally likely.
      if (b < 248 && out.size() < 24) out += kAlphabet[b % 62];
    }
  }
  return out;
}

Future<Unit> WechatAuthService::ensureRegistered() {
  // Listening starts before registration and only once, however often registration is retried.
  // After dispose, the next call subscribes again.
  if (!subscription_) {
    std::weak_ptr<bool> alive = alive_;
    subscription_ = bridge_.listen([this, alive](const WechatResponse& r) {
      if (!alive.expired() && *alive.lock()) onResponse(r);
    });
  }
  // Only an accepted registration is remembered; a refusal or an error leaves the flag false, so
  // the next call tries again.
  if (registered_) return Future<Unit>::done(ok());
  std::weak_ptr<bool> alive = alive_;
  return bridge_.registerApp(appId_).map([this, alive](const bool& accepted) -> Result<Unit> {
    // Must come before registered_ is touched, as the service may have been destroyed while the
    // bridge was working.
    if (alive.expired()) return ok();
    registered_ = accepted;
    if (accepted) {
      serviceLog().info(std::string("[WECHAT] registered appId(flavor)=") +
                        (!alphaAppId_.empty() && appId_ == alphaAppId_ ? "alpha" : "prod"));
    } else {
      serviceLog().warn("[WECHAT] registerApi returned false; will retry on next authorize");
    }
    // A refusal still ends as ok, so callers go on to the installation check or the send; only a
    // bridge error fails the future.
    return ok();
  }).recover([](const CoreError& e) -> Result<Unit> {
    serviceLog().error("[WECHAT] register failed: " + e.text());
    return fail(e);
  });
}

// Answers true, false, or empty when registration or the check failed. Errors are turned into the
// empty value, which later becomes installUnknown.
Future<std::optional<bool>> WechatAuthService::isInstalled() {
  using I = std::optional<bool>;
  return ensureRegistered()
      .andThen([this](const Unit&) { return bridge_.isInstalled(); })
      .map([](const bool& b) { return Result<I>(b); })
      .recover([](const CoreError& e) -> Result<I> {
        serviceLog().error("[WECHAT] isInstalled failed: " + e.text());
        return I{};
      });
}

void WechatAuthService::finishPending(const WechatAuthResult& result) {
  if (!pending_) return;
  // Takes the promise out before resolving it, so a continuation that starts a new request finds
  // no pending one and its own entry isn't cleared afterwards.
  Promise<WechatAuthResult> p = *pending_;
  pending_.reset();
  p.resolve(result);
}

Future<WechatAuthResult> WechatAuthService::authorize(const std::string& state) {
  if (pending_) {
    serviceLog().info("[WECHAT] authorize called while a previous request is pending; replacing it");
    // There is one slot for a waiting request, so the earlier caller is answered now instead of
    // being left waiting.
    finishPending(cancelledOther());
  }
  std::weak_ptr<bool> alive = alive_;
  return ensureRegistered().andThen([this, alive, state](const Unit&) -> Future<WechatAuthResult> {
    if (alive.expired()) return Future<WechatAuthResult>::done(cancelledOther());
    Promise<WechatAuthResult> mine;
    // Tells this request from later ones. If request 1 is replaced by 2 and its send then reports
    // false, pendingId_ is 2 and the newer promise stays in place.
    const std::uint64_t id = ++requestSeq_;
    // The promise, id and expected state are stored before sending, so that even an immediate
    // response finds them.
    pending_ = mine;
    pendingId_ = id;
    expectedState_ = state;
    bridge_.sendAuth("snsapi_userinfo", state, false).then([this, alive, mine, id](const Result<bool>& sent) {
      if (alive.expired()) return;
      // True only means that the request went out; the answer itself comes through onResponse.
      if (sent && *sent) return;
      if (pending_ && pendingId_ == id) pending_.reset();
      // A response or a replacement may have settled the promise already.
      if (mine.settled()) return;
      if (sent) {
        serviceLog().error("[WECHAT] authBy returned false (WeChat missing or not registered)");
      } else {
        serviceLog().error("[WECHAT] authBy threw: " + sent.error().text());
      }
      mine.resolve(cancelledOther());
    });
    return mine.future();
  });
}

void WechatAuthService::onResponse(const WechatResponse& r) {
  // Responses of other kinds, or without a waiting request, are dropped. Any authorisation
  // response ends the waiting request, even one whose state doesn't match.
  if (!pending_ || !r.isAuth) return;
  const WechatAuthResult result = wechatAuthResultFrom(r.code, r.errCode, expectedState_, r.state);
  // Only chooses the log line; wechatAuthResultFrom has already refused a mismatched state.
  const bool mismatch = r.state != expectedState_;
  if (result.code) {
    serviceLog().info("[WECHAT] got code, len=" + std::to_string(result.code->size()));
  } else if (r.errCode == -4) {
    serviceLog().info(std::string("[WECHAT] user cancelled") + (mismatch ? " (state also mismatched)" : ""));
  } else if (mismatch) {
    serviceLog().error("[WECHAT] auth response rejected: state mismatch (errCode=" + std::to_string(r.errCode) +
                       ", respState=" + shape(r.state) + ", code=" + shape(r.code) + ")");
  } else {
    serviceLog().error("[WECHAT] auth failed errCode=" + std::to_string(r.errCode));
  }
  finishPending(result);
}

Future<WechatAuthorizeOutcome> WechatAuthService::authorizeFully() {
  std::weak_ptr<bool> alive = alive_;
  return isInstalled().andThen([this, alive](const std::optional<bool>& installed) -> Future<WechatAuthorizeOutcome> {
    if (!installed || !*installed || alive.expired()) {
      // The empty state is never compared here: without a result, the outcome is decided before
      // the states are looked at.
      return Future<WechatAuthorizeOutcome>::done(wechatAuthorizeOutcomeFrom("", installed, std::nullopt));
    }
    // Each attempt gets its own state, so a late answer to an earlier attempt doesn't match.
    const std::string state = newState();
    return authorize(state)
        .map([state](const WechatAuthResult& r) { return Result<WechatAuthorizeOutcome>(wechatAuthorizeOutcomeFrom(state, true, r)); })
        .recover([state](const CoreError& e) -> Result<WechatAuthorizeOutcome> {
          serviceLog().error("[WECHAT] authorizeFully: authorize threw: " + e.text());
          return wechatAuthorizeOutcomeFrom(state, true, std::nullopt);
        });
  });
}

void WechatAuthService::dispose() {
  // Settles the waiting caller first; a second call finds nothing pending.
  finishPending(cancelledOther());
  subscription_.reset();
}

// The service and session are captured by reference and must outlive the returned future. An empty
// gate counts as passed.
Future<WechatFlowResult> runWechatLogin(std::function<Future<bool>()> gate, WechatAuthService& service,
                                        AccountSessionNotifier& session, const std::string& intent) {
  const bool registering = intent == "register";
  Future<bool> passed = gate ? gate() : Future<bool>::done(true);
  return passed
      .andThen([&service, &session, registering](const bool& go) -> Future<WechatFlowResult> {
        // A closed gate ends silently, without a message, just as a cancellation by the user does.
        if (!go) return Future<WechatFlowResult>::done(WechatFlowResult{false, true, false, std::nullopt});
        return service.authorizeFully().andThen([&session, registering](const WechatAuthorizeOutcome& o)
                                                    -> Future<WechatFlowResult> {
          using K = WechatAuthorizeOutcomeKind;
          auto message = [](const char* m) {
            return Future<WechatFlowResult>::done(WechatFlowResult{false, false, false, std::string(m)});
          };
          switch (o.kind) {
            case K::failed: return message("微信授权失败，请重试");
            case K::installUnknown: return message("暂时无法检测微信，请稍后重试");
            case K::notInstalled: return message("未安装微信");
            case K::userCancelled:
              return Future<WechatFlowResult>::done(WechatFlowResult{false, true, false, std::nullopt});
            case K::ok: break;
          }
          // The code can be read unchecked because the ok outcome is built only with a non-empty
          // one. A false answer isn't an error: it sets needsRegistration.
          return session.wechatLogin(*o.code, registering ? "register" : "login").map([](const bool& registered) {
            return Result<WechatFlowResult>(WechatFlowResult{registered, false, !registered, std::nullopt});
          });
        });
      })
      .recover([](const CoreError& e) -> Result<WechatFlowResult> {
        // Sits at the end of the chain, so errors from the gate, the authorisation and the session
        // all become a message.
        freshLogger().error("[WECHAT] login failed: " + e.text());
        return WechatFlowResult{false, false, false, userFacingMessage(e)};
      });
}

}  // namespace vostrel::app
