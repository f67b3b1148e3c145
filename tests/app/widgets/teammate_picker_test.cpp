/*
 * Opens the teammate picker over lists that load, fail or run to thousands, and follows what
 * typing, Enter and the buttons do to the callbacks and the returned uuid. Creating a teammate
 * passes through createTeammate, then the list is invalidated and the new member is picked. Two
 * helpers that work without the sheet are covered as well: saving a profile with its checks, and
 * opening a member from a reference. The last two tests measure real geometry, mapping cards into
 * the scroll viewport to see which are built and whether they are seen whole.
 */
#include "app/widgets/teammate_picker.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <fmt/format.h>

#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/widgets/virtual_flow.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

Teammate mate(const char* uuid, const char* nick, int tasks = 0, double points = 0, const char* email = "") {
  return Teammate::fromJson({{"uuid", uuid}, {"nickname", nick}, {"email", email}, {"task_count", tasks},
                             {"workload_points", points}, {"created_at", 1740787200000},
                             {"updated_at", 1740787200000}});
}

class TeammatePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 800);
    window.show();
    SnackBarHost::setTimers(&timers);
  }
  // The snack bar's timers are set for the whole process, so the pointer has to be cleared before
  // this fixture's timers are destroyed.
  void TearDown() override { SnackBarHost::setTimers(nullptr); }
  TeammatePickerSheet* open(AsyncProvider<std::vector<Teammate>>& list) {
    TeammatePickerOptions o;
    o.teammates = &list;
    o.onSelected = [this](const Teammate& t) { picked.push_back(t.uuid()); };
    o.createTeammate = [this](const std::string& name) {
      created.push_back(name);
      return Future<Teammate>::done(mate("new", name.c_str()));
    };
    o.invalidateTeammates = [this] { ++invalidated; };
    o.timers = &timers;
    result = TeammatePickerSheet::show(&window, o);
    // Clears away sheets that are only marked for deletion, so the search by name finds the one
    // just opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChild<TeammatePickerSheet*>("teammatePicker");
  }
  // Returns the first widget of that name that is not itself hidden, so null means either missing
  // or hidden. Deferred deletes are flushed first, because a replaced widget would otherwise still
  // be found.
  QWidget* find(const char* name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : window.findChildren<QWidget*>(name)) {
      if (!w->isHidden()) return w;
    }
    return nullptr;
  }

  testing::ManualTimers timers;
  QWidget window;
  std::vector<std::string> picked, created;
  int invalidated = 0;
  Future<std::optional<std::string>> result;
  AsyncProvider<std::vector<Teammate>> team{[] {
    return Future<std::vector<Teammate>>::done(
        std::vector<Teammate>{mate("a", "Alice", 2, 1.0), mate("b", "小白", 0, 0), mate("c", "老陈", 3, 4.5)});
  }};
};

