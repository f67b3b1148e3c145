/*
 * Stores and reports model calls, AI requests and balance readings in SQLite, and keeps the chosen
 * provider, key and model in the settings store. The two paged lists and the scene ranking build
 * their WHERE clause through one helper, which pairs each condition with its bound values, and
 * then add their own ordering and limit. Balance readings are appended as new rows, so the newest
 * row of a provider is its current state. Failures are logged and handed back, except that a
 * missing API key setting is returned without a log entry.
 */
#include "core/repository/sqlite/activity/ai_usage_repo.h"

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/activity/task_top_order.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Optional bounds (0 is none) and an optional keyset cursor, newest first.
struct PageTail {
  // Either empty or a full clause starting with WHERE, with no space at the end, so callers join
  // the next keyword with a leading space.
  std::string where;
  // Holds the values in the order of the placeholders in where. Values for later placeholders,
  // such as the LIMIT, must be added after these.
  Binds binds;
};
// With since 100, until 0 and cursor (150, 7) the clause has the lower bound and the cursor
// condition, and the binds are 100, 150, 150, 7. With four zeros it is empty and the query covers
// the whole table.
PageTail boundedPage(int64_t since, int64_t until, int64_t cursorTs, int64_t cursorID) {
  PageTail p;
  auto add = [&](std::string_view cond) {
    // The first condition opens the clause and later ones are joined to it, so any subset of the
    // bounds gives valid SQL.
    p.where += p.where.empty() ? "WHERE " : " AND ";
    p.where += cond;
  };
  if (since > 0) {
    add("created_at >= ?");
    p.binds.add(since);
  }
  if (until > 0) {
    add("created_at < ?");
    p.binds.add(until);
  }
  if (cursorTs != 0 || cursorID != 0) {
    // The outer parentheses are needed because AND binds tighter than OR; without them the time
    // bounds would not apply to the second half. The id comparison continues among rows that share
    // the cursor's millisecond.
    add("((created_at < ?) OR (created_at = ? AND id < ?))");
    p.binds.add(cursorTs).add(cursorTs).add(cursorID);
  }
  return p;
}

}  // namespace

base::Status AICallRepo::Record(const base::Ctx& ctx, domain::AICallLog& log) {
  if (auto st = Insert(ctx, *db_, log); !st) {
    tclog::WithContext(ctx).Error("ai_call_repo record failed", "error", st.error());
    return st;
  }
  return {};
}

