#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/diagram/layout/diagram_scene.h"
#include "app/widgets/markdown/description_style.h"

class QTextCursor;

// Descriptions rendered into a QTextDocument: cmark-gfm parses the storage text and the builder
// writes the tree by QTextCursor, so no outside text ever reaches Qt as HTML or markdown.
namespace vostrel::app {

// A document that loads no resource: images and style sheets named by outside text stay unfetched.
class DescriptionDocument final : public QTextDocument {
  Q_OBJECT
 public:
  using QTextDocument::QTextDocument;
  int resourceRequests() const { return resourceRequests_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  int resourceRequests_ = 0;
};

// Text properties the builder leaves on what it writes, for hit tests and the layout summary.
namespace description_props {
inline constexpr int kBlockKind = QTextFormat::UserProperty + 1;  // BlockKind, on frames and blocks
inline constexpr int kRefKind = QTextFormat::UserProperty + 2;    // 0 member, 1 task
inline constexpr int kRefLabel = QTextFormat::UserProperty + 3;
inline constexpr int kRefUuid = QTextFormat::UserProperty + 4;
inline constexpr int kDiagramIndex = QTextFormat::UserProperty + 5;
inline constexpr int kSpacer = QTextFormat::UserProperty + 6;  // the empty blocks around frames
inline constexpr int kTaskChecked = QTextFormat::UserProperty + 7;  // on a task list item's mark
inline constexpr int kPillObject = QTextFormat::UserObject + 1;
inline constexpr int kDiagramObject = QTextFormat::UserObject + 2;
inline constexpr int kTaskMarkObject = QTextFormat::UserObject + 3;
}  // namespace description_props

// Quotes, lists, emphasis and links nested deeper than this are written as the plain text of
// their block.
inline constexpr int kMaxDescriptionNesting = 32;

enum class BlockKind { text = 0, code = 1, diagram = 2, image = 3, table = 4 };

// Uniform scale that fits (w, h) into the limits; may enlarge. 1 for an empty size.
double fitScale(double w, double h, std::optional<double> maxW, std::optional<double> maxH);
// A preview keeps a diagram's text near body size: the fitted scale stays within these.
inline constexpr double kMinDiagramScale = 0.8;
inline constexpr double kMaxDiagramScale = 1.2;
// The scale a diagram block is drawn at in a column `width` wide: fitted to the width and to a
// height of twice the width or the cap, whichever is less, and then held within the limits above.
double diagramFitScale(QSizeF scene, double width, std::optional<int> maxHeight);
// Tabs to the next multiple of four columns, by code points; line breaks reset the column.
QString expandTabs(const QString& text);
// The code of a block as shown: tabs expanded, one final line break dropped.
QString codeBlockDisplayText(const QString& code);
// A fence is a diagram when its info string's first word is "mermaid", in any case.
bool isMermaidFence(const QString& info);

// One element as the builders see it.
struct MarkdownElement {
  QString tag;   // "mention", "taskref", "pre"
  QString text;  // its text content
  std::map<QString, QString> attributes;  // "uuid"; "info" for "pre"
};

struct DescriptionRenderOptions {
  DescriptionStyleSheet style = defaultDescriptionStyleSheet();
  bool renderMermaid = false;
  std::optional<int> mermaidMaxHeight;
  double width = 800;  // text width that diagrams fit into
};

// One diagram block of a document: its laid-out scene, the scale it is drawn at and the box it
// is shown in. A diagram that is still too big at the smallest scale is cut to the column and the
// height limit; it scrolls sideways inside its box, and the viewer shows it whole.
struct DiagramBlock {
  QString code;
  diagram::DiagramScene scene;
  double scale = 1;
  QSizeF box;          // empty until fitted: then the drawn size
  double scrollX = 0;  // how far the diagram is moved left inside its box
  QSizeF drawnSize() const { return scene.size * scale; }
  QSizeF size() const { return box.isEmpty() ? drawnSize() : box; }
  double scrollRange() const { return std::max(0.0, drawnSize().width() - size().width()); }
  // Whether part of it is only seen in the viewer: shrunk, or cut at its box.
  bool showsHint() const {
    return scale < 1 || drawnSize().width() > size().width() + 0.5 || drawnSize().height() > size().height() + 0.5;
  }
  // Fits it to a column `width` wide under the cap.
  void fit(double width, std::optional<int> maxHeight);
  // Moves it sideways by `dx` within its range; whether it moved.
  bool scrollBy(double dx);
};

class DescriptionDocumentBuilder {
 public:
  using ElementBuilder = std::function<void(QTextCursor&, const MarkdownElement&)>;

  explicit DescriptionDocumentBuilder(DescriptionRenderOptions options);
  ~DescriptionDocumentBuilder();

  // Clears the document and writes the storage text into it.
  void build(QTextDocument& document, const QString& storage);
  // Replaces the builder of one tag.
  void setBuilder(const QString& tag, ElementBuilder builder);

  const DescriptionRenderOptions& options() const { return options_; }

 private:
  struct Writer;
  DescriptionRenderOptions options_;
  std::map<QString, ElementBuilder> builders_;
  Writer* writer_ = nullptr;  // while building
};

// Clears `document`, writes the storage text into it and lays it out at `options.width`, as every
// preview does: written without a page size, the document lays nothing out until the width is set
// at the end (with a width set, Qt lays the frame out again after every block it is given).
void writeDescriptionDocument(QTextDocument& document, const QString& storage, const DescriptionRenderOptions& options);

// The diagram blocks written into a document, kept beside it.
std::vector<DiagramBlock>* diagramBlocksOf(const QTextDocument& document);

}  // namespace vostrel::app
