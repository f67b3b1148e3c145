/*
 * Wraps the cloud server's RPC methods in typed functions. A call builds JSON parameters,
 * describes itself in a CallSpec and sends both through Exchange; a parse step then turns the
 * payload into a record and refuses one that lacks required fields. Run joins these steps and also
 * hands back the reply, whose trace id goes into the success log line. MockLogin and
 * RevokeAppSecret use Exchange directly. No session is kept between calls, so a token returned by
 * a login must be passed in again by the caller.
 */
#include "core/cloud/calls.h"

#include "core/base/text.h"
#include "core/cloud/call.h"
#include "core/domain/hlc.h"

namespace vostrel::cloud {

using detail::CallSpec;
using detail::DecodeData;
using detail::Exchange;
using detail::Rejected;
using detail::Reply;

namespace {

// Calls to_json unqualified, so the overload is found by argument-dependent lookup in the
// namespace of T; a request type without one does not compile.
template <class T>
OJson ToOJson(const T& v) {
  OJson o;
  to_json(o, v);
  return o;
}

// Exchange, then `parse` on the result; a failed parse logs the rejected line.
template <class T, class Parse>
base::Result<std::pair<T, Reply>> Run(const base::Ctx& ctx, const CallSpec& spec, const OJson& params, Parse parse) {
  auto reply = Exchange(ctx, spec, params);
  if (!reply) return base::Fail(reply.error());
  base::Result<T> v = parse(reply->rsp);
  if (!v) return base::Fail(Rejected(ctx, spec, *reply, v.error()));
  // Moved only now, because Rejected above still needs the whole reply. The reply travels with the
  // value so that callers can log its tid.
  return std::pair<T, Reply>{std::move(*v), std::move(*reply)};
}

// An explicit object, where a default-constructed JSON value would be null: calls that add no keys
// pass {}.
OJson Obj() { return OJson::object(); }

}  // namespace

// ---- sync -------------------------------------------------------------------------------

base::Status ValidateLocalStamps(const base::Ctx& ctx, const std::map<std::string, std::string>& fieldHlc) {
  // Stops at the first stamp that does not parse, in key order, so the error names one field. An
  // empty map passes.
  for (const auto& [field, stamp] : fieldHlc)
    if (auto h = domain::ParseHLC(ctx, stamp); !h) return base::Fail(base::Errorf("字段 %s: %w", field, h.error()));
  return {};
}

// The first failing check decides the message. The label gives position as well as uuid: index 2
// with uuid ab reads tasks[2] (uuid="ab"), so an entry can be found even when the uuid itself is
// the empty field.
base::Status ValidateLocalPushTask(const base::Ctx& ctx, size_t index, const PushTask& t) {
  const std::string label = base::Sprintf("tasks[%d] (uuid=%q)", static_cast<int64_t>(index), t.uuid);
  if (t.uuid.empty()) return base::Fail(base::Sprintf("%s: uuid 为空", label));
  // client_change_id is the key by which a repeated push is recognised; with an empty one, a
  // repeated batch would be swallowed without notice.
  if (t.client_change_id.empty())
    return base::Fail(base::Sprintf("%s: client_change_id 为空（幂等闸的键，空串会让重复批次被静默吞）", label));
  if (t.hlc.ms <= 0) return base::Fail(base::Sprintf("%s: hlc.ms = %d 非正", label, t.hlc.ms));
  if (auto s = ValidateLocalStamps(ctx, t.field_hlc); !s) return base::Fail(base::Errorf("%s: %w", label, s.error()));
  if (t.fields.is_null() || t.fields.empty()) return base::Fail(base::Sprintf("%s: fields 为空", label));
  return {};
}

// Success means that the server gave a complete answer, not that it took every task: entries in
// rejected do not make this function fail, so callers must read that list.
base::Result<PushResponse> PushTasks(const base::Ctx& ctx, std::string_view token, const PushRequest& req) {
  // All tasks are checked before the request is built; with three tasks and a bad third, the first
  // two are not sent either. An empty list passes and is sent.
  for (size_t i = 0; i < req.tasks.size(); ++i) {
    if (auto s = ValidateLocalPushTask(ctx, i, req.tasks[i]); !s) {
      tclog::WithContext(ctx).Error("srvrpc: Task.Push 本地预检未通过", "uuid", req.tasks[i].uuid, "error",
                                    s.error().message());
      return base::Fail(s.error());
    }
  }
  const CallSpec spec{.method = "Task.Push", .token = token};
  auto r = Run<PushResponse>(ctx, spec, ToOJson(req), [](const StdRsp& rsp) -> base::Result<PushResponse> {
    auto v = DecodeData<PushResponse>(rsp, ErrIncompleteTaskSync, false);
    if (!v) return v;
    const auto& p = *v;
    auto fail = [](const char* what) { return base::Fail(base::Errorf("%w: %s", ErrIncompleteTaskSync(), what)); };
    // The lists are optionals so that absent and empty stay apart: an empty accepted list is a
    // valid answer, a missing one is an error. The log line below dereferences both and depends on
    // this check.
    if (!p.accepted || !p.rejected) return fail("accepted / rejected 缺席");
    for (const auto& a : *p.accepted)
      if (a.uuid.empty()) return fail("accepted 里有空 uuid");
    // One entry without uuid or reason spoils the whole reply. The request has already gone out by
    // now, so an error from these checks does not mean that the server stored nothing.
    for (const auto& rj : *p.rejected)
      if (rj.uuid.empty() || rj.reason.empty()) return fail("rejected 条目缺 uuid 或 reason");
    // The flag separates a server that does not handle edges from one that left its lists out.
    // With edge_supported false, missing lists are accepted; with it true, both must be present,
    // though they may be empty. Logs and comments follow the same rule.
    if (p.edge_supported && (!p.edge_accepted || !p.edge_rejected))
      return fail("edge_supported=true 但 edge_accepted / edge_rejected 缺席");
    if (p.log_supported && (!p.log_accepted || !p.log_rejected))
      return fail("log_supported=true 但 log_accepted / log_rejected 缺席");
    if (p.comment_supported && (!p.comment_accepted || !p.comment_rejected))
      return fail("comment_supported=true 但 comment_accepted / comment_rejected 缺席");
    return v;
  });
  if (!r) return base::Fail(r.error());
  const auto& [p, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Task.Push ok", "tid", reply.tid, "accepted",
                               static_cast<int64_t>(p.accepted->size()), "rejected",
                               static_cast<int64_t>(p.rejected->size()), "logsAccepted",
                               static_cast<int64_t>(p.log_accepted ? p.log_accepted->size() : 0));
  // p refers into r->first, so the log line has to come before this move. Without std::move the
  // record would be copied, since r->first is not a plain local variable.
  return std::move(r->first);
}

// Works on the payload alone and sends nothing, so it can check a reply apart from PullTasks. The
// reply is accepted or refused as a whole.
base::Result<PullResponse> CheckPullReply(const base::Ctx& ctx, const StdRsp& rsp) {
  auto v = DecodeData<PullResponse>(rsp, ErrIncompleteTaskSync, false);
  if (!v) return v;
  const auto& p = *v;
  auto fail = [](const char* what) { return base::Fail(base::Errorf("%w: %s", ErrIncompleteTaskSync(), what)); };
  if (!p.tasks) return fail("tasks 缺席");
  for (const auto& t : *p.tasks) {
    if (t.uuid.empty()) return fail("tasks 里有空 uuid");
    // Server stamps face the same parser as outgoing ones, but a failure is reported as
    // ErrIncompleteTaskSync, which marks it as a bad reply and not a bad local task.
    if (auto s = ValidateLocalStamps(ctx, t.field_hlc); !s)
      return base::Fail(base::Errorf("%w: %v", ErrIncompleteTaskSync(), s.error()));
  }
  // As in PushTasks, a set flag makes its list mandatory and a clear one lets it be missing, so
  // callers have to test these optionals before reading them.
  if (p.edge_supported && !p.edges) return fail("edge_supported=true 但 edges 缺席");
  if (p.log_supported && !p.logs) return fail("log_supported=true 但 logs 缺席");
  if (p.comment_supported && !p.comments) return fail("comment_supported=true 但 comments 缺席");
  if (p.teammates_supported && !p.teammates) return fail("teammates_supported=true 但 teammates 缺席");
  if (p.entity_tags_supported && !p.entity_tags) return fail("entity_tags_supported=true 但 entity_tags 缺席");
  // Tests the list and not comment_supported: comments that arrive without the flag are checked
  // too.
  if (p.comments)
    for (const auto& c : *p.comments)
      if (c.c.uuid.empty()) return fail("comments 里有空 uuid");
  return v;
}

// Makes one request and hands next_seq and has_more back untouched. Nothing here loops, so a
// caller that wants the rest must ask again.
base::Result<PullResponse> PullTasks(const base::Ctx& ctx, std::string_view token, const PullRequest& req) {
  const CallSpec spec{.method = "Task.Pull", .token = token};
  auto r = Run<PullResponse>(ctx, spec, ToOJson(req),
                             [&ctx](const StdRsp& rsp) -> base::Result<PullResponse> { return CheckPullReply(ctx, rsp); });
  if (!r) return base::Fail(r.error());
  const auto& [p, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Task.Pull ok", "tid", reply.tid, "count",
                               static_cast<int64_t>(p.tasks->size()), "nextSeq", p.next_seq, "hasMore", p.has_more);
  return std::move(r->first);
}

base::Result<HeadResponse> HeadTasks(const base::Ctx& ctx, std::string_view token) {
  const CallSpec spec{.method = "Task.Head", .token = token};
  OJson params = Obj();
  params["entity_types_supported"] = true;
  auto r = Run<HeadResponse>(ctx, spec, params, [](const StdRsp& rsp) -> base::Result<HeadResponse> {
    auto v = DecodeData<HeadResponse>(rsp, ErrIncompleteTaskSync, false);
    // A reply that decodes but does not set head_supported is refused, so its sequence numbers
    // never reach the caller as real positions.
    if (v && !v->head_supported) return base::Fail(base::Errorf("%w: head_supported 缺席", ErrIncompleteTaskSync()));
    return v;
  });
  if (!r) return base::Fail(r.error());
  const auto& [h, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Task.Head ok", "tid", reply.tid, "taskSeq", h.task_seq, "edgeSeq", h.edge_seq,
                               "logSeq", h.log_seq, "commentSeq", h.comment_seq, "tagsMS", h.tags_ms);
  return std::move(r->first);
}

// roots is sent as given, even when empty. An empty repairs list is a valid answer, while one
// entry without task_uuid fails the whole reply, after the request has gone out. The method string
// is also a key in MethodDeadline (15 s) and MethodResponseLimit (1 MiB), so the three must change
// together.
base::Result<RenumberFinishResponse> RenumberFinishTasks(const base::Ctx& ctx, std::string_view token,
                                                         const std::vector<std::string>& roots) {
  const CallSpec spec{.method = "Task.RenumberFinish", .token = token};
  auto r = Run<RenumberFinishResponse>(
      ctx, spec, ToOJson(RenumberFinishRequest{roots}), [](const StdRsp& rsp) -> base::Result<RenumberFinishResponse> {
        auto v = DecodeData<RenumberFinishResponse>(rsp, ErrIncompleteTaskSync, false, "renumber finish 的 ");
        if (!v) return v;
        for (const auto& rp : v->repairs)
          if (rp.task_uuid.empty())
            return base::Fail(base::Errorf("%w: renumber finish 的 repairs 里有空 uuid", ErrIncompleteTaskSync()));
        return v;
      });
  if (!r) return base::Fail(r.error());
  const auto& [f, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Task.RenumberFinish ok", "tid", reply.tid, "roots",
                               static_cast<int64_t>(roots.size()), "tombstonesCleared", f.tombstones_cleared,
                               "duplicatesRepaired", f.duplicates_repaired, "repairs",
                               static_cast<int64_t>(f.repairs.size()), "displayIDsFilled", f.display_ids_filled);
  return std::move(r->first);
}

// ---- purge and jobs ---------------------------------------------------------------------

namespace {
// Shared by the purges and by Job.Status, which add no field checks to DecodeData, so their
// decoding failures carry ErrIncompletePurge. The success log is left to the caller, which knows
// the fields of T. T cannot be deduced from the arguments and must be named.
template <class T>
base::Result<std::pair<T, Reply>> Purge(const base::Ctx& ctx, std::string_view method, std::string_view token,
                                        const OJson& params) {
  const CallSpec spec{.method = method, .token = token};
  return Run<T>(ctx, spec, params,
                [](const StdRsp& rsp) { return DecodeData<T>(rsp, ErrIncompletePurge, true); });
}
}  // namespace

// days goes out unchanged, with no range check on this side. truncated is logged and returned but
// not acted on, so a repeat is the caller's decision.
base::Result<PurgeLogsData> PurgeLogs(const base::Ctx& ctx, std::string_view token, int64_t days) {
  OJson p = Obj();
  p["days"] = days;
  auto r = Purge<PurgeLogsData>(ctx, "Task.PurgeLogs", token, p);
  if (!r) return base::Fail(r.error());
  const auto& [d, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Task.PurgeLogs ok", "tid", reply.tid, "deleted", d.deleted, "truncated",
                               d.truncated, "watermark_ms", d.watermark_ms);
  return std::move(r->first);
}

// The counts come back in the reply itself. This method has a 15 s entry in MethodDeadline, while
// the async form below falls to the 5 s default.
base::Result<PurgeTombstonesData> PurgeTombstones(const base::Ctx& ctx, std::string_view token, int64_t batch) {
  OJson p = Obj();
  p["batch"] = batch;
  auto r = Purge<PurgeTombstonesData>(ctx, "Task.PurgeTombstones", token, p);
  if (!r) return base::Fail(r.error());
  const auto& [d, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Task.PurgeTombstones ok", "tid", reply.tid, "attachment_rows",
                               d.attachment_rows, "demoted", d.demoted, "truncated", d.truncated);
  return std::move(r->first);
}

// Answers with an identifier instead of counts; job_uuid is what JobStatus takes to report
// progress.
base::Result<PurgeTombstonesAsyncData> PurgeTombstonesAsync(const base::Ctx& ctx, std::string_view token,
                                                            int64_t batch) {
  OJson p = Obj();
  p["batch"] = batch;
  auto r = Purge<PurgeTombstonesAsyncData>(ctx, "Task.PurgeTombstonesAsync", token, p);
  if (!r) return base::Fail(r.error());
  const auto& [d, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Task.PurgeTombstonesAsync ok", "tid", reply.tid, "job_uuid", d.job_uuid,
                               "reused", d.reused);
  return std::move(r->first);
}

// Asks once and does not wait or poll. status is passed on without being interpreted here, so
// callers must read it and not take a successful Result as a finished job.
base::Result<JobStatusData> JobStatus(const base::Ctx& ctx, std::string_view token, std::string_view jobUUID) {
  OJson p = Obj();
  p["job_uuid"] = std::string(jobUUID);
  auto r = Purge<JobStatusData>(ctx, "Job.Status", token, p);
  if (!r) return base::Fail(r.error());
  const auto& [d, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: Job.Status ok", "tid", reply.tid, "job_uuid", d.job_uuid, "status", d.status,
                               "done", d.progress_done, "total", d.progress_total);
  return std::move(r->first);
}

// ---- login, account, devices ------------------------------------------------------------

namespace {
// Gives the wait in seconds before another code is requested. Missing data is no error: s stays 0
// and 60 is returned. A resend_after_s of 30 gives 30, 0 or -5 gives 60, and data that is an array
// fails with ErrBadEnvelope.
base::Result<int64_t> ParseResendAfter(const StdRsp& rsp) {
  int64_t s = 0;
  if (!rsp.dataEmpty()) {
    try {
      if (!rsp.data->is_object()) throw model::JsonError("not an object");
      model::Get(*rsp.data, "resend_after_s", s);
    } catch (const std::exception&) {
      return base::Fail(base::Errorf("%w: data 解析失败", ErrBadEnvelope()));
    }
  }
  return s <= 0 ? 60 : s;
}

// Common body of the two code requests. An empty optional marks a call without a session, as login
// needs; the bind form passes its token. The success line logs the wait but leaves the e-mail
// address out.
base::Result<int64_t> RequestOtp(const base::Ctx& ctx, std::string_view method, std::optional<std::string_view> token,
                                 std::string_view email, const char* okLine) {
  OJson p = Obj();
  p["email"] = std::string(email);
  const CallSpec spec{.method = method, .token = token};
  auto r = Run<int64_t>(ctx, spec, p, ParseResendAfter);
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info(okLine, "tid", r->second.tid, "resendAfterS", r->first);
  return r->first;
}

// Puts the sentinel first and the detail after it; %w keeps the sentinel matchable by callers.
base::Error Missing(const base::ErrorKind& k, const char* what) { return base::Errorf("%w: %s", k(), what); }
}  // namespace

// std::nullopt because no session exists yet. The method string is also the key of a 17 s entry in
// MethodDeadline; renamed here alone, it would get the 5 s default.
base::Result<int64_t> RequestLoginEmailOtp(const base::Ctx& ctx, std::string_view email) {
  return RequestOtp(ctx, "Auth.RequestLoginEmailOtp", std::nullopt, email, "srvrpc: login email otp requested");
}

base::Result<int64_t> RequestBindEmailOtp(const base::Ctx& ctx, std::string_view token, std::string_view email) {
  return RequestOtp(ctx, "Auth.RequestEmailOtp", token, email, "srvrpc: bind email otp requested");
}

// Sends no token, since this call is what yields one. The session is returned and not stored, and
// its token stays out of the log.
base::Result<EmailOtpSession> VerifyEmailOtp(const base::Ctx& ctx, std::string_view email, std::string_view code) {
  OJson p = Obj();
  p["email"] = std::string(email);
  p["code"] = std::string(code);
  const CallSpec spec{.method = "Auth.VerifyEmailOtp"};
  auto r = Run<EmailOtpSession>(ctx, spec, p, [](const StdRsp& rsp) -> base::Result<EmailOtpSession> {
    auto v = DecodeData<EmailOtpSession>(rsp, ErrIncompleteEmailOtpSession, false);
    // A decoded record can still hold empty strings, so both fields are tested. The guard on v
    // lets a decoding error pass through unchanged.
    if (v && (v->token.empty() || v->account_uuid.empty()))
      return base::Fail(Missing(ErrIncompleteEmailOtpSession, "token / account_uuid 有空字段"));
    return v;
  });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: email otp verified", "tid", r->second.tid, "accountUUID",
                               r->first.account_uuid);
  return std::move(r->first);
}

