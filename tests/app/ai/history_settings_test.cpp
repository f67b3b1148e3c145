// The session history over the real core's sessions, the model settings and the two sheets.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app/core_bridge/tag_facade.h"
#include "app/screens/ai/ai_config.h"
#include "app/screens/ai/balance_entry.h"
#include "app/screens/ai/ai_sheets.h"
#include "app/screens/ai/session_history.h"
#include "app/state/dev_mode.h"
#include "app/ui/navigator.h"
#include "tests/app/ai/chat_fixture.h"

namespace vostrel::app::ai_test {
namespace {

// Fixture that runs the history model against the sessions of the fixture's core, while
// confirmation, timers and recorded deletes stay in the test's hands.
class SessionHistory : public ChatFixture {
 protected:
  // Loading goes straight to the core. Deleting does too, but passes through a recorder first, so
  // a test can tell "never asked to delete" from "asked and done". The vector behind `deleted` is
  // held by pointer and must outlive the model; null turns recording off.
  SessionHistoryModel::Deps deps(std::optional<std::int64_t> current, std::vector<std::vector<std::int64_t>>* deleted = nullptr) {
    SessionHistoryModel::Deps d;
    d.currentSessionId = current;
    d.loadSessions = defaultLoadSessions(core());
    auto del = defaultDeleteSessions(core());
    // `del` is captured by value because the returned Deps outlives this function. The ids are
    // recorded before the call is forwarded, so they show up even when the delete itself fails.
    d.deleteSessions = [del, deleted](const TraceContext& ctx, const std::vector<std::int64_t>& ids) {
      if (deleted) deleted->push_back(ids);
      return del(ctx, ids);
    };
    d.timers = &timers;
    // The flag is read when the question is asked, not when the Deps are built, so a test can
    // change the answer between two deletes on one model. The future is already done, so no dialog
    // is involved.
    d.confirmDelete = [this](int) { return Future<bool>::done(confirmAnswer); };
    return d;
  }
  bool confirmAnswer = true;
};

TEST_F(SessionHistory, PagesOfFiftyBackfillUntilTheListScrollsAndKnownRowsEndPaging) {
  // Sessions already in the core are counted first and only the difference to 120 is created: with
  // 1 present, 119 are added. With 120 or more present the loop adds none, hence the check with
  // ASSERT_GE rather than equality.
  const auto before = ok(assistant().listSessions(TraceContext::create(), 1000))->sessions.size();
  for (std::size_t i = before; i < 120; ++i) (void)ok(assistant().createSession(TraceContext::create(), "会话 " + std::to_string(i)));
  const auto total = ok(assistant().listSessions(TraceContext::create(), 1000))->sessions.size();
  ASSERT_GE(total, 120u);
  // With exactly 120 sessions the first load gives 50 rows, and two backfills bring 100 and then
  // 120.
  SessionHistoryModel m(deps(std::nullopt));
  ASSERT_TRUE(StartedCore::wait(m.loadMore()));
  EXPECT_EQ(m.sessions().size(), 50u);
  EXPECT_TRUE(m.hasMore());
  // A window the rows do not fill asks again, until nothing more is left.
  while (m.hasMore()) {
    // Strict growth in each round is what ends this loop. A backfill that adds nothing while
    // hasMore() stays true fails the assertion and leaves the test instead of spinning forever.
    const auto n = m.sessions().size();
    m.maybeBackfill(true);
    ASSERT_TRUE(testing::waitUntil([&] { return !m.loading(); }));
    ASSERT_GT(m.sessions().size(), n);
  }
  EXPECT_EQ(m.sessions().size(), total);
  // The row count alone could hide a session skipped at a page border and another listed twice. As
  // many distinct ids as sessions rules out both.
  std::set<std::int64_t> ids;
  for (const ChatSession& s : m.sessions()) ids.insert(s.id);
  EXPECT_EQ(ids.size(), total);

  // A page that only repeats known rows ends paging although it says more follow.
  auto repeat = deps(std::nullopt);
  // The original loader is copied out before the member is replaced, as the replacement calls it.
  auto real = repeat.loadSessions;
  // The two position arguments are ignored and zeros passed on, so each call yields the first page
  // again with hasMore forced to true. The first load brings 50 new rows and paging goes on; the
  // second brings 50 known ones, which ends it with the row count still at 50.
  repeat.loadSessions = [real](const TraceContext& ctx, int limit, std::int64_t, std::int64_t) {
    return real(ctx, limit, 0, 0).map([](const SessionPage& p) {
      SessionPage again = p;
      again.hasMore = true;
      return Result<SessionPage>(again);
    });
  };
  SessionHistoryModel r(repeat);
  ASSERT_TRUE(StartedCore::wait(r.loadMore()));
  EXPECT_TRUE(r.hasMore());
  ASSERT_TRUE(StartedCore::wait(r.loadMore()));
  EXPECT_FALSE(r.hasMore());
  EXPECT_EQ(r.sessions().size(), 50u);
}

TEST_F(SessionHistory, TapsAndBackGiveTheOutcomes) {
  ChatSession a = *ok(assistant().createSession(TraceContext::create(), "甲"));
  ChatSession b = *ok(assistant().createSession(TraceContext::create(), "乙"));
  std::vector<std::vector<std::int64_t>> deleted;
  SessionHistoryModel m(deps(b.id, &deleted));
  ASSERT_TRUE(StartedCore::wait(m.loadMore()));
  // The session created last stands first. The steps below rely on this: the front row is the
  // current session `b`, and the row after it is `a`.
  ASSERT_EQ(m.sessions().front().id, b.id);
  // The current row closes with nothing; another row switches.
  auto tap = m.onRowTap(m.sessions().front());
  EXPECT_TRUE(tap.close && !tap.outcome);
  tap = m.onRowTap(m.sessions()[1]);
  ASSERT_TRUE(tap.outcome);
  EXPECT_EQ(tap.outcome->kind, SessionHistoryOutcome::Kind::switchTo);
  EXPECT_EQ(tap.outcome->session->id, a.id);

  // Deleting the current row moves "当前" to the first one left; back switches there.
  m.onRowLongPress(m.sessions().front());
  EXPECT_TRUE(m.selectMode());
  confirmAnswer = false;
  // A refused question still completes the future. The delete function is not reached, so the
  // recorder stays empty, and the selection is kept for another try.
  ASSERT_TRUE(StartedCore::wait(m.deleteSelected()));
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(m.selectedIds().size(), 1u);
  confirmAnswer = true;
  ASSERT_TRUE(StartedCore::wait(m.deleteSelected()));
  ASSERT_EQ(deleted, (std::vector<std::vector<std::int64_t>>{{b.id}}));
  EXPECT_FALSE(m.selectMode());
  EXPECT_EQ(m.currentId(), a.id);
  std::optional<SessionHistoryOutcome> out;
  // back() returns whether the page may close and writes the result to `out`. The history was
  // opened on `b` and the current id is now `a`, so closing has to report a switch even though no
  // row was tapped.
  ASSERT_TRUE(m.back(out));
  ASSERT_TRUE(out && out->kind == SessionHistoryOutcome::Kind::switchTo);
  EXPECT_EQ(out->session->id, a.id);

  // With no rows left, back asks for a new session the user did not ask for.
  SessionHistoryModel::Deps one = deps(a.id);
  // The loader offers `a` as the one and only row, whatever else the core holds, so a single
  // delete empties the list. The delete itself still goes to the core, where `a` exists.
  one.loadSessions = [a](const TraceContext&, int, std::int64_t, std::int64_t) {
    return Future<SessionPage>::done(SessionPage{{a}, false});
  };
  SessionHistoryModel last(one);
  ASSERT_TRUE(StartedCore::wait(last.loadMore()));
  last.enterSelectMode(a.id);
  ASSERT_TRUE(StartedCore::wait(last.deleteSelected()));
  EXPECT_FALSE(last.currentId());
  // `out` still holds the switch from the first model. Without the reset, the later check could
  // pass on that old value.
  out.reset();
  // Back in multi-select only leaves it.
  last.enterSelectMode();
  EXPECT_FALSE(last.back(out));
  EXPECT_FALSE(last.selectMode());
  ASSERT_TRUE(last.back(out));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->kind, SessionHistoryOutcome::Kind::createNew);
  EXPECT_FALSE(out->userInitiated);
}

// Rows as wide as the list: a scrolling list shows no horizontal bar, and each row ends at the
// vertical bar.
TEST_F(SessionHistory, RowsTakeTheListsWidthBesideItsScrollBar) {
  // Thirty rows are meant to exceed the 600 pixels of the screen, so that the vertical bar
  // appears; the visibility check below makes sure that they did.
  for (int i = 0; i < 30; ++i) (void)ok(assistant().createSession(TraceContext::create(), "会话 " + std::to_string(i)));
  SessionHistoryScreen screen(deps(std::nullopt), nullptr);
  screen.resize(420, 600);
  screen.show();
  // No load is requested here: the screen fetches its first page itself, so its rows are awaited.
  // The events processed afterwards let the layout settle before any geometry is read.
  ASSERT_TRUE(testing::waitUntil([&] { return screen.list()->model()->rowCount() >= 20; }));
  QApplication::processEvents();
  ASSERT_TRUE(screen.list()->verticalScrollBar()->isVisible());
  EXPECT_FALSE(screen.list()->horizontalScrollBar()->isVisible());
  const QRect row = screen.list()->visualRect(screen.list()->model()->index(0, 0));
  // The viewport is what remains of the list beside a visible vertical bar. A row laid out to the
  // full list width would come out wider than this and run under the bar.
  EXPECT_EQ(row.width(), screen.list()->viewport()->width());
}

TEST_F(SessionHistory, TheCapsuleTakesOnlyVisibleRowsAndFailuresShow) {
  SessionHistoryModel m(deps(std::nullopt));
  ASSERT_TRUE(StartedCore::wait(m.loadMore()));
  // This test creates no sessions, so the fixture's core must already hold four: three to report
  // as visible and one to stay outside.
  ASSERT_GE(m.sessions().size(), 4u);
  const auto& s = m.sessions();
  m.enterSelectMode(s[3].id);  // outside the window
  m.onRowVisibilityChanged(s[0].id, 1.0);
  // Half visible is the inclusive limit: 1.0 and 0.5 count and 0.49 does not, which gives two
  // visible rows.
  m.onRowVisibilityChanged(s[1].id, 0.5);
  m.onRowVisibilityChanged(s[2].id, 0.49);
  // Visibility reports are debounced, so nothing counts until the timer has run. The fixture's
  // timers are advanced by hand, so no real time passes here.
  EXPECT_TRUE(m.debouncedVisibleIds().empty());
  timers.advance(250);
  EXPECT_EQ(m.debouncedVisibleIds().size(), 2u);
  m.onCapsuleTap();
  // The first tap adds the two visible rows to the one selected earlier, 2 + 1 = 3, rather than
  // replacing the selection.
  EXPECT_EQ(m.selectedIds().size(), 3u);
  m.onCapsuleTap();  // every visible one selected: they go, the outside one stays
  EXPECT_EQ(m.selectedIds().items(), std::vector<std::int64_t>{s[3].id});

  auto failing = deps(std::nullopt);
  failing.loadSessions = [](const TraceContext&, int, std::int64_t, std::int64_t) {
    // The error's code and raw message go to the log, while the user reads a general text. Both
    // are checked below, as either could be lost alone.
    return Future<SessionPage>::done(fail(CoreError::rpc("db locked", "INTERNAL")));
  };
  failing.deleteSessions = [](const TraceContext&, const std::vector<std::int64_t>&) {
    return Future<Unit>::done(fail(CoreError::plain("no")));
  };
  SessionHistoryModel f(failing);
  ASSERT_TRUE(StartedCore::wait(f.loadMore()));
  EXPECT_EQ(f.initialError(), std::optional<std::string>("数据正忙，请稍后重试"));
  EXPECT_TRUE(logged("[SessionHistory] loadMore failed: [INTERNAL] db locked"));
  QString snack;
  QObject::connect(&f, &SessionHistoryModel::snack, [&](const QString& t, int) { snack = t; });
  // The failed load left no rows, but an id can be selected without its row being loaded, which is
  // enough to reach the failing delete.
  f.enterSelectMode(7);
  ASSERT_TRUE(StartedCore::wait(f.deleteSelected()));
  EXPECT_EQ(snack, "删除会话失败");
  // A failed delete keeps the selection, so the user can try again without ticking the rows anew.
  EXPECT_EQ(f.selectedIds().size(), 1u);
}

TEST(AiModelMap, NormalizedToTheFiveScenes) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Pairs in a vector make the order part of the check, not just the contents.
  const Pairs all{{"chat", "flash"}, {"tag", "flash"}, {"polish", "flash"}, {"branch", "flash"}, {"report", "flash"}};
  EXPECT_EQ(normalizeModelMap({}), all);
  // Three repairs in one input: the unknown model of "chat" falls back to "flash", the unknown
  // scene "extra" is dropped, and the three absent scenes are filled in.
  EXPECT_EQ(normalizeModelMap({{"chat", "gpt-9"}, {"extra", "flash"}, {"tag", "flash"}}), all);
  EXPECT_EQ(modelLabel("flash"), "DeepSeek V4.1 Flash");
  EXPECT_EQ(modelLabel("other"), "other");
  AIConfig c;
  // A stored value that is not JSON must not throw; it ends up as the same defaults as an empty
  // map.
  c.model = "not json";
  EXPECT_EQ(normalizeModelMap(c.modelMap()), all);
}

