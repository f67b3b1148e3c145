#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/support/future.h"

namespace vostrel::app {

// One response of the WeChat open-platform bridge; only authorisation responses carry `isAuth`.
struct WechatResponse {
  bool isAuth = false;
  int errCode = 0;
  std::optional<std::string> code;
  std::optional<std::string> state;
};

// The WeChat open-platform bridge: register the app id, the installation check, the
// authorisation request and the response listener.
class WechatBridge {
 public:
  virtual ~WechatBridge() = default;
  virtual Future<bool> registerApp(const std::string& appId) = 0;
  virtual Future<bool> isInstalled() = 0;
  // Whether the request was handed to WeChat.
  virtual Future<bool> sendAuth(const std::string& scope, const std::string& state, bool nonAutomatic) = 0;
  // Cancelled when the returned handle goes.
  virtual std::shared_ptr<void> listen(std::function<void(const WechatResponse&)> listener) = 0;
};

// The desktop has no WeChat application to hand a request to.
class DesktopWechatBridge final : public WechatBridge {
 public:
  Future<bool> registerApp(const std::string&) override { return Future<bool>::done(true); }
  Future<bool> isInstalled() override { return Future<bool>::done(false); }
  Future<bool> sendAuth(const std::string&, const std::string&, bool) override { return Future<bool>::done(false); }
  std::shared_ptr<void> listen(std::function<void(const WechatResponse&)>) override {
    return std::make_shared<int>(0);
  }
};

}  // namespace vostrel::app
