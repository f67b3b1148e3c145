#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/widgets/markdown/description_document.h"

// The rendered view of a description: a read-only text view as tall as its document, capped by
// an optional height with a bottom fade; pills and diagram blocks react to clicks.
namespace vostrel::app {

// A storage text longer than this is written and laid out on a pool thread, and the view paints
// only the part of it in view: written here, it would hold the interface for seconds.
inline constexpr qsizetype kPreviewOffThreadChars = 32 * 1024;

// Holds a long document written on a pool thread and now living on the interface thread.
// Freeing it takes longer than a frame, so whoever lets go of it last, on whatever thread, it
// leaves the interface thread and a pool thread that takes it over frees it: a document freed by
// a thread it does not belong to races the interface thread's events for it.
std::shared_ptr<DescriptionDocument> holdLongDocument(DescriptionDocument* document);

struct DescriptionPreviewOptions {
  std::optional<int> maxHeight;
  std::function<void(const QString& uuid)> onTapTask;
  std::function<void(const QString& uuid)> onTapMember;
  // A click on a diagram block; the diagram's text.
  std::function<void(const QString& code)> onOpenDiagram;
  std::optional<DescriptionStyleSheet> styleSheet;
  bool selectable = true;
  bool renderMermaid = false;
  std::optional<int> mermaidMaxHeight;
};

// Where the blocks of a rendered description lie, in document pixels.
struct PreviewLayout {
  using Kind = BlockKind;
  struct Block {
    BlockKind kind = BlockKind::code;
    double top = 0;
    double bottom = 0;
    bool operator==(const Block&) const = default;
  };
  std::vector<Block> blocks;        // code, diagram, image and table blocks in order
  std::vector<double> lineBottoms;  // each text line's bottom
  bool laidOut = true;              // false before the view had a width: nothing above can be trusted
};

class DescriptionPreviewBody final : public QTextEdit {
  Q_OBJECT

 signals:
  // A long text's document, written off the interface thread, is shown.
  void rendered();

 public:
  explicit DescriptionPreviewBody(const QString& storage, DescriptionPreviewOptions options = {},
                                  QWidget* parent = nullptr);

  void setStorageText(const QString& storage);
  const QString& storageText() const { return storage_; }
  // The document shown: for a long text, empty until its build off the thread has landed.
  DescriptionDocument& renderedDocument() const;
  // Whether the text is written off the interface thread, and whether that document is shown.
  bool writesOffThread() const { return storage_.size() > kPreviewOffThreadChars; }
  bool offThreadReady() const { return large_ != nullptr; }

  PreviewLayout previewLayout() const;
  // The document's full height at the current width.
  double contentHeight() const;
  QWidget* fade() const { return fade_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void insertFromMimeData(const QMimeData*) override {}

 private:
  // The document is written once, for the first width it is wanted at (a view that has no
  // width yet writes it at its first layout or show, not at construction), and laid out again
  // for other widths; only diagrams, laid out for their width, make a new width write it again.
  void buildFor(int viewportWidth) const;
  void buildForViewport() const { buildFor(std::max(viewport()->width(), 1)); }
  int viewportWidthFor(int width) const;
  int heightAtLaidOutWidth() const;
  // A view given no size yet (its layout has not placed it) has no width to measure at.
  bool hasWidth() const { return builtWidth_ >= 0 || sized_ || testAttribute(Qt::WA_Resized); }
  bool hasDiagrams() const;
  void fitHeight();
  void clickAt(QPoint viewportPos);
  // The diagram block under a viewport point, if any.
  // The formats of the object characters under a point: at the hit position, then just before it.
  std::vector<QTextCharFormat> objectsAt(QPoint viewportPos) const;
  DiagramBlock* diagramAt(QPoint viewportPos) const;

  // A long text: its document is written at `width` on a pool thread; one build runs at a time,
  // and a text or width asked for meanwhile is built when it lands.
  DescriptionRenderOptions renderOptionsFor(int viewportWidth) const;
  void requestOffThread(int viewportWidth) const;
  void adoptOffThread(std::shared_ptr<DescriptionDocument> document, int generation, int width);
  DescriptionDocument& shown() const { return large_ ? *large_ : *document_; }
  void paintOffThread(QPaintEvent* event);

  QString storage_;
  DescriptionPreviewOptions options_;
  DescriptionDocument* document_;
  std::shared_ptr<DescriptionDocument> large_;  // a long text's document, once written
  int largeWidth_ = -1;                         // the width `large_` was laid out at
  mutable int generation_ = 0;                  // of the text: a build of an older one is dropped
  mutable int wantedWidth_ = -1;                // the width the next build is for
  mutable bool building_ = false;
  QWidget* fade_ = nullptr;
  mutable int builtWidth_ = -1;  // the viewport width the document was written for
  bool sized_ = false;           // a resize has reached the view
  // Heights already answered since it was written, by viewport width: layouts ask for the same
  // few widths many times over.
  mutable std::vector<std::pair<int, int>> heights_;
  QPoint pressPos_;
};

// The preview as the share image and the draft sheet want it: selectable, diagrams off.
QWidget* sharePreviewFor(const QString& storage, std::optional<int> maxHeight);
QWidget* draftPreviewFor(const QString& storage);

}  // namespace vostrel::app
