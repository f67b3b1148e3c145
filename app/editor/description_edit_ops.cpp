/*
 * Turns the controller's selection into line offsets, builds a changed copy of its text and hands
 * that back through the value setter. Both list operations share rewriteListLines, which takes its
 * range from coveredLines and its first number from continuationNumber. Wrapping a selection and
 * rewriting list lines edit from the end of the text towards its start, so offsets taken
 * beforehand stay valid. Heading numbering instead moves text, spans and caret by one plan and
 * reloads them together.
 */
#include "app/editor/description_edit_ops.h"

#include <QRegularExpression>
#include <QStringList>

#include <fmt/format.h>

#include "app/core_bridge/app_logger.h"
#include "app/support/markdown_blocks.h"

namespace vostrel::app {

namespace {

const QRegularExpression& orderedMarker() {
  // The dot must be followed by a blank or the line's end: "3." and "3. x" count as list items,
  // "3.5" does not.
  static const QRegularExpression re(QStringLiteral(R"(^[ \t]*([0-9]+)\.(?:[ \t]|$))"));
  return re;
}
const QRegularExpression& listPrefix() {
  // All parts are optional, so every line matches and gives at least its indentation, which may be
  // empty. "3.x" gives "3.", while "3.5 kg" gives an empty match and keeps its digits.
  static const QRegularExpression re(QStringLiteral(R"(^[ \t]*(?:[-*+][ \t]+|[0-9]+\.(?![0-9])[ \t]*)?)"));
  return re;
}

int lineStart(const QString& text, int offset) {
  // lastIndexOf counts a negative position from the end of the text, so offset 0 must not reach
  // it. A miss returns -1, which the + 1 turns into 0, the start of the first line.
  if (offset <= 0) return 0;
  return int(text.lastIndexOf(u'\n', offset - 1)) + 1;
}

int lineEnd(const QString& text, int offset) {
  const int at = int(text.indexOf(u'\n', std::max(offset, 0)));
  return at < 0 ? int(text.size()) : at;
}

int lineIndexAt(const QString& text, int offset) {
  return int(QStringView(text).left(std::clamp(offset, 0, int(text.size()))).count(u'\n'));
}

std::int64_t continuationNumber(const QString& text, int start) {
  if (start <= 0) return 1;
  const int above = lineStart(text, start - 1);
  // start - 1 is the break closing the line above, so the view holds that line alone: for "3.
  // a\nb" and start 5 it is "3. a", and the result is 4.
  const auto m = orderedMarker().match(QStringView(text).mid(above, start - 1 - above));
  if (!m.hasMatch()) return 1;
  const auto n = listNumber(m.capturedView(1));
  return n ? *n + 1 : 1;
}

bool validSelection(const AutoNumberController& c) {
  return c.selectionStart() >= 0 && c.selectionEnd() >= 0;
}

void setText(AutoNumberController& c, const QString& text, int caret) {
  c.setValue(text, caret);
}

void logInfo(const std::string& line) {
  freshLogger().info(line);
}

}  // namespace

LineSpan coveredLines(const QString& text, int base, int extent) {
  const int lo = std::min(base, extent);
  int hi = std::max(base, extent);
  // A selection ending just behind a line break does not reach into the next line: in "ab\ncd", 0
  // to 3 gives {0, 2}. A bare caret at 3 is not pulled back and gives {3, 5}.
  if (lo != hi && hi > 0 && hi <= text.size() && text[hi - 1] == u'\n') --hi;
  return {lineStart(text, lo), lineEnd(text, hi)};
}

// Without a valid selection the prefix goes to the first line. Indentation is replaced, not kept:
// "  x" with "- " becomes "- x", with the caret at 2.
void DescriptionEditOps::insertLineStart(AutoNumberController& c, const QString& prefix) {
  const QString& text = c.text();
  const int start = validSelection(c) ? lineStart(text, c.selectionStart()) : 0;
  int blanks = start;
  while (blanks < text.size() && (text[blanks] == u' ' || text[blanks] == u'\t')) ++blanks;
  QString next = text;
  next.replace(start, blanks - start, prefix);
  setText(c, next, start + int(prefix.size()));
}

void DescriptionEditOps::insertInline(AutoNumberController& c, const QString& marker) {
  if (!validSelection(c)) return;
  const QString text = c.text();
  const int start = c.selectionStart(), end = c.selectionEnd();
  const int m = int(marker.size());
  // Each marker is its own edit, so the spans between the two move by one marker only.
  auto insertAt = [&](int at) {
    QString next = c.text();
    next.insert(at, marker);
    c.setValue(next, at + m);
  };
  if (start != end) {
    // The end goes first, because inserting at start would move it. "ab" wrapped in "**" becomes
    // "**ab**", and the selection grows from 0 to 2 into 0 to 6.
    insertAt(end);
    insertAt(start);
    c.setSelection(start, end + 2 * m);
  } else if (marker == QStringLiteral("~~")) {
    // With a bare caret this marker wraps the whole line; the others are inserted as a pair at the
    // caret.
    const int ls = lineStart(text, start), le = lineEnd(text, start);
    insertAt(le);
    insertAt(ls);
    c.setSelection(ls + 2);
  } else {
    insertAt(start);
    insertAt(start + m);
    c.setSelection(start + 1);
  }
}

void DescriptionEditOps::normalizeBulletList(AutoNumberController& c) {
  rewriteListLines(c, false);
}

void DescriptionEditOps::renumberOrderedList(AutoNumberController& c) {
  rewriteListLines(c, true);
}

void DescriptionEditOps::rewriteListLines(AutoNumberController& c, bool ordered) {
  if (!validSelection(c)) return;
  const QString before = c.text();
  const bool collapsed = c.selectionStart() == c.selectionEnd();
  const LineSpan span = coveredLines(before, c.selectionBase(), c.selectionExtent());
  const std::int64_t startNumber = ordered ? continuationNumber(before, span.start) : 1;
  auto prefixFor = [&](std::int64_t n) {
    return ordered ? QString::number(n) + QStringLiteral(". ") : QStringLiteral("- ");
  };
  // A single empty line would be skipped as blank further down, so it gets its prefix here.
  if (span.start == span.end) {
    insertLineStart(c, prefixFor(startNumber));
    return;
  }
  const QStringList lines = before.split(u'\n');
  std::vector<int> starts;
  for (int at = 0; const auto& l : lines) {
    // Line offsets in the unedited text; the + 1 below stands for the break that split took out.
    starts.push_back(at);
    at += int(l.size()) + 1;
  }
  const int first = lineIndexAt(before, span.start), last = lineIndexAt(before, span.end);
  std::vector<std::pair<int, QString>> marks;
  std::int64_t n = startNumber;
  for (int i = first; i <= last; ++i) {
    // Blank lines get no marker and use up no number: "a\n\nb" becomes "1. a\n\n2. b".
    if (lines[i].trimmed().isEmpty()) continue;
    marks.emplace_back(i, prefixFor(n));
    if (n < std::numeric_limits<std::int64_t>::max()) ++n;
  }
  if (marks.empty()) return;
  // Going bottom up keeps the starts of the lines still to come valid, although they were measured
  // in the old text.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    const int at = starts[it->first];
    const QString old = listPrefix().match(lines[it->first]).captured(0);
    if (old == it->second) continue;
    // Removing the old marker and inserting the new one are separate edits, so each is a pure
    // deletion or insertion at one place.
    if (!old.isEmpty()) {
      QString removed = c.text();
      removed.remove(at, old.size());
      setText(c, removed, at);
    }
    QString inserted = c.text();
    inserted.insert(at, it->second);
    setText(c, inserted, at + int(it->second.size()));
  }
  const QString& after = c.text();
  if (collapsed) {
    c.setSelection(starts[marks.front().first] + int(marks.front().second.size()));
  } else {
    int lastStart = 0;
    // The markers changed the line lengths but added no breaks, so the last line is found again by
    // counting breaks.
    for (int i = 0; i < last; ++i) lastStart = int(after.indexOf(u'\n', lastStart)) + 1;
    c.setSelection(starts[first], lineEnd(after, lastStart));
  }
  logInfo(fmt::format("[LineOps] listRewrite ordered={} lines=[{},{}] start={} marked={} len={}", ordered, first,
                      last, startNumber, marks.size(), before.size()));
}

