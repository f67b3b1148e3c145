// The pages on a desktop window: past the content column's width their rows, cards and bubbles
// stand in one centred column instead of running from edge to edge.
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/about/about_screen.h"
#include "app/screens/ai/ai_config.h"
#include "app/screens/ai/chat_screen.h"
#include "app/screens/ai/session_history.h"
#include "app/screens/dashboard/card_swipe_screen.h"
#include "app/screens/dashboard/cockpit_screen.h"
#include "app/screens/dev/dev_mode_screen.h"
#include "app/screens/msg_box/msg_box_screen.h"
#include "app/screens/profile/profile_screen.h"
#include "app/screens/profile/settings_screen.h"
#include "app/screens/stats/log_screens.h"
#include "app/screens/sync/client_devices.h"
#include "app/screens/sync/data_usage.h"
#include "app/screens/sync/sync_detail.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/task_edit/tag_edit.h"
#include "app/state/account_session.h"
#include "app/state/dev_mode.h"
#include "app/state/settings_store.h"
#include "app/ui/app_bar.h"
#include "app/sync/poller.h"
#include "app/sync/sync_mode.h"
#include "app/ui/content_column.h"
#include "app/ui/theme.h"
#include "app/widgets/long_press_countdown.h"
#include "tests/app/ai/chat_fixture.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app::layout_test {
namespace {

using testing::StartedCore;
using testing::waitUntil;

// Checks the column arithmetic on plain rectangles, then measures it on real screens. The
// fixture's builders make one screen each, on a core, settings and fakes that the fixture owns,
// and some wait until the screen's data has loaded. Tables pair a name with a builder, and the
// tests show each screen, resize it to two desktop widths, let Qt lay it out and pass it to the
// expect helpers, which search the widget tree by object name or property. Screens keep pointers
// into the fixture, so they must be destroyed before it.
TEST(ContentColumnTest, NarrowAreasKeepTheirWidthWideOnesGetACentredBand) {
  struct Case {
    QRect area;
    QRect column;
  };
  // The offsets pin the shared width to 800: an area of 1100 leaves 300, so 150 on each side. The
  // last case has an odd remainder, 1601 - 800 = 801, whose half rounds down to 400; the area's
  // own left of 10 is added and its top of 5 is kept.
  const Case cases[] = {
      {QRect(0, 0, 400, 50), QRect(0, 0, 400, 50)},
      {QRect(0, 0, kContentMaxWidth, 50), QRect(0, 0, kContentMaxWidth, 50)},
      {QRect(0, 0, 1100, 50), QRect(150, 0, kContentMaxWidth, 50)},
      {QRect(10, 5, 1601, 50), QRect(10 + 400, 5, kContentMaxWidth, 50)},
  };
  for (const Case& c : cases) EXPECT_EQ(contentColumn(c.area), c.column) << c.area.width();
}

// Each column frame shown on `screen` holds its content at most the shared width, using all of
// it when there is room, centred in a frame that spans the page.
void expectCentredColumns(QWidget* screen, const std::string& where) {
  int shown = 0;
  for (QWidget* frame : screen->findChildren<QWidget*>("contentColumn")) {
    // isVisibleTo asks about the path up to the screen, so frames on a hidden tab or panel are
    // left out.
    if (!frame->isVisibleTo(screen)) continue;
    QLayoutItem* item = frame->layout() ? frame->layout()->itemAt(0) : nullptr;
    // widget() is null when the item is a spacer or a nested layout, and such a frame is skipped
    // like an empty one.
    QWidget* content = item ? item->widget() : nullptr;
    if (!content || content->isHidden()) continue;
    ++shown;
    const QRect c = content->geometry();
    EXPECT_EQ(c.width(), std::min(frame->width(), kContentMaxWidth)) << where;
    // QRect::right() is left + width - 1, hence the extra -1 for the right margin. In a frame of
    // 1100 the content runs from 150 to 949, and 1100 - 949 - 1 = 150 matches the left. One pixel
    // of difference is allowed because an odd remainder cannot be split evenly.
    EXPECT_LE(std::abs(c.left() - (frame->width() - c.right() - 1)), 1) << where << ": off centre at " << c.left();
    // A frame squeezed to one side would centre its content in the wrong place; a scroll bar
    // may take a few pixels at the right.
    const int middle = content->mapTo(screen, QPoint(0, 0)).x() + c.width() / 2;
    EXPECT_LE(std::abs(middle - screen->width() / 2), theme::kScrollBarWidth) << where << ": off the page's middle";
  }
  // Without this count a page with no visible column would pass with nothing measured.
  EXPECT_GT(shown, 0) << where << ": no content column";
}

// Builds on the chat fixture, which supplies the core, timers, preferences and scripted answers
// used below. Each builder returns a complete screen that refers to fixture members by address, so
// a test must let go of the screen before the fixture ends; the loops do so by holding it in a
// local of the loop body.
class PagesOnADesktopWindow : public ai_test::ChatFixture {
 protected:
  // `make` is a factory rather than a finished widget, so a page is built only when its turn comes
  // and just one is alive at a time. `check` is empty by default and must be tested before it is
  // called.
  struct Page {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    // Checks beyond the columns, at each width.
    std::function<void(QWidget*, const std::string&)> check = {};
  };

