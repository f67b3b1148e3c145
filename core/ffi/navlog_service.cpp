/*
 * Stores navigation log rows in the background and reads them back as pages, statistics or a
 * single JSON line. Writes and the clean-up run in the shared task group, while reads go straight
 * to the repository and return its errors after logging them. The background work captures the
 * repository pointer and not the service, so it does not depend on the service object staying
 * alive.
 */
#include "core/ffi/navlog_service.h"

#include <algorithm>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/ffi/logs_common.h"
#include "core/model/json.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

NavLogService::NavLogService(std::shared_ptr<repository::NavLogRepository> repo,
                             std::shared_ptr<service::SettingStore> settings, std::shared_ptr<TaskGroup> tasks)
    : repo_(std::move(repo)), settings_(std::move(settings)), tasks_(std::move(tasks)) {}

void NavLogService::WriteAsync(const base::Ctx& ctx, domain::NavLog record) {
  auto repo = repo_;
  // The task owns the record and has its own limit of 2 seconds, so the caller neither waits for
  // the insert nor needs to keep the data.
  const bool started = tasks_->Go(ctx, [repo, record = std::move(record)](const base::Ctx& c) mutable {
    auto [wc, cancel] = c.withTimeout(std::chrono::seconds(2));
    if (auto s = repo->Insert(wc, record); !s)
      tclog::WithContext(c).Warn("navlog write async failed", "uuid", record.UUID, "event_type", record.EventType,
                                 "route", record.Route, "error", s.error().message());
    cancel();
  });
  // Go refuses new work once the group is closing; the row is then dropped with this warning.
  if (!started) tclog::WithContext(ctx).Warn("navlog write async failed", "error", "core is shutting down");
}

base::Result<NavLogPage> NavLogService::GetPage(const base::Ctx& ctx, repository::NavLogQuery q) {
  const int64_t limit = PageLimit(q.Limit);
  // One row more than the page shows whether others follow, without a count query. With a limit of
  // 50 it asks for 51: if 51 come back, hasMore is set and the last is cut off; with 50 or fewer
  // this is the final page.
  q.Limit = limit + 1;
  auto rows = repo_->GetPage(ctx, q);
  if (!rows) {
    tclog::WithContext(ctx).Error("navlog_service get page failed", "limit", limit, "error", rows.error().message());
    return base::Fail(rows.error());
  }
  NavLogPage page;
  page.hasMore = static_cast<int64_t>(rows->size()) > limit;
  if (page.hasMore) rows->resize(static_cast<size_t>(limit));
  page.logs = std::move(*rows);
  return page;
}

base::Result<NavLogStats> NavLogService::GetStats(const base::Ctx& ctx, int64_t since, int64_t until, int64_t topN) {
  // 0 becomes 30 and 500 becomes 200, so the repository gets a number from 1 to 200.
  if (topN <= 0) topN = 30;
  if (topN > 200) topN = 200;
  const auto log = tclog::WithContext(ctx);
  NavLogStats out;
  auto top = repo_->GetTopStats(ctx, since, until, topN);
  if (!top) {
    log.Error("navlog_service get top stats failed", "since", since, "until", until, "top_n", topN, "error",
              top.error().message());
    return base::Fail(top.error());
  }
  // Runs only after the top list succeeded. Either failure fails the whole call, so a caller does
  // not get one list without the other.
  auto daily = repo_->GetDailyCounts(ctx, since, until);
  if (!daily) {
    log.Error("navlog_service get daily counts failed", "since", since, "until", until, "error",
              daily.error().message());
    return base::Fail(daily.error());
  }
  out.Top = std::move(*top);
  out.Daily = std::move(*daily);
  return out;
}

void NavLogService::CleanupIfNeeded(const base::Ctx& ctx) {
  auto repo = repo_;
  // The braces fill DailyCleanup by position: name, settings key, days kept, delete function. The
  // first two are string literals, so the views on them stay valid in the background task.
  CleanupDaily(ctx, settings_, *tasks_,
               {"navlog", "last_navlog_cleanup_date", 100,
                [repo](const base::Ctx& c, int64_t cutoff) { return repo->DeleteByCreatedBefore(c, cutoff); }});
}

// Gives the extra as a JSON value that can be placed directly in an object, or nothing when it is
// blank. An object or array is parsed and written out again; everything else, broken JSON and bare
// numbers included, becomes a JSON string, so 42 turns into "42".
std::optional<std::string> InlineExtra(std::string_view extra) {
  std::string_view t = extra;
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!t.empty() && ws(t.front())) t.remove_prefix(1);
  while (!t.empty() && ws(t.back())) t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  if (t.front() == '{' || t.front() == '[') {
    auto j = base::ReadJsonOrDiscarded<model::OJson>(t);
    if (!j.is_discarded() && (j.is_object() || j.is_array())) return base::GoJson(j);
  }
  std::string out;
  // Quotes the untrimmed text, so outer spaces survive; trimming only serves the checks above.
  base::AppendGoJsonString(out, extra);
  return out;
}

base::Result<std::string> NavLogService::ExportEntryAsSingleLineJSON(const base::Ctx& ctx, std::string_view uuid) {
  auto row = repo_->GetByUUID(ctx, uuid);
  if (!row) {
    tclog::WithContext(ctx).Error("navlog export: get by uuid failed", "uuid", std::string(uuid), "error",
                                  row.error().message());
    return base::Fail(base::Errorf("nav log not found: %s: %w", uuid, row.error()));
  }
  // Written by hand so the extra stays the raw JSON it already is.
  std::string out = "{\"uuid\":";
  // Text members go through the JSON string writer, so a quote or line break in them cannot break
  // the object. The id and the time are integers and need no quoting.
  base::AppendGoJsonString(out, row->UUID);
  out += ",\"id\":" + std::to_string(row->ID) + ",\"event_type\":";
  base::AppendGoJsonString(out, row->EventType);
  out += ",\"route\":";
  base::AppendGoJsonString(out, row->Route);
  out += ",\"page_name\":";
  base::AppendGoJsonString(out, row->PageName);
  out += ",\"action\":";
  base::AppendGoJsonString(out, row->Action);
  // A blank extra leaves the key out altogether.
  if (auto extra = InlineExtra(row->Extra)) out += ",\"extra\":" + *extra;
  out += ",\"created_at\":" + std::to_string(row->CreatedAt) + "}";
  return out;
}

}  // namespace vostrel::ffi