// The result is the name the server reports, which callers should use instead of the one they
// sent. Surrounding space is dropped first: " Ann " goes out as "Ann", and a name of blanks alone
// is refused before any request.
base::Result<std::string> UpdateAccountName(const base::Ctx& ctx, std::string_view token, std::string_view name) {
  const std::string trimmed(base::TrimSpace(name));
  if (trimmed.empty()) return base::Fail("用户名不能为空");
  OJson p = Obj();
  p["name"] = trimmed;
  const CallSpec spec{.method = "Auth.UpdateName", .token = token};
  auto r = Run<std::string>(ctx, spec, p, [](const StdRsp& rsp) -> base::Result<std::string> {
    // Empty data must be ruled out before *rsp.data is dereferenced below.
    if (rsp.dataEmpty()) return base::Fail(Missing(ErrBadAccountNameResponse, "data 为空"));
    std::string n;
    try {
      model::ExpectObject(*rsp.data, "srvrpc.updateAccountNameData");
      model::Get(*rsp.data, "name", n);
    } catch (const std::exception&) {
      return base::Fail(Missing(ErrBadAccountNameResponse, "data 解析失败"));
    }
    if (n.empty()) return base::Fail(Missing(ErrBadAccountNameResponse, "服务端回的名字为空"));
    return n;
  });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: account name updated", "tid", r->second.tid, "nameRunes",
                               static_cast<int64_t>(base::RuneCount(r->first)));
  return std::move(r->first);
}

