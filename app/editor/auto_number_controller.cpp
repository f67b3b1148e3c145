/*
 * Rewrites an edit that adds one line break so that the list on the previous line carries on, or
 * ends if its item was empty. The incoming text is compared with the current one, and the line
 * above the caret decides which marker goes in. Changes are passed on through the base class's
 * acceptValue, which keeps them from entering this override again. Renumbering reads text() afresh
 * for each line, so the edit with the new marker has to be accepted first.
 */
#include "app/editor/auto_number_controller.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace vostrel::app {

namespace {

const QRegularExpression& numberedItem() {
  static const QRegularExpression re(QStringLiteral(R"(^([0-9]+)\.\s+(.+))"));
  return re;
}
const QRegularExpression& bulletedItem() {
  static const QRegularExpression re(QStringLiteral(R"(^-\s+(.+))"));
  return re;
}
const QRegularExpression& emptyItem() {
  static const QRegularExpression re(QStringLiteral(R"(^(?:[0-9]+\.|-)\s*$)"));
  return re;
}
const QRegularExpression& renumberedItem() {
  static const QRegularExpression re(QStringLiteral(R"(^([0-9]+)\.(\s+))"));
  return re;
}

}  // namespace

std::optional<std::int64_t> listNumber(QStringView digits) {
  bool ok = false;
  const qlonglong n = digits.toLongLong(&ok);
  // The largest value is refused because callers add 1 to the result.
  if (!ok || n < 0 || n == std::numeric_limits<qlonglong>::max()) return std::nullopt;
  return n;
}

int lineStartAt(const QString& text, int offset) {
  if (offset <= 0) return 0;
  // A break exactly at the offset counts: in "ab\ncd" offset 2 gives 3, and offset 1 gives 0.
  return int(text.lastIndexOf(u'\n', std::min(offset, int(text.size()) - 1))) + 1;
}

qsizetype addedLineBreaks(QStringView current, QStringView next) {
  // The common head and tail are compared a block at a time, as memory; counting the breaks of
  // both whole texts held every keystroke in a long one for tens of milliseconds.
  constexpr qsizetype kBlock = 4096;
  const qsizetype shorter = std::min(current.size(), next.size());
  qsizetype head = 0;
  while (head + kBlock <= shorter && current.sliced(head, kBlock) == next.sliced(head, kBlock)) head += kBlock;
  while (head < shorter && current[head] == next[head]) ++head;
  // The tail may only use what the head left over, or the two would overlap. From "a\n" to "a\n\n"
  // the head takes 2 and the room is 0, so the second "\n" remains and counts as one added break.
  const qsizetype room = shorter - head;
  qsizetype tail = 0;
  while (tail + kBlock <= room &&
         current.sliced(current.size() - tail - kBlock, kBlock) == next.sliced(next.size() - tail - kBlock, kBlock)) {
    tail += kBlock;
  }
  while (tail < room && current[current.size() - 1 - tail] == next[next.size() - 1 - tail]) ++tail;
  return next.sliced(head, next.size() - head - tail).count(u'\n') -
         current.sliced(head, current.size() - head - tail).count(u'\n');
}

void AutoNumberController::acceptValue(const QString& next, int base, int extent) {
  const QString& current = text();
  // An empty current text means that content is being loaded, not typed. A selection, an invalid
  // caret or a paste with several breaks also goes through unchanged.
  if (current.isEmpty() || addedLineBreaks(current, next) != 1 || base < 0 || base != extent || base > next.size()) {
    MentionEditingController::acceptValue(next, base, extent);
    return;
  }
  const int caret = base;
  const int caretLine = caret == 0 ? 0 : int(next.lastIndexOf(u'\n', caret - 1)) + 1;
  if (caretLine == 0) {
    MentionEditingController::acceptValue(next, base, extent);
    return;
  }
  // caretLine - 1 is the break itself and caretLine - 2 the last character before it. For "1. a\n"
  // with the caret at 5, this gives prevStart 0 and previousLine "1. a".
  const int prevStart = caretLine - 1 == 0 ? 0 : lineStartAt(next, caretLine - 2);
  const QString previousLine = next.mid(prevStart, caretLine - 1 - prevStart);

  // With two or more blanks after the marker, the pattern can match a blank as content. The
  // trimmed check sends such a line on to the empty-item case.
  if (const auto m = numberedItem().match(previousLine); m.hasMatch() && !m.captured(2).trimmed().isEmpty()) {
    // A number too large to continue leaves this branch without a return, and the edit is accepted
    // as typed at the end.
    if (const auto n = listNumber(m.capturedView(1))) {
      const QString marker = QString::number(*n + 1) + QStringLiteral(". ");
      QString withMarker = next;
      withMarker.insert(caret, marker);
      const int markerEnd = caret + int(marker.size());
      MentionEditingController::acceptValue(withMarker, markerEnd, markerEnd);
      // Skipped when the new item already has the largest number, since *n + 2 would overflow.
      if (*n + 1 < std::numeric_limits<std::int64_t>::max()) renumberAfter(markerEnd, *n + 2);
      // Each renumbering edit moved the caret to its own line, so it is put back behind the new
      // marker.
      setSelection(markerEnd);
      return;
    }
  } else if (const auto b = bulletedItem().match(previousLine); b.hasMatch() && !b.captured(1).trimmed().isEmpty()) {
    QString withMarker = next;
    withMarker.insert(caret, QStringLiteral("- "));
    MentionEditingController::acceptValue(withMarker, caret + 2, caret + 2);
    return;
  } else if (emptyItem().match(previousLine).hasMatch()) {
    QString ended = next;
    // Removes the empty item together with the new break. "1. a\n2. \n" with the caret at 9
    // becomes "1. a\n" with the caret at 5.
    ended.remove(prevStart, caretLine - prevStart);
    MentionEditingController::acceptValue(ended, prevStart, prevStart);
    return;
  }
  MentionEditingController::acceptValue(next, base, extent);
}

void AutoNumberController::renumberAfter(int offset, std::int64_t next) {
  // Starts at the first break after the offset, so the line with the new marker is left alone.
  int lineEnd = int(text().indexOf(u'\n', offset));
  while (lineEnd >= 0 && lineEnd < text().size() - 1) {
    const int start = lineEnd + 1;
    const int end = text().indexOf(u'\n', start) < 0 ? int(text().size()) : int(text().indexOf(u'\n', start));
    const QString line = text().mid(start, end - start);
    const auto m = renumberedItem().match(line);
    // The first line that is not a numbered item ends the list, and so does an indented one,
    // because the pattern allows no blanks before the number.
    if (!m.hasMatch() || !listNumber(m.capturedView(1))) return;
    // Old numbers do not matter, only the order: with `next` at 3, the lines "2. b" and "5. c"
    // become "3. b" and "4. c". Wider gaps after the dot shrink to one blank.
    const QString prefix = QString::number(next) + QStringLiteral(". ");
    const int oldLength = int(m.capturedLength(0));
    if (m.captured(0) != prefix) {
      // The caret of this edit sits after the new prefix: a longer prefix reads as text inserted
      // before the item's content, a shorter one as blanks deleted after it.
      QString renumbered = text();
      renumbered.replace(start, oldLength, prefix);
      const int caret = start + int(prefix.size());
      MentionEditingController::acceptValue(renumbered, caret, caret);
    }
    if (next == std::numeric_limits<std::int64_t>::max()) return;
    ++next;
    // Searched again in the current text, since a prefix of another length has moved the line's
    // end.
    lineEnd = int(text().indexOf(u'\n', start));
  }
}

}  // namespace vostrel::app
