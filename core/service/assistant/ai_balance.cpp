// The provider balance: on-demand and hourly readings kept as snapshots, and
// the listings of snapshots, request log rows and per-scene statistics.
#include <fmt/format.h>

#include "core/base/jsonread.h"
#include "core/domain/apptime.h"
#include "core/service/assistant/ai_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

void to_json(model::OJson& j, const BalanceInfo& v) {
  j = model::OJson{{"currency", v.Currency},
                   {"total_balance", v.TotalBalance},
                   {"granted_balance", v.GrantedBalance},
                   {"topped_up_balance", v.ToppedUpBalance}};
}

void to_json(model::OJson& j, const BalanceResponse& v) {
  j = model::OJson::object();
  j["is_available"] = v.IsAvailable;
  // Starts as an explicit array so that an empty list is written as [] and not as null.
  model::OJson infos = model::OJson::array();
  for (const auto& b : v.BalanceInfos) infos.push_back(b);
  j["balance_infos"] = std::move(infos);
}

namespace {

// A missing field or one of another type reads as empty text: "12.50" is kept, while the bare
// number 12.5 gives "". One odd field therefore doesn't spoil the whole reply.
std::string textAt(const model::Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Cuts the time to the hour on the clock of its own zone, so 14:37:20 gives 14:00:00. Rounding the
// Unix time instead would go wrong in zones with a half-hour offset: at UTC+5:30 it would give
// 14:30.
int64_t hourStartOf(const model::Time& t) {
  const model::Civil c = t.Reading();
  return model::Time::Date(c.year, c.month, c.day, c.hour, 0, 0, 0, t.Location()).UnixMilli();
}

}  // namespace

// Sends the request and parses the reply without storing anything; queryBalance takes care of the
// snapshot.
base::Result<BalanceResponse> AIService::balanceRequest(const base::Ctx& ctx, const std::string& key) {
  auto log = tclog::WithContext(ctx);
  log.Debug("enter", "func", "QueryBalance");
  if (!deps_.transport) return base::Fail(base::Error("http request: no HTTP client"));
  ProviderRequest req;
  req.Method = "GET";
  req.URL = deps_.endpoints.DeepSeekBase + "/user/balance";
  req.Headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + key}};
  req.Timeout = std::chrono::seconds(30);
  auto reply = deps_.transport->Send(ctx, req);
  if (!reply) {
    log.Error("HTTP request failed", "error", reply.error().message());
    return base::Fail(reply.error().wrap("http request"));
  }
  if (reply->Status != 200) {
    log.Error("non-OK status", "status", reply->Status, "body", reply->Body);
    return base::Fail(fmt::format("balance API returned status {}: {}", reply->Status, reply->Body));
  }
  BalanceResponse out;
  try {
    const auto j = base::ParseJson<model::Json>(reply->Body);
    // Thrown as a JSON exception so that a reply such as [] ends in the same handler as malformed
    // JSON.
    if (!j.is_object()) throw model::Json::type_error::create(302, "reply is not an object", &j);
    if (auto a = j.find("is_available"); a != j.end() && a->is_boolean()) out.IsAvailable = a->get<bool>();
    if (auto infos = j.find("balance_infos"); infos != j.end() && infos->is_array()) {
      for (const auto& b : *infos) {
        // Entries that aren't objects are skipped; the rest of the list still counts.
        if (!b.is_object()) continue;
        out.BalanceInfos.push_back({textAt(b, "currency"), textAt(b, "total_balance"), textAt(b, "granted_balance"),
                                    textAt(b, "topped_up_balance")});
      }
    }
  } catch (const model::Json::exception& e) {
    log.Error("decode response failed", "error", std::string(e.what()));
    return base::Fail(fmt::format("decode response: {}", e.what()));
  }
  log.Info("QueryBalance success", "isAvailable", out.IsAvailable, "currencies", out.BalanceInfos.size());
  return out;
}

