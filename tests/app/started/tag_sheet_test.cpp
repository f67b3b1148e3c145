// The tag and emoji sheet on the real core: tags are searched, created and fetched by it, and
// renames and deletions go through it. A counting layer over the real calls shows what was sent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <fmt/format.h>

#include "app/core_bridge/tag_facade.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::tag_sheet_test {

using testing::StartedCore;

// Builds a Tag from JSON without a core call, so it exists only in the test. Every stub shares one
// colour and one pair of timestamps, so tests tell stubs apart by name or uuid.
Tag stub(const std::string& uuid, const std::string& name, std::int64_t id = 0) {
  return Tag::fromJson({{"id", id}, {"uuid", uuid}, {"name", name}, {"color", "#388E3C"}, {"task_count", 0},
                        {"updated_at", 1740787200000}, {"created_at", 1740787200000}});
}

std::vector<std::string> namesOf(const std::vector<Tag>& tags) {
  std::vector<std::string> out;
  for (const Tag& t : tags) out.push_back(t.name());
  return out;
}

// Each test gets its own window, manual timers and lists, but the core behind the facade is shared
// by the whole program. Tags made by one test are still in the database for the next, so no test
// may assume that it starts empty.
class TagSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(420, 900);
    window.show();
    SnackBarHost::setTimers(&timers);
    // The wrappers below capture this copy by value. Calling through api instead would make each
    // wrapper call itself once it is installed.
    TagSheetApi real = TagSheetApi::of(facade, nullptr);
    api = real;
    // Notes the query, then passes it on. While holdSearches is set the real search still starts
    // at once, but the sheet gets the future of a separate promise, which completes only when the
    // test calls release() on the matching entry of held. This lets a test choose the order in
    // which answers arrive.
    api.search = [this, real](const TraceContext& ctx, const std::string& q) {
      searches.push_back(q);
      if (!holdSearches) return real.search(ctx, q);
      Promise<std::vector<TagMatch>> later;
      held.push_back({later, real.search(ctx, q)});
      return later.future();
    };
    // The attempt is noted as "name colour" even when it is made to fail. The failing branch
    // answers with a finished future and never reaches the core, so no tag is left behind.
    api.create = [this, real](const TraceContext& ctx, const std::string& name, const std::string& color) {
      creates.push_back(name + " " + color);
      if (failCreate) return Future<Tag>::done(fail(CoreError::plain("disk full")));
      return real.create(ctx, name, color);
    };
    api.getByName = [this, real](const TraceContext& ctx, const std::string& name) {
      fetches.push_back(name);
      return real.getByName(ctx, name);
    };
  }
  // The snack bar host was given a pointer to this fixture's timers, so it is cleared before they
  // are destroyed with the fixture.
  void TearDown() override { SnackBarHost::setTimers(nullptr); }

  // Overwrites the calls, lists, callbacks and timers in the options; the rest, such as the
  // initial tags or taskUuids, stays as the test set it. A list passed in replaces only what the
  // sheet reads: invalidateTags still reloads the fixture's own allTags. The sheet is looked up by
  // object name, so an earlier one must be gone before the next is opened.
  TagEmojiPickerSheet* open(TagEmojiPickerOptions o, AsyncProvider<std::vector<Tag>>* list = nullptr) {
    o.api = api;
    o.allTags = list ? list : &allTags;
    o.recentTags = &recent;
    o.invalidateTags = [this] {
      ++invalidated;
      allTags.invalidate();
    };
    o.onConfirm = [this](const std::vector<Tag>& tags, const std::vector<std::string>& emojis) {
      confirmed.push_back({tags, emojis});
    };
    o.timers = &timers;
    // Replaced on every open(), so closed speaks only for the sheet opened last.
    closed = TagEmojiPickerSheet::show(&window, std::move(o));
    settle();
    return window.findChild<TagEmojiPickerSheet*>("tagEmojiSheet");
  }
  // Runs due timers, then posted events, then deferred deletions, which processEvents() does not
  // deliver by itself when no event loop is running. Each step can queue work for another, hence
  // three rounds. Answers still on their way from the core are not waited for; tests poll for
  // those with waitUntil().
  void settle() {
    for (int i = 0; i < 3; ++i) {
      timers.advance(0);
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Moving the manual clock by 200 is enough for the sheet to send its search: the stale-answer
  // test counts one search per call with no settle() in between.
  void type(TagEmojiPickerSheet* sheet, const QString& text) {
    sheet->input()->setText(text);
    timers.advance(200);
  }
  // Deletes what is due first, so that a replaced widget is not found in place of its successor.
  // isHidden() is true only for a widget hidden itself: one inside a hidden parent is still
  // returned, so tests that care about real visibility also ask isVisible().
  QWidget* find(const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : window.findChildren<QWidget*>(name)) {
      if (!w->isHidden()) return w;
    }
    return nullptr;
  }
  QString snack() {
    QLabel* bar = SnackBarHost::of(&window).current();
    return bar ? bar->text() : QString();
  }
  // Creates the tag in the core through the facade, not through api, so it does not show up in
  // creates. A failure throws and ends the test.
  Tag made(const std::string& name) {
    return StartedCore::value(facade.createTag(TraceContext::create(), name, "#1976D2"));
  }
  // Settles after the answer has come, so the widgets already reflect it when the caller looks at
  // them.
  template <class T>
  T wait(Future<T> f) {
    auto r = StartedCore::wait(std::move(f));
    EXPECT_TRUE(r) << r.error().text();
    settle();
    return *r;
  }

  struct Held {
    Promise<std::vector<TagMatch>> later;
    Future<std::vector<TagMatch>> real;
    // Blocks until the core has answered, then passes that answer on, success or failure. The
    // sheet shows its reaction after the next settle().
    void release() {
      auto r = StartedCore::wait(real);
      later.settle(r);
    }
  };
  // One entry per call of onConfirm, so an empty list means the sheet handed nothing back.
  struct Confirmed {
    std::vector<Tag> tags;
    std::vector<std::string> emojis;
  };

  testing::ManualTimers timers;
  QWidget window;
  TagFacade facade{StartedCore::get()};
  TagSheetApi api;
  // Both lists ask the facade directly, so loading them adds nothing to searches, creates or
  // fetches.
  AsyncProvider<std::vector<Tag>> allTags{[this] { return facade.getTags(TraceContext::create()); }};
  AsyncProvider<std::vector<Tag>> recent{[this] { return facade.listRecentTags(TraceContext::create()); }};
  std::vector<std::string> searches, creates, fetches;
  std::vector<Held> held;
  bool holdSearches = false;
  bool failCreate = false;
  int invalidated = 0;
  std::vector<Confirmed> confirmed;
  Future<Unit> closed;
};

