/*
 * Finds search keywords in plain text and offers two input fields that treat them as capsules
 * behind one interface. The free functions work on text and spans alone; the line edit field keeps
 * the spans itself and rebuilds them after each edit, while the editor field passes the work to
 * its controller. Both report edits, submission, clearing and focus through the callbacks of the
 * base class, which are read when the event comes and may be empty.
 */
#include "app/widgets/capsule_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <set>

#include "app/ui/theme.h"
#include "app/widgets/capsule_text_field.h"

namespace vostrel::app {

const char* capsuleKeyword(CapsuleType type) {
  switch (type) {
    case CapsuleType::and_: return "AND";
    case CapsuleType::or_: return "OR";
    case CapsuleType::not_: return "NOT";
    case CapsuleType::tagField: return "TAG:";
    case CapsuleType::ownerField: return "OWNER:";
  }
  return "";
}

// Operators must fill a whole word, fields need only begin one, and case counts. "a AND TAG:work"
// gives AND at 2 to 5 and TAG: at 6 to 10, ends exclusive; "ANDY" and "and" give nothing. Spans
// come out in text order, which locateFieldToken relies on.
std::vector<CapsuleSpan> findCapsules(const QString& text) {
  std::vector<CapsuleSpan> out;
  int i = 0;
  const int n = int(text.size());
  while (i < n) {
    while (i < n && text[i].isSpace()) ++i;
    int j = i;
    while (j < n && !text[j].isSpace()) ++j;
    const QString word = text.mid(i, j - i);
    for (CapsuleType t : {CapsuleType::and_, CapsuleType::or_, CapsuleType::not_}) {
      if (word == QLatin1String(capsuleKeyword(t))) out.push_back({.start = i, .end = j, .type = t});
    }
    for (CapsuleType t : {CapsuleType::tagField, CapsuleType::ownerField}) {
      const QString k = QLatin1String(capsuleKeyword(t));
      if (word.startsWith(k)) out.push_back({.start = i, .end = i + int(k.size()), .type = t});
    }
    i = j;
  }
  return out;
}

// Finds the value being typed after a field keyword. For "TAG:work OR" with the cursor at 6, the
// result replaces 4 to 8 and the query is "wo", the part before the cursor.
std::optional<TagToken> locateFieldToken(const QString& text, int cursor, const std::vector<CapsuleSpan>& caps,
                                         CapsuleType type) {
  if (cursor < 0 || cursor > text.size()) return std::nullopt;
  const CapsuleSpan* found = nullptr;
  for (const auto& c : caps) {
    // Later matches overwrite earlier ones, so the nearest unbroken keyword before the cursor is
    // taken.
    if (c.type == type && !c.isBroken && c.end <= cursor) found = &c;
  }
  if (!found) return std::nullopt;
  for (const auto& c : caps) {
    // Another capsule begun between keyword and cursor, broken or not, means the cursor is no
    // longer in this value.
    if (&c != found && c.start >= found->end && c.start < cursor) return std::nullopt;
  }
  int valueStart = found->end;
  while (valueStart < text.size() && text[valueStart].isSpace()) ++valueStart;
  int valueEnd = valueStart;
  while (valueEnd < text.size() && !text[valueEnd].isSpace()) ++valueEnd;
  // In "TAG:work x" the value ends at 8, so a cursor at 10 finds no token; at 8 it still does.
  if (valueEnd < cursor) return std::nullopt;
  TagToken t;
  t.replaceFrom = found->end;
  t.replaceTo = valueEnd;
  t.query = cursor < valueStart ? QString() : text.mid(valueStart, cursor - valueStart).trimmed();
  return t;
}

namespace {
// A single-line field whose caps_ are derived from the text, while broken_ remembers by start
// offset which ones were broken.
class LineEditCapsuleField final : public CapsuleField {
 public:
  LineEditCapsuleField(const QString& hint, bool autofocus, QWidget* parent) : CapsuleField(parent) {
    setObjectName("capsuleField");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("capsuleFieldEdit");
    edit_->setPlaceholderText(hint);
    edit_->setClearButtonEnabled(true);
    theme::setSearchField(edit_);
    edit_->setMinimumHeight(theme::kSearchFieldHeight);
    row->addWidget(edit_);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
      refresh();
      // Emptying the field calls onCleared in place of onChanged, if it is set. lastText_ is
      // stored before either callback, so a callback that calls setValue is not overwritten
      // afterwards.
      if (t.isEmpty() && !lastText_.isEmpty() && onCleared) {
        lastText_ = t;
        onCleared();
        return;
      }
      lastText_ = t;
      if (onChanged) onChanged(t);
    });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
      breakCapsuleAtCursor(edit_->cursorPosition());
      if (onSubmitted) onSubmitted(edit_->text());
    });
    if (autofocus) edit_->setFocus();
  }

  QString text() const override { return edit_->text(); }
  int cursor() const override { return edit_->cursorPosition(); }
  bool composing() const override { return false; }
  int capsuleCount() const override { return int(caps_.size()); }
  void setValue(const QString& text, int cursor) override {
    edit_->setText(text);
    edit_->setCursorPosition(cursor);
    lastText_ = text;
    refresh();
  }
  void clear() override {
    edit_->clear();
    lastText_.clear();
    broken_.clear();
    caps_.clear();
  }
  void breakCapsuleAtCursor(int offset) override {
    for (auto& c : caps_) {
      if (c.start <= offset && offset <= c.end) {
        // A toggle: a second call at the same capsule restores it. Both edges count, so for TAG:
        // at 0 to 4 an offset of 4 still hits.
        if (!broken_.erase(c.start)) broken_.insert(c.start);
        refresh();
        return;
      }
    }
  }
  std::optional<TagToken> locateFieldToken(CapsuleType type) const override {
    return app::locateFieldToken(text(), cursor(), caps_, type);
  }
  bool replaceFieldTokenWith(CapsuleType type, const QString& value) override {
    auto t = locateFieldToken(type);
    if (!t) return false;
    // With "TAG:wo", the cursor at 6 and the value "work", the text becomes "TAG: work" and the
    // cursor goes to 4 + 1 + 4 = 9.
    const QString before = text().left(t->replaceFrom);
    const QString next = before + " " + value + text().mid(t->replaceTo);
    setValue(next, int(before.size() + 1 + value.size()));
    return true;
  }
  void takeFocus() override { edit_->setFocus(); }
  void dropFocus() override { edit_->clearFocus(); }
  bool fieldHasFocus() const override { return edit_->hasFocus(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
      if (onFocusChanged) onFocusChanged(event->type() == QEvent::FocusIn);
    }
    // Events are only watched; true would keep them from the edit.
    return false;
  }

 private:
  void refresh() {
    caps_ = findCapsules(edit_->text());
    // findCapsules knows nothing of broken marks, so they are put back after each rebuild.
    for (auto& c : caps_) c.isBroken = broken_.contains(c.start);
  }
  QLineEdit* edit_;
  QString lastText_;
  std::vector<CapsuleSpan> caps_;
  std::set<int> broken_;
};
// The editor's field: the controller keeps text, caret and capsules; the field shows them.
class EditorCapsuleField final : public CapsuleField {
 public:
  EditorCapsuleField(const QString& hint, bool autofocus, QWidget* parent)
      : CapsuleField(parent), controller_(new CapsuleTextEditingController(this)) {
    setObjectName("capsuleField");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    CapsuleTextFieldOptions o;
    o.hint = hint;
    o.autofocus = autofocus;
    o.onChanged = [this](const QString& t) {
      if (onChanged) onChanged(t);
    };
    o.onSubmitted = [this](const QString& t) {
      if (onSubmitted) onSubmitted(t);
    };
    o.onClear = [this] {
      if (onCleared) onCleared();
    };
    field_ = new CapsuleTextField(*controller_, std::move(o), this);
    row->addWidget(field_);
    field_->edit()->installEventFilter(this);
    if (autofocus) field_->edit()->setFocus();
  }

