#include "app/support/text_sync.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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
    : QSyntaxHighlighter(document), ranges_(std::move(ranges)) {}

void RangeHighlighter::highlightBlock(const QString& text) {
  const int start = currentBlock().position(), end = start + int(text.size());
  for (const auto& r : ranges_()) {
    const int s = std::max(r.start, start), e = std::min(r.start + r.length, end);
    if (e > s) setFormat(s - start, e - s, r.format);
  }
}

}  // namespace vostrel::app