// Fetches the balance and records a snapshot as a side effect. Once the provider has answered,
// nothing that goes wrong with the snapshot changes the result.
base::Result<BalanceResponse> AIService::queryBalance(const base::Ctx& ctx, bool heartbeat) {
  auto log = tclog::WithContext(ctx);
  log.Debug("enter", "func", "queryBalance");
  // A local copy, so the flag tested and the key sent come from the same reading of the settings.
  const Settings s = settings();
  if (!s.hasBalanceClient) {
    log.Warn("QueryBalance called but no API key configured");
    return base::Fail("API key not configured");
  }
  auto reply = balanceRequest(ctx, s.apiKey);
  if (!reply) return reply;
  // The emptiness test also guards front() below, which is undefined on an empty vector.
  if (deps_.balanceRepo && !reply->BalanceInfos.empty()) {
    auto cfg = GetConfig(ctx);
    // If the configuration can't be read, the provider is empty and the snapshot is skipped, since
    // it would have no provider to be filed under.
    const std::string provider = cfg ? cfg->Provider : std::string();
    if (!provider.empty()) {
      // Only the first currency of the reply is recorded; the caller still receives all of them.
      const auto& first = reply->BalanceInfos.front();
      // The hourly reading is appended even when the amount hasn't changed, so that each hour
      // leaves a row which QueryBalanceIfDue can find. An on-demand reading goes through
      // AppendIfChanged.
      if (heartbeat) {
        if (auto w = deps_.balanceRepo->Append(ctx, provider, first.Currency, first.TotalBalance); !w)
          log.Error("append balance heartbeat failed", "error", w.error().message());
      } else if (auto w = deps_.balanceRepo->AppendIfChanged(ctx, provider, first.Currency, first.TotalBalance); !w) {
        log.Error("append balance snapshot failed", "error", w.error().message());
      }
    }
  }
  return reply;
}

base::Result<BalanceResponse> AIService::QueryBalance(const base::Ctx& ctx) {
  return queryBalance(ctx, false);
}

// Starts at most one background reading per clock hour. True means that a reading was started, not
// that it succeeded. Two checks guard the hour: the claim held in memory and the newest stored
// snapshot, which also covers readings made before this object existed.
bool AIService::QueryBalanceIfDue(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  if (!settings().hasBalanceClient) {
    log.Info("QueryBalanceIfDue skipped: no API key");
    return false;
  }
  if (!deps_.balanceRepo) {
    log.Warn("QueryBalanceIfDue skipped: no balance repo");
    return false;
  }
  const int64_t hour = hourStartOf(domain::NowInAppTZ(ctx));
  {
    // Held from the check to the claim, so two callers arriving together can't both find the hour
    // free. The early returns leave no claim, and a later call in the same hour checks again.
    std::lock_guard lk(balanceGateMu_);
    if (hour == lastBalanceQueryHourStart_) return false;
    auto cfg = GetConfig(ctx);
    const std::string provider = cfg ? cfg->Provider : std::string();
    if (provider.empty()) {
      log.Warn("QueryBalanceIfDue skipped: no provider");
      return false;
    }
    auto latest = deps_.balanceRepo->LatestCreatedAt(ctx, provider);
    if (!latest) {
      log.Warn("QueryBalanceIfDue skipped: cannot read latest snapshot", "error", latest.error().message());
      return false;
    }
    // For the hour starting at 14:00, a snapshot from 14:05 means the hour is done, while one from
    // 13:59 lets the query go ahead.
    if (*latest >= hour) {
      log.Info("QueryBalanceIfDue skipped: already sampled this hour", "latest", *latest, "hour_start", hour);
      return false;
    }
    // Claimed before the lock is released: callers in the same hour see it taken.
    lastBalanceQueryHourStart_ = hour;
    log.Info("QueryBalanceIfDue: firing hourly balance query", "hour_start", hour, "provider", provider, "latest",
             *latest);
  }
  // Detached from the caller's cancellation, since the caller returns at once. It is started after
  // the lock's scope has ended, because the task takes the same mutex when it fails.
  spawn(ctx.withoutCancel(), [this, hour](const base::Ctx& bg) {
    auto [tctx, cancel] = bg.withTimeout(std::chrono::seconds(30));
    auto r = queryBalance(tctx, true);
    cancel();
    if (r) return;
    // Logs with the outer context, as the one with the time limit has been cancelled by now.
    tclog::WithContext(bg).Error("QueryBalanceIfDue: query failed", "error", r.error().message());
    std::lock_guard lk2(balanceGateMu_);
    // Gives the hour back so that a later call can try again. The comparison matters when a slow
    // query fails after the next hour was claimed: a failure for 14:00 must not wipe the claim for
    // 15:00.
    if (lastBalanceQueryHourStart_ == hour) lastBalanceQueryHourStart_ = 0;
  });
  return true;
}