TEST(TagSheetRules, NamesAreCutWithoutSplittingAPairAndRecentEmojisPutTheTasksFirst) {
  const QString forty = QString(40, QChar('a'));
  // The emoji takes two UTF-16 units, here the 30th and 31st. A plain cut at 30 would keep half of
  // it, so the expected name stops at 29.
  const QString pairAt29 = QString(29, QChar('b')) + QString::fromUtf8("😀") + "cc";
  struct Cut {
    QString in;
    QString out;
  } cuts[] = {{forty, QString(30, QChar('a'))},
              {pairAt29, QString(29, QChar('b'))},
              {QString::fromUtf8("工作"), QString::fromUtf8("工作")}};
  for (const Cut& c : cuts) EXPECT_EQ(cutTagName(c.in), c.out) << c.in.toStdString();

  std::vector<std::string> forty_;
  for (int i = 0; i < 40; ++i) forty_.push_back(fmt::format("e{}", i));
  std::vector<std::string> twelve(forty_.begin(), forty_.begin() + 12);
  // In the first row the task's X and B lead, then A and C follow and the second B is dropped. In
  // the second, 40 answered emojis are cut to 32. In the third, two answers give a limit of 8,
  // which the first 8 of the task's 12 fill, leaving no room for y and z.
  struct Recent {
    std::vector<std::string> answered, current;
    std::vector<std::string> row;
  } rows[] = {
      {{"A", "B", "C"}, {"X", "B"}, {"X", "B", "A", "C"}},
      {forty_, {}, std::vector<std::string>(forty_.begin(), forty_.begin() + 32)},
      {{"y", "z"}, twelve, std::vector<std::string>(twelve.begin(), twelve.begin() + 8)},
  };
  for (const Recent& r : rows) {
    EXPECT_EQ(buildRecentEmojis(r.answered, r.current, recentEmojiLimit(r.answered.size())), r.row);
  }
  EXPECT_EQ(gridEmojis().size(), 40u);
  // Emojis are compared as strings, so the variation selector U+FE0F counts: the same sign without
  // it would not match a choice stored with it.
  EXPECT_EQ(gridEmojis()[7], "0\uFE0F\u20E3");
  EXPECT_EQ(gridEmojis()[27], "❤\uFE0F");
}

