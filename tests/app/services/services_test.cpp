/*
 * Covers the small services that run around the start of the app: stamping the client version,
 * holding work back until consent, registering the device and delivering queued messages. The
 * version and consent tests need no core: they use in-memory preferences and promises that the
 * test resolves itself. The others start the fake core, script its replies and read its journal to
 * see what was sent. In these core services a failed call is logged and the flow goes on, while a
 * queue that can't be parsed is reported as an error and left alone.
 */
#include <gtest/gtest.h>

#include "app/services/client_version_stamp.h"
#include "app/services/device_identity.h"
#include "app/services/pending_msg_box.h"
#include "app/services/privacy_gate.h"
#include "tests/app/core_bridge/core_fixture.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app {
namespace {

using testing::fakeCoreCount;
using testing::fakeCoreJournal;
using testing::fakeCoreScript;
using testing::FakePreferences;

TEST(ClientVersionStampTest, AFirstRunCountsAsAnUpgradeFromNothing) {
  FakePreferences prefs;
  ASSERT_TRUE(recordClientVersion(prefs, "0.3.708+2708", 1000).has_value());
  EXPECT_EQ(prefs.strings["app_version"], "0.3.708+2708");
  // The previous version is written as an empty string on the first run, and the upgrade time is
  // set along with the open time.
  EXPECT_EQ(prefs.strings["app_previous_version"], "");
  EXPECT_EQ(prefs.ints["app_last_upgrade_ms"], 1000);
  EXPECT_EQ(prefs.ints["app_last_open_ms"], 1000);
}

TEST(ClientVersionStampTest, ASecondStartOfTheSameBuildOnlyMovesTheOpenTime) {
  FakePreferences prefs;
  ASSERT_TRUE(recordClientVersion(prefs, "0.3.708+2708", 1000).has_value());
  // The same version string again, so only the open time moves to 5000 and the upgrade time stays
  // at 1000. The new version at 9000 then moves the old string to app_previous_version.
  ASSERT_TRUE(recordClientVersion(prefs, "0.3.708+2708", 5000).has_value());
  EXPECT_EQ(prefs.ints["app_last_upgrade_ms"], 1000);
  EXPECT_EQ(prefs.ints["app_last_open_ms"], 5000);
  ASSERT_TRUE(recordClientVersion(prefs, "0.4.0+3000", 9000).has_value());
  EXPECT_EQ(prefs.strings["app_previous_version"], "0.3.708+2708");
  EXPECT_EQ(prefs.ints["app_last_upgrade_ms"], 9000);
}

TEST(ClientVersionStampTest, ARefusedWriteIsReported) {
  FakePreferences prefs;
  prefs.refuseWrites = true;
  EXPECT_FALSE(recordClientVersion(prefs, "1", 1).has_value());
}

TEST(PrivacyGateTest, QueuedWorkRunsInOrderOneAfterAnotherOnlyOnceConsentIsGiven) {
  PrivacyGate gate(false);
  std::vector<std::string> ran;
  // Left unresolved at first, so the test can look at the moment when the first job has started
  // but not ended.
  Promise<Unit> first;
  gate.onConsent([&] {
    ran.push_back("onboarding");
    return first.future();
  });
  gate.onConsent([&] {
    ran.push_back("device");
    return Future<Unit>::done(ok());
  });
  EXPECT_TRUE(ran.empty());
  (void)gate.markConsented();
  // Consent starts the first job alone. The second waits for the first one's future and not just
  // for its function to return.
  EXPECT_EQ(ran, std::vector<std::string>{"onboarding"});
  first.resolve(Unit{});
  EXPECT_EQ(ran, (std::vector<std::string>{"onboarding", "device"}));
  // With consent given and the queue empty, new work runs right inside onConsent().
  gate.onConsent([&] {
    ran.push_back("later");
    return Future<Unit>::done(ok());
  });
  EXPECT_EQ(ran.back(), "later");
}

TEST(DeviceIdentityTest, TheSupportFolderIsTheDatabasesFolder) {
  EXPECT_EQ(databaseFolder("/home/u/.vostrel/vostrel.db"), "/home/u/.vostrel");
  // A path without a folder part comes back unchanged, and so does one whose single slash is the
  // first character; an empty folder is not returned in either case.
  EXPECT_EQ(databaseFolder("vostrel.db"), "vostrel.db");
  EXPECT_EQ(databaseFolder("/vostrel.db"), "/vostrel.db");
}

// Starts the fake core for each test and adds fresh preferences, so a queue left by one test can't
// reach the next.
class CoreServicesTest : public testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    startCore();
  }
  FakePreferences prefs;
};

