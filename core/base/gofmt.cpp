/*
 * Formats text the way Go's fmt package does, from arguments already converted to a tagged GoArg.
 * One pass over the format copies literal text, parses flags, width and precision, and passes each
 * verb with its argument to a formatter that chooses by verb and kind, then pads. Mistakes in a
 * call do not fail: they show up in the output as "%!" markers. The error variant runs the same
 * pass and also collects the errors given to %w as causes. Default value text, quoting and
 * durations are separate functions that the verbs reuse.
 */
#include "core/base/gofmt.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <ctime>

#include "core/base/floatfmt.h"

namespace vostrel::base {
namespace {

// Widths count code points, not bytes, so a two-byte "é" takes one place. A malformed sequence
// also advances the index and is counted.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (int32_t i = 0, len = static_cast<int32_t>(s.size()); i < len;) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    ++n;
  }
  return n;
}

// A width or precision of -1 means none was given, which differs from a precision of 0.
struct Spec {
  bool minus = false, plus = false, zero = false, space = false, sharp = false;
  int width = -1;
  int prec = -1;
};

std::string Pad(std::string s, const Spec& sp, bool numeric) {
  if (sp.width < 0) return s;
  size_t n = RuneCount(s);
  // Width is a minimum: longer text is returned whole.
  if (n >= static_cast<size_t>(sp.width)) return s;
  size_t fill = sp.width - n;
  if (sp.minus) return s + std::string(fill, ' ');
  if (sp.zero && numeric) {
    // Zeros go between the sign and the digits: "-42" at width 6 becomes "-00042", where spaces
    // would go before the sign.
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
    s.insert(at, std::string(fill, '0'));
    return s;
  }
  return std::string(fill, ' ') + s;
}

// Takes the magnitude without a sign. A plus flag wins over a space flag.
std::string Signed(std::string digits, bool neg, const Spec& sp) {
  if (neg) return "-" + digits;
  if (sp.plus) return "+" + digits;
  if (sp.space) return " " + digits;
  return digits;
}

// Appends nothing when the value is not an encodable code point, such as a surrogate.
void AppendUtf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool err = false;
  U8_APPEND(buf, n, 4, c, err);
  if (!err) out.append(buf, n);
}

std::string QuoteRune(int64_t r) {
  std::string out = "'";
  if (r == '\'') out += "\\'";
  else if (r == '\\') out += "\\\\";
  else if (r >= 0x20 && r < 0x7f) out.push_back(static_cast<char>(r));
  else if (r == '\n') out += "\\n";
  else if (r == '\t') out += "\\t";
  else if (r >= 0 && r <= 0x10FFFF && r > 0x7f) AppendUtf8(out, static_cast<UChar32>(r));
  else out += fmt::format("\\x{:02x}", static_cast<uint8_t>(r));
  out += "'";
  return out;
}

