/*
 * Parses JSON5 by recursive descent straight into an nlohmann value, in one template that serves
 * both the sorted and the ordered type. Run first checks the size and the UTF-8 of the whole text,
 * which the later steps rely on, then reads one value and refuses anything but white space and
 * comments after it. The parse methods share the position pos_ and the error err_: they return
 * false once Fail has recorded a message, and their callers pass that false straight up. Numbers
 * keep integer precision where 64 bits allow and otherwise become doubles.
 */
#include "core/cliconfig/json5.h"

#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "core/base/gofmt.h"

namespace vostrel::cliconfig {
namespace {

// U8_NEXT also yields a negative value for broken UTF-8. Since CheckUtf8 runs before parsing, a
// negative value then means the end of the text.
constexpr int32_t kEnd = -1;

bool IsLineTerminator(int32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// Not the same set as base::IsSpace: U+FEFF is included, so a leading byte order mark is skipped,
// and U+0085 is not.
bool IsSpace(int32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

bool IsDigit(int32_t c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for kEnd too, so a run of digits stops at the end of the text without a separate check.
int HexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ECMAScript 5.1 IdentifierStart and IdentifierPart (escapes handled by the caller).
bool IsIdStart(int32_t c) {
  // Answers for ASCII without a Unicode lookup, and also gives false for the negative kEnd.
  if (c < 0x80) return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_LETTER_NUMBER: return true;
    default: return false;
  }
}

bool IsIdPart(int32_t c) {
  if (IsIdStart(c) || IsDigit(c)) return true;
  if (c < 0x80) return false;
  // The zero-width non-joiner and joiner may appear inside a name but not begin it.
  if (c == 0x200C || c == 0x200D) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION: return true;
    default: return false;
  }
}

// Appends nothing if `c` is a surrogate or beyond U+10FFFF.
void AppendUtf8(std::string& out, int32_t c) {
  char buf[4];
  int32_t n = 0;
  UBool bad = false;
  U8_APPEND(buf, n, 4, c, bad);
  if (!bad) out.append(buf, static_cast<size_t>(n));
}

std::string Describe(int32_t c) {
  return base::Sprintf("%q", c);
}

// Text to double independent of the process locale; overflow gives an
// infinity and underflow zero, as JavaScript reads such literals.
double ToDouble(std::string_view digits) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars leaves `v` unchanged when the value is out of range, so cases such as 1e999 go on
  // to strtod_l, which gives infinity there.
  if (ec == std::errc() && ptr == digits.data() + digits.size()) return v;
  // Created once on first use and kept for the life of the process.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // strtod_l needs a terminating null, which a view into the larger text does not have.
  std::string copy(digits);
  return strtod_l(copy.c_str(), nullptr, cLocale);
}

// A parser for one text and one call of Run. The text must outlive it, while the resulting value
// holds its own copies of the strings.
template <class J>
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  base::Result<J> Run() {
    // The ICU macros index with int32_t, so a larger text could not be addressed.
    if (s_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      return base::Fail(ErrJson5Syntax("input too large"));
    if (!CheckUtf8()) return base::Fail(*err_);
    J value;
    if (!ParseValue(value, 0)) return base::Fail(*err_);
    if (!SkipSpace()) return base::Fail(*err_);
    // Catches leftovers such as the second value in "1 2".
    if (pos_ < s_.size()) {
      Fail(pos_, Describe(Peek()) + " after the top-level value");
      return base::Fail(*err_);
    }
    return value;
  }

 private:
  // The code point at `at` (kEnd past the end); `len` gets its byte length.
  int32_t At(size_t at, int32_t* len = nullptr) const {
    if (at >= s_.size()) {
      if (len) *len = 0;
      return kEnd;
    }
    // `at` must be the start of a character; from inside one, the result would be negative and
    // look like the end.
    int32_t i = static_cast<int32_t>(at);
    int32_t c;
    U8_NEXT(s_.data(), i, static_cast<int32_t>(s_.size()), c);
    if (len) *len = i - static_cast<int32_t>(at);
    return c;
  }
  int32_t Peek() const { return At(pos_); }
  int32_t PeekNext() const {
    int32_t len = 0;
    At(pos_, &len);
    return At(pos_ + static_cast<size_t>(len));
  }
  // At the end the length is 0 and the position stays put, so loops that call this must test for
  // kEnd or for a character class that excludes it.
  void Advance() {
    int32_t len = 0;
    At(pos_, &len);
    pos_ += static_cast<size_t>(len);
  }

  bool Fail(size_t at, const std::string& what) {
    // Keeps the first error. The false result lets callers write "return Fail(...)".
    if (err_) return false;
    int line = 1;
    int column = 1;
    // Line and column are counted from the start of the text here, so successful parsing carries
    // no cost for them. Columns count code points, not bytes.
    for (size_t i = 0; i < at && i < s_.size();) {
      int32_t len = 0;
      int32_t c = At(i, &len);
      i += static_cast<size_t>(len);
      if (c == '\r' && i < at && At(i) == '\n') ++i;
      if (IsLineTerminator(c)) {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    err_ = ErrJson5Syntax(base::Sprintf("line %d, column %d: %s", line, column, what));
    return false;
  }

  // Decodes the whole text once. The scan stops at the first broken byte, so everything Fail walks
  // over to find the line is well formed.
  bool CheckUtf8() {
    for (size_t i = 0; i < s_.size();) {
      int32_t len = 0;
      if (At(i, &len) < 0)
        return Fail(i, base::Sprintf("invalid UTF-8 byte 0x%02X", static_cast<unsigned>(static_cast<uint8_t>(s_[i]))));
      i += static_cast<size_t>(len);
    }
    return true;
  }

  // Fails on an unterminated comment alone. A single "/" is left in place for the caller to report
  // as unexpected.
  bool SkipSpace() {
    for (;;) {
      int32_t c = Peek();
      if (IsSpace(c)) {
        Advance();
      } else if (c == '/' && PeekNext() == '/') {
        while (Peek() != kEnd && !IsLineTerminator(Peek())) Advance();
      } else if (c == '/' && PeekNext() == '*') {
        size_t start = pos_;
        size_t close = s_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return Fail(start, "unterminated comment");
        pos_ = close + 2;
      } else {
        return true;
      }
    }
  }

  // `depth` is the number of objects and arrays already open around this value.
  bool ParseValue(J& out, int depth) {
    if (!SkipSpace()) return false;
    int32_t c = Peek();
    if (c == kEnd) return Fail(pos_, "unexpected end of input, expected a value");
    if (c == '{') return ParseObject(out, depth);
    if (c == '[') return ParseArray(out, depth);
    if (c == '"' || c == '\'') {
      std::string s;
      if (!ParseString(s)) return false;
      out = J(std::move(s));
      return true;
    }
    // A leading "." is accepted here, so ".5" is a number; a lone "." is refused in ParseNumber.
    if (IsDigit(c) || c == '-' || c == '+' || c == '.') return ParseNumber(out);
    if (IsIdStart(c)) {
      size_t start = pos_;
      // Takes the whole run of letters, so "nullx" is reported as one unknown word instead of null
      // followed by a stray x. Unsigned Infinity and NaN are read here, signed ones in
      // ParseNumber.
      std::string_view word = Word();
      if (word == "true")
        out = J(true);
      else if (word == "false")
        out = J(false);
      else if (word == "null")
        out = J(nullptr);
      else if (word == "Infinity")
        out = J(std::numeric_limits<double>::infinity());
      else if (word == "NaN")
        out = J(std::numeric_limits<double>::quiet_NaN());
      else
        return Fail(start, base::Sprintf("unexpected word %q, expected a value", word));
      return true;
    }
    return Fail(pos_, Describe(c) + ", expected a value");
  }

  // A run of identifier characters (no escapes): the literal words.
  std::string_view Word() {
    // Returns an empty view and does not move if the current character cannot be part of a name.
    size_t start = pos_;
    while (IsIdPart(Peek())) Advance();
    return s_.substr(start, pos_ - start);
  }

  bool Open(int depth) {
    // Bounds the recursion, so deeply nested input ends in an error rather than a stack overflow.
    // The top-level container has depth 0, which allows exactly kJson5MaxDepth levels.
    if (depth >= kJson5MaxDepth) return Fail(pos_, base::Sprintf("nesting deeper than %d levels", kJson5MaxDepth));
    Advance();
    return true;
  }

  bool ParseObject(J& out, int depth) {
    if (!Open(depth)) return false;
    out = J::object();
    for (;;) {
      if (!SkipSpace()) return false;
      int32_t c = Peek();
      // Reached for an empty object and after a trailing comma, so {a: 1,} is accepted, while {,}
      // fails below because a comma is no key.
      if (c == '}') {
        Advance();
        return true;
      }
      std::string key;
      if (c == '"' || c == '\'') {
        if (!ParseString(key)) return false;
      } else if (IsIdStart(c) || c == '\\') {
        if (!ParseIdentifier(key)) return false;
      } else if (c == kEnd) {
        return Fail(pos_, "unexpected end of input in object, expected a key or '}'");
      } else {
        return Fail(pos_, Describe(c) + ", expected a key or '}'");
      }
      if (!SkipSpace()) return false;
      c = Peek();
      if (c != ':') {
        if (c == kEnd) return Fail(pos_, base::Sprintf("unexpected end of input, expected ':' after key %q", key));
        return Fail(pos_, base::Sprintf("%s, expected ':' after key %q", Describe(c), key));
      }
      Advance();
      J value;
      if (!ParseValue(value, depth + 1)) return false;
      // A repeated key overwrites the earlier value. In the ordered type it keeps its first place.
      out[key] = std::move(value);
      if (!SkipSpace()) return false;
      c = Peek();
      if (c == ',') {
        Advance();
      } else if (c == '}') {
        Advance();
        return true;
      } else if (c == kEnd) {
        return Fail(pos_, "unexpected end of input in object, expected ',' or '}'");
      } else {
        return Fail(pos_, Describe(c) + ", expected ',' or '}'");
      }
    }
  }

  bool ParseArray(J& out, int depth) {
    if (!Open(depth)) return false;
    out = J::array();
    for (;;) {
      if (!SkipSpace()) return false;
      int32_t c = Peek();
      // Accepts an empty array as well as one trailing comma.
      if (c == ']') {
        Advance();
        return true;
      }
      // Arrays have no holes: [1,,2] and [,] are refused, though [1,] is not.
      if (c == ',') return Fail(pos_, "',' without a value before it");
      J value;
      if (!ParseValue(value, depth + 1)) return false;
      out.push_back(std::move(value));
      if (!SkipSpace()) return false;
      c = Peek();
      if (c == ',') {
        Advance();
      } else if (c == ']') {
        Advance();
        return true;
      } else if (c == kEnd) {
        return Fail(pos_, "unexpected end of input in array, expected ',' or ']'");
      } else {
        return Fail(pos_, Describe(c) + ", expected ',' or ']'");
      }
    }
  }

  // `n` hex digits at the current position, or nothing (position unchanged).
  std::optional<int32_t> Hex(int n) {
    int32_t v = 0;
    for (int i = 0; i < n; ++i) {
      // Hex digits are one byte each, so the digit number doubles as a byte offset; the loop
      // leaves at the first other character.
      int h = HexValue(At(pos_ + static_cast<size_t>(i)));
      if (h < 0) return std::nullopt;
      v = v * 16 + h;
    }
    // Moves once all the digits have been read, so a failed attempt leaves the position alone.
    pos_ += static_cast<size_t>(n);
    return v;
  }

  // \uXXXX with a following low surrogate joined to its high one; `escape`
  // is where the backslash stands, the position is just past the "u".
  bool UnicodeEscape(size_t escape, int32_t& out) {
    auto u = Hex(4);
    if (!u) return Fail(escape, "invalid \\u escape, expected four hex digits");
    // A low surrogate can only follow a high one, which the branch below consumes as a pair.
    if (*u >= 0xDC00 && *u <= 0xDFFF) return Fail(escape, base::Sprintf("lone surrogate \\u%04X", *u));
    if (*u >= 0xD800 && *u <= 0xDBFF) {
      if (Peek() == '\\' && PeekNext() == 'u') {
        size_t save = pos_;
        pos_ += 2;
        auto low = Hex(4);
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
          out = 0x10000 + ((*u - 0xD800) << 10) + (*low - 0xDC00);
          return true;
        }
        pos_ = save;
      }
      return Fail(escape, base::Sprintf("lone surrogate \\u%04X", *u));
    }
    out = *u;
    return true;
  }

  bool ParseString(std::string& out) {
    // Kept so that an unterminated string is reported at its opening quote, not at the end of the
    // text.
    const size_t start = pos_;
    const int32_t quote = Peek();
    Advance();
    for (;;) {
      int32_t len = 0;
      int32_t c = At(pos_, &len);
      if (c == kEnd) return Fail(start, "unterminated string");
      // The other kind of quote is ordinary text, so "it's" needs no escape.
      if (c == quote) {
        Advance();
        return true;
      }
      // Only CR and LF are refused; U+2028 and U+2029 may stand unescaped in a string.
      if (c == '\n' || c == '\r')
        return Fail(pos_, "line break in string (write \\n, or end the line with a backslash to continue it)");
      if (c != '\\') {
        out.append(s_.substr(pos_, static_cast<size_t>(len)));
        pos_ += static_cast<size_t>(len);
        continue;
      }
      const size_t escape = pos_;
      Advance();
      int32_t e = Peek();
      if (e == kEnd) return Fail(start, "unterminated string");
      Advance();
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'v': out.push_back('\v'); break;
        case '0':
          // \0 is the null character, but a digit after it would make it look like an octal escape
          // such as \012.
          if (IsDigit(Peek())) return Fail(escape, "octal escapes are not allowed");
          out.push_back('\0');
          break;
        case 'x': {
          auto v = Hex(2);
          if (!v) return Fail(escape, "invalid \\x escape, expected two hex digits");
          // The two digits name a code point, not a raw byte: \xE9 is appended as C3 A9, so the
          // string stays valid UTF-8.
          AppendUtf8(out, *v);
          break;
        }
        case 'u': {
          int32_t v = 0;
          if (!UnicodeEscape(escape, v)) return false;
          AppendUtf8(out, v);
          break;
        }
        // A backslash before a line break continues the string and adds nothing to it. CR LF
        // counts as one break, so its LF is skipped too.
        case '\r':
          if (Peek() == '\n') Advance();
          break;
        case '\n':
        case 0x2028:
        case 0x2029: break;
        default:
          // The digits 1 to 9 arrive here, as 0 has its own case. Other characters stand for
          // themselves, which covers escaped quotes, slashes and backslashes.
          if (IsDigit(e)) return Fail(escape, base::Sprintf("invalid escape \\%c (octal escapes are not allowed)", e));
          AppendUtf8(out, e);
      }
    }
  }

  // The caller has seen a valid first character or a backslash, so success means a key that is not
  // empty.
  bool ParseIdentifier(std::string& out) {
    bool first = true;
    for (;;) {
      int32_t c = Peek();
      if (c == '\\') {
        size_t escape = pos_;
        Advance();
        if (Peek() != 'u') return Fail(escape, "invalid escape in key, only \\uXXXX is allowed");
        Advance();
        int32_t v = 0;
        if (!UnicodeEscape(escape, v)) return false;
        if (!(first ? IsIdStart(v) : IsIdPart(v)))
          return Fail(escape, base::Sprintf("escaped character %q cannot appear in an unquoted key", v));
        AppendUtf8(out, v);
      } else if (first ? IsIdStart(c) : IsIdPart(c)) {
        int32_t len = 0;
        At(pos_, &len);
        out.append(s_.substr(pos_, static_cast<size_t>(len)));
        pos_ += static_cast<size_t>(len);
      } else {
        return true;
      }
      first = false;
    }
  }

  bool ParseNumber(J& out) {
    const size_t start = pos_;
    bool negative = false;
    if (Peek() == '+' || Peek() == '-') {
      negative = Peek() == '-';
      Advance();
    }
    // Reads pos_ when called, so the message quotes the sign and whatever has been consumed by
    // then.
    auto token = [&] { return s_.substr(start, pos_ - start); };
    auto invalid = [&] { return Fail(start, base::Sprintf("invalid number %q", token())); };
    const double sign = negative ? -1.0 : 1.0;

    // Reached after a sign alone, since ParseValue treats an unsigned word itself. The sign of NaN
    // is dropped.
    if (Peek() == 'I' || Peek() == 'N') {
      std::string_view word = Word();
      if (word == "Infinity")
        out = J(sign * std::numeric_limits<double>::infinity());
      else if (word == "NaN")
        out = J(std::numeric_limits<double>::quiet_NaN());
      else
        return invalid();
      return true;
    }

    if (Peek() == '0' && (PeekNext() == 'x' || PeekNext() == 'X')) {
      pos_ += 2;
      uint64_t u = 0;
      double d = 0;
      bool big = false;
      size_t digits = 0;
      for (int h; (h = HexValue(Peek())) >= 0; Advance(), ++digits) {
        // Above this limit one more digit would overflow 64 bits, so the count goes on in a
        // double. For 0x10000000000000000, u is 2^60 after 16 digits, and the last step gives
        // 2^64. 0xFFFFFFFFFFFFFFFF stays exact.
        if (!big && u > (std::numeric_limits<uint64_t>::max() >> 4)) {
          big = true;
          d = static_cast<double>(u);
        }
        if (big)
          d = d * 16 + h;
        else
          u = u * 16 + static_cast<uint64_t>(h);
      }
      if (digits == 0) {
        // Consumes the letters that follow, so the message shows "0xg" and not just "0x".
        Word();
        return invalid();
      }
      if (!CheckNumberEnd(start)) return false;
      if (big)
        out = J(sign * d);
      else
        SetInteger(out, u, negative, [&] { return sign * static_cast<double>(u); });
      return true;
    }

    const size_t intStart = pos_;
    while (IsDigit(Peek())) Advance();
    const size_t intDigits = pos_ - intStart;
    size_t fracDigits = 0;
    bool isFloat = false;
    if (Peek() == '.') {
      isFloat = true;
      Advance();
      const size_t fracStart = pos_;
      while (IsDigit(Peek())) Advance();
      fracDigits = pos_ - fracStart;
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "-" do
    // not.
    if (intDigits == 0 && fracDigits == 0) return invalid();
    // "012" is refused; "0" and "0.5" have a single integer digit and pass.
    if (intDigits > 1 && s_[intStart] == '0')
      return Fail(start, base::Sprintf("invalid number %q: leading zeros are not allowed", token()));
    if (Peek() == 'e' || Peek() == 'E') {
      isFloat = true;
      Advance();
      if (Peek() == '+' || Peek() == '-') Advance();
      const size_t expStart = pos_;
      while (IsDigit(Peek())) Advance();
      if (pos_ == expStart) return Fail(start, base::Sprintf("invalid number %q: the exponent has no digits", token()));
    }
    if (!CheckNumberEnd(start)) return false;
    // Without the sign, because from_chars accepts neither "+" nor, for an unsigned type, "-".
    const std::string_view magnitude = s_.substr(intStart, pos_ - intStart);
    if (isFloat) {
      out = J(sign * ToDouble(magnitude));
      return true;
    }
    uint64_t u = 0;
    auto [ptr, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), u);
    // The digits were checked above, so this means more than 64 bits: 18446744073709551616 becomes
    // a double.
    if (ec != std::errc()) {
      out = J(sign * ToDouble(magnitude));
      return true;
    }
    SetInteger(out, u, negative, [&] { return sign * ToDouble(magnitude); });
    return true;
  }

  // A number may not run into a letter or digit ("1a", "0x1g").
  bool CheckNumberEnd(size_t start) {
    int32_t c = Peek();
    // Also stops "1.2.3" at its second point, and a backslash, which could begin an escaped name.
    if (IsIdPart(c) || c == '\\' || c == '.')
      return Fail(pos_, base::Sprintf("%s after number %q", Describe(c), s_.substr(start, pos_ - start)));
    return true;
  }

  template <class F>
  static void SetInteger(J& out, uint64_t u, bool negative, F asDouble) {
    // int64_t reaches down to -2^63, but its largest positive value is 2^63 - 1, so this magnitude
    // cannot be converted and then negated; the minimum is stored directly. Larger negative
    // magnitudes become doubles. "-0" is stored as the integer 0, while "-0.0" takes the
    // floating-point path and keeps its sign.
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (!negative)
      out = J(u);
    else if (u < kMinMagnitude)
      out = J(-static_cast<int64_t>(u));
    else if (u == kMinMagnitude)
      out = J(std::numeric_limits<int64_t>::min());
    else
      out = J(asDouble());
  }

  std::string_view s_;
  // A byte offset, kept at the start of a character or at the end of the text.
  size_t pos_ = 0;
  std::optional<base::Error> err_;
};

}  // namespace

// nlohmann::json sorts object keys, so the order in the text is lost here.
base::Result<nlohmann::json> ParseJson5(std::string_view text) {
  return Parser<nlohmann::json>(text).Run();
}

// Keeps the keys in the order of the text, which ParseConfig relies on when two spellings name the
// same field.
base::Result<nlohmann::ordered_json> ParseJson5Ordered(std::string_view text) {
  return Parser<nlohmann::ordered_json>(text).Run();
}

}  // namespace vostrel::cliconfig
