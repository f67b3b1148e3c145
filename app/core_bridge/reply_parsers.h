#pragma once

#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/json_reader.h"

// Reply parsers shared by the area facades. A parser throws on a reply that does not fit;
// CoreService::runParser turns that into a parse error.
namespace vostrel::app {

// The data must be an object, decoded with T::fromJson.
template <class T>
Parser<T> objectReply(const char* what) {
  return [what](const json& data) -> Result<T> { return T::fromJson(requireObject(data, what)); };
}

// Null gives an empty list; otherwise every element must be an object.
template <class T>
Parser<std::vector<T>> listReply(const char* what) {
  return [what](const json& data) -> Result<std::vector<T>> { return decodeList<T>(data, what); };
}

// The data must be a list of objects (null fails).
template <class T>
Parser<std::vector<T>> strictListReply(const char* what) {
  return [what](const json& data) -> Result<std::vector<T>> { return decodeList<T>(requireList(data, what), what); };
}

// The data is not read.
inline Parser<Unit> ignoreReply() {
  return [](const json&) -> Result<Unit> { return Unit{}; };
}

// Null gives an empty list; otherwise every element must be a text.
std::vector<std::string> textList(const json& data, const char* what);

// The "updated" of a data object, a number truncated, 0 when absent or null.
std::int64_t updatedCount(const json& data, const char* what);

}  // namespace vostrel::app
