// Aligned plain-text tables: columns separated by at least two blanks, padded
// by the width a terminal gives each text, the last column left as it is.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::cli {

// Terminal columns of a UTF-8 text: wide and full-width characters (Chinese,
// most emoji) take two, combining marks, format characters and controls none,
// every other character one; an ill-formed UTF-8 sequence counts one.
[[nodiscard]] size_t DisplayWidth(std::string_view text);

class TextTable {
 public:
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void print(std::ostream& out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace vostrel::cli