// The step after RequestBindEmailOtp, with the code that request led to. The returned address is
// the server's answer, and an empty one is an error. The log gets its length in bytes, not the
// address.
base::Result<std::string> BindEmail(const base::Ctx& ctx, std::string_view token, std::string_view email,
                                    std::string_view code) {
  OJson p = Obj();
  p["email"] = std::string(email);
  p["code"] = std::string(code);
  const CallSpec spec{.method = "Auth.BindEmail", .token = token};
  auto r = Run<std::string>(ctx, spec, p, [](const StdRsp& rsp) -> base::Result<std::string> {
    if (rsp.dataEmpty()) return base::Fail(Missing(ErrBadBindEmailResponse, "data 为空"));
    std::string e;
    try {
      model::ExpectObject(*rsp.data, "srvrpc.bindEmailData");
      model::Get(*rsp.data, "email", e);
    } catch (const std::exception&) {
      return base::Fail(Missing(ErrBadBindEmailResponse, "data 解析失败"));
    }
    if (e.empty()) return base::Fail(Missing(ErrBadBindEmailResponse, "服务端回的邮箱为空"));
    return e;
  });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: account email bound", "tid", r->second.tid, "emailLen",
                               static_cast<int64_t>(r->first.size()));
  return std::move(r->first);
}

