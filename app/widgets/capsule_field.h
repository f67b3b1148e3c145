#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/editor/capsule_text_controller.h"

// The capsule-aware search input as the search bar uses it: the editor's capsule field, or a line
// edit standing in that counts each keyword typed as a word as an unbroken capsule.
namespace vostrel::app {

const char* capsuleKeyword(CapsuleType type);

class CapsuleField : public QWidget {
 public:
  using QWidget::QWidget;
  virtual QString text() const = 0;
  virtual int cursor() const = 0;
  virtual bool composing() const = 0;
  virtual int capsuleCount() const = 0;
  // Through the capsule-aware value setter.
  virtual void setValue(const QString& text, int cursor) = 0;
  virtual void clear() = 0;
  virtual void breakCapsuleAtCursor(int offset) = 0;
  virtual std::optional<TagToken> locateFieldToken(CapsuleType type) const = 0;
  virtual bool replaceFieldTokenWith(CapsuleType type, const QString& text) = 0;
  virtual void takeFocus() = 0;
  virtual void dropFocus() = 0;
  virtual bool fieldHasFocus() const = 0;

  // Every user edit; submit (after breaking the capsule at the caret); the clear button; focus.
  std::function<void(const QString&)> onChanged;
  std::function<void(const QString&)> onSubmitted;
  std::function<void()> onCleared;
  std::function<void(bool)> onFocusChanged;
};

using CapsuleFieldFactory = std::function<CapsuleField*(const QString& hint, bool autofocus, QWidget* parent)>;
// The real field: the editor's capsule field over a capsule controller of its own.
CapsuleField* editorCapsuleField(const QString& hint, bool autofocus, QWidget* parent);
// The line-edit stand-in, for tests that type into a plain line edit.
CapsuleField* lineEditCapsuleField(const QString& hint, bool autofocus, QWidget* parent);

// The stand-in's bookkeeping, open to tests: capsules are keywords typed as whole words, in the
// editor's capsule records.
std::vector<CapsuleSpan> findCapsules(const QString& text);
std::optional<TagToken> locateFieldToken(const QString& text, int cursor, const std::vector<CapsuleSpan>& capsules,
                                         CapsuleType type);

}  // namespace vostrel::app
