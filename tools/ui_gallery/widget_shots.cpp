// The shared widgets in their states, each on a small white card of its own.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/state/state.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/review_setup_guide.h"
#include "app/widgets/small_tiles.h"
#include "app/widgets/status_island.h"
#include "app/widgets/tip_banner.h"
#include "tests/app/support/manual_timers.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// One clock for every picture: states are reached by moving it, never by waiting.
testing::ManualTimers& clock() {
  static testing::ManualTimers timers;
  return timers;
}

// A window that owns what its picture needs beyond its widgets.
struct Stage : QWidget {
  std::vector<std::shared_ptr<void>> keep;
};

std::unique_ptr<Stage> stage(int w, int h) {
  auto s = std::make_unique<Stage>();
  s->resize(w, h);
  s->setAutoFillBackground(true);
  QPalette p = s->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
  s->setPalette(p);
  return s;
}

template <class T, class... A>
T* kept(Stage& s, A&&... args) {
  auto p = std::make_shared<T>(std::forward<A>(args)...);
  s.keep.push_back(p);
  return p.get();
}

QLabel* title(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(theme::font(13, 600));
  return l;
}

// A title row as screens have it: the page title, then the island beside it.
QWidget* titleRow(const QString& text, QWidget* island, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
  h->addWidget(title(text, row));
  h->addWidget(island);
  h->addStretch();
  row->setStyleSheet(QStringLiteral("background: white; border-radius: 8px;"));
  return row;
}

std::unique_ptr<QWidget> islandShot(void (*drive)(StatusIslandController&)) {
  auto s = stage(320, 64);
  auto* controller = kept<StatusIslandController>(*s, clock());
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(
      titleRow(QStringLiteral("任务详情"), new StatusIsland(*controller, StatusIslandStyle::assistant(), true, true),
               s.get()));
  drive(*controller);
  return s;
}

std::unique_ptr<QWidget> syncSlotShot(int blocked, bool running) {
  auto s = stage(320, 64);
  auto* enabled = kept<Observable<bool>>(*s, true);
  auto* count = kept<Observable<int>>(*s, blocked);
  auto* sync = kept<StatusIslandController>(*s, clock());
  auto* local = kept<StatusIslandController>(*s, clock());
  auto* column = new QVBoxLayout(s.get());
  auto* pair = makeStatusIslandSlot(*local, SyncStatusFeed{enabled, sync, count, [] {}});
  column->addWidget(titleRow(QStringLiteral("任务"), pair, s.get()));
  if (running) {
    sync->startForwardTimer();
    clock().advance(300);
  }
  return s;
}

std::unique_ptr<QWidget> ringShot() {
  auto s = stage(320, 120);
  auto* column = new QVBoxLayout(s.get());
  auto* label = new QLabel(QStringLiteral("长按 2 秒复制任务编号"));
  auto* hold = new LongPressCountdown(label, clock(), {});
  auto* row = new QHBoxLayout;
  row->addWidget(hold);
  row->addWidget(LongPressCountdown::buildRing(hold->controller()));
  row->addWidget(LongPressCountdown::buildRing(hold->controller(), false, 54, 2.5));
  row->addStretch();
  column->addLayout(row);
  hold->controller().setValue(0.5);
  return s;
}

std::unique_ptr<QWidget> tilesShot() {
  auto s = stage(360, 200);
  auto* column = new QVBoxLayout(s.get());
  auto* tile = new MsgBoxEntryTile(3, [] {});
  tile->setStyleSheet(QStringLiteral("background: white;"));
  tile->setAutoFillBackground(true);
  column->addWidget(tile);
  auto* none = new MsgBoxEntryTile(0, [] {});
  none->setAutoFillBackground(true);
  column->addWidget(none);
  auto* row = new QHBoxLayout;
  row->addWidget(new PanelActionButton(QStringLiteral("取消"), [] {}, false, true));
  row->addWidget(new PanelActionButton(QStringLiteral("保存"), [] {}, true, true));
  row->addWidget(new PanelActionButton(QStringLiteral("修复"), [] {}, true, false));
  row->addStretch();
  column->addLayout(row);
  auto* dotRow = new QHBoxLayout;
  dotRow->addWidget(new QLabel(QStringLiteral("未读")));
  dotRow->addWidget(new UnreadDot);
  dotRow->addStretch();
  column->addLayout(dotRow);
  return s;
}

