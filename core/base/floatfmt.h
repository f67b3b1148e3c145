// Float text in the forms Go produces: strconv.FormatFloat ('e', 'f', 'g'
// with a precision or -1 for the shortest text that reads back the same) and
// the number form of Go's JSON encoder.
#pragma once

#include <string>

namespace vostrel::base {

// fmt is 'e', 'E', 'f', 'g' or 'G'; prec -1 means shortest; bitSize 32 or 64.
[[nodiscard]] std::string FormatFloat(double v, char fmt, int prec, int bitSize = 64);

// Shortest 'g' form: 1234567.0 -> "1.234567e+06", 0.00001 -> "1e-05", 123456.0 -> "123456".
[[nodiscard]] inline std::string ShortestFloat(double v) { return FormatFloat(v, 'g', -1); }

// JSON number text: 'f' shortest, 'e' below 1e-6 or from 1e21 with the
// exponent's leading zero dropped (1e-7); NaN and infinities give "null".
[[nodiscard]] std::string JsonFloat(double v);

}  // namespace vostrel::base