bool IsPrint(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

// Shows a verb that does not suit its argument: %d given a list of the strings a and b yields
// "%!d([]string=[a b])".
std::string BadVerb(char verb, const GoArg& a) {
  if (a.kind == GoArg::Kind::Nil) return fmt::format("%!{}(<nil>)", verb);
  return fmt::format("%!{}({}={})", verb, a.type, FormatValue(a));
}

std::string FormatOne(char verb, const Spec& sp, const GoArg& a) {
  using K = GoArg::Kind;
  switch (verb) {
    case 'v':
    case 'w': {
      // Errorf handles %w for errors before coming here. In plain formatting an error under %w
      // therefore prints as with %v, and another kind is marked as a mistake.
      if (verb == 'w' && a.kind != K::Err) return BadVerb(verb, a);
      if (a.kind == K::Float && sp.prec >= 0)
        return Pad(FormatFloat(a.f, 'g', sp.prec, a.type == "float32" ? 32 : 64), sp, true);
      bool numeric = a.kind == K::Int || a.kind == K::Uint || a.kind == K::Float;
      std::string s = FormatValue(a);
      if (sp.plus && numeric && !s.empty() && s[0] != '-') s = "+" + s;
      return Pad(std::move(s), sp, numeric);
    }
    case 's': {
      std::string s;
      switch (a.kind) {
        case K::Str:
        case K::Other: s = a.str; break;
        case K::Err: s = a.err->message(); break;
        case K::Duration: s = FormatDuration(std::chrono::nanoseconds(a.i)); break;
        default: return BadVerb(verb, a);
      }
      // Precision limits code points, so the cut never splits a character: "héllo" at precision 2
      // keeps three bytes, "hé".
      if (sp.prec >= 0) {
        int32_t i = 0, len = static_cast<int32_t>(s.size());
        for (int n = 0; n < sp.prec && i < len; ++n) {
          UChar32 c;
          U8_NEXT(s.data(), i, len, c);
        }
        s.resize(i);
      }
      return Pad(std::move(s), sp, false);
    }
    case 'q':
      switch (a.kind) {
        case K::Str:
        case K::Other: return Pad(Quote(a.str), sp, false);
        case K::Err: return Pad(Quote(a.err->message()), sp, false);
        case K::Int: return Pad(QuoteRune(a.i), sp, false);
        default: return BadVerb(verb, a);
      }
    case 'd':
      switch (a.kind) {
        case K::Int:
        case K::Duration: {
          bool neg = a.i < 0;
          // Negating in unsigned arithmetic is defined for the smallest int64 too, whose magnitude
          // does not fit the signed type.
          uint64_t mag = neg ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
          std::string digits = std::to_string(mag);
          if (sp.prec >= 0 && digits.size() < static_cast<size_t>(sp.prec))
            digits.insert(0, sp.prec - digits.size(), '0');
          // A precision sets the least number of digits and turns zero padding off: 7 under %05.3d
          // is "007" padded with two spaces.
          return Pad(Signed(digits, neg, sp), sp, sp.prec < 0);
        }
        case K::Uint: return Pad(Signed(std::to_string(a.u), false, sp), sp, true);
        default: return BadVerb(verb, a);
      }
    case 'x':
    case 'X': {
      std::string s;
      if (a.kind == K::Int) {
        bool neg = a.i < 0;
        uint64_t mag = neg ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
        s = Signed(verb == 'x' ? fmt::format("{:x}", mag) : fmt::format("{:X}", mag), neg, sp);
      } else if (a.kind == K::Uint) {
        s = verb == 'x' ? fmt::format("{:x}", a.u) : fmt::format("{:X}", a.u);
      } else if (a.kind == K::Str || a.kind == K::Other) {
        // Text is written byte by byte with two digits each, so "hi" becomes "6869".
        for (unsigned char c : a.str) s += verb == 'x' ? fmt::format("{:02x}", c) : fmt::format("{:02X}", c);
      } else {
        return BadVerb(verb, a);
      }
      return Pad(std::move(s), sp, true);
    }
    case 't':
      if (a.kind != K::Bool) return BadVerb(verb, a);
      return Pad(a.b ? "true" : "false", sp, false);
    case 'c':
      if (a.kind != K::Int && a.kind != K::Uint) return BadVerb(verb, a);
      {
        std::string s;
        AppendUtf8(s, static_cast<UChar32>(a.kind == K::Int ? a.i : static_cast<int64_t>(a.u)));
        return Pad(std::move(s), sp, false);
      }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      if (a.kind != K::Float) return BadVerb(verb, a);
      char f = verb == 'F' ? 'f' : verb;
      int prec = sp.prec;
      // Without a precision these verbs use six decimals; %g keeps -1 and so prints the shortest
      // form.
      if (prec < 0 && (f == 'e' || f == 'E' || f == 'f')) prec = 6;
      std::string s = FormatFloat(a.f, f, prec, a.type == "float32" ? 32 : 64);
      // Positive infinity already starts with a plus, so the flag must not add a second one.
      if (!s.empty() && s[0] != '-' && s[0] != '+' && sp.plus) s = "+" + s;
      else if (!s.empty() && s[0] != '-' && sp.space) s = " " + s;
      if (s == "+Inf" && !sp.plus) s = "+Inf";
      return Pad(std::move(s), sp, true);
    }
    case 'T':
      return Pad(std::string(a.type), sp, false);
    default:
      return BadVerb(verb, a);
  }
}

