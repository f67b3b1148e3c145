// The mention field and its popup: typing reaches the controller, pills come back whole, and
// the popup lists teammates after "@" and tasks after "#".
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include <QApplication>
#include <QFrame>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "app/core_bridge/app_logger.h"
#include "app/support/text_sync.h"
#include "app/support/background_pool.h"
#include "app/widgets/mention/mention_overlay.h"
#include "app/widgets/mention/mention_suggestions.h"
#include "app/widgets/mention/mention_text_field.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

Teammate mate(const std::string& uuid, const std::string& nickname) {
  return Teammate::fromJson(json{{"uuid", uuid}, {"nickname", nickname}, {"account_id", ""},
                                 {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
}

Task task(std::int64_t id, std::optional<std::int64_t> number, const std::string& title, std::int64_t updatedAt) {
  json j{{"id", id}, {"uuid", "t" + std::to_string(id)}, {"title", title}, {"created_at", 1741327509000},
         {"updated_at", updatedAt}};
  if (number) j["display_id"] = *number;
  return Task::fromJson(j);
}

std::vector<std::string> uuids(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.uuid());
  return out;
}

TEST(MentionSuggestionsTest, OverlayLeftKeepsThePopupInTheWindow) {
  EXPECT_EQ(overlayLeft(0, 800), 8);
  EXPECT_EQ(overlayLeft(100, 800), 100);
  EXPECT_EQ(overlayLeft(700, 800), 800 - 288);
  EXPECT_EQ(overlayLeft(50, 200), 8);  // narrower than a popup
}

TEST(MentionSuggestionsTest, FilterTasksByNumberThenNewestTitles) {
  const std::vector<Task> tasks{
      task(1, 5, "12 月计划", 100),   // title starts with "12"
      task(2, 120, "别的", 50),       // number starts with "12"
      task(3, 12, "本周", 10),        // number starts with "12"
      task(4, 7, "含 12 的任务", 300),  // title holds "12"
      task(5, std::nullopt, "12", 300),  // newest title starting with "12"; no number
      task(6, 8, "无关", 999),
  };
  EXPECT_EQ(uuids(filterTasks("12", tasks)), (std::vector<std::string>{"t2", "t3", "t5", "t1", "t4"}));
  EXPECT_TRUE(filterTasks("", tasks).empty());
  EXPECT_EQ(uuids(filterTasks("无", tasks)), (std::vector<std::string>{"t6"}));
  std::vector<Task> many;
  for (int i = 1; i <= 30; ++i) many.push_back(task(i, i, "x", i));
  EXPECT_EQ(filterTasks("x", many).size(), 10u);
  EXPECT_EQ(filterTasks("x", many).front().uuid(), "t30");  // newest first
}

class MentionFieldTest : public ::testing::Test {
 protected:
  MentionFieldTest() : teammates([this] { return Future<std::vector<Teammate>>::done(mates); }),
                       tasks([this] { return Future<std::vector<Task>>::done(taskList); }) {
    window.resize(600, 400);
    field = new MentionTextField(controller, {}, &window);
    field->setGeometry(20, 300, 500, 80);
    MentionSources sources;
    sources.teammates = &teammates;
    sources.tasks = &tasks;
    sources.recentTasks = [this] {
      recentCalls.emplace_back();
      return recentCalls.back().future();
    };
    sources.pickTask = [this](QWidget*, const QString& query) {
      pickerQueries.push_back(query);
      return picked.future();
    };
    overlay = std::make_unique<MentionSuggestionOverlay>(*field, std::move(sources));
    window.show();
  }

  // Typed key by key; a line break is the Return key.
  void type(const QString& text) {
    field->setFocus();
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(field, Qt::Key_Return);
      QTest::keyClicks(field, lines[i]);
    }
    QCoreApplication::processEvents();
  }

  std::vector<Teammate> mates{mate("a", "Ann"), mate("b", "Bob"), mate("c", "Annie")};
  std::vector<Task> taskList{task(1, 12, "计划", 10), task(2, 3, "复盘 12", 20)};
  AsyncProvider<std::vector<Teammate>> teammates;
  AsyncProvider<std::vector<Task>> tasks;
  std::vector<Promise<std::vector<Task>>> recentCalls;
  std::vector<QString> pickerQueries;
  Promise<std::optional<Task>> picked;
  QWidget window;
  MentionEditingController controller;
  MentionTextField* field;
  std::unique_ptr<MentionSuggestionOverlay> overlay;
};

TEST_F(MentionFieldTest, AtListsTeammatesAndABlankCloses) {
  type("hi @");
  ASSERT_TRUE(overlay->popup());
  EXPECT_EQ(overlay->pillLabels(), (std::vector<QString>{"Ann", "Bob", "Annie"}));
  EXPECT_EQ(overlay->message(), "");  // pills, not "no match" over them
  const QRect popup = overlay->popup()->geometry();
  const QPoint caret = field->mapTo(&window, field->caretRectAt(4).topLeft());
  EXPECT_EQ(popup.bottom() + 1, caret.y() - 4);  // above the line, 4 from the caret
  EXPECT_GE(popup.left(), 8);
  type("an");
  EXPECT_EQ(overlay->pillLabels().front(), "Ann");
  EXPECT_LT(overlay->pillLabels().size(), 3u);
  type("zz");
  EXPECT_EQ(overlay->message(), "无匹配成员");
  type(" ");
  EXPECT_FALSE(overlay->popup());
}

TEST_F(MentionFieldTest, ChoosingAPillInsertsItAndBackspaceTakesItWhole) {
  type("see @an");
  overlay->choose(0);
  EXPECT_EQ(controller.toStorageText(), "see [Ann](mention:a)");
  EXPECT_EQ(field->toPlainText(), "see @Ann");
  EXPECT_FALSE(overlay->popup());
  EXPECT_EQ(field->textCursor().position(), 8);
  type("!");
  QTest::keyClick(field, Qt::Key_Left);
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->toPlainText(), "see !");
  EXPECT_EQ(controller.text(), "see !");
  EXPECT_EQ(field->textCursor().position(), 4);
  EXPECT_TRUE(controller.spans().empty());
}

