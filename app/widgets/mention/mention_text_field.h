#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>

#include <optional>

#include "app/editor/mention_editing_controller.h"



// The edit field of every mention-capable screen: a plain-text edit bound to its controller.
// Each document change goes to the controller's value setter; a value the controller changes
// (a pill taken whole, a list continued, a load) comes back as an edit of the changed range.
namespace vostrel::app {

class RangeHighlighter;

struct MentionTextFieldOptions {
  int minLines = 2;
  int maxLines = 12;
  bool readOnly = false;
  // Description fields keep their own history (DescriptionUndoScope).
  bool widgetUndo = true;
  QString placeholder;
};

class MentionTextField : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit MentionTextField(MentionEditingController& controller, MentionTextFieldOptions options = {},
                            QWidget* parent = nullptr);
  ~MentionTextField() override;

  MentionEditingController& controller() const { return controller_; }
  // The caret's rectangle at a display offset, in the field's coordinates.
  QRect caretRectAt(int offset) const;
  int visualLineCount() const;
  // A height the user chose (the description editor's drag): the field fills it and scrolls
  // inside; none returns it to its own 2-to-12-line sizing.
  void setManualHeight(std::optional<int> pixels);
  std::optional<int> manualHeight() const { return manualHeight_; }
  // The least height of its own sizing, for a field that fills a page.
  void setFloorHeight(int pixels);
  // Where a block stands in the viewport, for the line-number gutter.
  QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
  QRectF blockRectInViewport(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset());
  }

 signals:
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  // The style sheet's padding is known only once the field is polished.
  bool event(QEvent* event) override;

 private:
  void onContentsChange(int position, int removed, int added);
  void onCursorMoved();
  void pullFromController();
  void fitHeight();

  MentionEditingController& controller_;
  MentionTextFieldOptions options_;
  RangeHighlighter* highlighter_;
  bool syncing_ = false;
  std::optional<int> manualHeight_;
  int floorHeight_ = 0;
  QMetaObject::Connection controllerConnection_;
};

}  // namespace vostrel::app
