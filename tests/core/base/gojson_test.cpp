#include "core/base/gojson.h"

#include <gtest/gtest.h>

namespace vostrel::base {
namespace {

TEST(GoJson, EscapesHtmlAndKeepsKeyOrder) {
  nlohmann::ordered_json j;
  j["z"] = "<a href=\"x\">&</a>";
  j["a"] = 1.0;
  j["m"] = nlohmann::ordered_json::array({1, 2.5, nullptr, true});
  EXPECT_EQ(GoJson(j), R"({"z":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e","a":1,"m":[1,2.5,null,true]})");
}

TEST(GoJson, InvalidUtf8BecomesReplacementAndControlsEscape) {
  nlohmann::ordered_json j = std::string("a\xff" "b\x01\u2028中");
  EXPECT_EQ(GoJson(j), "\"a\\ufffdb\\u0001\\u2028中\"");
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
