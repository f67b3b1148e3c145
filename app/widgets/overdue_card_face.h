#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/models/task.h"

// The face of one review card, and the rule that cuts its description at a whole line, never
// through a code block, diagram, image or table.
namespace vostrel::app {

// The laid-out description as the preview reports it: its blocks that are never cut and the
// bottom of every text line, all from the body's top.
struct PreviewLayout {
  enum class Kind { code, diagram, image, table };
  struct Block {
    Kind kind;
    double top;
    double bottom;
  };
  std::vector<Block> blocks;  // document order
  std::vector<double> lineBottoms;
  bool laidOut = true;
};

// The description preview: the editor's work fills the seam; the stand-in renders the text's top
// level blocks as paragraphs and code frames.
class DescriptionPreview : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void setDiagramCap(std::optional<double> cap) = 0;
  virtual PreviewLayout previewLayout() const = 0;
};
using DescriptionPreviewFactory = std::function<DescriptionPreview*(const QString& text, QWidget* parent)>;

struct Cut {
  double height = 0;
  std::optional<double> diagramCap;
};
// The visible part ends at the last whole line or block above `limit`; a block the limit crosses
// is left out whole, or capped when it is a diagram with at least 120 px above the limit.
Cut snapToLine(const PreviewLayout& layout, double limit);

// "截止 3-5　逾期 4 天", "开始 3-5".
QString overdueDateText(const Task& task, const QDateTime& date, int overdueDays, bool showOverdueDays);
// Orange in the last fifth, blue before.
QRgb overdueCountdownColor(double value);
// The first three emojis, the first three tags, and "+N" for the rest.
QStringList overdueTagTexts(const Task& task);

}  // namespace vostrel::app
