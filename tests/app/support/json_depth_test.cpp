// Texts from the core are refused before parsing when nested deeper than the interface walks.
#include <gtest/gtest.h>

#include <string>

#include "app/support/json_depth.h"

namespace vostrel::app {
namespace {

// Objects and arrays take turns from the outside in, and the closers run backwards to match: three
// levels give {"k":[{"k":1}]}.
std::string nested(int levels, const std::string& inner = "1") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += i % 2 ? "[" : "{\"k\":";
  s += inner;
  for (int i = levels - 1; i >= 0; --i) s += i % 2 ? "]" : "}";
  return s;
}

TEST(JsonDepthTest, RefusesOnlyWhatNestsTooDeep) {
  struct Case {
    const char* what;
    std::string text;
    bool parsed;
  };
  // Depth must fall again at each closer: the 301 empty arrays side by side reach only level two.
  const std::vector<Case> cases = {
      {"at the limit", nested(kMaxJsonDepth), true},
      {"one past it", nested(kMaxJsonDepth + 1), false},
      {"far past it", nested(200'000), false},
      {"brackets inside strings do not count", nested(2, "\"" + std::string(500, '[') + "\""), true},
      {"nor after an escaped quote", nested(2, "\"\\\"" + std::string(500, '{') + "\""), true},
      {"siblings do not add up", "[" + [] {
         std::string s = "[]";
         for (int i = 0; i < 300; ++i) s += ",[]";
         return s;
       }() + "]", true},
      {"no JSON at all stays the parser's to refuse", "{\"a\":", false},
  };
  for (const Case& c : cases) {
    const auto j = parseBoundedJson(c.text);
    // Too deep and malformed text both come back as a discarded value, without an exception, so
    // callers need one check.
    EXPECT_EQ(!j.is_discarded(), c.parsed) << c.what;
  }
  // The template argument picks the JSON type to build.
  EXPECT_TRUE(parseBoundedJson<nlohmann::ordered_json>(nested(3)).is_object());
}

}  // namespace
}  // namespace vostrel::app
