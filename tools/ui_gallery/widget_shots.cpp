// The shared widgets in their states, each on a small white card of its own.
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/state/state.h"
#include "app/ui/theme.h"
#include "app/widgets/account_forms.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/ui/sheet.h"
#include "app/widgets/consent_dialog.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/email_otp_form.h"
#include "app/widgets/root_picker.h"
#include "app/widgets/banners.h"
#include "app/widgets/share_image.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/tag_members_section.h"
#include "app/widgets/task_list_views.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/teammate_picker.h"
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

// The task list's real parts for the seams, with nothing behind them to act on.
const TaskListViews& realParts() {
  static TaskViewsContext context = [] {
    TaskViewsContext c;
    c.timers = &clock();
    return c;
  }();
  static const TaskListViews views = TaskListViews::standard(context);
  return views;
}

std::unique_ptr<Stage> stage(int w, int h) {
  auto s = std::make_unique<Stage>();
  s->resize(w, h);
  s->setAutoFillBackground(true);
  QPalette p = s->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
  s->setPalette(p);
  return s;
}

// Pickers open over a window of the planner's size, where they show at their own width.
std::unique_ptr<Stage> pickerStage() {
  return stage(kWindow.width(), kWindow.height());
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

QDateTime galleryNow() {
  return QDateTime(QDate(2025, 3, 12), QTime(9, 30));
}

std::unique_ptr<QWidget> dateShot(DateRangeOptions options, std::vector<int> taps) {
  auto s = pickerStage();
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("编辑任务"), s.get()));
  column->addStretch();
  s->show();
  options.now = galleryNow();
  (void)DateRangePickerSheet::show(s.get(), std::move(options));
  auto* sheet = s->findChild<DateRangePickerSheet*>("dateRangePicker");
  for (int day : taps) sheet->tapDay(QDate(2025, 3, day));
  return s;
}

std::unique_ptr<QWidget> sheetShot(int h, void (*open)(QWidget*), int w = 390) {
  auto s = stage(w, h);
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("实验室"), s.get()));
  column->addStretch();
  s->show();
  open(s.get());
  return s;
}

Task galleryTask(const char* title) {
  return Task::fromJson({{"uuid", "g-1"}, {"title", title}, {"id", 1}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}});
}

std::unique_ptr<QWidget> emailShot() {
  auto s = stage(390, 300);
  auto* column = new QVBoxLayout(s.get());
  column->setContentsMargins(24, 24, 24, 24);
  column->addWidget(title(QStringLiteral("邮箱登录"), s.get()));
  EmailOtpFormOptions o;
  o.submitLabel = QStringLiteral("登录");
  o.onSendCode = [](const std::string&) { return Future<std::int64_t>::done(std::int64_t{60}); };
  o.onSubmit = [](const std::string&, const std::string&) { return Future<Unit>::done(ok()); };
  o.errorText = [](const CoreError& e) { return e.text(); };
  o.timers = &clock();
  auto* form = new EmailOtpForm(o);
  column->addWidget(form);
  column->addStretch();
  form->findChild<QLineEdit*>("email")->setText(QStringLiteral("xiaowang@example.com"));
  form->sendCode();
  clock().advance(13'000);
  return s;
}

std::unique_ptr<QWidget> membersShot() {
  auto s = stage(390, 260);
  auto* column = new QVBoxLayout(s.get());
  column->setContentsMargins(16, 16, 16, 16);
  auto card = [](QWidget* inner) {
    auto* c = new QWidget;
    c->setAttribute(Qt::WA_StyledBackground);
    c->setStyleSheet(QStringLiteral("background: white; border-radius: 12px;"));
    auto* l = new QVBoxLayout(c);
    l->addWidget(inner);
    return c;
  };
  const std::vector<Teammate> mates{Teammate::fromJson({{"uuid", "a"}, {"nickname", "阿明"}, {"id", 1}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}}),
                                    Teammate::fromJson({{"uuid", "b"}, {"nickname", "小白"}, {"id", 1}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}})};
  column->addWidget(card(new TagMembersSection({mates, {"b", "a"}, [](const Teammate&) {}, TagMembersLoadState::ok})));
  column->addWidget(card(new TagMembersSection({{}, {}, nullptr, TagMembersLoadState::failed, [] {}})));
  column->addWidget(card(new TagMembersSection({{}, {}, nullptr, TagMembersLoadState::loading})));
  column->addStretch();
  return s;
}

