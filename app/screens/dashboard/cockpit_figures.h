#pragma once

#include <QColor>
#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The dashboard's figures, computed apart from any widget: the statistics read from the core's
// reply, the tag ring, the usage badge, the bars of the day charts and their calendar days.
namespace vostrel::app::cockpit {

// `Task.CockpitStats` as the dashboard reads it: missing or null numbers read 0, numbers are cut
// to whole numbers, a missing map reads empty.
struct CockpitStats {
  std::int64_t todayTodo = 0;
  std::int64_t overdueCount = 0;
  std::int64_t spanTodayCount = 0;
  std::int64_t startingTodayCount = 0;
  std::vector<nlohmann::json> todayTasks;
  std::map<std::string, std::int64_t> tagDistribution;
  std::map<int, std::int64_t> weeklyAiCalls;
  std::map<int, std::int64_t> weeklyCompletion;
  std::map<int, std::int64_t> weeklyCreations;
  std::map<int, double> futureWorkload;
  std::int64_t aiPkPercentile = -1;

  static CockpitStats fromJson(const nlohmann::json& map);
};

// Labels and counts of the ring, in drawing order: the three largest, then "其它" for the rest.
struct RingEntry {
  QString label;
  std::int64_t count = 0;
  bool operator==(const RingEntry&) const = default;
};
std::vector<RingEntry> ringEntries(const std::map<std::string, std::int64_t>& distribution);
std::int64_t ringTotal(const std::map<std::string, std::int64_t>& distribution);
// count / total × 100, halves away from zero; 0 when the total is below 1.
int sharePercent(std::int64_t count, std::int64_t total);
QColor ringColor(std::size_t position);

// One arc of the ring in degrees, Qt's way round (counter-clockwise positive); twelve o'clock is 90°.
struct RingArc {
  double startDegrees = 0;
  double sweepDegrees = 0;
  QColor color;
};
std::vector<RingArc> ringArcs(const std::vector<RingEntry>& entries, std::int64_t total);

struct UsageBadge {
  QString emoji;
  QString label;
  QColor color;
};
// None below 0.
std::optional<UsageBadge> usageBadge(std::int64_t percentile);

// Day n of the two-week and three-week charts: last week's Monday's calendar date plus n, so a
// day of 23 or 25 hours never shifts a column onto its neighbour's date.
QDate lastMonday(QDate today);
QDate chartDay(QDate today, int offset);
// "3/7"
QString dayLabel(QDate day);

// The bar of a two-week chart: count / row maximum × 40 within 4 … 40; 4 when the maximum is 0.
double weeklyBarHeight(std::int64_t count, std::int64_t rowMax);
// The workload bar: absolute (10 points fill 50) or relative to the row's maximum, within 4 … 50.
double workloadBarHeight(double value, double rowMax, bool absolute);
// Green under 5, yellow from 5 to 10, red above 10.
QColor workloadColor(double value);
bool workloadOverloaded(const std::map<int, double>& workload);

// "12月17日 周四"
QString headerDate(const QDate& day);
// "周一" … "周日"
QString weekdayName(int isoWeekday);

}  // namespace vostrel::app::cockpit