// Does not use Run, because a failed request is logged here together with the account uuid. An
// empty flavour is refused as well: EndpointFor reads it as prod, and this test wants exactly
// "alpha".
base::Result<MockLoginSession> MockLogin(const base::Ctx& ctx, std::string_view accountUUID) {
  // The developer login grants any account's session: never outside alpha.
  if (CurrentFlavor(ctx) != "alpha") {
    tclog::WithContext(ctx).Error("srvrpc: Auth.MockLogin refused outside alpha", "accountUUID",
                                  std::string(accountUUID));
    return base::Fail(ErrMockLoginOutsideAlpha());
  }
  OJson p = Obj();
  p["account_uuid"] = std::string(accountUUID);
  const CallSpec spec{.method = "Auth.MockLogin"};
  auto reply = Exchange(ctx, spec, p);
  if (!reply) {
    tclog::WithContext(ctx).Error("srvrpc: Auth.MockLogin request failed", "accountUUID", std::string(accountUUID),
                                  "error", reply.error().message());
    return base::Fail(reply.error());
  }
  auto v = DecodeData<MockLoginSession>(reply->rsp, ErrIncompleteMockLoginSession, false);
  // Empty fields turn v into a failure, so they leave through the same Rejected call as decoding
  // errors.
  if (v && (v->token.empty() || v->account_uuid.empty()))
    v = base::Fail(Missing(ErrIncompleteMockLoginSession, "token / account_uuid 有空字段"));
  if (!v) return base::Fail(Rejected(ctx, spec, *reply, v.error()));
  tclog::WithContext(ctx).Info("srvrpc: mock login ok", "tid", reply->tid, "accountUUID", v->account_uuid);
  return v;
}