// The open dialog named `name`, once it shows.
QDialog* dialogNamed(QWidget* parent, const char* name) {
  QDialog* d = nullptr;
  // The dialog is looked up anew on each poll, because it may be created, and then shown, only
  // after the click that asks for it. If none turns up within 5000 ms the result is null, which
  // callers assert on.
  testing::waitUntil([&] { return (d = parent->findChild<QDialog*>(name)) && d->isVisible(); }, 5000);
  return d;
}
QStringList dialogTexts(QDialog* d) {
  QStringList out;
  // Button captions are not labels and stay out of this list. Comparing the whole list therefore
  // also fails on an extra line of text in the dialog.
  for (auto* l : d->findChildren<QLabel*>()) out << l->text();
  return out;
}

// Deleting sessions asks a plain question: no code to type, "取消" keeps them, "删除" deletes.
TEST_F(SessionHistory, DeletingAsksThePlainTwoButtonQuestion) {
  ChatSession a = *ok(assistant().createSession(TraceContext::create(), "待删甲"));
  ChatSession b = *ok(assistant().createSession(TraceContext::create(), "待删乙"));
  std::vector<std::vector<std::int64_t>> deleted;
  // `a` is the current session and `b` the one deleted, so the current id does not move while the
  // question is under test.
  SessionHistoryModel::Deps d = deps(a.id, &deleted);
  d.confirmDelete = nullptr;  // the screen's own dialog
  SessionHistoryScreen screen(std::move(d), [](std::optional<SessionHistoryOutcome>) {});
  screen.resize(480, 720);
  screen.show();
  ASSERT_TRUE(StartedCore::wait(screen.model().loadMore()));
  // Cancel goes first, because it must leave the session and the screen fit for a second question.
  // In the other order `b` would be gone and `deleted` already filled when cancel is checked.
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "删除" : "取消");
    screen.model().enterSelectMode(b.id);
    screen.findChild<QPushButton*>("historyDelete")->click();
    QDialog* dialog = dialogNamed(&screen, "sessionDeleteConfirm");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialogTexts(dialog), (QStringList{"删除会话", "确定删除选中的 1 个会话？"}));
    EXPECT_FALSE(dialog->findChild<QLineEdit*>()) << "no code to type";
    auto* cancel = dialog->findChild<QPushButton*>("cancel");
    auto* confirm = dialog->findChild<QPushButton*>("confirm");
    ASSERT_TRUE(cancel && confirm);
    EXPECT_EQ(cancel->text(), "取消");
    EXPECT_EQ(confirm->text(), "删除");
    (yes ? confirm : cancel)->click();
    // The old dialog must be out of the widget tree before the next round, or the look-up by name
    // could find it instead of the new one.
    ASSERT_TRUE(testing::waitUntil([&] { return !screen.findChild<QDialog*>("sessionDeleteConfirm"); }));
    if (yes) {
      // The delete finishes after the dialog has closed, so its record is awaited. After a cancel
      // nothing is expected and the count is checked at once.
      ASSERT_TRUE(testing::waitUntil([&] { return !deleted.empty(); }));
    }
    EXPECT_EQ(deleted.size(), yes ? 1u : 0u);
  }
  EXPECT_EQ(deleted, (std::vector<std::vector<std::int64_t>>{{b.id}}));
}

