// The description polisher's text work: links and task references masked as
// placeholders before the model sees the text, headings numbered, long
// paragraphs split into numbered lists, and the masked parts put back with
// integrity checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vostrel::service {

struct Masked {
  std::string text;
  std::vector<std::string> parts;
};
// "[label](mention:id)" and "[label](task:id)" as {{REF_n}}.
[[nodiscard]] Masked MaskRefTokens(std::string_view text);
// http(s) links as {{URL_n}}.
[[nodiscard]] Masked ExtractURLs(std::string_view text);
[[nodiscard]] std::vector<std::string> FindURLs(std::string_view text);
[[nodiscard]] std::string AddHeadingNumbers(std::string_view text);
[[nodiscard]] std::string SplitLongParagraphs(std::string_view text);
[[nodiscard]] std::vector<std::string> SplitToOrderedList(std::string_view paragraph);
[[nodiscard]] base::Result<std::string> RestoreRefTokens(std::string_view text, const std::vector<std::string>& tokens);
[[nodiscard]] std::string RestoreURLs(std::string_view text, const std::vector<std::string>& urls);
[[nodiscard]] std::vector<std::string> FindLostURLs(std::string_view text, const std::vector<std::string>& urls);

}  // namespace vostrel::service
