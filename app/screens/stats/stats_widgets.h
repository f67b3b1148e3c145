#pragma once

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/nav/nav_registry.h"
#include "app/platform/clipboard.h"
#include "app/screens/stats/stats_frame.h"

class QLabel;
class QPushButton;
class QStackedWidget;

// The statistics frame's widgets: the scaffold with its tabs and range bar, the empty and error
// view, the copy button, and the paged list's view.
namespace vostrel::app {

class CoreService;

struct StatsScaffoldSpec {
  QString title;
  // With both, the title held 2 s creates "新任务" in the inbox and opens it, as every page
  // title does.
  const NavPage* page = nullptr;
  CoreService* core = nullptr;
  std::function<QWidget*(StatsFrameState&)> statsTab;
  std::function<QWidget*(StatsFrameState&)> detailTab;
  // App-bar actions, right of the island.
  std::function<QWidget*(QWidget* parent)> actions;
  // With it, a 2 s hold on a range offers to delete what lies before that range; answers how many.
  std::function<Future<std::int64_t>(StatsRange)> clear;
  // Asks "清除数据"; a dialog when unset.
  std::function<Future<bool>(const QString& label)> confirmClear;
  std::function<void(const QString& text, bool error)> notice;
};

class StatsScaffold final : public QWidget {
  Q_OBJECT
 public:
  StatsScaffold(StatsFrameState& frame, StatsScaffoldSpec spec, QWidget* parent = nullptr);
  int currentTab() const;
  void showTab(int tab);
  // The clear of a range after its hold: confirm, delete, rebuild both tabs.
  Future<bool> requestClear(StatsRange range);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncButtons();
  void rebuildTabs();
  std::unique_ptr<CountdownController> hold_;
  bool holdDone_ = false;

  StatsFrameState& frame_;
  StatsScaffoldSpec spec_;
  QStackedWidget* tabs_ = nullptr;
  QWidget* detail_ = nullptr;
  std::vector<QPushButton*> tabButtons_;
  std::vector<QPushButton*> rangeButtons_;
  QWidget* ringSlot_ = nullptr;
};

// "清除数据" for the range `label`: "取消" or the red "清除", which answers true.
Future<bool> confirmStatsClear(const QString& label, QWidget* parent);

// "该时间段暂无记录", or "加载失败：" with the error and "重试".
QWidget* statsEmptyView(const std::optional<QString>& error, std::function<void()> retry,
                        const QString& message = QStringLiteral("该时间段暂无记录"), QWidget* parent = nullptr);

// A paged list's empty text in grey, 160 px below the header; the label carries `name`.
QWidget* pagedEmptyText(const QString& text, const QString& name, QWidget* parent = nullptr);

// A copy icon: a tap copies the text, a 2 s hold copies the loaded one-line JSON.
struct StatsCopySpec {
  QString text;
  std::function<Future<std::string>()> json;
  platform::Clipboard* clipboard = nullptr;
  std::function<void(const QString&, bool error)> notice;
};
QWidget* statsCopyButton(StatsFrameState& frame, StatsCopySpec spec, QWidget* parent = nullptr);

// The paged list: rows painted by the screen's function, a footer while more load, the next
// page within 200 px of the end. A click on a row's first 28 px copies the row's text.
class PagedListView final : public QListView {
  Q_OBJECT
 public:
  using PaintRow = std::function<void(QPainter&, const QRect&, int row)>;
  using CopyText = std::function<QString(int row)>;
  static constexpr int kRowHeight = 34;
  static constexpr int kCopyCell = 28;
  static constexpr int kLoadAheadPx = 200;
  static constexpr int kFooterSpinner = 16;

  PagedListView(PagedListModelBase& model, PaintRow paint, CopyText copy, platform::Clipboard* clipboard,
                std::function<void(const QString&, bool)> notice, QWidget* parent = nullptr);
  // Loads the next page when the end is near (also after a page arrives).
  void checkLoadAhead();
  // A 2 s hold on the copy cell copies the row's one-line JSON; the ring goes to the frame.
  void setJsonCopy(StatsFrameState& frame, std::function<Future<std::string>(int row)> json);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void syncSpinner();
  QTimer spin_;
  int spinAngle_ = 0;
  StatsFrameState* frame_ = nullptr;
  std::function<Future<std::string>(int row)> json_;
  std::unique_ptr<CountdownController> hold_;
  bool held_ = false;
  PagedListModelBase& model_;
  CopyText copy_;
  platform::Clipboard* clipboard_;
  std::function<void(const QString&, bool)> notice_;
};

}  // namespace vostrel::app
