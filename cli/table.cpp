#include "cli/table.h"

#include <algorithm>

#include "cli/taskref.h"

namespace vostrel::cli {

void TextTable::print(std::ostream& out) const {
  std::vector<size_t> widths;
  for (const auto& r : rows_)
    for (size_t i = 0; i + 1 < r.size(); ++i) {
      if (widths.size() <= i) widths.resize(i + 1, 0);
      widths[i] = std::max(widths[i], CodePoints(r[i]));
    }
  for (const auto& r : rows_) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(widths[i] - CodePoints(r[i]) + 2, ' ');
    }
    out << line << "\n";
  }
}

}  // namespace vostrel::cli
