#pragma once

#include <QStringList>

#include <optional>

namespace vostrel::app::diagram {

// The line that names the diagram kind: the first line, or after a front-matter block between two "---"
// lines the line that follows it. None when the block never closes or nothing follows it.
std::optional<qsizetype> kindLineIndex(const QStringList& lines);

}  // namespace vostrel::app::diagram