// Each block's painted pills, as (block, start, length) relative to the block.
std::vector<std::tuple<int, int, int>> paintedPills(const QTextDocument& doc) {
  std::vector<std::tuple<int, int, int>> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (const auto& r : b.layout()->formats()) out.emplace_back(b.blockNumber(), r.start, r.length);
  }
  return out;
}

// Only the blocks whose pills changed are painted again: every edit below must still leave
// each block painted exactly where the controller's pills are.
TEST(MentionFieldPaintTest, EveryEditLeavesThePillsPaintedWhereTheyAre) {
  struct Case {
    const char* name;
    std::function<void(MentionEditingController&, MentionTextField&)> edit;
    std::vector<std::tuple<int, int, int>> want;
  };
  // Display: "@甲 一\n二 @乙 三\n@丙" — pills at 0..2, 7..9 (block 1 at 2..4), 13..15 (block 2 at 0..2).
  const QString storage = QStringLiteral("[甲](mention:a) 一\n二 [乙](mention:b) 三\n[丙](mention:c)");
  auto typeAt = [](int at, const QString& s) {
    return [at, s](MentionEditingController&, MentionTextField& f) {
      QTextCursor c(f.document());
      c.setPosition(at);
      f.setTextCursor(c);
      QTest::keyClicks(&f, s);
    };
  };
  const std::vector<Case> cases{
      {"typed before a pill in its block", typeAt(5, "xy"), {{0, 0, 2}, {1, 4, 2}, {2, 0, 2}}},
      {"typed in the first block moves no later pill", typeAt(3, "z"), {{0, 0, 2}, {1, 2, 2}, {2, 0, 2}}},
      {"a new line before a pill",
       [](MentionEditingController&, MentionTextField& f) {
         QTextCursor c(f.document());
         c.setPosition(7);
         f.setTextCursor(c);
         QTest::keyClick(&f, Qt::Key_Return);
       },
       {{0, 0, 2}, {2, 0, 2}, {3, 0, 2}}},
      {"backspace takes a pill whole",
       [](MentionEditingController&, MentionTextField& f) {
         QTextCursor c(f.document());
         c.setPosition(9);
         f.setTextCursor(c);
         QTest::keyClick(&f, Qt::Key_Backspace);
       },
       {{0, 0, 2}, {2, 0, 2}}},
      {"the same text loaded without pills",
       [](MentionEditingController& m, MentionTextField&) { m.loadStorage(QStringLiteral("@甲 一\n二 @乙 三\n@丙")); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MentionEditingController controller(storage);
    MentionTextFieldOptions o;
    o.maxLines = 20;
    MentionTextField field(controller, o);
    field.show();
    ASSERT_EQ(paintedPills(*field.document()), (std::vector<std::tuple<int, int, int>>{{0, 0, 2}, {1, 2, 2}, {2, 0, 2}}));
    c.edit(controller, field);
    EXPECT_EQ(paintedPills(*field.document()), c.want);
    EXPECT_EQ(field.document()->characterCount() - 1, controller.text().size());
  }
}

TEST_F(MentionFieldTest, HashShowsLoadingThenRecentsAndLateRepliesAreDropped) {
  type("#");
  ASSERT_TRUE(overlay->popup());
  EXPECT_EQ(overlay->message(), "加载中…");
  ASSERT_EQ(recentCalls.size(), 1u);
  recentCalls[0].resolve(std::vector<Task>{task(9, 9, "最近", 1)});
  QCoreApplication::processEvents();
  EXPECT_EQ(overlay->pillLabels(), (std::vector<QString>{"#9 最近"}));
  EXPECT_EQ(overlay->message(), "");
  type("12");
  EXPECT_EQ(overlay->pillLabels(), (std::vector<QString>{"#12 计划", "#3 复盘 12"}));
  EXPECT_EQ(overlay->message(), "");
  // A new "#" run whose recents answer only after the run ended.
  type(" #");
  ASSERT_EQ(recentCalls.size(), 2u);
  type(" ");
  EXPECT_FALSE(overlay->popup());
  recentCalls[1].resolve(std::vector<Task>{task(8, 8, "迟到", 1)});
  QCoreApplication::processEvents();
  EXPECT_FALSE(overlay->popup());
}

// Recents that are at hand (answered before the popup is up) are shown, not lost.
TEST(MentionOverlayTest, RecentsAnsweredAtOnceAreShown) {
  QWidget window;
  window.resize(600, 400);
  MentionEditingController controller;
  auto* field = new MentionTextField(controller, {}, &window);
  field->setGeometry(20, 300, 500, 80);
  MentionSources sources;
  sources.recentTasks = [] { return Future<std::vector<Task>>::done(std::vector<Task>{task(9, 9, "最近", 1)}); };
  MentionSuggestionOverlay overlay(*field, std::move(sources));
  window.show();
  controller.setValue("x #", 3);
  QCoreApplication::processEvents();
  ASSERT_TRUE(overlay.popup());
  EXPECT_EQ(overlay.pillLabels(), (std::vector<QString>{"#9 最近"}));
}

TEST_F(MentionFieldTest, AStaleExpandedPickIsRefused) {
  std::vector<std::string> lines;
  AppLogger::setConsoleWriter([&](const std::string& l) { lines.push_back(l); });
  type("#pl");
  overlay->openExpandedPicker();
  EXPECT_FALSE(overlay->popup());
  EXPECT_EQ(pickerQueries, (std::vector<QString>{"pl"}));
  QTest::keyClick(field, Qt::Key_Backspace);  // the query's own text changes under the snapshot
  type("x");
  picked.resolve(std::optional<Task>(task(1, 12, "计划", 10)));
  QCoreApplication::processEvents();
  AppLogger::setConsoleWriter(nullptr);
  EXPECT_EQ(controller.text(), "#px");
  EXPECT_TRUE(controller.spans().empty());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("[MentionOverlay] 展开插入放弃：快照区间已被改动 at=0 query=\"pl\" task=t1") != l.npos;
  }));
}

