/*
 * Turns the rows and series of the log and statistics screens into what is shown or copied:
 * labels, tooltips, clipboard text and JSON, and chart specs. The functions keep no state between
 * calls. A series first becomes chart points in milliseconds, and a spec function then derives
 * axes, ticks, label functions and gap width from those points. Tooltips are asked for later by
 * index or by point, so they must be given the same points the spec was built from, in the same
 * order.
 */
#include "app/screens/stats/log_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "app/core_bridge/app_logger.h"
#include "app/services/copy_texts.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"

namespace vostrel::app::logfig {

namespace {

constexpr std::int64_t kHour = 3600000;
// One millisecond short of a day, so that a comparison with `>` counts a tick of exactly
// 86,400,000 ms as a whole day.
constexpr std::int64_t kDayish = 86399999;

QString q(const std::string& s) {
  return QString::fromStdString(s);
}
QDateTime local(std::int64_t ms) {
  return appDateTimeOfMs(ms);
}
QString fullTime(std::int64_t ms) {
  return q(formatFullDateTime(local(ms)));
}

// The whole text has to be one finite number. "12.50" gives 12.5, while "", "12.5 CNY", "+3" and
// "inf" give nothing: from_chars takes neither a leading plus nor a leading blank, the `ptr !=
// end` test refuses trailing text, and isfinite refuses infinities and NaN.
std::optional<double> parseReal(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The x range of a window chart: a one-day chart ends at the hour after now; others span the window.
TimeAxisRange windowXRange(const std::vector<ChartPoint>& points, StatsRange range, const StatsWindow& window,
                           const QDateTime& now) {
  if (range == StatsRange::today && !points.empty()) {
    return todayAxisRange(now.toMSecsSinceEpoch(), points, window.until);
  }
  return {window.until, window.since};
}

// One-day charts choose from the ticks below a day, the longer ranges from the general ones.
std::int64_t tickFor(StatsRange range, std::int64_t span) {
  return range == StatsRange::today ? pickSubDayTickIntervalMs(span) : pickTickIntervalMs(span);
}

// The tick, not the range, decides the label. With a tick of 21,600,000 ms (six hours) the labels
// are hours and minutes; with 86,400,000 ms they are month and day, since a clock time would be
// the same on each tick.
std::function<QString(std::int64_t)> timeLabels(std::int64_t interval) {
  if (interval > kDayish) return [](std::int64_t ms) { return q(formatMonthDay(local(ms))); };
  return [](std::int64_t ms) { return q(formatHourMinute(local(ms))); };
}

}  // namespace

// Brings both units to milliseconds by size alone: 1,700,000,000 becomes 1,700,000,000,000, and a
// value already that large passes unchanged. A millisecond time before March 1973 would be taken
// for seconds, so this suits recent times only.
std::int64_t epochMs(std::int64_t t) {
  return t <= 99'999'999'999LL ? t * 1000 : t;
}

QString sortedHeaderText(const QString& label, StatsSortKey key, const StatsSort& current) {
  if (key != current.key) return label;
  return label + (current.descending ? QStringLiteral(" ↓") : QStringLiteral(" ↑"));
}

// From count descending, a tap on the count key gives the flipped sort, and a tap on the duration
// key gives duration descending, whatever the direction was before.
StatsSort tappedSort(const StatsSort& current, StatsSortKey key) {
  return key == current.key ? current.flipped() : StatsSort{key, true};
}

const char* sortLabel(const StatsSort& sort) {
  return sort.key == StatsSortKey::duration ? "耗时" : "次数";
}

// Any status other than "success" and "timeout", an unknown one included, reads as a failure.
QString aiStatusText(const std::string& status) {
  if (status == "success") return QStringLiteral("请求成功完成，收到完整响应");
  if (status == "timeout") return QStringLiteral("请求超过时限被中断（聊天 60s、意图分类 3s）");
  return QStringLiteral("请求失败：网络错误 / 服务端非 200 / 响应解析失败");
}

// The order of the snapshots is kept, but a skipped reading leaves no placeholder, so an index
// into the points is not an index into the snapshots. The points may end up empty although the
// page had rows.
TrendData trendOf(const BalanceTrendPage& page) {
  TrendData out;
  out.currency = page.currency;
  for (const BalanceSnapshot& s : page.snapshots) {
    const auto v = parseReal(s.totalBalance);
    if (!v) {
      freshLogger().info(fmt::format("[BalanceTrendChart] 跳过无效 totalBalance: provider={} createdAt={} raw={}",
                                     s.provider, s.createdAt, s.totalBalance));
      continue;
    }
    out.points.push_back({epochMs(s.createdAt), *v});
  }
  return out;
}

QString currencySymbol(const std::string& code) {
  if (code == "USD") return QStringLiteral("$");
  if (code == "CNY") return QStringLiteral("¥");
  return q(code);
}

QString providerLabel(const std::string& provider) {
  if (provider == "deepseek") return QStringLiteral("DeepSeek");
  if (provider == "kimi") return QStringLiteral("Kimi");
  return q(provider);
}

TimeSeriesSpec balanceChartSpec(const TrendData& data, StatsRange range, const StatsWindow& window,
                                const QDateTime& now) {
  TimeSeriesSpec s;
  s.points = data.points;
  const TimeAxisRange x = windowXRange(data.points, range, window, now);
  s.xMin = x.min;
  s.xMax = x.max;
  // At least 1, so that the tick choice is never handed a zero or negative span.
  const std::int64_t span = std::max<std::int64_t>(1, x.max - x.min);
  s.xTick = tickFor(range, span);
  s.xLabel = timeLabels(s.xTick);
  std::vector<double> values;
  for (const ChartPoint& p : data.points) values.push_back(p.value);
  const NiceYAxis y = niceYAxis(values);
  s.yMin = y.min;
  s.yMax = y.max;
  s.yStep = y.interval;
  const QString symbol = currencySymbol(data.currency);
  const int decimals = y.decimals;
  // Symbol and decimals are captured by value because the chart calls this long after the function
  // has returned.
  s.yLabel = [symbol, decimals](double v) { return symbol + q(formatFixed(v, decimals)); };
  // Two hours at the least, else a twentieth of the span. A span of one day gives 4,320,000, which
  // the floor raises to 7,200,000; a span of seven days gives 30,240,000, or 8.4 hours.
  s.gapMs = std::max<std::int64_t>(7'200'000, span / 20);
  s.dashedGaps = true;
  // Up to 60 points each get a dot; a denser line is drawn without them.
  s.dotsEverywhere = data.points.size() <= 60;
  s.xKey = QStringLiteral("balance-trend-x-label");
  s.yKey = QStringLiteral("balance-trend-y-label");
  return s;
}

// An index past the points, or one at the end of a gap, has no tooltip. Of the geometry only
// `gapEnds` is read, so a caller may pass one with nothing else filled in. The amount has two
// decimals here, whatever number the axis uses.
std::optional<QString> balanceTooltip(const TrendData& data, const TimeSeriesGeometry& g, std::size_t index) {
  if (index >= data.points.size() || g.gapEnds.contains(index)) return std::nullopt;
  const ChartPoint& p = data.points[index];
  return q(formatShortDateTime(local(p.ms))) + '\n' + currencySymbol(data.currency) + q(formatFixed(p.value, 2));
}

QString rpcStatCopyText(const RpcFunctionCount& stat, int rank, const StatsSort& sort, const StatsWindow& window) {
  return q(renderStatCopyText(stat.count, rank, sortLabel(sort), stat.displayName(), copyWindowOf(window)));
}

std::string rpcStatCopyJson(const RpcFunctionCount& stat, int rank, const StatsSort& sort,
                            const StatsFrameState& frame) {
  nlohmann::ordered_json row;
  row["module"] = stat.module;
  row["method"] = stat.method;
  row["count"] = stat.count;
  // An unmeasured average is written as null, so the key is present in each copied row and is not
  // mistaken for a duration of 0.
  row["avg_duration_ms"] = stat.avgDurationMs ? nlohmann::ordered_json(*stat.avgDurationMs) : nullptr;
  return buildStatCopyJson(frame.now().toMSecsSinceEpoch(), frame.range(), rank, sortLabel(sort), row,
                           "RPC 访问统计", kRpcLogPage, copyWindowOf(frame.window()));
}

QString rpcEntryCopyText(const RpcLogEntry& entry) {
  return q(entry.displayName()) + '\n' + fullTime(entry.createdAt) + '\n' + q(entry.durationLabel()) + '\n' +
         QStringLiteral("uuid: ") + q(entry.uuid);
}

// Buckets without a measured average are dropped rather than drawn at zero. The result can
// therefore be empty while the series still has buckets with calls.
std::vector<ChartPoint> latencyPoints(const RpcLatencySeries& series) {
  std::vector<ChartPoint> out;
  for (const RpcLatencyBucket& b : series.buckets) {
    if (b.avgDurationMs) out.push_back({epochMs(b.bucketStart), static_cast<double>(*b.avgDurationMs)});
  }
  return out;
}

TimeSeriesSpec latencyChartSpec(const RpcLatencySeries& series, StatsRange range, const StatsWindow& window,
                                const QDateTime& now) {
  TimeSeriesSpec s;
  s.points = latencyPoints(series);
  const TimeAxisRange x = windowXRange(s.points, range, window, now);
  s.xMin = x.min;
  s.xMax = x.max;
  const std::int64_t span = std::max<std::int64_t>(1, x.max - x.min);
  s.xTick = tickFor(range, span);
  s.xLabel = timeLabels(s.xTick);
  s.xEndLabels = true;
  std::vector<double> values;
  for (const ChartPoint& p : s.points) values.push_back(p.value);
  const NiceYAxis y = niceYAxis(values);
  s.yMin = y.min;
  s.yMax = y.max;
  s.yStep = y.interval;
  const int decimals = y.decimals;
  s.yLabel = [decimals](double v) { return q(formatFixed(v, decimals)) + QStringLiteral("ms"); };
  s.yEndLabels = false;
  // One and a half buckets, in milliseconds. With buckets of 3600 s this is 5,400,000: neighbours
  // lie 3,600,000 apart, within it, while one dropped bucket leaves 7,200,000, beyond it.
  s.gapMs = series.bucketSeconds * 1500;
  s.dotsEverywhere = s.points.size() <= 60;
  s.xKey = QStringLiteral("latency-x-label");
  s.yKey = QStringLiteral("latency-y-label");
  return s;
}

// Buckets of a day or longer show only the date, shorter ones the time as well. The point holds no
// call count, so it is looked up in the series.
QString latencyTooltip(const RpcLatencySeries& series, const ChartPoint& point) {
  const QString when = series.bucketSeconds > 86399 ? q(formatMonthDay(local(point.ms)))
                                                    : q(formatShortDateTime(local(point.ms)));
  std::int64_t calls = 0;
  for (const RpcLatencyBucket& b : series.buckets) {
    // The bucket start must go through epochMs as it did in latencyPoints, or a start given in
    // seconds would match no point and the tooltip would say 0 calls.
    if (epochMs(b.bucketStart) == point.ms) calls = b.count;
  }
  return when + '\n' + QStringLiteral("平均 ") + q(formatDurationMs(std::llround(point.value))) + '\n' +
         QString::number(calls) + QStringLiteral(" 次");
}

QString uploadStatusLabel(const std::string& status) {
  return status == "success" ? QStringLiteral("成功") : QStringLiteral("失败");
}

QString uploadSourceLabel(const std::string& source) {
  if (source == "share") return QStringLiteral("分享包");
  if (source == "debug") return QStringLiteral("调试包");
  if (source == "image") return QStringLiteral("图片");
  return q(source);
}

QString uploadCopyText(const CosUploadLog& log) {
  return uploadSourceLabel(log.source) + QStringLiteral(" · ") + uploadStatusLabel(log.status) + '\n' +
         fullTime(log.createdAt) + '\n' + q(log.sizeLabel()) + QStringLiteral(" · ") + q(log.durationLabel()) + '\n' +
         QStringLiteral("uuid: ") + q(log.uuid);
}

// The optional size, error and object key are written as null when absent, so the rows all have
// the same keys in the same order.
std::string uploadCopyJson(const CosUploadLog& log, const StatsFrameState& frame) {
  using oj = nlohmann::ordered_json;
  oj row;
  row["id"] = log.id;
  row["uuid"] = log.uuid;
  row["created_at"] = log.createdAt;
  row["source"] = log.source;
  row["size_bytes"] = log.sizeBytes ? oj(*log.sizeBytes) : oj(nullptr);
  row["duration_ms"] = log.durationMs;
  row["status"] = log.status;
  row["error"] = log.error ? oj(*log.error) : oj(nullptr);
  row["object_key"] = log.objectKey ? oj(*log.objectKey) : oj(nullptr);
  return buildCopyJson(frame.now().toMSecsSinceEpoch(), frame.range(), row, "上传COS统计", kUploadPage,
                       copyWindowOf(frame.window()));
}

// Fills the gaps between counted buckets with zeros, so the line falls to zero instead of joining
// two distant uploads. First it lists the start time of each hour or day up to now, then it looks
// up the count by position in that list. Counts whose index lies outside the list are not shown.
UploadPoints uploadPaddedPoints(const CosUploadStats& stats, StatsRange range, const QDateTime& now) {
  UploadPoints out;
  out.hourly = stats.bucketMs == kHour;
  // The start reported with the counts is preferred, because the bucket indexes are matched to
  // positions counted from it; a value below 1 stands for none, and the range's own start is used.
  const std::int64_t start = stats.since >= 1 ? stats.since : statsWindow(range, now).first;
  std::map<std::int64_t, std::int64_t> counts;
  for (const CosUploadBucketCount& b : stats.daily) counts[b.bucketIdx] = b.count;
  std::vector<std::int64_t> xs;
  if (out.hourly) {
    const std::int64_t end = statsWindow(range, local(start)).second;
    const std::int64_t capped = std::min<std::int64_t>(now.toMSecsSinceEpoch(), end);
    std::int64_t n = 1;
    // The running hour counts as well. Started at 00:00 and now 10:30: 10 whole hours plus 1 gives
    // 11 points, 00:00 to 10:00. Once the window's end is reached nothing is added, as no hour has
    // begun after it. With now at or before the start there is still one point.
    if (capped > start) n = (capped - start) / kHour + (capped == end ? 0 : 1);
    QDateTime hour = local(start);
    // The first point moves back to the full hour that contains the start; the rest follow in
    // steps of 3,600,000 ms.
    hour.setTime(QTime(hour.time().hour(), 0));
    for (std::int64_t j = 0; j < n; ++j) xs.push_back(hour.toMSecsSinceEpoch() + j * kHour);
  } else {
    const std::int64_t n = statsWindowDays(range, now);
    const QDate first = local(start).date();
    // Days are counted by calendar date and not by adding 86,400,000 ms, so each point stays on
    // midnight when a clock change makes a day longer or shorter.
    for (std::int64_t j = 0; j < n; ++j) xs.push_back(QDateTime(first.addDays(j), QTime(0, 0)).toMSecsSinceEpoch());
  }
  for (std::size_t j = 0; j < xs.size(); ++j) {
    auto it = counts.find(static_cast<std::int64_t>(j));
    out.points.push_back({xs[j], it == counts.end() ? 0.0 : static_cast<double>(it->second)});
  }
  return out;
}

// The range goes unread: hours or days follow from `up.hourly`, so that the axis matches the
// buckets that were really delivered.
TimeSeriesSpec uploadChartSpec(const UploadPoints& up, StatsRange, const StatsWindow& window, const QDateTime& now) {
  TimeSeriesSpec s;
  s.points = up.points;
  if (up.hourly) {
    const TimeAxisRange x = todayAxisRange(now.toMSecsSinceEpoch(), up.points, window.until);
    s.xMin = x.min;
    s.xMax = x.max;
  } else if (up.points.size() == 1) {
    // A single day has no width of its own. Half a day on either side puts it in the middle of a
    // 24-hour axis.
    s.xMin = up.points[0].ms - 12 * kHour;
    s.xMax = up.points[0].ms + 12 * kHour;
  } else if (!up.points.empty()) {
    s.xMin = up.points.front().ms;
    s.xMax = up.points.back().ms;
  }
  const std::int64_t span = std::max<std::int64_t>(1, s.xMax - s.xMin);
  s.xTick = up.hourly ? pickSubDayTickIntervalMs(span) : pickTickIntervalMs(span);
  if (up.hourly) {
    s.xLabel = [](std::int64_t ms) { return q(formatHourMinute(local(ms))); };
  } else {
    s.xLabel = [](std::int64_t ms) {
      const QDate d = local(ms).date();
      return QString::fromStdString(formatAxisDay(d));
    };
  }
  std::vector<double> values;
  for (const ChartPoint& p : up.points) values.push_back(p.value);
  const AxisRange y = computeYRange(values);
  s.yMin = y.min;
  s.yMax = y.max;
  const double widened = y.max - y.min;
  // Whole steps only, as uploads are counted in units. A height of 4 or less steps by 1; a height
  // of 10 gives ceil(2.5) = 3.
  s.yStep = widened <= 4 ? 1 : std::ceil(widened / 4);
  s.yLabel = [](double v) { return QString::number(std::llround(v)); };
  s.fill = true;
  s.dotsEverywhere = up.hourly || up.points.size() == 1;
  s.leftReserve = 32;
  s.xKey = QStringLiteral("upload-x-label");
  s.yKey = QStringLiteral("upload-y-label");
  return s;
}

}  // namespace vostrel::app::logfig
