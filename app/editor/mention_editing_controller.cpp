#include "app/editor/mention_editing_controller.h"

#include <algorithm>

namespace vostrel::app {

MentionEditingController::MentionEditingController(const QString& storageText, QObject* parent) : QObject(parent) {
  if (!storageText.isEmpty()) loadStorage(storageText);
}

void MentionEditingController::loadStorage(const QString& storage, std::optional<int> displayOffset) {
  spans_.clear();
  QString display = storageToDisplay(storage, spans_);
  const int end = int(display.size());
  store(display, std::clamp(displayOffset.value_or(end), 0, end));
}

QString MentionEditingController::toStorageText() const {
  return displayToStorage(text_, spans_);
}

void MentionEditingController::setValue(const QString& text, int selectionBase) {
  const QString previous = text_;
  store(text, selectionBase);
  maintain(previous, selectionBase);
}

void MentionEditingController::setSelection(int selectionBase) {
  store(text_, selectionBase);
}

void MentionEditingController::store(const QString& text, int selectionBase) {
  text_ = text;
  selectionBase_ = selectionBase;
  emit changed();
}

void MentionEditingController::maintain(const QString& previous, int caret) {
  if (text_.isEmpty() || caret < 0) {
    spans_.clear();
    return;
  }
  const int delta = int(text_.size() - previous.size());
  auto shiftFrom = [&](int from, int by) {
    for (auto& s : spans_) {
      if (s.start >= from) {
        s.start += by;
        s.end += by;
      }
    }
  };
  if (delta < 0) {
    const int cut = caret, cutEnd = caret - delta;
    auto touches = [&](const MentionSpan& s) { return s.start < cutEnd && s.end > cut; };
    int from = cut, to = cutEnd;
    for (const auto& s : spans_) {
      if (touches(s)) {
        from = std::min(from, s.start);
        to = std::max(to, s.end);
      }
    }
    if (std::erase_if(spans_, touches) > 0) {
      // The whole pill goes, not only the characters the edit took.
      shiftFrom(to, from - to);
      QString widened = previous;
      widened.remove(from, to - from);
      store(widened, from);
      return;
    }
    shiftFrom(to, delta);
  } else if (delta > 0) {
    const int at = caret - delta;
    std::erase_if(spans_, [&](const MentionSpan& s) { return s.start < at && at < s.end; });
    shiftFrom(at, delta);
  }
  const int length = int(text_.size());
  std::erase_if(spans_, [&](const MentionSpan& s) { return s.start < 0 || s.end > length || s.start >= s.end; });
}

}  // namespace vostrel::app
