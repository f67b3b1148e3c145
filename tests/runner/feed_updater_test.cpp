// "检查更新" end to end on the native side: the update channel's check reaches the feed updater,
// which reads a feed served on loopback and answers with the bridge's events and its dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <optional>

#include "runner/feed_updater.h"
#include "runner/updater_bridge.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/dialog_checks.h"
#include "tests/app/support/test_support.h"
#include "tests/fakes/loopback.h"

namespace vostrel::runner {
namespace {

using testing::waitUntil;

// What the dialogs would say, kept instead of shown.
class SeenUi final : public UpdateUi {
 public:
  void showUpToDate(const QString& current) override { seen = "up to date " + current.toStdString(); }
  void showUpdate(const QString& current, const FeedEntry& e) override {
    seen = "update " + e.displayVersion + " over " + current.toStdString() + " page=" + e.page;
  }
  void showFailure(const QString& reason) override { seen = "failure " + reason.toStdString(); }
  // Empty until one of the three answers comes; check() empties it again so that it can wait for
  // the next.
  std::optional<std::string> seen;
};

// Joins a loopback feed server, the real bridge and updater, and a handler for the interface's
// side. A check goes in through the channel; the answer comes back twice, as text in ui and as
// lines in events.
class FeedUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server answers on a thread of its own, hence the atomic hits and stall; status and feed
    // are plain, so a test sets them before a check and leaves them alone until the answer is in.
    server.http().Get("/update.json", [this](const httplib::Request&, httplib::Response& r) {
      ++hits;
      // Holds the request open long enough for another check to arrive while it runs.
      if (stall) (void)server.pause(std::chrono::milliseconds(300));
      r.status = status;
      r.set_content(feed, "application/json");
    });
    ASSERT_TRUE(server.start());
    bridge.installChannel(messenger);
    messenger.setHandler(channel::Side::interface, channel::kUpdateChannel,
                         [this](const channel::MethodCall& call, channel::ReplyCallback) {
                           events.push_back(call.arguments["level"].get<std::string>() + " " +
                                            call.arguments["message"].get<std::string>());
                         });
    (void)call("registerUpdateEventSink");
  }
  void launch(const std::string& url, const QString& current = "0.1.0+1") {
    bridge.launch([&](UpdaterDelegate& delegate) {
      return std::make_unique<FeedUpdater>(QUrl(QString::fromStdString(url)), current, delegate, ui);
    });
  }
  channel::Reply call(const std::string& method) {
    std::optional<channel::Reply> reply;
    messenger.invoke(channel::Side::interface, channel::kUpdateChannel, {method, nullptr},
                     [&](const channel::Reply& r) { reply = r; });
    // The callback writes to a local by reference, so the function waits for it before returning.
    // If no reply comes, the failed expectation is recorded and notImplemented is returned in its
    // place.
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
    return reply.value_or(channel::Reply::notImplemented());
  }
  // The user's "检查更新", answered once the dialog would show.
  void check() {
    // Both are cleared first, or the wait below would end at once on the previous answer. A failed
    // assertion here ends this helper but not the calling test.
    ui.seen.reset();
    events.clear();
    ASSERT_TRUE(call("checkForUpdates").ok());
    ASSERT_TRUE(waitUntil([&] { return ui.seen.has_value(); }));
    (void)call("registerUpdateEventSink");  // the events sent before this answer are in
  }

  fakes::LoopbackServer server;
  std::atomic<int> hits{0};
  std::atomic<bool> stall{false};
  int status = 200;
  std::string feed;
  channel::Messenger messenger;
  UpdaterBridge bridge{[] {}};
  SeenUi ui;
  std::vector<std::string> events;
};