class AiSettings : public ChatFixture {
 protected:
  // Each call makes a new facade over the same core and shares the fixture's prefs, so a second
  // model in one test sees what the first one stored there.
  AIConfigModel::Deps deps() {
    AIConfigModel::Deps d;
    d.assistant = std::make_shared<AssistantFacade>(core());
    d.prefs = &prefs;
    return d;
  }
};

TEST_F(AiSettings, AModelChangeDuringAnUnsavedEditKeepsTheStoredKey) {
  AIConfigModel m(deps());
  ASSERT_TRUE(StartedCore::wait(m.load()));
  EXPECT_FALSE(m.savedKey().isEmpty());
  EXPECT_FALSE(m.savedKey().contains("0123456789"));  // the core answers the key masked
  EXPECT_FALSE(m.isDirty());
  const QString saved = m.savedKey();
  // Dirty is a comparison with the saved text, not a flag set by typing: one trailing space makes
  // it dirty, and restoring the exact text clears it.
  m.setKeyText(saved + " ");
  EXPECT_TRUE(m.isDirty());
  m.setKeyText(saved);
  EXPECT_FALSE(m.isDirty());
  m.setKeyText("sk-unsaved-edit");
  // The same model only closes the picker.
  m.openPicker("tag");
  ASSERT_TRUE(StartedCore::wait(m.pickModel("tag", std::string("flash"))));
  EXPECT_FALSE(m.editing("tag"));
  EXPECT_TRUE(m.isDirty());
  // A different model is stored at once, while the typed key stays an unsaved edit. The key must
  // not travel along with the model, neither the typed text nor the masked one shown in the field.
  ASSERT_TRUE(StartedCore::wait(m.pickModel("tag", std::string("other-model"))));
  EXPECT_TRUE(m.isDirty());

  // Chats still reach the provider with the stored key.
  ChatScreenModel& chat = fresh();
  send(chat, "查看今天");
  auto sent = provider().requests("chat");
  ASSERT_FALSE(sent.empty());
  std::string auth;
  // The header of the latest chat request shows which key the core really holds. Had the model
  // change written the edit or the masked text, the value compared below would differ.
  for (const auto& [k, v] : sent.back().request.Headers) {
    if (k == "Authorization") auth = v;
  }
  EXPECT_EQ(auth, "Bearer sk-test-0123456789");
}

