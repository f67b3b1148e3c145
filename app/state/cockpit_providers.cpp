/*
 * Builds the dashboard's providers and holds the queries and settings logic behind them. The
 * review providers form a chain: a setting names the parent or the search query, and its count and
 * queue load from that, asking the core nothing when it is missing. The review and overdue
 * requests start from one base filter, so a count and its queue select by the same rules. The
 * session fetchers read the settings directly instead. CardCarouselConfig keeps the carousel
 * interval in step with its stored setting.
 */
#include "app/state/cockpit_providers.h"

#include <QPointer>

#include <charconv>
#include <memory>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/task_facade.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

namespace {

using Text = std::optional<std::string>;

// Base of the three filters below, which change just the field that sets them apart; an edit here
// therefore reaches the counts and the queues alike.
TaskFilter openLeaves() {
  TaskFilter f;
  f.period = "all";
  f.showTodo = true;
  f.showInProgress = true;
  f.showDone = false;
  f.showDiscard = false;
  f.showParentTasks = false;
  f.showChildTasks = true;
  f.includeAllDescendants = true;
  return f;
}

// A setting that is unset or empty reads as none.
Future<Text> readNonEmpty(SettingsStore& settings, const char* key) {
  return settings.get(key).map([](const Text& v) { return Result<Text>(v && !v->empty() ? v : std::nullopt); });
}

const TaskPage kWholeQueue{0, std::nullopt, std::nullopt, std::nullopt};

using CountFor = Future<std::int64_t> (*)(CoreService&, const TraceContext&, const std::string&);
using QueueFor = Future<std::vector<Task>> (*)(CoreService&, const TraceContext&, const std::string&);

// Without a key the result is an empty optional rather than 0, so a reader can tell "nothing
// chosen" from "nothing open".
Future<std::optional<std::int64_t>> countOrNone(CoreService& core, const Text& key, CountFor fetch) {
  if (!key) return Future<std::optional<std::int64_t>>::done(std::optional<std::int64_t>());
  return fetch(core, TraceContext::create(), *key).map([](const std::int64_t& n) {
    return Result<std::optional<std::int64_t>>(n);
  });
}

// The default for ctx is evaluated at each call, so provider loads get a fresh trace context while
// a session fetcher passes on its own.
Future<std::vector<Task>> queueOrEmpty(CoreService& core, const Text& key, QueueFor fetch,
                                       const TraceContext& ctx = TraceContext::create()) {
  if (!key) return Future<std::vector<Task>>::done(std::vector<Task>());
  return fetch(core, ctx, *key);
}

template <class T>
AsyncProvider<T>& provider(ProviderContainer& c, const char* key, typename AsyncProvider<T>::Loader load) {
  return c.get<AsyncProvider<T>>(key, [&] { return std::make_unique<AsyncProvider<T>>(std::move(load)); });
}

}  // namespace

TaskFilter reviewParentFilter(const std::string& parentUuid) {
  TaskFilter f = openLeaves();
  f.parentUUID = parentUuid;
  return f;
}

TaskFilter reviewTagFilter(const std::string& query) {
  TaskFilter f = openLeaves();
  f.searchQuery = query;
  return f;
}

TaskFilter overdueFilter() {
  TaskFilter f = openLeaves();
  f.period = "overdue";
  return f;
}