TEST_F(FeedUpdaterTest, NewerSameOlderAndBrokenFeeds) {
  launch(server.url("/update.json"));
  struct Case {
    const char* what;
    // An HTTP failure such as 404 is reported with code 2, a body that arrived with 200 but cannot
    // be used with code 3.
    int status;
    // In the oversized case the padding alone has kMaxFeedBytes characters, so with the JSON
    // around it the body passes the limit whatever its value.
    std::string feed;
    // Without a displayVersion the text shows the version less its build: 0.1.0+2 is shown as
    // 0.1.0.
    std::string seen;
    // An answered check sends one event; a failed one sends two, the abort and then the failed
    // cycle.
    std::vector<std::string> events;
  } cases[] = {
      {"newer build",
       200,
       R"({"version": "0.2.0+3", "displayVersion": "0.2.0", "page": "https://vostrel.app/download"})",
       "update 0.2.0 over 0.1.0+1 page=https://vostrel.app/download",
       {"info found update 0.2.0 (0.2.0+3)"}},
      {"same version", 200, R"({"version": "0.1.0+1"})", "up to date 0.1.0+1",
       {"info no update available: 已是最新版本 0.1.0+1"}},
      {"older version", 200, R"({"version": "0.0.9+40"})", "up to date 0.1.0+1",
       {"info no update available: 已是最新版本 0.1.0+1"}},
      {"same release, later build", 200, R"({"version": "0.1.0+2"})", "update 0.1.0 over 0.1.0+1 page=",
       {"info found update 0.1.0 (0.1.0+2)"}},
      {"a page that is not https is left out", 200, R"j({"version": "1.0.0", "page": "javascript:alert(1)"})j",
       "update 1.0.0 over 0.1.0+1 page=", {"info found update 1.0.0 (1.0.0)"}},
      {"missing feed",
       404,
       "",
       "failure 更新服务器回答 404",
       {"error aborted VostrelUpdate code=2 更新服务器回答 404 underlying=nil",
        "error cycle failed VostrelUpdate code=2 更新服务器回答 404 underlying=nil"}},
      {"not a version",
       200,
       R"({"version": "latest"})",
       "failure 更新信息中的版本号无法识别",
       {"error aborted VostrelUpdate code=3 更新信息中的版本号无法识别 underlying=nil",
        "error cycle failed VostrelUpdate code=3 更新信息中的版本号无法识别 underlying=nil"}},
      {"nested too deep",
       200,
       R"({"version": {"a": {"b": "0.2.0"}}})",
       "failure 更新信息无法识别",
       {"error aborted VostrelUpdate code=3 更新信息无法识别 underlying=nil",
        "error cycle failed VostrelUpdate code=3 更新信息无法识别 underlying=nil"}},
      {"too large",
       200,
       R"({"version": "0.2.0", "pad": ")" + std::string(kMaxFeedBytes, 'x') + "\"}",
       "failure 更新信息过大",
       {"error aborted VostrelUpdate code=3 更新信息过大 underlying=nil",
        "error cycle failed VostrelUpdate code=3 更新信息过大 underlying=nil"}},
  };
  // The cases go through one updater, so a check that follows a failed one must work as well.
  for (const auto& c : cases) {
    status = c.status;
    feed = c.feed;
    check();
    EXPECT_EQ(ui.seen, c.seen) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
  }
}

TEST_F(FeedUpdaterTest, AnUnreachableFeedSaysSoAndNothingWasAsked) {
  const std::string url = server.url("/update.json");
  server.stop();
  launch(url);
  check();
  ASSERT_TRUE(ui.seen);
  // rfind with position 0 tests for a prefix. What follows the bracket is the reason for the
  // failed connection, whose wording is not pinned here.
  EXPECT_EQ(ui.seen->rfind("failure 无法连接更新服务器（", 0), 0u) << *ui.seen;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("error aborted VostrelUpdate code=2 无法连接更新服务器 underlying=", 0), 0u) << events[0];
  EXPECT_EQ(events[1].rfind("error cycle failed VostrelUpdate code=2 ", 0), 0u) << events[1];
  EXPECT_EQ(hits, 0);
}

