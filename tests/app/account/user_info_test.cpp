// The user info screen's state on the fake core: nickname rules, the two login ways kept apart,
// WeChat outcomes and the APP key area and operations.
#include <gtest/gtest.h>

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/app_logger.h"
#include "app/screens/account/user_info.h"
#include "app/state/account_session.h"
#include "app/state/sync_client.h"
#include "app/state/wechat_login.h"
#include "app/ui/theme.h"
#include "tests/app/facade/facade_fixture.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/zone_scope.h"

namespace vostrel::app {
namespace {

using nlohmann::json;
using testing::waitUntil;

// The account's name and the local user's name differ, so a test can tell which of the two is on
// show.
const json kSession{{"account_uuid", "acct-1"}, {"email", "me@example.com"}, {"name", "云端名"}};
const json kUser{{"uuid", "user-uuid-1"}, {"name", "本地名"}};

// One call of the notice callback as the screen made it; the fixture appends them in order.
struct Notice {
  AccountNotice kind;
  QString text;
  int ms;
};

// Runs UserInfoState on scripted core replies. reply() and replyError() set what a core method
// answers, makeDeps() wires the screen's callbacks to counters and lists in the fixture, and
// make() builds the state. The tests then compare what the user would see with which core calls
// were made.
class UserInfoTest : public testing::FacadeFixture {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    facade = std::make_unique<AccountFacade>(*core);
    session = std::make_unique<AccountSessionNotifier>(*facade, sync, startTab);
    user = std::make_unique<CurrentUserNotifier>(*facade);
    keys = std::make_unique<AppSecretNotifier>(*facade);
    service = std::make_unique<WechatAuthService>(bridge, "wx-app");
    // The replies are in place before the two build() calls, so every test starts signed out (a
    // null status) with a local user. signIn() later gets kSession from the scripted verification.
    reply("Auth.Status", nullptr);
    reply("User.Get", kUser);
    reply("Auth.VerifyEmailOtp", kSession);
    reply("AppSecret.List", json{{"items", json::array()}, {"legacy", false}});
    ASSERT_TRUE(await(session->build()));
    ASSERT_TRUE(await(user->build()));
  }
  void TearDown() override {
    // Goes from the top down: the state holds raw pointers to the notifiers and the notifiers were
    // built over the facade, so each is destroyed before what it uses. The base class comes last
    // because the facade refers to its core.
    state.reset();
    service.reset();
    keys.reset();
    user.reset();
    session.reset();
    facade.reset();
    FacadeFixture::TearDown();
  }
  UserInfoDeps makeDeps() {
    UserInfoDeps d;
    d.user = user.get();
    d.session = session.get();
    d.keys = keys.get();
    // Counts the logins that really start. A tap that is refused still reaches recordTap but
    // leaves this count alone, which is how the tests tell the two apart.
    d.wechatLogin = [this](const std::string& intent) {
      ++wechatRuns;
      return runWechatLogin(nullptr, *service, *session, intent);
    };
    // Ends an authorisation that is still waiting for WeChat, so a pending login can complete
    // without an answer.
    d.cancelWechat = [this] { service->dispose(); };
    d.randomName = [] { return Future<std::string>::done(std::string("骰子名")); };
    d.clipboard = &clipboard;
    d.syncEnabled = [] { return false; };
    // registerAnswer is read when the question is put, not when the deps are built, so a test may
    // set it at any time before that.
    d.confirmRegister = [this] {
      ++registerAsked;
      return Future<bool>::done(registerAnswer);
    };
    d.confirmLogout = [] { return Future<bool>::done(true); };
    // Confirms at once unless a test supplies its own future, which lets it hold a reset open at
    // the question.
    d.confirmReset = [this] { return confirmReset ? confirmReset() : Future<bool>::done(true); };
    d.confirmRevoke = [this](const std::string& prefix) {
      revokeAsked = prefix;
      return Future<bool>::done(true);
    };
    d.notice = [this](AccountNotice k, const QString& t, int ms) { notices.push_back({k, t, ms}); };
    d.recordTap = [this](const NavControl& c) { taps.emplace_back(c.actionLabel); };
    return d;
  }
  // Replaces the current state, so a reference from an earlier make() is dead afterwards. The new
  // state is constructed before the old one is destroyed; only then is userShown() called on the
  // new one.
  UserInfoState& make() {
    state = std::make_unique<UserInfoState>(makeDeps());
    state->userShown();
    return *state;
  }
  // The assertion returns from this helper only: on a failure the calling test is marked failed
  // but carries on.
  void signIn() {
    ASSERT_TRUE(await(session->login("me@example.com", "123456")));
  }
  QString lastNotice() const { return notices.empty() ? QString() : notices.back().text; }

