// The task list's small pieces: lock rule, arrows, points, tag chip colours and taps, card texts,
// progress looks and the number badge against a number watch on a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/theme.h"
#include "app/widgets/display_id_badge.h"
#include "app/widgets/tag_chip.h"
#include "app/widgets/task_card.h"
#include "app/widgets/task_row_parts.h"
#include "app/widgets/task_widgets_style.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/fakes.h"

namespace vostrel::app::parts_test {

using testing::taskOf;

// Any nonzero lock counts, 1 and 2 alike, but children override it: lock 1 with 3 children shows
// nothing.
TEST(TaskRowParts, DateLockShowsOnlyOnALockedLeaf) {
  struct Case {
    int lock;
    int children;
    bool shown;
  } cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, true}, {1, 3, false}, {0, 2, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(shouldShowDateLock(taskOf({{"date_lock", c.lock}, {"children_count", c.children}})), c.shown)
        << c.lock << "/" << c.children;
  }
}

// The arguments are the up count, then the down count: only up gives the left arrow, only down the
// right one. The pill's text is their sum, here 2 + 1 = 3, not one of the two.
TEST(TaskRowParts, DependencyPillPicksItsArrowAndSum) {
  EXPECT_EQ(dependencyArrow(2, 0), DependencyArrow::left);
  EXPECT_EQ(dependencyArrow(0, 1), DependencyArrow::right);
  EXPECT_EQ(dependencyArrow(2, 1), DependencyArrow::both);
  EXPECT_EQ(dependencyArrow(0, 0), DependencyArrow::none);
  const Task t = taskOf({{"dependency_up_count", 2}, {"dependency_down_count", 1}});
  const auto layout = layoutMetaRow(t, {}, "#1", 400);
  ASSERT_NE(layout.find(MetaPart::dependencies), nullptr);
  EXPECT_EQ(layout.find(MetaPart::dependencies)->text, "3");
}

// Zero points and a description of three spaces both count as nothing to show, so `find` returns
// null for them. `alwaysShowPoints` brings the zero back as "0.0 D", with the one decimal that
// every points label here has.
TEST(TaskRowParts, MetaRowShowsPointsAndDescriptionByTheRules) {
  const Task zero = taskOf({{"points", 0}, {"description", "   "}});
  EXPECT_EQ(layoutMetaRow(zero, {}, "#1", 400).find(MetaPart::points), nullptr);
  EXPECT_EQ(layoutMetaRow(zero, {}, "#1", 400).find(MetaPart::description), nullptr);
  MetaRowOptions always;
  always.alwaysShowPoints = true;
  ASSERT_NE(layoutMetaRow(zero, always, "#1", 400).find(MetaPart::points), nullptr);
  EXPECT_EQ(layoutMetaRow(zero, always, "#1", 400).find(MetaPart::points)->text, "0.0 D");
  EXPECT_EQ(pointsLabel(0.1), "0.1 D");
  EXPECT_EQ(pointsLabel(2), "2.0 D");
  // An unstarred task without a star tap shows no star.
  EXPECT_EQ(layoutMetaRow(zero, {}, "#1", 400).find(MetaPart::star), nullptr);
}

// Eight digits are read as alpha first, and the alpha is then forced to opaque: "80FF0000" becomes
// 0xFFFF0000. Text that is not hex, colour names such as "red" and the empty string fall back to
// one blue instead of failing.
TEST(TagChipColor, ReadsHexDigitsAfterOneHashAndStaysOpaque) {
  struct Case {
    const char* text;
    QRgb color;
  } cases[] = {{"#00FF00", 0xFF00FF00}, {"00FF00", 0xFF00FF00}, {"80FF0000", 0xFFFF0000},
               {"#zz", 0xFF1976D2},     {"", 0xFF1976D2},        {"red", 0xFF1976D2}};
  for (const auto& c : cases) EXPECT_EQ(tagChipColor(c.text), c.color) << c.text;
}