TEST_F(AiSettings, TheBalanceShowsCachedThenFreshAndAFailureWhenNoneIsKnown) {
  prefs.strings[kBalanceCacheKey] = R"({"total_balance":"3.00","currency":"CNY","updated_at":1})";
  AIConfigModel m(deps());
  std::vector<std::string> shown;
  // Connected before load(), since the cached amount is announced during it and would otherwise be
  // missed. `changed` also fires for other reasons, so signals without a balance are skipped.
  QObject::connect(&m, &AIConfigModel::changed, [&] {
    if (m.balance()) shown.push_back(m.balance()->displayAmount());
  });
  ASSERT_TRUE(StartedCore::wait(m.load()));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "¥3.00");
  EXPECT_EQ(m.balance()->displayAmount(), "¥10.00");
  EXPECT_NE(prefs.strings[kBalanceCacheKey].find("10.00"), std::string::npos);

  // With a cached amount left there would still be a balance to show, so the cache is erased to
  // get a failure with none known.
  prefs.strings.erase(kBalanceCacheKey);
  // Two failures are queued so that a second request within the same load cannot succeed. Whatever
  // is left over is cleared after the checks.
  provider().push("balance", {500, "down", "", false});
  provider().push("balance", {500, "down", "", false});
  AIConfigModel f(deps());
  ASSERT_TRUE(StartedCore::wait(f.load()));
  EXPECT_FALSE(f.balance());
  EXPECT_TRUE(f.balanceError());
  provider().clear("balance");

  // An empty key on save stores nothing.
  QString snack;
  QObject::connect(&f, &AIConfigModel::snack, [&](const QString& t, bool) { snack = t; });
  // Blank characters count as an empty key. save() still completes its future, and the message is
  // the only sign of the refusal.
  f.setKeyText("   ");
  ASSERT_TRUE(StartedCore::wait(f.save()));
  EXPECT_EQ(snack, "请输入 API Key");
}