// The loaders keep plain pointers to the core and the store, so both must outlive the providers.
CockpitProviders cockpitProviders(ProviderContainer& c, CoreService& core, SettingsStore& settings) {
  CoreService* svc = &core;
  SettingsStore* store = &settings;
  auto& switches = provider<std::map<std::string, bool>>(c, "cockpitSettings", [store] {
    static const std::pair<const char*, const char*> kSwitches[] = {
        {"cockpit_show_today_tasks", "show_today_tasks"}, {"cockpit_show_tag_dist", "show_tag_dist"},
        {"cockpit_show_trend", "show_trend"},             {"cockpit_show_ai_calls", "show_ai_calls"},
        {"cockpit_show_workload", "show_workload"}};
    // All five reads go out together; the first failure fails the map.
    struct Gather {
      std::map<std::string, bool> values;
      // Must equal the number of entries in kSwitches: a smaller number would resolve with
      // switches missing, a larger one would never resolve.
      int left = 5;
      bool failed = false;
    };
    auto gather = std::make_shared<Gather>();
    Promise<std::map<std::string, bool>> out;
    for (const auto& [key, name] : kSwitches) {
      store->get(key).then([gather, out, name = std::string(name)](const Result<Text>& v) {
        // After a failure, later answers neither reject again nor count down, so the promise
        // settles once.
        if (gather->failed) return;
        if (!v) {
          gather->failed = true;
          out.reject(v.error());
          return;
        }
        // A switch never stored is on; a stored one is on only for the exact text "true", so "1"
        // or an empty string turns it off.
        gather->values[name] = !*v || **v == "true";
        if (--gather->left == 0) out.resolve(gather->values);
      });
    }
    return out.future();
  });
  auto& stats = provider<nlohmann::json>(c, "cockpitStats",
                                         [svc] { return TaskFacade(*svc).getCockpitStats(TraceContext::create()); });
  // The count and queue loaders capture these two by reference. Both are themselves references, so
  // the captures reach the providers in the container and not locals of this function.
  auto& parent = provider<Text>(c, "reviewParent", [store] { return readNonEmpty(*store, kReviewParentKey); });
  auto& query = provider<Text>(c, "reviewTagQuery", [store] { return readNonEmpty(*store, kReviewTagQueryKey); });

  // A provider over the parent or the query: none (or empty) without one, else the core's answer.
  auto& count = provider<std::optional<std::int64_t>>(c, "reviewCount", [svc, &parent] {
    return parent.future().andThen([svc](const Text& p) { return countOrNone(*svc, p, fetchReviewCountFor); });
  });
  auto& tagCount = provider<std::optional<std::int64_t>>(c, "reviewTagCount", [svc, &query] {
    return query.future().andThen([svc](const Text& q) { return countOrNone(*svc, q, fetchReviewTagCountFor); });
  });
  auto& queue = provider<std::vector<Task>>(c, "reviewQueue", [svc, &parent] {
    return parent.future().andThen([svc](const Text& p) { return queueOrEmpty(*svc, p, fetchReviewQueueFor); });
  });
  auto& tagQueue = provider<std::vector<Task>>(c, "reviewTagQueue", [svc, &query] {
    return query.future().andThen([svc](const Text& q) { return queueOrEmpty(*svc, q, fetchReviewTagQueueFor); });
  });
  auto& overdue =
      provider<std::vector<Task>>(c, "overdueQueue", [svc] { return fetchOverdueQueue(*svc, TraceContext::create()); });
  // The counts and queues follow the parent and the query.
  static const char* kLinked = "cockpitLinked";
  // The node is a mere marker: it keeps repeated calls of this function from linking the same
  // dependencies again in one container.
  if (!c.has(kLinked)) {
    c.get<StateNode>(kLinked, [] { return std::make_unique<StateNode>(); });
    count.dependOn(parent);
    queue.dependOn(parent);
    tagCount.dependOn(query);
    tagQueue.dependOn(query);
  }
  return {switches, stats, parent, query, count, tagCount, queue, tagQueue, overdue};
}

// The parent and the query are left alone, so this does not make them read their settings again.
void invalidateCockpitData(ProviderContainer& c, CoreService& core, SettingsStore& settings) {
  CockpitProviders p = cockpitProviders(c, core, settings);
  p.stats.invalidate();
  p.settings.invalidate();
  p.reviewCount.invalidate();
  p.reviewTagCount.invalidate();
}

Future<std::int64_t> fetchReviewCountFor(CoreService& core, const TraceContext& ctx, const std::string& parentUuid) {
  return TaskFacade(core).countMatchingTasks(ctx, reviewParentFilter(parentUuid));
}

Future<std::int64_t> fetchReviewTagCountFor(CoreService& core, const TraceContext& ctx, const std::string& query) {
  return TaskFacade(core).countMatchingTasks(ctx, reviewTagFilter(query));
}

Future<std::vector<Task>> fetchReviewQueueFor(CoreService& core, const TraceContext& ctx,
                                              const std::string& parentUuid) {
  return TaskFacade(core).getFilteredTasks(ctx, reviewParentFilter(parentUuid), kWholeQueue);
}

Future<std::vector<Task>> fetchReviewTagQueueFor(CoreService& core, const TraceContext& ctx, const std::string& query) {
  return TaskFacade(core).getFilteredTasks(ctx, reviewTagFilter(query), kWholeQueue);
}