  SyncOffClient sync;
  std::optional<int> startTab;
  testing::FakeWechatBridge bridge;
  testing::FakeClipboard clipboard;
  std::unique_ptr<AccountFacade> facade;
  std::unique_ptr<AccountSessionNotifier> session;
  std::unique_ptr<CurrentUserNotifier> user;
  std::unique_ptr<AppSecretNotifier> keys;
  std::unique_ptr<WechatAuthService> service;
  std::unique_ptr<UserInfoState> state;
  std::vector<Notice> notices;
  std::vector<std::string> taps;
  int wechatRuns = 0;
  int registerAsked = 0;
  bool registerAnswer = false;
  std::optional<std::string> revokeAsked;
  // Empty by default; see makeDeps() for what an empty one answers.
  std::function<Future<bool>()> confirmReset;
};

TEST_F(UserInfoTest, NicknamesAreCountedInCodePointsAndRefusedBeforeAnyCall) {
  // "👍🏽" is one character on screen and two code points.
  const QString nineteen(19, QLatin1Char('a'));
  struct Case {
    const char* name;
    QString typed;
    std::optional<std::string> refusal;
  };
  // The first two rows are refused and the third goes through: it is typed with 2 + 19 + 1 + 2 =
  // 24 characters, and 20 are left after trimming, which is exactly the limit.
  const Case cases[] = {
      {"blanks only", QStringLiteral("   "), "昵称不能为空"},
      {"21 code points in 20 characters", nineteen + QStringLiteral("👍🏽"), "昵称不能超过 20 个字符"},
      {"20 code points after trimming", QStringLiteral("  ") + nineteen + QStringLiteral("b  "), std::nullopt},
  };
  // The core answers with the trimmed name; the accepted row expects that same text both in the
  // request and in the field afterwards.
  reply("User.UpdateName", json{{"uuid", "user-uuid-1"}, {"name", (nineteen + "b").toStdString()}});
  for (const Case& c : cases) {
    UserInfoState& s = make();
    s.typeNickname(c.typed);
    // The count runs over the whole test, so a refusal is shown by no increase rather than by
    // zero.
    const int before = calls("User.UpdateName");
    // A refusal is not a failed result: save() completes well in every row, and the user learns of
    // it from the notice.
    ASSERT_TRUE(await(s.save())) << c.name;
    if (c.refusal) {
      EXPECT_EQ(lastNotice().toStdString(), *c.refusal) << c.name;
      EXPECT_EQ(calls("User.UpdateName"), before) << c.name;
      EXPECT_TRUE(s.nicknameChanged()) << c.name;
    } else {
      EXPECT_EQ(sent("User.UpdateName")["name"], (nineteen + "b").toStdString()) << c.name;
      EXPECT_FALSE(s.nicknameChanged()) << c.name;
      EXPECT_EQ(s.nickname(), nineteen + "b") << c.name;
    }
  }
  // The field is cut by characters on screen, the save rule counts code points. Here 19 + 1 = 20
  // characters stay and "xy" goes, yet the remaining text is the 21 code points that save()
  // refuses above.
  EXPECT_EQ(clampToGraphemes(nineteen + QStringLiteral("👍🏽xy"), 20), nineteen + QStringLiteral("👍🏽"));
}

TEST_F(UserInfoTest, AFailedRenameKeepsTheTypedTextAndSave) {
  UserInfoState& s = make();
  EXPECT_EQ(s.nickname(), "本地名");
  s.typeNickname(QStringLiteral("新名字"));
  replyError("User.UpdateName", "db locked");
  // save() completes well although the core answered with an error; the failure shows in the
  // notice and in the text still counting as changed.
  ASSERT_TRUE(await(s.save()));
  EXPECT_EQ(lastNotice(), "保存失败，请重试");
  EXPECT_TRUE(s.nicknameChanged());
  EXPECT_FALSE(s.saving());
  EXPECT_EQ(s.nickname(), "新名字");
  // A redraw does not put the user's name back.
  s.userShown();
  EXPECT_EQ(s.nickname(), "新名字");
}

TEST_F(UserInfoTest, NeitherLoginWayStartsWhileTheOtherRuns) {
  UserInfoState& s = make();
  // WeChat never answers: its login stays running.
  auto wechat = s.loginWithWechat("login");
  // A state sent to WeChat shows that the login has got as far as waiting for its answer, so the
  // checks below run while it is under way.
  ASSERT_TRUE(waitUntil([&] { return !bridge.sentStates.empty(); }));
  EXPECT_TRUE(s.wechatBusy());
  EXPECT_FALSE(s.loginButtonsEnabled());
  EXPECT_FALSE(s.emailFormEnabled());
  // Refused without an error: the future succeeds, and only the call count shows that nothing was
  // sent.
  ASSERT_TRUE(await(s.submitEmailLogin("me@example.com", "123456")));
  EXPECT_EQ(calls("Auth.VerifyEmailOtp"), 0);
  // Unlike the submit above, asking for a code answers a refusal with a failed result.
  EXPECT_FALSE(await(s.sendLoginCode("me@example.com")));
  EXPECT_EQ(calls("Auth.RequestLoginEmailOtp"), 0);
  state.reset();  // closing the screen ends the pending authorisation
  ASSERT_TRUE(waitUntil([&] { return wechat.ready(); }));

  // The e-mail form reports it is sending: WeChat does not start, though the tap is recorded.
  UserInfoState& t = make();
  taps.clear();
  t.setEmailBusy(true);
  EXPECT_FALSE(t.loginButtonsEnabled());
  // Only the other way is shut. The form that reported itself busy stays enabled.
  EXPECT_TRUE(t.emailFormEnabled());
  // Compared with a later reading, since the login in the first half has already been counted.
  const int runs = wechatRuns;
  ASSERT_TRUE(await(t.loginWithWechat("login")));
  ASSERT_TRUE(await(t.loginWithWechat("register")));
  EXPECT_EQ(wechatRuns, runs);
  EXPECT_EQ(taps, (std::vector<std::string>{"微信登录", "微信注册"}));
  t.setEmailBusy(false);
  EXPECT_TRUE(t.loginButtonsEnabled());
}

TEST_F(UserInfoTest, WechatOutcomesLeaveTheRightTextUnderTheLoginBox) {
  // One WeChat login from tap to outcome: whether the app is installed, what WeChat answers, what
  // the core says, and what the user replies to the offer to register.
  struct Case {
    const char* name;
    Result<bool> installed;
    int errCode;  // WeChat's answer; 1 for none
    // Null leaves Auth.WechatLogin without a reply set by this row.
    json core;
    bool acceptRegistration;
    std::optional<std::string> error;
    // How often the register question is put, and how many times the login flow starts.
    int asked, runs;
  };
  // In the accepted row the first run has the intent "login" and the core says the account is not
  // registered. The question is put once, the yes starts a second run with "register", and so
  // asked is 1 and runs is 2. Declining stops after the first run and, like an abandoned
  // authorisation, leaves no error text.
  const Case cases[] = {
      {"not installed", false, 1, nullptr, false, "未安装微信", 0, 1},
      {"abandoned authorisation", true, -4, nullptr, false, std::nullopt, 0, 1},
      {"registration declined", true, 0, json{{"registered", false}}, false, std::nullopt, 1, 1},
      {"registration accepted", true, 0, json{{"registered", false}}, true, std::nullopt, 1, 2},
      {"another failure", true, -2, nullptr, false, "微信授权失败，请重试", 0, 1},
  };
  for (const Case& c : cases) {
    bridge.installedAnswer = c.installed;
    registerAsked = 0;
    wechatRuns = 0;
    registerAnswer = c.acceptRegistration;
    if (!c.core.is_null()) reply("Auth.WechatLogin", c.core);
    UserInfoState& s = make();
    taps.clear();
    auto f = s.loginWithWechat("login");
    // Without WeChat installed there is no request to answer, so waiting for one would only run
    // into the timeout.
    if (c.errCode != 1) {
      for (std::size_t round = 1; round <= static_cast<std::size_t>(c.runs); ++round) {
        // Every run sends a state of its own and the answer has to carry the latest one back.
        // Waiting for exactly `round` entries keeps the second answer from going out with the
        // first run's state.
        ASSERT_TRUE(waitUntil([&] { return bridge.sentStates.size() == round; })) << c.name;
        bridge.respond(WechatResponse{true, c.errCode, std::string("wx-code"), bridge.sentStates.back()});
      }
    }
    ASSERT_TRUE(await(f)) << c.name;
    EXPECT_FALSE(s.wechatBusy()) << c.name;
    // Compared as optionals, so no text at all is told apart from an empty text.
    EXPECT_EQ(s.errorText() ? std::optional(s.errorText()->toStdString()) : std::nullopt, c.error) << c.name;
    EXPECT_EQ(registerAsked, c.asked) << c.name;
    EXPECT_EQ(wechatRuns, c.runs) << c.name;
    if (c.acceptRegistration) {
      // This reads the last call sent, which is the second run's. The yes to the question is
      // recorded as "注册", a different label from the "微信注册" of the login box.
      EXPECT_EQ(sent("Auth.WechatLogin")["intent"], "register") << c.name;
      EXPECT_EQ(taps, (std::vector<std::string>{"微信登录", "注册"})) << c.name;
    }
    // The next row counts its requests from 1 again.
    bridge.sentStates.clear();
  }
}

TEST_F(UserInfoTest, SignedOutTheUidIsEmptyAndSignedInTheAccountNameShows) {
  UserInfoState& s = make();
  EXPECT_FALSE(s.signedIn());
  EXPECT_EQ(s.uid(), "");
  s.copyUid();
  // With no UID to copy the clipboard is not touched at all, rather than overwritten with an empty
  // text.
  EXPECT_EQ(clipboard.writes, 0);
  EXPECT_EQ(s.shownName(), "本地名");

  signIn();
  EXPECT_TRUE(s.signedIn());
  EXPECT_EQ(s.shownName(), "云端名");
  s.copyUid();
  // The UID is the local user's uuid, not the session's "acct-1".
  EXPECT_EQ(clipboard.held, "user-uuid-1");
  EXPECT_EQ(lastNotice(), "UID 已复制");

  reply("Auth.UpdateName", json{{"account_uuid", "acct-1"}, {"email", "me@example.com"}, {"name", ""}});
  ASSERT_TRUE(await(session->updateName("")));
  EXPECT_EQ(s.shownName(), "本地名") << "an empty account name gives way to the local one";
}

TEST_F(UserInfoTest, TheKeyAreaFollowsTheList) {
  // Two shapes of a key: one whose full text comes with the list, and one of which only the prefix
  // is known.
  const json withPlain{{"uuid", "k1"}, {"key_prefix", "vk_live_ab"}, {"plain_key", "vk_live_abcdef"}};
  const json bare{{"uuid", "k2"}, {"key_prefix", "vk_live_cd"}};
  struct Case {
    const char* name;
    std::optional<json> list;  // none: the load fails
    // The error code of a failed load. Null goes with rows that load; "" is a failure that carries
    // no code.
    const char* code;
    UserInfoState::KeyArea area;
    // Checked in every row: the subtitle has a default text, "点击重试", also when nothing failed.
    QString failure;
  };
  // An empty list counts before the legacy flag, so a legacy reply without keys shows the empty
  // area. Among the failures, the one with the code UNAUTHORIZED has a text of its own and the one
  // without a code falls back to the default.
  const Case cases[] = {
      {"list", json{{"items", {withPlain, bare}}, {"legacy", false}}, nullptr, UserInfoState::KeyArea::list, "点击重试"},
      {"legacy", json{{"items", {bare}}, {"legacy", true}}, nullptr, UserInfoState::KeyArea::legacy, "点击重试"},
      {"legacy without keys", json{{"items", json::array()}, {"legacy", true}}, nullptr, UserInfoState::KeyArea::empty,
       "点击重试"},
      {"failure with a code", std::nullopt, "UNAUTHORIZED", UserInfoState::KeyArea::failed, "登录已失效，请重新登录"},
      {"failure without a code", std::nullopt, "", UserInfoState::KeyArea::failed, "点击重试"},
  };
  signIn();
  std::vector<std::string> lines;
  AppLogger::setConsoleWriter([&](const std::string& l) { lines.push_back(l); });
  auto failuresLogged = [&] {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("[APPSECRET] load failed: ") != l.npos; });
  };
  for (const Case& c : cases) {
    if (c.list) {
      reply("AppSecret.List", *c.list);
    } else {
      replyError("AppSecret.List", "加载失败", c.code);
    }
    UserInfoState& s = make();
    // Cleared just before the retry, so that only lines from here on are counted for this row.
    lines.clear();
    s.retryKeys();
    // Waits on the loading flag and not on the area: the last two rows both end in `failed`, so
    // the expected area alone would not show that a new load has finished.
    ASSERT_TRUE(waitUntil([&] { return !keys->state().loading; })) << c.name;
    EXPECT_EQ(s.keyArea(), c.area) << c.name;
    EXPECT_EQ(s.keyFailureSubtitle(), c.failure) << c.name;
    EXPECT_EQ(failuresLogged(), c.list ? 0 : 1) << c.name << ": once per failed load";
  }
  // The writer refers to the local `lines`, so it is taken off before they go out of scope.
  AppLogger::setConsoleWriter(nullptr);
}