// `parent`, when given, is the task's parent under the root "工作" (#2): its row shows that path.
Task pickTask(int n, const char* title, const char* parent = "") {
  nlohmann::json j{{"uuid", "p" + std::to_string(n)}, {"title", title}, {"display_id", n},
                   {"root_task_uuid", "r1"}, {"star", n % 2 == 0}, {"id", 1}, {"created_at", 1740787200000},
                   {"updated_at", 1740787200000}};
  if (*parent) {
    j["ancestors"] = nlohmann::json::array({{{"display_id", 2}, {"title", "工作"}}, {{"display_id", 12}, {"title", parent}}});
  }
  return Task::fromJson(j);
}

std::vector<Task> pickTasks() {
  return {pickTask(12, "整理周报"), pickTask(15, "发布 0.9 版本"), pickTask(21, "给团队发会议纪要"),
          pickTask(30, "修复同步时的冲突提示"), pickTask(33, "准备季度回顾 📊")};
}

std::unique_ptr<QWidget> taskPickerShot(int mode, bool real = false) {
  auto s = pickerStage();
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("任务"), s.get()));
  column->addStretch();
  s->show();
  TaskPickerOptions o;
  o.timers = &clock();
  o.api.listRecent = [](const TraceContext&, const std::vector<std::string>&) {
    return Future<std::vector<Task>>::done(pickTasks());
  };
  o.api.search = [](const TraceContext&, const std::string&, int, int) {
    // The second answer lies deeper in the tree: its row shows its path above its title.
    return Future<std::vector<Task>>::done(
        std::vector<Task>{pickTask(12, "整理周报"), pickTask(41, "周报模板", "整理周报")});
  };
  // The real parts show a query of their own, so their picture is not the default one's twin.
  if (mode == 1) o.initialQuery = real ? QStringLiteral("周报 模板") : QStringLiteral("周报");
  if (mode == 2) o.initialTarget = pickTask(15, "发布 0.9 版本");
  if (mode == 3) {
    o.title = QStringLiteral("设置标签筛选");
    o.hintText = QStringLiteral("输入标签条件，如 TAG:工作 AND TAG:紧急");
    o.initialQuery = QStringLiteral("TAG:工作 AND TAG:紧急");
    o.onSaveQuery = [](const std::string&) {};
    o.onClear = [] {};
  }
  if (mode == 4) {  // the description editor's task reference
    o.title = QStringLiteral("选择要引用的任务");
    o.hintText = QStringLiteral("搜索任务（支持 TAG: / OWNER: 筛选）");
  }
  if (real) {
    o.searchField = realParts().searchField;
    o.candidateRow = realParts().candidateRow;
  }
  (void)TaskPickerSheet::show(s.get(), std::move(o));
  return s;
}

std::unique_ptr<QWidget> teammateShot(int mode) {
  auto s = pickerStage();
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("编辑任务"), s.get()));
  column->addStretch();
  s->show();
  auto mate = [](const char* uuid, const char* nick, int tasks, double points, bool recent) {
    nlohmann::json j{{"uuid", uuid}, {"nickname", nick}, {"task_count", tasks}, {"workload_points", points},
                     {"id", 1}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}};
    if (recent) j["last_used_at"] = 1741000000000 + tasks;
    return Teammate::fromJson(j);
  };
  std::vector<Teammate> all;
  if (mode != 0) {
    all = {mate("m1", "王小明", 3, 4.5, true), mate("m2", "李娜", 2, 1.0, true), mate("m3", "Alice", 0, 0, false),
           mate("m4", "陈老师", 5, 8.0, false), mate("m5", "赵强", 1, 0.5, false)};
  }
  auto* list = kept<AsyncProvider<std::vector<Teammate>>>(*s, [all] { return Future<std::vector<Teammate>>::done(all); });
  TeammatePickerOptions o;
  o.selectedUuid = "m2";
  o.teammates = list;
  o.timers = &clock();
  (void)TeammatePickerSheet::show(s.get(), o);
  auto* sheet = s->findChild<TeammatePickerSheet*>("teammatePicker");
  if (mode == 2) sheet->input()->setText(QStringLiteral("王"));
  if (mode == 3) sheet->input()->setText(QStringLiteral("周杰"));
  return s;
}