TEST_F(AiSettings, TheBalanceEntryOpensTheHistoryOnTheAmountAndRetriesOnTheFailure) {
  QWidget* openedFrom = nullptr;
  std::vector<std::pair<bool, bool>> entries;  // (loading, error) handed to the entry
  AIConfigScreen screen(deps(), {});
  // The wrapper notes what the screen hands over and then builds the ordinary entry, so the button
  // found below is the real one.
  screen.setBalanceViews({[&](const BalanceEntryInputs& in) {
                            entries.emplace_back(in.loading, in.error.has_value());
                            return plainBalanceEntry(in);
                          },
                          [&](QWidget* from) { openedFrom = from; }});
  // The settings and the balance finish separately, and the amount button depends on the second,
  // so both flags are awaited.
  ASSERT_TRUE(testing::waitUntil([&] { return !screen.model().loading() && !screen.model().balanceLoading(); }));
  ASSERT_FALSE(entries.empty());
  auto* amount = screen.findChild<QPushButton*>("balanceEntry");
  ASSERT_TRUE(amount);
  EXPECT_EQ(amount->text(), "¥10.00 ›");
  EXPECT_EQ(amount->accessibleName(), "AI 余额 ¥10.00，点击查看明细");
  amount->click();
  // The opener receives the screen, not the button that was clicked.
  EXPECT_EQ(openedFrom, &screen);

  // No balance known and a failing query: the red retry, which queries again.
  prefs.strings.erase(kBalanceCacheKey);
  provider().push("balance", {500, "down", "", false});
  provider().push("balance", {500, "down", "", false});
  AIConfigScreen failing(deps(), {});
  ASSERT_TRUE(testing::waitUntil([&] { return !failing.model().loading() && !failing.model().balanceLoading(); }));
  auto* retry = failing.findChild<QPushButton*>("balanceRetry");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->text(), "查询失败 ›");
  EXPECT_FALSE(failing.findChild<QPushButton*>("balanceEntry"));
  // The queued failures are dropped before the click, or the retry could be answered with one of
  // them and never show the amount.
  provider().clear("balance");
  retry->click();
  ASSERT_TRUE(testing::waitUntil([&] { return failing.findChild<QPushButton*>("balanceEntry") != nullptr; }));
  // Opening without a wired history does nothing.
  failing.findChild<QPushButton*>("balanceEntry")->click();
}

