// The content fence around the assistant: the start-up list, the checks of
// every text in and out, the audit rows, the throttled refresh and the daily
// clean-up of old rows.
#include <fmt/format.h>

#include "core/domain/apptime.h"
#include "core/model/time.h"
#include "core/repository/errors.h"
#include "core/service/assistant/ai_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Keeps one word-list guard and runs assistant text through it. InitFence installs the first guard
// at start-up, choosing between the embedded list and a signed cached copy, and RefreshFenceIfDue
// may later replace it with a newer remote list. CheckInput and CheckOutput both end in
// checkFence, which loads the current guard, logs hits and hands them to auditFence. Audit writes,
// the remote fetch and the row clean-up go through spawn on a context detached from the caller's
// cancellation. The throttle stamps live in the setting repository under the keys below.
constexpr std::string_view kFenceJSONKey = "fence_wordlist_json";
constexpr std::string_view kFenceSigKey = "fence_wordlist_sig";
constexpr std::string_view kFenceRefreshKey = "last_fence_wordlist_refresh";
constexpr std::string_view kFenceCleanupKey = "last_fence_log_cleanup_date";
constexpr auto kRefreshInterval = std::chrono::hours(6);
constexpr int kRetentionDays = 90;

// The separator is added only once out has content, so hits R1 and R2 give "R1,R2" and an empty
// list gives an empty string.
std::string joinRuleIDs(const std::vector<fence::Match>& hits) {
  std::string out;
  for (const auto& h : hits) out += (out.empty() ? "" : ",") + h.RuleID;
  return out;
}

// The date is taken in the app's time zone, so the clean-up day turns over at midnight there. Zero
// padding gives each day one spelling, which matters because the text is compared for equality.
std::string todayText(const base::Ctx& ctx) {
  const model::Civil c = domain::NowInAppTZ(ctx).Reading();
  return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

}  // namespace

// Adapts the transport to the HttpGet callback that FetchRemote expects. The lambda holds its own
// copy of the transport handle, and the size limit comes from FetchRemote through maxBytes.
base::Result<fence::WordList> AIService::defaultFenceFetch(const base::Ctx& ctx) {
  auto transport = deps_.transport;
  if (!transport) return base::Fail("fetch wordlist: no HTTP client");
  fence::HttpGet get = [transport](const base::Ctx& c, const std::string& url,
                                   size_t maxBytes) -> base::Result<fence::HttpReply> {
    ProviderRequest req;
    req.Method = "GET";
    req.URL = url;
    req.Timeout = std::chrono::seconds(10);
    req.MaxBytes = maxBytes;
    auto r = transport->Send(c, req);
    if (!r) return base::Fail(r.error());
    // Only a failed send becomes an error here; an HTTP error status travels in the reply for
    // FetchRemote to judge.
    return fence::HttpReply{r->Status, std::move(r->Body)};
  };
  return fence::FetchRemote(ctx, get, deps_.endpoints.FenceBase);
}

// A check already running keeps the guard it loaded. Storing null puts checkFence into its
// pass-through branch.
void AIService::SetFenceGuard(std::shared_ptr<fence::Guard> guard) {
  fenceGuard_.store(std::move(guard));
}

// An empty function makes the refresh use defaultFenceFetch.
void AIService::SetFenceFetch(FenceFetch fetch) {
  fenceFetch_ = std::move(fetch);
}

// Replaces VerifyAndParse for the cached list. Set it before InitFence, which is where that list
// is read.
void AIService::SetFenceVerify(FenceVerify verify) {
  fenceVerify_ = std::move(verify);
}

// An empty string means no guard is installed, and the refresh then accepts whatever valid list it
// fetched.
std::string AIService::FenceVersion() const {
  auto g = fenceGuard_.load();
  return g ? g->Version() : std::string();
}

base::Status AIService::CheckInput(const base::Ctx& ctx, std::string_view text, std::string_view scene) {
  return checkFence(ctx, text, "input", scene);
}

base::Status AIService::CheckOutput(const base::Ctx& ctx, std::string_view text, std::string_view scene) {
  return checkFence(ctx, text, "output", scene);
}

