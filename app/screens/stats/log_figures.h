#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "app/models/usage_logs.h"
#include "app/screens/stats/stats_frame.h"
#include "app/screens/stats/time_series_chart.h"

// What the AI, balance, RPC and upload screens show of their rows and series: labels, copy texts,
// chart points and the chart each series is drawn on.
namespace vostrel::app::logfig {

// The page ids and titles of the screens.
inline constexpr const char* kAiRtPage = "page-Tn5eI7oHlK1fG4jN";
inline constexpr const char* kBalancePage = "page-Sm4dH6nGkJ0eF3iM";
inline constexpr const char* kRpcLogPage = "page-Rp3cL0gSt4t5vWx";
inline constexpr const char* kRpcLatencyPage = "page-1sJrfDuDZNLC7dVr";
inline constexpr const char* kUploadPage = "page-kO8C6Y9H7hFXgP5G";

// A time of at most 99,999,999,999 is in seconds.
std::int64_t epochMs(std::int64_t t);

// Header cell: the label with "↓"/"↑" when it is the sort's key, else no arrow.
QString sortedHeaderText(const QString& label, StatsSortKey key, const StatsSort& current);
// The same key flips; the other key starts descending.
StatsSort tappedSort(const StatsSort& current, StatsSortKey key);
const char* sortLabel(const StatsSort& sort);

// AI requests.
QString aiStatusText(const std::string& status);

// Balance.
struct TrendData {
  std::vector<ChartPoint> points;
  std::string currency;
};
// Readings whose total is not a number are logged and left out.
TrendData trendOf(const BalanceTrendPage& page);
QString currencySymbol(const std::string& code);
QString providerLabel(const std::string& provider);
TimeSeriesSpec balanceChartSpec(const TrendData& data, StatsRange range, const StatsWindow& window,
                                const QDateTime& now);
std::optional<QString> balanceTooltip(const TrendData& data, const TimeSeriesGeometry& g, std::size_t index);

// RPC calls.
QString rpcStatCopyText(const RpcFunctionCount& stat, int rank, const StatsSort& sort, const StatsWindow& window);
std::string rpcStatCopyJson(const RpcFunctionCount& stat, int rank, const StatsSort& sort,
                            const StatsFrameState& frame);
QString rpcEntryCopyText(const RpcLogEntry& entry);
std::vector<ChartPoint> latencyPoints(const RpcLatencySeries& series);
TimeSeriesSpec latencyChartSpec(const RpcLatencySeries& series, StatsRange range, const StatsWindow& window,
                                const QDateTime& now);
QString latencyTooltip(const RpcLatencySeries& series, const ChartPoint& point);

// Uploads.
QString uploadStatusLabel(const std::string& status);
QString uploadSourceLabel(const std::string& source);
QString uploadCopyText(const CosUploadLog& log);
std::string uploadCopyJson(const CosUploadLog& log, const StatsFrameState& frame);
struct UploadPoints {
  std::vector<ChartPoint> points;
  bool hourly = false;
};
UploadPoints uploadPaddedPoints(const CosUploadStats& stats, StatsRange range, const QDateTime& now);
TimeSeriesSpec uploadChartSpec(const UploadPoints& points, StatsRange range, const StatsWindow& window,
                               const QDateTime& now);

}  // namespace vostrel::app::logfig