// A share image at a phone's width, as tall as it lays out.
std::unique_ptr<QWidget> shareShot(QWidget* view, int width = 390) {
  auto s = stage(width, 100);
  auto* column = new QVBoxLayout(s.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view);
  column->activate();
  s->resize(width, std::max(column->totalHeightForWidth(width), column->totalSizeHint().height()));
  return s;
}

Task shareTask(int n, const char* title, const char* parent = "") {
  return Task::fromJson({{"uuid", "sh-" + std::to_string(n)}, {"title", title}, {"display_id", n},
                         {"parent_title", parent}, {"id", n}, {"description", "## 目标\n\n- 完成初稿\n- 发给团队评审"},
                         {"created_at", 1740787200000}, {"updated_at", 1740787200000}});
}

std::unique_ptr<QWidget> shareListShot() {
  TasksShareImageSpec spec;
  spec.title = QStringLiteral("近 7 天");
  spec.filterLabels = {QStringLiteral("待办"), QStringLiteral("进行中"), QStringLiteral("结束时间")};
  spec.tasks = {shareTask(12, "整理周报", "工作"), shareTask(15, "发布 0.9 版本", "工作"), shareTask(31, "预约体检", "个人生活")};
  spec.count = static_cast<int>(spec.tasks.size());
  return shareShot(tasksShareImageView(spec, ShareImageParts::plain()));
}

std::unique_ptr<QWidget> shareDetailShot() {
  TaskDetailShareImageSpec spec{shareTask(15, "发布 0.9 版本"), {shareTask(2, "工作"), shareTask(15, "发布 0.9 版本")}, {},
                                std::nullopt, true};
  return shareShot(taskDetailShareImageView(spec, ShareImageParts::plain()));
}

std::unique_ptr<QWidget> shareCardImageShot() {
  CardShareImageSpec spec{shareTask(7, "续签房屋合同"), QDateTime(QDate(2025, 3, 1), QTime(9, 0)), 3, 343, 220, true};
  return shareShot(cardShareImageView(spec, ShareImageParts::plain()), cardShareImageWidth(343));
}

std::unique_ptr<QWidget> shareCardShot() {
  auto s = stage(390, 260);
  auto* column = new QVBoxLayout(s.get());
  column->setContentsMargins(0, 12, 0, 0);
  column->addWidget(title(QStringLiteral("  AI 助手"), s.get()));
  column->addWidget(new ShareCardWidget(QStringLiteral("张三：明天下午三点开会讨论发布计划\n李四：好的，我准备一下材料"),
                                        [] {}, [](const QString&) {}));
  column->addStretch();
  return s;
}

std::unique_ptr<QWidget> seedShot(int mode) {
  auto s = stage(390, 150);
  auto* column = new QVBoxLayout(s.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* status = kept<Observable<SeedStatus>>(*s);
  SeedStatus st;
  st.total = 128;
  if (mode == 0) st.needsSeed = true;
  if (mode == 1) {
    st.uploading = true;
    st.done = 64;
  }
  if (mode == 2) {
    st.stalled = true;
    st.done = 120;
    st.rejectedReasons = {{"too_large", 8}};
  }
  status->set(st);
  SeedFeed feed;
  feed.status = status;
  feed.timers = &clock();
  feed.rejectedDetail = [](const std::map<std::string, std::int64_t>&) { return std::string("内容过大 8"); };
  column->addWidget(new SeedBanner(feed));
  column->addWidget(title(QStringLiteral("  今天的任务"), s.get()));
  column->addStretch();
  return s;
}

std::unique_ptr<QWidget> draftShot() {
  auto s = stage(390, 120);
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("任务描述"), s.get()));
  column->addWidget(new DraftRecoveryBanner({QDateTime(QDate(2025, 3, 7), QTime(9, 5)), QStringLiteral("草稿"), [] {},
                                             [] {}, nullptr, nullptr}));
  column->addStretch();
  return s;
}

