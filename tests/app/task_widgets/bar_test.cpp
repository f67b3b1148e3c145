// The search bar's rules without the real core: number look-up, keyword words, tag colours, field
// tokens of the stand-in field, a redraw laid out at once, and a stale tag reply held back by the
// fake core.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/tag_facade.h"
#include "app/widgets/super_search_bar.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_views_context.h"
#include "tests/app/facade/facade_fixture.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/fakes.h"

namespace vostrel::app::bar_test {

std::vector<Task> numbered(std::initializer_list<int> ids) {
  std::vector<Task> out;
  for (int id : ids) out.push_back(testing::taskOf({{"uuid", "u" + std::to_string(id)}, {"display_id", id}}));
  return out;
}
std::vector<std::int64_t> idsOf(const std::vector<Task>& tasks) {
  std::vector<std::int64_t> out;
  for (const auto& t : tasks) out.push_back(*t.displayId());
  return out;
}

TEST(DisplayIdLookup, PrefixesInListOrderTenAtMost) {
  const auto tasks = numbered({5, 12, 1200, 120, 3, 121, 122, 123, 124, 125, 126, 127, 128, 129});
  struct Case {
    const char* digits;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"12", {12, 1200, 120, 121, 122, 123, 124, 125, 126, 127}},
      {"3", {3}},
      {"abc", {}},
      {"", {}},
      {"1234567890123456789012345", {}},
      {"１２", {}},  // full-width digits are not a number
  };
  for (const auto& c : cases) EXPECT_EQ(idsOf(findByDisplayIdPrefix(tasks, QString::fromUtf8(c.digits))), c.ids) << c.digits;
}

// "#" alone: the newest ten, equal times in list order.
TEST(DisplayIdLookup, HashAloneListsTheTenMostRecentlyUpdated) {
  std::vector<Task> tasks;
  const int updated[] = {5, 9, 1, 9, 12, 3, 7, 7, 2, 11, 4, 8, 6};
  for (int i = 0; i < 13; ++i) {
    tasks.push_back(testing::taskOf({{"uuid", "u" + std::to_string(i)}, {"display_id", i + 1},
                                     {"updated_at", 1741327509000 + updated[i]}}));
  }
  EXPECT_EQ(idsOf(mostRecentlyUpdated(tasks)), (std::vector<std::int64_t>{5, 10, 2, 4, 12, 7, 8, 13, 1, 11}));
  EXPECT_EQ(idsOf(mostRecentlyUpdated(tasks, 2)), (std::vector<std::int64_t>{5, 10}));
  EXPECT_TRUE(mostRecentlyUpdated({}).empty());
}

TEST(KeywordWords, TheWordBeforeTheCaretPicksKeywords) {
  auto keys = [](const QString& text, int cursor, bool composing = false) {
    QStringList out;
    for (const auto& k : matchKeywordCandidates(text, cursor, composing)) out << k.keyword;
    return out;
  };
  EXPECT_EQ(keys("o", 1), (QStringList{"OR", "OWNER:"}));
  EXPECT_EQ(keys("t", 1), (QStringList{"TAG:"}));
  EXPECT_EQ(keys("工作 an", 5), (QStringList{"AND"}));
  EXPECT_EQ(keys("o ", 2), QStringList{});
  EXPECT_EQ(keys("o", 1, true), QStringList{});
  EXPECT_EQ(keys("o", 5), QStringList{});
  EXPECT_EQ(capsuleTextColorOf(CapsuleType::or_).rgba(), 0xFFC62828u);
}

TEST(TagColours, SixHexDigitsOrTheAccentBlue) {
  struct Case {
    const char* text;
    QRgb color;
  } cases[] = {{"#00FF00", 0xFF00FF00}, {"00ff00", 0xFF00FF00}, {"#FFF", 0xFF1976D2},
               {"red", 0xFF1976D2},     {"", 0xFF1976D2},       {"#GG0000", 0xFF1976D2}};
  for (const auto& c : cases) EXPECT_EQ(parseTagColor(c.text), c.color) << c.text;
}

