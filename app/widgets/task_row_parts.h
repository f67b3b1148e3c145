#pragma once

#include <QMargins>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/task.h"
#include "app/support/selection.h"
#include "app/ui/icons.h"
#include "app/widgets/display_id_badge.h"
#include "app/widgets/widget_paint.h"

class QPainter;

// The small stateless pieces task cards and rows are made of: pills, glyphs, the meta row and
// the breadcrumb. Each piece has a painter (cards paint many of them in one widget) and a widget.
namespace vostrel::app {

struct TaskViewsContext;

// Locked dates show the lock only on a leaf: a parent's dates follow its children.
bool shouldShowDateLock(const Task& task);
// "0.1 D", "2.0 D".
QString pointsLabel(double points);

struct PillStyle {
  QRgb foreground = 0xFF000000;
  QRgb background = 0;
  QRgb border = 0;
  int fontPx = 10;
  int weight = 500;
  QMargins padding{6, 2, 6, 2};
  int radius = -1;  // -1: fully rounded
  std::optional<icons::Icon> icon;
  int iconPx = 0;
  bool underline = false;
};
QSizeF pillSize(const QString& text, const PillStyle& style);
void paintPill(QPainter& p, const QRectF& box, const QString& text, const PillStyle& style);

PillStyle statusPillStyle(TaskStatus status);
PillStyle pointsPillStyle();
PillStyle metaCountPillStyle(icons::Icon icon);
PillStyle assigneePillStyle(const std::optional<std::string>& name);
// A tag on a card: the compact chip every tag shares, in the tag's colour read through
// parseHexColor, without an edge.
QSizeF tagPillSize(const QString& text);
void paintTagPill(QPainter& p, const QRectF& box, const QString& text, const std::string& color);

// A pill as a widget.
class PillView : public QWidget {
 public:
  PillView(QString text, PillStyle style, QWidget* parent = nullptr);
  void setPill(QString text, PillStyle style);
  const QString& text() const { return text_; }
  const PillStyle& style() const { return style_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  PillStyle style_;
};

QWidget* taskStatusPill(TaskStatus status, QWidget* parent = nullptr);
QWidget* metaCountPill(icons::Icon icon, std::int64_t count, QWidget* parent = nullptr);
QWidget* pointsPill(const QString& label, QWidget* parent = nullptr);
QWidget* assigneePill(const std::optional<std::string>& name, QWidget* parent = nullptr);
QWidget* anomalyPill(QWidget* parent = nullptr);
QWidget* tagPill(const std::string& name, const std::string& color, QWidget* parent = nullptr);
QWidget* emojiGlyph(const std::string& emoji, int size, QWidget* parent = nullptr);
QWidget* taskStarIcon(bool starred, int size, QWidget* parent = nullptr);
QWidget* dateLockIcon(QWidget* parent = nullptr);
// A small underlined badge with the cloud watched.
QWidget* taskIdCapsule(const std::string& taskUuid, std::optional<std::int64_t> displayId, bool didOffline,
                       const TaskViewsContext* context, QWidget* parent = nullptr);

// An icon drawn once per size, colour, pixel ratio and sub-pixel place, then blitted: a list of
// cards paints a handful each.
void paintIcon(QPainter& p, const QRectF& box, icons::Icon icon, const QColor& color);
void paintStar(QPainter& p, const QRectF& box, bool starred);
void paintEmoji(QPainter& p, const QRectF& box, const QString& emoji, int size);
QSizeF emojiSize(const QString& emoji, int size);
void paintDateLock(QPainter& p, const QRectF& box);
void paintSpinnerArc(QPainter& p, const QRectF& box, QRgb color);

// The icon of the dependency pill: both ways, only successors (right), only predecessors (left).
enum class DependencyArrow { none, left, right, both };
DependencyArrow dependencyArrow(std::int64_t up, std::int64_t down);

enum class MatchIcon { none, title, displayId, tags, description, other };
MatchIcon matchIconFor(const std::vector<std::string>& reasons);

// ---- Meta row ----
struct MetaRowOptions {
  std::optional<QString> indexLabel;
  bool tappableGroup = false;
  bool starTappable = false;
  MatchIcon matchIcon = MatchIcon::none;
  bool trailingSpinner = false;
  bool alwaysShowPoints = false;
};

enum class MetaPart { index, badge, anomaly, match, trailing, dependencies, description, comments, points, status, star };
struct MetaItem {
  MetaPart part;
  QRectF rect;
  QString text;
};
struct MetaRowLayout {
  std::vector<MetaItem> items;
  QRectF group;  // badge and the pills beside it
  double height = 0;
  const MetaItem* find(MetaPart part) const;
};
MetaRowLayout layoutMetaRow(const Task& task, const MetaRowOptions& options, const QString& badgeText, double width);
void paintMetaRow(QPainter& p, const Task& task, const MetaRowLayout& layout, const DisplayIdBadgeModel& badge);

class TaskTopMetaRow final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    Task task;
    std::optional<QString> indexLabel;
    std::function<void()> onTap;
    std::function<void()> onStarTap;
    MatchIcon matchIcon = MatchIcon::none;
    bool trailingSpinner = false;
    bool watchCloud = true;
    bool alwaysShowPoints = false;
  };
  TaskTopMetaRow(Inputs inputs, const TaskViewsContext* context, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  const MetaRowLayout& layout() const { return layout_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayout();
  Inputs inputs_;
  DisplayIdBadgeModel* badge_;
  MetaRowLayout layout_;
  QPoint pressAt_;
};

// ---- Breadcrumb ----
struct BreadcrumbLook {
  int fontPx = 11;
  QRgb text = 0xFF757575;
  QRgb chip = 0xFFFFF8E1;
  QRgb chipText = 0xFF8A4B00;
};
// Whether the bar takes space: an ancestor list, else a path text.
bool hasBreadcrumb(const Task& task);
double breadcrumbHeight(const BreadcrumbLook& look);
void paintBreadcrumb(QPainter& p, const QRectF& box, const Task& task, const BreadcrumbLook& look);

class BreadcrumbBar final : public QWidget {
 public:
  BreadcrumbBar(Task task, BreadcrumbLook look = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Task task_;
  BreadcrumbLook look_;
};

// ---- Selection count ----
class SelectionCountCapsule final : public QWidget {
  Q_OBJECT
 public:
  SelectionCountCapsule(SelectionTriState state, int count, std::function<void()> onTap, QWidget* parent = nullptr);
  static QRgb colorOf(SelectionTriState state);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SelectionTriState state_;
  int count_;
  std::function<void()> onTap_;
};

}  // namespace vostrel::app
