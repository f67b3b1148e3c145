/*
 * Answers the navigation log calls through NavLogService. Log builds the whole row itself and
 * returns its uuid without waiting for the write, while GetRecent, GetStats and ExportEntry wait
 * for the service, log the outcome and pass its error on. NewNavLogModule binds the methods to one
 * shared API object.
 */
#include "core/ffi/navlog_module.h"

#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

base::Status NavLogAPI::Log(const base::Ctx& ctx, NavLogLogParams& p, NavLogUUIDResult& r) {
  domain::NavLog row;
  // The uuid is made here, before the insert, so it can be answered although the row is written
  // later.
  row.UUID = base::NanoId(21);
  // One clock reading serves both times, so they are equal in a new row.
  const int64_t now = domain::NowStorage(ctx);
  row.CreatedAt = now;
  row.UpdatedAt = now;
  row.EventType = p.EventType;
  row.Route = p.Route;
  row.PageName = p.PageName;
  row.Action = p.Action;
  row.Extra = p.Extra;
  // Has to come before the move in the next statement, after which row.UUID can no longer be
  // relied on.
  r.UUID = row.UUID;
  // The call answers success even when the write later fails or cannot start; WriteAsync only logs
  // that.
  svc_->WriteAsync(ctx, std::move(row));
  return {};
}

base::Status NavLogAPI::GetRecent(const base::Ctx& ctx, NavLogRecentParams& p, NavLogRecentResult& r) {
  // Filled by position, and in another order than the request struct, where Limit comes before the
  // cursor. The values are all int64_t, so two swapped ones would still compile.
  repository::NavLogQuery q{p.Since, p.Until, p.CursorCreatedAt, p.CursorID, p.Limit};
  auto page = svc_->GetPage(ctx, q);
  const auto log = tclog::WithContext(ctx);
  if (!page) {
    log.Error("NavLogAPI.GetRecent failed", "since", p.Since, "until", p.Until, "limit", p.Limit, "error",
              page.error().message());
    return base::Fail(page.error());
  }
  r.Logs = std::move(page->logs);
  r.HasMore = page->hasMore;
  log.Info("NavLogAPI.GetRecent OK", "count", static_cast<int64_t>(r.Logs.size()), "has_more", r.HasMore);
  return {};
}

base::Status NavLogAPI::GetStats(const base::Ctx& ctx, NavLogStatsParams& p, NavLogStatsResult& r) {
  auto stats = svc_->GetStats(ctx, p.Since, p.Until, p.TopN);
  const auto log = tclog::WithContext(ctx);
  if (!stats) {
    log.Error("NavLogAPI.GetStats failed", "since", p.Since, "until", p.Until, "top_n", p.TopN, "error",
              stats.error().message());
    return base::Fail(stats.error());
  }
  r.Top = std::move(stats->Top);
  r.Daily = std::move(stats->Daily);
  log.Info("NavLogAPI.GetStats OK", "top", static_cast<int64_t>(r.Top.size()), "daily",
           static_cast<int64_t>(r.Daily.size()));
  return {};
}

base::Status NavLogAPI::ExportEntry(const base::Ctx& ctx, UUIDParams& p, JSONTextResult& r) {
  auto text = svc_->ExportEntryAsSingleLineJSON(ctx, p.UUID);
  const auto log = tclog::WithContext(ctx);
  if (!text) {
    log.Error("NavLogAPI.ExportEntry failed", "uuid", p.UUID, "error", text.error().message());
    return base::Fail(text.error());
  }
  r.JSON = std::move(*text);
  // Only the size is logged, which keeps the entry's content out of the log.
  log.Info("NavLogAPI.ExportEntry OK", "bytes", static_cast<int64_t>(r.JSON.size()));
  return {};
}

std::shared_ptr<Module> NewNavLogModule(std::shared_ptr<NavLogService> svc) {
  auto api = std::make_shared<NavLogAPI>(std::move(svc));
  auto m = std::make_shared<Module>("NavLog");
  m->Add("Log", api, &NavLogAPI::Log);
  m->Add("GetRecent", api, &NavLogAPI::GetRecent);
  m->Add("GetStats", api, &NavLogAPI::GetStats);
  m->Add("ExportEntry", api, &NavLogAPI::ExportEntry);
  return m;
}

}  // namespace vostrel::ffi