TEST_F(TagSheetTest, ATypedNameOfAnExistingTagInOtherCaseIsChosenWithoutACoreCall) {
  // Made before the sheet opens, so that the all-tags list it loads can already contain the tag.
  const Tag work = made("work");
  auto* sheet = open({.initialTab = 1});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->tabCount(), 2);
  EXPECT_EQ(sheet->currentTab(), 1);
  // Differs from the stored name in case and by a trailing space; both must be ignored for the tag
  // to be recognised.
  type(sheet, "Work ");
  settle();
  EXPECT_EQ(find("tag_create_capsule"), nullptr);
  // Enter was never pressed: finish() itself has to turn the text still in the field into a chosen
  // tag.
  wait(sheet->finish());
  EXPECT_TRUE(creates.empty());
  EXPECT_TRUE(fetches.empty());
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(namesOf(confirmed[0].tags), std::vector<std::string>{"work"});
  EXPECT_EQ(confirmed[0].tags[0].uuid(), work.uuid());
  EXPECT_TRUE(closed.ready());
}

TEST_F(TagSheetTest, AFortyCharacterNameCreatesItsFirstThirtyAndListsItAtOnce) {
  const std::string name(40, 'q');
  auto* sheet = open({.initialTab = 1});
  type(sheet, QString::fromStdString(name));
  settle();
  EXPECT_NE(find("tag_create_capsule"), nullptr);
  // Enter chooses it and keeps the sheet open, listing it before the list reloads.
  QTest::keyClick(sheet->input(), Qt::Key_Return);
  // The create runs on the real core, so its answer comes some time later; each poll settles to
  // let it reach the sheet.
  ASSERT_TRUE(testing::waitUntil([&] { settle(); return !sheet->selectedTags().empty(); }, 10000));
  const Tag created = sheet->selectedTags().back();
  EXPECT_EQ(created.name(), std::string(30, 'q'));
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(invalidated, 1);
  EXPECT_TRUE(sheet->input()->text().isEmpty());
  EXPECT_NE(find(QStringLiteral("tag_chip_%1").arg(QString::fromStdString(created.uuid()))), nullptr);
  // Asks the core by the shortened name: the same uuid shows that the cut name is what was stored,
  // not just what is displayed.
  EXPECT_EQ(StartedCore::value(facade.getTagByName(TraceContext::create(), std::string(30, 'q'))).uuid(),
            created.uuid());

  // Typed again: "标签已存在", nothing changes, and "完成" goes on.
  type(sheet, QString::fromStdString(std::string(30, 'q')));
  wait(sheet->confirmTag(std::nullopt));
  EXPECT_EQ(snack(), QStringLiteral("标签已存在"));
  EXPECT_EQ(sheet->selectedTags().size(), 1u);
  wait(sheet->finish());
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(namesOf(confirmed[0].tags), std::vector<std::string>{std::string(30, 'q')});
}