// Arguments are used strictly in order, one for each verb. `wrapped` is null for plain formatting;
// when given, it receives the errors passed to %w in the order they occur.
std::string FormatImpl(std::string_view f, std::span<const GoArg> args, std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t argi = 0;
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c != '%') {
      size_t j = f.find('%', i);
      if (j == std::string_view::npos) j = f.size();
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    // Flags may come in any order and repeat. A leading 0 is taken here as a flag, so in "%05d"
    // the width read afterwards is 5. The minus flag beats zero in either order, since Pad tests
    // it first.
    for (; i < f.size(); ++i) {
      char fl = f[i];
      if (fl == '-') sp.minus = true;
      else if (fl == '+') sp.plus = true;
      else if (fl == '0') sp.zero = !sp.minus;
      else if (fl == ' ') sp.space = true;
      else if (fl == '#') sp.sharp = true;
      else break;
    }
    // A width or precision past a million ends the format as Go's does, rather than overflow.
    auto readNum = [&](int& dst) {
      size_t start = i;
      int v = 0;
      for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        // Tested before the multiplication, so v never exceeds 10000009 and fits an int. Moving i
        // to the end makes the check after the precision report a missing verb.
        if (v > 1000000) {
          i = f.size();
          return;
        }
        v = v * 10 + (f[i] - '0');
      }
      // Without digits the target keeps its value: the width stays -1, and the precision in "%.f"
      // stays at the 0 set before the call.
      if (i > start) dst = v;
    };
    readNum(sp.width);
    if (i < f.size() && f[i] == '.') {
      ++i;
      sp.prec = 0;
      readNum(sp.prec);
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = f[i++];
    // A literal percent sign uses up no argument, and flags or a width before it are dropped.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    // The rest of the format is still processed, so each verb without an argument leaves its own
    // marker.
    if (argi >= args.size()) {
      out += fmt::format("%!{}(MISSING)", verb);
      continue;
    }
    const GoArg& a = args[argi++];
    if (verb == 'w' && wrapped && a.kind == GoArg::Kind::Err) {
      // The error is copied, so the result does not depend on the argument's lifetime. The first
      // one collected becomes the first cause, whose code the new error inherits.
      wrapped->push_back(*a.err);
      out += Pad(a.err->message(), sp, false);
      continue;
    }
    out += FormatOne(verb, sp, a);
  }
  // Unused arguments are listed at the end: "x" with a spare list holding a gives "x%!(EXTRA
  // []string=[a])".
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      out += fmt::format("{}={}", args[k].type, FormatValue(args[k]));
    }
    out += ")";
  }
  return out;
}

std::string FracDigits(uint64_t& v, int prec, bool& any) {
  // The fraction of v / 10^prec without trailing zeros; v becomes the integer part.
  std::string frac;
  any = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    any = any || digit != 0;
    // Digits arrive from the least significant end. Zeros are skipped until the first nonzero
    // digit and kept after it: 1050 with prec 3 gives "05" and leaves v at 1, which reads as 1.05.
    if (any) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  return frac;
}

}  // namespace

// The list is rendered at once, as in "[a b]", so the verbs treat it as ready text while `type`
// keeps its Go name for %T and the markers.
GoArg ToGoArg(const std::vector<std::string>& v) {
  // Built by characters: GCC 12 takes assigning "[" to a string for an overlapping copy.
  std::string s(1, '[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s.push_back(' ');
    s += v[i];
  }
  s.push_back(']');
  return {.kind = GoArg::Kind::Other, .str = std::move(s), .type = "[]string"};
}

GoArg ToGoArg(const std::vector<uint8_t>& v) {
  // Built by characters: GCC 12 takes assigning "[" to a string for an overlapping copy.
  std::string s(1, '[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s.push_back(' ');
    s += std::to_string(v[i]);
  }
  s.push_back(']');
  return {.kind = GoArg::Kind::Other, .str = std::move(s), .type = "[]uint8"};
}