// A line height spreads the plain-text rows: every row of a 16 px field at 1.5 stands 24 px tall
// with its text at the bottom, and a press in the room above a row's text lands on that row.
TEST(MentionFieldLineHeightTest, RowsStandAtTheLineHeightAndTheRoomAboveTheTextTakesPresses) {
  const QString text = QStringLiteral("汉字\nabcdefgh\n") + QString(12, u'x') + QStringLiteral(" ") +
                       QStringLiteral("word ").repeated(30) + QStringLiteral("\nend");
  MentionEditingController controller(text);
  auto makeField = [&](double lineHeight) {
    MentionTextFieldOptions o;
    o.minLines = 1;
    o.maxLines = 100;
    o.lineHeight = lineHeight;
    auto field = std::make_unique<MentionTextField>(controller, o);
    // Latin rows of this font are shorter than 24 (20 at 16 px); Chinese falls back taller.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(16);
    field->setFont(f);
    field->document()->setDocumentMargin(0);
    field->resize(240, 600);
    field->show();
    QCoreApplication::processEvents();
    return field;
  };
  auto field = makeField(1.5);
  int rows = 0;
  for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next()) {
    SCOPED_TRACE(b.text().left(10).toStdString());
    const QRectF r = field->blockRectInViewport(b);
    const QTextLayout* l = b.layout();
    ASSERT_GT(l->lineCount(), 0);
    rows += l->lineCount();
    EXPECT_DOUBLE_EQ(r.height(), 24.0 * l->lineCount());
    for (int i = 0; i < l->lineCount(); ++i) EXPECT_DOUBLE_EQ(l->lineAt(i).y() + l->lineAt(i).height(), 24.0 * (i + 1));
    EXPECT_DOUBLE_EQ(field->rowHeight(l->lineAt(0)), 24);
  }
  EXPECT_GT(rows, 5);  // the third line wraps
  EXPECT_GE(field->height(), 24 * rows);
  // Without it a Latin row is the font's own, shorter.
  const auto plain = makeField(0);
  EXPECT_LT(plain->blockRectInViewport(plain->document()->findBlockByNumber(1)).height(), 24);

  // "abcdefgh" starts at 3; its text stands below the room the line height adds.
  QTextCursor c(field->document());
  c.setPosition(3 + 4);
  const QRect caret = field->cursorRect(c);
  const QRectF row = field->blockRectInViewport(field->document()->findBlockByNumber(1));
  ASSERT_GT(caret.top(), row.top() + 1);
  QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(caret.left() + 1, int(row.top()) + 1));
  EXPECT_EQ(field->textCursor().position(), 3 + 4);
}

