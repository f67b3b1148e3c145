// The two forms of mention text and the controller that keeps its spans in step with edits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/mention_editing_controller.h"
#include "app/models/teammate.h"
#include "app/support/background_pool.h"
#include "tests/app/support/held_qt_pool.h"

namespace vostrel::app {
namespace {

TEST(MentionTextTest, StorageAndDisplayFormsRoundTrip) {
  struct Case {
    QString storage;
    QString display;
    std::vector<std::pair<int, int>> spans;
  } cases[] = {
      {"plain **text**", "plain **text**", {}},
      {"[Ann](mention:u-1) see [#12 Plan](task:t_2)", "@Ann see #12 Plan", {{0, 4}, {9, 17}}},
      {"[我](mention:u1)你", "@我你", {{0, 2}}},
      // Not tokens: a character outside the uuid alphabet, an empty uuid, a kind word in capitals.
      {"[A](mention:u.1) [B](task:) [C](Task:t1)", "[A](mention:u.1) [B](task:) [C](Task:t1)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage.toStdString());
    std::vector<MentionSpan> spans;
    EXPECT_EQ(storageToDisplay(c.storage, spans), c.display);
    std::vector<std::pair<int, int>> got;
    for (const auto& s : spans) got.emplace_back(s.start, s.end);
    EXPECT_EQ(got, c.spans);
    EXPECT_EQ(displayToStorage(c.display, spans), c.storage);
  }
}

TEST(MentionTextTest, BrokenSpansStayPlainText) {
  const QString display = "@Ann @Bob";
  std::vector<MentionSpan> spans{{5, 9, "Bob", "b", RefKind::member},
                                 {0, 4, "Ann", "a", RefKind::member},
                                 {2, 6, "X", "x", RefKind::member},  // overlaps Ann
                                 {7, 12, "Y", "y", RefKind::task}};  // past the end
  EXPECT_EQ(displayToStorage(display, spans), "[Ann](mention:a) [Bob](mention:b)");
}

// Each case starts from "[Ann](mention:a) and [T](task:t)", shown as "@Ann and T".
TEST(MentionControllerTest, EditsMoveOrRemoveThePills) {
  struct Case {
    const char* name;
    QString text;  // what the field holds after the edit
    int caret;
    QString storage;
    QString display;  // after the controller's own widening
  } cases[] = {
      {"backspace after a pill takes it whole", "@An and T", 3, " and [T](task:t)", " and T"},
      {"a selection across a pill and text", "@And T", 2, "nd [T](task:t)", "nd T"},
      {"typing inside a pill makes it text", "@Axnn and T", 3, "@Axnn and [T](task:t)", "@Axnn and T"},
      {"typing before a pill keeps it", "x@Ann and T", 1, "x[Ann](mention:a) and [T](task:t)", "x@Ann and T"},
      {"typing after a pill keeps it", "@Ann! and T", 5, "[Ann](mention:a)! and [T](task:t)", "@Ann! and T"},
      {"deleting everything", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MentionEditingController ctl("[Ann](mention:a) and [T](task:t)");
    ASSERT_EQ(ctl.text(), "@Ann and T");
    int told = 0;
    // As the editor's listeners do: what is read while a change is told is not kept past the
    // pills' own move after it.
    QObject::connect(&ctl, &MentionEditingController::changed, [&] {
      ++told;
      (void)ctl.toStorageText();
      (void)ctl.formatRanges();
    });
    ctl.setValue(c.text, c.caret);
    EXPECT_EQ(ctl.toStorageText(), c.storage);
    EXPECT_EQ(ctl.text(), c.display);
    EXPECT_GE(told, 1);
    const MentionEditingController fresh(c.storage);
    const auto ranges = ctl.formatRanges(), expected = fresh.formatRanges();
    ASSERT_EQ(ranges.size(), expected.size());
    for (qsizetype i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].start, expected[i].start);
      EXPECT_EQ(ranges[i].length, expected[i].length);
      EXPECT_EQ(ranges[i].format, expected[i].format);
    }
  }
}

TEST(MentionControllerTest, LoadingPlacesTheCaretClampedOrAtTheEnd) {
  MentionEditingController ctl;
  EXPECT_EQ(ctl.selectionBase(), -1);
  int told = 0;
  QObject::connect(&ctl, &MentionEditingController::changed, [&] { ++told; });
  ctl.loadStorage("[Ann](mention:a) x");
  EXPECT_EQ(ctl.selectionBase(), 6);
  ctl.loadStorage("abc", 99);
  EXPECT_EQ(ctl.selectionBase(), 3);
  ctl.loadStorage("abc", -4);
  EXPECT_EQ(ctl.selectionBase(), 0);
  EXPECT_TRUE(ctl.spans().empty());
  EXPECT_EQ(told, 3);
}

}  // namespace
}  // namespace vostrel::app