TEST_F(TagSheetTest, ANewTagTakesThePaletteColourOfTheMergedListsLength) {
  std::vector<Tag> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(stub(fmt::format("p{}", i), fmt::format("palette{}", i)));
  // This list always answers with the same twelve tags, so the thirteenth in mergedTags() can only
  // come from the sheet adding its new tag itself. With the length going from 12 to 13, the next
  // colour moves from #F57C00 to #7B1FA2.
  AsyncProvider<std::vector<Tag>> fixed{[twelve] { return Future<std::vector<Tag>>::done(twelve); }};
  auto* sheet = open({.initialTab = 1}, &fixed);
  EXPECT_EQ(sheet->newTagColor(), "#F57C00");
  type(sheet, "调色板");
  const bool chosen = wait(sheet->confirmTag(std::nullopt));
  EXPECT_TRUE(chosen);
  ASSERT_EQ(sheet->selectedTags().size(), 1u);
  EXPECT_EQ(sheet->selectedTags()[0].color(), "#F57C00");
  EXPECT_EQ(sheet->mergedTags().size(), 13u);
  EXPECT_EQ(sheet->newTagColor(), "#7B1FA2");
}

TEST_F(TagSheetTest, AStaleSearchAnswerIsDroppedAndAMatchIsFetchedByName) {
  made("abacus");
  made("abcd");
  holdSearches = true;
  auto* sheet = open({.initialTab = 1});
  type(sheet, "ab");
  type(sheet, "abc");
  ASSERT_EQ(searches, (std::vector<std::string>{"ab", "abc"}));
  // The answer for "ab" arrives while the field already holds "abc", so it must leave the matches
  // empty.
  held[0].release();
  settle();
  EXPECT_TRUE(sheet->tagMatches().empty());
  held[1].release();
  settle();
  ASSERT_FALSE(sheet->tagMatches().empty());
  EXPECT_EQ(sheet->tagMatches()[0].name, "abcd");
  EXPECT_NE(find("tag_match_0"), nullptr);

  // The all-tags list does not know it yet: the match is fetched by its name.
  sheet->cancel();
  // Lets the cancelled sheet be deleted; otherwise open() could find it by name instead of the new
  // one.
  settle();
  AsyncProvider<std::vector<Tag>> empty{[] { return Future<std::vector<Tag>>::done(std::vector<Tag>{}); }};
  auto* other = open({.initialTab = 1}, &empty);
  holdSearches = false;
  type(other, "abcd");
  settle();
  ASSERT_TRUE(testing::waitUntil([&] { settle(); return !other->tagMatches().empty(); }, 10000));
  wait(other->confirmMatch(other->tagMatches()[0]));
  EXPECT_EQ(fetches, std::vector<std::string>{"abcd"});
  EXPECT_TRUE(creates.empty());
  EXPECT_EQ(namesOf(other->selectedTags()), std::vector<std::string>{"abcd"});
}

TEST_F(TagSheetTest, AFailedCreateKeepsTheSheetOpenWithTheTypedText) {
  failCreate = true;
  auto* sheet = open({.initialTab = 1});
  type(sheet, "不存在的标签");
  // wait() expects success here too: a failed create is reported in the snack bar, not as a
  // failure of finish().
  wait(sheet->finish());
  EXPECT_EQ(snack(), QStringLiteral("标签添加失败: 磁盘空间不足，请清理后重试"));
  EXPECT_EQ(sheet->input()->text(), QStringLiteral("不存在的标签"));
  EXPECT_FALSE(closed.ready());
  EXPECT_TRUE(confirmed.empty());
  sheet->cancel();
  settle();
  // Cancelling completes the future of show() as well, so only onConfirm tells a confirmed sheet
  // from a cancelled one.
  EXPECT_TRUE(closed.ready());
  EXPECT_TRUE(confirmed.empty());
}

