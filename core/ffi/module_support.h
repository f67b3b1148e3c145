// Small pieces every RPC module needs alike.
#pragma once

#include <optional>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

// A failed service call: one error line with the call's fields and the error's text, and the
// error itself as the answer.
template <class... KV>
base::Status LogFailed(const base::Ctx& ctx, const char* line, const base::Error& e, const KV&... kv) {
  tclog::WithContext(ctx).Error(line, kv..., "error", e.message());
  return base::Fail(e);
}

// An empty list answers as null.
template <class T>
std::optional<std::vector<T>> NullWhenEmpty(std::vector<T> v) {
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace vostrel::ffi
