/*
 * Turns doubles into text in two stages: std::to_chars supplies correctly rounded digits, and the
 * code here lays them out with or without an exponent. Scientific output is first reduced to bare
 * digits and a decimal position, from which the layout functions build the shortest and the 'g'
 * forms. Fixed-precision 'e' and 'f' skip that step and use the library's text directly. The JSON
 * form adds a faster path for values of at most two decimals and otherwise picks a format and
 * delegates.
 */
#include "core/base/floatfmt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace vostrel::base {
namespace {

// Decimal digits without leading/trailing zeros and the position of the
// decimal point: value = 0.d1d2d3... * 10^dp.
struct Digits {
  // Empty for zero. For example 1250 is "125" with dp 4, and 0.05 is "5" with dp -1.
  std::string d;
  int dp = 0;
};

Digits FromScientific(std::string_view s) {
  Digits out;
  auto e = s.find_first_of("eE");
  std::string_view mant = s.substr(0, e);
  int exp = 0;
  // std::from_chars does not accept a leading plus, so it is stepped over; a minus is parsed as
  // part of the number.
  if (e != std::string_view::npos) std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
  for (char c : mant)
    if (c >= '0' && c <= '9') out.d.push_back(c);
  while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
  // Scientific text has one digit before the point while Digits has none, hence the one:
  // "1.25e+03" gives "125" and dp 4.
  out.dp = exp + 1;
  if (out.d == "0") {
    out.d.clear();
    out.dp = 0;
  }
  return out;
}

Digits ShortestDigits(double v, int bitSize) {
  char buf[64];
  std::to_chars_result r = bitSize == 32
                               ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
                               : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return FromScientific(std::string_view(buf, r.ptr - buf));
}

// v with `prec` digits after the point. A double has up to 309 digits before it, and a sign,
// the point and an exponent besides: a fixed buffer would cut a long precision short.
std::string PrecisionChars(double v, int bitSize, std::chars_format form, int prec) {
  // The margin of 330 covers the integer digits, sign, point and exponent. Precisions up to 182
  // fit the stack buffer.
  const size_t room = static_cast<size_t>(prec) + 330;
  char small[512];
  std::string large;
  char* buf = small;
  if (room > sizeof small) {
    large.resize(room);
    buf = large.data();
  }
  const std::to_chars_result r = bitSize == 32 ? std::to_chars(buf, buf + room, static_cast<float>(v), form, prec)
                                               : std::to_chars(buf, buf + room, v, form, prec);
  if (r.ec != std::errc{}) return {};
  return std::string(buf, r.ptr);
}

// One of the `sig` digits stands before the point, so `sig` must be at least 1.
Digits RoundedDigits(double v, int bitSize, int sig) {
  return FromScientific(PrecisionChars(v, bitSize, std::chars_format::scientific, sig - 1));
}

// Positions outside the stored digits read as zero, which supplies both the trailing zeros of 1250
// and the zeros after the point in 0.05.
char DigitAt(const Digits& d, int i) { return i >= 0 && i < static_cast<int>(d.d.size()) ? d.d[i] : '0'; }

std::string FmtE(bool neg, const Digits& d, int prec, char e) {
  std::string out;
  if (neg) out.push_back('-');
  out.push_back(d.d.empty() ? '0' : d.d[0]);
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; ++i) out.push_back(DigitAt(d, i));
  }
  out.push_back(e);
  // Undoes the shift made in FromScientific; zero has no digits and gets exponent 0.
  int exp = d.d.empty() ? 0 : d.dp - 1;
  out.push_back(exp < 0 ? '-' : '+');
  exp = std::abs(exp);
  // The exponent has at least two digits, as in "1e-05".
  if (exp < 10) out.push_back('0');
  out += std::to_string(exp);
  return out;
}

std::string FmtF(bool neg, const Digits& d, int prec) {
  std::string out;
  if (neg) out.push_back('-');
  if (d.dp > 0) {
    for (int i = 0; i < d.dp; ++i) out.push_back(DigitAt(d, i));
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    // With dp -1 for 0.05, the first index is -1 and yields '0', the next is 0 and yields '5'.
    for (int i = 0; i < prec; ++i) out.push_back(DigitAt(d, d.dp + i));
  }
  return out;
}

}  // namespace