// The direction and scene only label the log and audit rows; they do not change how the text is
// judged. Without a guard the text passes with a warning.
base::Status AIService::checkFence(const base::Ctx& ctx, std::string_view text, std::string_view direction,
                                   std::string_view scene) {
  auto log = tclog::WithContext(ctx);
  const auto guard = fenceGuard_.load();
  if (!guard) {
    log.Warn("fence unavailable, content passed through unchecked", "direction", std::string(direction), "scene",
             std::string(scene));
    return {};
  }
  // The verdict carries the version and source of the list that judged the text, so the log and
  // audit rows stay right even if a refresh swaps the guard meanwhile.
  const fence::Verdict v = guard->Check(text);
  if (v.Hits.empty()) return {};
  log.Info("fence hit", "direction", std::string(direction), "scene", std::string(scene), "blocked", v.Blocked,
           "rules", joinRuleIDs(v.Hits), "wordlistVersion", v.Version, "wordlistSource", v.Source);
  auditFence(ctx, v, direction, scene);
  // A hit does not have to block: it is logged and audited first, and the call fails only if the
  // verdict yields an error.
  if (auto e = v.Err()) return base::Fail(*e);
  return {};
}

// Writes one row per hit, so a text matching three rules gives three rows. The views are copied
// into strings because the write can outlive the caller's text.
void AIService::auditFence(const base::Ctx& ctx, const fence::Verdict& v, std::string_view direction,
                           std::string_view scene) {
  if (!deps_.fenceRepo || v.Hits.empty()) return;
  std::vector<domain::ContentFenceLog> rows;
  for (const auto& h : v.Hits) {
    domain::ContentFenceLog row;
    row.Direction = std::string(direction);
    row.Scene = std::string(scene);
    row.RuleID = h.RuleID;
    row.Word = h.Word;
    row.Category = h.Category;
    row.Severity = h.Severity;
    row.WordlistVersion = v.Version;
    rows.push_back(std::move(row));
  }
  auto repo = deps_.fenceRepo;
  // The detached context lets the audit write go on after the request ends, within its own
  // three-second limit. A failed write is logged and never changes the verdict.
  spawn(ctx.withoutCancel(), [repo, rows = std::move(rows)](const base::Ctx& bg) mutable {
    auto [tctx, cancel] = bg.withTimeout(std::chrono::seconds(3));
    if (auto s = repo->Append(tctx, rows); !s)
      tclog::WithContext(tctx).Error("fence audit write failed", "error", s.error().message(), "count", rows.size());
    cancel();
  });
}

// Each failure returns nullopt, which makes InitFence use the embedded list.
std::optional<fence::WordList> AIService::loadCachedWordList(const base::Ctx& ctx) {
  if (!deps_.settingRepo) return std::nullopt;
  auto log = tclog::WithContext(ctx);
  auto data = deps_.settingRepo->GetByKey(ctx, kFenceJSONKey);
  if (!data) {
    // A missing key just means nothing has been cached, so only other read errors are worth a
    // warning.
    if (!data.error().is(repository::ErrNotFound))
      log.Warn("fence: cannot read cached wordlist json, skipping cache", "error", data.error().message());
    return std::nullopt;
  }
  auto sig = deps_.settingRepo->GetByKey(ctx, kFenceSigKey);
  if (!sig) {
    log.Warn("fence: cached wordlist has no signature, discarding");
    return std::nullopt;
  }
  auto list = fenceVerify_ ? fenceVerify_(ctx, data->Value, sig->Value, "cache")
                           : fence::VerifyAndParse(data->Value, sig->Value, "cache");
  if (!list) {
    log.Warn("fence: cached wordlist failed signature verification, discarding", "error", list.error().message());
    return std::nullopt;
  }
  return std::move(*list);
}

// The cached list is considered only when the embedded one loads, since it must be newer than that
// baseline to win. If the baseline fails, no guard is installed and checks pass text through until
// one is stored.
void AIService::InitFence(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto base = fence::LoadEmbedded();
  std::optional<fence::WordList> chosen;
  if (!base) {
    log.Error("fence: load embedded baseline failed, FENCE DISABLED", "error", base.error().message());
  } else {
    auto cached = loadCachedWordList(ctx);
    if (cached && cached->NewerThan(&*base)) {
      log.Info("fence: using cached wordlist", "version", cached->Version, "rules", cached->Rules.size());
      chosen = std::move(cached);
    } else {
      log.Info("fence: using embedded baseline", "version", base->Version, "rules", base->Rules.size());
      chosen = std::move(*base);
    }
  }
  if (!chosen) {
    log.Error("fence: no wordlist available, FENCE DISABLED");
    return;
  }
  auto guard = std::make_shared<fence::Guard>();
  // The guard is filled before it is published, so no check can load one that has no list yet.
  guard->Swap(&*chosen);
  fenceGuard_.store(guard);
  log.Info("fence ready", "version", chosen->Version, "source", chosen->Source, "rules", chosen->Rules.size(),
           "allow", chosen->Allow.size());
}