TEST_F(TagSheetTest, DoneHandsBackOnlyRealChangesAndTheBatchUnionWithoutARemovedTag) {
  const Tag a = stub("u-a", "甲"), b = stub("u-b", "乙");
  // No change: an emoji removed and chosen again counts as none.
  auto* sheet = open({.initialTags = {a}, .initialEmojis = {"🔥", "⭐"}});
  EXPECT_EQ(sheet->currentTab(), 0);
  sheet->toggleEmoji("🔥");
  sheet->toggleEmoji("🔥");
  EXPECT_EQ(sheet->selectedEmojis(), (std::vector<std::string>{"⭐", "🔥"}));
  // The order is now ⭐, 🔥 instead of 🔥, ⭐, so the comparison with the initial emojis must not
  // depend on order.
  EXPECT_FALSE(sheet->hasChanges());
  wait(sheet->finish());
  EXPECT_TRUE(confirmed.empty());
  EXPECT_TRUE(closed.ready());

  // Giving taskUuids puts the sheet in batch mode. The initial tags stand for the union over both
  // tasks, and taking 甲 away must leave just 乙 in the answer.
  auto* batch = open({.taskUuids = std::vector<std::string>{"t1", "t2"}, .initialTags = {a, b}, .initialTab = 1});
  EXPECT_EQ(static_cast<QLabel*>(find("tagSheetTitle"))->text(), QStringLiteral("批量编辑"));
  batch->toggleTag(a);
  wait(batch->finish());
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(namesOf(confirmed[0].tags), std::vector<std::string>{"乙"});
}

TEST_F(TagSheetTest, TeammateModeHasOneTagTabAndLoadsNoEmojis) {
  // Asks for tab 1, which does not exist in this mode; the sheet has to fall back to tab 0.
  auto* sheet = open({.entityType = kTagSheetTeammate, .initialTab = 1});
  EXPECT_EQ(sheet->tabCount(), 1);
  EXPECT_EQ(sheet->currentTab(), 0);
  auto* tabs = window.findChild<QTabBar*>("tagSheetTabs");
  ASSERT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("标签"));
  EXPECT_EQ(static_cast<QLabel*>(find("tagSheetTitle"))->text(), QStringLiteral("编辑标签"));
  EXPECT_TRUE(sheet->recentEmojis().empty());
  EXPECT_EQ(find("emoji_grid"), nullptr);
}

TEST_F(TagSheetTest, TheRecentRowShowsTheTasksEmojisFirstThenTheCoresAndTheGridSharesTheChoice) {
  StartedCore::value(facade.recordEmojiUsage(TraceContext::create(), {"🚀"}));
  auto* sheet = open({.initialEmojis = {"❤\uFE0F", "🐛"}});
  // Two emojis are the task's own, so a row longer than two means that the core's answer has
  // arrived.
  ASSERT_TRUE(testing::waitUntil([&] { settle(); return sheet->recentEmojis().size() > 2; }, 10000));
  const auto& row = sheet->recentEmojis();
  EXPECT_EQ(row[0], "❤\uFE0F");
  EXPECT_EQ(row[1], "🐛");
  EXPECT_NE(std::find(row.begin(), row.end(), "🚀"), row.end());

  // ❤️ is chosen in the grid and in the recent row alike; unchoosing it keeps it in the row.
  EXPECT_TRUE(static_cast<QWidget*>(find("emoji_grid_27")) != nullptr);
  sheet->toggleEmoji("❤\uFE0F");
  EXPECT_EQ(sheet->selectedEmojis(), std::vector<std::string>{"🐛"});
  EXPECT_EQ(sheet->recentEmojis()[0], "❤\uFE0F");
  EXPECT_NE(find("emoji_recent_1"), nullptr);
}