TEST(TagChipForms, TextsLooksAndTaps) {
  int taps = 0, removes = 0;
  // A count of 0 is still written out; only a missing count leaves the bare name, as in `plain`
  // below.
  TagChip countZero({"工作", "#00FF00", 0, true, [&] { ++taps; }, {}, false, true});
  EXPECT_EQ(countZero.text(), "工作 · 0");
  TagChip plain({"工作", "#00FF00", std::nullopt, false, [&] { ++taps; }, {}, false, true});
  EXPECT_EQ(plain.text(), "工作");
  EXPECT_EQ(plain.look().fill, task_style::kChipGreyFill);
  EXPECT_EQ(countZero.look().text, 0xFF00FF00u);

  QWidget host;
  host.resize(300, 100);
  // The last value is false here, which makes the chip display only: it has a tap callback, yet
  // the click below must not reach it.
  auto* display = new TagChip({"只读", "#00FF00", std::nullopt, true, [&] { ++taps; }, {}, false, false}, &host);
  auto* deletable = new TagChip({"可删", "#FF0000", std::nullopt, false, [&] { ++taps; }, [&] { ++removes; }, false, true},
                                &host);
  // Both chips start at the host's origin, so one is moved down to keep them from overlapping.
  deletable->move(0, 40);
  display->resize(display->sizeHint());
  deletable->resize(deletable->sizeHint());
  host.show();
  QTest::mouseClick(display, Qt::LeftButton);
  EXPECT_EQ(taps, 0);
  EXPECT_TRUE(display->testAttribute(Qt::WA_TransparentForMouseEvents));
  // A click on the close mark calls the remove callback alone. The tap count staying at 0 shows
  // that it does not also count as a tap on the chip; the click at x = 8 further down does.
  QTest::mouseClick(deletable, Qt::LeftButton, {}, deletable->closeRect().center().toPoint());
  EXPECT_EQ(removes, 1);
  EXPECT_EQ(taps, 0);
  QTest::mouseClick(deletable, Qt::LeftButton, {}, QPoint(8, deletable->height() / 2));
  EXPECT_EQ(taps, 1);
}

// A tag reads as one chip wherever it is drawn: the tag sheet's chips, the pages' chips and the
// cards' tags each take the one height, the text size and the full rounding of their size, and
// the sheet measures its chips as they draw.
TEST(TagChipForms, EveryTagChipTakesTheOneChipsMeasures) {
  const TagChipSpec listed{"工作", "#1976D2", 12, true, [] {}, {}, false, true};
  const TagChipSpec removable{"工作", "#FB8C00", std::nullopt, true, [] {}, [] {}, false, true};
  const TagChipSpec shown{"工作", "#8E24AA", std::nullopt, false, {}, {}, false, false};
  // A copy that differs in `compact` alone, so the smaller height can come from nothing else.
  TagChipSpec compactRemovable = removable;
  compactRemovable.compact = true;
  // These two widgets are made without a parent, so the pointers here have to delete them.
  std::unique_ptr<QWidget> sheetChip(plainTagChip(listed));
  std::unique_ptr<QWidget> reviewTag(tagPill("工作", "#8E24AA"));
  struct Case {
    const char* what;
    QSize size;
    int height;
  } cases[] = {
      {"a listed tag", TagChip(listed).sizeHint(), theme::kChipHeight},
      {"a chosen tag with its close mark", TagChip(removable).sizeHint(), theme::kChipHeight},
      {"a tag shown on a page", TagChip(shown).sizeHint(), theme::kChipHeight},
      {"the tag sheet's own chip", sheetChip->sizeHint(), theme::kChipHeight},
      {"a compact chip", TagChip(compactRemovable).sizeHint(), theme::kChipCompactHeight},
      {"a tag on a task card", tagPillSize(QStringLiteral("工作")).toSize(), theme::kChipCompactHeight},
      {"a tag on a review card", reviewTag->sizeHint(), theme::kChipCompactHeight},
  };
  for (const auto& c : cases) EXPECT_EQ(c.size.height(), c.height) << c.what;
  // The sheet computes widths without building chips. If the computed and the drawn width drifted
  // apart, its rows would break in the wrong places.
  EXPECT_EQ(sheetChip->sizeHint().width(), tagChipWidth(listed)) << "the sheet lays out chips at their drawn width";
  EXPECT_EQ(tagPillSize(QStringLiteral("工作")).width(),
            TagChip(TagChipSpec{"工作", "#8E24AA", std::nullopt, false, {}, {}, true, false}).sizeHint().width())
      << "a card's tag is the compact shown chip";

  // Fully rounded: the pill's side is a half circle, so a corner pixel stays clear of the fill.
  QImage image(reviewTag->sizeHint(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so without this fill the alpha checks below would read
  // garbage.
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&image);
    paintTagPill(p, QRectF(QPointF(0, 0), QSizeF(image.size())), QStringLiteral("工作"), "#8E24AA");
  }
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "the corner is rounded away";
  // Taken from the same pixel row as the corner, so the empty corner is shown to come from the
  // rounding and not from a top row left unpainted.
  EXPECT_GT(qAlpha(image.pixel(image.width() / 2, 1)), 0) << "the top edge is filled";
}