  ~EditorCapsuleField() override {
    // The field goes before its controller, and its last focus change reaches no one.
    field_->edit()->removeEventFilter(this);
    // Left to QObject, children are deleted in the order they were added, and the controller was
    // added first.
    delete field_;
  }

  QString text() const override { return controller_->text(); }
  int cursor() const override { return field_->edit()->textCursor().position(); }
  bool composing() const override {
    // Text still being composed by an input method sits in the layout of the cursor's block, not
    // in the document text.
    const QTextBlock block = field_->edit()->textCursor().block();
    return block.layout() && !block.layout()->preeditAreaText().isEmpty();
  }
  int capsuleCount() const override { return int(controller_->capsules().size()); }
  void setValue(const QString& text, int cursor) override { controller_->setValue(text, cursor); }
  void clear() override { controller_->clear(); }
  void breakCapsuleAtCursor(int offset) override { controller_->breakCapsuleAtCursor(offset); }
  std::optional<TagToken> locateFieldToken(CapsuleType type) const override {
    return controller_->locateFieldToken(type);
  }
  bool replaceFieldTokenWith(CapsuleType type, const QString& value) override {
    return controller_->replaceFieldTokenWith(type, value);
  }
  void takeFocus() override { field_->edit()->setFocus(); }
  void dropFocus() override { field_->edit()->clearFocus(); }
  bool fieldHasFocus() const override { return field_->edit()->hasFocus(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == field_->edit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
      if (onFocusChanged) onFocusChanged(event->type() == QEvent::FocusIn);
    }
    return false;
  }

 private:
  CapsuleTextEditingController* controller_;
  CapsuleTextField* field_ = nullptr;
};
}  // namespace

// The parent owns the field; without one the caller must delete it.
CapsuleField* editorCapsuleField(const QString& hint, bool autofocus, QWidget* parent) {
  return new EditorCapsuleField(hint, autofocus, parent);
}

CapsuleField* lineEditCapsuleField(const QString& hint, bool autofocus, QWidget* parent) {
  return new LineEditCapsuleField(hint, autofocus, parent);
}

}  // namespace vostrel::app
