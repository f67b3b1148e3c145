/*
 * Sends a method name and its JSON parameters as a JSON-RPC request over HTTP POST and decodes the
 * answer. CallRPC picks the endpoint from the current flavour, applies the method's deadline and
 * size limit, and returns the raw status and body; DecodeEnvelope reads such a body into a StdRsp
 * or a typed error. Typed errors carry their fields in private marks, which ErrorAs finds again
 * through any wrapping. The flavour and the test settings live in one process-wide State behind a
 * shared mutex.
 */
#include "core/cloud/rpc.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/cliconfig/config.h"
#include "core/tclog/tclog.h"

#ifndef VOSTREL_CLOUD_ALPHA_ENDPOINT
#define VOSTREL_CLOUD_ALPHA_ENDPOINT "https://alpha.api.vostrel.app"
#endif
#ifndef VOSTREL_CLOUD_PROD_ENDPOINT
#define VOSTREL_CLOUD_PROD_ENDPOINT "https://api.vostrel.app"
#endif

namespace vostrel::cloud {
namespace {

constexpr std::chrono::milliseconds kDefaultDeadline{5000};
constexpr std::size_t kDefaultLimit = 65536;

// mu guards the four fields below. Readers copy a value out under a shared lock, so the lock is
// not held during a network call.
struct State {
  std::shared_mutex mu;
  std::string flavor;
  std::string testBase;
  std::string testCa;
  double factor = 1.0;
};

// Built on first use and never deleted, so threads still running at exit do not meet a destroyed
// mutex. The environment is read once, on that first call; later changes to the variables have no
// effect.
State& state() {
  static State* s = [] {
    auto* st = new State;
#ifdef VOSTREL_CLOUD_TEST_HOOKS
    // As SetTestEndpoint: a variable naming anything but loopback is ignored.
    if (const char* base = std::getenv("VOSTREL_CLOUD_TEST_BASE"); base && net::IsLoopbackURL(base))
      st->testBase = base;
    if (const char* ca = std::getenv("VOSTREL_CLOUD_TEST_CA")) st->testCa = ca;
    // atof gives 0 for text that is not a number, so "abc" and "0.5" both end as 1.0: deadlines
    // can be stretched but not shortened.
    if (const char* f = std::getenv("VOSTREL_CLOUD_DEADLINE_FACTOR")) st->factor = std::max(1.0, std::atof(f));
#endif
    return st;
  }();
  return *s;
}

// Only loopback may stand in for the server, so a stray variable cannot send
// anything elsewhere.
bool IsLoopbackBase(std::string_view base) { return net::IsLoopbackURL(base); }

std::string TraceIdOf(const base::Ctx& ctx) {
  if (const tclog::TraceData* t = tclog::TraceDataOf(ctx); t && !t->Tid.empty()) return t->Tid;
  return tclog::NewTraceID();
}

}  // namespace

void SetFlavor(const base::Ctx&, std::string flavor) {
  std::unique_lock lock(state().mu);
  state().flavor = std::move(flavor);
}

std::string CurrentFlavor(const base::Ctx&) {
  std::shared_lock lock(state().mu);
  return state().flavor;
}

// An empty flavour counts as prod. The flavour is judged before the test base is considered, so an
// unknown one fails even when a test base is set.
base::Result<std::string> EndpointFor(const base::Ctx&, std::string_view flavor) {
  if (flavor.empty()) flavor = "prod";
  std::string base;
  if (flavor == "alpha") base = VOSTREL_CLOUD_ALPHA_ENDPOINT;
  else if (flavor == "prod" || flavor == "appstore") base = VOSTREL_CLOUD_PROD_ENDPOINT;
  else return base::Fail(base::Errorf("%w: %q", cliconfig::ErrUnknownFlavor(), flavor));
  std::shared_lock lock(state().mu);
  if (!state().testBase.empty()) return state().testBase;
  return base;
}

// A method absent from the table gets 5 s, and the factor scales either value: with factor 2.0,
// Task.Push goes from 15000 to 30000 ms and Job.Status from 5000 to 10000 ms.
std::chrono::milliseconds MethodDeadline(std::string_view method) {
  static const std::map<std::string_view, std::chrono::milliseconds, std::less<>>& table = *new std::map<std::string_view, std::chrono::milliseconds, std::less<>>{
      {"Auth.RequestEmailOtp", std::chrono::seconds(17)}, {"Auth.RequestLoginEmailOtp", std::chrono::seconds(17)},
      {"Task.Push", std::chrono::seconds(15)},            {"Task.Pull", std::chrono::seconds(15)},
      {"Task.RenumberFinish", std::chrono::seconds(15)},  {"Task.PurgeLogs", std::chrono::seconds(15)},
      {"Task.PurgeTombstones", std::chrono::seconds(15)},
  };
  auto it = table.find(method);
  auto d = it == table.end() || it->second.count() <= 0 ? kDefaultDeadline : it->second;
  double factor;
  {
    std::shared_lock lock(state().mu);
    factor = state().factor;
  }
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(d.count()) * factor));
}

