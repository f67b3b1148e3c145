// The devices page: its phases by the core's answer, the rows' texts, and late answers.
#include <QLabel>
#include <QPushButton>

#include "app/screens/sync/client_devices.h"
#include "tests/app/support/test_support.h"
#include "tests/app/sync/sync_fixture.h"

namespace vostrel::testing {
namespace {

using app::ClientDeviceEntry;
using app::ClientDeviceList;
using app::ClientDevicesState;
using app::Future;
using app::Promise;

// An empty platform falls back to the device model, and the current device gets a suffix after its
// title. Empty subtitle parts vanish together with their separator, so a row with neither prefix
// nor version shows only the age.
TEST(ClientDevicesTexts, TitleAndSubtitleTable) {
  // A fixed clock makes the ages exact: now minus 5 * 60'000 ms reads as five minutes, the same
  // instant as just now, and a last-seen value of 0 as unknown instead of a huge age.
  const std::int64_t now = 1'700'000'000'000;
  struct Case {
    ClientDeviceEntry e;
    std::string title, subtitle;
  } cases[] = {
      {{.platform = "cli", .lastSeenMs = now - 5 * 60'000}, "命令行", "5 分钟前"},
      {{.deviceIdPrefix = "a1b2c3", .platform = "mac", .appVersion = "0.3.7", .lastSeenMs = now, .isCurrent = true},
       "macOS（本机）", "a1b2c3 · 0.3.7 · 刚刚"},
      {{.platform = "", .deviceModel = "MacBook Pro", .lastSeenMs = 0}, "MacBook Pro", "未知"},
      {{.deviceIdPrefix = "ff00", .platform = "android", .lastSeenMs = now - 3 * 3'600'000}, "Android", "ff00 · 3 小时前"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::clientDeviceTitle(c.e), c.title);
    EXPECT_EQ(app::clientDeviceSubtitle(c.e, now), c.subtitle);
  }
}

TEST(ClientDevicesStateTest, PhasesByTheAnswerAndLateAnswersDropped) {
  // The error's code chooses the phase, not its message. Codes without a phase of their own, a
  // timeout among them, end as failed. An empty list is a success: the phase is ready and only the
  // label differs.
  struct Case {
    app::Result<ClientDeviceList> answer;
    ClientDevicesState::Phase phase;
    const char* key;
  } cases[] = {
      {app::fail(app::CoreError::rpc("未登录", "UNAUTHORIZED")), ClientDevicesState::Phase::unauthorized,
       "client-devices-unauthorized"},
      {app::fail(app::CoreError::rpc("-32601 method not found", "METHOD_NOT_FOUND")),
       ClientDevicesState::Phase::unsupported, "client-devices-unsupported"},
      {app::fail(app::CoreError::rpc("boom", "INTERNAL")), ClientDevicesState::Phase::failed, "client-devices-failed"},
      {app::fail(app::CoreError::timeout("FFI call timed out: rpcCall")), ClientDevicesState::Phase::failed,
       "client-devices-failed"},
      {ClientDeviceList{}, ClientDevicesState::Phase::ready, "client-devices-empty"},
  };
  for (const auto& c : cases) {
    app::ClientDevicesScreen screen([&] { return Future<ClientDeviceList>::done(c.answer); });
    EXPECT_EQ(screen.state().phase(), c.phase);
    // The phase is settled once the constructor returns, as the answer is already there, but the
    // body may be built later, so the label is waited for.
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<QLabel*>(c.key) != nullptr; }, 2000)) << c.key;
    // Retrying is offered for unsupported and failed only; the unauthorized body and the empty
    // list have no such button.
    const bool retries = c.phase == ClientDevicesState::Phase::unsupported || c.phase == ClientDevicesState::Phase::failed;
    EXPECT_EQ(screen.findChild<QPushButton*>("client-devices-retry") != nullptr, retries) << c.key;
  }

  // An expired sign-in leads to signing in again where the page knows the way, and only there.
  for (const bool knowsTheWay : {false, true}) {
    int signIns = 0;
    app::ClientDevicesScreen screen(
        [] { return Future<ClientDeviceList>::done(app::fail(app::CoreError::rpc("未登录", "UNAUTHORIZED"))); });
    // The handler is set after the constructor has already received its answer, so the button has
    // to come from the body built afterwards.
    if (knowsTheWay) screen.setSignIn([&] { ++signIns; });
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<QLabel*>("client-devices-unauthorized") != nullptr; }, 2000));
    // Built in the same pass as the text.
    auto* signIn = screen.findChild<QPushButton*>("client-devices-sign-in");
    ASSERT_EQ(signIn != nullptr, knowsTheWay);
    // Without a handler there is no button, and the lines below would use a null pointer.
    if (!knowsTheWay) continue;
    EXPECT_EQ(signIn->text(), "重新登录");
    signIn->click();
    EXPECT_EQ(signIns, 1);
  }

  // A refresh that fails replaces the list with the failure body; an older answer is dropped.
  std::vector<Promise<ClientDeviceList>> calls;
  // Each load appends a promise, so calls[i] answers the i-th request. The constructor makes the
  // first one, which is why calls[0] exists without a refresh.
  ClientDevicesState state([&] {
    calls.emplace_back();
    return calls.back().future();
  });
  ClientDeviceList one;
  one.devices.push_back({.platform = "mac", .isCurrent = true});
  calls[0].resolve(one);
  ASSERT_EQ(state.phase(), ClientDevicesState::Phase::ready);
  // Two refreshes leave calls[1] and calls[2] open. The newer one is answered first, so the later
  // success of calls[1] is stale and must not bring the list back.
  state.refresh();
  state.refresh();
  calls[2].reject(app::CoreError::rpc("x", "INTERNAL"));
  EXPECT_EQ(state.phase(), ClientDevicesState::Phase::failed);
  EXPECT_FALSE(state.list());
  calls[1].resolve(one);
  EXPECT_EQ(state.phase(), ClientDevicesState::Phase::failed);
  // Retry goes back to loading at once and makes the fourth request, calls[3], whose answer counts
  // again.
  state.retry();
  EXPECT_EQ(state.phase(), ClientDevicesState::Phase::loading);
  calls[3].resolve(one);
  EXPECT_EQ(state.phase(), ClientDevicesState::Phase::ready);
}

}  // namespace
}  // namespace vostrel::testing
