#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

// Top-level markdown blocks of a description and the numbering of its headings. Offsets count
// UTF-16 units, as the editor does.
namespace vostrel::app {

struct MarkdownBlock {
  int startLine = 0;           // 1-based
  std::optional<QString> tag;  // "h1", "p", "pre", "ul", "ol", "blockquote", "table", "hr", ...
  QString text;                // the block's lines, then the shared definitions
  bool operator==(const MarkdownBlock&) const = default;
};

// Quote and list marks that would open more than `maxLevels` containers at the start of one line
// are taken out, so the line's text stands in the deepest container allowed. The parser's cost
// grows with the product of nesting depth and text, so a crafted line would freeze it; the marks
// are syntax, not text, and line numbers do not change. Fenced code and thematic breaks are left
// as they are.
QByteArray boundMarkdownNesting(const QByteArray& utf8, int maxLevels);
inline constexpr int kMaxMarkdownLineNesting = 32;

// One linear GitHub-flavoured parse; footnote definitions and link-reference definitions are
// no blocks of their own but follow every block's text after a blank line.
std::vector<MarkdownBlock> splitTopLevelBlocks(const QString& text);

struct HeadingEdit {
  int replaceStart = 0;
  int replaceEnd = 0;
  QString prefix;
  int level = 0;
  bool operator==(const HeadingEdit&) const = default;
};

// The text as the reader sees it: headings, emphasis, links and list marks without their syntax.
QString markdownToPlainText(const QString& text);

// Numbers for the top-level ATX headings of levels 1 to 3 (1., 1.2, 1.2.3); old numbers are
// replaced.
std::vector<HeadingEdit> planHeadingNumbers(const QString& text);
QString applyEdits(const QString& text, const std::vector<HeadingEdit>& edits);
// -1 for a negative offset.
int shiftOffset(int offset, const std::vector<HeadingEdit>& edits);
int headingBaseLevel(const std::vector<HeadingEdit>& edits);

namespace detail {
int shiftBy(int position, const std::vector<HeadingEdit>& edits);
}

// Spans (anything with int start and end) moved across the edits, other fields copied.
template <class Span>
std::vector<Span> shiftSpans(const std::vector<Span>& spans, const std::vector<HeadingEdit>& edits) {
  if (edits.empty()) return spans;
  std::vector<Span> out = spans;
  for (auto& s : out) {
    const int start = s.start, end = s.end;
    s.start = start + detail::shiftBy(start, edits);
    s.end = end + detail::shiftBy(end, edits);
  }
  return out;
}

}  // namespace vostrel::app
