#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <optional>

// Pattern pieces of the diagram language. \d and \w stay ASCII; white space is Unicode white space
// (the same set QChar::isSpace and QString::trimmed use, U+3000 included).
#define DIAGRAM_WS_CHARS \
  "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define DIAGRAM_WS "[" DIAGRAM_WS_CHARS "]"
#define DIAGRAM_NOT_WS "[^" DIAGRAM_WS_CHARS "]"
// Node ids: Unicode letters, digits and underscores.
#define DIAGRAM_ID "[\\p{L}\\p{N}_]"
// Names of class, state and ER diagrams: ASCII word characters, "-" and every character above U+007F.
#define DIAGRAM_NAME "[\\w\\x{80}-\\x{10FFFF}-]"

namespace vostrel::app::diagram {

inline bool isWs(QChar c) {
  return c.isSpace();
}
// ASCII letters, digits, "_", "-" and every unit from U+0080 on.
inline bool isNameChar(QChar c) {
  const char16_t u = c.unicode();
  return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
         u == '-';
}
inline bool isAsciiDigit(QChar c) {
  return c.unicode() >= '0' && c.unicode() <= '9';
}

// One compiled pattern for the life of the process (QRegularExpression is safe to share for matching).
QRegularExpression pattern(const char* source);

// A real number: optional sign, digits with an optional fraction, an optional exponent, blanks around it.
// Anything that reads as infinite or NaN (400 digits, 1e999) is no number.
std::optional<double> parseReal(QStringView text);
// A decimal integer with an optional sign, blanks around it; out of range is no number.
std::optional<qint64> parseInteger(QStringView text);

// The statements of one line: ";" ends a statement, except inside double quotes, at the end of an entity
// code ("#9829;", "&amp;"), and, with `nested`, inside brackets and between the "|" of an edge label.
// Statements are trimmed; empty ones are dropped.
QStringList splitStatements(const QString& line, bool nested);

// "<br>", "<br/>" and "<br />" (any case) turned into line breaks.
QString withLineBreaks(QString text);
void breakLines(QString& text);
void breakLines(std::optional<QString>& text);

// Fixed decimals, halves rounded away from zero: 12.25 → "12.3".
QString fixedDecimals(double value, int decimals);
// A whole number without fraction, else one decimal; 1e21 and above in exponent form.
QString axisNumber(double value);

}  // namespace vostrel::app::diagram