TEST_F(TagSheetTest, RenamesAreCheckedAgainstOtherTagsAndDeletesLeaveTheChoice) {
  const Tag mine = made("Renamable"), other = made("Taken");
  auto* sheet = open({.initialTags = {mine}, .initialTab = 1});
  ASSERT_TRUE(testing::waitUntil([&] { settle(); return allTags.peek().hasValue(); }, 10000));
  // The cases run in order on one tag, and only the last changes it. 31 characters are one over
  // the limit. " taken " is trimmed and matched regardless of case, while the message quotes the
  // stored "Taken". "renamable" differs from the tag's own name in case alone and passes, because
  // a tag does not clash with itself.
  struct Case {
    std::string name;
    std::optional<std::string> answer;
  } cases[] = {
      {"  ", "请输入标签名"},
      {std::string(31, 'x'), "名字最多 30 个字符"},
      {" taken ", "标签「Taken」已存在"},
      {"renamable", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wait(sheet->saveTag(mine, "#C62828", c.name)), c.answer) << c.name;
  }
  ASSERT_EQ(sheet->selectedTags().size(), 1u);
  EXPECT_EQ(sheet->selectedTags()[0].name(), "renamable");
  EXPECT_EQ(sheet->selectedTags()[0].color(), "#C62828");

  // saveTag() and deleteTag() answer with the text to show, so an empty optional means success.
  EXPECT_EQ(wait(sheet->deleteTag(sheet->selectedTags()[0])), std::nullopt);
  EXPECT_TRUE(sheet->selectedTags().empty());
  EXPECT_GE(invalidated, 1);
  // Gone from the core: a save now answers that it no longer exists.
  EXPECT_EQ(wait(sheet->saveTag(mine, "#C62828", "renamed")), std::optional<std::string>("标签已不存在，请返回后重试"));
  (void)other;
}

// The edit page covers the sheet, which is hidden but still open: a rename or a delete made there
// reaches the chosen tags, so 完成 never hands back a tag that no longer exists.
TEST_F(TagSheetTest, AnEditPageAboveTheSheetRenamesAndDeletesItsChosenTags) {
  const Tag kept = made("留下"), renamed = made("改名前"), gone = made("要删的");
  auto* sheet = open({.initialTags = {kept, renamed, gone}, .initialTab = 1});
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        settle();
        return allTags.peek().hasValue();
      },
      10000));
  Sheet* covered = Sheet::of(sheet);
  ASSERT_NE(covered, nullptr);
  // Hiding the sheet stands in for the edit page on top of it; the rename and the delete below
  // must reach the choice without the sheet being visible.
  covered->setVisible(false);
  EXPECT_EQ(wait(sheet->saveTag(renamed, "#C62828", "改名后")), std::nullopt);
  EXPECT_EQ(wait(sheet->deleteTag(gone)), std::nullopt);
  covered->setVisible(true);
  settle();
  // The renamed tag keeps its place in the choice, and only the deleted one drops out.
  EXPECT_EQ(namesOf(sheet->selectedTags()), (std::vector<std::string>{"留下", "改名后"}));
  EXPECT_EQ(find(QStringLiteral("tag_chosen_%1").arg(QString::fromStdString(gone.uuid()))), nullptr);
  wait(sheet->finish());
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(namesOf(confirmed[0].tags), (std::vector<std::string>{"留下", "改名后"}));
}

TEST_F(TagSheetTest, TheEditScreenGetsTheOperationsAndTheListsReloadWhenItCloses) {
  const Tag tag = made("编辑我");
  std::optional<TagEditRequest> opened;
  Promise<Unit> editClosed;
  TagEmojiPickerOptions o{.initialTab = 1};
  // Keeps the request for the test to use and answers with a future the test controls, so the edit
  // screen counts as open until editClosed is resolved.
  o.openTagEdit = [&](QWidget*, TagEditRequest r) {
    opened = std::move(r);
    return editClosed.future();
  };
  std::string viewed;
  o.viewTagTasks = [&](Navigator*, const Tag& t, const std::string& label) { viewed = t.uuid() + " " + label; };
  auto* sheet = open(std::move(o));
  Future<Unit> done = sheet->openTagEdit(tag);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->tag.uuid(), tag.uuid());
  opened->viewTasks("编辑我");
  EXPECT_EQ(viewed, tag.uuid() + " 编辑我");
  EXPECT_TRUE(wait(opened->loadMemberUuids(tag.uuid())).empty());
  // Read just before closing, so the check measures only the reload caused by the close, whatever
  // was invalidated earlier.
  const int before = invalidated;
  editClosed.resolve(Unit{});
  settle();
  EXPECT_TRUE(done.ready());
  EXPECT_EQ(invalidated, before + 1);
}