// An edit that keeps the length (a character typed over a selected one) is a change, not a
// highlighter's repaint of the same text.
TEST_F(MentionFieldTest, ACharacterTypedOverAnotherReachesTheController) {
  type("abc");
  QTextCursor c = field->textCursor();
  c.setPosition(1);
  c.setPosition(2, QTextCursor::KeepAnchor);
  field->setTextCursor(c);
  type("x");
  EXPECT_EQ(controller.text(), "axc");
}

// The field makes the controller's text from the one before and the changed range alone: after every
// kind of edit the two hold what the document reads.
TEST_F(MentionFieldTest, EveryKindOfEditLeavesTheControllerHoldingTheDocumentsText) {
  struct Case {
    const char* name;
    std::function<void()> edit;
  } cases[] = {
      {"typing at the end", [&] { type("abc"); }},
      {"a line break", [&] { type("\nde"); }},
      {"a no-break space reads as a space", [&] { field->textCursor().insertText(QStringLiteral("x\u00A0y")); }},
      {"a paste of lines in the middle",
       [&] {
         QTextCursor c = field->textCursor();
         c.setPosition(1);
         c.insertText(QStringLiteral("1\n2\n3"));
       }},
      {"a selection over a line break replaced",
       [&] {
         QTextCursor c = field->textCursor();
         c.setPosition(2);
         c.setPosition(6, QTextCursor::KeepAnchor);
         c.insertText(QStringLiteral("长"));
       }},
      {"everything removed",
       [&] {
         QTextCursor c = field->textCursor();
         c.select(QTextCursor::Document);
         c.removeSelectedText();
       }},
      {"the document given a whole new text", [&] { field->document()->setPlainText(QStringLiteral("新的\n一段")); }},
      {"the widget's own undo", [&] { field->undo(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.text(), field->document()->toPlainText());
  }
}

// A long text in the small field is measured as far as the lines the field can show.
TEST(MentionFieldLongTextTest, TheHeightReadsNoMoreBlocksThanTheFieldShowsLines) {
  MentionEditingController controller;
  controller.loadStorage(QStringLiteral("一行\n").repeated(2000));
  MentionTextField field(controller, {});
  field.resize(400, 100);
  field.show();
  QCoreApplication::processEvents();
  ASSERT_GT(field.heightFits(), 0);
  EXPECT_LE(field.blocksMeasured(), qint64(field.heightFits()) * 13);
  MentionEditingController twelve(QStringLiteral("一行\n").repeated(11) + QStringLiteral("一行"));
  MentionTextField shorter(twelve, {});
  shorter.resize(400, 100);
  shorter.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(field.height(), shorter.height());
}

TEST_F(MentionFieldTest, HeightFollowsTheLinesBetweenTwoAndTwelve) {
  const int two = field->height();
  EXPECT_EQ(field->visualLineCount(), 1);
  type("a\nb\nc\nd");
  EXPECT_GT(field->height(), two);
  for (int i = 0; i < 20; ++i) type("\nx");
  const int twelve = field->height();
  type("\nmore");
  EXPECT_EQ(field->height(), twelve);

  // Chinese lines stand taller than the field's own font; up to twelve of them still fit whole.
  controller.loadStorage("和 [阿明](mention:a) 对一下接口\n\n1. 先整理字段\n2. 再补上测试\n- 记得更新看板");
  QCoreApplication::processEvents();
  EXPECT_EQ(field->verticalScrollBar()->maximum(), 0);
}

// Whichever document a field shows a long text in, the edit's first one (held by its text
// control) or one of its own (a line height), the field's end frees it on a pool thread. A child
// of the document sees where: the field cuts the document's own connections off first.
TEST(MentionFieldLongTextTest, TheDocumentOfALongTextIsFreedOffThisThread) {
  struct Witness final : QObject {
    std::atomic<int>* freed;
    std::atomic<bool>* freedHere;
    ~Witness() override {
      *freedHere = QThread::currentThread() == QCoreApplication::instance()->thread();
      ++*freed;
    }
  };
  for (const double lineHeight : {0.0, 1.5}) {
    MentionEditingController controller;
    controller.loadStorage(QStringLiteral("很长的一行描述文字\n").repeated(MentionTextField::kPieceChars / 5));
    MentionTextFieldOptions o;
    o.lineHeight = lineHeight;
    auto field = std::make_unique<MentionTextField>(controller, o);
    field->show();
    while (field->loading()) QCoreApplication::processEvents();
    std::atomic<int> freed = 0;
    std::atomic<bool> freedHere = false;
    auto* witness = new Witness;
    witness->freed = &freed;
    witness->freedHere = &freedHere;
    witness->setParent(field->document());
    field.reset();
    backgroundPool()->waitForDone();
    EXPECT_EQ(freed, 1) << lineHeight;
    EXPECT_FALSE(freedHere) << lineHeight;
  }
}

// A long text goes in a piece at a time and only the lines holding a pill are formatted: the
// others get no layout of their own until they are shown. A pill on a line longer than a piece,
// cut between two pieces, is painted whole, as is one that a text started over brings.
TEST(MentionFieldLongTextTest, ALongTextFormatsOnlyTheLinesOfItsPills) {
  const QString plain = QStringLiteral("一行没有提及的描述\n");
  const QString pilled = QStringLiteral("请 [阿明](mention:a) 看一下\n");
  const QString cutLine = QStringLiteral("长").repeated(MentionTextField::kPieceChars) +
                          QStringLiteral(" [小红](mention:b) 收尾\n");
  struct Case {
    const char* name;
    QString first;  // loaded first, replaced by `storage` while it goes in; empty: none
    QString storage;
    int pills;
  };
  // Two pieces and more.
  const QString common = plain.repeated(5000) + pilled + plain.repeated(5000) + pilled;
  const Case cases[] = {
      {"two pills", {}, common, 2},
      {"a pill on a line cut between pieces", {}, common + cutLine + plain.repeated(10), 3},
      {"a text started over", plain.repeated(9000) + pilled, pilled + common, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MentionEditingController controller;
    controller.loadStorage(c.first.isEmpty() ? c.storage : c.first);
    MentionTextFieldOptions o;
    o.scrollsItself = true;
    o.lineHeight = 1.5;
    MentionTextField field(controller, o);
    field.resize(400, 300);
    field.show();
    ASSERT_TRUE(field.loading());
    if (!c.first.isEmpty()) {
      QCoreApplication::processEvents();
      ASSERT_TRUE(field.loading());
      controller.loadStorage(c.storage);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field.loading(); }, 30000));
    EXPECT_EQ(field.toPlainText(), controller.text());
    int shown = 0;
    for (QTextBlock b = field.document()->begin(); b.isValid(); b = b.next()) {
      if (!b.text().contains(u'@')) continue;
      ++shown;
      const auto formats = b.layout()->formats();
      ASSERT_EQ(formats.size(), 1) << b.blockNumber();
      EXPECT_TRUE(b.text().mid(formats[0].start, formats[0].length).trimmed().startsWith(u'@')) << b.blockNumber();
    }
    EXPECT_EQ(shown, c.pills);
    // A pill the cut between two pieces runs through is painted with each.
    EXPECT_LE(field.blocksFormatted(), c.pills + 1);
  }
}

// A long text with a pill on every line costs a fixed number of height fits, and the first
// pass reads the ranges once, not once per block; the pills still reach every line.
TEST(MentionFieldLongTextTest, LoadingManyPilledLinesFitsAndReadsTheRangesAFixedNumberOfTimes) {
  constexpr int kLines = 400;
  QStringList lines;
  // Each line wraps at any width, so laying out a block changes the text's height.
  for (int i = 0; i < kLines; ++i) {
    lines << QStringLiteral("第 %1 行 [阿明](mention:a) 跟进").arg(i) + QStringLiteral(" 接口联调").repeated(30);
  }
  MentionEditingController controller;
  controller.loadStorage(lines.join(u'\n'));
  MentionTextFieldOptions o;
  o.minLines = 1;
  o.maxLines = 1'000'000;
  o.lineHeight = 1.5;
  MentionTextField field(controller, o);
  field.resize(400, 300);
  field.show();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_LT(field.heightFits(), kLines / 10);
  ASSERT_EQ(field.document()->blockCount(), kLines);
  for (const int n : {0, kLines / 2, kLines - 1}) {
    const QTextBlock b = field.document()->findBlockByNumber(n);
    ASSERT_EQ(b.layout()->formats().size(), 1) << n;
    EXPECT_EQ(b.text().mid(b.layout()->formats()[0].start, b.layout()->formats()[0].length).trimmed(),
              QStringLiteral("@阿明"))
        << n;
  }
  // A keystroke after the load fits the height a few times, not once per line.
  const int before = field.heightFits();
  field.setFocus();
  QTest::keyClicks(&field, QStringLiteral("x"));
  QCoreApplication::processEvents();
  EXPECT_LE(field.heightFits() - before, 3);
}

// The highlighter reads its ranges once for a pass over many blocks, and an edit reads them again:
// the blocks an edit re-lays never take the ranges kept from before it.
TEST(RangeHighlighterTest, APassReadsTheRangesOnceAndAnEditReadsThemAgain) {
  constexpr int kBlocks = 300;
  QTextDocument doc;
  // As in a field: without a layout the document reports no changes.
  doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
  doc.setPlainText(QStringLiteral("abcd\n").repeated(kBlocks - 1) + QStringLiteral("abcd"));
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  int shift = 0, reads = 0;
  // One bold character per block, at `shift` within it.
  auto* highlighter = new RangeHighlighter(&doc, [&] {
    ++reads;
    QList<QTextLayout::FormatRange> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) out.append({b.position() + shift, 1, bold});
    return out;
  });
  QCoreApplication::processEvents();  // the base's first full pass
  EXPECT_EQ(reads, 1);
  auto boldAt = [&](int block) {
    const auto f = doc.findBlockByNumber(block).layout()->formats();
    return f.size() == 1 && f[0].length == 1 ? f[0].start : -1;
  };
  EXPECT_EQ(boldAt(0), 0);
  EXPECT_EQ(boldAt(kBlocks - 1), 0);

  shift = 2;
  QTextCursor c(&doc);
  c.setPosition(doc.findBlockByNumber(7).position() + 4);
  c.insertText(QStringLiteral("e"));
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(boldAt(7), 2);  // read afresh for the edit
  EXPECT_EQ(boldAt(0), 0);  // untouched blocks keep theirs until a refresh
  const int beforeRefresh = reads;
  highlighter->refresh();
  EXPECT_EQ(reads, beforeRefresh + 1);
  EXPECT_EQ(boldAt(0), 2);
  EXPECT_EQ(boldAt(kBlocks - 1), 2);
}

