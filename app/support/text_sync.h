#pragma once

#include <QString>

class QTextDocument;

namespace vostrel::app {

// Brings the document to `target` by one cursor edit of the range that differs, so the caret,
// the layout and the input method elsewhere stay as they are. False when nothing differed.
bool replaceChangedRange(QTextDocument& document, const QString& target);

}  // namespace vostrel::app
