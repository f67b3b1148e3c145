// The pending message-box queue through its delivery seam, the operation log on the fake core,
// deep references and pick mode.
#include <gtest/gtest.h>

#include "app/services/op_log.h"
#include "app/services/pending_msg_box.h"
#include "tests/app/core_bridge/core_fixture.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app {
namespace {

using testing::FakePreferences;

// Stands in for the delivery call. Each attempt is recorded as "kind|title|body|owner", and the
// entry whose title equals failTitle is answered with an error.
struct Writes {
  std::vector<std::string> titles;
  std::string failTitle;
  PendingMsgBox::WriteFn fn() {
    // The function captures this object by pointer, so the Writes has to outlive the flush that
    // uses it.
    return [this](const std::string& kind, const std::string& title, const std::string& body,
                  const std::string& owner) -> Future<Unit> {
      // Recorded before the failure check, so titles also shows the refused attempts.
      titles.push_back(kind + "|" + title + "|" + body + "|" + owner);
      if (title == failTitle) return Future<Unit>::done(fail(CoreError::rpc("db busy", "DB_ERROR")));
      return Future<Unit>::done(ok());
    };
  }
};

TEST(PendingMsgBoxTest, EmptyQueuesAreClearedAndAFailedEntryStaysAlone) {
  FakePreferences prefs;
  Writes w;
  prefs.strings[PendingMsgBox::kPrefKey] = "[]";
  // An empty list has nothing to deliver, but its preference is still removed, so the next flush
  // finds no key at all. Both cases give 0 and not an error.
  EXPECT_EQ(*PendingMsgBox::flush(prefs, w.fn()).result(), 0);
  EXPECT_FALSE(prefs.strings.contains(PendingMsgBox::kPrefKey));
  EXPECT_EQ(*PendingMsgBox::flush(prefs, w.fn()).result(), 0);  // nothing stored at all

  w.failTitle = "t2";
  // Four entries with different fates: t1 is delivered, t2 is refused, the bare 7 is no entry and
  // is dropped without a write, and t3 is delivered with its missing kind and its numeric body
  // turned into empty strings. That makes 2 delivered from three attempts.
  prefs.strings[PendingMsgBox::kPrefKey] =
      R"([{"kind":"a","title":"t1","body":"b1","owner_uuid":"o"},{"kind":"b","title":"t2"},7,{"title":"t3","body":5}])";
  EXPECT_EQ(*PendingMsgBox::flush(prefs, w.fn()).result(), 2);
  EXPECT_EQ(w.titles, (std::vector<std::string>{"a|t1|b1|o", "b|t2||", "|t3||"}));
  // The refused entry goes back as it was read, without the empty body and owner that were passed
  // to the write.
  EXPECT_EQ(prefs.strings[PendingMsgBox::kPrefKey], R"([{"kind":"b","title":"t2"}])");
}

TEST(PendingMsgBoxTest, AQueueThatIsNoListIsKeptForLater) {
  // Kept as it is rather than dropped: the text may be repairable, and nothing is lost.
  for (const char* text : {"{}", "not json"}) {
    FakePreferences prefs;
    Writes w;
    prefs.strings[PendingMsgBox::kPrefKey] = text;
    // A queue that can't be read gives an error, which sets it apart from an empty queue with its
    // result of 0.
    EXPECT_FALSE(PendingMsgBox::flush(prefs, w.fn()).result().has_value()) << text;
    EXPECT_EQ(prefs.strings[PendingMsgBox::kPrefKey], text);
    EXPECT_TRUE(w.titles.empty());
  }
}

class OpLogTest : public testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    startCore();
  }
  // The parameters of the change-log calls in journal order, so the index in the result follows
  // the order of the targets.
  std::vector<json> changeLogs() {
    std::vector<json> out;
    for (const auto& e : testing::fakeCoreJournal()) {
      if (e.value("method", "") == "Task.AddChangeLog") out.push_back(e["params"]);
    }
    return out;
  }
};

