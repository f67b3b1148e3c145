// Description drafts against the real core's TaskDraft module: every way a flush saves, skips or
// deletes, and every answer of the check made when an editor opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "app/core_bridge/history_facade.h"
#include "app/services/description_drafts.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::drafts_test {

using testing::StartedCore;

class TaskDraftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLogger::setConsoleWriter([this](const std::string& l) { lines.push_back(l); });
    reopen();
  }
  // A new editor on a task of its own, showing the persisted text.
  void reopen() {
    svc.reset();
    lines.clear();
    key = "draft-" + TraceContext::create().requestId();
    baseline = std::make_unique<PersistedBaseline>("saved text", "saved text");
    controller.loadStorage("saved text");
  }
  void TearDown() override { AppLogger::setConsoleWriter(nullptr); }

  // The core's calls, each of which the test can make fail before it reaches the core.
  TaskDraftService::Calls calls() {
    auto real = TaskDraftService::coreCalls(StartedCore::get());
    auto refused = [](const char* what) { return std::unexpected(CoreError::plain(what)); };
    return {
        [this, real, refused](const TraceContext& ctx, const std::string& k) {
          return failFetch ? Future<std::optional<TaskDraft>>::done(refused("fetch refused")) : real.fetch(ctx, k);
        },
        [this, real, refused](const TraceContext& ctx, const std::string& k, const QString& t) {
          ++upserts;
          return failUpsert ? Future<std::shared_ptr<std::string>>::done(refused("disk full")) : real.upsert(ctx, k, t);
        },
        [this, real, refused](const TraceContext& ctx, const std::string& k) {
          ++removes;
          return failRemove ? Future<Unit>::done(refused("locked")) : real.remove(ctx, k);
        },
    };
  }
  TaskDraftService& service() {
    if (!svc) svc = std::make_unique<TaskDraftService>(*baseline, controller, key, &editor, status, timers, calls());
    return *svc;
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
  void store(const std::string& text) { ok(HistoryFacade(StartedCore::get()).upsertDraft(TraceContext::create(), key, text)); }
  void type(const QString& text) { controller.setValue(text, int(text.size())); }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != l.npos; });
  }

  testing::ManualTimers timers;
  StatusIslandController status{timers};
  MentionEditingController controller;
  std::unique_ptr<PersistedBaseline> baseline;
  QLineEdit editor;
  std::unique_ptr<TaskDraftService> svc;
  std::string key;
  std::vector<std::string> lines;
  bool failFetch = false, failUpsert = false, failRemove = false;
  int upserts = 0, removes = 0;
};

TEST_F(TaskDraftTest, TypingIsSavedThreeSecondsAfterItStopsAndOnlyOnce) {
  service().start();
  type("saved text, and more");
  timers.advance(2999);
  type("saved text, and more!");
  timers.advance(2999);
  EXPECT_EQ(upserts, 0);
  timers.advance(1);
  ASSERT_TRUE(testing::waitUntil([&] { return service().currentDraft().has_value(); }));
  EXPECT_EQ(upserts, 1);
  EXPECT_EQ(stored(), "saved text, and more!");
  EXPECT_EQ(status.message(), "草稿已保存");
  EXPECT_TRUE(logged("[TaskDraft] auto-saving draftKey=" + key + " contentLen=21"));
  EXPECT_TRUE(logged("[TaskDraft] auto-save OK draftKey=" + key));

  // The same text again is not sent.
  ok(service().flush());
  EXPECT_EQ(upserts, 1);
  EXPECT_TRUE(logged("[TaskDraft] flush skip reason=unchanged len=21"));
}

TEST_F(TaskDraftTest, LeavingTheEditorSavesAtOnceAndDisposingSavesNothing) {
  service().start();
  type("typed then left");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&editor, &out);
  ASSERT_TRUE(testing::waitUntil([&] { return service().currentDraft().has_value(); }));
  EXPECT_EQ(stored(), "typed then left");
  timers.advance(5000);  // the autosave timer was cancelled
  EXPECT_EQ(upserts, 1);

  type("typed after the save");
  service().dispose();
  timers.advance(5000);
  EXPECT_EQ(upserts, 1);
  EXPECT_EQ(stored(), "typed then left");
}

