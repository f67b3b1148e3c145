/*
 * Reads typed values out of a JSON object and reports a wrong type as JsonDecodeError. Lookups go
 * through find; the OrNull readers separate a missing value from a mistyped one, and the
 * defaulting and required readers are mostly built on them. Numbers read as integers all pass
 * through one truncating conversion that caps instead of overflowing.
 */
#include "app/models/json_reader.h"

#include <cmath>
#include <limits>

#include "app/support/json_dates.h"

namespace vostrel::app {
namespace {

std::string where(const char* model, const std::string& key) {
  return std::string(model) + "." + key;
}

std::int64_t truncated(const json& v) {
  if (v.is_number_integer()) {
    // Checked before the signed read, which would wrap: 18446744073709551615 would become -1.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
    return v.get<std::int64_t>();
  }
  double d = v.get<double>();
  if (std::isnan(d)) return 0;
  // Casting a double outside the int64 range is undefined, so large values are capped first. The
  // bound sits a little below 2^63, about 9.223e18, so doubles between the two are capped as well.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(std::trunc(d));
}

bool isZeroTime(const QDateTime& t) {
  // The comparison needs UTC: in another zone the same instant shows a different clock time and
  // perhaps another day.
  QDateTime utc = t.toUTC();
  return utc.date() == QDate(1, 1, 1) && utc.time() == QTime(0, 0);
}

}  // namespace

const json& requireObject(const json& value, const char* what) {
  if (!value.is_object()) {
    throw JsonDecodeError(std::string(what) + ": expected Map, got " + jsonTypeName(value));
  }
  return value;
}

const json& requireList(const json& value, const char* what) {
  if (!value.is_array()) {
    throw JsonDecodeError(std::string(what) + ": expected List, got " + jsonTypeName(value));
  }
  return value;
}

std::string textValue(const json& value, const std::string& key) {
  if (!value.is_string()) throw JsonDecodeError(key + ": expected String, got " + jsonTypeName(value));
  return value.get<std::string>();
}

std::int64_t numberValue(const json& value, const std::string& key) {
  if (!value.is_number()) throw JsonDecodeError(key + ": expected num, got " + jsonTypeName(value));
  return truncated(value);
}

double realValue(const json& value, const std::string& key) {
  if (!value.is_number()) throw JsonDecodeError(key + ": expected num, got " + jsonTypeName(value));
  return value.get<double>();
}

// The check runs before map_ is bound. The reader keeps a reference to the map and the model
// pointer, so both must outlive it.
JsonReader::JsonReader(const json& map, const char* model) : map_(requireObject(map, model)), model_(model) {}

const json* JsonReader::find(const char* key) const {
  auto it = map_.find(key);
  // nullptr means only that the key is absent; a JSON null gives a valid pointer, which is why
  // callers test is_null too.
  return it == map_.end() ? nullptr : &*it;
}

bool JsonReader::has(const char* key) const {
  return find(key) != nullptr;
}

bool JsonReader::missing(const char* key) const {
  const json* v = find(key);
  return !v || v->is_null();
}

void JsonReader::fail(const char* key, const std::string& expected) const {
  const json* v = find(key);
  // An absent key is reported as Null: a comment without an id gives "TaskComment.id: expected
  // String, got Null".
  throw JsonDecodeError(where(model_, key) + ": expected " + expected + ", got " +
                        (v ? jsonTypeName(*v) : std::string("Null")));
}

std::string JsonReader::text(const char* key, const std::string& fallback) const {
  return textOrNull(key).value_or(fallback);
}

std::optional<std::string> JsonReader::textOrNull(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) fail(key, "String");
  return v->get<std::string>();
}

std::string JsonReader::requiredText(const char* key) const {
  auto t = textOrNull(key);
  // An empty text passes; a wrong type has already failed in textOrNull.
  if (!t) fail(key, "String");
  return *t;
}

std::int64_t JsonReader::number(const char* key, std::int64_t fallback) const {
  return numberOrNull(key).value_or(fallback);
}

std::optional<std::int64_t> JsonReader::numberOrNull(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) fail(key, "num");
  return truncated(*v);
}

std::int64_t JsonReader::requiredNumber(const char* key) const {
  auto n = numberOrNull(key);
  if (!n) fail(key, "num");
  return *n;
}

std::int64_t JsonReader::integer(const char* key) const {
  const json* v = find(key);
  // A real fails even when whole, such as 1.0, so truncated only has large unsigned values left to
  // cap.
  if (!v || !v->is_number_integer()) fail(key, "int");
  return truncated(*v);
}

std::int64_t JsonReader::integer(const char* key, std::int64_t fallback) const {
  const json* v = find(key);
  if (!v || v->is_null()) return fallback;
  return integer(key);
}

std::int64_t JsonReader::lenientInteger(const char* key, std::int64_t fallback) const {
  const json* v = find(key);
  // A wrong type does not throw here: 1.9 gives 1, and "5" gives the fallback.
  return v && v->is_number() ? truncated(*v) : fallback;
}

double JsonReader::real(const char* key, double fallback) const {
  return realOrNull(key).value_or(fallback);
}

std::optional<double> JsonReader::realOrNull(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) fail(key, "num");
  return v->get<double>();
}

bool JsonReader::boolean(const char* key, bool fallback) const {
  return booleanOrNull(key).value_or(fallback);
}

std::optional<bool> JsonReader::booleanOrNull(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) fail(key, "bool");
  return v->get<bool>();
}

bool JsonReader::flagFromNumber(const char* key) const {
  // 1.9 counts as true because it truncates to 1; a text still throws in numberOrNull.
  return number(key, 0) == 1;
}

bool JsonReader::boolOrFlag(const char* key) const {
  const json* v = find(key);
  if (v && v->is_boolean()) return v->get<bool>();
  return flagFromNumber(key);
}

std::optional<QDateTime> JsonReader::optionalDate(const char* key) const {
  const json* v = find(key);
  if (!v) return std::nullopt;
  auto d = parseJsonDate(*v);
  // Only a text is tested for the zero time; a number that gives the same instant is kept.
  if (d && v->is_string() && isZeroTime(*d)) return std::nullopt;
  return d;
}

QDateTime JsonReader::requiredDate(const char* key) const {
  static const json null;
  const json* v = find(key);
  try {
    // An absent key is passed on as null, so the date parser raises the error in both cases.
    return parseJsonDateRequired(v ? *v : null);
  } catch (const std::exception& e) {
    // Any std::exception from the parser becomes JsonDecodeError, so callers have one type to
    // catch. The message is passed on without the model and key added.
    throw JsonDecodeError(e.what());
  }
}

std::vector<std::string> JsonReader::texts(const char* key) const {
  std::vector<std::string> out;
  if (const json* list = listOrNull(key)) {
    out.reserve(list->size());
    // One element that is not a text, null included, fails the whole list, and the error names the
    // list, not the index.
    for (const auto& e : *list) out.push_back(textValue(e, where(model_, key)));
  }
  return out;
}

const json* JsonReader::objectOrNull(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_object()) fail(key, "Map");
  return v;
}

const json* JsonReader::listOrNull(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_array()) fail(key, "List");
  return v;
}

std::string isoLocalText(const QDateTime& t) {
  // Converted to the app zone first, because the text carries no offset.
  return inAppZone(t).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

}  // namespace vostrel::app
