// Aligned plain-text tables: columns separated by at least two blanks, widths
// counted in code points, the last column left as it is.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vostrel::cli {

class TextTable {
 public:
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void print(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace vostrel::cli
