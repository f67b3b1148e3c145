/*
 * Turns a link into a whitelisted route and its decoded query values. ParseDeepLink hands the text
 * to ParseUri, which sets the fragment aside, splits off scheme, query, authority and path in
 * turn, and decodes escapes only after each split, so an escaped delimiter cannot move a boundary.
 * Syntax errors come back wrapped in ErrMalformedURI with their own text behind it. Scheme, route
 * and filter are then checked in that order, and the first failure decides the error.
 */
#include "core/ffi/deeplink.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/base/gofmt.h"

namespace vostrel::ffi {
namespace {

struct Route {
  std::string_view path;
  std::string_view route;
};

// The path is compared whole and case-sensitively: "/tasks/" and "/Tasks" match nothing.
constexpr std::array<Route, 2> kRouteWhitelist = {{{"/tasks", "/tasks"}, {"/chat", "/chat"}}};

constexpr std::array<std::string_view, 9> kValidFilters = {"全部",   "已过期",  "今天", "近7天", "近30天",
                                                           "近60天", "近120天", "更远", "未安排"};

// The generic URI syntax, read the way the rest of the system's tooling
// reads links: scheme, opaque part or authority and path, raw query;
// percent-escapes decoded where they are checked.
struct Uri {
  std::string scheme;  // lower case
  std::string opaque;
  std::string host;  // decoded, with the port when one is given
  std::string path;  // decoded
  std::string rawQuery;
};

// Selects the rules in Unescape: Host and Zone limit which characters may stand raw or escaped,
// QueryComponent turns "+" into a space, and the others only check and decode the escapes.
enum class Part { Path, Host, Zone, UserPassword, QueryComponent, Fragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character IsHex has accepted and makes no check itself; 'F' gives 15.
int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether an ASCII byte must be escaped inside a host name.
bool MustEscapeInHost(char c) {
  if (IsAlnum(c)) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"': return false;
    default: return true;
  }
}

base::Error EscapeError(std::string_view s) {
  return base::Error(base::Sprintf("invalid URL escape %q", s));
}

// Checks the whole text before decoding, so the second loop can rely on two hex digits after each
// "%". A cut-off escape is reported as far as it goes: "a%2" fails with "%2".
base::Result<std::string> Unescape(std::string_view s, Part part) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
        return base::Fail(EscapeError(s.substr(i, std::min<size_t>(3, s.size() - i))));
      // Only bytes of non-ASCII characters may be escaped in a host name.
      if (part == Part::Host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25")
        return base::Fail(EscapeError(s.substr(i, 3)));
      // In a zone an escape may stand for a space, "%", a non-ASCII byte or a character a host may
      // hold: "%20" and "%41" pass, "%2F" fails.
      if (part == Part::Zone) {
        char v = static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (s.substr(i, 3) != "%25" && v != ' ' && static_cast<unsigned char>(v) < 0x80 && MustEscapeInHost(v))
          return base::Fail(EscapeError(s.substr(i, 3)));
      }
      i += 2;
    } else if ((part == Part::Host || part == Part::Zone) && static_cast<unsigned char>(c) < 0x80 &&
               MustEscapeInHost(c)) {
      return base::Fail(base::Sprintf("invalid character %q in host name", s.substr(i, 1)));
    }
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out.push_back(static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2])));
      i += 2;
    } else if (s[i] == '+' && part == Part::QueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Takes the colon along with the digits: "", ":" and ":80" pass, "80" does not. The number's range
// is not checked.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// Runs before decoding, so "%" is let through here and its digits are left to Unescape.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@': continue;
      default: return false;
    }
  }
  return true;
}

base::Result<std::string> ParseHost(std::string_view host) {
  if (host.starts_with('[')) {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Fail(std::string("missing ']' in host"));
    std::string_view colonPort = host.substr(close + 1);
    if (!ValidOptionalPort(colonPort)) return base::Fail(base::Sprintf("invalid port %q after host", colonPort));
    // A zone inside the brackets is decoded by its own rules, in three pieces:
    // "[fe80::1%25en0]:80" splits into "[fe80::1", "%25en0" and "]:80" and becomes
    // "[fe80::1%en0]:80".
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = Unescape(host.substr(0, zone), Part::Host);
      if (!h1) return h1;
      auto h2 = Unescape(host.substr(zone, close - zone), Part::Zone);
      if (!h2) return h2;
      auto h3 = Unescape(host.substr(close), Part::Host);
      if (!h3) return h3;
      return *h1 + *h2 + *h3;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!ValidOptionalPort(colonPort)) return base::Fail(base::Sprintf("invalid port %q after host", colonPort));
  }
  return Unescape(host, Part::Host);
}

