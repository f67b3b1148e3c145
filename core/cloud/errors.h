// The errors of the cloud client. Sentinels are matched by identity through
// any wrapping (err.is(cloud::ErrUnreachable)); the four typed errors are
// found by type through the chain as well (cloud::ErrorAs<RateLimitedError>(err)).
// An unknown flavour fails with cliconfig::ErrUnknownFlavor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace vostrel::cloud {

inline constexpr base::ErrorKind ErrUnreachable{"无法连接服务端"};
inline constexpr base::ErrorKind ErrResponseTooLarge{"服务端响应体超出上限，已被截断"};
inline constexpr base::ErrorKind ErrBadEnvelope{"服务端响应异常"};
inline constexpr base::ErrorKind ErrServerRefused{"服务端拒绝了本次请求"};
inline constexpr base::ErrorKind ErrUnauthorized{"服务端拒绝：未认证"};
inline constexpr base::ErrorKind ErrMethodNotFound{"服务端不支持该方法"};
inline constexpr base::ErrorKind ErrIncompleteTaskSync{"服务端返回的同步结果不完整"};
inline constexpr base::ErrorKind ErrIncompletePurge{"服务端返回的清理结果不完整"};
inline constexpr base::ErrorKind ErrIncompleteEmailOtpSession{"服务端返回的登录会话不完整"};
inline constexpr base::ErrorKind ErrBadAccountNameResponse{"服务端返回的改名结果不完整"};
inline constexpr base::ErrorKind ErrBadBindEmailResponse{"服务端返回的绑定结果不完整"};
inline constexpr base::ErrorKind ErrIncompleteMockLoginSession{"服务端返回的 Mock 登录会话不完整"};
inline constexpr base::ErrorKind ErrIncompleteWechatIdentity{"服务端返回的微信身份不完整"};
inline constexpr base::ErrorKind ErrIncompleteDeviceList{"服务端返回的设备列表不完整"};
inline constexpr base::ErrorKind ErrIncompleteBuildInfo{"服务端返回的构建信息不完整"};
inline constexpr base::ErrorKind ErrIncompleteCredential{"服务端返回的凭证不完整"};
inline constexpr base::ErrorKind ErrIncompleteAppSecret{"服务端返回的 APP key 结果不完整"};
// Refused locally, before anything is sent.
inline constexpr base::ErrorKind ErrMockLoginOutsideAlpha{"mock 登录只在 alpha 环境可用"};

// Result code 3; matches ErrUnauthorized, RPC code "UNAUTHORIZED".
struct UnauthorizedError {};
// Result code 2; "服务端限流，建议 %d 秒后重试".
struct RateLimitedError {
  int64_t RetryAfterS = 1;
};
// Result code 1; "服务端拒绝: <Msg>", matches ErrServerRefused.
struct ServerRefusedError {
  std::string Msg;
};
// JSON-RPC error -32601; "rpc error -32601: <Message>", matches
// ErrMethodNotFound, RPC code "METHOD_NOT_FOUND".
struct MethodNotFoundError {
  std::string Message;
};

[[nodiscard]] base::Error NewUnauthorizedError();
// A value below 1 becomes 1.
[[nodiscard]] base::Error NewRateLimitedError(int64_t retryAfterS);
[[nodiscard]] base::Error NewServerRefusedError(std::string msg);
[[nodiscard]] base::Error NewMethodNotFoundError(std::string message);

// The typed error of that type anywhere in the chain, or none.
template <class T>
[[nodiscard]] std::optional<T> ErrorAs(const base::Error& err);
template <>
[[nodiscard]] std::optional<UnauthorizedError> ErrorAs(const base::Error& err);
template <>
[[nodiscard]] std::optional<RateLimitedError> ErrorAs(const base::Error& err);
template <>
[[nodiscard]] std::optional<ServerRefusedError> ErrorAs(const base::Error& err);
template <>
[[nodiscard]] std::optional<MethodNotFoundError> ErrorAs(const base::Error& err);

}  // namespace vostrel::cloud
