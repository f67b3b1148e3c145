#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/models/usage_logs.h"
#include "app/screens/stats/stats_frame.h"

// What the navigation log screen shows of its rows: the labels of pages and controls, the copy
// texts, and the visit chart's points with every day of the window.
namespace vostrel::app::navlog {

// A ranking row: the page by id, then by route name, then the raw text.
QString statPageLabel(const NavLogStat& stat);
// An event: the page by id, then the title stored with it, then the raw text.
QString entryPageLabel(const NavLogEntry& entry);
// "进入", "离开", the control's label by id, then (events only) the extra's "action_label", then the raw id.
QString statActionLabel(const NavLogStat& stat);
QString entryActionLabel(const NavLogEntry& entry);

QString statCopyText(const NavLogStat& stat, int rank, const StatsWindow& window);
std::string statCopyJson(const NavLogStat& stat, int rank, const StatsFrameState& frame);
QString entryCopyText(const NavLogEntry& entry);

struct Point {
  std::int64_t x;  // local midnight of the day, epoch ms
  std::int64_t y;
  bool operator==(const Point&) const = default;
};
// One point per calendar day of the window, days without visits at 0.
std::vector<Point> paddedPoints(const std::vector<NavLogDailyCount>& daily, StatsRange range, const QDateTime& now);

}  // namespace vostrel::app::navlog