// Needs no token. open_id is the one field tested here; bind_status is passed on for the caller to
// interpret.
base::Result<WechatIdentity> ExchangeWechatCode(const base::Ctx& ctx, std::string_view code, std::string_view intent) {
  OJson p = Obj();
  p["code"] = std::string(code);
  p["intent"] = std::string(intent);
  const CallSpec spec{.method = "Wx.Exchange"};
  auto r = Run<WechatIdentity>(ctx, spec, p, [](const StdRsp& rsp) -> base::Result<WechatIdentity> {
    auto v = DecodeData<WechatIdentity>(rsp, ErrIncompleteWechatIdentity, false);
    if (v && v->open_id.empty()) return base::Fail(Missing(ErrIncompleteWechatIdentity, "open_id 为空"));
    return v;
  });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: wechat code exchanged", "tid", r->second.tid, "bindStatus",
                               r->first.bind_status);
  return std::move(r->first);
}

// deviceID travels as a parameter beside the token and is not checked here, so an empty one is
// sent as it is.
base::Result<DeviceList> FetchDeviceList(const base::Ctx& ctx, std::string_view token, std::string_view deviceID) {
  OJson p = Obj();
  p["device_id"] = std::string(deviceID);
  const CallSpec spec{.method = "Device.List", .token = token};
  auto r = Run<DeviceList>(ctx, spec, p,
                           [](const StdRsp& rsp) { return DecodeData<DeviceList>(rsp, ErrIncompleteDeviceList, true); });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: Device.List ok", "tid", r->second.tid, "count",
                               static_cast<int64_t>(r->first.devices.size()));
  return std::move(r->first);
}

