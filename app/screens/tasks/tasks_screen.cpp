/*
 * Builds the task list page and carries out the dialogs, sheets and page changes that its logic
 * asks for. Clicks go to the TasksScreenState; its changed signal runs rebuild(), which reads the
 * state back into the headers, the countdown rings and the list. The other way round, the state
 * asks the screen through the TasksScreenUi methods, which mostly answer with Futures. The
 * constructor builds the widgets, and the first show event starts the state. Parts the host does
 * not lend are left out: without a core there are no services, without timers no list, ribbon or
 * holds.
 */
#include "app/screens/tasks/tasks_screen.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <vector>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/nav/task_detail_nav.h"
#include "app/platform/clipboard.h"
#include "app/screens/ai/inline_chat_panel.h"
#include "app/screens/tasks/task_list_view.h"
#include "app/services/sharing.h"
#include "app/services/task_rules.h"
#include "app/state/data_providers.h"
#include "app/state/page_context.h"
#include "app/state/settings_store.h"
#include "app/ui/line_breaks.h"
#include "app/ui/app_bar.h"
#include "app/ui/content_column.h"
#include "app/ui/icons.h"
#include "app/ui/menu_popup.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/banners.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/dependency_release_dialog.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"
#include "app/widgets/filter_sheet.h"
#include "app/widgets/filter_tag_chip.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/movable_fullscreen_button.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/root_picker.h"
#include "app/widgets/share_image.h"
#include "app/widgets/smart_task_input_bar.h"
#include "app/widgets/status_island.h"
#include "app/widgets/super_search_bar.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/task_list_views.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/task_row_parts.h"
#include "app/widgets/teammate_picker.h"
#include "app/widgets/tip_banner.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The header's controls as pick mode names them.
constexpr PickControl kHeaderPickTitle{"ctl-WM_bxHVomcbEzRBC", "页标题", &NavPages::tasks};
// The id is written a second time as the object name of the matching button in the constructor, so
// a change here has to be made there too. The same goes for the ids below.
constexpr PickControl kHeaderPickExpand{"ctl--7Y1e9fEWls7fcqA", "展开/折叠全部", &NavPages::tasks};
constexpr PickControl kHeaderPickFilter{"ctl-RSyO0bDBahREDTH3", "筛选", &NavPages::tasks};
constexpr PickControl kHeaderPickSearch{"ctl-Cd-TPNvnD7cmk4P9", "搜索开关", &NavPages::tasks};
constexpr PickControl kHeaderPickCreate{"ctl-OutumfbrHPfJ292R", "内联输入开关", &NavPages::tasks};
constexpr PickControl kHeaderPickMore{"ctl-FlekNolqJrmKpN7M", "更多菜单", &NavPages::tasks};

// Wraps a header control for pick mode; the returned wrapper goes into the row, not the child. The
// clipboard is created on the first call, shared by all header controls and kept until the program
// exits, so it outlives the wrappers of any one screen.
QWidget* pickHeader(const PickControl& control, QWidget* child) {
  static platform::SystemClipboard clipboard;
  return new PickTarget(control, child, {}, clipboard);
}

// Suits buttons whose face is plain text. The two switches below draw their own icon and so repeat
// this set-up by hand in the constructor, without a text.
QToolButton* toolButton(const char* name, const QString& text, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setMinimumSize(32, 32);
  return b;
}

// The search switch: a line magnifier, crossed out in blue while the bar is open, and a red dot
// at its top right while a search stays applied with the bar shut.
class SearchSwitch final : public QToolButton {
 public:
  using QToolButton::QToolButton;
  // Plain fields: setting one does not repaint the button. Whoever writes them has to call
  // update() afterwards, as rebuildHeader() does.
  bool dot = false;
  bool open = false;

 protected:
  // The base class paints first, so the button's own frame and hover state lie under the icon. The
  // icon box is 18 by 18 and centred: in a button of 32 by 32 it runs from 7 to 25 on both axes.
  void paintEvent(QPaintEvent* event) override {
    QToolButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = open ? QColor::fromRgba(theme::kPrimary) : palette().color(QPalette::ButtonText);
    const QRectF box(QPointF(width() / 2.0 - 9, height() / 2.0 - 9), QSizeF(18, 18));
    icons::paint(p, icons::Icon::search, box, colour);
    if (open) {
      p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
      // The stroke is pulled in one pixel at both ends. With the box from 7 to 25 it runs from
      // (24, 8) to (8, 24).
      p.drawLine(box.topRight() + QPointF(-1, 1), box.bottomLeft() + QPointF(1, -1));
    }
    if (!dot) return;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(theme::kDanger));
    // The dot is placed from the button's right edge, not from the icon box. In a button 32 wide
    // its centre is (25, 7) and its radius 4, so it covers the icon's top right corner.
    p.drawEllipse(QPointF(width() - 7, 7), 4, 4);
  }
};

// The expand-descendants switch: the unfold-more line icon, unfold-less in blue while every level
// is listed.
class ExpandSwitch final : public QToolButton {
 public:
  using QToolButton::QToolButton;
  // Doubles as the record of what the tooltip was last written for: rebuildHeader() compares it
  // with the state and touches the button only on a difference.
  bool all = false;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QToolButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = all ? QColor::fromRgba(theme::kPrimary) : palette().color(QPalette::ButtonText);
    const QRectF box(QPointF(width() / 2.0 - 9, height() / 2.0 - 9), QSizeF(18, 18));
    icons::paint(p, all ? icons::Icon::unfoldLess : icons::Icon::unfoldMore, box, colour);
  }
};

// A dialog with a title, a text and its answers, left to right, the main one (`primary`) filled;
// answers the index of the button pressed, -1 when it was closed otherwise.
Future<int> choiceDialog(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                         bool dismissible, const char* name, int primary) {
  // The dialog comes with a cancel and a confirm button, which take the first and the last answer;
  // those between are added as extra actions. With three answers cancel is index 0, the added one
  // 1 and confirm 2. With one answer cancel is hidden and confirm is index 0. `buttons` must not
  // be empty, because back() is read unchecked.
  DialogParts d = makeDialog(parent, {title, buttons.size() > 1 ? buttons.front() : QString(), buttons.back(),
                                      DialogTone::primary, name});
  auto* body = wordWrapLabel(text, d.dialog);
  fitDialogText(body);
  d.body->addWidget(body, 0, Qt::AlignLeft);
  std::vector<QPushButton*> all;
  if (buttons.size() > 1) {
    all.push_back(d.cancel);
  } else {
    d.cancel->hide();
  }
  // Runs just for the answers between the first and the last, so with one or two buttons it adds
  // nothing. The order of push_back fixes the indexes the caller gets back.
  for (int i = 1; i + 1 < buttons.size(); ++i) all.push_back(addDialogAction(d, buttons[i], ""));
  all.push_back(d.confirm);
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    QPushButton* b = all[i];
    b->setObjectName(QStringLiteral("%1-button-%2").arg(QString::fromUtf8(name)).arg(i));
    theme::setButtonKind(b, i == primary ? theme::ButtonKind::filled : theme::ButtonKind::outlined);
    b->setDefault(i == primary);
    // Handlers already connected with the dialog as receiver are dropped, so that a click closes
    // it once, with the code set below, and not first with a plain accept or reject.
    QObject::disconnect(b, &QPushButton::clicked, d.dialog, nullptr);
    // Qt's own codes are 0 for rejected and 1 for accepted. The offset of 100 keeps the first two
    // answers apart from them: the second button ends with 101 and is mapped back to 1, while Esc
    // ends with 0 and becomes -1.
    QObject::connect(b, &QPushButton::clicked, d.dialog, [dialog = d.dialog, i] { dialog->done(100 + i); });
  }
  // Has to happen before the dialog is opened, since changing window flags hides a window that is
  // already shown.
  if (!dismissible) d.dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
  return openDialog(d.dialog).map([](const int& code) -> Result<int> { return code >= 100 ? code - 100 : -1; });
}

}  // namespace

// Exists only when the host has a core. The context holds the addresses of the facades and the
// views are built from the context, so the object stays in one place on the heap. Members are
// destroyed in reverse order: `views` must stay last, so that it goes before the context and the
// facades it works through.
struct TasksScreen::Services {
  explicit Services(CoreService& core)
      : tasks(core), batch(core), system(core), people(core), history(core), assistant(core), upload(core) {}
  TaskFacade tasks;
  BatchFacade batch;
  SystemFacade system;
  TagFacade people;
  HistoryFacade history;
  AssistantFacade assistant;
  UploadFacade upload;
  TaskViewsContext context;
  std::unique_ptr<TaskListViews> views;
};