TEST(TaskCardTexts, DateRangeByWhichDatesAreSet) {
  // 2025-03-07 09:00 and 18:00 in Shanghai.
  const std::int64_t morning = 1741309200000, evening = 1741341600000, march1 = 1740790800000;
  // A start and a due on the same day collapse to the due date alone, and a range appears only
  // across days: 1 March to 7 March. With neither date the text falls back to the creation time,
  // which `taskOf` sets to a moment on 7 March.
  struct Case {
    nlohmann::json keys;
    const char* text;
  } cases[] = {
      {{{"start_date", morning}, {"due_date", evening}}, "截止 2025.03.07"},
      {{{"start_date", march1}, {"due_date", evening}}, "2025.03.01 ~ 2025.03.07"},
      {{{"due_date", evening}}, "截止 2025.03.07"},
      {{{"start_date", march1}}, "开始 2025.03.01"},
      {nlohmann::json::object(), "创建于 2025.03.07"},
  };
  for (const auto& c : cases) EXPECT_EQ(taskCardDateRange(taskOf(c.keys)), c.text) << c.keys.dump();
}

// The percentage is cut, not rounded: 0.999 gives 99 and 0.2999 gives 29, so 100 is kept for
// finished work. A limit belongs to the band above it, as 0.5 and 0.3 show. The label's place does
// not follow the colour: 0.2999 and 0.1 are both red, but only the first has its label inside the
// bar.
TEST(TaskCardTexts, ProgressColourPercentAndLabelPlace) {
  struct Case {
    double p;
    QRgb color;
    int percent;
    ProgressLabelPlace place;
  } cases[] = {
      {1.0, 0xFF009688, 100, ProgressLabelPlace::insideLeft}, {0.999, 0xFF4CAF50, 99, ProgressLabelPlace::insideLeft},
      {0.5, 0xFF9C27B0, 50, ProgressLabelPlace::insideRight}, {0.3, 0xFF2196F3, 30, ProgressLabelPlace::insideRight},
      {0.2999, 0xFFF44336, 29, ProgressLabelPlace::insideRight}, {0.1, 0xFFF44336, 10, ProgressLabelPlace::outside},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressColor(c.p), c.color) << c.p;
    EXPECT_EQ(progressPercent(c.p), c.percent) << c.p;
    EXPECT_EQ(progressLabelPlace(c.p), c.place) << c.p;
  }
}

