/*
 * Finds the words and, or, not, tag: and owner: in a query text and keeps a span, called a
 * capsule, over each one it has recognised. Each edit enters through setValue, which stores it and
 * then moves, checks and detects capsules against the new text. Detection may rewrite the text,
 * putting keywords in upper case or adding a space, and sends the result through setValue again
 * with transforming_ set, so that it is stored without a second detection. Capsule positions
 * therefore have to match the rewritten text before that inner call. The remaining functions read
 * the spans to format the text or to find and replace the value after a field.
 */
#include "app/editor/capsule_text_controller.h"

#include <QRegularExpression>

#include <algorithm>

#include <fmt/format.h>

#include "app/core_bridge/app_logger.h"
#include "app/support/concat.h"

namespace vostrel::app {

namespace {

// ASCII word boundaries only: a Chinese character next to "and" is no word character.
const QRegularExpression& keywordPattern() {
  // The word boundaries apply to the three operators only: "band" holds no "and" capsule, while
  // the field names need just their colon.
  static const QRegularExpression re(QStringLiteral(R"(\b(and|or|not)\b|tag:|owner:)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

bool isWhitespace(QChar c) {
  // QChar::isSpace does not count U+FEFF as white space.
  return c.isSpace() || c == QChar(0xFEFF);
}

// Case does not matter, but the whole word must match. validateAll relies on the empty result to
// drop a capsule whose text has been edited into something else.
std::optional<CapsuleType> typeOfKeyword(const QString& word) {
  const QString up = word.toUpper();
  if (up == u"AND") return CapsuleType::and_;
  if (up == u"OR") return CapsuleType::or_;
  if (up == u"NOT") return CapsuleType::not_;
  if (up == u"TAG:") return CapsuleType::tagField;
  if (up == u"OWNER:") return CapsuleType::ownerField;
  return std::nullopt;
}

bool isOperator(CapsuleType t) {
  return t == CapsuleType::and_ || t == CapsuleType::or_ || t == CapsuleType::not_;
}

std::string quoted(const QString& s) {
  return concat("\"", s.toStdString(), "\"");
}

const BoundLogger& classLogger() {
  static const BoundLogger log = freshLogger();
  return log;
}

}  // namespace

QColor CapsuleSpan::backgroundColor() const {
  QColor bg;
  switch (type) {
    case CapsuleType::and_: bg = QColor(0xFF, 0xF3, 0xE0); break;
    case CapsuleType::or_: bg = QColor(0xFC, 0xE4, 0xEC); break;
    case CapsuleType::not_: bg = QColor(0xFF, 0xEB, 0xEE); break;
    case CapsuleType::tagField:
    case CapsuleType::ownerField: bg = QColor(0xE3, 0xF2, 0xFD); break;
  }
  // A broken capsule stays in the list and keeps its colour at half opacity.
  if (isBroken) bg.setAlphaF(0.5f);
  return bg;
}

QColor capsuleTextColorOf(CapsuleType type) {
  switch (type) {
    case CapsuleType::and_: return QColor(0xE6, 0x51, 0x00);
    case CapsuleType::or_: return QColor(0xC6, 0x28, 0x28);
    case CapsuleType::not_: return QColor(0xB7, 0x1C, 0x1C);
    case CapsuleType::tagField:
    case CapsuleType::ownerField: return QColor(0x15, 0x65, 0xC0);
  }
  return {};
}

const char* capsuleTypeName(CapsuleType type) {
  switch (type) {
    case CapsuleType::and_: return "and";
    case CapsuleType::or_: return "or";
    case CapsuleType::not_: return "not";
    case CapsuleType::tagField: return "tagField";
    case CapsuleType::ownerField: return "ownerField";
  }
  return "and";
}

std::string TagToken::toString() const {
  return fmt::format("TagToken(replaceFrom: {}, replaceTo: {}, query: \"{}\")", replaceFrom, replaceTo,
                     query.toStdString());
}

CapsuleTextEditingController::CapsuleTextEditingController(QObject* parent) : QObject(parent) {}

void CapsuleTextEditingController::log(const std::string& line) const {
  classLogger().debug("[CapsuleCtrl] " + line);
}

std::string CapsuleTextEditingController::describe(const std::vector<CapsuleSpan>& list) const {
  std::string out = "[";
  for (const auto& c : list) {
    if (out.size() > 1) out += ", ";
    // The spans may belong to a text of another length at this moment, so the range is checked
    // before it is cut out.
    const bool inside = c.start >= 0 && c.start <= c.end && c.end <= text_.size();
    out += fmt::format("{{start: {}, end: {}, type: {}, isBroken: {}, textInController: {}}}", c.start, c.end,
                       capsuleTypeName(c.type), c.isBroken,
                       inside ? text_.mid(c.start, c.end - c.start).toStdString() : "(out of bounds)");
  }
  return out + "]";
}

void CapsuleTextEditingController::store(const QString& text, int caret) {
  text_ = text;
  base_ = caret;
  emit changed();
}

// A call with the same text only moves the caret and emits changed(); capsules are looked at only
// when the text differs.
void CapsuleTextEditingController::setValue(const QString& text, int caret) {
  const QString oldText = text_;
  const std::string before = describe(capsules_);
  store(text, caret);
  if (oldText == text) return;
  log(fmt::format("value changed oldText={} newText={} cursorPos={} capsulesBefore={}", quoted(oldText), quoted(text),
                  caret, before));
  detectAndTransform(oldText, text, caret);
  log(fmt::format("value changed done text={} capsulesAfter={}", quoted(text_), describe(capsules_)));
}

void CapsuleTextEditingController::detectAndTransform(const QString& oldText, const QString& newText, int caret) {
  // Stops the setValue calls made further down, here and in fullRescan, from starting detection
  // again on text that is already rewritten.
  if (transforming_) return;
  transforming_ = true;
  // Clears the flag on each way out of the function, the early returns included.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{transforming_};

  // Without a valid caret the place of the edit cannot be worked out, so the whole text is
  // scanned.
  if (caret < 0 || caret > newText.size()) {
    fullRescan(newText);
    return;
  }
  // The edit is taken as one change that ends at the caret: k units were inserted from caret - k,
  // or -k units were deleted at the caret.
  const int k = int(newText.size() - oldText.size());
  const int insertAt = caret - k;
  // Text typed straight after an operator is set apart from it. With "AND" at 0-3 and "x" typed,
  // insertAt is 3, the text becomes "AND x" and the caret moves to 5. Later capsules move by k +
  // 1, for the typed text and the added space.
  if (k > 0 && insertAt >= 0 && insertAt <= caret - 1 && !isWhitespace(newText[insertAt]) &&
      isOperatorCapsuleEnd(insertAt)) {
    QString spaced = newText;
    spaced.insert(insertAt, u' ');
    for (auto& c : capsules_) {
      if (c.start >= insertAt) {
        c.start += k + 1;
        c.end += k + 1;
      }
    }
    log(fmt::format("operator auto-spaced insertPos={} inserted={}", insertAt,
                    quoted(newText.mid(insertAt, caret - insertAt))));
    setValue(spaced, caret + 1);
    return;
  }
  if (k > 0) adjustForTextChange(newText, caret, k, true);
  if (k < 0) adjustForTextChange(newText, caret, -k, false);
  // Runs after the spans have been moved, because it reads their text from newText.
  validateAll(newText, false);
  if (k <= 0) {
    validateAll(newText, true);
    return;
  }
  // Several units at once, as from a paste, can hold keywords anywhere, so looking just before the
  // caret is not enough.
  if (k > 1) {
    fullRescan(newText);
    return;
  }
  // While typing, a keyword is complete only when a space follows it.
  if (caret < 1 || newText[caret - 1] != u' ') return;

  const QString before = newText.left(caret - 1);
  QRegularExpressionMatch found;
  for (auto it = keywordPattern().globalMatch(before); it.hasNext();) {
    const auto m = it.next();
    // Only a match that ends right at the typed space counts. For "cat and " the prefix is "cat
    // and" and the match is 4-7.
    if (m.capturedEnd() == before.size()) {
      found = m;
      break;
    }
  }
  if (!found.hasMatch()) return;
  const QString keyword = found.captured(0).toUpper();
  const int s = int(found.capturedStart()), e = int(found.capturedEnd());
  // A capsule already covers the word. This includes a broken one, which is thus not turned back
  // into an active capsule by typing a space after it.
  if (std::any_of(capsules_.begin(), capsules_.end(), [&](const CapsuleSpan& c) { return c.start <= s && c.end >= e; }))
    return;
  const QString next = before.left(s) + keyword + u' ' + newText.mid(caret);
  std::erase_if(capsules_, [&](const CapsuleSpan& c) { return c.start < e && c.end > s; });
  const int shift = int(keyword.size()) - (e - s);
  for (auto& c : capsules_) {
    if (c.start >= e) {
      c.start += shift;
      c.end += shift;
    }
  }
  const int end = s + int(keyword.size());
  // The pattern matches nothing but the five known words, so the type is always present. New
  // capsules go to the end, which means the list is not sorted by position.
  capsules_.push_back({s, end, *typeOfKeyword(keyword), false});
  log(fmt::format("keyword detected keyword={} capsuleStart={} capsuleEnd={}", keyword.toStdString(), s, end));
  setValue(next, end + 1);
}

void CapsuleTextEditingController::adjustForTextChange(const QString& text, int caret, int changeLength,
                                                       bool insertion) {
  if (text.isEmpty()) {
    capsules_.clear();
    return;
  }
  if (insertion) {
    // A capsule that starts at the insertion point moves with the text. One that contains the
    // point keeps its range, and validateAll then drops it if its text is no longer a keyword.
    const int at = caret - changeLength;
    for (auto& c : capsules_) {
      if (c.start >= at) {
        c.start += changeLength;
        c.end += changeLength;
      }
    }
  } else {
    // The deleted range is given in positions of the old text, as the capsules still are at this
    // point.
    const int from = caret, to = caret + changeLength;
    log(fmt::format("adjustCapsules deletion deleteStart={} deleteEnd={} changeLen={} cursorPos={} textLen={} "
                    "capsulesBefore={}",
                    from, to, changeLength, caret, text.size(), describe(capsules_)));
    std::vector<CapsuleSpan> kept;
    for (auto c : capsules_) {
      if (c.start >= to) {
        c.start -= changeLength;
        c.end -= changeLength;
      } else if (c.start < to && c.end > from) {
        // A capsule that starts inside the deleted range goes; one that starts before it is cut at
        // the range. Deleting the "D" of "AND" at 0-3 leaves 0-2, and validateAll then drops it
        // because "AN" is no keyword.
        if (c.start >= from) continue;
        c.end = from;
      }
      kept.push_back(c);
    }
    capsules_ = std::move(kept);
  }
  const int length = int(text.size());
  // Removes spans that have become empty or reach outside the new text.
  std::erase_if(capsules_, [&](const CapsuleSpan& c) {
    return c.start < 0 || c.end < 0 || c.start >= c.end || c.start >= length || c.end > length;
  });
  log(fmt::format("adjustCapsules done isInsertion={} changeLen={} cursorPos={} capsulesAfter={}", insertion,
                  changeLength, caret, describe(capsules_)));
}

// Drops capsules whose text no longer reads as a keyword. With `brokenOnly` the active ones are
// left as they are.
void CapsuleTextEditingController::validateAll(const QString& text, bool brokenOnly) {
  const int length = int(text.size());
  std::erase_if(capsules_, [&](const CapsuleSpan& c) {
    if (brokenOnly && !c.isBroken) return false;
    const int s = std::clamp(c.start, 0, length), e = std::clamp(c.end, 0, length);
    return e <= s || !typeOfKeyword(text.mid(s, e - s));
  });
}

void CapsuleTextEditingController::fullRescan(const QString& text) {
  // Active capsules are found again from the text. Broken ones cannot be, because that state
  // exists only in this list, so they stay.
  std::erase_if(capsules_, [](const CapsuleSpan& c) { return !c.isBroken; });
  auto it = keywordPattern().globalMatch(text);
  // The active capsules have just been removed, so listeners need the signal even though no
  // keyword was found.
  if (!it.hasNext()) {
    emit changed();
    return;
  }
  QString out;
  std::vector<CapsuleSpan> noted;
  int cursor = 0;
  while (it.hasNext()) {
    const auto m = it.next();
    const int s = int(m.capturedStart()), e = int(m.capturedEnd());
    // At this point capsules_ holds only broken ones. A keyword under one is skipped, and since
    // cursor does not move, its text is copied as it stands with the next piece.
    if (std::any_of(capsules_.begin(), capsules_.end(), [&](const CapsuleSpan& c) { return c.start < e && c.end > s; }))
      continue;
    out += QStringView(text).mid(cursor, s - cursor);
    const QString keyword = m.captured(0).toUpper();
    const CapsuleType type = *typeOfKeyword(keyword);
    // Positions refer to `out`, not to `text`, because spaces added earlier have shifted what
    // follows.
    noted.push_back({int(out.size()), int(out.size() + keyword.size()), type, false});
    out += keyword;
    // An operator always ends up with white space after it: "a and(b" becomes "a AND (b" with the
    // capsule at 2-5, and a final "and" becomes "AND ".
    if (isOperator(type) && (e == text.size() || !isWhitespace(text[e]))) out += u' ';
    cursor = e;
  }
  if (noted.empty()) {
    emit changed();
    return;
  }
  out += QStringView(text).mid(cursor);
  capsules_.insert(capsules_.end(), noted.begin(), noted.end());
  std::string list;
  for (const auto& c : noted) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{}-{}:{}", c.start, c.end, capsuleTypeName(c.type));
  }
  log(fmt::format("fullRescan originalLen={} transformedLen={} textSame={} capsuleCount={} capsules=[{}]", text.size(),
                  out.size(), out == text, capsules_.size(), list));
  // With the text unchanged there is nothing to store, but the new capsules still have to be
  // announced.
  if (out == text) {
    emit changed();
    log(fmt::format("fullRescan notified (text unchanged) text={} capsuleCount={}", quoted(text), capsules_.size()));
    return;
  }
  setValue(out, int(out.size()));
}

bool CapsuleTextEditingController::isOperatorCapsuleEnd(int offset) const {
  // Fields do not count, since a value may follow "TAG:" directly, and a broken operator is
  // treated as ordinary text.
  return std::any_of(capsules_.begin(), capsules_.end(),
                     [&](const CapsuleSpan& c) { return !c.isBroken && isOperator(c.type) && c.end == offset; });
}

void CapsuleTextEditingController::clear() {
  log(fmt::format("clear textBefore={} capsulesBefore={}", quoted(text_), describe(capsules_)));
  // Cleared first, so that the changed() signal from setValue does not go out with spans over an
  // empty text.
  capsules_.clear();
  setValue(QString(), 0);
  log(fmt::format("clear done text={}", quoted(text_)));
}

void CapsuleTextEditingController::breakCapsuleAtCursor(int offset) {
  log(fmt::format("breakCapsuleAtCursor cursorPos={} text={} capsulesBefore={}", offset, quoted(text_),
                  describe(capsules_)));
  for (std::size_t i = 0; i < capsules_.size(); ++i) {
    auto& c = capsules_[i];
    // Both ends count as inside. Where two capsules touch, the one earlier in the list is toggled.
    if (c.start <= offset && offset <= c.end) {
      c.isBroken = !c.isBroken;
      log(fmt::format("breakCapsuleAtCursor toggled capsuleIndex={} isBroken={}", i, c.isBroken));
      emit changed();
      return;
    }
  }
  log("breakCapsuleAtCursor no capsule at cursor");
}

// Finds the value being typed after a field. In "TAG: wor" with the caret at 8 and the capsule at
// 0-4, the value is 5-8 and the result is {4, 8, "wor"}.
std::optional<TagToken> CapsuleTextEditingController::locateFieldToken(CapsuleType type) const {
  const int caret = base_;
  if (caret < 0 || caret > text_.size()) return std::nullopt;
  const CapsuleSpan* anchor = nullptr;
  for (const auto& c : capsules_) {
    if (c.type == type && !c.isBroken && c.end <= caret) anchor = &c;
  }
  if (!anchor) return std::nullopt;
  for (const auto& c : capsules_) {
    // Another capsule between the field and the caret means that the caret no longer belongs to
    // this field.
    if (&c != anchor && c.start >= anchor->end && c.start < caret) return std::nullopt;
  }
  int valueStart = anchor->end;
  while (valueStart < text_.size() && isWhitespace(text_[valueStart])) ++valueStart;
  int valueEnd = valueStart;
  while (valueEnd < text_.size() && !isWhitespace(text_[valueEnd])) ++valueEnd;
  // The caret is past the end of the value, as in "TAG: work x" at 11, where the value ends at 9.
  if (valueEnd < caret) return std::nullopt;
  // The query stops at the caret, but the range to replace runs to the end of the value, so
  // completing in the middle of a word replaces all of it.
  const QString query = caret > valueStart ? text_.mid(valueStart, caret - valueStart).trimmed() : QString();
  return TagToken{anchor->end, valueEnd, query};
}

bool CapsuleTextEditingController::replaceFieldTokenWith(CapsuleType type, const QString& text) {
  const auto token = locateFieldToken(type);
  if (!token) return false;
  // Replacement starts at the capsule's end, so the blanks before the value become one space.
  // "TAG: wor" completed with "work" gives "TAG: work" and the caret at 9.
  const QString next = text_.left(token->replaceFrom) + u' ' + text + text_.mid(token->replaceTo);
  setValue(next, token->replaceFrom + int(text.size()) + 1);
  return true;
}

QList<QTextLayout::FormatRange> CapsuleTextEditingController::formatRanges() const {
  std::vector<CapsuleSpan> sorted = capsules_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  const int length = int(text_.size());
  QList<QTextLayout::FormatRange> out;
  int cursor = 0;
  for (const auto& c : sorted) {
    // Starting no earlier than `cursor` keeps ranges from overlapping: 0-5 and 3-8 give 0-5 and
    // 5-8. The clamp matters because store() emits changed() before the capsules are fitted to the
    // new text.
    const int s = std::clamp(std::max(c.start, cursor), 0, length), e = std::clamp(c.end, 0, length);
    if (e > s) {
      QTextCharFormat f;
      f.setForeground(capsuleTextColorOf(c.type));
      f.setBackground(c.backgroundColor());
      f.setFontWeight(isOperator(c.type) ? QFont::Bold : QFont::DemiBold);
      f.setFontFixedPitch(true);
      f.setFontStyleHint(QFont::Monospace);
      f.setFontPointSize(13);
      out.append({s, e - s, f});
    }
    cursor = std::max(cursor, e);
  }
  return out;
}

}  // namespace vostrel::app
