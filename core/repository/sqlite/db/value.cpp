/*
 * Converts SQLite values to C++ types and to text, sorts out database errors, and rewrites
 * statements whose arguments contain lists. Functions that look inside a Value branch on its index
 * in the order null, integer, real, text, blob, so a change to the order of the variant's
 * alternatives would break them. Failed conversions share two error builders, one for NULL and one
 * for bad syntax. ExpandLists returns the SQL and its values together, and the two must be used as
 * a pair.
 */
#include "core/repository/sqlite/db/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/floatfmt.h"
#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/repository/errors.h"

namespace vostrel::sqlite {

base::Error DamagedError(std::string message) {
  return ErrDamagedDB(std::move(message)).withCode(std::string(kDamagedCode));
}

// The message has to be searched because the error kind alone does not say which constraint
// failed.
bool IsUniqueViolation(const base::Error& e) {
  if (!e.is(ErrConstraint)) return false;
  const std::string& m = e.message();
  return m.find("UNIQUE constraint failed") != std::string::npos ||
         m.find("PRIMARY KEY constraint failed") != std::string::npos;
}

// Turns an empty result into the repositories' common not-found error; any other error passes
// through unchanged.
base::Error NotFoundIfNoRows(const base::Error& e) {
  return e.is(ErrNoRows) ? repository::ErrNotFound() : e;
}

// NULL, 0, 0.0, an empty text and an empty blob count as zero. The text "0" does not, since only
// its length is looked at.
bool IsZero(const Value& v) {
  switch (v.index()) {
    case 0: return true;
    case 1: return std::get<int64_t>(v) == 0;
    case 2: return std::get<double>(v) == 0;
    case 3: return std::get<std::string>(v).empty();
    default: return std::get<Blob>(v).empty();
  }
}

std::string_view GoTypeName(const Value& v) {
  switch (v.index()) {
    case 0: return "<nil>";
    case 1: return "int64";
    case 2: return "float64";
    case 3: return "string";
    default: return "[]uint8";
  }
}

std::string DebugText(const Value& v) {
  switch (v.index()) {
    case 0: return "NULL";
    case 1: return std::to_string(std::get<int64_t>(v));
    case 2: return base::ShortestFloat(std::get<double>(v));
    case 3: return base::Quote(std::get<std::string>(v));
    default: {
      const Blob& b = std::get<Blob>(v);
      return "x'" + base::HexEncode(b) + "'";
    }
  }
}

// Builds a JSON array of the distinct texts in byte order: b, a, b gives ["a","b"], and no texts
// give []. It writes no escapes, so one text with a quote, a backslash, a control character or a
// byte outside printable ASCII makes it return nothing, and the caller has to encode the set
// another way.
std::optional<std::string> PlainJsonSet(const std::vector<std::string>& texts) {
  size_t size = 2;
  // Views are sorted, not the texts: an export's runs build five sets of
  // five hundred uuids each, and copying them cost more than the sort.
  std::vector<std::string_view> sorted;
  sorted.reserve(texts.size());
  for (const auto& t : texts) {
    for (const char c : t)
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return std::nullopt;
    // Two quotes and a comma per text, on top of the two brackets. Duplicates are counted too, so
    // this is an upper bound and the string is allocated once.
    size += t.size() + 3;
    sorted.emplace_back(t);
  }
  std::sort(sorted.begin(), sorted.end());
  // Removes only neighbouring duplicates, so it depends on the sort before it.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string out;
  out.reserve(size);
  out += '[';
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i) out += ',';
    out += '"';
    out += sorted[i];
    out += '"';
  }
  out += ']';
  return out;
}

bool Binds::hasList() const {
  for (const auto& a : args_)
    if (a.list) return true;
  return false;
}

