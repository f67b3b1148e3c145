#include "app/screens/dashboard/cockpit_figures.h"
#include "app/support/time_format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vostrel::app::cockpit {

namespace {

using json = nlohmann::json;

std::int64_t wholeOf(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? static_cast<std::int64_t>(std::trunc(d)) : 0;
  }
  return 0;
}

double realOf(const json& v) {
  if (!v.is_number()) return 0;
  const double d = v.get<double>();
  return std::isfinite(d) ? d : 0;
}

std::int64_t numberAt(const json& map, const char* key, std::int64_t fallback = 0) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null() || !it->is_number()) return fallback;
  return wholeOf(*it);
}

// Keys are decimal day offsets; anything else is left out.
std::optional<int> offsetOf(const std::string& key) {
  if (key.empty() || key.size() > 4) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(key.c_str(), &end, 10);
  if (end != key.c_str() + key.size()) return std::nullopt;
  return static_cast<int>(n);
}

template <class V, class Read>
std::map<int, V> dayMap(const json& map, const char* key, Read read) {
  std::map<int, V> out;
  auto it = map.find(key);
  if (it == map.end() || !it->is_object()) return out;
  for (const auto& [k, v] : it->items()) {
    if (auto day = offsetOf(k)) out[*day] = read(v);
  }
  return out;
}

}  // namespace

CockpitStats CockpitStats::fromJson(const json& map) {
  CockpitStats s;
  if (!map.is_object()) return s;
  s.todayTodo = numberAt(map, "today_todo");
  s.overdueCount = numberAt(map, "overdue_count");
  s.spanTodayCount = numberAt(map, "span_today_count");
  s.startingTodayCount = numberAt(map, "starting_today_count");
  s.aiPkPercentile = numberAt(map, "ai_pk_percentile", -1);
  if (auto it = map.find("today_tasks"); it != map.end() && it->is_array()) {
    for (const json& t : *it) {
      if (t.is_object()) s.todayTasks.push_back(t);
    }
  }
  if (auto it = map.find("tag_distribution"); it != map.end() && it->is_object()) {
    for (const auto& [k, v] : it->items()) s.tagDistribution[k] = wholeOf(v);
  }
  s.weeklyAiCalls = dayMap<std::int64_t>(map, "weekly_ai_calls", wholeOf);
  s.weeklyCompletion = dayMap<std::int64_t>(map, "weekly_completion", wholeOf);
  s.weeklyCreations = dayMap<std::int64_t>(map, "weekly_creations", wholeOf);
  s.futureWorkload = dayMap<double>(map, "future_workload", realOf);
  return s;
}

std::vector<RingEntry> ringEntries(const std::map<std::string, std::int64_t>& distribution) {
  std::vector<RingEntry> all;
  for (const auto& [name, count] : distribution) all.push_back({QString::fromStdString(name), count});
  // Equal counts keep the map's (name) order.
  std::stable_sort(all.begin(), all.end(), [](const RingEntry& a, const RingEntry& b) { return a.count > b.count; });
  std::vector<RingEntry> kept(all.begin(), all.begin() + std::min<std::size_t>(3, all.size()));
  std::int64_t rest = 0;
  for (std::size_t i = 3; i < all.size(); ++i) rest += all[i].count;
  if (rest > 0) kept.push_back({QStringLiteral("其它"), rest});
  return kept;
}

std::int64_t ringTotal(const std::map<std::string, std::int64_t>& distribution) {
  std::int64_t total = 0;
  for (const auto& [name, count] : distribution) total += count;
  return total;
}

int sharePercent(std::int64_t count, std::int64_t total) {
  if (total < 1) return 0;
  return static_cast<int>(std::round(static_cast<double>(count) / static_cast<double>(total) * 100.0));
}

QColor ringColor(std::size_t position) {
  static const QRgb kColors[] = {0xFF1A73E8, 0xFFEA4335, 0xFFFBBC04, 0xFF9AA0A6};
  return QColor::fromRgb(kColors[position % 4]);
}

std::vector<RingArc> ringArcs(const std::vector<RingEntry>& entries, std::int64_t total) {
  std::vector<RingArc> arcs;
  double at = 90;  // twelve o'clock, drawn clockwise
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double sweep = total < 1 ? 0 : static_cast<double>(entries[i].count) / static_cast<double>(total) * 360.0;
    arcs.push_back({at, -sweep, ringColor(i)});
    at -= sweep;
  }
  return arcs;
}

std::optional<UsageBadge> usageBadge(std::int64_t p) {
  if (p < 0) return std::nullopt;
  if (p < 30) return UsageBadge{QStringLiteral("🌱"), QStringLiteral("AI初学者"), QColor::fromRgb(0xFF2E7D32)};
  if (p < 60) return UsageBadge{QStringLiteral("📈"), QStringLiteral("活跃用户"), QColor::fromRgb(0xFF1A73E8)};
  if (p < 85) return UsageBadge{QStringLiteral("🔥"), QStringLiteral("重度用户"), QColor::fromRgb(0xFFE8710A)};
  return UsageBadge{QStringLiteral("🚀"), QStringLiteral("AI先锋"), QColor::fromRgb(0xFFC5221F)};
}

QDate lastMonday(QDate today) {
  return today.addDays(-(today.dayOfWeek() - 1) - 7);
}

QDate chartDay(QDate today, int offset) {
  return lastMonday(today).addDays(offset);
}

QString dayLabel(QDate day) {
  return QString::fromStdString(formatAxisDay(day));
}

double weeklyBarHeight(std::int64_t count, std::int64_t rowMax) {
  if (rowMax <= 0) return 4;
  return std::clamp(static_cast<double>(count) / static_cast<double>(rowMax) * 40.0, 4.0, 40.0);
}

double workloadBarHeight(double value, double rowMax, bool absolute) {
  if (absolute) return std::clamp(value / 10.0 * 50.0, 4.0, 50.0);
  if (rowMax <= 0) return 4;
  return std::clamp(value / rowMax * 50.0, 4.0, 50.0);
}

QColor workloadColor(double value) {
  if (value < 5) return QColor::fromRgb(0xFF34A853);
  if (value <= 10) return QColor::fromRgb(0xFFFBBC04);
  return QColor::fromRgb(0xFFEA4335);
}

bool workloadOverloaded(const std::map<int, double>& workload) {
  for (const auto& [day, value] : workload) {
    if (day >= 0 && day <= 20 && value > 10) return true;
  }
  return false;
}

QString weekdayName(int isoWeekday) {
  static const char* kNames[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
  return QString::fromUtf8(kNames[std::clamp(isoWeekday, 1, 7) - 1]);
}

QString headerDate(const QDate& day) {
  return QString::fromStdString(formatChineseMonthDay(day)) + QStringLiteral(" ") + weekdayName(day.dayOfWeek());
}

}  // namespace vostrel::app::cockpit
