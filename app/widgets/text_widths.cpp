#include "app/widgets/text_widths.h"

#include <cmath>
#include <utility>
#include <vector>

namespace vostrel::app {

namespace {
// Past this many texts a cache starts again rather than grow without end.
constexpr qsizetype kMostTexts = 50000;
}  // namespace

TextWidths& TextWidths::of(const QFont& font) {
  // A few fonts at most, compared by their attributes. Never freed: the caches stand until the
  // process ends, after the application's fonts.
  static auto* caches = new std::vector<std::pair<QFont, TextWidths*>>;
  for (const auto& [known, cache] : *caches) {
    if (known == font) return *cache;
  }
  caches->emplace_back(font, new TextWidths(font));
  return *caches->back().second;
}

int TextWidths::width(const QString& text) {
  if (auto it = widths_.constFind(text); it != widths_.constEnd()) return *it;
  if (widths_.size() >= kMostTexts) widths_.clear();
  const int w = static_cast<int>(std::ceil(metrics_.horizontalAdvance(text)));
  widths_.insert(text, w);
  return w;
}

}  // namespace vostrel::app