// Emojis and tags share five places, emojis first. Three emojis and four tags make seven, so two
// tags still fit and "+2" stands for the rest. One emoji and four tags make exactly five, so no
// count is added.
TEST(TaskCardTexts, FiveEmojisAndTagsThenACount) {
  nlohmann::json tags = nlohmann::json::array();
  for (int i = 0; i < 4; ++i) tags.push_back({{"id", i + 1}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}, {"uuid", "t" + std::to_string(i)}, {"name", "标签" + std::to_string(i)}, {"color", "#1976D2"}});
  TaskCardInputs seven;
  seven.task = taskOf({{"emojis", {"🔥", "⭐", "🎯"}}, {"tags", tags}});
  TaskCard card(seven, nullptr);
  card.resize(800, card.heightForWidth(800));
  EXPECT_EQ(card.shownTagTexts(), (QStringList{"🔥", "⭐", "🎯", "标签0", "标签1", "+2"}));
  TaskCardInputs five;
  five.task = taskOf({{"emojis", {"🔥"}}, {"tags", tags}});
  // The card is not resized again, so the new texts also show that `setInputs` by itself renews
  // the layout.
  card.setInputs(five);
  EXPECT_EQ(card.shownTagTexts(), (QStringList{"🔥", "标签0", "标签1", "标签2", "标签3"}));
}

// Progress alone does not bring the bar: the first task has progress 0.5 but no children, and its
// bar area is empty. The breadcrumb needs both ancestors and the flag, so the same task loses it
// once `showAncestorPath` is off.
TEST(TaskCardTexts, ProgressBarOnlyWithChildrenAndBreadcrumbByFlag) {
  TaskCardInputs in;
  in.task = taskOf({{"progress", 0.5}, {"ancestors", {{{"display_id", 3}, {"title", "根"}}}}});
  TaskCard card(in, nullptr);
  card.resize(600, card.heightForWidth(600));
  EXPECT_TRUE(card.areaRect(TaskCard::Area::progress).isEmpty());
  EXPECT_FALSE(card.face()->layout().breadcrumb.isEmpty());
  in.showAncestorPath = false;
  card.setInputs(in);
  EXPECT_TRUE(card.face()->layout().breadcrumb.isEmpty());
  in.task = taskOf({{"progress", 0.5}, {"children_count", 2}});
  card.setInputs(in);
  EXPECT_FALSE(card.areaRect(TaskCard::Area::progress).isEmpty());
}

// Heights are remembered per width for the layouts' repeated questions; a recycled card asked
// again answers for its new task, at every width it was asked before.
TEST(TaskCardTexts, ARecycledCardsHeightFollowsItsNewTask) {
  TaskCardInputs in;
  in.task = taskOf({{"title", "短"}});
  TaskCard card(in, nullptr);
  card.resize(600, card.heightForWidth(600));
  // Both heights are asked for before the task changes, so they are already remembered when
  // `setInputs` runs. A height kept from the old task would then fail the comparisons below.
  const int plain600 = card.heightForWidth(600), plain360 = card.sizeHint().height();
  // Both titles are one character long, so the extra height comes from the children, progress and
  // ancestors, not from a wrapped title.
  in.task = taskOf({{"title", "长"}, {"children_count", 2}, {"progress", 0.5},
                    {"ancestors", {{{"display_id", 3}, {"title", "根"}}}}});
  card.setInputs(in);
  EXPECT_GT(card.heightForWidth(600), plain600);
  EXPECT_GT(card.sizeHint().height(), plain360);
  // Going back to the short task checks the other direction: the height has to shrink again, not
  // only grow.
  in.task = taskOf({{"title", "短"}});
  card.setInputs(in);
  EXPECT_EQ(card.heightForWidth(600), plain600);
  EXPECT_EQ(card.sizeHint().height(), plain360);
}

