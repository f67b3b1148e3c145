/*
 * Each call first settles the bearer token and only then hands the request to the cloud client, so
 * a token failure is returned before the client is reached. The sync and head calls work from the
 * token the engine passes, while the purge and job calls have no such parameter and put a literal
 * in its place. Nothing is kept between calls.
 */
#include "core/cloud/transport.h"

namespace vostrel::cloud {

// Gives back an owned string, so the result does not depend on the buffer behind `token`.
base::Result<std::string> SrvrpcTransport::bearer(const base::Ctx& ctx, std::string_view token) const {
  if (!bearerFor_) return std::string(token);
  return bearerFor_(ctx, token);
}

std::optional<ClientInfoWire> SrvrpcTransport::client() const {
  if (!clientStatus_) return std::nullopt;
  return clientStatus_();
}

base::Result<PullResponse> SrvrpcTransport::PullTasks(const base::Ctx& ctx, std::string_view token, PullRequest req) {
  auto b = bearer(ctx, token);
  if (!b) return base::Fail(b.error());
  // `req` is this call's own copy, so the caller's object stays untouched. A client the caller had
  // set is replaced, even by nullopt when there is no status function.
  req.client = client();
  // The `cloud::` qualifier matters: the bare name would find this member, which accepts the same
  // arguments, and the call would recurse without end.
  return cloud::PullTasks(ctx, *b, req);
}

base::Result<PushResponse> SrvrpcTransport::PushTasks(const base::Ctx& ctx, std::string_view token, PushRequest req) {
  auto b = bearer(ctx, token);
  if (!b) return base::Fail(b.error());
  req.client = client();
  return cloud::PushTasks(ctx, *b, req);
}

base::Result<RenumberFinishResponse> SrvrpcTransport::RenumberFinish(const base::Ctx& ctx, std::string_view token,
                                                                     const RenumberFinishRequest& req) {
  auto b = bearer(ctx, token);
  if (!b) return base::Fail(b.error());
  return RenumberFinishTasks(ctx, *b, req.roots);
}

base::Result<HeadResponse> SrvrpcTransport::HeadTasks(const base::Ctx& ctx, std::string_view token) {
  auto b = bearer(ctx, token);
  if (!b) return base::Fail(b.error());
  return cloud::HeadTasks(ctx, *b);
}

base::Result<PurgeLogsData> SrvrpcTransport::PurgeLogs(const base::Ctx& ctx, int64_t days) {
  auto b = bearer(ctx, "");
  if (!b) return base::Fail(b.error());
  return cloud::PurgeLogs(ctx, *b, days);
}

base::Result<PurgeTombstonesData> SrvrpcTransport::PurgeTombstones(const base::Ctx& ctx, int64_t batch) {
  auto b = bearer(ctx, "");
  if (!b) return base::Fail(b.error());
  return cloud::PurgeTombstones(ctx, *b, batch);
}

base::Result<PurgeTombstonesAsyncData> SrvrpcTransport::PurgeTombstonesAsync(const base::Ctx& ctx, int64_t batch) {
  auto b = bearer(ctx, "");
  if (!b) return base::Fail(b.error());
  return cloud::PurgeTombstonesAsync(ctx, *b, batch);
}

base::Result<JobStatusData> SrvrpcTransport::JobStatus(const base::Ctx& ctx, std::string_view jobUUID) {
  auto b = bearer(ctx, "");
  if (!b) return base::Fail(b.error());
  return cloud::JobStatus(ctx, *b, jobUUID);
}

}  // namespace vostrel::cloud
