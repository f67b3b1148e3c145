// The calling pattern every server call follows: the exchange, the envelope,
// the payload check, and the failure lines "srvrpc: <name> request failed" /
// "srvrpc: <name> response rejected". Reply bodies are never logged.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/gofmt.h"
#include "core/cloud/rpc.h"
#include "core/model/json.h"
#include "core/tclog/tclog.h"

namespace vostrel::cloud::detail {

struct Reply {
  std::string tid;
  long status = 0;
  size_t bodyLen = 0;
  StdRsp rsp;
};

struct CallSpec {
  std::string_view method;
  // Name in the failure lines (the method unless said otherwise).
  std::string_view logName;
  // Signed-in calls carry "Authorization: Bearer <token>".
  std::optional<std::string_view> token;
  // Adds a `method` field to the failure lines.
  bool logMethodField = false;
};

// Exchange and envelope; both failures are logged and returned.
[[nodiscard]] base::Result<Reply> Exchange(const base::Ctx& ctx, const CallSpec& spec, const OJson& params);

// Logs the response-rejected line of a failed payload check and returns the error.
[[nodiscard]] base::Error Rejected(const base::Ctx& ctx, const CallSpec& spec, const Reply& r, base::Error err);

// Decodes the data into T: "%w: data 为空" for none or null, "%w: data 解析失败"
// (with ": <cause>" when `withCause`) when it does not decode.
template <class T>
base::Result<T> DecodeData(const StdRsp& rsp, const base::ErrorKind& sentinel, bool withCause,
                           std::string_view prefix = "") {
  if (rsp.dataEmpty()) return base::Fail(base::Errorf("%w: %sdata 为空", sentinel(), prefix));
  try {
    T v{};
    rsp.data->get_to(v);
    return v;
  } catch (const std::exception& e) {
    if (withCause) return base::Fail(base::Errorf("%w: %sdata 解析失败: %s", sentinel(), prefix, std::string(e.what())));
    return base::Fail(base::Errorf("%w: %sdata 解析失败", sentinel(), prefix));
  }
}

}  // namespace vostrel::cloud::detail
