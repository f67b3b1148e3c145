#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

// The advances of texts in one font, kept for the process: the tag sheet lists thousands of
// names each time it opens, and shaping every name again would be most of its cost.
namespace vostrel::app {

class TextWidths {
 public:
  // The one cache of `font`.
  static TextWidths& of(const QFont& font);

  // Whole pixels, rounded up, as a widget sized to the text needs.
  int width(const QString& text);

 private:
  explicit TextWidths(const QFont& font) : metrics_(font) {}
  QFontMetricsF metrics_;
  QHash<QString, int> widths_;
};

}  // namespace vostrel::app
