#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <QTextCharFormat>

#include <vector>

// Mentions in descriptions and comments: the storage form writes each as "[label](mention:uuid)"
// or "[label](task:uuid)"; the display form shows the pill text, with spans beside the text.
// Offsets count UTF-16 units, as the text field's caret does.
namespace vostrel::app {

enum class RefKind { member, task };

struct MentionSpan {
  int start = 0;
  int end = 0;  // exclusive
  QString label;
  QString uuid;
  RefKind kind = RefKind::member;
  bool operator==(const MentionSpan&) const = default;
};

// "@" + label for a teammate, the label itself for a task.
QString refDisplay(RefKind kind, const QString& label);
// Appends one span per token, in text order.
QString storageToDisplay(const QString& storage, std::vector<MentionSpan>& spans);
// Spans that overlap an earlier one or fall outside the text stay plain text.
QString displayToStorage(const QString& display, const std::vector<MentionSpan>& spans);

// The spans in text order: `spans` itself when already so (nearly always; a long text's hundreds of
// thousands are not copied), else `scratch` filled with them sorted.
const std::vector<MentionSpan>& spansInTextOrder(const std::vector<MentionSpan>& spans,
                                                 std::vector<MentionSpan>& scratch);
// Every token as its pill text, for copying as plain text.
QString mentionToPlainText(const QString& storage);

// The token pattern the core reads too: label, kind word, uuid.
const QRegularExpression& anyRefPattern();

// Always opaque, whatever the text holds.
QColor colorFromHex(const QString& hex);
// A teammate's pill: its colour on the colour at 12 %, medium weight.
QTextCharFormat memberPillStyle(const QString& uuid);
QColor taskRefColor();
QColor taskRefBg();
QTextCharFormat taskRefPillStyle();

}  // namespace vostrel::app