TEST_F(AiSettings, BackWhileDirtyAsksFirst) {
  AIConfigScreen screen(deps(), {});
  ASSERT_TRUE(testing::waitUntil([&] { return !screen.model().loading(); }));
  EXPECT_TRUE(screen.mayPop());
  screen.keyField()->setText("sk-new");
  // setText() does not emit textEdited, which Qt reserves for the user's own edits, so the signal
  // is sent by hand to stand for typing.
  emit screen.keyField()->textEdited("sk-new");
  EXPECT_TRUE(screen.model().isDirty());
  EXPECT_FALSE(screen.mayPop());
  EXPECT_TRUE(screen.findChild<QPushButton*>("aiConfigSave")->isEnabled());
}

// Leaving with an unsaved key asks a plain question: "继续编辑" (the emphasised one) stays,
// "放弃" leaves and drops the edit.
TEST_F(AiSettings, LeavingWithAnUnsavedKeyAsksThePlainTwoButtonQuestion) {
  QStackedWidget stack;
  Navigator nav(&stack, [](const Route&) { return new QWidget; });
  // Leaving destroys the screen while the test still holds it. The guarded pointer turns null
  // then, so it can be asked whether the screen is still there.
  QPointer<AIConfigScreen> screen;
  (void)nav.push(Route::build([] { return new QWidget; }));
  (void)nav.push(Route::build([&]() -> QWidget* {
    // The screen is the second page, above a plain one, so that leaving it has somewhere to go:
    // the depth falls from 2 to 1.
    auto* made = new AIConfigScreen(deps(), {});
    screen = made;
    return made;
  }));
  stack.resize(480, 800);
  stack.show();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(testing::waitUntil([&] { return !screen->model().loading(); }));
  screen->keyField()->setText("sk-unsaved");
  emit screen->keyField()->textEdited("sk-unsaved");
  // Staying comes first, since leaving takes the screen away and nothing could be asked of it
  // afterwards.
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "放弃" : "继续编辑");
    // The answer is no at once, and the question opens as a side effect. The pop itself follows
    // later from the dialog's button.
    EXPECT_FALSE(screen->mayPop());
    QDialog* dialog = dialogNamed(screen, "unsavedChangesConfirm");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialogTexts(dialog), (QStringList{"未保存的修改", "有未保存的修改，确定放弃吗？"}));
    EXPECT_FALSE(dialog->findChild<QLineEdit*>()) << "no code to type";
    auto* stay = dialog->findChild<QPushButton*>("cancel");
    auto* drop = dialog->findChild<QPushButton*>("confirm");
    ASSERT_TRUE(stay && drop);
    EXPECT_EQ(stay->text(), "继续编辑");
    EXPECT_EQ(drop->text(), "放弃");
    EXPECT_LT(drop->x(), stay->x()) << "放弃 first";
    (leave ? drop : stay)->click();
    // `!screen` is tested first: in the leaving round the dialog may go together with its screen,
    // and looking inside it would then be a null access.
    ASSERT_TRUE(testing::waitUntil([&] { return !screen || !screen->findChild<QDialog*>("unsavedChangesConfirm"); }));
    if (!leave) {
      EXPECT_EQ(nav.depth(), 2);
      EXPECT_TRUE(screen->model().isDirty()) << "the edit stays";
    }
  }
  // "放弃" pops the page by itself, with no second request to go back.
  ASSERT_TRUE(testing::waitUntil([&] { return nav.depth() == 1; }));
}

