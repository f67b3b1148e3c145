#pragma once

#include "app/editor/mention_editing_controller.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace vostrel::app {

// The description editor's controller: Enter continues a "1. " or "- " list on the new line,
// renumbers the items below, or ends the list after an empty item. Text loaded from storage
// is never continued.
class AutoNumberController : public MentionEditingController {
  Q_OBJECT

 public:
  using MentionEditingController::MentionEditingController;

 protected:
  void acceptValue(const QString& text, int base, int extent) override;

 private:
  // Hands each renumbered line below the offset on as its own edit, so spans after it move by
  // that line's change alone.
  void renumberAfter(int offset, std::int64_t next);
};

// A list number with a successor in 64 bits; nothing for any other text.
std::optional<std::int64_t> listNumber(QStringView digits);
// One past the last line break at or before the offset.
int lineStartAt(const QString& text, int offset);
// How many more line breaks `next` holds than `current` (fewer gives a negative count), counted
// only over the range where the two differ.
qsizetype addedLineBreaks(QStringView current, QStringView next);

}  // namespace vostrel::app