// The tab changes in place: a tapped list chip is chosen in the chosen row and in the list,
// typing gives the lists' room to the create capsule, clearing brings them back as they were,
// and a tap on the chosen chip takes it back everywhere.
TEST_F(TagSheetTest, TheTagTabShowsEveryChangeWhereItHappened) {
  const Tag a = stub("u-chip-a", "甲"), b = stub("u-chip-b", "乙");
  AsyncProvider<std::vector<Tag>> fixed{[a, b] { return Future<std::vector<Tag>>::done(std::vector<Tag>{a, b}); }};
  TagEmojiPickerOptions o{.initialTab = 1};
  // Copies the selected flag into a property of the chip, so the test can read it without
  // depending on how a chip is drawn.
  o.tagChip = [](const TagChipSpec& spec) {
    QWidget* chip = plainTagChip(spec);
    chip->setProperty("chosen", spec.selected);
    return chip;
  };
  auto* sheet = open(std::move(o), &fixed);
  // The same tag can have a chip in the list and another in the chosen row, told apart by the name
  // prefix. Both helpers search anew each time, since a change may replace the chips.
  const auto listed = [&](const Tag& t) { return find(QStringLiteral("tag_chip_%1").arg(QString::fromStdString(t.uuid()))); };
  const auto chosen = [&](const Tag& t) { return find(QStringLiteral("tag_chosen_%1").arg(QString::fromStdString(t.uuid()))); };
  ASSERT_TRUE(testing::waitUntil([&] { settle(); return listed(a) && listed(b); }, 10000));
  EXPECT_FALSE(listed(a)->property("chosen").toBool());

  QTest::mouseClick(listed(a), Qt::LeftButton);
  settle();
  EXPECT_EQ(namesOf(sheet->selectedTags()), std::vector<std::string>{"甲"});
  ASSERT_NE(chosen(a), nullptr);
  EXPECT_TRUE(listed(a)->property("chosen").toBool());
  EXPECT_FALSE(listed(b)->property("chosen").toBool());

  type(sheet, "丙");
  settle();
  // find() still returns the chip, so it is hidden through a parent and not by itself.
  EXPECT_FALSE(listed(a)->isVisible());
  // This pointer is used again after the field is cleared, so the capsule has to be hidden then,
  // not deleted.
  auto* create = qobject_cast<QPushButton*>(find("tag_create_capsule"));
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->isVisible());
  EXPECT_EQ(create->text(), QStringLiteral("+ 创建「丙」"));
  type(sheet, "乙");
  settle();
  // 乙 is in the list, so nothing is offered for creation; a missing capsule and an invisible one
  // are both accepted.
  EXPECT_FALSE(find("tag_create_capsule") && find("tag_create_capsule")->isVisible());

  type(sheet, "");
  settle();
  ASSERT_NE(listed(a), nullptr);
  EXPECT_TRUE(listed(a)->isVisible());
  EXPECT_TRUE(listed(a)->property("chosen").toBool());
  EXPECT_FALSE(create->isVisible());

  QTest::mouseClick(chosen(a), Qt::LeftButton, {}, QPoint(4, 4));
  settle();
  EXPECT_TRUE(sheet->selectedTags().empty());
  EXPECT_EQ(chosen(a), nullptr);
  EXPECT_FALSE(listed(a)->property("chosen").toBool());
}

}  // namespace vostrel::app::tag_sheet_test