  std::unique_ptr<QWidget> cockpit() {
    CockpitScreenDeps d;
    d.model.container = &container;
    d.model.core = &core();
    d.model.settings = &settings;
    d.model.timers = &timers;
    // Nothing is clicked on this page, so the hooks only have to be callable; the one that returns
    // a future answers false at once.
    d.model.hooks.openTasks = [](const TabFilterRequest&) {};
    d.model.hooks.snack = [](const QString&, bool) {};
    d.model.hooks.openTaskDetail = [](const Task&) { return Future<bool>::done(false); };
    d.model.hooks.openEditTask = [](const Task&) {};
    auto s = std::make_unique<CockpitScreen>(std::move(d));
    CockpitProviders& p = s->model().providers();
    // The builders use EXPECT for their waits because ASSERT returns without a value and would not
    // compile here. After a timeout the screen is still returned and measured, with the failure
    // already recorded.
    EXPECT_TRUE(waitUntil([&] { return !p.stats.peek().loading && !p.settings.peek().loading; }));
    return s;
  }

  std::unique_ptr<QWidget> profile() {
    ProfileScreenEnv env;
    env.state.loadUnread = [this](const TraceContext& ctx) { return UploadFacade(core()).msgBoxUnreadCount(ctx); };
    env.state.user = &user;
    env.state.devMode = &devMode;
    return std::make_unique<ProfileScreen>(env);
  }

  std::unique_ptr<QWidget> messageBox() {
    MsgBoxScreenEnv env;
    env.state.ops = MsgBoxOps::of(core());
    env.state.timers = &timers;
    return std::make_unique<MsgBoxScreen>(env);
  }

  std::unique_ptr<QWidget> devices() {
    ClientDeviceList list;
    list.serverNowMs = 1'765'000'000'000;
    // Reads serverNowMs, so that must be set first; the device then counts as seen at this very
    // moment.
    list.devices = {{.deviceIdPrefix = "3f9a1c", .platform = "mac", .lastSeenMs = list.serverNowMs, .isCurrent = true}};
    // The list is captured by value because the screen keeps the loader after this function has
    // returned.
    return std::make_unique<ClientDevicesScreen>([list] { return Future<ClientDeviceList>::done(list); });
  }

  std::unique_ptr<QWidget> settingsPage() {
    SettingsScreenEnv env;
    env.timers = &timers;
    // A reference into env, so the settings made through it are part of what is moved into the
    // screen below.
    SettingsState::Deps& d = env.state;
    d.settings = &settings;
    d.carousel = &carousel;
    d.poll = &SyncPollConfig::instance();
    d.syncEnabled = &SyncMode::instance().enabled();
    auto s = std::make_unique<SettingsScreen>(std::move(env), std::nullopt);
    return s;
  }

  std::unique_ptr<QWidget> about() {
    AboutDeps d;
    // Fixed texts keep the page's content, and with it the layout, the same from build to build.
    d.build = AboutBuild{"1.2.3+45", "abcdef123", "main", "2026-11-09T00:25:00Z", std::string("0.9.1"), std::nullopt};
    d.packageName = [] { return std::optional<QString>(QStringLiteral("app.vostrel.desktop")); };
    d.devMode = &devMode;
    d.timers = &timers;
    d.urls = &urls;
    d.clipboard = &clipboard;
    return std::make_unique<AboutScreen>(d);
  }

