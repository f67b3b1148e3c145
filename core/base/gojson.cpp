/*
 * Turns a JSON value into text by walking it depth first and appending each piece to one string.
 * Both GoJson overloads start Write at depth 0, and Write calls itself for children with depth +
 * 1. Keys and string values go through AppendGoJsonString, which decides what to escape. ValidUtf8
 * stands apart: it repairs raw text without quoting or escaping it.
 */
#include "core/base/gojson.h"

#include <unicode/utf8.h>

#include "core/base/floatfmt.h"

namespace vostrel::base {
namespace {

template <class J>
void Write(std::string& out, const J& v, const GoJsonOptions& opt, int depth) {
  // With a two-space indent, the 1 in {"a":[1]} is written at depth 2, so four spaces precede it.
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(opt.prefix);
    for (int i = 0; i < d; ++i) out.append(opt.indent);
  };
  // A prefix alone is enough to break lines; the indent may then be empty.
  const bool pretty = !opt.indent.empty() || !opt.prefix.empty();
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: out += JsonFloat(v.template get<double>()); break;
    case nlohmann::json::value_t::string:
      AppendGoJsonString(out, v.template get_ref<const std::string&>(), opt.escapeHtml);
      break;
    case nlohmann::json::value_t::binary: out += "null"; break;
    case nlohmann::json::value_t::array: {
      // Leaving early keeps an empty container on one line even when indenting.
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(depth + 1);
        Write(out, e, opt, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(depth + 1);
        AppendGoJsonString(out, it.key(), opt.escapeHtml);
        out += pretty ? ": " : ":";
        Write(out, it.value(), opt, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

void AppendGoJsonString(std::string& out, std::string_view s, bool escapeHtml) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Text that needs no escape is copied in runs, not character by character.
  const int32_t len = static_cast<int32_t>(s.size());
  // Start of the text not yet copied to out. For a"b the quote at 1 flushes a and moves run to 2;
  // the append after the loop adds b.
  int32_t run = 0;
  for (int32_t i = 0; i < len;) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && !(escapeHtml && (b == '<' || b == '>' || b == '&'))) {
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    // Valid non-ASCII text stays in the run. The two line separators are escaped even with
    // escapeHtml off, and a malformed sequence gives c < 0, so it goes on as well.
    if (c >= 0x80 && c != 0x2028 && c != 0x2029) continue;
    out.append(s.data() + run, static_cast<size_t>(start - run));
    run = i;
    if (c < 0) {
      out += "\\ufffd";
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x80) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    }
  }
  out.append(s.data() + run, static_cast<size_t>(len - run));
  out.push_back('"');
}

// Members follow the value's own iteration: insertion order here, sorted keys in the json
// overload.
std::string GoJson(const nlohmann::ordered_json& v, const GoJsonOptions& opt) {
  std::string out;
  Write(out, v, opt, 0);
  return out;
}

std::string GoJson(const nlohmann::json& v, const GoJsonOptions& opt) {
  std::string out;
  Write(out, v, opt, 0);
  return out;
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (int32_t i = 0, len = static_cast<int32_t>(s.size()); i < len;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    // A malformed sequence yields one replacement of three bytes, so a lone bad byte makes the
    // result longer than the input.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace vostrel::base
