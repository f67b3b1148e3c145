// JSON text as Go's encoder writes it: compact (or indented like
// MarshalIndent), "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8
// replaced by U+FFFD, floats in their shortest form (1.0 is "1").
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vostrel::base {

struct GoJsonOptions {
  bool escapeHtml = true;
  std::string_view prefix;  // MarshalIndent's prefix
  std::string_view indent;  // empty: compact
};

[[nodiscard]] std::string GoJson(const nlohmann::ordered_json& v, const GoJsonOptions& opt = {});
[[nodiscard]] std::string GoJson(const nlohmann::json& v, const GoJsonOptions& opt = {});

// A JSON string literal (with quotes) under the same rules.
void AppendGoJsonString(std::string& out, std::string_view s, bool escapeHtml = true);

// Replaces invalid UTF-8 sequences by U+FFFD.
[[nodiscard]] std::string ValidUtf8(std::string_view s);

}  // namespace vostrel::base