TEST_F(UserInfoTest, KeyOperationsOneAtATimeAndCopies) {
  signIn();
  const json two{{"items", {{{"uuid", "k1"}, {"key_prefix", "vk_1"}, {"plain_key", "vk_1_full"}},
                            {{"uuid", "k2"}, {"key_prefix", "vk_2"}}}},
                 {"legacy", false}};
  reply("AppSecret.List", two);
  UserInfoState& s = make();
  s.retryKeys();
  ASSERT_TRUE(waitUntil([&] { return s.keyArea() == UserInfoState::KeyArea::list; }));

  // A reset waits in its confirmation: the busy flag is not set yet, so generate may run; once
  // the reset runs, a second operation is refused.
  Promise<bool> confirm;
  confirmReset = [&] { return confirm.future(); };
  auto reset = s.resetKeys(NavControls::userInfoResetAll);
  // Setting the reply this late is early enough: the core is not asked before the confirmation is
  // given.
  reply("AppSecret.Reset", json{{"key_prefix", "vk_3"}, {"plain_key", "vk_3_full"}});
  confirm.resolve(true);
  // The busy flag is already up when resolve() returns, with no turn of the event loop in between,
  // so a tap right after the yes finds the operation running.
  EXPECT_TRUE(s.keyBusy());
  const int creates = calls("AppSecret.Create");
  // Another quiet refusal: the result is a success and the unchanged number of Create calls is the
  // evidence.
  ASSERT_TRUE(await(s.generateKey()));
  EXPECT_EQ(calls("AppSecret.Create"), creates) << "a second key operation while one runs";
  ASSERT_TRUE(await(reset));
  EXPECT_FALSE(s.keyBusy());
  EXPECT_EQ(calls("AppSecret.Reset"), 1);

  // Revoking this machine's key: the reply's list replaces the shown one.
  reply("AppSecret.Revoke", json{{"items", {{{"uuid", "k2"}, {"key_prefix", "vk_2"}}}}});
  ASSERT_TRUE(await(s.revokeKey("k1", "vk_1")));
  EXPECT_EQ(revokeAsked, "vk_1");
  EXPECT_EQ(sent("AppSecret.Revoke")["uuid"], "k1");
  ASSERT_EQ(s.keys().size(), 1u);
  // The key that is left came without a plain_key, which reads as an empty text and not as an
  // error.
  EXPECT_TRUE(s.keys()[0].plainKey.empty());

  replyError("AppSecret.Revoke", "吊销失败，请刷新后重试");
  ASSERT_TRUE(await(s.revokeKey("k2", "vk_2")));
  // The failed revoke reports itself through the notice; the awaited result is a success here too.
  EXPECT_EQ(notices.back().kind, AccountNotice::error);
  EXPECT_EQ(s.keys().size(), 1u) << "a failed revoke leaves the list";

  // An empty text stands for a key whose full form this machine does not hold. It gives an error
  // notice that points to a reset.
  s.copyKey({});
  EXPECT_EQ(lastNotice(), "本机未保存完整密钥，请重置");
  EXPECT_EQ(notices.back().kind, AccountNotice::error);
  s.copyKey(QStringLiteral("vk_1_full"));
  EXPECT_EQ(clipboard.held, "vk_1_full");
  EXPECT_EQ(notices.back().kind, AccountNotice::success);
  EXPECT_EQ(notices.back().ms, 1000);
}