std::string FormatFloat(double v, char fmt, int prec, int bitSize) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const bool neg = std::signbit(v);
  const double a = std::fabs(v);
  const bool shortest = prec < 0;

  // The signed value is passed here, so the sign comes from std::to_chars; the paths below work on
  // the magnitude and add the sign themselves.
  if (!shortest && (fmt == 'e' || fmt == 'E' || fmt == 'f')) {
    std::string out =
        PrecisionChars(v, bitSize, fmt == 'f' ? std::chars_format::fixed : std::chars_format::scientific, prec);
    if (fmt == 'E')
      for (char& c : out)
        if (c == 'e') c = 'E';
    return out;
  }

  Digits d;
  if (shortest) {
    d = ShortestDigits(a, bitSize);
  } else {
    d = RoundedDigits(a, bitSize, prec == 0 ? 1 : prec);
  }
  const int nd = static_cast<int>(d.d.size());
  switch (fmt) {
    case 'e':
    case 'E':
      return FmtE(neg, d, nd > 0 ? nd - 1 : 0, fmt);
    case 'f':
      // Just the decimals the digits need: "125" with dp 1 gives 2 and so "1.25", while 1250 gives
      // none.
      return FmtF(neg, d, std::max(nd - d.dp, 0));
    case 'g':
    case 'G': {
      int p = shortest ? nd : (prec == 0 ? 1 : prec);
      int eprec = p;
      if (eprec > nd && nd >= d.dp) eprec = nd;
      // The shortest form switches at exponent 6 however many digits it has: 123456 has exponent 5
      // and stays plain, 1234567 has 6 and becomes "1.234567e+06".
      if (shortest) eprec = 6;
      const int exp = d.dp - 1;
      if (nd > 0 && (exp < -4 || exp >= eprec)) {
        if (p > nd) p = nd;
        return FmtE(neg, d, p - 1, fmt == 'g' ? 'e' : 'E');
      }
      // A precision that reaches past the point is cut to the digits present, so 0.5 at precision
      // 3 is "0.5" and not "0.500".
      if (p > d.dp) p = nd;
      return FmtF(neg, d, std::max(p - d.dp, 0));
    }
    default:
      // Built by characters: GCC 12 takes "%" + a string for an overlapping copy.
      return std::string{'%', fmt};
  }
}

std::string JsonFloat(double v) {
  if (std::isnan(v) || std::isinf(v)) return "null";
  // Whole and hundredth values (points, efforts, progress) written at once: a
  // decimal of at most 15 digits is the shortest text of the double nearest
  // to it, so the cents read back are the text.
  if (const double c = std::nearbyint(v * 100); std::fabs(c) < 1e13 && c / 100 == v && !(v == 0 && std::signbit(v))) {
    // Negative zero was kept out of this branch because an integer would lose its sign.
    const auto cents = static_cast<int64_t>(c);
    const int64_t whole = cents / 100;
    const int64_t frac = cents < 0 ? -(cents % 100) : cents % 100;
    char buf[32];
    char* p = buf;
    // An integer zero carries no sign, so -0.05, with whole 0 and frac 5, needs its minus written
    // by hand.
    if (cents < 0 && whole == 0) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, whole).ptr;
    if (frac != 0) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + frac / 10);
      // A hundredths digit of zero is dropped: 12.5 is 1250 cents and comes out as "12.5".
      if (frac % 10 != 0) *p++ = static_cast<char>('0' + frac % 10);
    }
    return std::string(buf, p);
  }
  const double a = std::fabs(v);
  char fmt = 'f';
  if (a != 0 && (a < 1e-6 || a >= 1e21)) fmt = 'e';
  std::string s = FormatFloat(v, fmt, -1);
  if (fmt == 'e') {
    const size_t n = s.size();
    // "1e-07" becomes "1e-7"; "1e-10" has no leading zero and is kept. Positive exponents start at
    // 21 here and need no trimming.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

}  // namespace vostrel::base
