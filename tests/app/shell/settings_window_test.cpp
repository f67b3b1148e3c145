/*
 * Builds the shell window with made-up dependencies and checks what its settings and about tabs
 * show. The fixture supplies a small database file, script tools, a fixed start time and a task
 * count, and finds labels and buttons by their object names. Readings arrive through futures, so
 * tests wait for a label to change or for the settings model to be idle before they compare texts.
 * The tab request is shared between test and window and moves the tabs in both directions. The
 * texts for sizes, uptimes, build times and about rows are also checked without a window.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "app/shell/about_tab.h"
#include "app/shell/settings_tab.h"
#include "app/shell/shell_views.h"
#include "app/ui/theme.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using testing::waitUntil;

TEST(SettingsTextTest, SizesAndUptimesInWholeUnits) {
  struct Size {
    std::optional<std::int64_t> bytes;
    const char* text;
  };
  // The unit is chosen before rounding: 1'048'575 bytes is still below one MB and so reads "1024.0
  // KB". MB is the largest unit, hence 4768.4 MB for five thousand million bytes. An unknown size
  // is a dash, which differs from an empty file's "0 B".
  for (const Size& c : {Size{std::nullopt, "—"}, Size{0, "0 B"}, Size{1023, "1023 B"}, Size{1024, "1.0 KB"},
                        Size{1'048'575, "1024.0 KB"}, Size{1'048'576, "1.0 MB"}, Size{5'000'000'000, "4768.4 MB"}}) {
    EXPECT_EQ(dbSizeText(c.bytes), c.text);
  }
  struct Up {
    std::int64_t seconds;
    const char* text;
  };
  // Units are cut off, not rounded: 3599 seconds are 59 minutes. Hours don't turn into days, and
  // 26 * 3600 + 59 drops its 59 seconds but keeps the "0 分钟".
  for (const Up& c : {Up{0, "0 秒"}, Up{59, "59 秒"}, Up{60, "1 分钟"}, Up{3599, "59 分钟"}, Up{61 * 60, "1 小时 1 分钟"},
                      Up{26 * 3600 + 59, "26 小时 0 分钟"}}) {
    EXPECT_EQ(uptimeText(c.seconds), c.text);
  }
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.path().toStdString() + "/home";
    std::filesystem::create_directories(home);
    dbPath = dir.path().toStdString() + "/vostrel.db";
    // Exactly 1024 bytes, which the size rows show as "1.0 KB".
    std::ofstream(dbPath) << std::string(1024, 'x');
    bundled = tool("app/vostrelcli", "echo 'vostrelcli 1.2.10'");
  }

  std::string tool(const std::string& rel, const std::string& body) {
    const std::string p = dir.path().toStdString() + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms(0755));
    return p;
  }

  std::unique_ptr<QWidget> open() {
    auto view = openView();
    // The dash stands until the tool's state has been read. A label that doesn't exist reads as an
    // empty text and would end this wait at once, so tests that leave tabs unbuilt call openView()
    // instead.
    EXPECT_TRUE(waitUntil([&] { return text(view.get(), "cliStatus") != "—"; }));
    return view;
  }
  std::unique_ptr<QWidget> openView() {
    ShellWindowDeps d{dbPath, "/logs", start, &tabs, nullptr, {}, {}, &urls, nullptr};
    // Set only if a test has made the promise before opening the window; otherwise the tool's
    // state is read without waiting for an install.
    if (installEnded) d.settings.cliInstalled = [this] { return installEnded->future(); };
    // Counts every reading and answers at once with the `countResult` of that moment, so a test
    // can change the figure or make it fail between two readings.
    d.settings.countTasks = [this] {
      ++countCalls;
      return Future<std::int64_t>::done(countResult);
    };
    // The home and the PATH are asked for through functions that read the fixture's members, so a
    // test sets `path` before it opens the window.
    d.settings.home = [this] { return home; };
    d.settings.pathEnv = [this] { return path; };
    d.settings.bundledCli = bundled;
    d.settings.timers = &timers;
    // A fixed 3660 seconds after the start, which gives the same uptime of 1 hour 1 minute on
    // every run.
    d.settings.now = [this] { return start.addSecs(61 * 60); };
    d.settings.copyText = [this](const QString& t) { copied = t; };
    d.settings.coreVersion = "1.0.5";
    d.about.appVersion = "0.1.0+1";
    d.about.coreBuildTime = "1767225600";
    auto view = makeShellWindowView(std::move(d));
    // Tabs are otherwise made only when they come to the front, and their labels couldn't be found
    // before that.
    if (everyTab) buildEveryShellTab(view.get());
    return view;
  }

  static QString text(QWidget* view, const char* name) {
    auto* l = view->findChild<QLabel*>(name);
    return l ? l->text() : QString();
  }
  static bool has(QWidget* view, const char* name) { return view->findChild<QWidget*>(name) != nullptr; }

  QTemporaryDir dir;
  std::string home, dbPath, bundled, path = "/usr/bin";
  QDateTime start = QDateTime(QDate(2026, 12, 15), QTime(9, 0));
  ShellTabRequest tabs;
  testing::ManualTimers timers;
  testing::FakeUrlLauncher urls;
  Result<std::int64_t> countResult = std::int64_t{0};
  int countCalls = 0;
  QString copied;
  // Empty in most tests; a value holds back the reading of the tool until the test resolves it.
  std::optional<Promise<Unit>> installEnded;
  bool everyTab = true;
};

// The start copies the tool only after its first window is drawn: the tab reads the tool's state
// once that copy has ended, not the empty folder before it.
TEST_F(SettingsWindowTest, TheToolsStateIsReadOnceTheStartsInstallHasEnded) {
  installEnded.emplace();
  auto view = openView();
  // Gives a reading that started too early the chance to show itself: it would find no tool and
  // replace the dash.
  QCoreApplication::processEvents();
  EXPECT_EQ(text(view.get(), "cliStatus"), "—");
  // Put in place after the window was made, so only a reading that waited for the promise can find
  // it.
  tool("home/.local/bin/vostrelcli", "echo 'vostrelcli 1.2.10'");
  installEnded->resolve(Unit{});
  ASSERT_TRUE(waitUntil([&] { return text(view.get(), "cliStatus") != "—"; }));
  EXPECT_EQ(text(view.get(), "cliStatus"), "已安装 v1.2.10");
}

TEST_F(SettingsWindowTest, ShowsUptimeCoreDataAndTheToolState) {
  auto view = open();
  EXPECT_EQ(text(view.get(), "uptime"), "已常驻 1 小时 1 分钟");
  EXPECT_EQ(text(view.get(), "coreVersion"), "1.0.5");
  // The settings tab has its own field for this, which openView() leaves unset; the time given to
  // the about tab doesn't show here.
  EXPECT_EQ(text(view.get(), "coreBuildTime"), "—");
  EXPECT_EQ(text(view.get(), "dbFigures"), "1.0 KB · 0 个任务");
  EXPECT_EQ(text(view.get(), "cliStatus"), "未安装");
  EXPECT_EQ(text(view.get(), "cliPath"), QString::fromStdString(home + "/.local/bin/vostrelcli"));
  // Opening the window reads the count once, though two tabs were built.
  EXPECT_EQ(countCalls, 1);
  EXPECT_FALSE(has(view.get(), "readError"));
}

TEST_F(SettingsWindowTest, PathWarningAndFixCommandOnlyWhileTheFolderIsMissingFromPath) {
  struct Case {
    std::string path;
    bool warned;
  };
  const std::string bin = home + "/.local/bin";
  // The folder must stand in PATH letter for letter: with a trailing slash it still counts as
  // missing, and so does an empty PATH.
  for (const Case& c : {Case{"/usr/bin", true}, Case{"", true}, Case{bin + "/", true}, Case{"/usr/bin:" + bin, false}}) {
    path = c.path;
    auto view = open();
    EXPECT_EQ(has(view.get(), "pathWarning"), c.warned) << c.path;
    EXPECT_EQ(has(view.get(), "copyPathFix"), c.warned) << c.path;
    if (c.warned) {
      EXPECT_EQ(text(view.get(), "pathWarning"),
                QString::fromStdString("⚠️ " + bin + " 不在 PATH 中 —— 终端里敲 vostrelcli 会找不到"));
      // The warning names the full folder, but the copied command keeps $HOME and $PATH unexpanded
      // for the user's shell to fill in.
      view->findChild<QPushButton*>("copyPathFix")->click();
      EXPECT_EQ(copied, "export PATH=\"$HOME/.local/bin:$PATH\"");
    }
  }
}

TEST_F(SettingsWindowTest, MissingBundledToolAConflictAndARecheck) {
  // No bundled tool and none installed: the missing bundled one is what the status must report.
  std::filesystem::remove(bundled);
  const std::string old = tool("old/vostrelcli", "echo 0.9.0");
  // The folder of the old tool comes first in PATH, and the copy in it is named in the conflict
  // row with its full path.
  path = dir.path().toStdString() + "/old:" + home + "/.local/bin";
  auto view = open();
  EXPECT_EQ(text(view.get(), "cliStatus"), "⚠️ 随包工具缺失");
  EXPECT_EQ(text(view.get(), "cliConflict"),
            QString::fromStdString("PATH 上还有一个 " + old + "（可能是旧版独立安装，它可能打不开已被迁移的数据库）"));
  // Both tools appear while the window is open. The button has to read the state anew and compare
  // 1.2.9 with 1.2.10, without a new window.
  tool("app/vostrelcli", "echo 1.2.10");
  tool("home/.local/bin/vostrelcli", "echo 1.2.9");
  view->findChild<QPushButton*>("recheckCli")->click();
  EXPECT_TRUE(waitUntil([&] { return text(view.get(), "cliStatus") == "更新 v1.2.9 → v1.2.10"; }));
}

TEST_F(SettingsWindowTest, AFailedReadingShowsItsErrorAndKeepsTheRows) {
  countResult = fail(CoreError::rpc("db locked", "DB_ERROR"));
  auto view = open();
  // The user sees a message chosen for the error, not the raw "db locked".
  EXPECT_EQ(text(view.get(), "readError"), "读取失败：数据正忙，请稍后重试");
  // The file's size could still be read, but the row shows a dash for both figures when the count
  // fails.
  EXPECT_EQ(text(view.get(), "dbFigures"), "—");
}

// The first paint waits only for the tab in front; a tab behind it is made when it comes to the
// front, showing what its readings (started with the window) found meanwhile.
TEST_F(SettingsWindowTest, OnlyTheShownTabIsMadeAtOnceTheOthersWhenTheyComeToTheFront) {
  everyTab = false;
  struct Case {
    ShellTab shown;
    bool settings, about;
  };
  for (const Case& c : {Case{ShellTab::user, false, false}, Case{ShellTab::settings, true, false},
                        Case{ShellTab::about, false, true}}) {
    // Set before the window is made, as the request decides which tab is built first.
    tabs.set(c.shown);
    countCalls = 0;
    auto view = openView();
    // Checked with no wait: the reading starts along with the window, even when the settings tab
    // isn't the one shown.
    EXPECT_EQ(countCalls, 1) << int(c.shown);
    EXPECT_EQ(has(view.get(), "settingsTab"), c.settings) << int(c.shown);
    EXPECT_EQ(has(view.get(), "aboutTab"), c.about) << int(c.shown);
    // The model is found in the window even while its tab doesn't exist, so its readings can
    // finish without any labels.
    ASSERT_TRUE(waitUntil([&] { return countCalls == 1 && view->findChild<SettingsTabModel*>()->idle().ready(); }));
    // The request builds the tab within this call, so the texts below are compared directly,
    // without another wait.
    tabs.set(ShellTab::settings);
    EXPECT_EQ(text(view.get(), "dbFigures"), "1.0 KB · 0 个任务") << int(c.shown);
    EXPECT_EQ(text(view.get(), "cliStatus"), "未安装") << int(c.shown);
    tabs.set(ShellTab::about);
    EXPECT_TRUE(has(view.get(), "aboutBox")) << int(c.shown);
    // Making the tabs later uses the figures already read and starts no further count.
    EXPECT_EQ(countCalls, 1) << int(c.shown);
  }
}

// The window lives on while hidden: tasks written meanwhile show when it comes back, and a show
// while the first reading runs starts no second one.
TEST_F(SettingsWindowTest, TheFiguresAreReadAgainEachTimeTheWindowComesBack) {
  std::ofstream(dbPath + "-wal") << std::string(1024, 'w');
  auto view = open();
  ASSERT_TRUE(waitUntil([&] { return view->findChild<SettingsTabModel*>()->idle().ready(); }));
  // 1024 bytes in the file and 1024 in the "-wal" beside it make 2048, so "2.0 KB".
  EXPECT_EQ(text(view.get(), "dbFigures"), "2.0 KB · 0 个任务") << "the log beside the file is part of it";
  view->show();
  ASSERT_TRUE(waitUntil([&] { return view->findChild<SettingsTabModel*>()->idle().ready(); }));
  // The base is taken after the first show has settled, so the check at the end counts only the
  // reading caused by the second show.
  const int shownOnce = countCalls;
  view->hide();
  // Changed while the window is hidden: the 8 can only appear through a new reading.
  countResult = std::int64_t{8};
  view->show();
  ASSERT_TRUE(waitUntil([&] { return text(view.get(), "dbFigures") == "2.0 KB · 8 个任务"; }))
      << text(view.get(), "dbFigures").toStdString();
  EXPECT_EQ(countCalls, shownOnce + 1);
}

TEST_F(SettingsWindowTest, TabsFollowTheRequestBothWays) {
  auto view = open();
  auto* tabWidget = view->findChild<QTabWidget*>("shellTabs");
  tabs.set(ShellTab::about);
  // The value of a ShellTab is also its tab's index: about is 2 and settings 1. A new order of the
  // tabs has to change the enum with it.
  EXPECT_EQ(tabWidget->currentIndex(), 2);
  tabWidget->setCurrentIndex(1);
  EXPECT_EQ(tabs.value(), ShellTab::settings);
}

TEST(AboutTest, BuildTimesReadAsSecondsMillisecondsOrIsoInLocalTime) {
  struct Case {
    std::optional<std::string> in;
    const char* out;
  };
  // TZ is Asia/Shanghai in the tests.
  for (const Case& c : {Case{"1767225600", "2026/01/01 08:00"}, Case{"1767225600000", "2026/01/01 08:00"},
                        Case{"2026-01-01T00:00:00Z", "2026/01/01 08:00"}, Case{"2026-03-05T09:04:01+08:00", "2026/03/05 09:04"},
                        Case{"unknown", "unknown"}, Case{"", "unknown"}, Case{std::nullopt, "unknown"},
                        Case{"last tuesday", "last tuesday"}}) {
    // Ten digits are read as seconds and thirteen as milliseconds, so the first two cases name the
    // same moment, midnight UTC or 08:00 in Shanghai. A time with an offset is moved to local time
    // and loses its seconds. Text that is no time is shown unchanged, while an empty or missing
    // value reads "unknown".
    EXPECT_EQ(formatBuildTime(c.in), c.out) << c.in.value_or("(none)");
  }
}

TEST(AboutTest, BothBuildTimesShowInTheUsersZoneInOneFormat) {
  // One build: the application stamped in UTC, the core reporting seconds.
  AboutBuild build{"0.1.0+1", "abc123def", "main", "2026-12-14T23:55:00Z", "1.0.5", "1797292500"};
  const auto rows = buildAboutRows(build, std::nullopt);
  // Row 3 is the application's build time and row 5 the core's.
  EXPECT_EQ(rows[3].value, "2026/12/15 07:55");
  EXPECT_EQ(rows[5].value, "2026/12/15 07:55");
}

TEST_F(SettingsWindowTest, TheCoreBuildTimeReadsLikeTheAboutTab) {
  // Built by hand because openView() doesn't set this field. The other settings hooks stay unset,
  // and the window must still open and show the time.
  ShellWindowDeps d{dbPath, "/logs", start, &tabs, nullptr, {}, {}, &urls, nullptr};
  d.settings.coreBuildTime = "2026-12-14T23:55:00Z";
  auto view = makeShellWindowView(std::move(d));
  buildEveryShellTab(view.get());
  EXPECT_EQ(text(view.get(), "coreBuildTime"), "2026/12/15 07:55");
}

TEST_F(SettingsWindowTest, TheSettingsAndAboutTabsFitTheShellWindow) {
  path = "/usr/bin";  // the longest state: the PATH warning and the copy button
  // Made with the window, and made while the window shows when the tab comes to the front.
  for (const bool whenShown : {false, true}) {
    SCOPED_TRACE(whenShown ? "made when shown" : "made with the window");
    everyTab = !whenShown;
    auto view = openView();
    // The readings end first, so the layout is measured with its final texts and no row grows
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return view->findChild<SettingsTabModel*>()->idle().ready(); }));
    // Fonts and paddings of the real style decide the sizes, so it's applied before anything is
    // measured.
    view->setStyleSheet(theme::styleSheet());
    view->resize(420, 560);
    view->show();
    auto* tabWidget = view->findChild<QTabWidget*>("shellTabs");
    for (const auto& [name, tab] :
         {std::pair{"settingsTab", ShellTab::settings}, std::pair{"aboutTab", ShellTab::about}}) {
      // Uses the enum's value as the index. In the second round this is also what makes the tab.
      tabWidget->setCurrentIndex(static_cast<int>(tab));
      auto* scroll = view->findChild<QScrollArea*>(name);
      ASSERT_NE(scroll, nullptr) << name;
      // Layout changes wait as posted events. They are delivered before the size is adjusted and
      // again after it, or the scroll bars would still report old ranges.
      QCoreApplication::sendPostedEvents();
      scroll->widget()->adjustSize();
      QCoreApplication::sendPostedEvents();
      // A maximum of 0 means that there is nothing to scroll to, so the content is no wider than
      // the view.
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << name << ": scrolls sideways";
      EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << name;
      const bool settings = std::string_view(name) == "settingsTab";
      auto* button = scroll->findChild<QPushButton*>(settings ? "exitVostrel" : "about-check-update");
      ASSERT_NE(button, nullptr) << name;
      // A button narrower than its size hint can't show its whole label.
      EXPECT_GE(button->width(), button->sizeHint().width()) << name << ": its last button is cut";
      // Everything down to "退出 Vostrel" and "检查更新" above the fold.
      EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << name << ": below the fold";
      // The button's place is turned into the viewport's coordinates: lying inside that rectangle
      // means it is visible without scrolling.
      const QRect at(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
      EXPECT_TRUE(scroll->viewport()->rect().contains(at)) << name;
    }
    // The about rows are as high in every script.
    auto* about = view->findChild<QWidget*>("aboutBox");
    QList<int> heights;
    for (QLabel* l : about->findChildren<QLabel*>()) {
      // One Latin label, one Chinese and one mixed: text of different scripts can come from fonts
      // of different heights, which must not make the rows uneven.
      if (l->text() == "Hash" || l->text() == "新浪微博" || l->text() == "ICP 备案号") heights << l->height();
    }
    // All three labels have to be found before the list is indexed.
    ASSERT_EQ(heights.size(), 3);
    EXPECT_EQ(heights[0], heights[1]);
    EXPECT_EQ(heights[0], heights[2]);
  }
}

TEST(AboutTest, RowsInOrderAndWeiboFallsBackToItsWebPage) {
  AboutBuild build{"0.1.0+1", "abc123def", "main", "2026/12/15 09:00", std::nullopt, std::nullopt};
  std::vector<std::string> labels;
  for (const auto& r : buildAboutRows(build, std::nullopt)) labels.push_back(r.label);
  for (const auto& r : buildEntityRows()) labels.push_back(r.label);
  // The order is fixed here, and the row numbers used in these tests (3 to 6, and 8) depend on it:
  // a row added in front moves them all.
  EXPECT_EQ(labels, (std::vector<std::string>{"Version", "Hash", "Branch", "App Build", "Core", "Core Build", "Feedback",
                                              "WeChat", "新浪微博", "运营主体", "官网", "ICP 备案号"}));
  const auto rows = buildAboutRows(build, std::nullopt);
  // A core that reported neither version nor build time still gets both rows, so the numbering
  // holds.
  EXPECT_EQ(rows[4].value, "unknown");
  EXPECT_EQ(rows[5].value, "unknown");
  ASSERT_TRUE(rows[6].link);
  EXPECT_TRUE(rows[6].link->starts_with("mailto:"));

  testing::FakeUrlLauncher urls;  // opens only http(s) and mailto links
  // Row 8 is 新浪微博. The launcher refuses its application link, so the web page is tried next; the
  // one launch with an https scheme shows that the fallback ran.
  openAboutLink(rows[8], urls);
  ASSERT_EQ(urls.launched.size(), 1u);
  EXPECT_EQ(urls.launched[0].scheme(), "https");
  openAboutLink(rows[0], urls);  // no link
  // The count stays at 1: a row without a link opens nothing.
  EXPECT_EQ(urls.launched.size(), 1u);
}

}  // namespace
}  // namespace vostrel::app