base::Result<ServerBuildInfo> FetchServerBuildInfo(const base::Ctx& ctx) {
  const CallSpec spec{.method = "Server.BuildInfo"};
  auto r = Run<ServerBuildInfo>(
      ctx, spec, Obj(), [](const StdRsp& rsp) { return DecodeData<ServerBuildInfo>(rsp, ErrIncompleteBuildInfo, false); });
  if (!r) return base::Fail(r.error());
  const auto& [b, reply] = *r;
  tclog::WithContext(ctx).Info("srvrpc: server build info returned", "tid", reply.tid, "commit", b.git_commit, "env",
                               b.env, "injected", b.injected);
  return std::move(r->first);
}

// A credential with one of its three parts empty is refused here instead of failing later in use.
// expired_time is not compared with the clock, so callers have to watch the expiry themselves. The
// success line carries the expiry and none of the secrets.
base::Result<CosCredential> FetchCosCredential(const base::Ctx& ctx, std::string_view token) {
  const CallSpec spec{.method = "Cos.GetSts", .logName = "GetSts", .token = token};
  auto r = Run<CosCredential>(ctx, spec, Obj(), [](const StdRsp& rsp) -> base::Result<CosCredential> {
    auto v = DecodeData<CosCredential>(rsp, ErrIncompleteCredential, false);
    if (v && (v->tmp_secret_id.empty() || v->tmp_secret_key.empty() || v->session_token.empty()))
      return base::Fail(Missing(ErrIncompleteCredential, "凭证有空字段"));
    return v;
  });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: got COS credential", "tid", r->second.tid, "expiredTime",
                               r->first.expired_time);
  return std::move(r->first);
}