TEST_F(CoreServicesTest, PendingMessagesAreDeliveredInOrderAndThePreferenceRemoved) {
  prefs.strings[PendingMsgBox::kPrefKey] =
      R"([{"kind":"a","title":"t1","body":"b1","owner_uuid":"o"},{"kind":"b","title":"t2","body":"b2","owner_uuid":"o"}])";
  // This overload delivers through the core's MsgBox.Insert instead of a passed-in function, so
  // the order can be read from the journal.
  auto r = await(PendingMsgBox::flush(prefs, *core));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 2);
  EXPECT_FALSE(prefs.strings.contains(PendingMsgBox::kPrefKey));
  EXPECT_TRUE(logged("[MsgBox] pending delivered count=2"));
  std::vector<std::string> titles;
  for (const auto& e : fakeCoreJournal()) {
    if (e.value("method", "") == "MsgBox.Insert") titles.push_back(e["params"]["title"]);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"t1", "t2"}));
}

TEST_F(CoreServicesTest, AFailedDeliveryKeepsThatEntry) {
  prefs.strings[PendingMsgBox::kPrefKey] = R"([{"kind":"a","title":"t1","body":"b1","owner_uuid":"o"}])";
  // The scripted reply makes the insert fail. The flush still succeeds as an operation: it reports
  // 0 delivered, and the entry is written back to be tried at the next flush.
  fakeCoreScript({{"methods", {{"MsgBox.Insert", {{"reply", {{"error", "db busy"}, {"code", "DB_ERROR"}}}}}}}});
  auto r = await(PendingMsgBox::flush(prefs, *core));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0);
  EXPECT_EQ(json::parse(prefs.strings[PendingMsgBox::kPrefKey]).size(), 1u);
  EXPECT_TRUE(logged("[MsgBox] pending delivery failed: [DB_ERROR] db busy"));
  EXPECT_EQ(json::parse(prefs.strings[PendingMsgBox::kPrefKey])[0]["title"], "t1");
}

TEST_F(CoreServicesTest, AnUnreadableQueueIsLeftAsItIs) {
  prefs.strings[PendingMsgBox::kPrefKey] = "not json";
  auto r = await(PendingMsgBox::flush(prefs, *core));
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(prefs.strings[PendingMsgBox::kPrefKey], "not json");
}

TEST_F(CoreServicesTest, DeviceIdentityRegistersTheDatabaseFolderAndSkipsAnEmptyModel) {
  // The database path is reduced to its folder before it is sent. The model is empty here, so the
  // call that sets it is skipped and the log notes it as unavailable.
  auto r = await(ensureDeviceIdentity(*core, "/home/u/.vostrel/vostrel.db", ""));
  ASSERT_TRUE(r.has_value());
  // Reads the last journal entry, so this relies on no other journaled call following the
  // registration.
  EXPECT_EQ(fakeCoreJournal().back()["params"], (json{{"raw_id", ""}, {"support_dir", "/home/u/.vostrel"}}));
  EXPECT_EQ(fakeCoreCount("CoreSetDeviceModel"), 0);
  EXPECT_TRUE(logged("[Device] ensure ok idLen=64 fallback=false"));
  EXPECT_TRUE(logged("[Device] model=(unavailable)"));

  fakeCoreScript({{"methods", {{"Device.Ensure", {{"reply", {{"error", "no support dir"}}}}}}}});
  auto failed = await(ensureDeviceIdentity(*core, "/x/vostrel.db", ""));
  // A refused registration is logged but not passed on, so a caller can't tell it from this
  // result. The reply has no code, so the log line has no bracketed code before the message.
  EXPECT_TRUE(failed.has_value());
  EXPECT_TRUE(logged("[Device] ensure failed: no support dir"));
}

}  // namespace
}  // namespace vostrel::app
