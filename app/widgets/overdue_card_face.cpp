#include "app/widgets/overdue_card_face.h"

#include <algorithm>

#include "app/widgets/task_widgets_style.h"

namespace vostrel::app {

Cut snapToLine(const PreviewLayout& layout, double limit) {
  if (!layout.laidOut) return {limit, std::nullopt};
  double moved = limit;
  std::optional<double> cap;
  for (const auto& b : layout.blocks) {
    if (b.top < moved - 0.5 && b.bottom > moved + 0.5) {
      moved = b.top;
      const double room = limit - b.top;
      cap = (b.kind == PreviewLayout::Kind::diagram && room >= 120) ? std::optional<double>(room) : std::nullopt;
    }
  }
  double best = 0;
  for (double bottom : layout.lineBottoms) {
    if (bottom <= moved + 0.01 && bottom > best) best = bottom;
  }
  double blockBottom = 0;
  for (const auto& b : layout.blocks) {
    if (b.bottom <= moved + 0.5) blockBottom = std::max(blockBottom, b.bottom);
  }
  double height = std::max(best, blockBottom);
  if (height == 0) height = moved;
  return {height, cap};
}

QString overdueDateText(const Task& task, const QDateTime& date, int overdueDays, bool showOverdueDays) {
  const QDate d = date.toLocalTime().date();
  QString text = (task.dueDate() ? QStringLiteral("截止") : QStringLiteral("开始")) + QStringLiteral(" ") +
                 QStringLiteral("%1-%2").arg(d.month()).arg(d.day());
  if (showOverdueDays) text += QStringLiteral("　逾期 %1 天").arg(overdueDays);
  return text;
}

QRgb overdueCountdownColor(double value) {
  return std::clamp(value, 0.0, 1.0) <= 0.2 ? task_style::kCountdownLow : task_style::kCountdownHigh;
}

QStringList overdueTagTexts(const Task& task) {
  QStringList out;
  const auto& emojis = task.emojis();
  const auto& tags = task.tags();
  for (size_t i = 0; i < std::min<size_t>(3, emojis.size()); ++i) out << QString::fromStdString(emojis[i]);
  for (size_t i = 0; i < std::min<size_t>(3, tags.size()); ++i) out << QString::fromStdString(tags[i].name());
  const size_t rest = emojis.size() + tags.size() - size_t(out.size());
  if (rest > 0) out << QStringLiteral("+%1").arg(rest);
  return out;
}

}  // namespace vostrel::app