// After a first refresh, a refresh compares only the blocks of the edits since and of the ranges that
// moved, appeared or went, and leaves every block with its ranges.
TEST(RangeHighlighterTest, ARefreshAfterAnEditComparesOnlyTheBlocksItTouched) {
  constexpr int kBlocks = 300;
  QTextDocument doc;
  doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
  doc.setPlainText(QStringLiteral("abcd\n").repeated(kBlocks - 1) + QStringLiteral("abcd"));
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  // One bold character per block at 1, unless the case moves or drops it; counted by the block's first text.
  std::map<QString, int> moved;
  auto* highlighter = new RangeHighlighter(&doc, [&] {
    QList<QTextLayout::FormatRange> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      const auto m = moved.find(b.text());
      const int at = m == moved.end() ? 1 : m->second;
      if (at >= 0) out.append({b.position() + at, 1, bold});
    }
    return out;
  });
  QCoreApplication::processEvents();
  highlighter->refresh();
  auto boldAt = [&](const QTextBlock& b) {
    const auto f = b.layout()->formats();
    return f.size() == 1 && f[0].length == 1 ? f[0].start : -1;
  };
  auto edit = [&](int block, int offset, int removed, const QString& added) {
    QTextCursor c(&doc);
    c.setPosition(doc.findBlockByNumber(block).position() + offset);
    c.setPosition(c.position() + removed, QTextCursor::KeepAnchor);
    c.insertText(added);
  };
  constexpr int kFew = kBlocks / 30;
  struct Case {
    const char* name;
    std::function<void()> change;
    int mostCompared;
  } cases[] = {
      {"a character typed", [&] { edit(7, 4, 0, QStringLiteral("e")); }, kFew},
      {"a line break typed", [&] { edit(20, 2, 0, QStringLiteral("\nx")); }, kFew},
      {"a line taken out", [&] { edit(40, 0, 5, QString()); }, kFew},
      {"a range moved where the text did not change",
       [&] {
         edit(200, 0, 4, QStringLiteral("wxyz"));
         highlighter->refresh();
         moved[QStringLiteral("wxyz")] = 3;
       },
       kFew},
      {"a range gone", [&] { moved[QStringLiteral("wxyz")] = -1; }, kFew},
      // Between them, the blocks of one span: more than needed, never fewer.
      {"two edits far apart",
       [&] {
         edit(5, 0, 0, QStringLiteral("q"));
         edit(250, 0, 0, QStringLiteral("r"));
       },
       kBlocks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const qint64 before = highlighter->blocksCompared();
    highlighter->refresh();
    EXPECT_LE(highlighter->blocksCompared() - before, c.mostCompared);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      const auto m = moved.find(b.text());
      ASSERT_EQ(boldAt(b), m == moved.end() ? 1 : m->second) << "block " << b.blockNumber();
    }
  }
}

}  // namespace
}  // namespace vostrel::app