TEST(TaskCardSelection, TapTogglesLongPressAndSwipesDoNothingLockedIsGrey) {
  int toggles = 0, longPresses = 0, statuses = 0;
  QWidget window;
  window.resize(1000, 400);
  TaskCardInputs in;
  in.task = taskOf({{"status", 2}});
  in.isSelectionMode = true;
  in.isSelected = true;
  in.onToggleSelection = [&] { ++toggles; };
  in.onLongPress = [&] { ++longPresses; };
  auto* card = new TaskCard(in, nullptr, &window);
  card->setGeometry(0, 0, 1000, card->heightForWidth(1000));
  window.show();
  QTest::mouseClick(card->face(), Qt::LeftButton, {}, card->areaRect(TaskCard::Area::title).center().toPoint());
  EXPECT_EQ(toggles, 1);
  // Called directly, without a press or a clock, so the refusal is shown to sit in `longPress`
  // itself and not in the handling of the hold.
  card->longPress();
  EXPECT_EQ(longPresses, 0);
  card->swipeRow()->dragStart(100);
  card->swipeRow()->dragUpdate(300);
  // The drag of 300 pixels leaves the row where it was, so in selection mode the movement itself
  // is refused, not just its effect at the end.
  EXPECT_EQ(card->swipeRow()->extent(), 0);
  EXPECT_EQ(statuses, 0);
  // The second argument overrides the first: a selected but locked card gets the same colour as an
  // unselected one.
  EXPECT_EQ(TaskCard::radioColor(true, true), task_style::kRadioOff);
  EXPECT_EQ(TaskCard::radioColor(true, false), task_style::kRadioOn);
  EXPECT_EQ(TaskCard::radioColor(false, false), task_style::kRadioOff);
}

class BadgeTest : public ::testing::Test {
 protected:
  // Each call destroys the model made before it, so a reference returned earlier must not be used
  // after the next call. The model holds pointers to the three fakes, which is why `badge` is
  // declared after them and goes first.
  DisplayIdBadgeModel& model(DisplayIdBadgeInputs in) {
    badge = std::make_unique<DisplayIdBadgeModel>(&numbers, &sync, &timers);
    badge->setInputs(std::move(in));
    return *badge;
  }
  testing::ManualTimers timers;
  testing::FakeNumberWatch numbers;
  testing::FakeSync sync;
  std::unique_ptr<DisplayIdBadgeModel> badge;
};

// Every text the task views draw on a fill of their own, blended as painted, reads at 4.5:1: the
// fills the product fixes (status, badge, ribbon, capsule) keep their colour and take a text that reads.
TEST(TaskStyleContrast, EveryTextMeetsFourAndAHalfToOneOnItsFill) {
  // Blends a translucent colour over an opaque one, channel by channel: white at alpha 128 over
  // black gives 255 * 128 / 255 = 128. An opaque `fore` comes back unchanged.
  auto over = [](QRgb fore, QRgb back) {
    const double a = qAlpha(fore) / 255.0;
    auto mix = [a](int f, int b) { return int(std::lround(f * a + b * (1 - a))); };
    return QColor(mix(qRed(fore), qRed(back)), mix(qGreen(fore), qGreen(back)), mix(qBlue(fore), qBlue(back)));
  };
  struct Pair {
    std::string what;
    QRgb text;
    QRgb fill;
  };
  std::vector<Pair> pairs;
  for (TaskStatus s : {TaskStatus::todo, TaskStatus::inProgress, TaskStatus::done, TaskStatus::discard}) {
    const auto look = task_style::statusLook(s);
    pairs.push_back({std::string("status ") + look.text, look.foreground, look.background});
  }
  for (QRgb fill : {task_style::kBadgeOnline, task_style::kBadgeOffline, task_style::kBadgeNone,
                    task_style::kSelectNone, task_style::kSelectPartial, task_style::kSelectAll,
                    task_style::kProgressComplete, task_style::kProgressHigh, task_style::kProgressHalf,
                    task_style::kProgressThird, task_style::kProgressLow}) {
    // The text colour is asked from `textOnFill`, so this checks the rule that picks it and not a
    // pair of constants. The fill's hex name tells the cases apart when one fails.
    pairs.push_back({"on fill " + QColor::fromRgb(fill).name().toStdString(), theme::textOnFill(fill), fill});
  }
  pairs.insert(pairs.end(), {
      {"ribbon badge", theme::textOnFill(task_style::kRibbonBadge), task_style::kRibbonBadge},
      {"subtask capsule", task_style::kSubtaskText, task_style::kSubtaskFill},
      {"assignee pill", task_style::kAssignee, task_style::kAssigneeFill},
      {"meta count pill", task_style::kMetaCount, task_style::kMetaCountFill},
      {"points pill", task_style::kPoints, task_style::kPointsFill},
      {"amber chip", task_style::kChipAmberText, task_style::kChipAmber},
      {"filter chip", task_style::kFilterChipText, task_style::kFilterChipFill},
      {"unselected tag chip", task_style::kChipGreyText, task_style::kChipGreyFill},
      {"sheet chip off", task_style::kSheetChipOffText, task_style::kSheetChipOff},
      {"chosen defer chip", task_style::kDeferOnText, task_style::kDeferOnFill},
      {"date on a card", task_style::kDateNormal, task_style::kCardSurface},
      {"expired date on a card", task_style::kDateExpired, task_style::kCardSurface},
      {"date on a chosen card", task_style::kDateNormal, task_style::kCardSelected},
  });
  for (const Pair& p : pairs) {
    // The text is blended first, because a contrast ratio holds only between the colours that end
    // up on screen; a translucent text taken at face value would score too high or too low.
    const double ratio = theme::contrastRatio(over(p.text, p.fill), QColor::fromRgb(p.fill));
    EXPECT_GE(ratio, 4.5) << p.what << ": " << ratio;
  }
  // White in a halo: the glyph's edge stands on the halo blended over the fill, whatever the fill.
  struct Haloed {
    std::string what;
    QRgb text;
    QRgb fill;
  } haloed[] = {
      {"ribbon title on green", task_style::kOnRibbon, task_style::kRibbonDone},
      {"ribbon title on blue", task_style::kOnRibbon, task_style::kRibbonLeft},
      {"ribbon percent on green", task_style::kOnRibbonSoft, task_style::kRibbonDone},
      {"ribbon percent on blue", task_style::kOnRibbonSoft, task_style::kRibbonLeft},
      {"progress label on red", task_style::kOnFill, task_style::kProgressLow},
      {"progress label on blue", task_style::kOnFill, task_style::kProgressThird},
      {"progress label on purple", task_style::kOnFill, task_style::kProgressHalf},
      {"progress label on green", task_style::kOnFill, task_style::kProgressHigh},
      {"progress label on teal", task_style::kOnFill, task_style::kProgressComplete},
  };
  for (const Haloed& h : haloed) {
    // Two blends in the order of painting: the halo over the fill, then the text over that ring.
    // The ratio is taken against the ring, as that is what touches the glyph's edge.
    const QColor ring = over(task_style::kOnFillHalo, h.fill);
    const double ratio = theme::contrastRatio(over(h.text, ring.rgb()), ring);
    EXPECT_GE(ratio, 4.5) << h.what << ": " << ratio;
  }
}

