// The state the description editors share, on the real core's TaskDraft module: "✓" that fails
// then succeeds, "✗" back to the last save, the drafts that deserve the banner, and the close
// that keeps what was typed in its last seconds.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/core_bridge/history_facade.h"
#include "app/services/description_session.h"
#include "app/state/exit_saves.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::session_test {

using testing::StartedCore;

class DescriptionSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLogger::setConsoleWriter([this](const std::string& l) { lines.push_back(l); });
    key = "session-" + TraceContext::create().requestId();
  }
  void TearDown() override {
    session.reset();
    AppLogger::setConsoleWriter(nullptr);
  }
  // An editor opened on "[Ann](mention:a) 已保存", shown as "@Ann 已保存".
  DescriptionSession& open(bool withDrafts = true) {
    DescriptionSessionSpec spec;
    spec.logTag = "[FullDescEdit]";
    spec.baseline = &baseline;
    if (withDrafts) spec.draftKey = key;
    spec.draftCalls = TaskDraftService::coreCalls(StartedCore::get());
    spec.onSave = [this](const QString& storage) {
      saves.push_back(storage);
      return Future<bool>::done(answer);
    };
    session = std::make_unique<DescriptionSession>(controller, spec, timers);
    StartedCore::wait(session->start(&field));
    return *session;
  }
  template <class T>
  static T ok(Future<T> f) {
    auto r = StartedCore::wait(std::move(f));
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : T{};
  }
  std::optional<std::string> stored() {
    auto d = ok(HistoryFacade(StartedCore::get()).getDraft(TraceContext::create(), key));
    return d ? std::optional(d->description) : std::nullopt;
  }
  void store(const std::string& text) {
    ok(HistoryFacade(StartedCore::get()).upsertDraft(TraceContext::create(), key, text));
  }
  void type(const QString& text) { controller.setValue(text, int(text.size())); }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != l.npos; });
  }

  testing::ManualTimers timers;
  AutoNumberController controller{"[Ann](mention:a) 已保存"};
  PersistedBaseline baseline{"@Ann 已保存", "[Ann](mention:a) 已保存"};
  QLineEdit field;
  std::unique_ptr<DescriptionSession> session;
  std::string key;
  std::vector<std::string> lines;
  std::vector<QString> saves;
  bool answer = false;
};

TEST_F(DescriptionSessionTest, ASaveThatFailsKeepsTheTextDirtyAndASaveThatSucceedsAdvancesTheBaseline) {
  auto& s = open();
  type("@Ann 已保存  ");
  EXPECT_FALSE(s.isDirty());  // blanks around the text do not count
  type("@Ann 已保存，再补一句");
  EXPECT_TRUE(s.isDirty());
  timers.advance(TaskDraftService::kAutosaveDelayMs);
  ASSERT_TRUE(testing::waitUntil([&] { return stored().has_value(); }));

  ok(s.save());
  EXPECT_EQ(saves, (std::vector<QString>{"[Ann](mention:a) 已保存，再补一句"}));
  timers.advance(1000);  // a quick failure still shows its mark for a moment
  EXPECT_EQ(s.draftStatus().state(), StatusIslandState::error);
  EXPECT_TRUE(s.isDirty());
  EXPECT_FALSE(s.saving());
  EXPECT_EQ(baseline.storageText(), "[Ann](mention:a) 已保存");
  timers.advance(5000);

  answer = true;
  bool toField = true;
  QObject::connect(&s, &DescriptionSession::focusRequested, [&](bool into) { toField = into; });
  ok(s.save());
  EXPECT_FALSE(s.isDirty());
  EXPECT_EQ(baseline.storageText(), "[Ann](mention:a) 已保存，再补一句");
  EXPECT_EQ(s.draftStatus().message(), "保存正文");
  EXPECT_FALSE(toField);  // the field gives up the focus
  EXPECT_EQ(stored(), std::nullopt);  // the draft goes with the save
  EXPECT_TRUE(logged("[FullDescEdit] markPersisted storageLen=25 baseline20→25 bufferLen=25"));

  // "✗" after a later edit returns to the last save, not to the text first opened.
  type("改乱了");
  s.restore();
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:a) 已保存，再补一句");
  EXPECT_FALSE(s.isDirty());
}