// Replaces each placeholder bound to a list by one placeholder per element and flattens the values
// in the same order. "id IN ? AND kind = ?" with the list 1, 2 and the value x becomes "id IN
// (?,?) AND kind = ?" with 1, 2, x.
base::Result<ExpandedSql> ExpandLists(std::string_view sql, const Binds& binds) {
  ExpandedSql out;
  const auto& args = binds.args();
  out.values.reserve(args.size());
  // Without lists the SQL stays as it is, so numbered placeholders are allowed here, and the
  // number of arguments is not checked.
  if (!binds.hasList()) {
    out.sql = std::string(sql);
    for (const auto& a : args) out.values.push_back(a.value);
    return out;
  }
  out.sql.reserve(sql.size() + 16);
  size_t argIndex = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    // Quoted text and names are copied whole, so a question mark inside them is not taken for a
    // placeholder. A doubled quote, as in 'it''s', reads as two literals side by side, which
    // copies the same. Without a closing quote the rest of the SQL is copied.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = sql.find(close, i + 1);
      const size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
      out.sql.append(sql.substr(i, stop - i));
      // One before the next unread character, because the loop adds 1.
      i = stop - 1;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // The newline is not part of the copied comment; the next pass copies it as an ordinary
      // character.
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string_view::npos ? sql.size() : end;
      out.sql.append(sql.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string_view::npos ? sql.size() : end + 2;
      out.sql.append(sql.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c != '?') {
      out.sql.push_back(c);
      continue;
    }
    // A number refers to a fixed position, which would shift once a list before it is expanded.
    if (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9')
      return base::Fail(ErrSqlite("sql: numbered placeholders cannot be mixed with IN lists"));
    if (argIndex >= args.size())
      return base::Fail(ErrSqlite(base::Sprintf("sql: expected more than %d arguments", args.size())));
    const auto& a = args[argIndex++];
    if (!a.list) {
      out.sql.push_back('?');
      out.values.push_back(a.value);
      continue;
    }
    // SQL comparison with NULL is not true, so "IN (NULL)" matches no row while the statement
    // stays valid. No value is added, as there is no placeholder left to fill.
    if (a.list->empty()) {
      out.sql.append("(NULL)");
      continue;
    }
    out.sql.push_back('(');
    for (size_t k = 0; k < a.list->size(); ++k) {
      if (k) out.sql.push_back(',');
      out.sql.push_back('?');
      out.values.push_back((*a.list)[k]);
    }
    out.sql.push_back(')');
  }
  // Reached when arguments are left over; too few are caught in the loop.
  if (argIndex != args.size())
    return base::Fail(ErrSqlite(base::Sprintf("sql: expected %d arguments, got %d", argIndex, args.size())));
  return out;
}

namespace {

base::Error NullInto(std::string_view type) {
  return ErrConversion(base::Sprintf("converting NULL to %s is unsupported", type));
}

base::Error BadSyntax(const Value& v, std::string_view type) {
  return ErrConversion(
      base::Sprintf("converting driver.Value type %s (%s) to a %s: invalid syntax", GoTypeName(v), DebugText(v), type));
}

// Accepts decimal digits with an optional minus sign and nothing else: "-7" passes, while "+7", "
// 7", "7x" and numbers beyond 64 bits fail.
bool ParseInt(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

base::Status ConvertInto(const Value& v, int64_t& out) {
  switch (v.index()) {
    case 0: return base::Fail(NullInto("int64"));
    case 1: out = std::get<int64_t>(v); return {};
    case 2: {
      const double d = std::get<double>(v);
      // Takes whole numbers only: 3.0 becomes 3, 3.5 fails. The limit lies just below 2^63 (about
      // 9.223e18), so the cast cannot overflow. Infinity equals its own truncation and needs the
      // separate test.
      if (std::trunc(d) != d || !std::isfinite(d) || std::fabs(d) > 9.2e18) return base::Fail(BadSyntax(v, "int64"));
      out = static_cast<int64_t>(d);
      return {};
    }
    case 3:
      if (!ParseInt(std::get<std::string>(v), out)) return base::Fail(BadSyntax(v, "int64"));
      return {};
    default: {
      const Blob& b = std::get<Blob>(v);
      if (!ParseInt(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), out))
        return base::Fail(BadSyntax(v, "int64"));
      return {};
    }
  }
}

base::Status ConvertInto(const Value& v, double& out) {
  switch (v.index()) {
    case 0: return base::Fail(NullInto("float64"));
    case 1: out = static_cast<double>(std::get<int64_t>(v)); return {};
    case 2: out = std::get<double>(v); return {};
    default: {
      std::string s;
      if (v.index() == 3)
        s = std::get<std::string>(v);
      else
        s.assign(std::get<Blob>(v).begin(), std::get<Blob>(v).end());
      char* end = nullptr;
      // The target is written before the check, so it must not be used after a failure. An empty
      // text needs its own test, because there the end pointer equals the end of the text although
      // nothing was read.
      out = std::strtod(s.c_str(), &end);
      if (s.empty() || end != s.c_str() + s.size()) return base::Fail(BadSyntax(v, "float64"));
      return {};
    }
  }
}

// Any number other than 0 is true, but text must be one of the listed spellings: the integer 2
// converts to true, the text "2" fails.
base::Status ConvertInto(const Value& v, bool& out) {
  switch (v.index()) {
    case 0: return base::Fail(NullInto("bool"));
    case 1: out = std::get<int64_t>(v) != 0; return {};
    case 2: out = std::get<double>(v) != 0; return {};
    default: {
      std::string s;
      if (v.index() == 3)
        s = std::get<std::string>(v);
      else
        s.assign(std::get<Blob>(v).begin(), std::get<Blob>(v).end());
      if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
        out = true;
        return {};
      }
      if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
        out = false;
        return {};
      }
      return base::Fail(BadSyntax(v, "bool"));
    }
  }
}

base::Status ConvertInto(const Value& v, std::string& out) {
  switch (v.index()) {
    case 0: return base::Fail(NullInto("string"));
    case 1: out = std::to_string(std::get<int64_t>(v)); return {};
    case 2: out = base::FormatFloat(std::get<double>(v), 'g', -1, 64); return {};
    case 3: out = std::get<std::string>(v); return {};
    default: out.assign(std::get<Blob>(v).begin(), std::get<Blob>(v).end()); return {};
  }
}

// The only overload that accepts NULL; it gives an empty blob, which the caller cannot tell from a
// stored empty one.
base::Status ConvertInto(const Value& v, Blob& out) {
  switch (v.index()) {
    case 0: out.clear(); return {};
    case 1:
    case 2: {
      std::string s;
      // Numbers go through their text form, so the integer 42 becomes the two bytes "42" and not
      // its binary value.
      auto st = ConvertInto(v, s);
      out.assign(s.begin(), s.end());
      return st;
    }
    case 3: out.assign(std::get<std::string>(v).begin(), std::get<std::string>(v).end()); return {};
    default: out = std::get<Blob>(v); return {};
  }
}

}  // namespace vostrel::sqlite