// White where it reads, dark on the light fixed fills.
TEST(TaskStyleContrast, TextOnAFillIsWhiteOnlyWhereWhiteReads) {
  struct Case {
    QRgb fill;
    QRgb text;
  } cases[] = {{theme::kSuccess, theme::kOnPrimary},   {theme::kDanger, theme::kOnPrimary},
               {theme::kGrey500, theme::kTextPrimary}, {theme::kOrange700, theme::kTextPrimary},
               {theme::kBlue300, theme::kTextPrimary}, {theme::kPrimary, theme::kOnPrimary}};
  for (const Case& c : cases) EXPECT_EQ(theme::textOnFill(c.fill), c.text) << QColor::fromRgb(c.fill).name().toStdString();
}

// Badges in a list share one column width, so the titles after them start at one x; a number too long
// for the column widens only its own badge.
TEST(BadgeColumn, ShortNumbersShareTheColumnAndALongOneWidensOnlyItself) {
  // The column width is a minimum, not a fixed size: a shorter number is padded up to it, and
  // "#1234567" keeps its larger natural width.
  const BadgeLook column{.column = true};
  const BadgeLook loose{};
  const double w = badgeColumnWidth(column);
  for (const char* text : {"#7", "#42", "#1234", "#-"}) {
    EXPECT_DOUBLE_EQ(badgeSlotWidth(QString::fromLatin1(text), column), w) << text;
    // Without the column each of these is narrower than `w`, so the equal widths above come from
    // padding and not from texts that happen to match.
    EXPECT_LT(badgeSlotWidth(QString::fromLatin1(text), loose), w) << text;
  }
  EXPECT_GT(badgeSlotWidth(QStringLiteral("#1234567"), column), w);
  // Null stands in for the watch, the sync client and the timers, as only the size matters here.
  // One digit and four digits must give the same width.
  DisplayIdBadge shortOne({"t1", 7, false, false}, nullptr, nullptr, nullptr, column);
  DisplayIdBadge longer({"t2", 4321, false, false}, nullptr, nullptr, nullptr, column);
  EXPECT_EQ(shortOne.sizeHint().width(), longer.sizeHint().width());
}

