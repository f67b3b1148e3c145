/*
 * Searches for a closing "---" only if the first line, once trimmed, opens a front-matter block;
 * otherwise the answer is index 0.
 */
#include "app/diagram/parser/kind_line.h"

namespace vostrel::app::diagram {

std::optional<qsizetype> kindLineIndex(const QStringList& lines) {
  if (lines.isEmpty()) return std::nullopt;
  if (lines.front().trimmed() != u"---") return 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i].trimmed() == u"---") {
      if (i + 1 < lines.size()) return i + 1;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace vostrel::app::diagram