// Tells the state when a page pushed above the tab was popped.
class TasksScreen::PopWatch final : public NavigatorObserver {
 public:
  // Registers itself with the navigator and takes itself off again in the destructor. Both
  // pointers are QPointers because either the screen or the navigator may be destroyed first.
  PopWatch(TasksScreen* screen, Navigator* navigator) : screen_(screen), navigator_(navigator) {
    navigator_->addObserver(this);
  }
  ~PopWatch() override {
    if (navigator_) navigator_->removeObserver(this);
  }
  // Speaks up only if the navigator holds a single route at that moment, that is, when the tab
  // itself is on top again. Closing one page above another that stays open reports nothing.
  void didPop(const Route&, const Route* previous) override {
    if (screen_ && previous && navigator_ && navigator_->depth() == 1) screen_->state_->didPopNext();
  }

 private:
  QPointer<TasksScreen> screen_;
  QPointer<Navigator> navigator_;
};

// The order matters: services first, then the state that gets their addresses, then the widgets
// whose callbacks use the state, and last the signal connections and a first rebuild().
// `container` may be null, in which case the state gets no tab requests and the views no
// providers.
TasksScreen::TasksScreen(const TasksScreenHost& host, ProviderContainer* container, std::function<void(bool)> onFullScreen,
                         QWidget* parent)
    : QWidget(parent), host_(host) {
  setObjectName("tasksScreen");
  if (host_.core) services_ = std::make_unique<Services>(*host_.core);
  TasksScreenDeps d;
  if (services_) {
    d.core = host_.core;
    d.tasks = &services_->tasks;
    d.batch = &services_->batch;
    d.system = &services_->system;
    d.people = &services_->people;
    d.history = &services_->history;
    d.assistant = &services_->assistant;
    auto& c = services_->context;
    c.tasks = &services_->tasks;
    c.people = &services_->people;
    c.history = &services_->history;
    c.activity = host_.activity;
    c.providers = container;
    c.timers = host_.timers;
    c.settings = host_.settings ? host_.settings() : nullptr;
    c.sync = host_.sync;
    c.numbers = host_.sync ? &host_.sync->cloudNumbers() : nullptr;
    // The context is filled in before this call because standard() builds the views from it. The
    // views can then be lent to the pickers and the share image further down.
    services_->views = std::make_unique<TaskListViews>(TaskListViews::standard(services_->context));
  }
  d.activity = host_.activity;
  d.settings = host_.settings ? host_.settings() : nullptr;
  d.sync = host_.sync;
  d.timers = host_.timers;
  d.tabRequests = container ? &tabSwitchRequest(*container) : nullptr;
  d.onboardingTick = host_.onboardingTick;
  d.developerMode = host_.developerMode;
  d.deepRefs = host_.deepRefs;
  d.uploadFolder = []() -> std::optional<std::string> {
    // The state removes it once the dialog closes.
    auto dir = makePrivateFolder();
    if (!dir) return std::nullopt;
    // Without this the folder would be deleted as soon as `dir` goes out of scope, and the
    // returned path would lead nowhere.
    dir->setAutoRemove(false);
    return dir->path().toStdString();
  };
  // The state receives the screen as its user interface while the page below is still unbuilt.
  // Nothing listens to its signals until the end of the constructor.
  state_ = new TasksScreenState(d, *this, std::move(onFullScreen), this);

  // The page sits in pick mode's absorber: a tap that hits no registered control says so.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;
  page->setObjectName("tasksPage");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  outer->addWidget(new PickMissAbsorber(page, this));

  // The rotating tips and the first-upload banner, above the header.
  banners_ = new QWidget(this);
  banners_->setObjectName("tasksBanners");
  auto* bannerColumn = new QVBoxLayout(banners_);
  bannerColumn->setContentsMargins(0, 0, 0, 0);
  bannerColumn->setSpacing(0);
  // The tips need both a settings store to remember what was shown and timers to rotate. The two
  // callbacks keep the bare store pointer, so the store has to outlive the banner.
  if (SettingsStore* store = host_.settings ? host_.settings() : nullptr; store && host_.timers) {
    TipBannerOptions tips;
    tips.read = [store](const std::string& key) { return store->get(key); };
    tips.write = [store](const std::string& key, const std::string& value) { return store->set(key, value); };
    tips.timers = host_.timers;
    tips.startIndex = host_.firstTip;
    bannerColumn->addWidget(new TipBanner(std::move(tips), banners_));
  }
  if (host_.seedFeed) bannerColumn->addWidget(new SeedBanner(host_.seedFeed(), banners_));
  column->addWidget(banners_);

  // The header row: title, then the controls.
  header_ = new QWidget(this);
  header_->setObjectName("tasksHeader");
  auto* headerColumn = new QVBoxLayout(header_);
  headerColumn->setContentsMargins(12, 0, 8, 4);
  headerColumn->setSpacing(4);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(theme::kSpaceXS);
  auto* title = new QLabel(QStringLiteral("任务"), header_);
  title->setObjectName("tasksTitle");
  title->setFont(theme::font(theme::Type::headline, QFont::Bold));
  title->setMinimumHeight(48);
  if (host_.timers) {
    // Held two seconds, the title creates "新任务" in the inbox and opens it for editing.
    InboxTaskSeams seams;
    TaskFacade* tasks = services_ ? &services_->tasks : nullptr;
    // Without a core the hold still works as a gesture, but the create step answers with a failed
    // Future instead of a task.
    seams.create = [tasks](const std::string& text) {
      if (!tasks) return Future<Task>::done(fail(CoreError::plain("no core")));
      NewTask n;
      n.title = text;
      return tasks->createTask(TraceContext::create(), n);
    };
    QPointer<TasksScreen> self(this);
    seams.openEdit = [self](const Task& t) {
      // Both the screen and its navigator are looked up again here, because the task is created
      // asynchronously and the screen may be gone by the time the answer arrives.
      if (Navigator* nav = self ? Navigator::of(self) : nullptr) (void)nav->push(trackedRoute(NavPages::editTask, t));
    };
    seams.notice = snackBarNotices(this);
    auto* hold = new GlobalNewTaskTitle(title, NavPages::tasks, *host_.timers, std::move(seams), header_);
    hold->setObjectName("ctl-WM_bxHVomcbEzRBC");
    // Maximum forbids the wrapper to grow beyond its size hint, so the hold area ends with the
    // title and does not spread over the empty part of the row.
    hold->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    titleRow->addWidget(pickHeader(kHeaderPickTitle, hold));
  } else {
    titleRow->addWidget(pickHeader(kHeaderPickTitle, title));
  }
  // The countdown ring of a held control: the search switch, else the ribbon's close button.
  ringSlot_ = new QWidget(header_);
  ringSlot_->setObjectName("tasksHoldRing");
  new QHBoxLayout(ringSlot_);
  ringSlot_->layout()->setContentsMargins(theme::kSpaceS, 0, 0, 0);
  titleRow->addWidget(ringSlot_, 0, Qt::AlignVCenter);
  // The core calls' island, beside the sync status when the program lends its feed.
  if (host_.activity) {
    SyncStatusFeed feed = host_.syncStatusFeed ? host_.syncStatusFeed(header_) : SyncStatusFeed{};
    QWidget* island = nullptr;
    // The combined island needs the feed switched on and both of its parts present. In all other
    // cases a plain island takes the same place in the row, showing the core calls without the
    // sync status.
    if (feed.enabled && feed.controller && feed.blocked) {
      island = makeStatusIslandSlot(host_.activity->controller(), std::move(feed), header_);
    } else {
      island = new StatusIsland(host_.activity->controller(), StatusIslandStyle::standard(), false, true, header_);
      island->setObjectName("statusIslandSlot");
    }
    titleRow->addWidget(island, 0, Qt::AlignVCenter);
  }
  titleRow->addStretch(1);
  auto* expand = new ExpandSwitch(header_);
  expand->setObjectName("ctl--7Y1e9fEWls7fcqA");
  expand->setAutoRaise(true);
  expand->setMinimumSize(32, 32);
  expand->setAccessibleName(QStringLiteral("展开/折叠全部"));
  expandButton_ = expand;
  connect(expandButton_, &QToolButton::clicked, this, [this] { (void)state_->toggleExpandDescendants(); });
  titleRow->addWidget(pickHeader(kHeaderPickExpand, expandButton_));
  auto* filter = new FilterButton([this] { (void)state_->openFilterSheet(); }, header_);
  filter->setObjectName("ctl-RSyO0bDBahREDTH3");
  titleRow->addWidget(pickHeader(kHeaderPickFilter, filter));
  auto* search = new SearchSwitch(header_);
  search->setObjectName("ctl-Cd-TPNvnD7cmk4P9");
  search->setAutoRaise(true);
  search->setMinimumSize(32, 32);
  search->setToolTip(QStringLiteral("搜索开关"));
  searchButton_ = search;
  // Keys still click it; a mouse tap goes through the hold, whose 2 s clear the search.
  connect(searchButton_, &QToolButton::clicked, this, [this] { state_->toggleSearch(); });
  if (host_.timers) {
    LongPressCountdownOptions hold;
    hold.onTap = [this] { state_->toggleSearch(); };
    // Completing the hold empties the query but does not itself open or close the bar; the tap
    // does that.
    hold.onComplete = [this] { state_->onSearchQueryChanged(""); };
    // The ring is stored before the state is told. rebuildRings() wants both the hold flag and a
    // known ring, and a change reported by setSearchHold() may reach it straight away.
    hold.onCountdownChanged = [this](bool running, CountdownController& ring) {
      searchRing_ = &ring;
      state_->setSearchHold(running);
    };
    titleRow->addWidget(pickHeader(kHeaderPickSearch, new LongPressCountdown(searchButton_, *host_.timers, std::move(hold), header_)));
  } else {
    titleRow->addWidget(pickHeader(kHeaderPickSearch, searchButton_));
  }
  createButton_ = toolButton("ctl-OutumfbrHPfJ292R", QStringLiteral("＋"), QStringLiteral("内联输入开关"), header_);
  connect(createButton_, &QToolButton::clicked, this, [this] { state_->toggleQuickCreate(); });
  titleRow->addWidget(pickHeader(kHeaderPickCreate, createButton_));
  moreButton_ = toolButton("ctl-FlekNolqJrmKpN7M", QString::fromUtf8(AppBar::kMoreGlyph), QStringLiteral("更多菜单"), header_);
  connect(moreButton_, &QToolButton::clicked, this, [this] {
    QMenu menu(this);
    menu.setObjectName("tasksMoreMenu");
    for (const auto& item : state_->moreMenuItems()) {
      // Only the key "fullscreen" is told apart; any other key gets the label for sharing an
      // image. A new menu item in the state therefore needs its own label here.
      QAction* a = menu.addAction(item == "fullscreen" ? QStringLiteral("全屏") : QStringLiteral("分享图片"));
      // The key travels with the action, so the choice does not depend on the translated label. It
      // is read below while the menu, which owns the action, is still alive.
      a->setData(q(item));
    }
    QAction* chosen = execBelow(menu, moreButton_);
    if (chosen) state_->onMoreMenu(chosen->data().toString().toStdString());
  });
  titleRow->addWidget(pickHeader(kHeaderPickMore, moreButton_));
  headerColumn->addLayout(titleRow);

  searchArea_ = new QWidget(header_);
  auto* searchColumn = new QVBoxLayout(searchArea_);
  searchColumn->setContentsMargins(0, 0, 0, 0);
  scopeLine_ = new QLabel(searchArea_);
  scopeLine_->setObjectName("tasksSearchScope");
  QPalette grey = scopeLine_->palette();
  grey.setColor(QPalette::WindowText, QColor::fromRgba(theme::kTextSecondary));
  scopeLine_->setPalette(grey);
  searchColumn->addWidget(scopeLine_);
  headerColumn->addWidget(searchArea_);

  inputArea_ = new QWidget(header_);
  auto* inputColumn = new QVBoxLayout(inputArea_);
  inputColumn->setContentsMargins(0, 0, 0, 0);
  SmartTaskInputBarOptions bar;
  // The callbacks of the input bar and the chat panel hold the state weakly: once it has been
  // deleted they do nothing.
  QPointer<TasksScreenState> st(state_);
  bar.onSubmit = [st](const std::string& title) {
    if (st && !st->isAiSending()) st->submitQuickCreate(title);
  };
  // Empty text is not sent, and neither is a second message while the assistant is still answering
  // the first.
  bar.onAiSend = [st](const std::string& text, const std::vector<Segment>& segments) {
    if (st && !st->isAiSending() && !text.empty()) (void)st->handleAiSend(text, segments);
  };
  CoreService* core = host_.core;
  // A function, not a number, so the limit is asked of the core each time the bar wants it.
  // Without a core there is no limit to report.
  bar.titleLimit = [core] { return core ? core->taskTitleLimit() : std::nullopt; };
  input_ = new SmartTaskInputBar(std::move(bar), inputArea_);
  input_->setObjectName("tasksQuickCreate");
  inputColumn->addWidget(input_);
  // At this point the panel can only be closed. rebuildInput() hands it the messages and the other
  // callbacks once the chat is open.
  InlineChatPanel::Inputs chat;
  chat.onClose = [st] {
    if (st) st->closeChat();
  };
  chatPanel_ = new InlineChatPanel(std::move(chat), inputArea_);
  chatPanel_->setObjectName("tasksInlineChat");
  inputColumn->addWidget(chatPanel_);
  headerColumn->addWidget(inputArea_);

  // An empty holder for now. rebuildHeader() puts the ribbon into it and replaces it there, which
  // leaves the other rows of the header where they are.
  ribbonSlot_ = new QWidget(header_);
  new QHBoxLayout(ribbonSlot_);
  ribbonSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  headerColumn->addWidget(ribbonSlot_);

  dateChip_ = new QWidget(header_);
  dateChip_->setObjectName("tasksDateChip");
  auto* dateRow = new QHBoxLayout(dateChip_);
  dateRow->setContentsMargins(0, 0, 0, 0);
  auto* dateText = new QLabel(dateChip_);
  dateText->setObjectName("tasksDateChipText");
  dateRow->addWidget(dateText);
  auto* dateClose = toolButton("tasksDateChipClose", QStringLiteral("✕"), QStringLiteral("关闭"), dateChip_);
  connect(dateClose, &QToolButton::clicked, this, [this] { (void)state_->closeDateFilter(); });
  dateRow->addWidget(dateClose);
  dateRow->addStretch(1);
  headerColumn->addWidget(dateChip_);

  filterTags_ = new ActiveFilterTags(ActiveFilterTags::Inputs{}, header_);
  filterTags_->setObjectName("tasksFilterTags");
  headerColumn->addWidget(filterTags_);
  // Over the cards' column, so the title and the ribbon line up with the cards below them.
  column->addWidget(inContentColumn(header_));

  selectionHeader_ = new QWidget(this);
  selectionHeader_->setObjectName("tasksSelectionHeader");
  selectionHeader_->setAutoFillBackground(true);
  QPalette band = selectionHeader_->palette();
  band.setColor(QPalette::Window, QColor::fromRgba(theme::kPrimaryContainer));
  selectionHeader_->setPalette(band);
  selectionHeader_->setMinimumHeight(48);
  new QHBoxLayout(selectionHeader_);
  // Made once and kept: rebuildSelectionHeader() takes it out of the row and puts the same widget
  // back while it deletes the buttons around it. An activity in progress thus stays on show.
  if (host_.activity) {
    // A batch running from this header shows its activity and its outcome here.
    selectionIsland_ =
        new StatusIsland(host_.activity->controller(), StatusIslandStyle::standard(), false, true, selectionHeader_);
    selectionIsland_->setObjectName("tasksSelectionIsland");
  }
  column->addWidget(selectionHeader_);

  if (host_.timers) {
    // In full screen the exit button rests at the top right; the list starts below it so that
    // no card's star or menu lies under the button until the user scrolls or moves it.
    fullscreenInset_ = new QWidget(this);
    fullscreenInset_->setObjectName("tasksFullScreenInset");
    fullscreenInset_->setFixedHeight(MovableFullscreenButton::kSize + 2 * MovableFullscreenButton::kEdge);
    fullscreenInset_->hide();
    column->addWidget(fullscreenInset_);
    // Without timers there is no list at all, which is why the scroll methods and rebuild() check
    // list_ first.
    list_ = new TaskListView(*state_, services_ ? &services_->context : nullptr, *host_.timers, this);
    column->addWidget(list_, 1);
    // Belongs to no layout and is created after the list, so it floats above the page instead of
    // taking up room in the column.
    fullscreenButton_ = new MovableFullscreenButton([this] { state_->exitFullScreen(); }, this);
    fullscreenButton_->setObjectName("tasksExitFullScreen");
  }

  new BackHandler(this, [this] { return state_->handleBack(); });
  // Connected only now because rebuild() uses the banners and both headers without checking them.
  // Changes the state made earlier are picked up by the direct call to rebuild() below.
  connect(state_, &TasksScreenState::changed, this, &TasksScreen::rebuild);
  // A closed search keeps its bar, which would otherwise hold on to the list it was last handed:
  // at 100,000 tasks a second list of every task.
  connect(state_, &TasksScreenState::allTasksReplaced, this, [this] {
    // An open bar is skipped because rebuildHeader() passes it the current list along with its
    // other inputs.
    if (searchBar_ && !state_->isSearchExpanded()) searchBar_->setLocalTasks(state_->sharedAllTasks());
  });
  rebuild();
}

