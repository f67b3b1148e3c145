// The account detail, binding and test login screens on the fake core.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/core_bridge/account_facade.h"
#include "app/screens/account/account_screens.h"
#include "app/state/account_session.h"
#include "app/state/sync_client.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

json session(const std::string& name, const std::string& email) {
  return json{{"account_uuid", "acct-1"}, {"email", email}, {"name", name}};
}

class AccountScreensTest : public testing::FacadeFixture {
 protected:
  // Starts every test signed out: the null Auth.Status reply has to be in place before build()
  // runs.
  void SetUp() override {
    FacadeFixture::SetUp();
    facade = std::make_unique<AccountFacade>(*core);
    notifier = std::make_unique<AccountSessionNotifier>(*facade, sync, startTab);
    reply("Auth.Status", nullptr);
    ASSERT_TRUE(await(notifier->build()));
  }
  void TearDown() override {
    // Torn down in reverse order of creation, since the notifier refers to the facade and the
    // facade to the core.
    notifier.reset();
    facade.reset();
    FacadeFixture::TearDown();
  }
  // The session comes from the prepared reply, so the address and code passed to login() do not
  // matter for the result.
  void signIn(const json& s) {
    reply("Auth.VerifyEmailOtp", s);
    ASSERT_TRUE(await(notifier->login("me@example.com", "123456")));
  }
  AccountDetailDeps detailDeps() {
    AccountDetailDeps d;
    d.session = notifier.get();
    // `nameAnswer` is read when the question is asked, so a test may set it after building the
    // state. Empty means the user cancelled.
    d.askName = [this](const QString& current) {
      asked = current;
      return Future<std::optional<std::string>>::done(nameAnswer);
    };
    d.notice = [this](AccountNotice, const QString& t, int) { notices.push_back(t.toStdString()); };
    d.openBindEmail = [this] { ++bindOpened; };
    d.recordTap = [this](const NavControl& c) { taps.emplace_back(c.id); };
    return d;
  }
  std::vector<std::string> labels(QWidget& w) {
    std::vector<std::string> out;
    for (auto* l : w.findChildren<QLabel*>()) out.push_back(l->text().toStdString());
    return out;
  }

  SyncOffClient sync;
  std::optional<int> startTab;
  std::unique_ptr<AccountFacade> facade;
  std::unique_ptr<AccountSessionNotifier> notifier;
  std::optional<std::string> nameAnswer;
  QString asked;
  std::vector<std::string> notices;
  std::vector<std::string> taps;
  int bindOpened = 0;
};

TEST_F(AccountScreensTest, DetailRowsFollowTheSession) {
  // One screen lives through all the stages, so each check also shows that it follows session
  // changes without being reopened.
  AccountDetailScreen screen(detailDeps());
  EXPECT_TRUE(screen.findChild<QLabel*>("notSignedIn")) << "signed out";
  screen.state().bindEmail();
  EXPECT_EQ(bindOpened, 0);

  signIn(session("", ""));
  EXPECT_FALSE(screen.findChild<QLabel*>("notSignedIn"));
  screen.state().bindEmail();
  EXPECT_EQ(bindOpened, 1) << "no address yet";
  // One entry, although bindEmail() has run twice: the signed-out call was not recorded as a tap.
  EXPECT_EQ(taps, std::vector<std::string>{"btn-WCI5zSZIKljeoccR"});

  reply("Auth.BindEmail", session("", "me@example.com"));
  ASSERT_TRUE(await(notifier->bindEmail("me@example.com", "654321")));
  ASSERT_TRUE(screen.state().session());
  EXPECT_EQ(screen.state().session()->email, "me@example.com") << "the detail shows the bound address at once";
  screen.state().bindEmail();
  EXPECT_EQ(bindOpened, 1) << "a bound address makes the row inert";
}

