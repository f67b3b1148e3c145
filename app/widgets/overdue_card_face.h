#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/models/task.h"
#include "app/widgets/markdown/description_preview.h"

// The face of one review card, and the rule that cuts its description at a whole line, never
// through a code block, diagram, image or table.
namespace vostrel::app {

class CountdownController;
struct TaskViewsContext;

// The description preview of a face: it takes the diagram cap and reports, after layout, its
// blocks that are never cut and the bottom of every text line (`PreviewLayout`).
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

// The markdown preview, not selectable, diagrams drawn; the face's smaller style sheet.
DescriptionPreview* markdownDescriptionPreview(const QString& text, QWidget* parent);
// The stand-in: the text's top-level blocks as plain paragraphs and code frames, no diagrams.
DescriptionPreview* standInDescriptionPreview(const QString& text, QWidget* parent);

struct OverdueCardFaceInputs {
  Task task;
  std::optional<QDateTime> date;  // the due date, else the start date
  int overdueDays = 0;
  bool showOverdueDays = false;
  std::function<void()> onOpenDescription;
  std::function<void()> onShare;  // none: no share button
  // The share of the carousel interval left; none: no bar. A forward-running controller is
  // shown reversed when `countdownReversed`.
  QPointer<CountdownController> countdown;
  bool countdownReversed = false;
};

// The description under the face's lines: as much as fits, cut at a whole line, with a "更多" row
// when it is cut. The cut is computed after the frame that measured it and settles in one or two
// passes.
class OverdueDescriptionBlock final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMoreRowHeight = 24;

  OverdueDescriptionBlock(const QString& text, DescriptionPreviewFactory preview, std::function<void()> onOpen,
                          QWidget* parent = nullptr);
  // A different text clears the diagram cap.
  void setText(const QString& text);

  bool truncated() const { return truncated_; }
  std::optional<double> cutHeight() const { return cutHeight_; }
  std::optional<double> diagramCap() const { return diagramCap_; }
  // The height the description is clipped to.
  double clipHeight() const;
  DescriptionPreview* preview() const { return preview_; }
  QWidget* moreRow() const { return more_; }

  // Unbounded, the block asks for the preview's whole height and shows all of it, uncut.
  void setHeightUnbounded(bool unbounded);
  bool heightUnbounded() const { return unbounded_; }

  // Bounded, it takes the height the card leaves it, whatever the text's length.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return unbounded_; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  void handleNaturalHeight(double natural, double available);
  void computeCut();
  int naturalHeight(int width) const;

  QString text_;
  bool unbounded_ = false;
  DescriptionPreviewFactory makePreview_;
  QWidget* clip_;
  DescriptionPreview* preview_ = nullptr;
  QWidget* more_;
  bool truncated_ = false;
  std::optional<double> cutHeight_;
  std::optional<double> diagramCap_;
  std::optional<bool> pendingOverflow_;
  std::optional<double> pendingMaxHeight_;
  bool measureScheduled_ = false;
};

// One review card's face: meta line, ancestors, title, date and assignee, emojis and tags and the
// description, in a white card; the countdown bar along the top and the share button over it.
class OverdueCardFace final : public QWidget {
  Q_OBJECT
 public:
  // `context` may be none (share images): the face only draws.
  OverdueCardFace(OverdueCardFaceInputs inputs, const TaskViewsContext* context,
                  DescriptionPreviewFactory preview = markdownDescriptionPreview, QWidget* parent = nullptr);

  const OverdueCardFaceInputs& inputs() const { return inputs_; }
  OverdueDescriptionBlock* descriptionBlock() const { return description_; }
  // The countdown bar's value after clamping, none without a bar.
  std::optional<double> countdownValue() const;
  // Laid out at its natural height, as a page that scrolls would: the whole description shows.
  void setHeightUnbounded(bool unbounded);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  OverdueCardFaceInputs inputs_;
  OverdueDescriptionBlock* description_ = nullptr;
  QWidget* share_ = nullptr;
  QWidget* bar_ = nullptr;
};

}  // namespace vostrel::app
