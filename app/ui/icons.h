#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

#include <functional>

class QPainter;
class QWidget;

// Icons drawn from painter paths on a 24-unit grid, so they stay sharp at any device pixel ratio.
namespace vostrel::app::icons {

enum class Icon {
  folder,
  folderOpen,
  file,
  update,
  refresh,
  error,
  warning,
  info,
  question,
  close,
  clear,
  back,
  forward,
  up,
  newFolder,
  listView,
  detailView,
  check,
  chevronRight,
  home,
  drive,
  lock,
  openInFull,
  // Rows, actions and device kinds.
  settings,
  laptop,
  desktop,
  assistant,
  lab,
  wrench,
  trash,
  edit,
  copy,
  assignment,
  barChart,
  dateRange,
  share,
  bugReport,
  image,
  cloudUpload,
  timer,
  swap,
  grid,
  download,
  upload,
  mail,
  target,
  person,
  plus,
  link,
  hourglass,
  bolt,
  play,
  pause,
  // Task cards, rows, pickers and sheets.
  bell,
  checklist,
  fullScreen,
  dice,
  starFilled,
  starOutline,
  arrowLeft,
  arrowRight,
  arrowBoth,
  arrowDownRight,
  textLines,
  chatBubble,
  subtree,
  search,
  title,
  numberTag,
  tag,
  filterList,
  key,
  cloud,
  wifiOff,
  flag,
  palette,
  phone,
  smile,
  trendUp,
  lockOpen,
  fileUpload,
  exitFullScreen,
  errorOutline,
  unfoldMore,
  unfoldLess,
  // The main tabs, outlined and (when chosen) filled.
  dashboard,
  dashboardFilled,
  checkCircle,
  checkCircleFilled,
  chatBubbleFilled,
  personFilled,
  // Controls with a state: the radio and the check box (empty, partly checked, checked).
  radioOff,
  radioOn,
  checkBoxEmpty,
  checkBoxPartial,
  checkBoxChecked,
};
inline constexpr int kIconCount = int(Icon::checkBoxChecked) + 1;

// Paints one icon into `box` (any size; the grid is scaled to fit) in `color`.
void paint(QPainter& p, Icon icon, const QRectF& box, const QColor& color);

// A QIcon whose every size and ratio is drawn by `draw`; `on` is the checked state.
using Draw = std::function<void(QPainter& p, const QRectF& box, QIcon::Mode mode, QIcon::State state)>;
QIcon painted(Draw draw);
// One icon in `color`, greyed when disabled.
QIcon icon(Icon icon, QColor color);

// A fixed-size view of one icon, painted at the device ratio of wherever it is drawn.
QWidget* view(Icon icon, QColor color, int size, QWidget* parent = nullptr);

// A tappable icon with a margin of 6 px round it; grey while disabled.
class IconButton final : public QAbstractButton {
 public:
  IconButton(Icon icon, int size, QColor color, QWidget* parent = nullptr);
  void setColor(QColor color);
  QColor color() const { return color_; }
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon icon_;
  QColor color_;
  QSize size_;
};

}  // namespace vostrel::app::icons