TEST(StandInField, FieldTokensFollowTheLastCapsuleBeforeTheCaret) {
  struct Case {
    const char* text;
    int cursor;
    std::optional<QString> query;
  } cases[] = {
      {"TAG: ", 5, QString()},         {"TAG: 工", 6, QString("工")},  {"TAG: 工作 OR x", 12, std::nullopt},
      {"a TAG:工作", 8, QString("工作")}, {"工作", 2, std::nullopt},       {"TAG: 工作", -1, std::nullopt},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    auto t = locateFieldToken(text, c.cursor, findCapsules(text), CapsuleType::tagField);
    ASSERT_EQ(t.has_value(), c.query.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(t->query, *c.query) << c.text;
    }
  }
}

TEST(CandidateRowLook, AnEmptyTitleReadsNoTitle) {
  TaskCandidateRow row(testing::taskOf({{"title", ""}}), {}, {}, nullptr);
  EXPECT_EQ(row.shownTitle(), "（无标题）");
}

// A shown bar's redraw is laid out at once: its panels never wait for a later turn of the event
// loop, during which the bar would draw as the bare field (a capture taken then missed them).
TEST(BarRedraw, AShownBarsPanelsShowAndTakeTheirRoomAtOnce) {
  testing::ManualTimers timers;
  TaskViewsContext context;
  context.timers = &timers;
  QWidget window;
  window.resize(420, 600);
  auto* column = new QVBoxLayout(&window);
  SuperSearchBarInputs in;
  in.showCreateButton = true;
  in.onCreateTask = [] {};
  auto* bar = new SuperSearchBar(in, context, lineEditCapsuleField, &window);
  column->addWidget(bar);
  column->addStretch();
  window.show();
  QApplication::processEvents();
  const int bare = bar->height();

  struct Step {
    const char* what;
    std::function<void()> redraw;
  } steps[] = {
      {"the host's query",
       [&] {
         in.query = QStringLiteral("火星基地 & 月球");
         bar->setInputs(in);
       }},
      {"a host rebuild", [&] { bar->setInputs(in); }},
      {"the focus leaving",
       [&] {
         bar->focusChanged(false);
         QCoreApplication::sendPostedEvents(bar, QEvent::MetaCall);
       }},
  };
  for (const auto& step : steps) {
    step.redraw();
    auto* create = bar->findChild<QPushButton*>("searchCreate");
    ASSERT_NE(create, nullptr) << step.what;
    EXPECT_TRUE(create->isVisible()) << step.what;
    EXPECT_EQ(create->text(), QStringLiteral("创建任务\"火星基地 && 月球\"")) << step.what;
    EXPECT_GE(bar->height(), bare + create->sizeHint().height()) << step.what;
  }
}

