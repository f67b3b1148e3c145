#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "app/models/segment.h"
#include "app/models/task.h"

// The chat input's text, selection and mention segments. The field pushes its text and
// selection as one value per edit; the controller answers what the field must take back (a
// removed mention, a caret moved out of a pill) and whether a "#" query is open.
namespace vostrel::app {

struct ChatInputValue {
  QString text;
  int selStart = 0;
  int selEnd = 0;
  // The selection's base (where it started); the caret when collapsed.
  int base = 0;
  static ChatInputValue collapsed(QString text, int caret) { return {std::move(text), caret, caret, caret}; }
  bool operator==(const ChatInputValue&) const = default;
};

class ChatMentionController {
 public:
  // What a change asks of the screen.
  struct Outcome {
    // A "#" query before the caret: the digits after it (empty for "#" alone).
    std::optional<QString> query;
    // True when the change ends any query (the list hides).
    bool hide = false;
  };

  const ChatInputValue& value() const { return value_; }
  const QString& text() const { return value_.text; }
  const std::vector<Segment>& segments() const { return segments_; }

  // One edit of the field. The controller's value afterwards may differ from `next`.
  Outcome change(const ChatInputValue& next);
  // Puts a task's mention in place of [start, end) and answers the new value.
  Outcome insertMentionAt(int start, int end, const Task& task);
  // Replaces the text (a choice, the share card); the segments stay and follow the text.
  Outcome setText(const QString& text);
  // Sending clears the text and gives the input a new, empty segment list.
  void clear();

  // The last "#" before the caret, or -1.
  int hashBeforeCaret() const;
  // "#12 标题".
  static QString mentionText(const Segment& s);

 private:
  Outcome handle();
  void syncSegmentsWithText();
  void enforceSelectionBoundaries();

  ChatInputValue value_;
  std::vector<Segment> segments_;
  QString lastText_;
  int lastCaretOffset_ = 0;
  bool removingMention_ = false;
  bool adjustingSelection_ = false;
};

}  // namespace vostrel::app