TEST_F(UserInfoTest, KeySubtitles) {
  // The subtitle is written in local time, so the zone is pinned; the same instants would read 8
  // hours earlier in UTC.
  testing::ZoneScope zone("Asia/Shanghai");
  // 2026-03-05 09:04 and 2026-03-06 18:30 in Shanghai.
  const std::int64_t created = 1772672640000, used = 1772793000000;
  struct Case {
    std::int64_t created, used;
    const char* text;
  };
  // A time of 0 means there is none, and each half falls back by itself: a key can have a known
  // creation time and still read "从未使用".
  const Case cases[] = {
      {created, used, "03-05 09:04 创建 · 03-06 18:30 使用"},
      {created, 0, "03-05 09:04 创建 · 从未使用"},
      {0, 0, "创建时间未知 · 从未使用"},
  };
  for (const Case& c : cases) {
    AppSecretItem item;
    item.createdAtMs = c.created;
    item.lastUsedAtMs = c.used;
    EXPECT_EQ(appKeySubtitle(item), c.text);
  }
}

// A key's icon keeps a gap from its text, in the list and in the legacy row; a list row's subtitle
// starts under the title, past the icon.
TEST_F(UserInfoTest, AKeysIconStandsApartFromItsTextAndTheSubtitleUnderTheTitle) {
  const json withPlain{{"uuid", "k1"}, {"key_prefix", "vk_live_ab"}, {"plain_key", "vk_live_abcdef"}};
  const json bare{{"uuid", "k2"}, {"key_prefix", "vk_live_cd"}};
  struct Case {
    const char* name;
    json list;
    // Object names: the widget to measure in, and the label inside it that holds the key's text.
    const char* area;
    const char* text;
  };
  const Case cases[] = {
      {"list", json{{"items", {withPlain, bare}}, {"legacy", false}}, "keyRow1", "keyTitle"},
      {"legacy", json{{"items", {bare}}, {"legacy", true}}, "legacyKey", "legacyKeyText"},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply("AppSecret.List", c.list);
    // The screen makes a state of its own from the deps, so the calls go through screen.state()
    // and not through the fixture's make().
    UserInfoScreen screen(makeDeps(), nullptr);
    screen.resize(420, 800);
    screen.show();
    screen.state().retryKeys();
    QWidget* area = nullptr;
    // The predicate assigns `area` as it looks, so the wait ends with the widget in hand once the
    // loaded list has been drawn.
    ASSERT_TRUE(waitUntil([&] { return (area = screen.findChild<QWidget*>(c.area)) != nullptr; }));
    // Gives pending layout work a turn, so the positions below are the final ones.
    QCoreApplication::processEvents();
    auto* icon = area->findChild<QWidget*>("keyIcon");
    auto* text = area->findChild<QLabel*>(c.text);
    ASSERT_TRUE(icon && text);
    // Both rectangles are mapped into `area`, because the coordinates of an icon and a label only
    // compare directly within one common widget.
    const QRect i(icon->mapTo(area, QPoint(0, 0)), icon->size());
    const QRect t(text->mapTo(area, QPoint(0, 0)), text->size());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: an icon at 8 with a
    // width of 16 has right() 23, and the gap starts at 24.
    EXPECT_GE(t.left() - (i.right() + 1), theme::kSpaceS) << "gap between the icon and the text";
    // Skipped where there is no subtitle. The left edge is that of the label's contents, so an
    // indent made with margins counts as part of the position.
    if (auto* sub = area->findChild<QLabel*>("keySubtitle")) {
      EXPECT_EQ(sub->mapTo(area, sub->contentsRect().topLeft()).x(), t.left()) << "the subtitle under the title";
    }
  }
}

