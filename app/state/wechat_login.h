#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/wechat_bridge.h"
#include "app/support/future.h"

class QWidget;

namespace vostrel::app {

class AccountSessionNotifier;

enum class WechatAuthFailure { none, userCancel, other };

struct WechatAuthResult {
  std::optional<std::string> code;
  std::optional<std::string> state;
  bool cancelled = false;
  WechatAuthFailure failure = WechatAuthFailure::none;
  // The code is never written out.
  std::string toString() const;
};

enum class WechatAuthorizeOutcomeKind { ok, notInstalled, installUnknown, userCancelled, failed };

struct WechatAuthorizeOutcome {
  WechatAuthorizeOutcomeKind kind = WechatAuthorizeOutcomeKind::failed;
  std::optional<std::string> code;
  std::string toString() const;
};

struct WechatFlowResult {
  bool ok = false;
  bool silent = false;
  bool needsRegistration = false;
  std::optional<std::string> message;
};

WechatAuthResult wechatAuthResultFrom(const std::optional<std::string>& code, int errCode,
                                      const std::string& expectedState, const std::optional<std::string>& responseState);
WechatAuthorizeOutcome wechatAuthorizeOutcomeFrom(const std::string& state, std::optional<bool> installed,
                                                  const std::optional<WechatAuthResult>& result);

// Owns the bridge: registration, the installation check and one authorisation at a time whose
// answer must carry the request's own random state.
class WechatAuthService {
 public:
  WechatAuthService(WechatBridge& bridge, std::string appId, std::string alphaAppId = {});
  ~WechatAuthService();

  Future<Unit> ensureRegistered();
  Future<std::optional<bool>> isInstalled();
  // 24 characters from A-Z, a-z and 0-9, from the secure random source.
  static std::string newState();
  Future<WechatAuthResult> authorize(const std::string& state);
  Future<WechatAuthorizeOutcome> authorizeFully();
  // Ends a pending request as cancelled and stops listening.
  void dispose();

 private:
  void onResponse(const WechatResponse& response);
  void finishPending(const WechatAuthResult& result);

  WechatBridge& bridge_;
  std::string appId_;
  std::string alphaAppId_;
  std::shared_ptr<void> subscription_;
  bool registered_ = false;
  std::optional<Promise<WechatAuthResult>> pending_;
  std::uint64_t pendingId_ = 0;
  std::uint64_t requestSeq_ = 0;
  std::string expectedState_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The WeChat login or registration of the user info screen; never fails. `gate` is the local-data
// gate that runs before any login.
Future<WechatFlowResult> runWechatLogin(std::function<Future<bool>()> gate, WechatAuthService& service,
                                        AccountSessionNotifier& session, const std::string& intent);

}  // namespace vostrel::app