// An empty, unreadable or unparsable stamp counts as due. A stamp 5 h 59 min old is throttled,
// while one exactly six hours old is not.
void AIService::RefreshFenceIfDue(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  if (!deps_.settingRepo) {
    log.Warn("fence refresh: no setting repo, skipping");
    return;
  }
  const model::Time now = model::Time::FromSys(domain::WallNow(ctx), model::Zone::UTC());
  if (auto last = deps_.settingRepo->GetByKey(ctx, kFenceRefreshKey); last && !last->Value.empty()) {
    if (auto t = model::ParseRFC3339(last->Value); t) {
      // A stamp in the future (a clock set back, a copied database) counts as due.
      if (*t <= now && now.Sub(*t) < kRefreshInterval) {
        log.Debug("fence refresh: throttled", "lastRefresh", last->Value);
        return;
      }
    }
  }
  // Dropping the fraction rounds down, so the stamp cannot land ahead of now and be taken for a
  // future one.
  const model::Time whole = model::Time::Unix(now.Unix(), 0, model::Zone::UTC());
  // The slot is claimed before the fetch starts, so later calls are throttled while it runs. A
  // failed fetch keeps the claim, and the next try waits out the interval too.
  if (auto s = deps_.settingRepo->SetValue(ctx, kFenceRefreshKey, whole.FormatRFC3339Nano()); !s) {
    log.Warn("fence refresh: failed to claim refresh slot", "error", s.error().message());
    return;
  }
  // The task uses this, so the service must outlive it.
  spawn(ctx.withoutCancel(), [this](const base::Ctx& bg) {
    auto [tctx, cancel] = bg.withTimeout(std::chrono::seconds(10));
    auto tlog = tclog::WithContext(tctx);
    auto list = fenceFetch_ ? fenceFetch_(tctx) : defaultFenceFetch(tctx);
    cancel();
    if (!list) {
      tlog.Info("fence refresh: remote fetch failed, keeping current wordlist", "error", list.error().message());
      return;
    }
    const std::string current = FenceVersion();
    fence::WordList cur{.Version = current};
    // Only the version matters to this comparison, so a list holding nothing else stands in for
    // the current one.
    if (!current.empty() && !list->NewerThan(&cur)) {
      tlog.Info("fence refresh: remote wordlist is not newer, skipping", "remoteVersion", list->Version,
                "currentVersion", current);
      return;
    }
    // A fresh guard is stored instead of changing the live one, so running checks finish on the
    // list they started with.
    auto guard = std::make_shared<fence::Guard>();
    guard->Swap(&*list);
    fenceGuard_.store(guard);
    tlog.Info("fence refresh: wordlist updated", "version", list->Version, "rules", list->Rules.size());
  });
}

// Runs at most one successful clean-up per app-zone day. A missing date means it has never run and
// is due, but any other read error skips this call.
void AIService::CleanupFenceLogsIfNeeded(const base::Ctx& ctx) {
  if (!deps_.settingRepo || !deps_.fenceRepo) return;
  auto log = tclog::WithContext(ctx);
  const std::string today = todayText(ctx);
  if (auto last = deps_.settingRepo->GetByKey(ctx, kFenceCleanupKey); !last) {
    if (!last.error().is(repository::ErrNotFound)) {
      log.Warn("fence cleanup: cannot read last cleanup date, skipping", "error", last.error().message());
      return;
    }
  } else if (last->Value == today) {
    log.Debug("fence cleanup: already done today, skipping");
    return;
  }
  log.Info("fence cleanup: starting background cleanup", "retention_days", kRetentionDays);
  auto settings = deps_.settingRepo;
  auto repo = deps_.fenceRepo;
  // The day is captured at the start, so a run that crosses midnight still records the day it
  // began and the new day gets its own clean-up.
  spawn(ctx.withoutCancel(), [settings, repo, today](const base::Ctx& bg) {
    auto [tctx, cancel] = bg.withTimeout(std::chrono::seconds(60));
    auto tlog = tclog::WithContext(tctx);
    const model::Time now = domain::NowInAppTZ(tctx);
    // The app zone has a fixed offset, so 90 calendar days are 90 whole days.
    const int64_t cutoff = now.Add(-std::chrono::hours(24 * kRetentionDays)).UnixMilli();
    auto n = repo->DeleteByCreatedBefore(tctx, cutoff);
    if (!n) {
      tlog.Error("fence cleanup: delete failed", "error", n.error().message());
    } else {
      tlog.Info("fence cleanup: done", "deleted", *n, "cutoff", cutoff);
      // The date is recorded only after a successful delete, so a failed one is tried again on the
      // next call that day.
      if (auto s = settings->SetValue(tctx, kFenceCleanupKey, today); !s)
        tlog.Warn("fence cleanup: failed to record cleanup date", "error", s.error().message());
    }
    cancel();
  });
}

}  // namespace vostrel::service