TEST_F(UserInfoTest, TheScreenDisablesTheLoginWaysAndCutsTheFieldAtTwentyCharacters) {
  UserInfoScreen screen(makeDeps(), nullptr);
  screen.resize(420, 800);
  screen.show();
  auto* field = screen.findChild<QLineEdit*>("nickname");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "本地名");
  // Emptied first, because the field opens with the user's name in it.
  field->clear();
  QTest::keyClicks(field, QString(19, QLatin1Char('a')));
  // Typed as text events: Qt Test's key clicks take ASCII only.
  for (const QString& typed : {QStringLiteral("👍🏽"), QStringLiteral("z")}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QCoreApplication::sendEvent(field, &press);
  }
  EXPECT_EQ(field->text(), QString(19, QLatin1Char('a')) + QStringLiteral("👍🏽"));
  EXPECT_TRUE(screen.findChild<QPushButton*>("saveNickname"));

  screen.state().setEmailBusy(true);
  // The redraw's old buttons go at the next turn of the loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The buttons are looked up after the deferred deletes have run, as findChild could otherwise
  // return a discarded one that is still a child of the screen.
  for (const char* name : {"wechatLogin", "emailLogin", "wechatRegister"}) {
    auto* b = screen.findChild<QPushButton*>(name);
    ASSERT_TRUE(b) << name;
    EXPECT_FALSE(b->isEnabled()) << name;
  }
}

}  // namespace
}  // namespace vostrel::app
