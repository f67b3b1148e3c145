#pragma once

#include <QDate>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/support/json_dates.h"
#include "app/models/task.h"
#include "app/state/settings_store.h"
#include "app/state/state.h"

namespace vostrel::app {

class CoreService;
class TraceContext;
struct TaskFilter;

inline constexpr const char* kReviewParentKey = "cockpit_review_parent_uuid";
inline constexpr const char* kReviewTagQueryKey = "cockpit_review_tag_query";
inline constexpr const char* kCarouselKey = "card_carousel_interval_seconds";

// The dashboard's state: its section switches, the core's figures, and the card-swipe reviews
// of a parent's open descendants, of a search's open matches and of overdue tasks.
struct CockpitProviders {
  AsyncProvider<std::map<std::string, bool>>& settings;
  AsyncProvider<nlohmann::json>& stats;
  AsyncProvider<std::optional<std::string>>& reviewParent;
  AsyncProvider<std::optional<std::string>>& reviewTagQuery;
  AsyncProvider<std::optional<std::int64_t>>& reviewCount;
  AsyncProvider<std::optional<std::int64_t>>& reviewTagCount;
  AsyncProvider<std::vector<Task>>& reviewQueue;
  AsyncProvider<std::vector<Task>>& reviewTagQueue;
  AsyncProvider<std::vector<Task>>& overdueQueue;
};
CockpitProviders cockpitProviders(ProviderContainer& c, CoreService& core, SettingsStore& settings);

// Statistics, switches and the two counts; the queues keep what they loaded.
void invalidateCockpitData(ProviderContainer& c, CoreService& core, SettingsStore& settings);

// The filters the review counts and queues send.
TaskFilter reviewParentFilter(const std::string& parentUuid);
TaskFilter reviewTagFilter(const std::string& query);
TaskFilter overdueFilter();

// The review queries to the core: counts and whole queues (no limit, no sort) of the review
// parent's open leaves, of the review query's open matches, and of overdue tasks.
Future<std::int64_t> fetchReviewCountFor(CoreService& core, const TraceContext& ctx, const std::string& parentUuid);
Future<std::int64_t> fetchReviewTagCountFor(CoreService& core, const TraceContext& ctx, const std::string& query);
Future<std::vector<Task>> fetchReviewQueueFor(CoreService& core, const TraceContext& ctx,
                                              const std::string& parentUuid);
Future<std::vector<Task>> fetchReviewTagQueueFor(CoreService& core, const TraceContext& ctx, const std::string& query);
Future<std::vector<Task>> fetchOverdueQueue(CoreService& core, const TraceContext& ctx);
// A card-swipe session's fetchers: they read the review parent or query from the settings when
// called (not through the providers) and answer an empty queue without one.
Future<std::vector<Task>> fetchReviewQueue(CoreService& core, SettingsStore& settings, const TraceContext& ctx);
Future<std::vector<Task>> fetchReviewTagQueue(CoreService& core, SettingsStore& settings, const TraceContext& ctx);

Future<Unit> saveReviewTagQuery(SettingsStore& settings, const std::string& query);
// The card faces' "overdue by" days: calendar days from the due (else start) date to today, at least 1.
int overdueDaysOf(const Task& task, QDate today = appNow().date());

// The dashboard carousel's interval: 10, 30 or 60 seconds.
class CardCarouselConfig final : public Observable<int> {
 public:
  static constexpr int kDefault = 30;
  CardCarouselConfig() : Observable<int>(kDefault) {}
  static int snapToOption(std::int64_t seconds);
  Future<int> load(SettingsStore& settings);
  Future<Unit> set(SettingsStore& settings, int seconds);
};

}  // namespace vostrel::app