class AiSheets : public ChatFixture {};

TEST_F(AiSheets, PolishReturnsStorageTextWithItsMentionLink) {
  // The future is already done, so the result is in the editor as soon as the view exists and no
  // waiting is needed.
  AiPolishSheetView view(Future<QString>::done(QString("[Ann](mention:u1) 明天开会")));
  // The editor shows the mention without its link target, while acceptedText() turns it back into
  // the storage form. Handing over the visible text instead would lose who was mentioned.
  EXPECT_EQ(view.editor()->toPlainText(), view.controller().text());
  EXPECT_FALSE(view.editor()->toPlainText().contains("mention:u1"));
  EXPECT_EQ(view.acceptedText(), "[Ann](mention:u1) 明天开会");
  std::optional<QString> accepted;
  QObject::connect(&view, &AiPolishSheetView::accepted, [&](const QString& t) { accepted = t; });
  view.findChild<QPushButton*>("polishAccept")->click();
  EXPECT_EQ(accepted, std::optional<QString>("[Ann](mention:u1) 明天开会"));

  AiPolishSheetView failed(Future<QString>::done(fail(CoreError::plain("超时"))));
  EXPECT_EQ(failed.error(), std::optional<QString>("超时"));
  // The subtitle says a result was made: it stands over the result, never over the failure.
  EXPECT_FALSE(view.findChild<QLabel*>("sheetSubtitle")->isHidden());
  EXPECT_TRUE(failed.findChild<QLabel*>("sheetSubtitle")->isHidden());
  failed.findChild<QPushButton*>("polishRetry")->click();
  EXPECT_TRUE(failed.findChild<QLabel*>("sheetSubtitle")->isHidden()) << "the retry failed again";

  // The seam the editors call: cancel answers none.
  QWidget window;
  window.resize(400, 600);
  window.show();
  auto answer = showAiPolishSheet(&window, "新文本");
  auto* sheet = window.findChild<AiPolishSheetView*>();
  ASSERT_TRUE(sheet);
  sheet->findChild<QPushButton*>("polishCancel")->click();
  // Cancel completes the future within the click. It is a success holding an empty optional, so
  // callers can tell it from an error.
  ASSERT_TRUE(answer.ready());
  EXPECT_FALSE(*answer.result());
}