// The host's callbacks may rebuild the bar's inputs (replacing the very function that runs) or
// remove the bar; the pickers do both. A debounce of a removed bar never fires.
TEST(BarLifetime, AHostThatRebuildsOrRemovesTheBarInItsCallbackIsSafe) {
  testing::ManualTimers timers;
  TaskViewsContext context;
  context.timers = &timers;
  QWidget window;
  // Held by value in the callback, long enough to live on the heap as the pickers' captures do.
  const std::string label(64, 'x');
  std::vector<std::string> heard;
  SuperSearchBar* bar = nullptr;
  SuperSearchBarInputs in;
  in.onQueryChanged = [&, label](const QString& text) {
    SuperSearchBarInputs next = in;
    next.onQueryChanged = [&](const QString& t) { heard.push_back("rebuilt " + t.toStdString()); };
    bar->setInputs(next);
    heard.push_back(label.substr(0, 1) + " " + text.toStdString());
  };
  bar = new SuperSearchBar(in, context, lineEditCapsuleField, &window);
  bar->field()->setValue("5", 1);
  bar->inputChanged("5");
  timers.advance(SuperSearchBar::kDebounceMs);
  bar->inputChanged("56");
  timers.advance(SuperSearchBar::kDebounceMs);
  EXPECT_EQ(heard, (std::vector<std::string>{"x 5", "rebuilt 56"}));

  struct Case {
    const char* what;
    std::function<void(SuperSearchBar*)> act;
  } cases[] = {
      {"submit", [](SuperSearchBar* b) { b->submitted("7"); }},
      {"debounce",
       [&](SuperSearchBar* b) {
         b->inputChanged("7");
         timers.advance(SuperSearchBar::kDebounceMs);
       }},
      {"clear", [](SuperSearchBar* b) { b->clearInput(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QPointer<SuperSearchBar> gone;
    SuperSearchBarInputs closing;
    closing.onQueryChanged = [&](const QString&) { delete gone.data(); };
    gone = new SuperSearchBar(closing, context, lineEditCapsuleField, &window);
    c.act(gone);
    EXPECT_TRUE(gone.isNull());
  }

  // Removed while a keystroke waits: nothing is heard.
  heard.clear();
  bar->inputChanged("8");
  delete bar;
  timers.advance(SuperSearchBar::kDebounceMs);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(timers.pending(), 0u);
}

class StaleTagTest : public testing::FacadeFixture {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    people = std::make_unique<TagFacade>(*core);
    context.people = people.get();
    context.timers = &timers;
  }
  std::unique_ptr<TagFacade> people;
  TaskViewsContext context;
};

TEST_F(StaleTagTest, AnOlderTagReplyIsDroppedAndTheNewerApplied) {
  QWidget window;
  window.resize(420, 600);
  auto* bar = new SuperSearchBar({}, context, lineEditCapsuleField, &window);
  bar->setGeometry(window.rect());
  window.show();
  script("Tag.Search", {{"reply", {{"data", {{{"name", "旧"}, {"color", "#FF0000"}, {"task_count", 1}}}}}}, {"gate", "slow"}});
  bar->field()->setValue("TAG: 工", 6);
  bar->inputChanged(bar->field()->text());
  timers.advance(200);
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Tag.Search") == 1; }));
  script("Tag.Search", {{"reply", {{"data", {{{"name", "工作"}, {"color", "#00FF00"}, {"task_count", 3}}}}}}});
  bar->field()->setValue("TAG: 工作", 7);
  bar->inputChanged(bar->field()->text());
  timers.advance(200);
  // The worker holds the first request; the second waits behind it, then both answer in order.
  FakeCore_OpenGate("slow");
  ASSERT_TRUE(testing::waitUntil([&] { return !bar->tagSuggestions().empty(); }));
  EXPECT_TRUE(logged("tagSuggest dropped stale query=工 current=工作"));
  EXPECT_EQ(bar->tagSuggestions()[0].name, "工作");
  EXPECT_EQ(calls("Tag.Search"), 2);
}

// The bar over the editor's field: typed keywords come out as capsules in capitals, the tag
// value follows the caret, a picked tag replaces it, and the clear mark clears through the bar.
TEST_F(StaleTagTest, TheEditorsFieldMakesCapsulesAndTakesThePickedTag) {
  QWidget window;
  window.resize(420, 600);
  int cleared = 0;
  SuperSearchBarInputs in;
  in.onCleared = [&] { ++cleared; };
  auto* bar = new SuperSearchBar(in, context, editorCapsuleField, &window);
  bar->setGeometry(window.rect());
  window.show();
  auto* edit = bar->findChild<QPlainTextEdit*>("capsuleTextEdit");
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(bar->field()->fieldHasFocus());
  script("Tag.Search", {{"reply", {{"data", {{{"name", "工作"}, {"color", "#00FF00"}, {"task_count", 3}}}}}}});
  QTest::keyClicks(edit, "a and tag: w");
  EXPECT_EQ(bar->field()->text(), "a AND TAG: w");
  EXPECT_EQ(bar->field()->capsuleCount(), 2);
  EXPECT_EQ(bar->field()->locateFieldToken(CapsuleType::tagField)->query, "w");
  timers.advance(200);
  ASSERT_TRUE(testing::waitUntil([&] { return !bar->tagSuggestions().empty(); }));
  EXPECT_TRUE(bar->showTags());
  bar->selectTag(bar->tagSuggestions()[0]);
  EXPECT_EQ(bar->field()->text(), "a AND TAG: 工作");
  EXPECT_EQ(edit->toPlainText(), "a AND TAG: 工作");
  EXPECT_EQ(bar->field()->cursor(), bar->field()->text().size());

  QTest::mouseClick(bar->findChild<QToolButton*>("capsuleClear"), Qt::LeftButton);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(edit->toPlainText(), "");
  EXPECT_EQ(bar->field()->capsuleCount(), 0);
}

}  // namespace vostrel::app::bar_test
