// The tables pad by what a terminal shows: Chinese and emoji take two
// columns, combining marks none, so every column starts where its header does.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/table.h"

namespace vostrel::cli {
namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    const char* name;
    std::string text;
    size_t width;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "TITLE", 5},
      {"CJK", "已完成", 6},
      {"full-width punctuation", "（）", 4},
      {"emoji", "🚀", 2},
      {"text-style symbol", "⚠", 1},
      {"variation selector", "⚠\xEF\xB8\x8F", 1},
      {"combining acute", "e\xCC\x81", 1},
      {"zero-width joiner", "a\xE2\x80\x8D" "b", 2},
      {"Hangul from jamo", "\xE1\x84\x80\xE1\x85\xA1", 2},
      {"mix", "写 weekly 报告 🚀 café", 22},
      {"ill-formed byte", "a\xFF" "b", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.name;
}

TEST(TextTable, ColumnsLineUpWhateverTheScript) {
  TextTable t;
  t.row({"ID", "STATUS", "TITLE"});
  t.row({"#1", "待办", "写周报"});
  t.row({"#12", "已完成", "café"});
  t.row({"#3", "todo", "🚀 launch"});
  std::ostringstream out;
  t.print(out);
  EXPECT_EQ(out.str(),
            "ID   STATUS  TITLE\n"
            "#1   待办    写周报\n"
            "#12  已完成  café\n"
            "#3   todo    🚀 launch\n");
}

}  // namespace
}  // namespace vostrel::cli