TEST_F(AccountScreensTest, Renames) {
  signIn(session("旧名", "me@example.com"));
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::optional<json> reply;  // none: the core fails
    std::vector<std::string> notices;
    int calls;
  };
  // Cancelled and blank answers end before the core is called. For a refusal the core's own text
  // is replaced by a general notice.
  const Case cases[] = {
      {"cancelled", std::nullopt, std::nullopt, {}, 0},
      {"blank", "   ", std::nullopt, {"用户名不能为空"}, 0},
      {"renamed", "新名", session("新名", "me@example.com"), {"用户名已更新"}, 1},
      {"refused", "坏名", std::nullopt, {"操作失败，请稍后重试"}, 1},
  };
  for (const Case& c : cases) {
    AccountDetailState state(detailDeps());
    nameAnswer = c.answer;
    notices.clear();
    if (c.reply) {
      reply("Auth.UpdateName", *c.reply);
    } else {
      replyError("Auth.UpdateName", "改名失败");
    }
    const int before = calls("Auth.UpdateName");
    ASSERT_TRUE(await(state.editName())) << c.name;
    EXPECT_EQ(notices, c.notices) << c.name;
    EXPECT_EQ(calls("Auth.UpdateName") - before, c.calls) << c.name;
  }
  // The refused case ran last, so this also shows that a failed rename leaves the earlier name in
  // place.
  EXPECT_EQ(notifier->state().value->value().name, "新名");
}

TEST_F(AccountScreensTest, BindClosesOnlyAfterASuccess) {
  signIn(session("名", ""));
  int closed = 0;
  BindEmailScreen screen({notifier.get(), nullptr, [&] { ++closed; }});
  // A refused code makes bind() yield false and leaves the screen open for another try; the second
  // attempt on the same screen then closes it once.
  replyError("Auth.BindEmail", "验证码错误");
  EXPECT_FALSE(await(screen.bind("me@example.com", "000000")));
  EXPECT_EQ(closed, 0);
  reply("Auth.BindEmail", session("名", "me@example.com"));
  ASSERT_TRUE(await(screen.bind("me@example.com", "123456")));
  EXPECT_EQ(closed, 1);
}

TEST_F(AccountScreensTest, MockLoginTrimsAndShowsRefusals) {
  int closed = 0;
  bool gate = true;
  // The gate reads the local variable at each submit, which lets later steps change it.
  MockLoginScreen screen({notifier.get(), [&] { return Future<bool>::done(gate); }, [&] { ++closed; }});
  MockLoginState& s = screen.state();
  auto* button = screen.findChild<QPushButton*>("mockSubmit");
  ASSERT_TRUE(button);
  s.setText(QStringLiteral("   "));
  EXPECT_FALSE(button->isEnabled());
  // Submitting blank text completes normally and calls nothing, even though the button that would
  // do it is disabled.
  ASSERT_TRUE(await(s.submit()));
  EXPECT_EQ(calls("Auth.MockLogin"), 0);

  s.setText(QStringLiteral("  acct-1  "));
  EXPECT_TRUE(button->isEnabled());
  gate = false;
  ASSERT_TRUE(await(s.submit()));
  EXPECT_EQ(calls("Auth.MockLogin"), 0) << "the local-data gate refused";

  gate = true;
  replyError("Auth.MockLogin", "mock 登录被拒绝");
  ASSERT_TRUE(await(s.submit()));
  // The spaces around `acct-1` in the typed text are gone in what is sent.
  EXPECT_EQ(sent("Auth.MockLogin")["account_uuid"], "acct-1");
  ASSERT_TRUE(s.error());
  // Unlike a rename, a refused login shows the core's own message.
  EXPECT_EQ(s.error()->toStdString(), "mock 登录被拒绝");
  EXPECT_FALSE(s.busy());
  EXPECT_EQ(closed, 0);

  reply("Auth.MockLogin", session("测试", ""));
  ASSERT_TRUE(await(s.submit()));
  EXPECT_EQ(closed, 1);
  // Success also clears the error left by the refused attempt.
  EXPECT_FALSE(s.error());
}

}  // namespace
}  // namespace vostrel::app