// The observer goes first so that no page change can reach a state that is closing down. The state
// is then disposed while the services and widgets still exist: members are destroyed after this
// body, and child widgets later still, by the QWidget base.
TasksScreen::~TasksScreen() {
  popWatch_.reset();
  state_->dispose();
}

// Show events come again each time the tab returns, so the flag lets the work run once. It waits
// for the first show because the navigator is searched for from the screen's place in the widget
// tree. Without a navigator the page still starts, just without pop notices.
void TasksScreen::start() {
  if (started_) return;
  started_ = true;
  if (auto* nav = Navigator::of(this)) popWatch_ = std::make_unique<PopWatch>(this, nav);
  state_->firstShow();
}

void TasksScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  start();
}

QWidget* TasksScreen::topWindow() const {
  return QWidget::window();
}

// Exactly one of three looks applies: full screen hides the banners and both headers, otherwise
// selection mode swaps the normal header for its own. Full screen wins if selection mode is on as
// well. A hidden header is not refreshed; it catches up on the first rebuild after it returns.
void TasksScreen::rebuild() {
  auto& s = *state_;
  const bool full = s.isFullScreen();
  banners_->setVisible(!full);
  header_->setVisible(!full && !s.isSelectionMode());
  selectionHeader_->setVisible(!full && s.isSelectionMode());
  if (fullscreenButton_) fullscreenButton_->setVisible(full);
  if (fullscreenInset_) fullscreenInset_->setVisible(full);
  if (!full && s.isSelectionMode()) rebuildSelectionHeader();
  if (!full && !s.isSelectionMode()) rebuildHeader();
  // Comes after the headers because rebuildSelectionHeader() may just have replaced the slot that
  // the share ring is drawn into.
  rebuildRings();
  if (list_) list_->sync();
}

