/*
 * Turns navigation log rows into what is drawn and copied: page and action labels, a row's
 * clipboard text and JSON, and one chart point per day. Labels come from the page and control
 * tables first and fall back to text held in the row, so an unknown id still shows something. The
 * text copies are built from the same label functions, while the JSON copy carries the raw ids. No
 * state is kept here; the clock and window come from the caller.
 */
#include "app/screens/stats/nav_log_figures.h"

#include <map>

#include "app/nav/nav_registry.h"
#include "app/support/json_dates.h"

namespace vostrel::app::navlog {

namespace {

QString viewOf(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The event type wins over the action, so a "page_enter" row reads "进入" whatever its action holds.
// An empty result leaves the fallback to the caller.
std::optional<QString> fixedActionLabel(const std::string& eventType, const std::string& action) {
  if (eventType == "page_enter") return QStringLiteral("进入");
  if (eventType == "page_leave") return QStringLiteral("离开");
  if (const NavControl* c = NavControls::byId(action)) return viewOf(c->actionLabel);
  return std::nullopt;
}

QString fullTime(std::int64_t ms) {
  return QString::fromStdString(formatFullDateTime(appDateTimeOfMs(ms)));
}

}  // namespace

QString statPageLabel(const NavLogStat& stat) {
  if (const NavPage* p = NavPages::byId(stat.route)) return viewOf(p->title);
  if (const NavPage* p = NavPages::byRoute(stat.route)) return viewOf(p->title);
  return QString::fromStdString(stat.route);
}

QString entryPageLabel(const NavLogEntry& entry) {
  if (const NavPage* p = NavPages::byId(entry.route)) return viewOf(p->title);
  if (!entry.pageName.empty()) return QString::fromStdString(entry.pageName);
  return QString::fromStdString(entry.route);
}

QString statActionLabel(const NavLogStat& stat) {
  return fixedActionLabel(stat.eventType, stat.action).value_or(QString::fromStdString(stat.action));
}

QString entryActionLabel(const NavLogEntry& entry) {
  if (auto fixed = fixedActionLabel(entry.eventType, entry.action)) return *fixed;
  // An extra that does not decode carries no label.
  const nlohmann::json extra = nlohmann::json::parse(entry.extra, nullptr, false);
  if (extra.is_object()) {
    auto it = extra.find("action_label");
    // The type test must come first, as get<std::string>() throws on a number or null. An empty
    // label falls through to the raw action.
    if (it != extra.end() && it->is_string() && !it->get<std::string>().empty()) {
      return QString::fromStdString(it->get<std::string>());
    }
  }
  return QString::fromStdString(entry.action);
}

QString statCopyText(const NavLogStat& stat, int rank, const StatsWindow& window) {
  const QString name = statPageLabel(stat) + QStringLiteral(" · ") + statActionLabel(stat);
  return QString::fromStdString(renderStatCopyText(stat.count, rank, "次数", name.toStdString(), copyWindowOf(window)));
}

std::string statCopyJson(const NavLogStat& stat, int rank, const StatsFrameState& frame) {
  // ordered_json keeps the fields in the order they are inserted; plain json would sort them by
  // key.
  nlohmann::ordered_json row;
  row["route"] = stat.route;
  row["event_type"] = stat.eventType;
  row["action"] = stat.action;
  row["count"] = stat.count;
  return buildStatCopyJson(frame.now().toMSecsSinceEpoch(), frame.range(), rank, "次数", row, "操作记录",
                           "page-Rd8bE5mFkI9cG2hA", copyWindowOf(frame.window()));
}

QString entryCopyText(const NavLogEntry& entry) {
  return entryPageLabel(entry) + QStringLiteral(" · ") + entryActionLabel(entry) + '\n' + fullTime(entry.createdAt) +
         '\n' + QStringLiteral("uuid: ") + QString::fromStdString(entry.uuid);
}

std::vector<Point> paddedPoints(const std::vector<NavLogDailyCount>& daily, StatsRange range, const QDateTime& now) {
  const std::int64_t n = statsWindowDays(range, now);
  const QDate first = appDateTimeOfMs(statsWindow(range, now).first).date();
  std::map<std::int64_t, std::int64_t> byDay;
  for (const NavLogDailyCount& d : daily) {
    // Indices outside the window are dropped, and a repeated day keeps its last count, not the
    // sum. With n = 7 and one row {dayIdx 2, count 5}, the result is 0, 0, 5, 0, 0, 0, 0.
    if (d.dayIdx >= 0 && d.dayIdx < n) byDay[d.dayIdx] = d.count;
  }
  std::vector<Point> out;
  for (std::int64_t j = 0; j < n; ++j) {
    auto it = byDay.find(j);
    // Stepping by calendar day, not by 24 hours, keeps each x at midnight across a daylight saving
    // change.
    out.push_back({QDateTime(first.addDays(j), QTime(0, 0)).toMSecsSinceEpoch(), it == byDay.end() ? 0 : it->second});
  }
  return out;
}

}  // namespace vostrel::app::navlog
