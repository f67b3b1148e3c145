#include "core/cloud/call.h"

namespace vostrel::cloud::detail {

namespace {
std::string_view NameOf(const CallSpec& s) { return s.logName.empty() ? s.method : s.logName; }
}  // namespace

base::Result<Reply> Exchange(const base::Ctx& ctx, const CallSpec& spec, const OJson& params) {
  auto log = tclog::WithContext(ctx);
  net::Headers headers;
  if (spec.token) headers = BearerHeaders(*spec.token);
  RawReply raw = CallRPC(ctx, spec.method, params, headers);
  const std::string failed = fmt::format("srvrpc: {} request failed", NameOf(spec));
  if (raw.error) {
    if (spec.logMethodField)
      log.Error(failed, "tid", raw.tid, "method", std::string(spec.method), "error", raw.error->message());
    else
      log.Error(failed, "tid", raw.tid, "error", raw.error->message());
    return base::Fail(*raw.error);
  }
  Reply r{.tid = raw.tid, .status = raw.status, .bodyLen = raw.body.size()};
  auto rsp = DecodeEnvelope(ctx, raw.status, raw.body);
  if (!rsp) return base::Fail(Rejected(ctx, spec, r, rsp.error()));
  r.rsp = std::move(*rsp);
  return r;
}

base::Error Rejected(const base::Ctx& ctx, const CallSpec& spec, const Reply& r, base::Error err) {
  auto log = tclog::WithContext(ctx);
  const std::string line = fmt::format("srvrpc: {} response rejected", NameOf(spec));
  if (spec.logMethodField)
    log.Error(line, "tid", r.tid, "method", std::string(spec.method), "status", r.status, "bodyLen", r.bodyLen,
              "error", err.message());
  else
    log.Error(line, "tid", r.tid, "status", r.status, "bodyLen", r.bodyLen, "error", err.message());
  return err;
}

}  // namespace vostrel::cloud::detail
