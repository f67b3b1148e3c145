/*
 * Adapts decoded RPC records to calls on RpcLogService and moves its answers into result records.
 * NewRpcLogModule binds one RpcLogAPI object to the method names, and a call made through the
 * module brings its own parameter and result objects. A handler fills its result only after the
 * service has succeeded. On failure it logs the message and returns the error, and the result
 * keeps its zero values.
 */
#include "core/ffi/rpclog_module.h"

#include "core/base/gofmt.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

base::Status RpcLogAPI::Top(const base::Ctx& ctx, RpcLogTopParams& p, RpcLogTopResult& r) {
  const auto log = tclog::WithContext(ctx);
  // Parsed before the service is asked, so an unusable sort ends the call without a query.
  auto sort = domain::ParseTopSort(ctx, p.Sort, domain::kTopSortCountDesc);
  if (!sort) {
    log.Error("RpcLogAPI.Top failed", "sort", LogSafe(p.Sort), "error", sort.error().message());
    return base::Fail(sort.error());
  }
  // The limit goes through as received: the service turns 0 into 1 and 250 into 100.
  auto rows = svc_->Top(ctx, p.Since, p.Until, p.Limit, *sort);
  if (!rows) {
    log.Error("RpcLogAPI.Top failed", "since", p.Since, "until", p.Until, "limit", p.Limit, "sort", *sort, "error",
              rows.error().message());
    return base::Fail(rows.error());
  }
  r.Items = std::move(*rows);
  log.Info("RpcLogAPI.Top OK", "count", static_cast<int64_t>(r.Items.size()));
  return {};
}

base::Status RpcLogAPI::Recent(const base::Ctx& ctx, RpcLogRecentParams& p, RpcLogRecentResult& r) {
  const auto log = tclog::WithContext(ctx);
  // The default has to be chosen here, because the service would raise a limit of 0 to 1 and
  // answer a single row instead of 50.
  const int64_t limit = p.Limit <= 0 ? 50 : p.Limit;
  // Asked of the repository with one row beyond the 500-row cap, so a full
  // page still tells whether more exist.
  auto page = svc_->RecentPage(ctx, limit, p.Since, p.Until, p.BeforeTs, p.BeforeID);
  if (!page) {
    log.Error("RpcLogAPI.Recent failed", "since", p.Since, "until", p.Until, "limit", p.Limit, "error",
              page.error().message());
    return base::Fail(page.error());
  }
  r.Logs = std::move(page->logs);
  r.HasMore = page->hasMore;
  log.Info("RpcLogAPI.Recent OK", "count", static_cast<int64_t>(r.Logs.size()), "has_more", r.HasMore);
  return {};
}

base::Status RpcLogAPI::ExportEntry(const base::Ctx& ctx, UUIDParams& p, JSONTextResult& r) {
  const auto log = tclog::WithContext(ctx);
  auto text = svc_->ExportEntryAsSingleLineJSON(ctx, p.UUID);
  if (!text) {
    // The uuid is caller text, so it passes through LogSafe before it becomes a log field.
    log.Error("RpcLogAPI.ExportEntry failed", "uuid", LogSafe(p.UUID), "error", text.error().message());
    return base::Fail(text.error());
  }
  r.JSON = std::move(*text);
  log.Info("RpcLogAPI.ExportEntry OK", "bytes", static_cast<int64_t>(r.JSON.size()));
  return {};
}

// Despite its name, since is the upper bound here: it is handed to ClearBefore as the cutoff for
// deletion.
base::Status RpcLogAPI::Clear(const base::Ctx& ctx, RpcLogClearParams& p, RpcLogClearResult& r) {
  const auto log = tclog::WithContext(ctx);
  // A since left at its default of 0 stops here, before a delete is attempted.
  if (p.Since <= 0) {
    log.Warn("RpcLogAPI.Clear rejected", "since", p.Since);
    return base::Fail(base::Errorf("RpcLogAPI.Clear: since must be positive, got %d", p.Since));
  }
  auto n = svc_->ClearBefore(ctx, p.Since);
  if (!n) {
    log.Error("RpcLogAPI.Clear failed", "since", p.Since, "error", n.error().message());
    // Batches may have been deleted before the failure; their count is in the service's log, not
    // in this reply.
    return base::Fail(n.error());
  }
  r.Deleted = *n;
  log.Info("RpcLogAPI.Clear OK", "deleted", *n);
  return {};
}

base::Status RpcLogAPI::LatencySeries(const base::Ctx& ctx, RpcLogLatencyParams& p, RpcLogLatencyResult& r) {
  const auto log = tclog::WithContext(ctx);
  auto series = svc_->LatencySeries(ctx, p.Module, p.Method, p.Since, p.Until);
  if (!series) {
    log.Error("RpcLogAPI.LatencySeries failed", "module", LogSafe(p.Module), "method", LogSafe(p.Method), "error",
              series.error().message());
    return base::Fail(series.error());
  }
  r.Buckets = std::move(series->Buckets);
  // The service picks the bucket width from the range, so the caller needs it to place the points.
  r.BucketSeconds = series->BucketSeconds;
  log.Info("RpcLogAPI.LatencySeries OK", "points", static_cast<int64_t>(r.Buckets.size()));
  return {};
}

// The factories stored by Add each hold a copy of api, so the module keeps the handler object and
// its service alive. The returned module answers calls once it is put in a Registry.
std::shared_ptr<Module> NewRpcLogModule(std::shared_ptr<RpcLogService> svc) {
  auto api = std::make_shared<RpcLogAPI>(std::move(svc));
  auto m = std::make_shared<Module>("RpcLog");
  m->Add("Top", api, &RpcLogAPI::Top);
  m->Add("Recent", api, &RpcLogAPI::Recent);
  m->Add("ExportEntry", api, &RpcLogAPI::ExportEntry);
  m->Add("Clear", api, &RpcLogAPI::Clear);
  m->Add("LatencySeries", api, &RpcLogAPI::LatencySeries);
  return m;
}

}  // namespace vostrel::ffi
