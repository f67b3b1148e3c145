/*
 * Splits a line of diagram text into statements, turns <br> tags into line breaks, and converts
 * between number text and doubles or integers. Number text is first checked character by character
 * against a strict form, so malformed input gives an empty optional and not a partly read value.
 * The number formatters work the other way and give the text for a value. Nothing is kept between
 * calls except the one compiled <br> pattern.
 */
#include "app/diagram/text/text_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vostrel::app::diagram {

QRegularExpression pattern(const char* source) {
  QRegularExpression re(QString::fromUtf8(source));
  re.optimize();
  return re;
}

namespace {

// An entity code ("#9829", "#quot", "&amp", "&#35") just before the ";" at `semicolon`. A ";" with only
// blanks after it ends the statement whatever stands before it ("fill:#fff;").
bool endsEntity(const QString& s, qsizetype semicolon) {
  if (QStringView(s).mid(semicolon + 1).trimmed().isEmpty()) return false;
  qsizetype i = semicolon;
  bool digits = false, letters = false;
  // Walks back over the ASCII letters and digits before the ";". In "a #9829; b" it stops just
  // after the "#" with only `digits` set. A code that mixes both kinds, such as "#x41", is not
  // taken as an entity.
  for (; i > 0 && s[i - 1].unicode() < 0x80 && s[i - 1].isLetterOrNumber(); --i)
    (s[i - 1].isDigit() ? digits : letters) = true;
  if (i == semicolon || i == 0 || (digits && letters)) return false;
  // After "&#" only digits count, while a bare "#" may also be followed by a name.
  if (s[i - 1] == u'#') return i >= 2 && s[i - 2] == u'&' ? digits : true;
  return s[i - 1] == u'&' && letters;
}

}  // namespace

QStringList splitStatements(const QString& line, bool nested) {
  QStringList statements;
  if (!line.contains(u';')) {
    if (const QString t = line.trimmed(); !t.isEmpty()) statements.push_back(t);
    return statements;
  }
  bool quoted = false;
  bool piped = false;
  int depth = 0;
  qsizetype from = 0;
  // Takes the text since the last cut and steps over the separator at `to`. The final call passes
  // line.size(), which collects what follows the last ";".
  auto cut = [&](qsizetype to) {
    if (const QString t = line.mid(from, to - from).trimmed(); !t.isEmpty()) statements.push_back(t);
    from = to + 1;
  };
  for (qsizetype i = 0; i < line.size(); ++i) {
    const char16_t c = line[i].unicode();
    if (c == u'"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (nested && (c == u'[' || c == u'(' || c == u'{')) {
      ++depth;
    } else if (nested && (c == u']' || c == u')' || c == u'}')) {
      // A stray closing bracket leaves the depth at 0. A negative depth would stop every later ";"
      // on the line from splitting.
      depth = std::max(0, depth - 1);
    } else if (nested && c == u'|' && depth == 0) {
      piped = !piped;
    } else if (c == u';' && depth == 0 && !piped && !endsEntity(line, i)) {
      cut(i);
    }
  }
  cut(line.size());
  return statements;
}

QString withLineBreaks(QString text) {
  if (!text.contains(u'<')) return text;
  static const QRegularExpression br(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
  return text.replace(br, QStringLiteral("\n"));
}

void breakLines(QString& text) {
  text = withLineBreaks(std::move(text));
}

void breakLines(std::optional<QString>& text) {
  if (text) breakLines(*text);
}

std::optional<double> parseReal(QStringView text) {
  const QStringView t = text.trimmed();
  qsizetype i = 0;
  const qsizetype n = t.size();
  if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (i < n && isAsciiDigit(t[i])) ++i, ++digits;
  if (i < n && t[i] == u'.') {
    ++i;
    while (i < n && isAsciiDigit(t[i])) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return std::nullopt;
  if (i < n && (t[i] == u'e' || t[i] == u'E')) {
    ++i;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    qsizetype exponentDigits = 0;
    while (i < n && isAsciiDigit(t[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // The scan has let only ASCII through and has ruled out forms that strtod would also read, such
  // as "0x1F" or "inf".
  const QByteArray ascii = t.toLatin1();
  const double value = std::strtod(ascii.constData(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<qint64> parseInteger(QStringView text) {
  const QStringView t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  if (i == t.size()) return std::nullopt;
  qint64 value = 0;
  for (; i < t.size(); ++i) {
    if (!isAsciiDigit(t[i])) return std::nullopt;
    const int d = t[i].unicode() - '0';
    // Tested before multiplying, so the product cannot overflow. With value 922337203685477580 a
    // next digit 7 passes and gives the maximum, while 8 is refused. The sign is applied last, so
    // the lowest 64-bit value is refused too.
    if (value > (std::numeric_limits<qint64>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return negative ? -value : value;
}

QString fixedDecimals(double value, int decimals) {
  if (!std::isfinite(value)) return QString::number(value);
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(value * scale);  // std::round takes halves away from zero
  // Near this size doubles stop holding every whole number, so the digits come from QString
  // instead.
  if (std::fabs(scaled) >= 9.0e15) return QString::number(value, 'f', decimals);
  const auto whole = static_cast<long long>(scaled);
  QString digits = QString::number(std::llabs(whole));
  if (decimals > 0) {
    // Pads so that a digit stands before the point: -0.05 with two decimals scales to -5, "5"
    // becomes "005", and the result is "-0.05". A negative value that rounds to zero loses its
    // sign.
    if (digits.size() <= decimals) digits = QString(decimals + 1 - digits.size(), u'0') + digits;
    digits.insert(digits.size() - decimals, u'.');
  }
  return (whole < 0 ? QStringLiteral("-") : QString()) + digits;
}

QString axisNumber(double value) {
  if (value == std::floor(value)) {
    // Catches negative zero as well, which would otherwise print as "-0".
    if (value == 0.0) return QStringLiteral("0");
    if (std::fabs(value) < 1e21) return QString::number(value, 'f', 0);
    return QString::number(value, 'g', 17);
  }
  return fixedDecimals(value, 1);
}

}  // namespace vostrel::app::diagram
