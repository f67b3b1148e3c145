/*
 * Checks that JSON text comes out as Go's encoder writes it: HTML characters and the two Unicode
 * line separators escaped, bad UTF-8 replaced, keys in insertion order. Whole documents go through
 * GoJson, while the string table calls the escaping step directly.
 */
#include "core/base/gojson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vostrel::base {
namespace {

TEST(GoJson, EscapesHtmlAndKeepsKeyOrder) {
  // ordered_json keeps z, a, m as inserted; the plain json type would sort them.
  nlohmann::ordered_json j;
  j["z"] = "<a href=\"x\">&</a>";
  j["a"] = 1.0;
  j["m"] = nlohmann::ordered_json::array({1, 2.5, nullptr, true});
  EXPECT_EQ(GoJson(j), R"({"z":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e","a":1,"m":[1,2.5,null,true]})");
}

TEST(GoJson, InvalidUtf8BecomesReplacementAndControlsEscape) {
  // The literal is split after \xff because b is a hex digit and would be read into the escape.
  nlohmann::ordered_json j = std::string("a\xff" "b\x01\u2028中");
  EXPECT_EQ(GoJson(j), "\"a\\ufffdb\\u0001\\u2028中\"");
}

// Escapes at the ends and side by side, between plain runs of both widths,
// and bad sequences cut short at the end.
TEST(GoJson, StringsEscapeWhereverTheEscapeFalls) {
  struct Case {
    std::string in, want;
    bool html = true;
  };
  // A sequence cut short gives one replacement for its two bytes, but the encoded surrogate
  // \xed\xa0\x80 gives three, one per byte. DEL (0x7f) passes through unescaped.
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"quoted\"", R"("\"quoted\"")"},
      {"a\\b\n\r\t\b\f", R"("a\\b\n\r\t\b\f")"},
      {"<>&", R"("\u003c\u003e\u0026")"},
      {"<>&", R"("<>&")", false},
      {"x\x1f\x7f", "\"x\\u001f\x7f\""},
      {"中文<b>中", R"("中文\u003cb\u003e中")"},
      {"\u2029a\u2028", R"("\u2029a\u2028")"},
      {"ab\xe4\xb8", R"("ab\ufffd")"},
      {"\xed\xa0\x80z", R"("\ufffd\ufffd\ufffdz")"},
      {"\xc3(", R"("\ufffd(")"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendGoJsonString(out, c.in, c.html);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(GoJson, IndentLikeMarshalIndent) {
  nlohmann::ordered_json j;
  j["a"] = nlohmann::ordered_json::array({1});
  j["b"] = nlohmann::ordered_json::object();
  EXPECT_EQ(GoJson(j, {.indent = "  "}), "{\n  \"a\": [\n    1\n  ],\n  \"b\": {}\n}");
}

TEST(GoJson, NoHtmlEscapeOption) {
  EXPECT_EQ(GoJson(nlohmann::ordered_json("<&>"), {.escapeHtml = false}), "\"<&>\"");
}

TEST(GoJson, ValidUtf8ReplacesBadBytes) { EXPECT_EQ(ValidUtf8("ok\xc3"), "ok\xEF\xBF\xBD"); }

}  // namespace
}  // namespace vostrel::base