// Counts successful calls per 24-hour day from since, keyed by day index. Days without a
// successful call have no key in the map.
base::Result<std::map<int64_t, int64_t>> AICallRepo::GetWeeklyAICalls(const base::Ctx& ctx, int64_t since) {
  std::map<int64_t, int64_t> out;
  auto st = db_->each(ctx,
                      "SELECT (created_at - ?) / 86400000 AS day, COUNT(*) AS count FROM ai_call_log "
                      "WHERE success = 1 AND created_at >= ? GROUP BY day",
                      {since, since}, [&](const Row& r) -> base::Status {
                        const int64_t day = r.int64(0);
                        // The query has no upper time bound, so rows beyond the range are dropped
                        // here. Indexes 0 to 13 span fourteen days, although the name speaks of a
                        // week.
                        if (day >= 0 && day <= 13) out[day] = r.int64(1);
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("ai_call_repo get weekly ai calls failed", "error", st.error());
    return base::Fail(st.error());
  }
  tclog::WithContext(ctx).Info("ai_call_repo weekly", "days", static_cast<int64_t>(out.size()));
  return out;
}

base::Status AIRequestLogRepo::Append(const base::Ctx& ctx, domain::AIRequestLog& log) {
  if (auto st = Insert(ctx, *db_, log); !st) {
    tclog::WithContext(ctx).Error("ai_request_log_repo insert failed", "error", st.error());
    return st;
  }
  return {};
}

base::Result<std::vector<domain::AIRequestLog>> AIRequestLogRepo::List(const base::Ctx& ctx, int64_t since,
                                                                       int64_t until, int64_t limit, int64_t cursorTs,
                                                                       int64_t cursorID) {
  // A limit of 0 or less means the default page size here, not an empty page.
  if (limit <= 0) limit = 50;
  PageTail p = boundedPage(since, until, cursorTs, cursorID);
  // The limit is bound last because its placeholder is the last one in the SQL.
  p.binds.add(limit);
  auto rows = Find<domain::AIRequestLog>(ctx, *db_, p.where + " ORDER BY created_at DESC, id DESC LIMIT ?", p.binds);
  if (!rows)
    tclog::WithContext(ctx).Error("ai_request_log_repo list failed", "since", since, "until", until, "error",
                                  rows.error());
  return rows;
}

base::Result<std::vector<domain::AISceneStat>> AIRequestLogRepo::TopScenes(const base::Ctx& ctx, int64_t since,
                                                                           int64_t until, int64_t limit,
                                                                           const domain::TopSort& sort) {
  // The sort is turned into SQL text first, so a bad one fails before anything is queried.
  auto order = topOrderClause(ctx, sort, "scene ASC");
  if (!order) {
    tclog::WithContext(ctx).Error("ai_request_log_repo top scenes bad sort", "sort", sort, "error", order.error());
    return base::Fail(order.error());
  }
  if (limit <= 0) limit = 30;
  // The two zeros switch the cursor off: a ranking is one list cut at limit, not a walk through
  // pages.
  PageTail p = boundedPage(since, until, 0, 0);
  p.binds.add(limit);
  std::vector<domain::AISceneStat> out;
  auto st = db_->each(ctx,
                      "SELECT scene, COUNT(*) AS count, CAST(AVG(duration_ms) AS INTEGER) AS avg_duration_ms "
                      "FROM ai_request_logs " +
                          p.where + " GROUP BY scene ORDER BY " + *order + " LIMIT ?",
                      p.binds, [&](const Row& r) -> base::Status {
                        out.push_back({r.text(0), r.int64(1), r.int64(2)});
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("ai_request_log_repo top scenes failed", "since", since, "until", until, "limit",
                                  limit, "sort", sort, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// The one place where a balance row is built, shared by Append and AppendIfChanged.
base::Status BalanceRepo::insertSnapshot(const base::Ctx& ctx, std::string_view provider, std::string_view currency,
                                         std::string_view total) {
  domain::BalanceSnapshot s;
  s.UUID = base::NanoId();
  s.Provider = std::string(provider);
  s.Currency = std::string(currency);
  s.TotalBalance = std::string(total);
  // One clock reading serves both fields, so a new row has equal creation and update times.
  s.CreatedAt = s.UpdatedAt = domain::NowStorage(ctx);
  if (auto st = Insert(ctx, *db_, s); !st) {
    tclog::WithContext(ctx).Error("balance_repo insert failed", "error", st.error());
    return st;
  }
  return {};
}

base::Status BalanceRepo::Append(const base::Ctx& ctx, std::string_view provider, std::string_view currency,
                                 std::string_view total) {
  return insertSnapshot(ctx, provider, currency, total);
}

// Stores a reading only when it differs from the provider's newest one. True means a row was
// written, false that nothing had changed.
base::Result<bool> BalanceRepo::AppendIfChanged(const base::Ctx& ctx, std::string_view provider,
                                                std::string_view currency, std::string_view total) {
  auto latest = Find<domain::BalanceSnapshot>(ctx, *db_, "WHERE provider = ? ORDER BY created_at DESC, id DESC LIMIT 1",
                                              {provider});
  if (!latest) {
    tclog::WithContext(ctx).Error("balance_repo append query failed", "error", latest.error());
    return base::Fail(latest.error());
  }
  // Totals are compared as text, so 10.0 and 10.00 count as a change, and so does a different
  // currency. With no earlier row the reading is stored.
  if (!latest->empty() && latest->front().Currency == currency && latest->front().TotalBalance == total) return false;
  if (auto st = insertSnapshot(ctx, provider, currency, total); !st) return base::Fail(st.error());
  return true;
}

base::Result<int64_t> BalanceRepo::LatestCreatedAt(const base::Ctx& ctx, std::string_view provider) {
  auto latest = Find<domain::BalanceSnapshot>(ctx, *db_, "WHERE provider = ? ORDER BY created_at DESC, id DESC LIMIT 1",
                                              {provider});
  if (!latest) {
    tclog::WithContext(ctx).Error("balance_repo latest_created_at failed", "provider", provider, "error",
                                  latest.error());
    return base::Fail(latest.error());
  }
  // 0 stands for a provider without any reading; a failed query has already returned as an error.
  return latest->empty() ? 0 : latest->front().CreatedAt;
}

base::Result<std::vector<domain::BalanceSnapshot>> BalanceRepo::List(const base::Ctx& ctx, int64_t since, int64_t until,
                                                                     int64_t limit, int64_t cursorTs,
                                                                     int64_t cursorID) {
  if (limit <= 0) limit = 50;
  PageTail p = boundedPage(since, until, cursorTs, cursorID);
  p.binds.add(limit);
  auto rows = Find<domain::BalanceSnapshot>(ctx, *db_, p.where + " ORDER BY created_at DESC, id DESC LIMIT ?", p.binds);
  if (!rows)
    tclog::WithContext(ctx).Error("balance_repo list failed", "since", since, "until", until, "error", rows.error());
  return rows;
}

// Returns the readings of one provider oldest first and without a row limit. Both bounds apply as
// given here, so an until of 0 does not mean open-ended as it does in List.
base::Result<std::vector<domain::BalanceSnapshot>> BalanceRepo::ListByRange(const base::Ctx& ctx,
                                                                            std::string_view provider, int64_t since,
                                                                            int64_t until) {
  auto rows = Find<domain::BalanceSnapshot>(
      ctx, *db_, "WHERE provider = ? AND created_at >= ? AND created_at < ? ORDER BY created_at ASC, id ASC",
      {provider, since, until});
  if (!rows) tclog::WithContext(ctx).Error("balance_repo list_by_range failed", "error", rows.error());
  return rows;
}

// Reads the three settings one by one. The API key must exist, while the provider and the model
// may be missing.
base::Result<domain::AIConfig> AIConfigRepo::Get(const base::Ctx& ctx) {
  domain::AIConfig cfg;
  auto key = settings_->GetByKey(ctx, "ai.api_key");
  if (!key) {
    // A missing key is returned as ErrNotFound without a log entry, so callers can tell an
    // assistant that was never set up from a failed read.
    if (key.error().is(repository::ErrNotFound)) return base::Fail(key.error());
    tclog::WithContext(ctx).Error("settings ai.api_key read failed", "error", key.error());
    return base::Fail(key.error());
  }
  auto provider = settings_->GetByKey(ctx, "ai.provider");
  // A missing provider is let through and gets its default below; only other errors stop the read.
  if (!provider && !provider.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Error("settings ai provider read failed", "error", provider.error());
    return base::Fail(provider.error());
  }
  auto model = settings_->GetByKey(ctx, "ai.model");
  if (!model && !model.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Error("settings ai model read failed", "error", model.error());
    return base::Fail(model.error());
  }
  cfg.APIKey = key->Value;
  // An empty stored provider counts as missing and gives the default. The model has no default and
  // comes back empty when it is not stored.
  cfg.Provider = provider && !provider->Value.empty() ? provider->Value : std::string(kDefaultAIProvider);
  cfg.Model = model ? model->Value : std::string();
  return cfg;
}

// Replaces all three settings together. Only an empty provider gets a default; an empty key or
// model is written as passed and does not mean keep the old value.
base::Status AIConfigRepo::Upsert(const base::Ctx& ctx, std::string_view provider, std::string_view apiKey,
                                  std::string_view model) {
  if (provider.empty()) provider = kDefaultAIProvider;
  const std::pair<std::string_view, std::string_view> writes[] = {
      {"ai.provider", provider}, {"ai.api_key", apiKey}, {"ai.model", model}};
  for (const auto& [key, value] : writes) {
    if (auto st = settings_->SetValue(ctx, key, value); !st) {
      // The log entry carries the name of the setting and not the value, which for ai.api_key
      // would be the key itself.
      tclog::WithContext(ctx).Error("settings ai config upsert failed", "key", key, "error", st.error());
      return st;
    }
  }
  return {};
}

}  // namespace vostrel::sqlite