// The limits are 4 MiB for pull and push, 1 MiB for the renumbering and 64 KiB otherwise. CallRPC
// reports a larger reply as ErrResponseTooLarge.
std::size_t MethodResponseLimit(std::string_view method) {
  if (method == "Task.Pull" || method == "Task.Push") return 4194304;
  if (method == "Task.RenumberFinish") return 1048576;
  return kDefaultLimit;
}

void SetTestEndpoint(std::string base, std::string caFile) {
#ifdef VOSTREL_CLOUD_TEST_HOOKS
  std::unique_lock lock(state().mu);
  // A base that is not loopback clears the setting instead of keeping the former one, so
  // EndpointFor goes back to the flavour's own endpoint.
  state().testBase = IsLoopbackBase(base) ? std::move(base) : std::string();
  state().testCa = std::move(caFile);
#else
  (void)base;
  (void)caFile;
#endif
}

void SetDeadlineFactor(double factor) {
#ifdef VOSTREL_CLOUD_TEST_HOOKS
  std::unique_lock lock(state().mu);
  state().factor = factor < 1.0 ? 1.0 : factor;
#else
  (void)factor;
#endif
}

net::Headers BearerHeaders(std::string_view token) { return {{"Authorization", "Bearer " + std::string(token)}}; }

// Failures are reported in out.error and not by a Result. tid is set first, so a failed call still
// has its trace id.
RawReply CallRPC(const base::Ctx& ctx, std::string_view method, const OJson& params, const net::Headers& headers) {
  RawReply out;
  out.tid = TraceIdOf(ctx);
  auto endpoint = EndpointFor(ctx, CurrentFlavor(ctx));
  if (!endpoint) {
    out.error = endpoint.error();
    return out;
  }
  std::string caFile;
  {
    std::shared_lock lock(state().mu);
    // The lock was released after EndpointFor, so the base is compared again: the test CA is
    // attached only if the chosen endpoint is still the test base.
    if (!state().testBase.empty() && *endpoint == state().testBase) caFile = state().testCa;
  }
  // Plain HTTP is allowed for loopback alone, so a bearer token does not leave the machine
  // unencrypted even if a build overrides an endpoint macro.
  if (!endpoint->starts_with("https://") && !IsLoopbackBase(*endpoint)) {
    out.error = base::Errorf("%w: %q", cliconfig::ErrUnknownFlavor(), *endpoint);
    return out;
  }

  OJson req = OJson::object();
  req["jsonrpc"] = "2.0";
  req["id"] = "1";
  req["method"] = std::string(method);
  req["params"] = params.is_null() ? OJson::object() : params;
  std::string body;
  try {
    body = base::GoJson(req);
  } catch (const std::exception&) {
    out.error = base::Errorf("%w: marshal request", ErrBadEnvelope());
    return out;
  }

  net::Request r{.method = "POST", .url = *endpoint + "/api/rpc", .body = std::move(body)};
  r.headers = {{"Content-Type", "application/json"}, {"X-Trace-Id", out.tid}};
  // A caller's header replaces a default of the same name and is appended otherwise. Names must
  // match exactly, including case, to replace.
  for (const auto& [k, v] : headers) {
    bool replaced = false;
    for (auto& [hk, hv] : r.headers)
      if (hk == k) {
        hv = v;
        replaced = true;
      }
    if (!replaced) r.headers.emplace_back(k, v);
  }
  r.timeout = MethodDeadline(method);
  r.maxResponseBytes = MethodResponseLimit(method);
  r.caFile = caFile;

  auto [callCtx, release] = ctx.withTimeout(r.timeout);
  auto rsp = net::Send(callCtx, r);
  release();
  if (!rsp) {
    // Kept apart from ErrUnreachable, because here the server did answer.
    if (rsp.error().is(net::ErrTooLarge)) {
      out.error = base::Errorf("%w（本方法上限 %d 字节）", ErrResponseTooLarge(), r.maxResponseBytes);
    } else {
      out.error = base::Errorf("%w: %v", ErrUnreachable(), rsp.error());
    }
    return out;
  }
  out.status = rsp->status;
  out.body = std::move(rsp->body);
  return out;
}

base::Error RateLimitedFromData(const std::optional<Json>& data) {
  // The wait falls back to 1 second: retry_after_s of 30 gives 30, while a missing field, the
  // string "30" or absent data gives 1.
  int64_t s = 1;
  if (data && data->is_object()) {
    auto it = data->find("retry_after_s");
    if (it != data->end() && it->is_number_integer()) s = it->get<int64_t>();
  }
  return NewRateLimitedError(s);
}