std::unique_ptr<QWidget> guideShot(double at) {
  auto s = stage(360, 180);
  auto* row = new QHBoxLayout(s.get());
  auto card = [](const QString& head, const QString& body) {
    auto* c = new QLabel(QStringLiteral("<b>%1</b><br><span style='color:#888'>%2</span>").arg(head, body));
    c->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    c->setMargin(12);
    c->setStyleSheet(QStringLiteral("background: white; border-radius: 12px;"));
    return c;
  };
  auto* a = new ReviewSetupGuide(QStringLiteral("点此设置回顾范围"), QColor(0xFF7B1FA2),
                                 card(QStringLiteral("阶段回顾"), QStringLiteral("尚未设置")), clock());
  auto* b = new ReviewSetupGuide(QStringLiteral("点此设置标签条件"), QColor(0xFF00897B),
                                 card(QStringLiteral("标签回顾"), QStringLiteral("尚未设置")), clock());
  row->addWidget(a);
  row->addWidget(b);
  s->show();
  a->freezeAt(at);
  b->freezeAt(at);
  return s;
}

std::unique_ptr<QWidget> bannerShot(int start, bool oneTip) {
  auto s = stage(390, 120);
  auto* column = new QVBoxLayout(s.get());
  column->setContentsMargins(0, 0, 0, 0);
  TipBannerOptions o;
  o.timers = &clock();
  o.startIndex = start;
  if (oneTip) o.tips = QStringList{QStringLiteral("按住成员卡片 2 秒可编辑")};
  column->addWidget(new TipBanner(o));
  column->addWidget(title(QStringLiteral("  今天的任务"), s.get()));
  column->addStretch();
  return s;
}

std::unique_ptr<QWidget> snackShot(int style) {
  auto s = stage(390, 200);
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("任务"), s.get()));
  column->addStretch();
  s->show();
  if (style == 0) showSuccessSnackBar(s.get(), QStringLiteral("已复制"), {std::nullopt, 1000, 0});
  if (style == 1) showErrorSnackBar(s.get(), QStringLiteral("生成图片失败，请重试"));
  if (style == 2) showAppSnackBar(s.get(), QStringLiteral("长按 ✕ 删除依赖"), {std::nullopt, 1500, 0});
  return s;
}

}  // namespace

std::vector<Shot> widgetShots() {
  const QStringList kIslandGlyphs{QStringLiteral("⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏✓✗⏸"), QStringLiteral("12s")};
  const QStringList kGuideLabels{QStringLiteral("点此设置回顾范围"), QStringLiteral("点此设置标签条件")};
  return {
      {"island-running",
       [] {
         return islandShot([](StatusIslandController& c) {
           c.startForwardTimer();
           clock().advance(12'300);
         });
       },
       kIslandGlyphs},
      {"island-success",
       [] {
         return islandShot([](StatusIslandController& c) {
           c.startForwardTimer();
           clock().advance(2000);
           c.complete();
         });
       },
       kIslandGlyphs},
      {"island-error",
       [] {
         return islandShot([](StatusIslandController& c) {
           c.startForwardTimer();
           clock().advance(2000);
           c.fail(true);
         });
       },
       kIslandGlyphs},
      {"island-paused", [] { return islandShot([](StatusIslandController& c) { c.pause(); }); }, kIslandGlyphs},
      {"island-sync-running", [] { return syncSlotShot(0, true); }, kIslandGlyphs},
      {"island-sync-blocked", [] { return syncSlotShot(3, false); }},
      {"banner-tip", [] { return bannerShot(1, false); }},
      {"banner-tip-single", [] { return bannerShot(0, true); }},
      {"guide-press", [] { return guideShot(0.175); }, kGuideLabels},
      {"guide-rest", [] { return guideShot(0.8); }, kGuideLabels},
      {"snackbar-success", [] { return snackShot(0); }},
      {"snackbar-error", [] { return snackShot(1); }},
      {"snackbar-plain", [] { return snackShot(2); }},
      {"countdown-ring-half", ringShot, {QStringLiteral("12")}},
      {"tiles-default", tilesShot, {QStringLiteral("消息")}},
  };
}

}  // namespace vostrel::gallery
