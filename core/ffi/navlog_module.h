// The interface's page visits and control uses, written in the background and
// read back for the developer statistics screens.
#pragma once

#include <memory>

#include "core/ffi/navlog_service.h"
#include "core/ffi/rpc.h"

namespace vostrel::ffi {

// The values are stored as they come. Extra may be plain text or JSON; the difference matters only
// on export.
struct NavLogLogParams {
  std::string EventType, Route, PageName, Action, Extra;
  static auto fields() {
    return Fields(F("event_type", &NavLogLogParams::EventType), F("route", &NavLogLogParams::Route),
                  F("page_name", &NavLogLogParams::PageName), F("action", &NavLogLogParams::Action),
                  F("extra", &NavLogLogParams::Extra));
  }
};
// Names the row that is about to be written, and is no proof that it was stored.
struct NavLogUUIDResult {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &NavLogUUIDResult::UUID)); }
};
// The two cursor values belong together: a created time alone cannot tell apart rows of the same
// moment, so the row id goes with it. A Limit of 0 or below gives 50 rows, and one above 200 gives
// 200.
struct NavLogRecentParams {
  int64_t Since = 0, Until = 0, Limit = 0, CursorCreatedAt = 0, CursorID = 0;
  static auto fields() {
    return Fields(F("since", &NavLogRecentParams::Since), F("until", &NavLogRecentParams::Until),
                  F("limit", &NavLogRecentParams::Limit), F("cursor_created_at", &NavLogRecentParams::CursorCreatedAt),
                  F("cursor_id", &NavLogRecentParams::CursorID));
  }
};
// HasMore is true when at least one row follows this page; that row is not in Logs.
struct NavLogRecentResult {
  std::vector<domain::NavLog> Logs;
  bool HasMore = false;
  static auto fields() {
    return Fields(F("logs", &NavLogRecentResult::Logs), F("has_more", &NavLogRecentResult::HasMore));
  }
};
// TopN becomes 30 for 0 or below and 200 for more than 200. It bounds Top only, not Daily.
struct NavLogStatsParams {
  int64_t Since = 0, Until = 0, TopN = 0;
  static auto fields() {
    return Fields(F("since", &NavLogStatsParams::Since), F("until", &NavLogStatsParams::Until),
                  F("top_n", &NavLogStatsParams::TopN));
  }
};
// Both lists cover the same range but come from two separate repository calls.
struct NavLogStatsResult {
  std::vector<domain::NavLogStat> Top;
  std::vector<domain::NavLogDailyCount> Daily;
  static auto fields() { return Fields(F("top", &NavLogStatsResult::Top), F("daily", &NavLogStatsResult::Daily)); }
};
struct UUIDParams {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &UUIDParams::UUID)); }
};
// The member is text that itself holds JSON, so a reader parses it separately from the answer
// around it.
struct JSONTextResult {
  std::string JSON;
  static auto fields() { return Fields(F("json", &JSONTextResult::JSON)); }
};

class NavLogAPI {
 public:
  explicit NavLogAPI(std::shared_ptr<NavLogService> svc) : svc_(std::move(svc)) {}
  base::Status Log(const base::Ctx& ctx, NavLogLogParams& p, NavLogUUIDResult& r);
  base::Status GetRecent(const base::Ctx& ctx, NavLogRecentParams& p, NavLogRecentResult& r);
  base::Status GetStats(const base::Ctx& ctx, NavLogStatsParams& p, NavLogStatsResult& r);
  base::Status ExportEntry(const base::Ctx& ctx, UUIDParams& p, JSONTextResult& r);

 private:
  // Used without a null check, so it must be set at construction.
  std::shared_ptr<NavLogService> svc_;
};

[[nodiscard]] std::shared_ptr<Module> NewNavLogModule(std::shared_ptr<NavLogService> svc);

}  // namespace vostrel::ffi
