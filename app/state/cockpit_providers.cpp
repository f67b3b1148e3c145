#include "app/state/cockpit_providers.h"

#include <QPointer>

#include <charconv>
#include <memory>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/task_facade.h"

namespace vostrel::app {

namespace {

using Text = std::optional<std::string>;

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
      int left = 5;
      bool failed = false;
    };
    auto gather = std::make_shared<Gather>();
    Promise<std::map<std::string, bool>> out;
    for (const auto& [key, name] : kSwitches) {
      store->get(key).then([gather, out, name = std::string(name)](const Result<Text>& v) {
        if (gather->failed) return;
        if (!v) {
          gather->failed = true;
          out.reject(v.error());
          return;
        }
        gather->values[name] = !*v || **v == "true";
        if (--gather->left == 0) out.resolve(gather->values);
      });
    }
    return out.future();
  });
  auto& stats = provider<nlohmann::json>(c, "cockpitStats",
                                         [svc] { return TaskFacade(*svc).getCockpitStats(TraceContext::create()); });
  auto& parent = provider<Text>(c, "reviewParent", [store] { return readNonEmpty(*store, kReviewParentKey); });
  auto& query = provider<Text>(c, "reviewTagQuery", [store] { return readNonEmpty(*store, kReviewTagQueryKey); });

  // A provider over the parent or the query: none (or empty) without one, else the core's answer.
  auto& count = provider<std::optional<std::int64_t>>(c, "reviewCount", [svc, &parent] {
    return parent.future().andThen([svc](const Text& p) -> Future<std::optional<std::int64_t>> {
      if (!p) return Future<std::optional<std::int64_t>>::done(std::optional<std::int64_t>());
      return TaskFacade(*svc).countMatchingTasks(TraceContext::create(), reviewParentFilter(*p)).map(
          [](const std::int64_t& n) { return Result<std::optional<std::int64_t>>(n); });
    });
  });
  auto& tagCount = provider<std::optional<std::int64_t>>(c, "reviewTagCount", [svc, &query] {
    return query.future().andThen([svc](const Text& q) -> Future<std::optional<std::int64_t>> {
      if (!q) return Future<std::optional<std::int64_t>>::done(std::optional<std::int64_t>());
      return TaskFacade(*svc).countMatchingTasks(TraceContext::create(), reviewTagFilter(*q)).map(
          [](const std::int64_t& n) { return Result<std::optional<std::int64_t>>(n); });
    });
  });
  auto& queue = provider<std::vector<Task>>(c, "reviewQueue", [svc, &parent] {
    return parent.future().andThen([svc](const Text& p) -> Future<std::vector<Task>> {
      if (!p) return Future<std::vector<Task>>::done(std::vector<Task>());
      return TaskFacade(*svc).getFilteredTasks(TraceContext::create(), reviewParentFilter(*p), kWholeQueue);
    });
  });
  auto& tagQueue = provider<std::vector<Task>>(c, "reviewTagQueue", [svc, &query] {
    return query.future().andThen([svc](const Text& q) -> Future<std::vector<Task>> {
      if (!q) return Future<std::vector<Task>>::done(std::vector<Task>());
      return TaskFacade(*svc).getFilteredTasks(TraceContext::create(), reviewTagFilter(*q), kWholeQueue);
    });
  });
  auto& overdue = provider<std::vector<Task>>(c, "overdueQueue", [svc] {
    return TaskFacade(*svc).getFilteredTasks(TraceContext::create(), overdueFilter(), kWholeQueue);
  });
  // The counts and queues follow the parent and the query.
  static const char* kLinked = "cockpitLinked";
  if (!c.has(kLinked)) {
    c.get<StateNode>(kLinked, [] { return std::make_unique<StateNode>(); });
    count.dependOn(parent);
    queue.dependOn(parent);
    tagCount.dependOn(query);
    tagQueue.dependOn(query);
  }
  return {switches, stats, parent, query, count, tagCount, queue, tagQueue, overdue};
}

void invalidateCockpitData(ProviderContainer& c, CoreService& core, SettingsStore& settings) {
  CockpitProviders p = cockpitProviders(c, core, settings);
  p.stats.invalidate();
  p.settings.invalidate();
  p.reviewCount.invalidate();
  p.reviewTagCount.invalidate();
}

Future<Unit> saveReviewTagQuery(SettingsStore& settings, const std::string& query) {
  return settings.set(kReviewTagQueryKey, QString::fromStdString(query).trimmed().toStdString());
}

int overdueDaysOf(const Task& task, QDate today) {
  const std::optional<QDateTime>& when = task.dueDate() ? task.dueDate() : task.startDate();
  if (!when) return 1;
  // Calendar days: a due time late yesterday evening is still one day ago.
  const qint64 days = when->toLocalTime().date().daysTo(today);
  return days > 0 ? static_cast<int>(days) : 1;
}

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

Future<int> CardCarouselConfig::load(SettingsStore& settings) {
  QPointer<CardCarouselConfig> self(this);
  return settings.get(kCarouselKey).map([self](const Text& v) -> Result<int> {
    std::int64_t seconds = kDefault;
    if (v) {
      std::int64_t n = 0;
      const char* end = v->data() + v->size();
      if (auto [p, ec] = std::from_chars(v->data(), end, n); ec == std::errc() && p == end) seconds = n;
    }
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
  return settings.set(kCarouselKey, std::to_string(snapped)).map([self, snapped](const Unit&) -> Result<Unit> {
    if (self) self->Observable<int>::set(snapped);
    return ok();
  });
}

}  // namespace vostrel::app