  std::unique_ptr<QWidget> aiSettings() {
    AIConfigModel::Deps d;
    d.assistant = std::make_shared<AssistantFacade>(core());
    d.prefs = &prefs;
    auto s = std::make_unique<AIConfigScreen>(d, std::function<void(const QUrl&)>{});
    EXPECT_TRUE(waitUntil([&] { return !s->model().loading(); }));
    return s;
  }

  std::unique_ptr<QWidget> rpcLog() {
    LogScreenDeps d;
    d.core = &core();
    d.timers = &timers;
    d.clipboard = &clipboard;
    return std::make_unique<RpcLogScreen>(d);
  }

  std::unique_ptr<QWidget> sessionHistory() {
    SessionHistoryModel::Deps d;
    d.loadSessions = defaultLoadSessions(core());
    d.deleteSessions = defaultDeleteSessions(core());
    d.timers = &timers;
    return std::make_unique<SessionHistoryScreen>(d, nullptr);
  }

  // A conversation of one long question and one long answer.
  std::unique_ptr<QWidget> chat() {
    ChatScreenEnv env;
    env.core = &core();
    env.timers = &timers;
    env.prefs = &prefs;
    env.files = &picker;
    env.clipboard = &clipboard;
    auto s = std::make_unique<ChatScreen>(env, deps(), ChatScreenModel::Arguments{});
    // Starts narrower than the column limit; the test widens it afterwards, so bubbles laid out at
    // 480 must adapt to 1100 and 1600.
    s->resize(480, 720);
    s->show();
    // The order matters: the model has to finish opening before a new session is asked for, and
    // the answer has to be scripted before the click that sends the question.
    EXPECT_TRUE(StartedCore::wait(s->model().opened()));
    EXPECT_TRUE(StartedCore::wait(s->model().createNewSession()));
    script(nlohmann::json{{"message", longText("回答")}, {"actions", nlohmann::json::array()}, {"done", true}}.dump());
    s->input()->insertPlainText(QString::fromStdString(longText("问题")));
    s->findChild<QPushButton*>("sendButton")->click();
    // The count alone is not enough: the answer must also have finished loading before its bubble
    // is measured.
    EXPECT_TRUE(waitUntil([&] { return s->model().messages().size() == 2 && !s->model().isLoading(); }));
    return s;
  }

  // The two words used here give 9 characters a round, so 60 rounds make 540, which no bubble can
  // hold on one line at these widths.
  static std::string longText(const std::string& word) {
    std::string out;
    for (int i = 0; i < 60; ++i) out += word + "很长的一句话，";
    return out;
  }

  // The user's bubble right in the column and at most three quarters of it, the answer left and
  // inside it; both long enough that only their caps hold them.
  static void expectBubblesOnTheirSides(QWidget* screen, const std::string& where) {
    // The cast is unchecked, so this helper may be attached only to a page whose builder returns a
    // ChatScreen.
    auto* s = static_cast<ChatScreen*>(screen);
    ASSERT_EQ(s->model().messages().size(), 2u) << where;
    auto* list = s->findChild<ChatMessageList*>();
    ASSERT_TRUE(list);
    const QRect column = list->column();
    EXPECT_LE(column.width(), kContentMaxWidth) << where;
    EXPECT_LE(std::abs(column.left() - (list->viewport()->width() - column.right() - 1)), 1) << where;
    // Maps a bubble's box into viewport coordinates, the same system as the column, so that their
    // edges can be compared directly. Index 0 is the question and 1 the answer.
    auto boxOf = [&](int i) {
      QWidget* box = s->bubble(s->model().messages()[i].id)->findChild<QWidget*>("bubbleBox");
      return QRect(box->mapTo(list->viewport(), QPoint(0, 0)), box->size());
    };
    const QRect user = boxOf(0);
    const QRect answer = boxOf(1);
    // For a column of 800 the question must be wider than 400 and at most 600. The answer, checked
    // last, must be wider than 600, which shows that the two sides have different caps.
    EXPECT_LE(user.width(), column.width() * 3 / 4) << where;
    EXPECT_GT(user.width(), column.width() / 2) << where << ": the long question should reach its cap";
    EXPECT_LE(std::abs(user.right() - column.right()), theme::kSpaceL) << where << ": the question stands right";
    EXPECT_LE(std::abs(answer.left() - column.left()), theme::kSpaceL) << where << ": the answer stands left";
    EXPECT_LE(answer.right(), column.right()) << where;
    EXPECT_GT(answer.width(), column.width() * 3 / 4) << where << ": the answer is not held to the question's cap";
  }

