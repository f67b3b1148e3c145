#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "app/editor/mention_text.h"

namespace vostrel::app {

// The text of a field that holds mentions: the display text with its spans, the caret (the
// selection's base offset, -1 without a selection), and `changed` after every stored value.
// Edits keep the spans in step; a deletion that touches a pill removes the whole pill.
class MentionEditingController : public QObject {
  Q_OBJECT

 public:
  explicit MentionEditingController(const QString& storageText = {}, QObject* parent = nullptr);

  const QString& text() const { return text_; }
  int selectionBase() const { return selectionBase_; }
  const std::vector<MentionSpan>& spans() const { return spans_; }

  // Replaces the content; the caret goes to `displayOffset` (clamped), else to the end.
  void loadStorage(const QString& storage, std::optional<int> displayOffset = std::nullopt);
  QString toStorageText() const;

  // What the field reports after an edit: the new display text and caret.
  void setValue(const QString& text, int selectionBase);
  // A caret move alone.
  void setSelection(int selectionBase);

 signals:
  void changed();

 private:
  void store(const QString& text, int selectionBase);
  void maintain(const QString& previous, int caret);

  QString text_;
  int selectionBase_ = -1;
  std::vector<MentionSpan> spans_;
};

}  // namespace vostrel::app