void TasksScreen::rebuildRings() {
  auto& s = *state_;
  // A held control's ring: the header shows the search's or the ribbon's, the selection header the share's.
  CountdownController* header = nullptr;
  // One slot serves two controls, and the search hold wins if both flags were set. A flag without
  // a known ring counts as no hold.
  if (s.searchHoldActive() && searchRing_) {
    header = searchRing_;
  } else if (s.ribbonHoldActive() && ribbonRing_) {
    header = ribbonRing_;
  }
  CountdownController* share = s.shareCountdownActive() && shareRing_ ? shareRing_.data() : nullptr;
  // Does nothing while the same ring is still wanted, so a running countdown is not redrawn from
  // scratch on each state change. Otherwise the slot is emptied first, and a null ring leaves it
  // empty. The slot itself is null until the selection header has been built once.
  auto place = [](QWidget* slot, CountdownController* ring, QPointer<CountdownController>& shown) {
    if (!slot || ring == shown.data()) return;
    auto* layout = slot->layout();
    while (auto* item = layout->takeAt(0)) {
      if (item->widget()) {
        item->widget()->hide();
        // Deleted later, not at once, since this can run inside an event of the very control whose
        // hold has just ended. Hiding it first takes it off the screen right away. takeAt() hands
        // over the layout item, which is why that is deleted separately.
        item->widget()->deleteLater();
      }
      delete item;
    }
    shown = ring;
    if (!ring) return;
    QWidget* drawn = LongPressCountdown::buildRing(*ring, true, 20, 2, slot);
    layout->addWidget(drawn);
    drawn->show();
  };
  place(ringSlot_, header, headerRingShown_);
  place(shareRingSlot_, share, shareRingShown_);
}