TEST_F(FeedUpdaterTest, OnlyHttpsOrThisMachinesFeedIsAsked) {
  launch("http://example.com/update.json");
  check();
  EXPECT_EQ(ui.seen, "failure 更新地址不是 https 地址");
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://vostrel.app/desktop/update.json", true}, {"http://127.0.0.1:8080/u.json", true},
      {"http://[::1]:8080/u.json", true},                 {"http://localhost/u.json", true},
      {"http://vostrel.app/u.json", false},               {"http://127.0.0.1.example.com/u.json", false},
      {"file:///etc/passwd", false},                      {"ftp://vostrel.app/u.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(feedAddressAllowed(QUrl(c.url)), c.allowed) << c.url;
}

TEST_F(FeedUpdaterTest, ASecondRequestWhileOneRunsAsksOnce) {
  feed = R"({"version": "0.1.0+1"})";
  stall = true;
  launch(server.url("/update.json"));
  // The reply comes when the check has been accepted, not when the feed is read, so the second
  // call meets the first one still stalled.
  ASSERT_TRUE(call("checkForUpdates").ok());
  ASSERT_TRUE(call("checkForUpdates").ok());
  ASSERT_TRUE(waitUntil([&] { return ui.seen.has_value(); }));
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(ui.seen, "up to date 0.1.0+1");
}

TEST(VersionOrderTest, ReleaseThenBuildNumber) {
  struct Case {
    const char* a;
    const char* b;
    // 1 when a is newer, -1 when b is, 0 when they are equal, and no value when one of them cannot
    // be read as a version, such as 1.0 or 1.0.0-beta. Parts compare as numbers: 0.10.0 is above
    // 0.9.0 because 10 > 9, and +2 is below +10. A missing build counts as 0.
    std::optional<int> order;
  } cases[] = {
      {"0.1.0+1", "0.1.0+1", 0},   {"0.2.0", "0.1.9+99", 1}, {"0.10.0", "0.9.0", 1},
      {"1.0.0+2", "1.0.0+10", -1}, {"1.0.0", "1.0.0+0", 0},  {"1.0", "1.0.0", std::nullopt},
      {"1.0.0-beta", "1.0.0", std::nullopt}, {"", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateDialogTest, TheNewVersionLinksToItsPageAndTheLatestSaysSo) {
  testing::AppStyleScope style;
  QWidget window;
  window.resize(420, 560);
  window.show();
  std::vector<QUrl> opened;
  DialogUpdateUi ui(&window, [&](const QUrl& url) { opened.push_back(url); });

  // The entry's fields are version, displayVersion and page; the dialog names the second, so its
  // text says 0.2.0 and not 0.2.0+3.
  ui.showUpdate("0.1.0+1", {"0.2.0+3", "0.2.0", "https://vostrel.app/download"});
  auto* dialog = window.findChild<QDialog*>("updateDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("updateDialogText")->text(), "新版本 0.2.0 已发布");
  EXPECT_EQ(dialog->findChild<QLabel*>("updateDialogDetail")->text(), "当前版本 0.1.0+1");
  ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
  // The app's one dialog: "稍后" outlined on the left, "查看新版本" filled on the right.
  testing::expectOneFooter(dialog, "updateDialogClose", "updateDialogOpenPage", false);
  dialog->findChild<QPushButton*>("updateDialogOpenPage")->click();
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://vostrel.app/download")});
  // Waits until the first dialog is really gone, since the next one has the same object name and
  // findChild could return the old one.
  ASSERT_TRUE(waitUntil([&] { return !window.findChild<QDialog*>("updateDialog"); }));

  ui.showUpToDate("0.1.0+1");
  dialog = window.findChild<QDialog*>("updateDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("updateDialogText")->text(), "已是最新版本");
  EXPECT_EQ(dialog->findChild<QPushButton*>("updateDialogOpenPage"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
  testing::expectLoneAnswer(dialog, "updateDialogClose", true);
  dialog->findChild<QPushButton*>("updateDialogClose")->click();
  ASSERT_TRUE(waitUntil([&] { return !window.findChild<QDialog*>("updateDialog"); }));
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace vostrel::runner
