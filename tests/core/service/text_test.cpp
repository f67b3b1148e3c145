// Trimming, counting and lower-casing of typed text.
#include <gtest/gtest.h>

#include "core/service/text.h"

namespace vostrel::service::text {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  work \t\n", "work"},
      {"\u3000工作\u3000", "工作"},  // ideographic space
      {"\u00a0a b\u2009", "a b"},    // no-break and thin space
      {"\u200bx", "\u200bx"},        // zero-width space is not white space
      {"   ", ""},
      {"\xff a \xff", "\xff a \xff"},  // invalid bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.out) << c.in;
}

TEST(TextTest, CountsCharactersNotBytes) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("张三丰"), 3u);
  EXPECT_EQ(RuneCount("😀a"), 2u);
  EXPECT_EQ(RuneCount("\xe5\xbc"), 2u);  // a cut-off character counts per byte
}

TEST(TextTest, LowerCasesEachCharacter) {
  EXPECT_EQ(ToLower("Work"), "work");
  EXPECT_EQ(ToLower("ÉCOLE Straße"), "école straße");
  EXPECT_EQ(ToLower("ДОМ"), "дом");
  EXPECT_EQ(ToLower("工作A"), "工作a");
}

}  // namespace
}  // namespace vostrel::service::text
