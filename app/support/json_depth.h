#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

// Copying, dumping and comparing a parsed JSON value recurse once per level of nesting. Every text
// that reaches the interface from the core (replies, events, the texts inside them) is checked for
// depth before it is parsed, so whatever is built from it later walks a bounded tree.
namespace vostrel::app {

// Well above anything the core sends (its own readers stop at a lower depth), far below a stack's reach.
inline constexpr int kMaxJsonDepth = 128;

// Whether no array or object in `text` opens more than `limit` levels deep. Brackets inside strings do
// not count; a text that is no JSON at all passes and is left to the parser to refuse.
bool jsonDepthWithin(std::string_view text, int limit = kMaxJsonDepth);

// nlohmann's parse without exceptions, which also answers a discarded value for a text nested deeper
// than the limit.
template <class Json = nlohmann::json>
Json parseBoundedJson(std::string_view text, int limit = kMaxJsonDepth) {
  if (!jsonDepthWithin(text, limit)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

}  // namespace vostrel::app