// The body decides the outcome; status appears only in error texts. error is examined before
// result, so a reply with both fails. A null error, result, code or msg counts as absent.
base::Result<StdRsp> DecodeEnvelope(const base::Ctx&, long status, std::string_view body) {
  auto notJson = [&] { return base::Fail(base::Errorf("%w: 响应不是 JSON (HTTP %d)", ErrBadEnvelope(), status)); };
  Json env;
  try {
    env = base::ParseJson<Json>(body);
  } catch (const Json::exception&) {
    return notJson();
  }
  if (env.is_null()) env = Json::object();
  if (!env.is_object()) return notJson();

  auto err = env.find("error");
  if (err != env.end() && !err->is_null()) {
    if (!err->is_object()) return notJson();
    auto c = err->find("code");
    auto m = err->find("message");
    if ((c != err->end() && !c->is_null() && !c->is_number_integer()) ||
        (m != err->end() && !m->is_null() && !m->is_string()))
      return notJson();
    const int64_t code = c != err->end() && c->is_number_integer() ? c->get<int64_t>() : 0;
    const std::string message = m != err->end() && m->is_string() ? m->get<std::string>() : "";
    // The outer error stays ErrBadEnvelope, while the wrapped MethodNotFoundError lets callers
    // recognise a server that lacks the method.
    if (code == -32601)
      return base::Fail(
          base::Errorf("%w: %w", ErrBadEnvelope(), NewMethodNotFoundError(message)).withCode("METHOD_NOT_FOUND"));
    return base::Fail(base::Errorf("%w: rpc error %d: %s", ErrBadEnvelope(), code, message));
  }

  auto res = env.find("result");
  if (res == env.end() || res->is_null())
    return base::Fail(base::Errorf("%w: 响应里没有 result (HTTP %d)", ErrBadEnvelope(), status));
  if (!res->is_object()) return notJson();
  StdRsp out;
  auto c = res->find("code");
  if (c != res->end() && !c->is_null()) {
    if (!c->is_number_integer()) return notJson();
    out.code = c->get<int64_t>();
  }
  auto m = res->find("msg");
  if (m != res->end() && !m->is_null()) {
    if (!m->is_string()) return notJson();
    out.msg = m->get<std::string>();
  }
  if (auto d = res->find("data"); d != res->end()) out.data = std::move(*d);

  switch (out.code) {
    case 0:
      return out;
    case 1:
      return base::Fail(NewServerRefusedError(out.msg));
    case 2:
      return base::Fail(RateLimitedFromData(out.data));
    case 3:
      return base::Fail(NewUnauthorizedError());
    default:
      return base::Fail(base::Errorf("%w: 未知的 code %d", ErrBadEnvelope(), out.code));
  }
}

namespace {
// Private marks that carry a typed error's field through any wrapping; the
// visible text is the typed error's own.
constexpr base::ErrorKind kRateLimitedMark{"rate limited"};
constexpr base::ErrorKind kServerRefusedMark{"server refused"};
constexpr base::ErrorKind kMethodNotFoundMark{"method not found"};

// Searches depth first and returns the first match. Kinds are compared by address, not by text, so
// two kinds with equal wording stay distinct.
const base::Error* FindKind(const base::Error& e, const base::ErrorKind& kind) {
  if (e.kind() == &kind) return &e;
  for (const auto& c : e.causes())
    if (c)
      if (const base::Error* f = FindKind(*c, kind)) return f;
  return nullptr;
}
}  // namespace

base::Error NewUnauthorizedError() { return ErrUnauthorized().withCode("UNAUTHORIZED"); }

base::Error NewRateLimitedError(int64_t retryAfterS) {
  const int64_t s = retryAfterS < 1 ? 1 : retryAfterS;
  // The seconds are stored a second time in the mark, so ErrorAs need not parse the visible
  // sentence. For -3, both say 1.
  return base::Error::wrapping(base::Sprintf("服务端限流，建议 %d 秒后重试", s), {kRateLimitedMark(std::to_string(s))});
}

base::Error NewServerRefusedError(std::string msg) {
  // Two causes: ErrServerRefused serves matching by identity, and the mark gives msg back without
  // the prefix.
  return base::Error::wrapping("服务端拒绝: " + msg, {ErrServerRefused(), kServerRefusedMark(msg)});
}

base::Error NewMethodNotFoundError(std::string message) {
  return base::Error::wrapping(base::Sprintf("rpc error %d: %s", -32601, message),
                               {ErrMethodNotFound(), kMethodNotFoundMark(message)})
      .withCode("METHOD_NOT_FOUND");
}

template <>
std::optional<UnauthorizedError> ErrorAs(const base::Error& err) {
  // This type has no field to carry, so the public kind does the work of a mark.
  if (!FindKind(err, ErrUnauthorized)) return std::nullopt;
  return UnauthorizedError{};
}

template <>
std::optional<RateLimitedError> ErrorAs(const base::Error& err) {
  const base::Error* m = FindKind(err, kRateLimitedMark);
  if (!m) return std::nullopt;
  RateLimitedError r;
  r.RetryAfterS = std::max<int64_t>(1, std::atoll(m->message().c_str()));
  return r;
}

template <>
std::optional<ServerRefusedError> ErrorAs(const base::Error& err) {
  const base::Error* m = FindKind(err, kServerRefusedMark);
  if (!m) return std::nullopt;
  return ServerRefusedError{m->message()};
}

template <>
std::optional<MethodNotFoundError> ErrorAs(const base::Error& err) {
  const base::Error* m = FindKind(err, kMethodNotFoundMark);
  if (!m) return std::nullopt;
  // Gives the server's message alone, without the "rpc error -32601" prefix of the visible text.
  return MethodNotFoundError{m->message()};
}

}  // namespace vostrel::cloud