Future<std::vector<Task>> fetchOverdueQueue(CoreService& core, const TraceContext& ctx) {
  return TaskFacade(core).getFilteredTasks(ctx, overdueFilter(), kWholeQueue);
}

// The trace context is copied into the callback because the settings may answer after the caller
// has returned; the core is held by pointer and must still exist then.
Future<std::vector<Task>> fetchReviewQueue(CoreService& core, SettingsStore& settings, const TraceContext& ctx) {
  CoreService* svc = &core;
  return readNonEmpty(settings, kReviewParentKey).andThen([svc, ctx](const Text& parent) {
    return queueOrEmpty(*svc, parent, fetchReviewQueueFor, ctx);
  });
}

Future<std::vector<Task>> fetchReviewTagQueue(CoreService& core, SettingsStore& settings, const TraceContext& ctx) {
  CoreService* svc = &core;
  return readNonEmpty(settings, kReviewTagQueryKey).andThen([svc, ctx](const Text& query) {
    return queueOrEmpty(*svc, query, fetchReviewTagQueueFor, ctx);
  });
}

// Text of blanks alone is stored as an empty string, which readNonEmpty turns into no query. No
// provider is invalidated here.
Future<Unit> saveReviewTagQuery(SettingsStore& settings, const std::string& query) {
  return settings.set(kReviewTagQueryKey, QString::fromStdString(query).trimmed().toStdString());
}

// With neither date the answer is 1. For today 4 March, a date on 1 March gives 3, while one on 10
// March gives -6 days and is raised to 1.
int overdueDaysOf(const Task& task, QDate today) {
  const std::optional<QDateTime>& when = task.dueDate() ? task.dueDate() : task.startDate();
  if (!when) return 1;
  // Calendar days: a due time late yesterday evening is still one day ago.
  const qint64 days = inAppZone(*when).date().daysTo(today);
  return days > 0 ? static_cast<int>(days) : 1;
}

// Picks the nearest option. The comparison is strict, so a tie stays with the smaller one: 20 is
// 10 away from both 10 and 30 and gives 10; 45 gives 30; 50 gives 60.
int CardCarouselConfig::snapToOption(std::int64_t s) {
  int best = 10;
  std::int64_t distance = s > 10 ? s - 10 : 10 - s;
  for (int option : {30, 60}) {
    const std::int64_t d = s > option ? s - option : option - s;
    if (d < distance) {
      best = option;
      distance = d;
    }
  }
  return best;
}

// A read failure is logged and answered with the default instead of being passed on. The QPointer
// turns null if this object is destroyed before the answer; then nothing is published.
Future<int> CardCarouselConfig::load(SettingsStore& settings) {
  QPointer<CardCarouselConfig> self(this);
  return settings.get(kCarouselKey).map([self](const Text& v) -> Result<int> {
    std::int64_t seconds = kDefault;
    if (v) {
      std::int64_t n = 0;
      const char* end = v->data() + v->size();
      // The whole text has to be a number that fits: "30s", " 30" and an empty string keep the
      // default, while "25" parses and is then snapped to 30.
      if (auto [p, ec] = std::from_chars(v->data(), end, n); ec == std::errc() && p == end) seconds = n;
    }
    // The qualified name is needed because this class's own set, which writes to the store, hides
    // the inherited one.
    if (self) self->Observable<int>::set(snapToOption(seconds));
    return self ? self->value() : kDefault;
  }).recover([self](const CoreError& e) -> Result<int> {
    freshLogger().warn("[Carousel] 读间隔设置失败，用默认值: " + e.text());
    if (self) self->Observable<int>::set(kDefault);
    return kDefault;
  });
}

Future<Unit> CardCarouselConfig::set(SettingsStore& settings, int seconds) {
  const int snapped = snapToOption(seconds);
  QPointer<CardCarouselConfig> self(this);
  // The value is published only after the write succeeded, so a failed write leaves the current
  // interval in place. Store and value agree on the snapped number: 45 is saved and shown as 30.
  return settings.set(kCarouselKey, std::to_string(snapped)).map([self, snapped](const Unit&) -> Result<Unit> {
    if (self) self->Observable<int>::set(snapped);
    return ok();
  });
}

}  // namespace vostrel::app
