#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/widgets/markdown/description_document.h"

// The rendered view of a description: a read-only text view as tall as its document, capped by
// an optional height with a bottom fade; pills and diagram blocks react to clicks.
namespace vostrel::app {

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
  std::vector<Block> blocks;  // code, diagram, image and table blocks in order
  std::vector<double> lineBottoms;  // each text line's bottom
  bool laidOut = true;  // false before the view had a width: nothing above can be trusted
};

class DescriptionPreviewBody final : public QTextEdit {
  Q_OBJECT

 public:
  explicit DescriptionPreviewBody(const QString& storage, DescriptionPreviewOptions options = {},
                                  QWidget* parent = nullptr);

  void setStorageText(const QString& storage);
  const QString& storageText() const { return storage_; }
  DescriptionDocument& renderedDocument() const;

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

  QString storage_;
  DescriptionPreviewOptions options_;
  DescriptionDocument* document_;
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
