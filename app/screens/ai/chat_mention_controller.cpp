/*
 * Keeps the chat input's text and its mentions in step, one edit at a time. Each edit passes
 * through one handler, which first compares it with the previous text to catch a backspace into a
 * mention, then corrects the caret, then looks for an open "#" query. Mentions carry no offsets:
 * they are found by searching for their text from left to right, so the order of the segments must
 * follow the text.
 */
#include "app/screens/ai/chat_mention_controller.h"

namespace vostrel::app {

namespace {
Segment textSegment(const QString& text) {
  Segment s;
  s.type = "text";
  s.text = text.toStdString();
  return s;
}

// What a segment stands for in the text; empty for types that stand for nothing.
QString segmentText(const Segment& s) {
  if (s.type == "text") return QString::fromStdString(s.text.value_or(""));
  if (s.type == "task_ref") return ChatMentionController::mentionText(s);
  return {};
}

// True for an empty string too, which is how a bare "#" opens a query.
bool digitsOnly(const QString& q) {
  for (QChar c : q) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}
}  // namespace

QString ChatMentionController::mentionText(const Segment& s) {
  const QString title = QString::fromStdString(s.title.value_or(""));
  return "#" + QString::number(s.displayId.value_or(0)) + " " + title;
}

int ChatMentionController::hashBeforeCaret() const {
  const int c = value_.base;
  if (c < 0 || c > value_.text.size()) return -1;
  return static_cast<int>(value_.text.left(c).lastIndexOf(u'#'));
}

ChatMentionController::Outcome ChatMentionController::change(const ChatInputValue& next) {
  value_ = next;
  return handle();
}

ChatMentionController::Outcome ChatMentionController::handle() {
  const QString t = value_.text;
  const int start = value_.selStart, end = value_.selEnd, c = value_.base;
  if (removingMention_) {
    lastText_ = t;
    return {};
  }
  // A backspace that took a mention's last character takes the whole mention.
  if (t.size() + 1 == lastText_.size() && start >= 0 && end >= 0 && c >= 0) {
    qsizetype p = 0;
    for (auto it = segments_.begin(); it != segments_.end(); ++it) {
      if (it->type != "task_ref") continue;
      const QString m = mentionText(*it);
      const qsizetype k = lastText_.indexOf(m, p);
      if (k < 0) continue;
      p = k + m.size();
      // With "a #12 ab" the mention spans 2 to 8. A backspace at 8 leaves the caret at 7, so 7 + 1
      // matches the end, and the cut leaves "a " with the caret at 2.
      if (c + 1 == p) {
        removingMention_ = true;
        QString cut = lastText_;
        cut.remove(k, p - k);
        value_ = ChatInputValue::collapsed(cut, static_cast<int>(k));
        lastText_ = cut;
        segments_.erase(it);
        removingMention_ = false;
        return {std::nullopt, true};
      }
    }
  }
  lastText_ = t;
  enforceSelectionBoundaries();
  if (start < 0 || end < 0 || c < 0) return {};
  const QString before = t.left(c);
  const qsizetype h = before.lastIndexOf(u'#');
  if (h >= 0) {
    const QString q = before.mid(h + 1);
    if (digitsOnly(q)) {
      syncSegmentsWithText();
      return {q, false};
    }
  }
  syncSegmentsWithText();
  return {std::nullopt, true};
}

// Rebuilds the list around the mentions still found. A mention "#3 ab" in "x #3 ab y" becomes "x
// ", the mention and " y"; a segment whose text is gone is dropped, and its remains become plain
// text.
void ChatMentionController::syncSegmentsWithText() {
  if (segments_.empty()) return;
  const QString& t = value_.text;
  std::vector<Segment> out;
  qsizetype a = 0;
  for (const Segment& s : segments_) {
    const QString e = segmentText(s);
    if (e.isEmpty()) {
      out.push_back(s);
      continue;
    }
    const qsizetype k = t.indexOf(e, a);
    if (k < 0) continue;
    if (a < k) out.push_back(textSegment(t.mid(a, k - a)));
    out.push_back(s);
    a = k + e.size();
  }
  if (a < t.size()) out.push_back(textSegment(t.mid(a)));
  segments_ = std::move(out);
}

// Only a caret strictly inside a mention moves. For one spanning 2 to 8, stepping left from 8 to 7
// lands on 2, and stepping right from 2 to 3 lands on 8.
void ChatMentionController::enforceSelectionBoundaries() {
  if (adjustingSelection_) return;
  if (value_.selStart < 0 || value_.selEnd < 0 || value_.base < 0 || segments_.empty()) return;
  const int c = value_.base;
  std::optional<int> target;
  qsizetype a = 0;
  for (const Segment& s : segments_) {
    if (s.type != "task_ref") continue;
    const QString m = mentionText(s);
    const qsizetype k = value_.text.indexOf(m, a);
    if (k < 0) continue;
    a = k + m.size();
    if (k < c && c < a) {
      target = static_cast<int>(k < lastCaretOffset_ ? k : a);
      break;
    }
  }
  if (target) {
    adjustingSelection_ = true;
    value_.selStart = value_.selEnd = value_.base = *target;
    adjustingSelection_ = false;
  }
  lastCaretOffset_ = value_.base;
}

ChatMentionController::Outcome ChatMentionController::insertMentionAt(int start, int end, const Task& task) {
  const QString before = value_.text.left(start);
  const QString after = value_.text.mid(end);
  Segment ref;
  ref.type = "task_ref";
  ref.taskUuid = task.uuid();
  ref.title = task.title();
  ref.displayId = task.displayId().value_or(task.id());
  const QString m = mentionText(ref);
  // The segments are set before the change, because the handler can only find mentions that are
  // already listed.
  segments_.clear();
  if (!before.isEmpty()) segments_.push_back(textSegment(before));
  segments_.push_back(ref);
  if (!after.isEmpty()) segments_.push_back(textSegment(after));
  return change(ChatInputValue::collapsed(before + m + after, static_cast<int>(before.size() + m.size())));
}

ChatMentionController::Outcome ChatMentionController::setText(const QString& text) {
  return change(ChatInputValue::collapsed(text, static_cast<int>(text.size())));
}

void ChatMentionController::clear() {
  segments_.clear();
  removingMention_ = true;
  value_ = ChatInputValue::collapsed({}, 0);
  lastText_.clear();
  removingMention_ = false;
  lastCaretOffset_ = 0;
}

}  // namespace vostrel::app