namespace vostrel::app {
namespace {

TEST(MentionControllerTest, QueryBeforeTheCaret) {
  struct Case {
    const char* storage;
    QString text;  // typed after the storage text's display form
    std::optional<MentionQuery> query;
  } cases[] = {
      {"", "##a", std::nullopt},  // a heading marker
      {"", "x #abc", MentionQuery{2, "abc", RefKind::task}},
      {"", "@", MentionQuery{0, "", RefKind::member}},
      {"", "@a b", std::nullopt},
      {"", "@a\tb", MentionQuery{0, "a\tb", RefKind::member}},  // only a blank or a line feed ends it
      {"", "@a\nb", std::nullopt},
      {"[#12 Plan](task:t)", "", std::nullopt},  // the "#" of a pill
      {"[#12 Plan](task:t)", "x", std::nullopt},
      {"a@[Ann](mention:a)", "", MentionQuery{1, "@Ann", RefKind::member}},  // passes over the pill's "@"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString(c.storage + c.text).toStdString());
    MentionEditingController ctl(c.storage);
    const QString text = ctl.text() + c.text;
    ctl.setValue(text, int(text.size()));
    EXPECT_EQ(ctl.currentMentionQuery(), c.query);
  }
}

TEST(MentionControllerTest, ChoosingATeammateReplacesTheQueryByAPill) {
  MentionEditingController ctl("[T](task:t) hi @an");
  int told = 0;
  QObject::connect(&ctl, &MentionEditingController::changed, [&] { ++told; });
  ctl.insertRef(RefKind::task, "#1 x", "t1");  // wrong kind: nothing
  EXPECT_EQ(told, 0);
  ctl.insertRef(RefKind::member, "Ann", "a");
  EXPECT_EQ(ctl.text(), "T hi @Ann");
  EXPECT_EQ(ctl.selectionBase(), 9);
  EXPECT_EQ(ctl.spans().back(), (MentionSpan{5, 9, "Ann", "a", RefKind::member}));
  EXPECT_EQ(ctl.toStorageText(), "[T](task:t) hi [Ann](mention:a)");
  EXPECT_EQ(told, 1);
}

TEST(MentionControllerTest, InsertingAtAQueryMovesTheSpansAfterIt) {
  MentionEditingController ctl("#1 [B](mention:b)");
  ctl.setSelection(2);
  const auto query = ctl.currentMentionQuery();
  ASSERT_TRUE(query);
  EXPECT_TRUE(ctl.insertRefAt("#1 Plan", *query, "t1"));
  EXPECT_EQ(ctl.toStorageText(), "[#1 Plan](task:t1) [B](mention:b)");
  EXPECT_EQ(ctl.selectionBase(), 7);
}

TEST(MentionControllerTest, AStaleQueryIsRefused) {
  MentionEditingController ctl;
  ctl.setValue("see @an", 7);
  const auto query = ctl.currentMentionQuery();
  ASSERT_TRUE(query);
  ctl.setValue("see", 3);
  EXPECT_FALSE(ctl.insertRefAt("Ann", *query, "a"));
  ctl.setValue("see @bn", 7);
  EXPECT_FALSE(ctl.insertRefAt("Ann", *query, "a"));
  EXPECT_FALSE(ctl.insertRefAt("Ann", MentionQuery{-1, "", RefKind::member}, "a"));
  EXPECT_EQ(ctl.text(), "see @bn");
  EXPECT_TRUE(ctl.spans().empty());
}

TEST(MentionControllerTest, PillFormatsFollowTheSpans) {
  MentionEditingController ctl("[Ann](mention:a) and [#2 T](task:t)");
  const auto ranges = ctl.formatRanges();
  ASSERT_EQ(ranges.size(), 2);
  EXPECT_EQ(ranges[0].start, 0);
  EXPECT_EQ(ranges[0].length, 4);
  EXPECT_EQ(ranges[0].format.foreground().color(), colorFromHex(QString::fromStdString(memberColorHex("a"))));
  EXPECT_NEAR(ranges[0].format.background().color().alphaF(), 0.12, 0.001);
  EXPECT_EQ(ranges[1].start, 9);
  EXPECT_EQ(ranges[1].length, 4);
  EXPECT_EQ(ranges[1].format.foreground().color(), taskRefColor());
  EXPECT_EQ(ranges[1].format.background().color(), taskRefBg());
  EXPECT_EQ(ranges[1].format.fontWeight(), QFont::Medium);
}

TEST(MentionTextTest, PlainTextAndColours) {
  EXPECT_EQ(mentionToPlainText("[Ann](mention:a) see [#3 Plan](task:t) [x](Task:y)"), "@Ann see #3 Plan [x](Task:y)");
  EXPECT_EQ(colorFromHex("#1976D2"), QColor(0x19, 0x76, 0xD2));
  EXPECT_EQ(colorFromHex("#801976D2").alpha(), 255);
}

}  // namespace
}  // namespace vostrel::app

