#include "app/support/text_sync.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vostrel::app {

bool replaceChangedRange(QTextDocument& document, const QString& target) {
  const QString now = document.toPlainText();
  if (now == target) return false;
  int prefix = 0;
  const int limit = int(std::min(now.size(), target.size()));
  while (prefix < limit && now[prefix] == target[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < limit - prefix && now[now.size() - 1 - suffix] == target[target.size() - 1 - suffix]) ++suffix;
  QTextCursor edit(&document);
  edit.setPosition(prefix);
  edit.setPosition(int(now.size()) - suffix, QTextCursor::KeepAnchor);
  edit.insertText(target.mid(prefix, target.size() - suffix - prefix));
  return true;
}

RangeHighlighter::RangeHighlighter(QTextDocument* document, Ranges ranges)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), ranges_(std::move(ranges)) {
  // Connected ahead of the base's own reformat, so the blocks of an edit never read ranges kept
  // from before it.
  connect(document, &QTextDocument::contentsChange, this, [this] { lazy_.reset(); });
  setDocument(document);
  // The base runs its first pass on the next turn; a refresh before it takes its place.
  firstPassDue_ = !document->isEmpty();
  if (firstPassDue_) QTimer::singleShot(0, this, [this] { firstPassDue_ = false; });
}

QList<QTextLayout::FormatRange> RangeHighlighter::clipped(const QList<QTextLayout::FormatRange>& ranges, int start,
                                                         int end) {
  QList<QTextLayout::FormatRange> out;
  auto first = std::lower_bound(ranges.begin(), ranges.end(), start,
                                [](const QTextLayout::FormatRange& r, int at) { return r.start + r.length <= at; });
  for (auto r = first; r != ranges.end() && r->start < end; ++r) {
    const int s = std::max(r->start, start), e = std::min(r->start + r->length, end);
    if (e <= s) continue;
    // The highlighter stores touching runs of one format as one range.
    if (!out.isEmpty() && out.back().start + out.back().length == s - start && out.back().format == r->format) {
      out.back().length += e - s;
    } else {
      out.append({s - start, e - s, r->format});
    }
  }
  return out;
}

void RangeHighlighter::refresh() {
  lazy_.reset();
  pass_ = ranges_();
  if (std::exchange(firstPassDue_, false)) {
    // One pass over every block, which also spares the base's own: asking block by block would
    // lay out each block's lines now, and a hidden field lays them out again once it has its width.
    rehighlight();
    pass_.reset();
    return;
  }
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    const int start = b.position();
    if (clipped(*pass_, start, start + b.length() - 1) != b.layout()->formats()) rehighlightBlock(b);
  }
  pass_.reset();
}

void RangeHighlighter::highlightBlock(const QString& text) {
  const int start = currentBlock().position();
  if (!pass_ && !lazy_) lazy_ = ranges_();
  for (const auto& r : clipped(pass_ ? *pass_ : *lazy_, start, start + int(text.size()))) {
    setFormat(r.start, r.length, r.format);
  }
}

}  // namespace vostrel::app
