#include "app/support/user_facing_message.h"

namespace vostrel::app {

std::string userFacingMessage(const CoreError& error) {
  if (error.kind == CoreError::Kind::rpc && error.code == "UNAUTHORIZED") return "登录已失效，请重新登录";
  static const char* const kServerTexts[] = {
      "邮箱不在允许名单内",     "邮箱格式不正确",       "该邮箱未注册",           "验证码发送失败，请稍后重试",
      "验证码错误或已失效",     "用户名不合法",         "该账号已绑定其他邮箱",   "该邮箱已绑定其他账号",
      "该邮箱已绑定当前账号",   "mock 登录被拒绝",      "mock 登录只在 alpha 环境可用", "吊销失败，请刷新后重试",
  };
  const std::string text = error.text();
  for (const char* known : kServerTexts) {
    if (text.find(known) != std::string::npos) return known;
  }
  return "操作失败，请稍后重试";
}

}  // namespace vostrel::app