// ---- APP keys ---------------------------------------------------------------------------

base::Result<AppSecretStatus> FetchAppSecretStatus(const base::Ctx& ctx, std::string_view token) {
  // has_key false is an ordinary answer and not an error, so the caller must look at it.
  const CallSpec spec{.method = "AppSecret.Status", .token = token};
  auto r = Run<AppSecretStatus>(
      ctx, spec, Obj(), [](const StdRsp& rsp) { return DecodeData<AppSecretStatus>(rsp, ErrIncompleteAppSecret, true); });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: AppSecret.Status ok", "tid", r->second.tid, "hasKey", r->first.has_key);
  return std::move(r->first);
}

namespace {
// Create and Reset differ in the method name alone. Both log under one logName, so logMethodField
// is set to tell them apart. The issued record goes to the caller and is not written to the
// success line.
base::Result<AppSecretIssued> IssueAppSecret(const base::Ctx& ctx, std::string_view method, std::string_view token) {
  const CallSpec spec{.method = method, .logName = "AppSecret issue", .token = token, .logMethodField = true};
  auto r = Run<AppSecretIssued>(
      ctx, spec, Obj(), [](const StdRsp& rsp) { return DecodeData<AppSecretIssued>(rsp, ErrIncompleteAppSecret, true); });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: AppSecret issued", "tid", r->second.tid, "method", std::string(method));
  return std::move(r->first);
}
}  // namespace

base::Result<AppSecretIssued> CreateAppSecret(const base::Ctx& ctx, std::string_view token) {
  return IssueAppSecret(ctx, "AppSecret.Create", token);
}

base::Result<AppSecretIssued> ResetAppSecret(const base::Ctx& ctx, std::string_view token) {
  return IssueAppSecret(ctx, "AppSecret.Reset", token);
}

base::Result<std::vector<AppSecretItem>> ListAppSecrets(const base::Ctx& ctx, std::string_view token) {
  const CallSpec spec{.method = "AppSecret.List", .token = token};
  auto r = Run<std::vector<AppSecretItem>>(ctx, spec, Obj(), [](const StdRsp& rsp) -> base::Result<std::vector<AppSecretItem>> {
    // Data must be present even for an account with no keys: an empty items list gives an empty
    // vector, while missing data is an error.
    if (rsp.dataEmpty()) return base::Fail(Missing(ErrIncompleteAppSecret, "data 为空"));
    std::vector<AppSecretItem> items;
    try {
      model::ExpectObject(*rsp.data, "srvrpc.appSecretListData");
      model::Get(*rsp.data, "items", items);
    } catch (const std::exception& e) {
      return base::Fail(base::Errorf("%w: data 解析失败: %s", ErrIncompleteAppSecret(), std::string(e.what())));
    }
    return items;
  });
  if (!r) return base::Fail(r.error());
  tclog::WithContext(ctx).Info("srvrpc: AppSecret.List ok", "tid", r->second.tid, "count",
                               static_cast<int64_t>(r->first.size()));
  return std::move(r->first);
}

// Has no parse step: the reply's data is not read, so a successful Exchange is the whole sign of
// success. keyUUID is sent without a local check.
base::Status RevokeAppSecret(const base::Ctx& ctx, std::string_view token, std::string_view keyUUID) {
  OJson p = Obj();
  p["uuid"] = std::string(keyUUID);
  const CallSpec spec{.method = "AppSecret.Revoke", .token = token};
  auto reply = Exchange(ctx, spec, p);
  if (!reply) return base::Fail(reply.error());
  tclog::WithContext(ctx).Info("srvrpc: AppSecret.Revoke ok", "tid", reply->tid);
  return {};
}

}  // namespace vostrel::cloud