  // Each call creates another task in the core, so the detail and edit pages get one of their own.
  // If creation fails, the failure is recorded and an empty task lets the page be built anyway.
  Task aTask() {
    NewTask n;
    n.title = "写周报";
    auto made = StartedCore::wait(TaskFacade(core()).createTask(TraceContext::create(), n));
    EXPECT_TRUE(made.has_value());
    return made ? *made : Task{};
  }

  std::unique_ptr<QWidget> taskDetail() {
    TaskDetailEnv env;
    env.core = &core();
    env.timers = &timers;
    return std::make_unique<TaskDetailScreen>(aTask(), env);
  }

  std::unique_ptr<QWidget> editTask() {
    EditTaskScreenDeps d;
    d.state.core = &core();
    d.state.timers = &timers;
    return std::make_unique<EditTaskScreen>(aTask(), d);
  }

  std::unique_ptr<QWidget> tagEdit() {
    TagEditRequest r;
    r.tag = Tag::fromJson(nlohmann::json{{"id", 3}, {"uuid", "tag-1"}, {"name", "设计"}, {"color", "#1976D2"},
                                         {"task_count", 4}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
    // Answers at once with no teammates, so the page does not depend on a request.
    r.loadTeammates = [] { return Future<std::vector<Teammate>>::done(std::vector<Teammate>{}); };
    TagEditScreenDeps d;
    d.timers = &timers;
    return std::make_unique<TagEditScreen>(std::move(r), std::move(d));
  }

  // The card-swipe review of the overdue tasks, loaded.
  std::unique_ptr<QWidget> review() {
    CardSwipeConfig c;
    c.title = "逾期挑选";
    c.emptyText = "没有逾期任务";
    CardSwipeDeps d;
    d.core = &core();
    d.timers = &timers;
    d.carousel = &carousel;
    d.snack = [](const QString&, SnackKind) {};
    auto s = std::make_unique<OverdueCardSwipeScreen>(std::move(c), std::move(d));
    s->show();
    // The queue has a value once loading ends, even if no task is overdue, so the wait does not
    // need tasks in the core.
    EXPECT_TRUE(waitUntil([&] { return s->model().queue().has_value(); }));
    return s;
  }

  std::unique_ptr<QWidget> developerMode() {
    DevActionEnv env;
    env.core = &core();
    env.timers = &timers;
    return std::make_unique<DevModeScreen>(env);
  }

  ProviderContainer container;
  // Declaration order is construction order: the backend must precede the settings that use it,
  // and the account the user notifier. Destruction runs the other way round.
  CoreSettingsBackend backend{core()};
  // The lambda captures nothing, which works only because core() can be called without a fixture
  // object.
  SettingsStore settings{backend, [] { return core().settingsGeneration(); }};
  AccountFacade account{core()};
  CurrentUserNotifier user{account};
  DevModeNotifier devMode{nullptr, [] { return QDateTime::currentDateTime(); }};
  CardCarouselConfig carousel;
  testing::FakeFilePicker picker;
  testing::FakeClipboard clipboard;
  testing::FakeUrlLauncher urls;
};

TEST_F(PagesOnADesktopWindow, ContentStandsInTheCentredColumnAtTheWindowsRealSizes) {
  // The chat entry alone carries a further check, since its bubbles have sides and caps of their
  // own inside the column. The check is a static member, so its address converts to a plain
  // callable.
  const std::vector<Page> pages = {
      {"cockpit", [this] { return cockpit(); }},
      {"sync detail", [] { return std::make_unique<SyncDetailScreen>(SyncDetailScreen::Deps{}); }},
      {"profile", [this] { return profile(); }},
      {"message box", [this] { return messageBox(); }},
      {"devices", [this] { return devices(); }},
      {"settings", [this] { return settingsPage(); }},
      {"about", [this] { return about(); }},
      {"AI settings", [this] { return aiSettings(); }},
      {"RPC call log", [this] { return rpcLog(); }},
      {"session history", [this] { return sessionHistory(); }},
      {"data usage", [this] { return std::make_unique<DataUsageScreen>(DataUsageOps::of(core()), timers); }},
      {"chat", [this] { return chat(); }, &PagesOnADesktopWindow::expectBubblesOnTheirSides},
  };
  // Both widths exceed the limit of 800, so a column that fills the window has margins of 150 and
  // then 400.
  const QSize windows[] = {{1100, 720}, {1600, 1000}};
  for (const Page& page : pages) {
    std::unique_ptr<QWidget> screen = page.make();
    screen->show();
    // The same screen goes through both sizes, so the second pass also shows that an existing
    // layout follows a resize.
    for (const QSize& size : windows) {
      const std::string where = std::string(page.name) + " at " + std::to_string(size.width());
      screen->resize(size);
      // Layout requests wait in the event queue; without this the geometry read below could still
      // be that of the previous size.
      QCoreApplication::processEvents();
      expectCentredColumns(screen.get(), where);
      if (page.check) page.check(screen.get(), where);
    }
  }
}


// Every pushed page: one bar of the shared height and surface on top, the page's title in the bars'
// type, and its content in the centred column at the window's real sizes.
void expectTheOneBar(QWidget* screen, const std::string& where) {
  std::vector<QWidget*> bars;
  // Bars are found by a property rather than by class, so any widget marked as a bar counts,
  // including a second one.
  for (QWidget* w : screen->findChildren<QWidget*>()) {
    if (w->property(kBarProperty).toBool() && w->isVisibleTo(screen)) bars.push_back(w);
  }
  // Must be an ASSERT: front() on an empty vector is undefined, and with two bars it would be
  // unclear which one to measure.
  ASSERT_EQ(bars.size(), 1u) << where << ": bars shown";
  QWidget* bar = bars.front();
  EXPECT_EQ(bar->mapTo(screen, QPoint(0, 0)), QPoint(0, 0)) << where << ": the bar is not on top";
  EXPECT_EQ(bar->height(), kBarHeight) << where;
  EXPECT_EQ(bar->width(), screen->width()) << where;
  // The palette colour is painted as background only when auto-fill is on, so the flag and the
  // colour are checked together.
  EXPECT_TRUE(bar->autoFillBackground()) << where;
  EXPECT_EQ(bar->palette().color(QPalette::Window), QColor::fromRgba(theme::kSurface)) << where;
  // Titles are compared with a freshly made theme font by pixel size and weight; other font
  // attributes are left open.
  const QFont titleFont = theme::font(theme::Type::title, 600);
  for (QLabel* title : bar->findChildren<QLabel*>("pageTitle")) {
    EXPECT_EQ(title->font().pixelSize(), titleFont.pixelSize()) << where << ": " << title->text().toStdString();
    EXPECT_EQ(title->font().weight(), titleFont.weight()) << where << ": " << title->text().toStdString();
  }
}

TEST_F(PagesOnADesktopWindow, EveryPushedPageHasTheOneBarAndItsContentInTheColumn) {
  // Several pages also appear in the table above. There only their columns are measured, while
  // here the bar is checked as well.
  const std::vector<Page> pages = {
      {"task detail", [this] { return taskDetail(); }},
      {"task edit", [this] { return editTask(); }},
      {"tag edit", [this] { return tagEdit(); }},
      {"developer mode", [this] { return developerMode(); }},
      {"lab", [] { return std::make_unique<LabScreen>(LabDeps{}); }},
      {"sync detail", [] { return std::make_unique<SyncDetailScreen>(SyncDetailScreen::Deps{}); }},
      {"message box", [this] { return messageBox(); }},
      {"devices", [this] { return devices(); }},
      {"settings", [this] { return settingsPage(); }},
      {"about", [this] { return about(); }},
      {"AI settings", [this] { return aiSettings(); }},
      {"session history", [this] { return sessionHistory(); }},
      {"data usage", [this] { return std::make_unique<DataUsageScreen>(DataUsageOps::of(core()), timers); }},
      {"card-swipe review", [this] { return review(); }},
  };
  const QSize windows[] = {{1100, 720}, {1600, 1000}};
  for (const Page& page : pages) {
    std::unique_ptr<QWidget> screen = page.make();
    screen->show();
    for (const QSize& size : windows) {
      const std::string where = std::string(page.name) + " at " + std::to_string(size.width());
      screen->resize(size);
      QCoreApplication::processEvents();
      // The two checks pull in opposite directions: in a window of 1600 the bar must measure the
      // full 1600 while the content below it stops at 800.
      expectTheOneBar(screen.get(), where);
      expectCentredColumns(screen.get(), where);
    }
  }
}

}  // namespace
}  // namespace vostrel::app::layout_test
