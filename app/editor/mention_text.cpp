/*
 * Turns mention tokens into pill text and back, and gives the pills their colours. One regular
 * expression finds the tokens: storageToDisplay copies the text between matches, writes the pill
 * text and records a span for it, while displayToStorage walks the spans and writes the tokens
 * again. The spans are the sole link between the two forms, since the display text alone does not
 * tell a pill from typed text.
 */
#include "app/editor/mention_text.h"

#include <QRegularExpression>

#include <algorithm>

#include "app/models/teammate.h"

namespace vostrel::app {

const QRegularExpression& anyRefPattern() {
  // A label ends at the first ']', and an empty label or uuid makes no match, so "[](task:x)"
  // stays plain text. The expression is built once, on the first call.
  static const QRegularExpression re(QStringLiteral(R"(\[([^\]]+)\]\((mention|task):([A-Za-z0-9_-]+)\))"));
  return re;
}

QString refDisplay(RefKind kind, const QString& label) {
  return kind == RefKind::member ? QStringLiteral("@") + label : label;
}

QString storageToDisplay(const QString& storage, std::vector<MentionSpan>& spans) {
  QString out;
  // A description can run to megabytes: appended from views into one buffer, never copied piecemeal.
  out.reserve(storage.size());
  qsizetype at = 0;
  for (auto it = anyRefPattern().globalMatch(storage); it.hasNext();) {
    const auto m = it.next();
    out += QStringView(storage).sliced(at, m.capturedStart() - at);
    const RefKind kind = m.capturedView(2) == QLatin1String("task") ? RefKind::task : RefKind::member;
    // Offsets are measured in the output, not in the storage text: "Hi [Ann](mention:u1)!" becomes
    // "Hi @Ann!" with the span 3 to 7. New spans are added behind what the vector already holds.
    const int start = int(out.size());
    const QString label = m.captured(1);
    out += refDisplay(kind, label);
    spans.push_back(MentionSpan{start, int(out.size()), label, m.captured(3), kind});
    at = m.capturedEnd();
  }
  out += QStringView(storage).sliced(at);
  return out;
}

const std::vector<MentionSpan>& spansInTextOrder(const std::vector<MentionSpan>& spans,
                                                 std::vector<MentionSpan>& scratch) {
  auto byStart = [](const MentionSpan& a, const MentionSpan& b) { return a.start < b.start; };
  if (std::is_sorted(spans.begin(), spans.end(), byStart)) return spans;
  scratch = spans;
  // Spans with the same start keep their given order, so in displayToStorage the one listed first
  // is tried first.
  std::stable_sort(scratch.begin(), scratch.end(), byStart);
  return scratch;
}

QString displayToStorage(const QString& display, const std::vector<MentionSpan>& spans) {
  // Without pills the text is stored as shown: shared, not copied (a long one is megabytes).
  if (spans.empty()) return display;
  // Must outlive the loop, because `sorted` may point into it.
  std::vector<MentionSpan> scratch;
  const std::vector<MentionSpan>* sorted = &spansInTextOrder(spans, scratch);
  QString out;
  out.reserve(display.size() + qsizetype(spans.size()) * 48);
  int cursor = 0;
  for (const auto& s : *sorted) {
    // Keeps each slice within the text. A skipped span leaves the cursor alone, so its characters
    // go out with the next plain slice: after a span 3 to 7, one starting at 5 is dropped.
    if (s.start < cursor || s.end < s.start || s.end > display.size()) continue;
    out += QStringView(display).sliced(cursor, s.start - cursor);
    out += u'[';
    out += s.label;
    out += s.kind == RefKind::task ? QStringView(u"](task:") : QStringView(u"](mention:");
    out += s.uuid;
    out += u')';
    cursor = s.end;
  }
  out += QStringView(display).sliced(cursor);
  return out;
}

QString mentionToPlainText(const QString& storage) {
  QString out;
  qsizetype at = 0;
  for (auto it = anyRefPattern().globalMatch(storage); it.hasNext();) {
    const auto m = it.next();
    out += storage.mid(at, m.capturedStart() - at);
    out += refDisplay(m.captured(2) == QLatin1String("task") ? RefKind::task : RefKind::member, m.captured(1));
    at = m.capturedEnd();
  }
  out += storage.mid(at);
  return out;
}

QColor colorFromHex(const QString& hex) {
  // Drops the leading character and reads the rest as hex: "#1976D2" gives 25, 118, 210. Text that
  // is not hex reads as 0, which is black.
  const uint v = hex.mid(1).toUInt(nullptr, 16);
  return QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
}

QTextCharFormat memberPillStyle(const QString& uuid) {
  const QColor color = colorFromHex(QString::fromStdString(memberColorHex(uuid)));
  QColor bg = color;
  // Only the copy is made translucent; the text keeps the full colour.
  bg.setAlphaF(0.12f);
  QTextCharFormat f;
  f.setForeground(color);
  f.setBackground(bg);
  f.setFontWeight(QFont::Medium);
  return f;
}

QColor taskRefColor() {
  static const QColor c = colorFromHex(QStringLiteral("#1976D2"));
  return c;
}

QColor taskRefBg() {
  static const QColor c = colorFromHex(QStringLiteral("#E3F2FD"));
  return c;
}

QTextCharFormat taskRefPillStyle() {
  static const QTextCharFormat f = [] {
    QTextCharFormat f;
    f.setForeground(taskRefColor());
    f.setBackground(taskRefBg());
    f.setFontWeight(QFont::Medium);
    return f;
  }();
  return f;
}

}  // namespace vostrel::app