// The tag and emoji sheet of one task: the emoji tab (0), the tag tab (1), typing a new name (2).
std::unique_ptr<QWidget> tagSheetShot(int mode, bool real = false) {
  auto s = pickerStage();
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("编辑任务"), s.get()));
  column->addStretch();
  s->show();
  auto tag = [](int id, const char* name, const char* color, int count) {
    return Tag::fromJson({{"id", id}, {"uuid", "g" + std::to_string(id)}, {"name", name}, {"color", color},
                          {"task_count", count}, {"updated_at", 1740787200000}, {"created_at", 1740787200000}});
  };
  const std::vector<Tag> all{tag(1, "工作", "#1976D2", 12), tag(2, "家庭", "#388E3C", 5), tag(3, "学习", "#F57C00", 8),
                             tag(4, "紧急", "#C62828", 3), tag(5, "阅读", "#7B1FA2", 0), tag(6, "健身", "#00838F", 2),
                             tag(7, "旅行计划", "#E64A19", 1)};
  const std::vector<Tag> recent{all[0], all[3]};
  auto* tags = kept<AsyncProvider<std::vector<Tag>>>(*s, [all] { return Future<std::vector<Tag>>::done(all); });
  auto* recents = kept<AsyncProvider<std::vector<Tag>>>(*s, [recent] { return Future<std::vector<Tag>>::done(recent); });
  TagEmojiPickerOptions o;
  o.initialTags = real ? std::vector<Tag>{all[0], all[2], all[6]} : std::vector<Tag>{all[0], all[2]};
  o.initialEmojis = {"🔥", "⭐"};
  o.initialTab = mode == 0 ? 0 : 1;
  o.allTags = tags;
  o.recentTags = recents;
  o.timers = &clock();
  if (real) o.tagChip = realParts().tagChip;
  o.api.listRecentEmojis = [](const TraceContext&) {
    return Future<std::vector<std::string>>::done(std::vector<std::string>{"🚀", "⭐", "✅", "🐛", "💡"});
  };
  o.api.search = [](const TraceContext&, const std::string&) {
    return Future<std::vector<TagMatch>>::done(std::vector<TagMatch>{{"旅行计划", "#E64A19", 1}});
  };
  (void)TagEmojiPickerSheet::show(s.get(), std::move(o));
  clock().advance(0);
  auto* sheet = s->findChild<TagEmojiPickerSheet*>("tagEmojiSheet");
  if (mode == 2) {
    sheet->input()->setText(QStringLiteral("旅行"));
    clock().advance(200);
  }
  return s;
}

std::unique_ptr<QWidget> rootPickerShot() {
  auto s = pickerStage();
  auto* column = new QVBoxLayout(s.get());
  column->addWidget(title(QStringLiteral("任务"), s.get()));
  column->addStretch();
  s->show();
  RootTreeApi api;
  api.listRootTasks = [](const TraceContext&) {
    return Future<std::vector<Task>>::done(
        std::vector<Task>{pickTask(1, "收件箱"), pickTask(2, "工作"), pickTask(3, "个人生活与家庭计划")});
  };
  (void)showRootPickerSheet(s.get(), api, true, "p2");
  return s;
}

}  // namespace

