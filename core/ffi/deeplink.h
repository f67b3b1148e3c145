// Links of the application's own scheme ("vostrel://tasks?filter=今天&parent=…")
// checked against a fixed list of routes and filter values and split into a
// route and its parameters. The parameters are lookup values for the
// interface (a filter name, a task uuid), never paths, commands or SQL.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::ffi {

inline constexpr base::ErrorKind ErrEmptyURI{"empty URI"};
inline constexpr base::ErrorKind ErrMalformedURI{"malformed URI"};
inline constexpr base::ErrorKind ErrInvalidScheme{"invalid scheme, expected vostrel"};
inline constexpr base::ErrorKind ErrUnknownRoute{"unknown route"};
inline constexpr base::ErrorKind ErrInvalidFilter{"invalid filter value"};

struct DeepLinkParams {
  std::string Route;                          // "/tasks" or "/chat"
  std::map<std::string, std::string> Params;  // first value of each query name
};

// A malformed link fails with "malformed URI: <why>", matching both
// ErrMalformedURI and the reason. The context is not used.
[[nodiscard]] base::Result<DeepLinkParams> ParseDeepLink(const base::Ctx& ctx, std::string_view uri);

}  // namespace vostrel::ffi