base::Result<std::string> ParseAuthority(std::string_view authority) {
  // The last "@" divides, so "a@b@tasks" has the host "tasks". User name and password are checked
  // and decoded only to reject malformed ones; the values are dropped, and a bad host is reported
  // before them.
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host || at == std::string_view::npos) return host;
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return base::Fail(std::string("net/url: invalid userinfo"));
  size_t colon = userinfo.find(':');
  if (auto user = Unescape(userinfo.substr(0, colon), Part::UserPassword); !user) return base::Fail(user.error());
  if (colon != std::string_view::npos)
    if (auto pass = Unescape(userinfo.substr(colon + 1), Part::UserPassword); !pass) return base::Fail(pass.error());
  return host;
}

// The scheme and the rest; no scheme when the text before a colon is not one.
base::Result<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A digit, "+", "-" or "." may continue a scheme but not open one, so "1a:b" is returned
      // whole, without a scheme.
      if (i == 0) return std::pair{std::string_view(), raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Fail(std::string("missing protocol scheme"));
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    return std::pair{std::string_view(), raw};
  }
  return std::pair{std::string_view(), raw};
}

base::Result<Uri> ParseWithoutFragment(std::string_view raw) {
  for (char c : raw)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return base::Fail(std::string("net/url: invalid control character in URL"));
  auto split = SplitScheme(raw);
  if (!split) return base::Fail(split.error());
  Uri uri;
  for (char c : split->first) uri.scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  std::string_view rest = split->second;
  if (rest.ends_with('?') && rest.find('?') == rest.size() - 1) {
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    uri.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with('/')) {
    // "vostrel:tasks" ends here with only the opaque part set; host and path stay empty, so
    // ParseDeepLink finds no route for it.
    if (!uri.scheme.empty()) {
      uri.opaque = std::string(rest);
      return uri;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos)
      return base::Fail(std::string("first path segment in URL cannot contain colon"));
  }
  if ((!uri.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    auto host = ParseAuthority(authority);
    if (!host) return base::Fail(host.error());
    uri.host = std::move(*host);
  }
  auto path = Unescape(rest, Part::Path);
  if (!path) return base::Fail(path.error());
  uri.path = std::move(*path);
  return uri;
}

base::Result<Uri> ParseUri(std::string_view raw) {
  // The fragment is cut off before the query is looked for, so a "?" behind the first "#" belongs
  // to the fragment.
  size_t hash = raw.find('#');
  auto uri = ParseWithoutFragment(raw.substr(0, hash));
  if (uri && hash != std::string_view::npos) {
    // The fragment is ignored, but it still has to be well-formed.
    if (auto fragment = Unescape(raw.substr(hash + 1), Part::Fragment); !fragment) uri = base::Fail(fragment.error());
  }
  if (!uri) return base::Fail(base::Sprintf("parse %q: %s", raw, uri.error().message()));
  return uri;
}

// Form-encoded pairs; a pair that cannot be decoded is skipped, and the
// first value of a name wins.
std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // A pair holding a raw ";" is skipped whole, and a name without "=" gets an empty value:
    // "a=1&a=2&b;c=3&d" gives a as "1" and d as "".
    if (pair.find(';') != std::string_view::npos || pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq), Part::QueryComponent);
    if (!key) continue;
    auto value =
        Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), Part::QueryComponent);
    if (!value) continue;
    out.emplace(std::move(*key), std::move(*value));
  }
  return out;
}

}  // namespace

base::Result<DeepLinkParams> ParseDeepLink(const base::Ctx&, std::string_view uri) {
  if (uri.empty()) return base::Fail(ErrEmptyURI());
  auto parsed = ParseUri(uri);
  if (!parsed) return base::Fail(base::Errorf("%w: %w", ErrMalformedURI(), parsed.error()));
  if (parsed->scheme != "vostrel") return base::Fail(ErrInvalidScheme());

  std::string path = parsed->path;
  if (path.empty() && !parsed->host.empty()) path = "/" + parsed->host;
  const Route* route = nullptr;
  for (const Route& r : kRouteWhitelist)
    if (r.path == path) route = &r;
  if (!route) return base::Fail(ErrUnknownRoute());

  DeepLinkParams out{.Route = std::string(route->route), .Params = ParseQuery(parsed->rawQuery)};
  if (out.Route == "/tasks") {
    // The filter is optional: a missing or empty one passes, and another must equal a listed value
    // after decoding. For "/chat" the values are handed on as they are.
    auto filter = out.Params.find("filter");
    if (filter != out.Params.end() && !filter->second.empty() &&
        std::find(kValidFilters.begin(), kValidFilters.end(), filter->second) == kValidFilters.end())
      return base::Fail(ErrInvalidFilter());
  }
  return out;
}

}  // namespace vostrel::ffi