TEST_F(DescriptionSessionTest, OnlyADraftUnlikeTheSavedAndTheShownTextGetsTheBanner) {
  struct Case {
    const char* name;
    std::string draft;
    bool banner;
    bool kept;  // still stored after the check
  } cases[] = {
      {"a phantom equal to the saved text", "[Ann](mention:a) 已保存", false, false},
      {"a draft the editor already holds", "[Ann](mention:a) 已保存", false, true},
      {"a draft of other text", "[Ann](mention:a) 草稿里的字", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    key = "session-" + TraceContext::create().requestId();
    store(c.draft);
    // The second case opens on the draft's text with an older baseline.
    if (std::string(c.name).starts_with("a draft the editor")) baseline.advance("旧", "旧");
    auto& s = open();
    EXPECT_EQ(s.showDraftBanner(), c.banner);
    EXPECT_EQ(stored().has_value(), c.kept);
    session.reset();
    baseline.advance("@Ann 已保存", "[Ann](mention:a) 已保存");
    controller.loadStorage("[Ann](mention:a) 已保存");
  }
}

TEST_F(DescriptionSessionTest, LoadingOrDiscardingTheDraftHidesTheBannerAndFocusesTheField) {
  store("[Ann](mention:a) 草稿");
  auto& s = open();
  ASSERT_TRUE(s.showDraftBanner());
  int focus = 0;
  QObject::connect(&s, &DescriptionSession::focusRequested, [&](bool into) { focus += into ? 1 : 0; });
  s.loadDraft();
  EXPECT_FALSE(s.showDraftBanner());
  EXPECT_EQ(controller.text(), "@Ann 草稿");
  EXPECT_TRUE(s.isDirty());  // loaded, not saved
  EXPECT_EQ(focus, 1);
  EXPECT_TRUE(logged("[FullDescEdit] draft load tapped draftLen=19"));
  ASSERT_TRUE(testing::waitUntil([&] { return !stored().has_value(); }));

  store("[Ann](mention:a) 另一份");
  session.reset();
  controller.loadStorage("[Ann](mention:a) 已保存");
  auto& again = open();
  ASSERT_TRUE(again.showDraftBanner());
  QObject::connect(&again, &DescriptionSession::focusRequested, [&](bool into) { focus += into ? 1 : 0; });
  again.discardDraft();
  EXPECT_FALSE(again.showDraftBanner());
  EXPECT_EQ(controller.text(), "@Ann 已保存");
  EXPECT_EQ(focus, 2);
  EXPECT_TRUE(logged("[FullDescEdit] draft discard tapped hadDraft=true"));
}

// The autosave waits 3 s after the last key; an editor closed sooner must still keep the text.
TEST_F(DescriptionSessionTest, ClosingWithinThreeSecondsOfTypingLeavesADraft) {
  auto& s = open();
  type("@Ann 已保存，最后几个字");
  timers.advance(1000);
  s.close();
  session.reset();
  ASSERT_TRUE(testing::waitUntil([&] { return stored().has_value(); }));
  EXPECT_EQ(stored(), "[Ann](mention:a) 已保存，最后几个字");
  timers.advance(5000);  // no second save from the cancelled timer
  EXPECT_TRUE(logged("[TaskDraft] auto-saving draftKey=" + key));

  // Nothing typed since the last autosave: the close sends nothing.
  lines.clear();
  controller.loadStorage("[Ann](mention:a) 已保存");
  auto& quiet = open(true);
  quiet.close();
  EXPECT_FALSE(logged("[TaskDraft] auto-saving"));
}

// The program ends while the editor is open: its unsaved text is the draft the banner offers next
// time, written before the exit goes on; the same text already kept, or the saved text, sends nothing.
TEST_F(DescriptionSessionTest, TheProgramEndingKeepsUnsavedTextAsTheDraft) {
  auto& s = open();
  type("@Ann 已保存，退出前打的字");
  timers.advance(1000);
  ok(ExitSaves::instance().keepAll());
  EXPECT_EQ(stored(), "[Ann](mention:a) 已保存，退出前打的字") << "kept before the exit's future settled";
  EXPECT_TRUE(logged("[TaskDraft] keep on exit draftKey=" + key));

  lines.clear();
  ok(ExitSaves::instance().keepAll());
  timers.advance(5000);
  EXPECT_FALSE(logged("[TaskDraft] keep on exit")) << "the same text is not sent twice";
  EXPECT_FALSE(logged("[TaskDraft] auto-saving")) << "the autosave timer was stopped";

  // Back at the saved text the stored draft stays: another editor of the key may have written it.
  type("@Ann 已保存");
  ok(ExitSaves::instance().keepAll());
  EXPECT_EQ(stored(), "[Ann](mention:a) 已保存，退出前打的字");

  // A closed editor is no longer asked.
  type("@Ann 已保存，关掉以后");
  s.close();
  lines.clear();
  ok(ExitSaves::instance().keepAll());
  EXPECT_FALSE(logged("[TaskDraft] keep on exit"));
}

}  // namespace vostrel::app::session_test
