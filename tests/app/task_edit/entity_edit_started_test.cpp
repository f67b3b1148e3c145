// The tag and teammate editors: each row saves alone with the other rows' saved values, colours
// are read strictly, and the teammate opener's functions reach the real core.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <memory>
#include <vector>

#include "app/core_bridge/tag_facade.h"
#include "app/screens/task_edit/tag_edit.h"
#include "app/screens/task_edit/teammate_edit.h"
#include "app/widgets/pick_target.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::app::entity_edit_started_test {

using testing::ViewsCore;
using json = nlohmann::json;
using Answer = Future<std::optional<std::string>>;

// Every tag here has the uuid "tag-1", a task count of 4 and no field for a last use. The stats
// line ("任务数 4", "从未使用") and the id row are checked against these, so a change here breaks those
// tests.
Tag tagOf(const std::string& color, const std::string& name = "设计") {
  return Tag::fromJson(json{{"id", 3}, {"uuid", "tag-1"}, {"name", name}, {"color", color}, {"task_count", 4},
                            {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
}

struct HexCase {
  const char* stored;
  const char* shown;
};

class NormalizeHex : public ::testing::TestWithParam<HexCase> {};

// The stored text may have blanks around it and may lack the "#", but what remains must be exactly
// six hexadecimal digits. Otherwise the default blue comes back, never an error or a half-read
// colour.
TEST_P(NormalizeHex, TakesSixHexadecimalDigitsOnly) {
  EXPECT_EQ(TagEditState::normalizeHex(GetParam().stored), GetParam().shown);
}

// "1976d2" gains its "#" and capitals, and "#FFF" falls back to blue instead of being widened to
// "#FFFFFF". "+12345" and "-12345" have the right length and would pass a number parser that takes
// a sign, so they guard against parsing in place of checking each character.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeHex,
                         ::testing::Values(HexCase{"1976d2", "#1976D2"}, HexCase{"#388e3c", "#388E3C"},
                                           HexCase{" #abcdef ", "#ABCDEF"}, HexCase{"#FFF", "#1976D2"},
                                           HexCase{"", "#1976D2"}, HexCase{"+12345", "#1976D2"},
                                           HexCase{"-12345", "#1976D2"}, HexCase{"#12345G", "#1976D2"},
                                           HexCase{"#1234567", "#1976D2"}));

class TagEdit : public ::testing::Test {
 protected:
  // The lambdas read the fixture's fields when they are called, not when the request is made. A
  // test can therefore change an answer between two calls on the same state. They hold `this`, so
  // the state under test must not outlive the fixture.
  TagEditRequest request(const Tag& tag) {
    TagEditRequest r;
    r.tag = tag;
    r.save = [this](const std::string& name, const std::string& color) {
      saves.push_back({name, color});
      // An empty answer means the save went through; a text is the refusal that the state shows as
      // a notice. The future is already done, so no event loop is needed.
      return Answer::done(saveAnswer);
    };
    r.remove = [this] { return Answer::done(removeAnswer); };
    r.viewTasks = [this](const std::string& label) { viewed.push_back(label); };
    r.loadTeammates = [this] { return Future<std::vector<Teammate>>::done(mates); };
    // `membersFail` is looked at on each call, which lets one state load well first and fail
    // later.
    r.loadMemberUuids = [this](const std::string&) {
      if (membersFail) return Future<std::vector<std::string>>::done(fail(CoreError::plain("断网")));
      return Future<std::vector<std::string>>::done(members);
    };
    return r;
  }
  testing::ManualTimers timers;
  std::vector<std::pair<std::string, std::string>> saves;
  std::optional<std::string> saveAnswer;
  std::optional<std::string> removeAnswer;
  std::vector<std::string> viewed;
  std::vector<Teammate> mates;
  std::vector<std::string> members{"m1", "m2"};
  bool membersFail = false;
};

TEST_F(TagEdit, TheDefaultBlueShowsRingedWithoutASaveBar) {
  TagEditState s(request(tagOf("1976d2")), timers);
  EXPECT_EQ(s.selectedColor(), "#1976D2");
  EXPECT_FALSE(s.colorModified());
  // "#FFF" differs from the blue that is shown, yet the row is not modified: the comparison is
  // made with the normalised colour, so opening an odd tag does not offer a save nobody asked for.
  TagEditState odd(request(tagOf("#FFF")), timers);
  EXPECT_EQ(odd.selectedColor(), "#1976D2");
  EXPECT_FALSE(odd.colorModified());
  // A colour outside the palette rings no dot; any tap opens the bar.
  TagEditState outside(request(tagOf("#123456")), timers);
  const auto& palette = TagEditState::palette();
  // "#123456" has six valid digits, so it is kept as the selected colour and not replaced by blue.
  // It is just not among the palette's entries, hence the count of 0.
  EXPECT_EQ(std::count(palette.begin(), palette.end(), outside.selectedColor()), 0);
  outside.selectColor(palette[0]);
  EXPECT_TRUE(outside.colorModified());
}

TEST_F(TagEdit, EachRowSavesWithTheOtherRowsSavedValue) {
  TagEditState s(request(tagOf("#1976D2")), timers);
  // Blanks around the name are cut before the comparison, so "  设计  " equals the saved "设计".
  s.setNameText("  设计  ");
  EXPECT_FALSE(s.nameModified());
  s.setNameText("视觉");
  // Both rows are now changed and unsaved, which is what the next steps need: with one row
  // changed, a save that sent the other row's pending value would go unnoticed.
  s.selectColor("#c62828");
  ASSERT_TRUE(s.nameModified());
  ASSERT_TRUE(s.colorModified());

  ViewsCore::wait(s.saveName());
  // The name goes out with the saved "#1976D2", not the picked "#C62828". Sending the picked one
  // would save a colour the user has not confirmed, and its row must still count as modified
  // afterwards.
  EXPECT_EQ(saves.back(), (std::pair<std::string, std::string>{"视觉", "#1976D2"}));
  EXPECT_FALSE(s.nameModified());
  EXPECT_TRUE(s.colorModified());

  ViewsCore::wait(s.saveColor());
  // The colour now travels with "视觉", the name saved a moment ago. A state that kept using the tag
  // as it was opened would send "设计" here and undo the rename. The colour picked in lower case
  // goes out in capitals.
  EXPECT_EQ(saves.back(), (std::pair<std::string, std::string>{"视觉", "#C62828"}));
  EXPECT_FALSE(s.colorModified());

  // The card and the task list follow the new name; the delete dialog names the tag as opened.
  EXPECT_EQ(s.cardTitle(), "🏷 #视觉");
  s.viewTasks();
  EXPECT_EQ(viewed, (std::vector<std::string>{"视觉"}));
  EXPECT_EQ(s.deleteTitle(), "删除标签「设计」？");
}

TEST_F(TagEdit, ARefusedSaveKeepsTheRowModified) {
  TagEditState s(request(tagOf("#1976D2")), timers);
  saveAnswer = "标签「视觉」已存在";
  s.setNameText("视觉");
  ViewsCore::wait(s.saveName());
  // The saved name is still "设计" after the refusal, so the typed "视觉" differs from it and the row
  // can be saved again.
  EXPECT_TRUE(s.nameModified());
  EXPECT_EQ(s.notices(), (std::vector<QString>{"标签「视觉」已存在"}));
}

TEST_F(TagEdit, MembersFollowTheirLoadAndAFailedDeleteStays) {
  TagEditState s(request(tagOf("#1976D2")), timers);
  s.start();
  // The fixture's futures are done before they are returned, so the members are there as soon as
  // start() comes back.
  EXPECT_EQ(s.membersState(), TagMembersLoadState::ok);
  EXPECT_TRUE(s.statsText().startsWith("任务数 4 · 成员数 2 · 从未使用"));
  // Back from a member's page the list loads again; the count follows.
  members = {"m1"};
  ViewsCore::wait(s.loadMembers());
  EXPECT_TRUE(s.statsText().contains("成员数 1"));
  membersFail = true;
  ViewsCore::wait(s.retryLoadMembers());
  EXPECT_EQ(s.membersState(), TagMembersLoadState::failed);
  // A failed load shows a dash and not the earlier count of 1, which could be out of date.
  EXPECT_TRUE(s.statsText().contains("成员数 —"));

  int closed = 0;
  QObject::connect(&s, &TagEditState::finished, [&] { ++closed; });
  // The question is handed in as a function, and this one answers no. `removeAnswer` is still
  // empty here, so a delete that ran in spite of the no would succeed and raise `closed` to 1.
  ViewsCore::wait(s.confirmDelete([] { return Future<bool>::done(false); }));
  removeAnswer = "删除失败，请重试";
  // This time the answer is yes but the removal is refused: the text becomes a notice and the page
  // must not report that it is finished.
  ViewsCore::wait(s.confirmDelete([] { return Future<bool>::done(true); }));
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(s.notices().back(), "删除失败，请重试");
  removeAnswer.reset();
  ViewsCore::wait(s.confirmDelete([] { return Future<bool>::done(true); }));
  EXPECT_EQ(closed, 1);
}

class TeammateEdit : public ::testing::Test {
 protected:
  // The order matters. The teammate is created, then given a phone number, then read again, and
  // the record of sent requests is emptied last, so that the tests count only what the editor
  // itself sends.
  void SetUp() override {
    (void)ViewsCore::get();
    mate = ViewsCore::value(TagFacade(core()).createTeammate(TraceContext::create(), "小李"));
    ViewsCore::value(
        TagFacade(core()).updateTeammate(TraceContext::create(), mate.uuid(), "", "小李", "13800000000"));
    // `mate` still holds what createTeammate returned, from before the phone number was set. It is
    // replaced by the listed teammate, because the editor takes its saved values from it.
    for (const auto& t : ViewsCore::value(TagFacade(core()).listTeammates(TraceContext::create()))) {
      if (t.uuid() == mate.uuid()) mate = t;
    }
    opener.core = &core();
    opener.timers = &timers;
    ViewsCore::clearSent();
  }
  CoreService& core() { return ViewsCore::get().core(); }
  testing::ManualTimers timers;
  TeammateEditOpener opener;
  Teammate mate;
};

TEST_F(TeammateEdit, SavingTheEmailSendsTheSavedPhone) {
  TeammateEditState s(teammateEditRequest(mate, opener), timers);
  s.setText(TeammateField::nickname, "  小李 ");
  EXPECT_FALSE(s.modified(TeammateField::nickname));
  s.setText(TeammateField::email, "li@example.com");
  // The phone is typed but not saved. The e-mail's save below must carry the stored "13800000000"
  // and leave this row modified.
  s.setText(TeammateField::phone, "13911112222");

  ViewsCore::wait(s.save(TeammateField::email));
  // The text after << is built only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(s.notices().empty()) << s.notices().front().toStdString();
  const auto sent = ViewsCore::sent("Teammate.Update");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value("email", ""), "li@example.com");
  EXPECT_EQ(sent[0].value("phone", ""), "13800000000");
  EXPECT_FALSE(s.modified(TeammateField::email));
  EXPECT_TRUE(s.modified(TeammateField::phone));

  // An empty e-mail is accepted.
  s.setText(TeammateField::email, "");
  ViewsCore::wait(s.save(TeammateField::email));
  EXPECT_TRUE(s.notices().empty());
  // The fallback "x" tells an e-mail sent as empty from one left out of the request: a missing key
  // would give "x" and fail.
  EXPECT_EQ(ViewsCore::sent("Teammate.Update").back().value("email", "x"), "");

  // A check of the opener refuses; the row stays modified.
  s.setText(TeammateField::email, "不是邮箱");
  ViewsCore::wait(s.save(TeammateField::email));
  EXPECT_EQ(s.notices().back(), "邮箱格式不正确");
  EXPECT_TRUE(s.modified(TeammateField::email));
}

TEST_F(TeammateEdit, TagsLoadBeforeTheSheetAndAnEmptyChoiceClearsThem) {
  const Tag tag = ViewsCore::value(TagFacade(core()).createTag(TraceContext::create(), "后端"));
  ViewsCore::value(TagFacade(core()).setEntityTags(TraceContext::create(), mate.uuid(), {tag.uuid()}));
  TeammateEditRequest r = teammateEditRequest(mate, opener);
  // The load is held open by hand, so that the sheet can be asked for while the tags are still on
  // their way. `load` keeps the opener's own function, which later supplies the core's real
  // answer.
  Promise<std::vector<Tag>> held;
  auto load = r.loadTags;
  r.loadTags = [held](const std::string&) { return held.future(); };
  TeammateEditState s(r, timers);
  s.start();
  // The question has a side effect: a refusal also adds the notice that the next line reads.
  EXPECT_FALSE(s.mayOpenTagSheet());
  EXPECT_EQ(s.notices().back(), "标签仍在加载，请稍后再试");
  held.resolve(ViewsCore::value(load(mate.uuid())));
  ASSERT_TRUE(s.mayOpenTagSheet());
  EXPECT_EQ(s.tags().size(), 1u);

  // Picking nothing has to reach the core as an empty array. If the field were left out, or the
  // call skipped, the old tag would stay, so both the request and the core's stored tags are
  // checked.
  ViewsCore::wait(s.tagsPicked({}));
  EXPECT_EQ(ViewsCore::sent("Tag.SetForEntity").back()["tag_uuids"], json::array());
  EXPECT_TRUE(s.tags().empty());
  EXPECT_TRUE(ViewsCore::value(TagFacade(core()).getEntityTags(TraceContext::create(), mate.uuid())).empty());
  EXPECT_EQ(s.remarkDraftKey(), "teammate:" + mate.uuid() + ":remark");
}

// Each refresh replaces the tag row's one line at once: the old line leaves the screen in the same
// refresh, not when its deletion comes round, so two lines never lie over each other.
TEST_F(TeammateEdit, TheTagRowShowsOneLineThroughLoadFailureRetryAndEmpty) {
  TeammateEditRequest r = teammateEditRequest(mate, opener);
  // The request and its lambda are copied, so the list of promises is shared through a pointer.
  // Adding a promise may move the others in memory, so they are reached by index and no reference
  // is kept.
  auto loads = std::make_shared<std::vector<Promise<std::vector<Tag>>>>();
  r.loadTags = [loads](const std::string&) {
    loads->emplace_back();
    return loads->back().future();
  };
  TeammateEditScreenDeps d;
  d.core = &core();
  d.timers = &timers;
  TeammateEditScreen screen(r, std::move(d));
  screen.resize(420, 800);
  screen.show();
  auto* content = screen.findChild<QWidget*>("teammate-tag-content");
  ASSERT_NE(content, nullptr);
  // Gives one string for each visible direct child of the tag row, its label and button texts
  // joined by "|". The failure line with its button reads "标签加载失败|重试"; a second line left on
  // screen would make the list two long and fail the comparison.
  auto shownLines = [content] {
    QStringList texts;
    for (QWidget* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // An old line may still exist until its deletion runs, but it has to be hidden by then. No
      // events are processed between a load's outcome and the check, so waiting for the deletion
      // would not pass.
      if (w->isHidden()) continue;
      QStringList parts;
      if (auto* l = qobject_cast<QLabel*>(w)) parts << l->text();
      for (auto* l : w->findChildren<QLabel*>()) parts << l->text();
      for (auto* b : w->findChildren<QPushButton*>()) parts << b->text();
      texts << parts.join('|');
    }
    return texts;
  };
  ASSERT_EQ(loads->size(), 1u);
  EXPECT_EQ(shownLines(), QStringList{"标签加载中…"});
  loads->at(0).reject(CoreError::plain("断网"));
  EXPECT_EQ(shownLines(), QStringList{"标签加载失败|重试"});
  auto* retry = content->findChild<QPushButton*>("tag_row_retry");
  ASSERT_NE(retry, nullptr);
  retry->click();
  // The click must start a new load. The first promise is already rejected and cannot bring the
  // tags any more.
  ASSERT_EQ(loads->size(), 2u);
  EXPECT_EQ(shownLines(), QStringList{"标签加载中…"});
  loads->at(1).resolve({});
  EXPECT_EQ(shownLines(), QStringList{"暂无标签"});
}

// The widgets laid out in the body's column, top to bottom; stretches and spacings left out.
std::vector<QWidget*> columnWidgets(QWidget* inColumn) {
  std::vector<QWidget*> out;
  QLayout* column = inColumn->parentWidget()->layout();
  for (int i = 0; i < column->count(); ++i) {
    if (QWidget* w = column->itemAt(i)->widget()) out.push_back(w);
  }
  return out;
}

// The id row stands first on the page, copyable and shown once; the title is the page's pick
// target; the rows carry line icons rather than emoji glyphs.
void expectIdFirstAndTitlePickable(QWidget& screen, const std::string& uuid, const char* titlePickId) {
  auto* line = screen.findChild<QWidget*>("uuid-row");
  ASSERT_NE(line, nullptr);
  const std::vector<QWidget*> column = columnWidgets(line);
  ASSERT_GE(column.size(), 3u);
  EXPECT_EQ(column.front(), line);
  auto* target = screen.findChild<PickTarget*>(titlePickId);
  ASSERT_NE(target, nullptr) << titlePickId;
  auto* title = screen.findChild<QWidget*>("page-title");
  ASSERT_NE(title, nullptr);
  // It is enough that the title lies somewhere inside the pick target; wrappers between the two
  // are allowed.
  EXPECT_TRUE(target->isAncestorOf(title));
  int shown = 0;
  for (auto* l : screen.findChildren<QLabel*>()) {
    // Only a label whose whole text is the id counts. Exactly one may exist, it must lie in the id
    // row, and its text must be selectable with the mouse.
    if (l->text() == QString::fromStdString(uuid)) {
      ++shown;
      EXPECT_TRUE(line->isAncestorOf(l));
      EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
  }
  EXPECT_EQ(shown, 1);
  for (auto* l : screen.findChildren<QLabel*>()) {
    for (const char* glyph : {"🏷", "🎨", "📊", "✎", "✉", "☎"}) {
      // The whole text is compared, so this bars a label that is nothing but the glyph. A title
      // such as "🏷 #视觉" is still allowed.
      EXPECT_FALSE(l->text() == QString::fromUtf8(glyph)) << glyph;
    }
  }
  EXPECT_FALSE(screen.findChildren<QWidget*>("row-icon").isEmpty());
}

TEST_F(TagEdit, TheIdStandsFirstAndTheTitleIsAPickTarget) {
  TagEditScreenDeps d;
  d.timers = &timers;
  TagEditScreen screen(request(tagOf("#1976D2")), std::move(d));
  screen.resize(420, 900);
  screen.show();
  // "tag-1" is the uuid that tagOf gives to its tags.
  expectIdFirstAndTitlePickable(screen, "tag-1", "ctl-9prTXNRFtWynCXB8");
}

TEST_F(TeammateEdit, TheIdStandsFirstAndTheTitleIsAPickTarget) {
  TeammateEditScreenDeps d;
  d.core = &core();
  d.timers = &timers;
  TeammateEditScreen screen(teammateEditRequest(mate, opener), std::move(d));
  screen.resize(420, 900);
  screen.show();
  expectIdFirstAndTitlePickable(screen, mate.uuid(), "ctl--Rsal1clt5h2FMQK");
}

}  // namespace vostrel::app::entity_edit_started_test