TEST_F(OpLogTest, AnUnnamedUserIsLoggedAsUserAndTheCallbackRunsAfterTheCore) {
  testing::fakeCoreScript({{"methods",
                            {{"User.Get", {{"reply", {{"data", {{"uuid", "u"}, {"name", ""}}}}}}},
                             {"Task.AddChangeLog", {{"reply", {{"data", json::object()}}}}}}}});
  int called = 0;
  // The core scripted above knows the user but returns an empty name, so the operator has to fall
  // back to "user" instead of staying blank.
  auto f = TaskOperationLogger::log(*core, TraceContext::create(), "#7", [&] { ++called; }, TaskOp::copyText, "t1");
  ASSERT_TRUE(await(f).has_value());
  EXPECT_EQ(called, 1);
  auto logs = changeLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["task_uuid"], "t1");
  EXPECT_EQ(logs[0]["operator"], "user");
  EXPECT_EQ(logs[0]["source"], "app");
  // An operation isn't a change to a real field, so it is stored under the pseudo field "_action"
  // with its readable text as the new value.
  EXPECT_EQ(logs[0]["changes"][0]["field"], "_action");
  EXPECT_EQ(logs[0]["changes"][0]["new"], "短按复制了任务文本");
  EXPECT_TRUE(logged("[OP-LOG] task_uuid=t1 displayId=#7 action=copy_text operator=user"));
}

TEST_F(OpLogTest, ABatchWritesEachTargetAndGoesOnAfterAFailure) {
  EXPECT_TRUE(await(TaskOperationLogger::logBatch(*core, TraceContext::create(), TaskOp::share, {})).has_value());
  // With no targets the batch ends before it looks up the user, so the core sees no call at all.
  EXPECT_EQ(testing::fakeCoreCount("RPCCall:User.Get"), 0);

  testing::fakeCoreScript({{"methods",
                            {{"User.Get", {{"reply", {{"data", {{"uuid", "u"}, {"name", "Ann"}}}}}}},
                             {"Task.AddChangeLog", {{"reply", {{"error", "gone"}, {"code", "NOT_FOUND"}}}}}}}});
  // Both writes are answered with NOT_FOUND. The failure for "a" is logged, "b" is still tried,
  // and the batch as a whole reports success.
  auto f = TaskOperationLogger::logBatch(*core, TraceContext::create(), TaskOp::shareCos,
                                         {{"a", "#1"}, {"b", "#-"}});
  ASSERT_TRUE(await(f).has_value());
  auto logs = changeLogs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1]["task_uuid"], "b");
  EXPECT_EQ(logs[1]["operator"], "Ann");
  EXPECT_TRUE(logged("[OP-LOG] task_uuid=b displayId=#- action=share_cos operator=Ann batch=true"));
  EXPECT_TRUE(logged("[OP-LOG] addTaskChangeLog failed: uuid=a error=[NOT_FOUND] gone"));
}

TEST(ExportDeepRefsTest, LoadsOffWhenAbsentAndPersists) {
  FakePreferences prefs;
  // The flag is shared by the whole process. It is switched on first so that the load has to turn
  // it off actively; starting from off, a load that does nothing would pass as well.
  ExportDeepRefs::enabled().set(true);
  ExportDeepRefs::loadFromPrefs(prefs);
  EXPECT_FALSE(ExportDeepRefs::enabled().value());
  EXPECT_TRUE(ExportDeepRefs::persist(prefs, true));
  ExportDeepRefs::loadFromPrefs(prefs);
  EXPECT_TRUE(ExportDeepRefs::enabled().value());
  // Puts the shared flag back to off for the tests that run after this one.
  ExportDeepRefs::enabled().set(false);
}

TEST(PickModeTest, TheScopeSitsOnTheWindowAndIsOffOutsideIt) {
  EXPECT_TRUE(PickMode::toggle());
  EXPECT_FALSE(PickMode::toggle());
  // After on and off this third toggle leaves pick mode on, so the false results below come from
  // the missing scope and not from the mode.
  PickMode::toggle();
  QWidget window;
  auto* inner = new QWidget(&window);
  QWidget outside;
  EXPECT_FALSE(PickModeScope::of(inner));
  // The scope is installed on the window and found from a widget by way of its parents. The inner
  // widget sees it, while a separate window and a null widget count as off.
  PickModeScope::install(&window);
  EXPECT_TRUE(PickModeScope::of(inner));
  EXPECT_FALSE(PickModeScope::of(&outside));
  EXPECT_FALSE(PickModeScope::of(nullptr));
  // Returns the new state, which is off. The installed scope follows without a further call,
  // because it hands out the shared flag itself, as the address comparison below shows.
  EXPECT_FALSE(PickMode::reset());
  EXPECT_FALSE(PickModeScope::of(inner));
  EXPECT_EQ(PickModeScope::flagOf(inner), &PickMode::active());
}

}  // namespace
}  // namespace vostrel::app