void TasksScreen::rebuildHeader() {
  auto& s = *state_;
  // The cast holds because the constructor puts an ExpandSwitch into this member. The casts of
  // searchButton_ below rely on its SearchSwitch in the same way.
  auto* expand = static_cast<ExpandSwitch*>(expandButton_);
  // The empty tooltip stands for the first run. `all` starts as false, so if the state also says
  // false the comparison alone would never write the tip.
  if (expand->all != s.includeAllDescendants() || expand->toolTip().isEmpty()) {
    // The tip says what a click does.
    expand->all = s.includeAllDescendants();
    expand->setToolTip(expand->all ? QStringLiteral("收起：只列出本层的直接子任务")
                                   : QStringLiteral("展开：列出全部层级的任务"));
    expand->update();
  }
  static_cast<SearchSwitch*>(searchButton_)->dot = s.showSearchDot();
  static_cast<SearchSwitch*>(searchButton_)->open = s.isSearchExpanded();
  searchButton_->update();
  createButton_->setText(s.isInputExpanded() ? QStringLiteral("✕") : QStringLiteral("＋"));
  setButtonBusy(moreButton_, s.isSharingImage(), QString::fromUtf8(AppBar::kMoreGlyph), QColor::fromRgba(theme::kPrimary));

  searchArea_->setVisible(s.isSearchExpanded());
  // The bar is created the first time the search opens and then kept, hidden together with its
  // area. While it is open each rebuild passes it a full set of inputs, so whatever it should show
  // has to be set here.
  if (s.isSearchExpanded() && services_) {
    SuperSearchBarInputs in;
    in.enableDisplayIdLookup = true;
    in.hintText = q(s.searchHint());
    QPointer<TasksScreenState> st(state_);
    // The comparison breaks a circle: the query is written into the bar below, and if the bar
    // reports that same text back it must not count as a new search and cause another rebuild.
    in.onQueryChanged = [st](const QString& text) {
      if (st && text.toStdString() != st->searchQuery()) st->onSearchQueryChanged(text.toStdString());
    };
    in.onTaskSelected = [st](const Task& task) {
      if (st) (void)st->navigateToTaskDetail(task.uuid());
    };
    in.onCleared = [st] {
      if (st) st->onSearchQueryChanged("");
    };
    in.localTasks = s.sharedAllTasks();
    // The offer to create a task appears only if the search left the list empty and the state has
    // a label for it; the new task then takes the trimmed query as its text.
    in.showCreateButton = s.tasks().empty() && !s.emptyCreateLabel().empty();
    in.onCreateTask = [st] {
      if (st) (void)st->handleQuickCreate(st->trimmedQuery());
    };
    if (!s.searchQuery().empty()) in.query = q(s.searchQuery());
    in.showRecentTasks = true;
    in.autofocus = s.searchAutofocus();
    if (!searchBar_) {
      searchBar_ = new SuperSearchBar(in, services_->context, editorCapsuleField, searchArea_);
      searchBar_->setObjectName("tasksSearchBar");
      // Index 0 puts the bar above the scope line, which the constructor has already added to the
      // column.
      static_cast<QVBoxLayout*>(searchArea_->layout())->insertWidget(0, searchBar_);
    } else {
      searchBar_->setInputs(in);
    }
  }
  scopeLine_->setVisible(s.isSearchExpanded() && !s.trimmedQuery().empty());
  scopeLine_->setText(q(searchScopeHintText(s.searchQuery())));

  inputArea_->setVisible(s.isInputExpanded() && !s.isFullScreen());
  rebuildInput();

  // The ribbon is made anew when what it shows changes; never while its own press runs, which
  // reports the hold that rebuilds the view.
  const auto& page = s.currentPage();
  // Everything the chip shows has to be part of this key, or a change to it stays undrawn. Parent
  // "a" with number 12, title "T", progress 40, no sync running and depth 2 gives
  // "a|12|T|40|false|2"; when a sync starts, "false" turns into "true" and the chip is replaced.
  const std::string ribbonKey =
      fmt::format("{}|{}|{}|{}|{}|{}", page.parentFilter ? page.parentFilter->parentUUID : "",
                  page.parentFilter ? page.parentFilter->displayId : 0, s.ribbonTitle(),
                  page.parentFilter ? page.parentFilter->progress : 0, s.isSyncingChildren(), s.depth());
  if (host_.timers && ribbonKey != ribbonKey_) {
    ribbonKey_ = ribbonKey;
    auto* layout = ribbonSlot_->layout();
    while (auto* item = layout->takeAt(0)) {
      if (item->widget()) {
        item->widget()->hide();
        item->widget()->deleteLater();
      }
      delete item;
    }
    const auto& entry = s.currentPage();
    ParentFilterChipInputs in;
    in.parentUUID = entry.parentFilter ? entry.parentFilter->parentUUID : "";
    in.displayId = entry.parentFilter ? entry.parentFilter->displayId : 0;
    in.title = q(s.ribbonTitle());
    in.progress = entry.parentFilter ? entry.parentFilter->progress : 0;
    in.isLoading = s.isSyncingChildren();
    in.showClose = s.depth() > 1;
    QPointer<TasksScreenState> st(state_);
    // The ribbon has two roles. At depth 1 a tap on it opens the root picker and there is no close
    // button; deeper down the close button appears and a tap on the chip gets no handler.
    if (s.depth() == 1) {
      in.onTap = [st] {
        if (st) (void)st->showRootPicker();
      };
    }
    if (entry.parentFilter && !entry.parentFilter->parentUUID.empty()) {
      // The uuid is copied into the callback because the page entry it comes from may be replaced
      // while the chip is still there.
      in.onTapId = [st, uuid = entry.parentFilter->parentUUID] {
        if (st) (void)st->navigateToTaskDetail(uuid);
      };
    }
    in.onClose = [st] {
      if (st) (void)st->onRibbonClose();
    };
    // The close button leads to two actions: a press goes to onRibbonClose(), a completed hold to
    // resetToPristine().
    in.onCloseLongPress = [st] {
      if (st) (void)st->resetToPristine();
    };
    QPointer<TasksScreen> self(this);
    // Stores the ring before reporting the hold, as the search switch does. The hold is not part
    // of the ribbon key, so the rebuild it causes leaves the pressed chip alone.
    in.onClosePressChanged = [st, self](bool held, CountdownController& ring) {
      if (self) self->ribbonRing_ = &ring;
      if (st) st->setRibbonHold(held);
    };
    auto* chip = new ParentFilterChip(in, *host_.timers, ribbonSlot_);
    chip->setObjectName("tasksRibbon");
    layout->addWidget(chip);
    chip->show();
  }

  dateChip_->setVisible(s.dateFilter().has_value());
  if (s.dateFilter()) {
    // The label is found by the object name set in the constructor and the result is used
    // unchecked, so the two names have to stay equal.
    dateChip_->findChild<QLabel*>("tasksDateChipText")->setText(q(dateFilterChipText(*s.dateFilter())));
  }
  // Leaves the whole method when neither the filter nor the total has changed. Updates that have
  // nothing to do with the tags therefore belong above this line, or they would be skipped most of
  // the time.
  if (shownTags_ && shownTags_->first == s.filterState() && shownTags_->second == s.totalCount()) return;
  shownTags_.emplace(s.filterState(), s.totalCount());
  ActiveFilterTags::Inputs tags;
  tags.filter = s.filterState();
  tags.count = s.totalCount();
  QPointer<TasksScreenState> st(state_);
  tags.onTap = [st] {
    if (st) (void)st->openFilterSheet();
  };
  tags.onChanged = [st](const FilterState& f) {
    if (st) (void)st->onFilterTagsChanged(f);
  };
  filterTags_->setInputs(tags);
  // Setting the inputs may create new chips under a parent that is already visible, and such
  // children stay hidden until they are shown.
  for (auto* child : filterTags_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
}

void TasksScreen::rebuildInput() {
  auto& s = *state_;
  // While the assistant answers the bar refuses every submission; a disabled field keeps the
  // typed text instead of clearing it on Enter.
  input_->setBusy(s.isAiSending());
  input_->field()->setEnabled(!s.isAiSending());
  chatPanel_->setVisible(s.isChatExpanded());
  // A closed panel keeps the inputs it last had; they are refreshed when the chat opens again.
  if (!s.isChatExpanded()) return;
  QPointer<TasksScreenState> st(state_);
  InlineChatPanel::Inputs in;
  in.messages = s.chatMessages();
  in.onExecuteActions = [st](const std::string& id, const std::vector<ChatAction>& actions) {
    // With the state gone the call counts as done and not as failed, so a panel that is still
    // waiting gets its answer.
    if (!st) return Future<Unit>::done(ok());
    return st->executeChatActions(id, actions);
  };
  in.onCancelActions = [st](const std::string& id) {
    if (st) st->cancelChatActions(id);
  };
  in.onClose = [st] {
    if (st) st->closeChat();
  };
  in.onTaskTap = [st](const std::string& uuid) {
    if (st) (void)st->navigateToTaskDetail(uuid);
  };
  // Bubbles the panel adds while shown would stay hidden: new messages go in while it is hidden,
  // and showing it again shows them.
  const bool added = s.chatMessages().size() != shownMessages_;
  // Just the number of messages is compared. Going from 3 to 4 hides and shows the panel again; a
  // message that merely changes its text keeps the count and is passed in while the panel stays
  // visible.
  shownMessages_ = s.chatMessages().size();
  if (added) chatPanel_->setVisible(false);
  chatPanel_->setInputs(std::move(in));
  if (added) chatPanel_->setVisible(true);
}

void TasksScreen::rebuildSelectionHeader() {
  auto& s = *state_;
  const bool dev = host_.developerMode && host_.developerMode();
  std::string order;
  // The buttons' order is part of the key because it decides both which buttons stand in the row
  // and in what sequence. "share" followed by "delete" becomes "share,delete,".
  for (const auto& k : s.multiselectOrder()) order += k + ",";
  // Made anew only when what it shows changes: a held share control must outlive the rebuilds
  // its own countdown causes.
  const std::string key = fmt::format("{}|{}|{}|{}|{}", static_cast<int>(s.capsuleState()), s.selectedUUIDs().size(),
                                      s.capsuleEnabled(), order, dev);
  // The key knows how many tasks are selected but not which. Swapping one task for another needs
  // no rebuild, because the handlers below ask the state for the selection when they run.
  if (key == selectionKey_) return;
  selectionKey_ = key;
  auto* layout = static_cast<QHBoxLayout*>(selectionHeader_->layout());
  while (auto* item = layout->takeAt(0)) {
    // The island is taken out of the row but not deleted, since the same widget is added again
    // further down. The rest of the row is made anew.
    if (item->widget() && item->widget() != selectionIsland_) {
      item->widget()->hide();
      item->widget()->deleteLater();
    }
    delete item;
  }
  // The ring was drawn in the slot that has just been discarded. Forgetting it makes
  // rebuildRings() draw it again in the new slot instead of taking it for already shown.
  shareRingShown_ = nullptr;
  auto* cancel = new QPushButton(QStringLiteral("取消"), selectionHeader_);
  cancel->setObjectName("tasksSelectionCancel");
  cancel->setFlat(true);
  connect(cancel, &QPushButton::clicked, this, [this] { state_->exitSelectionMode(); });
  layout->addWidget(cancel);
  QPointer<TasksScreenState> st(state_);
  std::function<void()> tap;
  // A disabled capsule gets an empty function, not one that does nothing, so the widget can tell
  // that there is no tap to offer.
  if (s.capsuleEnabled()) {
    tap = [st] {
      if (st) st->onCapsuleTap();
    };
  }
  auto* capsule = new SelectionCountCapsule(s.capsuleState(), static_cast<int>(s.selectedUUIDs().size()), tap,
                                            selectionHeader_);
  capsule->setObjectName("tasksSelectionCapsule");
  layout->addWidget(capsule);
  if (selectionIsland_) layout->addWidget(selectionIsland_, 0, Qt::AlignVCenter);
  shareRingSlot_ = new QWidget(selectionHeader_);
  shareRingSlot_->setObjectName("tasksShareRing");
  new QHBoxLayout(shareRingSlot_);
  shareRingSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(shareRingSlot_, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  const bool enabled = !s.selectedUUIDs().empty();
  // Captures nothing, so the overflow menu can keep its own copy after this method has returned.
  // Keys not listed by name get the text for assigning a person, so a new action needs its own
  // line here.
  auto label = [](const std::string& key) -> QString {
    if (key == "share") return QStringLiteral("分享");
    if (key == "delete") return QStringLiteral("删除");
    if (key == "move") return QStringLiteral("移动");
    if (key == "date") return QStringLiteral("修改日期");
    if (key == "tag") return QStringLiteral("标签");
    return QStringLiteral("指派负责人");
  };
  for (const auto& key : visibleMultiselectButtons(s.multiselectOrder())) {
    auto* b = new QPushButton(label(key), selectionHeader_);
    b->setObjectName(q("tasksBatch-" + key));
    b->setFlat(true);
    b->setEnabled(enabled);
    b->setToolTip(label(key));
    // Red is set only while the button can be used. setColor() without a group changes the
    // disabled colours as well, and a button that cannot be pressed would then look active.
    if (key == "delete" && enabled) {
      QPalette red = b->palette();
      red.setColor(QPalette::ButtonText, QColor::fromRgba(theme::kDanger));
      b->setPalette(red);
    }
    if (key == "share" && host_.timers && dev) {
      // Developer mode: a 2 s hold exports the package and uploads it; a tap still shares.
      LongPressCountdownOptions hold;
      hold.onTap = [this] { state_->runMultiselectAction("share", false); };
      hold.onComplete = [this] {
        // The selection is checked again at the end of the hold, because it may have become empty
        // since the buttons were enabled.
        if (!state_->selectedUUIDs().empty()) (void)state_->onBatchShareLongPressComplete();
      };
      hold.onCountdownChanged = [this](bool running, CountdownController& ring) {
        shareRing_ = &ring;
        state_->setShareCountdown(running);
      };
      connect(b, &QPushButton::clicked, this, [this] { state_->runMultiselectAction("share", false); });
      layout->addWidget(new LongPressCountdown(b, *host_.timers, std::move(hold), selectionHeader_));
      // The wrapper around the share button is already in the row, so the plain connection and
      // placement below must not run for it too.
      continue;
    }
    connect(b, &QPushButton::clicked, this, [this, key] { state_->runMultiselectAction(key, false); });
    layout->addWidget(b);
  }
  const auto overflow = overflowMultiselectButtons(s.multiselectOrder());
  if (!overflow.empty()) {
    auto* more = toolButton("tasksBatchMore", QString::fromUtf8(AppBar::kMoreGlyph), QStringLiteral("更多操作"), selectionHeader_);
    more->setMinimumSize(40, 40);
    // `overflow` and `enabled` are copies from the time the row was built. They stay correct
    // because the order and the number of selected tasks are both in the key, and a change to
    // either builds a new button.
    connect(more, &QToolButton::clicked, this, [this, more, overflow, enabled, label] {
      QMenu menu(this);
      menu.setObjectName("tasksBatchMenu");
      for (const auto& key : overflow) {
        QAction* a = menu.addAction(label(key));
        a->setData(q(key));
        a->setEnabled(enabled);
      }
      QAction* chosen = execBelow(menu, more);
      // The last argument tells the state where the action came from: true for this menu, false
      // for the buttons in the row.
      if (chosen) state_->runMultiselectAction(chosen->data().toString().toStdString(), true);
    });
    layout->addWidget(more);
  }
  // Children added to a shown parent appear only once shown themselves.
  for (auto* child : selectionHeader_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
}

// ---- TasksScreenUi

Future<bool> TasksScreen::askOrphanRepair(std::int64_t count) {
  // Only the second button, index 1, counts as consent. The first button and a dialog that ends
  // some other way, which gives -1, both answer false.
  return choiceDialog(this, QStringLiteral("数据修复"),
                      q(fmt::format("检测到 {} 个游离任务未关联到 Inbox，是否立即修复？", count)),
                      {QStringLiteral("稍后"), QStringLiteral("修复")}, false, "tasksOrphanDialog", 1)
      .map([](const int& i) -> Result<bool> { return i == 1; });
}

void TasksScreen::showProgress(const std::string& title, const std::string& text) {
  // Closes the previous progress dialog first, so that at most one is open and progress_ refers to
  // the latest.
  closeProgress();
  // Not dismissible by the user: it goes when the call ends.
  QDialog* dialog =
      makeBusyDialog(this, q(title), text.empty() ? QStringLiteral("请稍候...") : q(text), "tasksProgress");
  progress_ = dialog;
  (void)openDialog(dialog);
}

void TasksScreen::closeProgress() {
  // Does nothing when the dialog is already gone, so a call without a matching showProgress() is
  // harmless.
  if (auto* d = qobject_cast<QDialog*>(progress_.data())) d->done(0);
  progress_.clear();
}

Future<Unit> TasksScreen::showRepaired(const std::string& text) {
  return choiceDialog(this, QStringLiteral("修复完成"), q(text), {QStringLiteral("知道了")}, true, "tasksRepairedDialog", 0)
      .map([](const int& i) -> Result<Unit> {
        // Pressing the button succeeds, while closing the dialog some other way is reported as a
        // failure. The caller can thus tell an acknowledgement from a dismissal.
        if (i != 0) return fail(CoreError::plain("dismissed"));
        return Unit{};
      });
}

// The number of repaired tasks that `retry` returns is dropped, since the guard only needs to know
// whether the repair went through. Without a core nothing is tried and the answer is false.
Future<bool> TasksScreen::guardRepair(std::function<Future<std::int64_t>()> retry) {
  if (!services_) return Future<bool>::done(false);
  return guardRepairAction(this, RootTreeApi::of(services_->system),
                           [retry] { return retry().map([](const std::int64_t&) -> Result<Unit> { return Unit{}; }); },
                           true);
}

void TasksScreen::snack(const SnackRequest& request) {
  SnackBarOptions o;
  o.durationMs = request.durationMs;
  o.margin = request.floating ? 16 : 0;
  // A background passed with an error or success message is ignored; those two styles keep the
  // colour of their own snack bar.
  if (request.background && request.style == SnackStyle::plain) o.backgroundColor = request.background;
  const QString text = q(request.text);
  switch (request.style) {
    case SnackStyle::error: showErrorSnackBar(this, text, o); break;
    case SnackStyle::success: showSuccessSnackBar(this, text, o); break;
    case SnackStyle::plain: showAppSnackBar(this, text, o); break;
  }
}

Future<std::optional<FilterState>> TasksScreen::openFilterSheet(const FilterState& filter) {
  return FilterSheet::show(topWindow(), filter);
}

Future<std::optional<Task>> TasksScreen::pickRoot(const std::string& currentUuid) {
  if (!services_) return Future<std::optional<Task>>::done(std::nullopt);
  return showRootPickerSheet(this, RootTreeApi::of(services_->system), false, currentUuid);
}

Future<std::optional<TaskSheetAction>> TasksScreen::taskActionSheet(const Task&) {
  // The task is not used because the sheet offers the same actions for all of them. Anything other
  // than full screen is treated as multiple selection, so an action added to the sheet has to be
  // mapped here.
  return TaskActionSheet::show(topWindow()).map([](const std::optional<TaskAction>& a) -> Result<std::optional<TaskSheetAction>> {
    if (!a) return std::optional<TaskSheetAction>{};
    return std::optional<TaskSheetAction>(*a == TaskAction::fullScreen ? TaskSheetAction::fullScreen
                                                                       : TaskSheetAction::multiSelect);
  });
}

bool TasksScreen::popToTaskDetailIfOpen(const std::string& uuid) {
  Navigator* nav = Navigator::of(this);
  // The prefix is needed: without it the name would find this method and not the free function.
  return nav && app::popToTaskDetailIfOpen(*nav, uuid);
}

Future<Unit> TasksScreen::openTaskDetail(const Task& task) {
  Navigator* nav = Navigator::of(this);
  // Having no navigator counts as done, so the caller cannot tell it from a page that was opened.
  // The answer of the free function is dropped as well.
  if (!nav) return Future<Unit>::done(ok());
  return app::openTaskDetail(*nav, task).map([](const bool&) -> Result<Unit> { return Unit{}; });
}

void TasksScreen::openSettings() {
  if (Navigator* nav = Navigator::of(this)) (void)nav->push(trackedRoute(NavPages::settings));
}

std::optional<double> TasksScreen::listScrollOffset() const {
  if (!list_) return std::nullopt;
  return list_->offset();
}

void TasksScreen::jumpListTo(double offset) {
  if (list_) list_->jumpTo(offset);
}

void TasksScreen::dropFocus() {
  // Asks the window, not the screen, so the focus is cleared even if it lies in a widget outside
  // this page.
  if (QWidget* f = QWidget::window()->focusWidget()) f->clearFocus();
}

Future<Unit> TasksScreen::pickTeammates(std::function<void(const Teammate&)> onPick) {
  if (!services_) return Future<Unit>::done(ok());
  // Starts from a copy of the shared options, so what is set here stays with this one sheet. Picks
  // arrive through onPick, and the returned Future merely tells that the sheet has closed.
  TeammatePickerOptions o = services_->context.teammatePicker;
  o.onSelected = std::move(onPick);
  o.timers = host_.timers;
  TagFacade* people = &services_->people;
  o.createTeammate = [people](const std::string& name) { return people->createTeammate(TraceContext::create(), name); };
  if (auto* st = host_.settings ? host_.settings() : nullptr) {
    o.readSetting = st->reader();
    o.writeSetting = st->writer();
  }
  return TeammatePickerSheet::show(topWindow(), o).map([](const std::optional<std::string>&) -> Result<Unit> {
    return Unit{};
  });
}

Future<std::optional<TagEmojiChoice>> TasksScreen::pickTagsEmojis(const std::vector<std::string>& uuids,
                                                                  const std::vector<Tag>& tags,
                                                                  const std::vector<std::string>& emojis) {
  if (!services_) return Future<std::optional<TagEmojiChoice>>::done(std::nullopt);
  TagEmojiPickerOptions o;
  o.taskUuids = uuids;
  o.entityType = kTagSheetTask;
  o.initialTags = tags;
  o.initialEmojis = emojis;
  o.initialTab = 1;
  TagFacade* people = &services_->people;
  o.api = TagSheetApi::of(*people, [people](const TraceContext& ctx) { return people->listTeammates(ctx); });
  o.tagChip = services_->views->tagChip;
  o.tagChipWidth = services_->views->tagChipWidth;
  if (ProviderContainer* c = services_->context.providers) {
    // Offered only with a provider container, since the jump to the tasks tab is a request stored
    // there. It asks for all tasks with this tag, leaves only.
    o.viewTagTasks = [c](Navigator* nav, const Tag& tag, const std::string& label) {
      TabFilterRequest r;
      r.filter = "all";
      r.leafOnly = true;
      r.tagUUID = tag.uuid();
      r.tagLabel = label;
      goToTasksTab(*c, nav, std::move(r));
    };
  }
  if (auto* st = host_.settings ? host_.settings() : nullptr) {
    o.readSetting = st->reader();
    o.writeSetting = st->writer();
  }
  // The choice comes through onConfirm, not through the sheet's own result, and this shared value
  // carries it across to the map() below. If the sheet closes without a confirmation it is still
  // empty, and the caller gets nullopt.
  auto choice = std::make_shared<std::optional<TagEmojiChoice>>();
  o.onConfirm = [choice](const std::vector<Tag>& t, const std::vector<std::string>& e) {
    *choice = TagEmojiChoice{t, e};
  };
  return TagEmojiPickerSheet::show(topWindow(), o).map([choice](const auto&) -> Result<std::optional<TagEmojiChoice>> {
    return *choice;
  });
}

Future<std::optional<DateRangeChoice>> TasksScreen::pickDateRange(std::optional<QDateTime> start,
                                                                  std::optional<QDateTime> due) {
  DateRangeOptions o;
  o.initialStart = start;
  o.initialDue = due;
  return DateRangePickerSheet::show(topWindow(), o)
      .map([](const std::optional<DateRangeResult>& r) -> Result<std::optional<DateRangeChoice>> {
        // A closed sheet gives nullopt, which tells the caller to leave the dates alone; a
        // confirmed one gives a choice to apply.
        if (!r) return std::optional<DateRangeChoice>{};
        return std::optional<DateRangeChoice>(DateRangeChoice{r->start, r->due});
      });
}

Future<std::optional<Task>> TasksScreen::pickMoveTarget(const std::vector<std::string>& excluded,
                                                        std::optional<std::string> rootUuid) {
  if (!services_) return Future<std::optional<Task>>::done(std::nullopt);
  TaskPickerOptions o;
  o.excludedUUIDs = excluded;
  o.rootTaskUuid = rootUuid;
  o.api = TaskPickerApi::of(services_->tasks);
  o.timers = host_.timers;
  o.searchField = services_->views->searchField;
  o.candidateRow = services_->views->candidateRow;
  return TaskPickerSheet::show(topWindow(), o);
}

Future<bool> TasksScreen::confirmBatchDelete(std::int64_t selected, std::int64_t cascade,
                                             const std::vector<TaskWithChildCount>& parents) {
  BatchDeleteText t;
  t.taskCount = selected;
  t.subtaskCount = cascade;
  t.tasksWithSubtasks = parents;
  t.title = QStringLiteral("批量删除");
  return showBatchDeleteConfirm(this, t);
}

Future<DependencyPromotionOutcome> TasksScreen::handleDependencyPromotion(const std::string& actionLabel,
                                                                          const std::string& targetTitle,
                                                                          const std::string& targetUuid) {
  if (!services_) return Future<DependencyPromotionOutcome>::done(DependencyPromotionOutcome::listFailed);
  QPointer<TasksScreen> self(this);
  DependencyPromotionSeams seams;
  // The callbacks run between asynchronous steps, so each looks at the weak pointer again. A
  // vanished screen gives a failed list, counts as no longer shown and answers the question with
  // no.
  seams.listDependencies = [self](const std::string& uuid) {
    if (!self || !self->services_) {
      return Future<std::vector<DependencyItem>>::done(fail(CoreError::state("the tasks screen is gone")));
    }
    return self->services_->batch.listDependencies(TraceContext::create(), uuid);
  };
  seams.stillShown = [self] { return !self.isNull(); };
  seams.ask = [self](const QString& label, const std::vector<DependencyItem>& items, const QString& title) {
    if (!self) return Future<bool>::done(false);
    return showDependencyReleaseDialog(self, label, items, title);
  };
  return vostrel::app::handleDependencyPromotion(seams, q(actionLabel), q(targetTitle), targetUuid);
}

Future<DepthDialogChoice> TasksScreen::depthDialog(const std::string& title, const std::string& message,
                                                   bool offerContinue) {
  // The buttons stand in the order the depth rule gives them, the first one filled.
  QStringList buttons;
  if (offerContinue) buttons << QStringLiteral("继续创建");
  buttons << QStringLiteral("前往设置") << QStringLiteral("取消");
  return choiceDialog(this, q(title), q(message), buttons, true, "tasksDepthDialog", 0)
      .map([offerContinue](const int& i) -> Result<DepthDialogChoice> {
        // Without the first button the indexes move up by one. 前往设置 is then index 0, becomes 1 and
        // opens the settings, and 取消 is index 1, becomes 2 and cancels.
        const int at = offerContinue ? i : i + 1;
        // Must come before the other tests. Without the first button a closed dialog turns -1 into
        // 0, which would otherwise be read as the wish to continue.
        if (i < 0) return DepthDialogChoice::cancel;
        if (at == 0) return DepthDialogChoice::continueCreate;
        if (at == 1) return DepthDialogChoice::openSettings;
        return DepthDialogChoice::cancel;
      });
}

Future<BatchShareResult> TasksScreen::shareTasks(const std::vector<std::string>& uuids) {
  if (!host_.core || !host_.share) {
    // Being unable to share is an ordinary result that carries the number of tasks and a message,
    // so the caller can report it like a batch in which none went through.
    return Future<BatchShareResult>::done(BatchShareResult{0, static_cast<std::int64_t>(uuids.size()), {"分享不可用"}, 0});
  }
  return TaskShareService::shareTasks(uuids, *host_.core, *host_.share, host_.deepRefs ? host_.deepRefs() : false);
}

Future<Unit> TasksScreen::uploadPackage(const std::string& filePath, std::function<void(const std::string&)> onUploaded) {
  if (!services_) return Future<Unit>::done(ok());
  QPointer<TasksScreen> self(this);
  // Nothing is uploaded yet: the dialog receives this function and runs it itself. The screen is
  // checked on each run because it may have closed in the meantime.
  auto upload = [self, filePath]() -> Future<std::string> {
    if (!self || !self->services_) return Future<std::string>::done(fail(CoreError::state("the tasks screen is gone")));
    return self->services_->upload.uploadCosFile(filePath);
  };
  // A dialog lent by the host replaces the standard one completely. The moved values are not
  // needed afterwards, because this branch returns.
  if (host_.uploadDialog) return host_.uploadDialog(this, std::move(upload), std::move(onUploaded));
  if (!host_.core) return Future<Unit>::done(ok());
  UploadProgressOptions o;
  o.upload = std::move(upload);
  o.onResult = std::move(onUploaded);
  o.resultIsObjectKey = true;
  return showUploadProgressDialog(this, UploadProgressDeps::of(*host_.core), std::move(o));
}

namespace {

// One list image in the making: rows measured off screen 20 at a time until the budget is used.
struct ImageJob {
  ListImageRequest request;
  ShareImageParts parts;
  std::map<std::string, std::any> bars;
  int width = 0;
  int budget = 0;  // twice the window's height
  int used = 0;    // the frame's height, then the taken rows' too
  // Index of the first row not yet accepted. The accepted rows are the first `next` rows of the
  // request, so this equals the size of `taken`.
  std::size_t next = 0;
  std::vector<Task> taken;
};

// Describes all three pictures of a job: the frame without rows, a group of rows to be measured,
// and the final image. The count is passed separately because the frame has no rows but still
// states a number. Keys are needed only where rows are measured.
TasksShareImageSpec imageSpec(const ImageJob& job, std::vector<Task> rows, int count,
                              std::optional<std::vector<QString>> keys = std::nullopt) {
  TasksShareImageSpec spec;
  spec.title = QString::fromStdString(job.request.title);
  spec.count = count;
  for (const auto& l : job.request.filterLabels) spec.filterLabels << QString::fromStdString(l);
  spec.ascending = job.request.sortAsc;
  spec.tasks = std::move(rows);
  spec.timelineBars = job.bars;
  spec.rowKeys = std::move(keys);
  return spec;
}

// Takes up to 20 rows, measures them off screen and calls itself for the next group until a row no
// longer fits or none are left. With a budget of 1600, a frame of 200 and rows of 60, the first 20
// rows bring the total to 1400, three more to 1580, and the next would make 1640, so 23 are taken.
// A closed screen also ends the work, without an error.
void measureRows(QPointer<QWidget> context, std::shared_ptr<ImageJob> job, Promise<Unit> done) {
  const auto& rows = job->request.rows;
  if (!context || job->next >= rows.size() || job->budget <= job->used) return done.resolve(Unit{});
  const std::size_t end = std::min(rows.size(), job->next + 20);
  std::vector<Task> chunk(rows.begin() + static_cast<std::ptrdiff_t>(job->next),
                          rows.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<QString> keys;
  // The numbering starts at 0 for each group. That suffices because each group is mounted in a
  // view of its own.
  for (std::size_t i = 0; i < chunk.size(); ++i) keys.push_back(QStringLiteral("share-row-%1").arg(i));
  std::shared_ptr<ShareImageHandle> handle = ShareImageCapture::mount(
      tasksShareImageView(imageSpec(*job, chunk, static_cast<int>(chunk.size()), keys), job->parts), context,
      job->width);
  // The callback holds the handle itself, so the mounted view is kept until its layout has
  // settled. Heights are read only after that.
  handle->settle().then([context, job, done, handle, chunk, keys](const Result<Unit>& settled) {
    std::vector<int> heights;
    Result<Unit> measured = settled;
    for (std::size_t i = 0; measured && i < keys.size(); ++i) {
      auto h = handle->heightOf(keys[i]);
      if (!h) {
        measured = fail(h.error());
      } else {
        heights.push_back(*h);
      }
    }
    // Removed before the error check, so a failed measurement leaves no hidden view behind.
    handle->remove();
    if (!measured) return done.reject(measured.error());
    std::size_t count = 0;
    int sum = 0;
    for (int h : heights) {
      // A row that fills the budget exactly still goes in. The first one that does not fit ends
      // the selection even if a later one is lower, so the image shows the list without gaps.
      if (job->used + sum + h > job->budget) break;
      sum += h;
      ++count;
    }
    // A single row taller than the whole budget still goes in.
    if (count == 0 && job->taken.empty() && !heights.empty()) {
      count = 1;
      sum = heights.front();
    }
    if (count == 0) return done.resolve(Unit{});
    job->taken.insert(job->taken.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    job->used += sum;
    job->next += count;
    // Fewer rows than the group held means the budget is used up, so no further group is mounted.
    if (count < chunk.size()) return done.resolve(Unit{});
    measureRows(context, job, done);
  });
}

}  // namespace

// Works in three steps: an empty frame is mounted to learn its height, the rows are measured
// against what remains, and the image is rendered with those that fit. The outcome holds the
// number of rows in the image and whether it was shared. Rendering errors reject the Future; a
// missing share service or a closed screen gives false.
Future<TasksScreenUi::ListImageOutcome> TasksScreen::shareListImage(const ListImageRequest& request) {
  using Outcome = TasksScreenUi::ListImageOutcome;
  if (!services_ || !host_.share) return Future<Outcome>::done(Outcome{0, false});
  auto job = std::make_shared<ImageJob>();
  job->request = request;
  job->parts = services_->views->shareParts;
  // The bars are copied into the job, so changes in the state during the asynchronous steps do not
  // alter the image halfway.
  for (const auto& [uuid, bar] : state_->ganttBars()) job->bars[uuid] = bar;
  job->width = topWindow()->width();
  // Window size is read once at the start. A window 800 high gives a budget of 1600, from which
  // the frame's own height is taken first.
  job->budget = 2 * topWindow()->height();
  QPointer<QWidget> context(this);
  auto frame = std::shared_ptr<ShareImageHandle>(ShareImageCapture::mount(
      tasksShareImageView(imageSpec(*job, {}, static_cast<int>(request.rows.size())), job->parts), this, job->width));
  Promise<Outcome> out;
  QPointer<TasksScreen> self(this);
  frame->settle().then([self, context, job, frame, out](const Result<Unit>& settled) {
    auto height = settled ? frame->totalHeight() : Result<int>(fail(settled.error()));
    frame->remove();
    if (!height) return out.reject(height.error());
    job->used = *height;
    Promise<Unit> measured;
    measured.future().then([self, job, out](const Result<Unit>& r) {
      if (!r) return out.reject(r.error());
      // The screen may have closed while the rows were measured. That ends quietly with no image
      // and not as an error.
      if (!self || !self->host_.share) return out.resolve(Outcome{0, false});
      const int n = static_cast<int>(job->taken.size());
      ShareImageCapture::shareImagePng(self, tasksShareImageView(imageSpec(*job, job->taken, n), job->parts), job->width)
          .then([self, out, n](const Result<SharePng>& png) {
            if (!png) return out.reject(png.error());
            freshLogger().info(fmt::format("[ShareImage] tasks render width={} dpr={} out={}x{} bytes={}", png->outWidth,
                                           png->pixelRatio, png->outWidth, png->outHeight, png->bytes.size()));
            if (!self || !self->host_.share) return out.resolve(Outcome{n, false});
            // A failure while sharing is folded into false, unlike one while rendering: the image
            // existed, so the number of rows is still reported.
            PageImageShareService::sharePng(png->bytes, "task-list", *self->host_.share)
                .then([out, n](const Result<bool>& shared) { out.resolve(Outcome{n, shared && *shared}); });
          });
    });
    measureRows(context, job, measured);
  });
  return out.future();
}

namespace {
// What every picker's search bar and rows act through, for as long as the app runs.
struct PickerViews {
  // Has facades of its own, so the pickers do not depend on a tasks screen being open. The core is
  // dereferenced without a check, which the caller has to make. As in the screen's services, the
  // context is filled before the views are built, and `views` stands last so that it is destroyed
  // first.
  explicit PickerViews(const TasksScreenHost& host) : tasks(*host.core), people(*host.core), history(*host.core) {
    context.tasks = &tasks;
    context.people = &people;
    context.history = &history;
    context.activity = host.activity;
    context.timers = host.timers;
    context.settings = host.settings ? host.settings() : nullptr;
    context.sync = host.sync;
    context.numbers = host.sync ? &host.sync->cloudNumbers() : nullptr;
    views = TaskListViews::standard(context);
  }
  TaskFacade tasks;
  TagFacade people;
  HistoryFacade history;
  TaskViewsContext context;
  TaskListViews views;
};

}  // namespace

// The returned handle keeps the views installed: the caller has to hold it for as long as pickers
// may open, since dropping the last copy uninstalls them. Without a core or timers nothing is
// installed and the result is null.
std::shared_ptr<void> installTasksPickerViews(const TasksScreenHost& host) {
  if (!host.core || !host.timers) return nullptr;
  auto views = std::make_shared<PickerViews>(host);
  installTaskPickerViews(views->views.searchField, views->views.candidateRow);
  // The factories hold the views' context by address: uninstalled before it goes.
  return std::shared_ptr<void>(views.get(), [views](void*) mutable {
    installTaskPickerViews({}, {});
    // The deleter's own copy has kept the object alive until here, which is why the bare pointer
    // passed in is not used.
    views.reset();
  });
}

void registerTasksScreens(ScreenRegistry& screens, TasksScreenHost host) {
  screens.add(QStringLiteral("/tasks"), [host](const Route& route) -> QWidget* {
    // The pointer form of any_cast gives null for an argument of another type instead of throwing.
    // Such a route still gets a screen, just with no container and no way to tell the main page
    // about full screen.
    const auto* context = std::any_cast<MainTabContext>(&route.argument);
    ProviderContainer* container = context ? context->container : nullptr;
    std::function<void(bool)> full = context ? context->setFullScreen : std::function<void(bool)>();
    return new TasksScreen(host, container, full);
  });
}

}  // namespace vostrel::app
