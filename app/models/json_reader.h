#pragma once

#include <QDateTime>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The reading rules every client model follows, in one place. A value of the wrong JSON type
// throws JsonDecodeError; no reply value is ever read with get<> directly, which would silently
// turn 1.5 into 1 or a text into an exception of its own kind.
namespace vostrel::app {

using json = nlohmann::json;

class JsonDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws JsonDecodeError unless `value` is an object.
const json& requireObject(const json& value, const char* what);
// Throws unless `value` is a list (null is not a list).
const json& requireList(const json& value, const char* what);

// Element readers for bare values (list elements, reply data).
std::string textValue(const json& value, const std::string& key);
// Any number truncated toward zero.
std::int64_t numberValue(const json& value, const std::string& key);
double realValue(const json& value, const std::string& key);

class JsonReader {
 public:
  // Throws unless `map` is an object.
  JsonReader(const json& map, const char* model);

  const json& raw() const { return map_; }
  bool has(const char* key) const;
  // Absent and null both count as missing.
  bool missing(const char* key) const;

  // Text or null; the default when absent or null.
  std::string text(const char* key, const std::string& fallback = "") const;
  std::optional<std::string> textOrNull(const char* key) const;
  // A text that must be there.
  std::string requiredText(const char* key) const;

  // Any number, truncated toward zero; the default when absent or null.
  std::int64_t number(const char* key, std::int64_t fallback = 0) const;
  std::int64_t requiredNumber(const char* key) const;
  std::optional<std::int64_t> numberOrNull(const char* key) const;
  // Only a JSON integer will do (1.5 fails).
  std::int64_t integer(const char* key) const;
  std::int64_t integer(const char* key, std::int64_t fallback) const;
  // Any number, truncated; anything else (a text, a boolean, null) gives the default.
  std::int64_t lenientInteger(const char* key, std::int64_t fallback = 0) const;
  double real(const char* key, double fallback = 0.0) const;
  std::optional<double> realOrNull(const char* key) const;

  // Boolean or null; the default when absent or null.
  bool boolean(const char* key, bool fallback = false) const;
  std::optional<bool> booleanOrNull(const char* key) const;
  // True exactly when the number, truncated, is 1 (null or absent: false).
  bool flagFromNumber(const char* key) const;
  // A boolean as sent, else a flag from a number.
  bool boolOrFlag(const char* key) const;

  // Optional date: none for null, absent, a real, a boolean, an unparsable text or the zero time
  // (year 1, which single-task replies send for an unset date).
  std::optional<QDateTime> optionalDate(const char* key) const;
  // Required date: throws for absent, null or any other type, and for an unparsable text.
  QDateTime requiredDate(const char* key) const;

  // A list of texts; each element must be a text. Empty when absent or null.
  std::vector<std::string> texts(const char* key) const;
  // The value that must be an object, or none when absent or null.
  const json* objectOrNull(const char* key) const;
  // The list under key, or null when absent or null; throws for another type.
  const json* listOrNull(const char* key) const;

  // Each element must be an object and is decoded with T::fromJson. Empty when absent or null.
  template <class T>
  std::vector<T> objects(const char* key) const {
    std::vector<T> out;
    if (const json* list = listOrNull(key)) {
      out.reserve(list->size());
      for (const auto& e : *list) out.push_back(T::fromJson(requireObject(e, key)));
    }
    return out;
  }
  // The object elements decoded with T::fromJson; other elements are skipped.
  template <class T>
  std::vector<T> objectsSkipping(const char* key) const {
    std::vector<T> out;
    if (const json* list = listOrNull(key)) {
      for (const auto& e : *list) {
        if (e.is_object()) out.push_back(T::fromJson(e));
      }
    }
    return out;
  }

  [[noreturn]] void fail(const char* key, const std::string& expected) const;

 private:
  const json* find(const char* key) const;
  const json& map_;
  const char* model_;
};

// Decodes every element of a list reply as T; null data gives an empty list.
template <class T>
std::vector<T> decodeList(const json& data, const char* what) {
  std::vector<T> out;
  if (data.is_null()) return out;
  requireList(data, what);
  out.reserve(data.size());
  for (const auto& e : data) out.push_back(T::fromJson(requireObject(e, what)));
  return out;
}

// A local date-time as ISO 8601 text without a zone, with milliseconds: 2025-03-07T14:05:09.000
std::string isoLocalText(const QDateTime& t);

}  // namespace vostrel::app