TEST_F(TeammatePickerTest, AnExactMatchHidesCreateAndEnterPicksIt) {
  EXPECT_EQ(teammateLoadText(mate("x", "x", 2, 1.0)), QStringLiteral("2 · 1.0"));
  EXPECT_EQ(teammateLoadText(mate("x", "x", 3, 4.5)), QStringLiteral("3 · 4.5"));
  // No tasks reads as unassigned even when points are present; otherwise points are printed with
  // one decimal, so 1.0 keeps its zero.
  EXPECT_EQ(teammateLoadText(mate("x", "x", 0, 2.0)), QStringLiteral("未分配"));

  auto* sheet = open(team);
  EXPECT_NE(find("teammate_cell_a"), nullptr);
  // Matching ignores case and surrounding spaces, so " alice " counts as an exact match for Alice
  // and nothing is offered for creation.
  sheet->input()->setText(QStringLiteral(" alice "));
  EXPECT_EQ(find("teammate_create_capsule"), nullptr);
  QTest::keyClick(sheet->input(), Qt::Key_Return);
  EXPECT_EQ(picked, std::vector<std::string>{"a"});
  EXPECT_TRUE(created.empty());
  EXPECT_TRUE(sheet->input()->text().isEmpty());

  sheet->input()->setText(QStringLiteral("小王 "));
  auto* create = qobject_cast<QPushButton*>(find("teammate_create_capsule"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->text(), QStringLiteral("+ 创建「小王」"));
  create->click();
  EXPECT_EQ(created, std::vector<std::string>{"小王"});
  // The list is invalidated once, so that it is loaded again with the new member, who is picked
  // without a second click.
  EXPECT_EQ(invalidated, 1);
  EXPECT_EQ(picked.back(), "new");
  qobject_cast<QPushButton*>(find("teammateDone"))->click();
  ASSERT_TRUE(result.ready());
  // The sheet returns the latest pick, "new", although "a" was picked before it.
  EXPECT_EQ(*result.result(), std::optional<std::string>("new"));
}

TEST_F(TeammatePickerTest, EnterWhileTheListFailedCreates) {
  AsyncProvider<std::vector<Teammate>> failing{
      [] { return Future<std::vector<Teammate>>::done(fail(CoreError::plain("offline"))); }};
  auto* sheet = open(failing);
  auto* error = qobject_cast<QLabel*>(find("teammatesError"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), QStringLiteral("加载失败: 网络连接失败，请检查网络后重试"));
  // With no list loaded there is nothing to match against, so Enter creates the name as typed.
  sheet->input()->setText(QStringLiteral("Alice"));
  QTest::keyClick(sheet->input(), Qt::Key_Return);
  EXPECT_EQ(created, std::vector<std::string>{"Alice"});
}

TEST_F(TeammatePickerTest, ProfileChecksRunInOrder) {
  const std::vector<Teammate> all{mate("a", "Alice", 0, 0, "a@x.cn"), mate("b", "Bob", 0, 0, "b@x.cn")};
  struct Case {
    const char* name;
    TeammateProfile profile;
    std::optional<std::string> answer;
  };
  // Twenty characters that take three bytes each in UTF-8. The 60 bytes must pass and one more
  // character must fail, which shows that the limit counts characters and not bytes.
  const QString twenty(20, QChar(0x4E00));
  const Case cases[] = {
      {"blank name", {"a", "", "  ", ""}, "请输入名字"},
      {"21 characters", {"a", "", (twenty + QChar(0x4E00)).toStdString(), ""}, "名字最多 20 个字符"},
      {"20 characters", {"a", "", twenty.toStdString(), ""}, std::nullopt},
      {"bad e-mail", {"a", "nope", "Alice", ""}, "邮箱格式不正确"},
      {"another's e-mail", {"a", " b@x.cn ", "Alice", ""}, "该邮箱已被「Bob」使用"},
      {"own e-mail", {"a", "a@x.cn", "Alice", ""}, std::nullopt},
      {"bad phone", {"a", "", "Alice", "abc"}, "电话格式不正确"},
  };
  for (const Case& c : cases) {
    std::optional<TeammateProfile> sent;
    auto answer = saveTeammateProfile(c.profile, all, [&](const TeammateProfile& p) {
      sent = p;
      return Future<Teammate>::done(mate("a", "Alice"));
    });
    ASSERT_TRUE(answer.ready()) << c.name;
    EXPECT_EQ(*answer.result(), c.answer) << c.name;
    // The profile is sent exactly when no check has an objection; a refused one must never reach
    // the save callback.
    EXPECT_EQ(sent.has_value(), !c.answer.has_value()) << c.name;
  }
}

TEST_F(TeammatePickerTest, MemberRefOpensTheMemberOrSaysItIsGone) {
  std::vector<std::string> opened;
  auto fetch = [] { return Future<std::vector<Teammate>>::done(std::vector<Teammate>{mate("a", "Alice")}); };
  auto launch = [&](QWidget*, const Teammate& t) {
    opened.push_back(t.uuid());
    return Future<Unit>::done(ok());
  };
  (void)openMemberRef(&window, "a", fetch, launch);
  EXPECT_EQ(opened, std::vector<std::string>{"a"});
  (void)openMemberRef(&window, "zz", fetch, launch);
  EXPECT_EQ(SnackBarHost::of(&window).current()->text(), QStringLiteral("成员不存在"));
  // Moves the clock on past the first notice, so that current() below is the new one.
  timers.advance(4000);
  (void)openMemberRef(&window, "a", [] { return Future<std::vector<Teammate>>::done(fail(CoreError::plain("x"))); },
                      launch);
  // A list that fails to load gets its own message, distinct from the one for a member who is not
  // in it.
  EXPECT_EQ(SnackBarHost::of(&window).current()->text(), QStringLiteral("成员加载失败"));
}

// Thousands of teammates: cards exist only for the rows in view, the last card scrolls into
// full view above the sheet's bottom, and no card reaches the scroll bar.
TEST_F(TeammatePickerTest, CardsAreMadeForTheViewAndTheLastOneShowsWhole) {
  std::vector<Teammate> many;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = fmt::format("m{}", i);
    many.push_back(mate(id.c_str(), (fmt::format("成员{}", i)).c_str(), i % 3, 0.5));
  }
  // The lambda holds its own copy of the list, so the provider does not depend on the local vector
  // when it loads.
  AsyncProvider<std::vector<Teammate>> list{[many] { return Future<std::vector<Teammate>>::done(many); }};
  auto* sheet = open(list);
  QCoreApplication::processEvents();
  auto* scroll = sheet->findChild<QScrollArea*>("teammateScroll");
  auto* grid = sheet->findChild<VirtualFlow*>("teammateAllGrid");
  ASSERT_NE(scroll, nullptr);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->count(), 3000);
  const auto cards = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    // Counts cards by name prefix and leaves hidden ones out. The flush above it matters because
    // cards scrolled away may still be awaiting deletion.
    for (QWidget* w : sheet->findChildren<QWidget*>()) n += w->objectName().startsWith("teammate_cell_") && !w->isHidden();
    return n;
  };
  EXPECT_GT(cards(), 0);
  EXPECT_LT(cards(), 60);

  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_LT(cards(), 60);
  ASSERT_FALSE(grid->shown().empty());
  // shown() is ordered by index, so its last entry is the highest card built, here the last of
  // 3000.
  const auto& [index, last] = *grid->shown().rbegin();
  EXPECT_EQ(index, 2999);
  // Card positions are relative to their own parent; mapping them to the viewport makes them
  // comparable with what is on screen.
  const QRect inView(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << inView.y() << "+" << inView.height() << " in "
                                                             << scroll->viewport()->height();
  for (const auto& [i, card] : grid->shown()) {
    const QRect r(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
    // QRect::right() is the last column inside the rectangle, so a card filling the viewport would
    // end at width − 1. The further 4 pixels are the gap kept before the scroll bar.
    EXPECT_LE(r.right(), scroll->viewport()->width() - 1 - 4) << "card " << i << " runs into the scroll bar";
  }

  // Typing filters the same grid, which again holds only what is in view.
  sheet->input()->setText(QStringLiteral("成员29"));
  // The matches are 29, 290 to 299 and 2900 to 2999: 1 + 10 + 100 = 111.
  EXPECT_EQ(grid->count(), 111);
  EXPECT_LT(cards(), 60);
}

// The sheet ends below a whole row of cards: at several window heights and list lengths every card
// the list shows before scrolling is seen whole, and the sheet gives up less than a row of its share.
TEST_F(TeammatePickerTest, TheSheetEndsBelowAWholeRowOfCards) {
  struct Case {
    int windowHeight;
    int members;
  };
  const Case cases[] = {{700, 5}, {760, 5}, {800, 9}, {900, 9}, {760, 40}, {1000, 40}, {800, 2}};
  for (const Case& c : cases) {
    const std::string where = fmt::format("{} members at {} px", c.members, c.windowHeight);
    std::vector<Teammate> members;
    for (int i = 0; i < c.members; ++i) {
      members.push_back(mate(fmt::format("m{}", i).c_str(), fmt::format("成员{}", i).c_str(), i % 3, 0.5));
    }
    // Declared before the host window, so that the host and the sheet inside it are destroyed
    // first, while the provider they use still exists.
    AsyncProvider<std::vector<Teammate>> list{[members] { return Future<std::vector<Teammate>>::done(members); }};
    QWidget host;
    host.resize(400, c.windowHeight);
    host.show();
    TeammatePickerOptions o;
    o.teammates = &list;
    o.timers = &timers;
    (void)TeammatePickerSheet::show(&host, o);
    auto* sheet = host.findChild<TeammatePickerSheet*>("teammatePicker");
    ASSERT_NE(sheet, nullptr) << where;
    // Sizing the sheet to its rows can post further layout events, so a single pass may not reach
    // the final height.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* scroll = sheet->findChild<QScrollArea*>("teammateScroll");
    const QRect view = scroll->viewport()->rect();
    int seen = 0;
    for (const char* name : {"teammateRecentGrid", "teammateAllGrid"}) {
      for (const auto& [i, card] : sheet->findChild<VirtualFlow*>(name)->shown()) {
        const QRect r(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
        // Cards built outside the view are skipped. One that merely touches it is kept, and fails
        // the check below if part of it is cut off.
        if (card->isHidden() || !r.intersects(view)) continue;
        ++seen;
        EXPECT_TRUE(view.contains(r)) << where << ": card " << i << " at " << r.y() << "+" << r.height() << " in "
                                      << view.height();
      }
    }
    // Without this the loop could pass by finding no cards at all.
    EXPECT_GT(seen, 0) << where;
    const int share = static_cast<int>(c.windowHeight * 0.6);
    EXPECT_LE(sheet->parentWidget()->height(), share) << where;
    // A window of 1000 gives a share of 600, so the sheet must be taller than 540 and at most 600:
    // it may shrink to end at a row, but by less than 60.
    EXPECT_GT(sheet->parentWidget()->height(), share - (52 + 8)) << where;
    Sheet::of(sheet)->close();
  }
}

}  // namespace
}  // namespace vostrel::app