void DescriptionEditOps::selectLines(AutoNumberController& c) {
  const QString& text = c.text();
  if (text.isEmpty() || !validSelection(c)) return;
  const LineSpan span = coveredLines(text, c.selectionBase(), c.selectionExtent());
  if (span.start == span.end) return;
  const int oldBase = c.selectionBase();
  c.setSelection(span.start, span.end);
  logInfo(fmt::format("[LineOps] select range=[{},{}) cursor={} len={}", span.start, span.end, oldBase, text.size()));
}

void DescriptionEditOps::deleteLines(AutoNumberController& c) {
  const QString text = c.text();
  if (text.isEmpty() || !validSelection(c)) return;
  const LineSpan span = coveredLines(text, c.selectionBase(), c.selectionExtent());
  int from = span.start, to = span.end;
  if (span.end < text.size()) {
    to = span.end + 1;
  } else {
    // The last line has no break behind it, so the one before it goes instead: deleting "b" from
    // "a\nb" leaves "a" with the caret at 1. The max covers a text of one line.
    from = std::max(span.start - 1, 0);
    to = int(text.size());
  }
  QString next = text;
  next.remove(from, to - from);
  setText(c, next, from);
  logInfo(fmt::format("[LineOps] delete range=[{},{}) cursor={} len={}", from, to, from, text.size()));
}

bool DescriptionEditOps::numberHeadings(AutoNumberController& c) {
  const QString text = c.text();
  const auto plan = planHeadingNumbers(text);
  if (plan.empty()) {
    logInfo(fmt::format("[HeadingNum] no-op reason=no-headings len={}", text.size()));
    return false;
  }
  const QString next = applyEdits(text, plan);
  // The plan's offsets refer to the old text, so spans and caret are shifted from their old
  // positions by the same plan that changed the text.
  const auto spans = shiftSpans(c.spans(), plan);
  const int oldBase = c.selectionBase();
  const int base = validSelection(c) ? shiftOffset(oldBase, plan) : -1;
  c.loadStorage(displayToStorage(next, spans), base < 0 ? std::nullopt : std::optional<int>(base));
  logInfo(fmt::format("[HeadingNum] applied base={} headings={} edits={} cursor={}→{} len={}→{}",
                      headingBaseLevel(plan), plan.size(), plan.size(), oldBase, c.selectionBase(), text.size(),
                      c.text().size()));
  return true;
}

}  // namespace vostrel::app