std::vector<Shot> widgetShots() {
  const QStringList kIslandGlyphs{QStringLiteral("⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏✓✗"), QStringLiteral("12s")};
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
      {"banner-seed-needs", [] { return seedShot(0); }, {QStringLiteral("0123456789")}},
      {"banner-seed-running", [] { return seedShot(1); }, {QStringLiteral("0123456789")}},
      {"banner-seed-failed", [] { return seedShot(2); }, {QStringLiteral("0123456789")}},
      {"banner-draft", draftShot, {QStringLiteral("上次草稿保存于 03-07 09:05")}},
      {"share-image-list", shareListShot, {QStringLiteral("0123456789#.↑")}},
      {"share-image-detail", shareDetailShot, {QStringLiteral("0123456789#.")}},
      {"share-image-card", shareCardImageShot, {QStringLiteral("0123456789-逾期天")}},
      {"share-card-default", shareCardShot},
      {"guide-press", [] { return guideShot(0.175); }, kGuideLabels},
      {"guide-rest", [] { return guideShot(0.8); }, kGuideLabels},
      {"snackbar-success", [] { return snackShot(0); }},
      {"snackbar-error", [] { return snackShot(1); }},
      {"snackbar-plain", [] { return snackShot(2); }},
      {"countdown-ring-half", ringShot, {QStringLiteral("12")}},
      {"tiles-default", tilesShot, {QStringLiteral("消息")}},
      {"date-sheet-range", [] { return dateShot({}, {10, 14}); }, {QStringLiteral("StartDue0123456789")}},
      {"date-sheet-conflict", [] { return dateShot({}, {18, 14}); }, {QStringLiteral("StartDue0123456789")}},
      {"date-sheet-locked",
       [] {
         return dateShot({QDateTime(QDate(2025, 3, 10), QTime(0, 0)), QDateTime(QDate(2025, 3, 13), QTime(23, 59, 59)),
                          true, [] { return Future<bool>::done(true); }},
                         {});
       },
       {QStringLiteral("StartDue0123456789")}},
      {"week-sheet-default",
       [] {
         return sheetShot(kWindow.height(), [](QWidget* w) { (void)WeekPickerDialog::show(w, galleryNow()); },
                          kWindow.width());
       },
       {QStringLiteral("第 0123456789 周 /-")}},
      {"action-sheet-default", [] { return sheetShot(300, [](QWidget* w) { (void)TaskActionSheet::show(w); }); },
       {QStringLiteral("多选全屏")}},
      {"confirm-dialog-batch-delete",
       [] {
         return sheetShot(560, [](QWidget* w) {
           (void)showBatchDeleteConfirm(w, {3, 4, {{galleryTask("整理周报"), 2}, {galleryTask("发布 0.9 版本"), 2}},
                                            QStringLiteral("批量删除")});
         });
       }},
      {"confirm-dialog-danger",
       [] {
         return sheetShot(480, [](QWidget* w) {
           (void)showDangerActionConfirm(
               w, {QStringLiteral("重置后，原来的 APP key 立即失效，命令行工具需要重新授权。"), QStringLiteral("重置 APP key")});
         });
       }},
      {"email-form-countdown", emailShot},
      {"name-dialog-default",
       [] {
         return sheetShot(360, [](QWidget* w) {
           (void)AccountNameDialog::show(w, QStringLiteral("快乐的企鹅"), [] { return Future<std::string>::done(std::string("小王")); });
         });
       }},
      {"member-hints-default", membersShot},
      {"task-picker-recents", [] { return taskPickerShot(0); }, {QStringLiteral("#0123456789★（无标题）")}},
      {"task-picker-results", [] { return taskPickerShot(1); }, {QStringLiteral("#0123456789★")}},
      {"task-picker-target", [] { return taskPickerShot(2); }},
      {"task-picker-save-mode", [] { return taskPickerShot(3); }},
      {"task-picker-real-parts", [] { return taskPickerShot(1, true); }, {QStringLiteral("#0123456789★")}},
      {"task-picker-reference", [] { return taskPickerShot(4, true); }, {QStringLiteral("#0123456789★（无标题）")}},
      {"teammate-picker-empty", [] { return teammateShot(0); }},
      {"teammate-picker-list", [] { return teammateShot(1); }, {QStringLiteral("0123456789 ·.未分配")}},
      {"teammate-picker-search", [] { return teammateShot(2); }, {QStringLiteral("0123456789 ·.未分配王小明")}},
      {"teammate-picker-create", [] { return teammateShot(3); }},
      {"consent-dialog-default",
       [] {
         return sheetShot(640, [](QWidget* w) {
           (void)PrivacyConsentDialog::show(w, {[] { return Future<Unit>::done(ok()); },
                                                [] { return Future<Unit>::done(ok()); }, nullptr});
         });
       },
       {QStringLiteral("Vostrel（沃斯特任务）！")}},
      {"tag-sheet-emoji", [] { return tagSheetShot(0); }},
      {"tag-sheet-tags", [] { return tagSheetShot(1); }, {QStringLiteral("0123456789 ·")}},
      {"tag-sheet-search", [] { return tagSheetShot(2); }, {QStringLiteral("0123456789 ·+创建「」")}},
      {"tag-sheet-real-parts", [] { return tagSheetShot(1, true); }, {QStringLiteral("0123456789 ·")}},
      {"root-picker-default", rootPickerShot, {QStringLiteral("#0123456789收件箱工作个人生活与家庭计划")}},
      {"tip-snooze-dialog",
       [] {
         return sheetShot(420, [](QWidget* w) {
           // The banner itself stays out of the picture: only its question is shown.
           auto* holder = new QWidget(w);
           holder->hide();
           (new TipBanner({}, holder))->closeBanner();
         });
       }},
      {"busy-dialog",
       [] {
         return sheetShot(360, [](QWidget* w) {
           (void)openDialog(makeBusyDialog(w, QStringLiteral("数据修复"), QStringLiteral("正在修复游离任务，请稍候..."), "busyDialog"));
         });
       }},
  };
}

}  // namespace vostrel::gallery