std::string FormatTime(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  const int64_t ns = t.time_since_epoch().count();
  int64_t sec = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. One
  // nanosecond before the epoch becomes second -1 with 999999999 nanoseconds.
  if (frac < 0) {
    frac += 1000000000;
    --sec;
  }
  const time_t tt = static_cast<time_t>(sec);
  struct tm tm {};
  // Uses the process's local time zone, so the same instant can print differently on another
  // machine.
  localtime_r(&tt, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac > 0) {
    // Padding to nine digits keeps leading zeros in place: 5000000 ns becomes "005000000" and,
    // trimmed, ".005".
    std::string digits = fmt::format("{:09d}", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  const long off = tm.tm_gmtoff;
  // The sign is written apart from the digits, so an offset of -1800 s comes out as "-0030"
  // although its hour is zero.
  const long absOff = off < 0 ? -off : off;
  out += fmt::format(" {}{:02d}{:02d} {}", off < 0 ? '-' : '+', absOff / 3600, absOff / 60 % 60,
                     tm.tm_zone ? tm.tm_zone : "");
  return out;
}

// The default text of a value, shared by %v and by the markers for wrong and extra arguments.
std::string FormatValue(const GoArg& a) {
  switch (a.kind) {
    case GoArg::Kind::Str:
    case GoArg::Kind::Other: return a.str;
    case GoArg::Kind::Int: return std::to_string(a.i);
    case GoArg::Kind::Uint: return std::to_string(a.u);
    // A float32 is shortened at its own width; as a double, 0.1f would show digits that come only
    // from the conversion.
    case GoArg::Kind::Float: return FormatFloat(a.f, 'g', -1, a.type == "float32" ? 32 : 64);
    case GoArg::Kind::Bool: return a.b ? "true" : "false";
    case GoArg::Kind::Err: return a.err->message();
    case GoArg::Kind::Nil: return "<nil>";
    case GoArg::Kind::Duration: return FormatDuration(std::chrono::nanoseconds(a.i));
  }
  return {};
}

namespace detail {
std::string Format(std::string_view format, std::span<const GoArg> args) { return FormatImpl(format, args, nullptr); }
}  // namespace detail

// Without a %w the result is a plain error with no causes. With one it has no kind itself but
// still matches the kinds of what it wraps.
Error ErrorfImpl(std::string_view format, std::span<const GoArg> args) {
  std::vector<Error> wrapped;
  std::string msg = FormatImpl(format, args, &wrapped);
  return Error::wrapping(std::move(msg), std::move(wrapped));
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (int32_t i = 0, len = static_cast<int32_t>(s.size()); i < len;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    // Malformed UTF-8 is written as one \x escape for each byte, so no input byte is lost and the
    // result stays valid text.
    if (c < 0) {
      for (int32_t k = start; k < i; ++k) out += fmt::format("\\x{:02x}", static_cast<uint8_t>(s[k]));
      continue;
    }
    switch (c) {
      // These `continue` statements belong to the loop, not the switch, and so skip the general
      // escaping below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (IsPrint(c)) {
      out.append(s.substr(start, i - start));
    } else if (c < ' ' || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c < 0x10000) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += fmt::format("\\U{:08x}", c);
    }
  }
  out += "\"";
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // As with %d, the magnitude is taken in unsigned arithmetic so that the smallest value does not
  // overflow.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  bool any = false;
  if (u < 1000000000ULL) {
    std::string unit;
    int prec;
    if (u < 1000ULL) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "µs";
    } else {
      prec = 6;
      unit = "ms";
    }
    // Must run before u is printed, because it reduces u to the integer part: 1500000 ns yields
    // "5" and leaves 1, giving "1.5ms".
    std::string frac = FracDigits(u, prec, any);
    out = std::to_string(u) + (any ? "." + frac : "") + unit;
  } else {
    std::string frac = FracDigits(u, 9, any);
    // 90.5 s leaves u at 90, giving "30.5s" here and "1m30.5s" after the minutes. Once a larger
    // unit appears the smaller ones stay even when zero, so an hour is "1h0m0s".
    out = std::to_string(u % 60) + (any ? "." + frac : "") + "s";
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      // Hours are the largest unit and are not reduced, so two days print as "48h0m0s".
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace vostrel::base