namespace vostrel::app {
namespace {

// A storage text just over the length that is converted in the background, a pill every line.
QString longStorage(const QString& word) {
  QString s;
  for (int i = 0; s.size() <= MentionEditingController::kBackgroundChars; ++i)
    s += QStringLiteral("第 %1 行 [Ann](mention:a) %2 [#%1 计划](task:t%1)\n").arg(i).arg(word);
  return s;
}

// The conversion's answer lands through the event loop once the pool is done.
void finishBackgroundWork() {
  backgroundPool()->waitForDone();
  QCoreApplication::sendPostedEvents();
}

// From the text itself or from the UTF-8 a task holds, whose conversion runs off this thread too.
TEST(MentionControllerTest, ALongTextIsConvertedOffThisThreadAndTakesNoEditUntilItIsIn) {
  const QString storage = longStorage(QStringLiteral("进展"));
  std::vector<MentionSpan> spans;
  const QString display = storageToDisplay(storage, spans);
  struct Load {
    const char* name;
    std::function<void(MentionEditingController&)> start;
  } loads[] = {
      {"from text", [&](MentionEditingController& c) { c.loadStorageInBackground(storage); }},
      {"from UTF-8",
       [&](MentionEditingController& c) {
         c.loadUtf8InBackground(std::make_shared<const std::string>(storage.toStdString()));
       }},
  };
  for (const Load& load : loads) {
    SCOPED_TRACE(load.name);
    MentionEditingController ctl;
    std::vector<std::string> told;
    QObject::connect(&ctl, &MentionEditingController::loaded,
                     [&] { told.push_back("loaded " + std::to_string(ctl.text().size())); });
    QObject::connect(&ctl, &MentionEditingController::changed,
                     [&] { told.push_back("changed " + std::to_string(ctl.text().size())); });
    load.start(ctl);
    // Nothing of the conversion ran here: the display text is still empty, the storage text is whole.
    ASSERT_TRUE(ctl.loading());
    EXPECT_TRUE(ctl.text().isEmpty());
    EXPECT_TRUE(ctl.spans().empty());
    EXPECT_EQ(ctl.toStorageText(), storage);
    // An edit or a pill meanwhile would start from the empty text and replace the long one.
    ctl.setValue(QStringLiteral("x"), 1);
    ctl.setSelection(0);
    EXPECT_FALSE(ctl.insertRefAt(QStringLiteral("Bob"), MentionQuery{0, {}, RefKind::member}, QStringLiteral("b")));
    EXPECT_TRUE(ctl.text().isEmpty());
    EXPECT_EQ(ctl.toStorageText(), storage);
    finishBackgroundWork();
    EXPECT_FALSE(ctl.loading());
    EXPECT_EQ(ctl.text(), display);
    EXPECT_EQ(ctl.spans(), spans);
    EXPECT_EQ(ctl.selectionBase(), display.size());
    EXPECT_EQ(ctl.toStorageText(), storage);
    const std::string n = std::to_string(display.size());
    EXPECT_EQ(told, (std::vector<std::string>{"changed 0", "changed 0", "loaded " + n, "changed " + n}));
    // Edits work on it as on any text.
    ctl.setValue(QStringLiteral("y") + ctl.text(), 1);
    EXPECT_EQ(ctl.toStorageText(), QStringLiteral("y") + storage);
  }
}

// Qt's painting waits on its own pool for a tall fill's pieces: the conversion, seconds of a
// long text, runs beside that pool, so it neither waits for it nor holds a paint behind it.
TEST(MentionControllerTest, ALongTextIsConvertedWhileQtsOwnPoolIsBusy) {
  const QString storage = longStorage(QStringLiteral("忙"));
  for (const bool fromUtf8 : {false, true}) {
    SCOPED_TRACE(fromUtf8 ? "from UTF-8" : "from text");
    HeldQtPool held;
    MentionEditingController ctl;
    if (fromUtf8) {
      ctl.loadUtf8InBackground(std::make_shared<const std::string>(storage.toStdString()));
    } else {
      ctl.loadStorageInBackground(storage);
    }
    ASSERT_TRUE(ctl.loading());
    ASSERT_TRUE(backgroundPool()->waitForDone(30'000));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ctl.loading());
    EXPECT_EQ(ctl.toStorageText(), storage);
  }
}

TEST(MentionControllerTest, AConversionOverTakenByAnotherLoadOrTheControllersEndIsDropped) {
  const QString first = longStorage(QStringLiteral("旧"));
  const QString second = longStorage(QStringLiteral("新"));
  struct Case {
    const char* name;
    std::function<void(MentionEditingController&)> after;
    QString storage;  // what the controller holds in the end
  } cases[] = {
      {"a load at once", [](MentionEditingController& c) { c.loadStorage(QStringLiteral("[Bob](mention:b) 短")); },
       QStringLiteral("[Bob](mention:b) 短")},
      {"another long load", [&](MentionEditingController& c) { c.loadStorageInBackground(second); }, second},
      {"a short text in the background",
       [](MentionEditingController& c) { c.loadStorageInBackground(QStringLiteral("短")); }, QStringLiteral("短")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MentionEditingController ctl;
    int loaded = 0;
    QObject::connect(&ctl, &MentionEditingController::loaded, [&] { ++loaded; });
    ctl.loadStorageInBackground(first);
    c.after(ctl);
    finishBackgroundWork();
    EXPECT_FALSE(ctl.loading());
    EXPECT_EQ(ctl.toStorageText(), c.storage);
    std::vector<MentionSpan> spans;
    EXPECT_EQ(ctl.text(), storageToDisplay(c.storage, spans));
    EXPECT_EQ(ctl.spans(), spans);
    EXPECT_EQ(loaded, c.storage == second ? 1 : 0);
  }
  // Gone before its conversion ends: the answer finds nothing to write to.
  auto gone = std::make_unique<MentionEditingController>();
  gone->loadStorageInBackground(first);
  gone.reset();
  finishBackgroundWork();
}

}  // namespace
}  // namespace vostrel::app