TEST_F(AiSheets, TagsArriveAllSelectedAndApplyingNoneChangesNothing) {
  Task task = newTask("季度评审准备");
  TagFacade tags(core());
  // One of the two recommended names already exists as a tag, so applying has to handle a known
  // and a new name together.
  Tag existing = *ok(tags.createTag(TraceContext::create(), "评审"));
  AiTagGenerationNotifier generating;
  int applied = 0, closed = 0;
  // The callbacks capture this test's locals by reference, so the counters must outlive the sheet.
  // `close` merely counts, which leaves the sheet usable after it has asked to close.
  auto make = [&] {
    AiTagGeneratorSheet::Deps d;
    d.taskUuid = task.uuid();
    d.onApplied = [&] { ++applied; };
    d.calls = TagRecommendationService::coreCalls(core());
    d.timers = &timers;
    d.generating = &generating;
    d.close = [&] { ++closed; };
    return d;
  };
  // The reply is queued before the sheet is built, because the sheet starts its request on its
  // own.
  provider().reply("tag", R"({"tags":["评审","季度"]})");
  AiTagGeneratorSheet sheet(make());
  EXPECT_EQ(sheet.phase(), AiTagGeneratorSheet::Phase::loading);
  EXPECT_FALSE(sheet.canDismiss());
  // The sheet's timers move only by hand while the provider answers in real time, so both an
  // advance and a wait are needed.
  timers.advance(100);
  ASSERT_TRUE(testing::waitUntil([&] { return sheet.phase() != AiTagGeneratorSheet::Phase::loading; }));
  ASSERT_EQ(sheet.phase(), AiTagGeneratorSheet::Phase::tags);
  EXPECT_EQ(sheet.selected(), (std::set<std::string>{"评审", "季度"}));
  EXPECT_TRUE(sheet.canDismiss());

  // Both tags start selected, so one toggle each leaves none. Applying then closes the sheet
  // without calling onApplied, and the task keeps its empty tag list.
  sheet.toggle("评审");
  sheet.toggle("季度");
  ASSERT_TRUE(StartedCore::wait(sheet.apply()));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(applied, 0);
  EXPECT_TRUE(ok(TaskFacade(core()).getTask(TraceContext::create(), task.uuid()))->value().tags().empty());

  sheet.toggle("评审");
  sheet.toggle("季度");
  ASSERT_TRUE(StartedCore::wait(sheet.apply()));
  EXPECT_EQ(applied, 1);
  std::set<std::string> names;
  const Task tagged = ok(TaskFacade(core()).getTask(TraceContext::create(), task.uuid()))->value();
  for (const Tag& t : tagged.tags()) {
    names.insert(t.name());
    if (t.name() == "评审") {
      // The existing tag must be reused: a second tag of the same name would pass the check by
      // name but carry another uuid.
      EXPECT_EQ(t.uuid(), existing.uuid());
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"评审", "季度"}));

  // The dots cycle while loading; a failure shows its text.
  provider().push("tag", {500, "down", "", false});
  provider().push("tag", {500, "down", "", false});
  (void)sheet.generate(true);
  // The dots begin empty and gain one per 500 ms, then start over after three, so four steps lead
  // back to the empty text.
  std::vector<QString> dots{sheet.dots()};
  for (int i = 0; i < 4; ++i) {
    timers.advance(500);
    dots.push_back(sheet.dots());
  }
  EXPECT_EQ(dots, (std::vector<QString>{"", ".", "..", "...", ""}));
  ASSERT_TRUE(testing::waitUntil([&] { return sheet.phase() != AiTagGeneratorSheet::Phase::loading; }, 20000));
  EXPECT_EQ(sheet.phase(), AiTagGeneratorSheet::Phase::error);
  EXPECT_TRUE(sheet.error());
  provider().clear("tag");
}

}  // namespace
}  // namespace vostrel::app::ai_test