// Red wins if either sync is off or the task's own offline flag is set; green needs both in order.
// The flag on `sync` is set before `model` builds a new badge, since the fake announces no change.
TEST_F(BadgeTest, ColoursFollowSyncModeAndTheOfflineFlag) {
  struct Case {
    bool sync;
    bool offline;
    QRgb color;
  } cases[] = {{true, false, 0xFF2E7D32}, {false, false, 0xFFD32F2F}, {true, true, 0xFFD32F2F}};
  for (const auto& c : cases) {
    sync.on = c.sync;
    auto& m = model({"u-1", 12, c.offline, true});
    EXPECT_EQ(m.text(), "#12");
    EXPECT_EQ(m.background(), c.color) << c.sync << c.offline;
  }
  sync.on = false;
  EXPECT_EQ(model({"u-1", std::nullopt, false, true}).text(), "#-");
  // Reads the model that the line before has just put in place. Without a number the badge is
  // grey, even though sync is off and a numbered badge would be red.
  EXPECT_EQ(badge->background(), 0xFF9E9E9Eu);
  EXPECT_EQ(badge->accessibleLabel(), "任务编号未生成");
}

TEST_F(BadgeTest, SpinsTenFramesAt100MsAndStopsWhenTheNumberArrives) {
  // The uuid has to be waiting before the model gets its inputs, so that the first text read is
  // already a spinner frame.
  numbers.waiting.insert("u-new");
  auto& m = model({"u-new", std::nullopt, false, true});
  int repaints = 0;
  // Connected after the inputs were set, so the count covers the ten ticks alone.
  QObject::connect(&m, &DisplayIdBadgeModel::changed, [&] { ++repaints; });
  QStringList seen{m.text()};
  for (int i = 0; i < 10; ++i) {
    timers.advance(100);
    seen << m.text();
  }
  EXPECT_EQ(seen.mid(0, 10), (QStringList{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"}));
  // The eleventh text, after ten steps of 100 ms, is the first frame again: the spinner has ten
  // frames and wraps around after one second.
  EXPECT_EQ(seen[10], "⠋");
  EXPECT_EQ(repaints, 10);
  EXPECT_EQ(m.accessibleLabel(), "任务编号生成中");

  numbers.arrive("u-new", 42, true);
  EXPECT_EQ(m.text(), "#42");
  // Red comes from the offline flag that arrived with the number: the inputs said false and sync
  // is on.
  EXPECT_EQ(m.background(), 0xFFD32F2Fu);
  EXPECT_FALSE(m.ticking());
  // The frame timer must be gone altogether, not just ignored, or a list of badges would keep
  // waking up after their numbers are known.
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(BadgeTest, TheOwnersNumberWinsAndAShareImageNeverSpins) {
  // The watch disagrees with the inputs on both points, number and offline flag. The badge shows 7
  // on green, so it takes neither 99 nor the offline mark from the watch.
  numbers.received["u-1"] = {99, true};
  auto& owned = model({"u-1", 7, false, true});
  EXPECT_EQ(owned.text(), "#7");
  EXPECT_EQ(owned.background(), 0xFF2E7D32u);
  numbers.waiting.insert("u-2");
  // The last value is false here. Although the uuid is waiting, the badge shows the plain
  // placeholder and starts no timer, so a still image never catches a spinner frame.
  auto& share = model({"u-2", std::nullopt, false, false});
  EXPECT_EQ(share.text(), "#-");
  EXPECT_FALSE(share.ticking());
}

}  // namespace vostrel::app::parts_test
