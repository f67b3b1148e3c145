#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vostrel::base::utf8 {
namespace {

TEST(Utf8, ValidPrefixStopsAtTheFirstMalformedSequence) {
  struct Case {
    std::string text;
    size_t prefix;
  };
  for (const auto& c : std::vector<Case>{
           {"", 0},
           {"abc", 3},
           {"a\xE4\xB8\xAD", 4},      // 中
           {"\xF0\x9F\x98\x80!", 5},  // four bytes
           {"a\xE4\xB8", 1},          // cut off at the end
           {"a\xC0\xAF", 1},          // overlong "/"
           {"a\xE0\x80\xAF", 1},      // overlong in three bytes
           {"a\xED\xA0\x80", 1},      // a surrogate
           {"a\xF4\x90\x80\x80", 1},  // past U+10FFFF
           {"ab\x80", 2},             // a lone continuation byte
           {"a\xE4\x41\xAD", 1},      // a continuation byte missing
       }) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ValidPrefix(c.text), c.prefix);
    EXPECT_EQ(Valid(c.text), c.prefix == c.text.size());
  }
}

TEST(Utf8, AppendWritesWhatDecodeReads) {
  for (char32_t cp : {U'\0', U'A', U'\u00E9', U'\u4E2D', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    Append(s, cp);
    const Rune r = Decode(s, 0);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.cp, cp);
    EXPECT_EQ(r.len, s.size());
  }
  const Rune bad = Decode("\xFF", 0);
  EXPECT_FALSE(bad.valid);
  EXPECT_EQ(bad.len, 1u);
}

}  // namespace
}  // namespace vostrel::base::utf8