// The time bounds, limit and cursor values go to the repository as they are; this layer checks
// none of them.
base::Result<std::vector<domain::BalanceSnapshot>> AIService::ListBalanceSnapshots(const base::Ctx& ctx,
                                                                                   int64_t since, int64_t until,
                                                                                   int64_t limit, int64_t beforeTs,
                                                                                   int64_t beforeID) {
  auto log = tclog::WithContext(ctx);
  if (!deps_.balanceRepo) {
    log.Warn("ListBalanceSnapshots called but no balance repo configured");
    return base::Fail("balance repo not configured");
  }
  auto rows = deps_.balanceRepo->List(ctx, since, until, limit, beforeTs, beforeID);
  if (!rows) log.Error("ListBalanceSnapshots failed", "since", since, "until", until, "error", rows.error().message());
  return rows;
}

base::Result<AIService::SnapshotRange> AIService::ListBalanceSnapshotsByRange(const base::Ctx& ctx, int64_t since,
                                                                              int64_t until) {
  auto log = tclog::WithContext(ctx);
  if (!deps_.balanceRepo) {
    log.Warn("ListBalanceSnapshotsByRange called but no balance repo configured");
    return base::Fail("balance repo not configured");
  }
  SnapshotRange out;
  auto cfg = GetConfig(ctx);
  // With no readable configuration or no provider there is nothing to look up, so the answer is an
  // empty range rather than an error.
  if (!cfg || cfg->Provider.empty()) return out;
  auto rows = deps_.balanceRepo->ListByRange(ctx, cfg->Provider, since, until);
  if (!rows) {
    log.Error("ListBalanceSnapshotsByRange failed", "error", rows.error().message());
    return base::Fail(rows.error());
  }
  out.Provider = cfg->Provider;
  out.Snapshots = std::move(*rows);
  // The currency is taken from the first row and stands for the whole range; without rows it is
  // left unset.
  if (!out.Snapshots.empty()) out.Currency = out.Snapshots.front().Currency;
  return out;
}

base::Result<std::vector<domain::AIRequestLog>> AIService::ListAIRequestLogs(const base::Ctx& ctx, int64_t since,
                                                                             int64_t until, int64_t limit,
                                                                             int64_t beforeTs, int64_t beforeID) {
  auto log = tclog::WithContext(ctx);
  if (!deps_.rtRepo) {
    log.Warn("ListAIRequestLogs called but no rt repo configured");
    return base::Fail("rt repo not configured");
  }
  auto rows = deps_.rtRepo->List(ctx, since, until, limit, beforeTs, beforeID);
  if (!rows) log.Error("ListAIRequestLogs failed", "since", since, "until", until, "error", rows.error().message());
  return rows;
}

// Brings the window and the limit into bounds before asking the repository, so callers may pass
// any values.
base::Result<std::vector<domain::AISceneStat>> AIService::TopScenes(const base::Ctx& ctx, int64_t since,
                                                                    int64_t until, int64_t limit,
                                                                    const domain::TopSort& sort) {
  auto log = tclog::WithContext(ctx);
  if (!deps_.rtRepo) {
    log.Warn("TopScenes called but no rt repo configured");
    return base::Fail("rt repo not configured");
  }
  // An empty or reversed window is answered here without a query.
  if (since >= until) return std::vector<domain::AISceneStat>{};
  constexpr int64_t kYearMs = 31536000000;
  // Keeps the recent end of a window that is too long: one of 400 days is cut to the last 365
  // before until.
  if (until - since > kYearMs) since = until - kYearMs;
  // A limit of 0 or less becomes 1, and 500 becomes 100.
  limit = std::clamp<int64_t>(limit, 1, 100);
  auto rows = deps_.rtRepo->TopScenes(ctx, since, until, limit, sort);
  if (!rows)
    log.Error("TopScenes failed", "since", since, "until", until, "limit", limit, "error", rows.error().message());
  return rows;
}

}  // namespace vostrel::service