// Text that returns to empty or to what is persisted takes the saved draft away.
TEST_F(TaskDraftTest, EmptyOrPersistedTextDeletesTheDraft) {
  struct Case {
    QString text;
    std::string line;
  } cases[] = {
      {"   ", "[TaskDraft] flush skip reason=empty hasDraft=true"},
      {" saved text \n", "[TaskDraft] flush skip reason=matches-persisted len=10 hasDraft=true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    reopen();
    type("a draft");
    ok(service().flush());
    ASSERT_EQ(stored(), "a draft");
    type(c.text);
    ok(service().flush());
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_FALSE(service().currentDraft());
    // Without a draft held nothing is asked of the core.
    const int before = removes;
    ok(service().flush());
    EXPECT_EQ(removes, before);
    EXPECT_TRUE(logged("hasDraft=false"));
  }
}

// Flushes made while an earlier save still awaits its reply: once every reply is in, the core
// holds the draft of the text last flushed, or none when that text is empty or the persisted one.
TEST_F(TaskDraftTest, FlushesWhileASaveAwaitsItsReplyLeaveTheLastTextsDraft) {
  struct Case {
    const char* name;
    const char* landed;  // saved, its reply in, before the flushes
    std::vector<QString> flushed;  // flushed one after another, no reply in meanwhile
    std::optional<std::string> left;
  } cases[] = {
      {"back to the persisted text", nullptr, {"a draft", " saved text "}, std::nullopt},
      {"cleared", nullptr, {"a draft", "  "}, std::nullopt},
      {"changed again", nullptr, {"a draft", "a later draft"}, "a later draft"},
      {"cleared, then typed again", nullptr, {"a draft", "", "a draft"}, "a draft"},
      {"back to the draft already stored", "a draft", {"a later draft", "a draft"}, "a draft"},
      {"stored draft cleared, then typed again", "a draft", {"", "a draft"}, "a draft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    if (c.landed) {
      type(c.landed);
      ok(service().flush());
      ASSERT_EQ(stored(), c.landed);
    }
    std::vector<Future<Unit>> sent;
    for (const auto& text : c.flushed) {
      type(text);
      sent.push_back(service().flush());
    }
    for (auto& f : sent) ok(std::move(f));
    EXPECT_EQ(stored(), c.left);
    EXPECT_EQ(service().currentDraft().has_value(), c.left.has_value());
    if (c.left && service().currentDraft()) {
      EXPECT_EQ(service().currentDraft()->description, *c.left);
    }
  }
}

// The text is encoded on the core's worker: the stored bytes, and the draft the service keeps,
// are the trimmed text's own encoding, short or long, ends trimmed or not.
TEST_F(TaskDraftTest, TheDraftIsStoredAsTheTrimmedTextEncodedWhateverItsLength) {
  struct Case {
    const char* name;
    QString text;
    QString expected;
  } cases[] = {
      {"wide characters", QStringLiteral("中文的草稿 😀"), QStringLiteral("中文的草稿 😀")},
      {"trimmed ends", QStringLiteral("  两端有空白 \n"), QStringLiteral("两端有空白")},
      {"long", QString(300'000, u'长') + QStringLiteral("尾"), QString(300'000, u'长') + QStringLiteral("尾")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    type(c.text);
    ok(service().flush());
    EXPECT_EQ(stored(), c.expected.toStdString());
    ASSERT_TRUE(service().currentDraft());
    EXPECT_EQ(service().currentDraft()->description, c.expected.toStdString());
    // Kept as saved: the same text again is not sent.
    const int before = upserts;
    ok(service().flush());
    EXPECT_EQ(upserts, before);
  }
}

TEST_F(TaskDraftTest, AFailedSaveShowsTheErrorAndIsRetriedByTheNextFlush) {
  type("not yet stored");
  failUpsert = true;
  ok(service().flush());
  EXPECT_TRUE(logged("[TaskDraft] auto-save FAILED draftKey=" + key + " error=disk full"));
  timers.advance(1000);
  EXPECT_EQ(status.state(), StatusIslandState::error);
  EXPECT_FALSE(service().currentDraft());

  failUpsert = false;
  ok(service().flush());
  EXPECT_EQ(upserts, 2);
  EXPECT_EQ(stored(), "not yet stored");
}

TEST_F(TaskDraftTest, AFailedDeleteKeepsTheDraftRememberedForTheNextFlush) {
  type("a draft");
  ok(service().flush());
  type("");
  failRemove = true;
  ok(service().flush());
  EXPECT_TRUE(logged("[TaskDraft] deleteDraft failed draftKey=" + key + " error=locked"));
  EXPECT_TRUE(service().currentDraft());
  EXPECT_EQ(stored(), "a draft");

  failRemove = false;
  ok(service().flush());
  EXPECT_EQ(stored(), std::nullopt);
  // The last saved text was forgotten with the draft: the same text is saved again.
  type("a draft");
  ok(service().flush());
  EXPECT_EQ(stored(), "a draft");
}

TEST_F(TaskDraftTest, OpeningAnswersTheDraftOnlyWhenItDiffersFromBothBaselineAndBuffer) {
  struct Case {
    const char* name;
    std::optional<std::string> draft;  // what the core holds when the editor opens
    bool banner;
    std::optional<std::string> left;  // what the core holds afterwards
    std::string line;
  } cases[] = {
      {"none", std::nullopt, false, std::nullopt, "checkDraft no-draft draftKey=@ baselineLen=10 bufferLen=10"},
      {"phantom", "saved text", false, std::nullopt, "phantom draft discarded draftKey=@ len=10"},
      {"in buffer", "shown text", false, "shown text", "buffer already holds draft — no banner draftKey=@ len=10"},
      {"banner", "lost typing", true, "lost typing",
       "banner shown draftKey=@ draftLen=11 baselineLen=10 bufferLen=10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    if (std::string(c.name) == "in buffer") controller.loadStorage("shown text");
    if (c.draft) store(*c.draft);
    auto answer = ok(service().checkDraft());
    EXPECT_EQ(answer.has_value(), c.banner);
    if (answer) {
      EXPECT_EQ(answer->description, *c.draft);
    }
    EXPECT_EQ(stored(), c.left);
    std::string line = "[TaskDraft] " + c.line;
    line.replace(line.find('@'), 1, key);
    EXPECT_TRUE(logged(line)) << line;
    if (c.draft) {
      EXPECT_TRUE(logged("checkDraft got-draft draftKey=" + key));
    }
  }
}

// The edit screen opens a long description with an empty baseline and converts the text off the
// interface thread; the baseline is given once the text is in. A draft fetched meanwhile is judged
// then, against that baseline: a draft of the saved text is a phantom, not one the buffer shows.
TEST_F(TaskDraftTest, ADraftFetchedWhileALongTextIsConvertedIsJudgedOnceItIsIn) {
  const std::string saved = QStringLiteral("很长的描述\n").repeated(20000).trimmed().toStdString();
  ASSERT_GT(std::ssize(saved), MentionEditingController::kBackgroundChars);
  struct Case {
    const char* name;
    std::string draft;
    bool banner;
    bool kept;
  } cases[] = {
      {"the saved text", saved, false, false},
      {"other text", "lost typing", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    baseline = std::make_unique<PersistedBaseline>(QString(), QString());
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(&controller, &MentionEditingController::loaded, [this, once] {
      QObject::disconnect(*once);
      baseline->advance(controller.text(), controller.toStorageText());
    });
    controller.loadUtf8InBackground(std::make_shared<const std::string>(saved));
    ASSERT_TRUE(controller.loading());
    store(c.draft);
    auto answer = ok(service().checkDraft());
    EXPECT_FALSE(controller.loading());
    EXPECT_EQ(answer.has_value(), c.banner);
    EXPECT_EQ(stored().has_value(), c.kept);
  }
}

TEST_F(TaskDraftTest, ADraftTheEditorAlreadyShowsIsRememberedNotResent) {
  controller.loadStorage("shown text");
  store("shown text");
  ok(service().checkDraft());
  EXPECT_TRUE(service().currentDraft());
  ok(service().flush());
  EXPECT_EQ(upserts, 0);
  EXPECT_TRUE(logged("[TaskDraft] flush skip reason=unchanged len=10"));
  // Typing back the persisted text deletes the remembered draft.
  type("saved text");
  ok(service().flush());
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(TaskDraftTest, AFailedCheckShowsNoBanner) {
  store("lost typing");
  failFetch = true;
  EXPECT_FALSE(ok(service().checkDraft()));
  EXPECT_TRUE(logged("[TaskDraft] checkDraft failed draftKey=" + key + " error=fetch refused"));
  EXPECT_FALSE(service().currentDraft());
}

TEST(PersistedBaselineTest, ComparesAndStoresTrimmedTextAndTellsListeners) {
  PersistedBaseline b(" one\n", "[A](mention:u1) one ");
  EXPECT_EQ(b.storageText(), "[A](mention:u1) one");
  EXPECT_FALSE(b.isDirty("one  "));
  EXPECT_TRUE(b.isDirty("one two"));
  int told = 0;
  QObject::connect(&b, &PersistedBaseline::changed, [&] { ++told; });
  b.advance("one two ", " one two");
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(b.isDirty("one two"));
  EXPECT_EQ(b.storageText(), "one two");
}

}  // namespace vostrel::app::drafts_test
