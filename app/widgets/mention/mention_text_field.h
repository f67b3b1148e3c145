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
  // Each row at least this many times the font's pixel size (1.5: 24 px rows at 16 px); 0 keeps
  // the font's own line height.
  double lineHeight = 0;
  // The field fills the height it is given and scrolls its text itself, by rows: only the blocks
  // in view are laid out, however long the text. The line limits and heights do not apply.
  bool scrollsItself = false;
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
  // Where a block stands in the viewport, for the line-number gutter.
  QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
  QRectF blockRectInViewport(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset());
  }
  // How tall one laid-out row of the text stands, its line height included.
  double rowHeight(const QTextLine& line) const;
  // A field that scrolls itself takes a text longer than this into its document a piece at a time,
  // one piece a turn of the event loop, read-only until the last is in.
  static constexpr int kPieceChars = 64 * 1024;
  // Also while the controller converts a long text in the background: the field is empty and read-only.
  bool loading() const { return loading_ || waiting_; }
  // How many times the height was measured over the blocks since the field was made, and how many
  // blocks those measures read in all.
  int heightFits() const { return heightFits_; }
  qint64 blocksMeasured() const { return blocksMeasured_; }
  // How many blocks were formatted from the controller's ranges since the field was made.
  qint64 blocksFormatted() const;

 signals:
  void submitted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // A press in the room a row's line height adds above its text lands on that row.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  // The style sheet's padding is known only once the field is polished.
  bool event(QEvent* event) override;

 private:
  struct Splice {
    bool unchanged = false;
    QString text;
  };
  // The document's text after a change, from the text it held before and the changed range; none
  // when the change's numbers do not fit the text held before.
  std::optional<Splice> splice(int position, int removed, int added) const;
  // Whether the controller holds what the document shows.
  bool inStep() const;
  void onContentsChange(int position, int removed, int added);
  void onCursorMoved();
  void pullFromController();
  // Starts putting the controller's text into the document.
  void load();
  void loadNextPiece();
  // Read-only while the text is not all in, and without the hint over the empty field meanwhile.
  void followControllerLoading();
  void applyReadOnly();
  void fitHeight();
  // A document of a long text goes to a pool thread to be freed.
  void freeLongDocument();
  double minimumRow() const;
  QPointF ontoText(QPointF viewportPos) const;
  template <class Handler>
  void mouseOntoText(QMouseEvent* event, Handler handler);

  MentionEditingController& controller_;
  MentionTextFieldOptions options_;
  RangeHighlighter* highlighter_ = nullptr;
  // What the document holds, as its plain text reads: kept with each change, so that a keystroke
  // never reads the whole document back.
  QString shown_;
  // While a long text goes in: the text, and how much of it is in.
  bool loading_ = false;
  QString loadingText_;
  int loaded_ = 0;
  bool waiting_ = false;
  bool syncing_ = false;
  // While a pull from the controller re-lays many blocks, the height is fitted once at its end
  // instead of after each block.
  bool fitHeld_ = false;
  bool fitWanted_ = false;
  std::optional<int> manualHeight_;
  int heightFits_ = 0;
  qint64 blocksMeasured_ = 0;
  QMetaObject::Connection controllerConnection_;
};

}  // namespace vostrel::app
