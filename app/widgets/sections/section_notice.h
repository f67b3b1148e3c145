#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QIcon;
class QWidget;

// How the sections' and detail screens' states hand their notices to the window: tests collect
// them, widgets show them as snack bars.
namespace vostrel::app {

enum class NoticeStyle { plain, error, success };

struct Notice {
  QString text;
  NoticeStyle style = NoticeStyle::plain;
  std::optional<std::int64_t> durationMs;
  bool operator==(const Notice&) const = default;
};

using NoticeSink = std::function<void(const Notice&)>;

// Snack bars on `host`'s window; a host gone by then shows nothing.
NoticeSink snackBarNotices(QWidget* host);

// A row of a section's timeline: its left `width` pixels paint the numbered circle with the thin
// line above and below; the row's layout keeps its content right of them.
// An emoji drawn once into an icon, shared by every row that shows it.
QIcon sectionGlyphIcon(const QString& glyph);
QWidget* sectionTimelineRow(int number, bool first, bool last, int width, int circle, QWidget* parent);

}  // namespace vostrel::app
