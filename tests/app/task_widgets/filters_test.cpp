// The filter sheet and the chips under the tasks header: highlighted chips, "清空", set order, the
// remove and flip marks, the ribbon's title, percentage, green share and its held close control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QHBoxLayout>

#include <cmath>
#include <set>

#include "app/ui/theme.h"
#include "app/widgets/filter_sheet.h"
#include "app/widgets/filter_tag_chip.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/task_widgets_style.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::filters_test {

QPushButton* button(QWidget* root, const QString& name) {
  for (auto* b : root->findChildren<QPushButton*>(name)) {
    if (b->parent()) return b;
  }
  return nullptr;
}

TEST(FilterSheet, TheDefaultFilterHighlightsItsChoices) {
  FilterSheet sheet{FilterState{}};
  EXPECT_EQ(sheet.highlighted(), (QStringList{"近7天", "待办", "进行中", "父任务", "子任务", "↑ 升序", "结束时间"}));
  EXPECT_EQ(button(&sheet, "filterChip-待办")->text(), "☑ 待办");
  EXPECT_EQ(button(&sheet, "filterChip-已完成")->text(), "☐ 已完成");
  EXPECT_EQ(button(&sheet, "filterChip-近7天")->text(), "近7天");
}

// A chosen chip's "☑" is a line mark in the chip's text colour, like the "☐" of the others, not the
// emoji face's grey picture: every pixel inside the chip blends only its fill and its text colour.
TEST(FilterSheet, TheCheckMarkIsDrawnInTheChipsTextColour) {
  testing::AppStyleScope style;
  FilterSheet sheet{FilterState{}};
  sheet.resize(420, 900);
  sheet.QWidget::show();
  QApplication::processEvents();
  QPushButton* chip = button(&sheet, "filterChip-待办");
  ASSERT_TRUE(chip);
  QImage img(chip->size(), QImage::Format_ARGB32);
  img.fill(QColor::fromRgb(theme::kPrimary));
  chip->render(&img);
  const QColor fill = QColor::fromRgb(theme::kPrimary);
  int foreign = 0;
  // Inside the rounded ends and the edge; the mark and the label lie there.
  for (int y = 4; y < img.height() - 4; ++y) {
    for (int x = img.height() / 2; x < img.width() - img.height() / 2; ++x) {
      const QColor c = img.pixelColor(x, y);
      // Along fill → white each channel has moved the same share of its way.
      const double r = (c.red() - fill.red()) / double(255 - fill.red());
      const double g = (c.green() - fill.green()) / double(255 - fill.green());
      const double b = (c.blue() - fill.blue()) / double(255 - fill.blue());
      foreign += std::abs(r - g) > 0.15 || std::abs(r - b) > 0.25;
    }
  }
  EXPECT_EQ(foreign, 0);
}

TEST(FilterSheet, ClearThenConfirmIsAllPeriodNoStatusBothKindsAndDropsTheTag) {
  FilterState f;
  f.tagUUID = "tag-1";
  f.tagLabel = "工作";
  f.star = true;
  f.sortBy = "points";
  FilterSheet sheet{f};
  button(&sheet, "filterChip-已完成")->click();
  EXPECT_EQ(sheet.buildResult().tagUUID, "tag-1");  // kept through edits
  button(&sheet, "filterClear")->click();
  const FilterState r = sheet.buildResult();
  EXPECT_EQ(r.period, "all");
  EXPECT_TRUE(r.statuses.empty());
  EXPECT_EQ(r.parentChild, (FilterLabels{"父任务", "子任务"}));
  EXPECT_FALSE(r.star || r.hasTag || r.hasEmoji);
  EXPECT_FALSE(r.tagUUID || r.tagLabel || r.mentionUUID || r.assigneeUUID);
  EXPECT_EQ(r.sortBy, "plannedEnd");
  EXPECT_TRUE(r.sortAsc);
}

TEST(FilterSheet, TodoToggledOffAndOnComesLastAndTheSortTravels) {
  FilterSheet sheet{FilterState{}};
  button(&sheet, "filterChip-待办")->click();
  button(&sheet, "filterChip-待办")->click();
  button(&sheet, "filterChip-任务点")->click();
  button(&sheet, "filterSortDesc")->click();
  const FilterState r = sheet.buildResult();
  EXPECT_EQ(r.statuses.items(), (std::vector<std::string>{"进行中", "待办"}));
  EXPECT_EQ(activeFilterLabels(r)[1], "状态: 进行中+待办");
  EXPECT_EQ(r.sortBy, "points");
  EXPECT_FALSE(r.sortAsc);
}

class ActiveTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.resize(800, 200);
    host.show();
  }
  ActiveFilterTags* tags(FilterState f, std::int64_t count) {
    auto* t = new ActiveFilterTags({f, [this](const FilterState& n) { changed.push_back(n); }, [this] { ++taps; }, count},
                                   &host);
    t->setGeometry(0, 0, 800, 200);
    QApplication::processEvents();
    return t;
  }
  QWidget host;
  std::vector<FilterState> changed;
  int taps = 0;
};

TEST_F(ActiveTagsTest, DefaultFilterShowsCountPeriodStatusAndSort) {
  auto* t = tags(FilterState{}, 12);
  EXPECT_EQ(t->findChild<QWidget*>("filterCount")->accessibleName(), "12");
  QStringList labels;
  for (auto* c : t->chips()) labels << c->label();
  EXPECT_EQ(labels, (QStringList{"📅 近7天", "状态: 待办+进行中", "结束时间"}));
  EXPECT_EQ(t->chips().back()->findChild<QAbstractButton*>("filterChipArrow")->accessibleName(), "↑");
}

TEST_F(ActiveTagsTest, TheCloseMarkRemovesAndTheArrowFlipsWithoutOpeningTheSheet) {
  auto* t = tags(FilterState{}, 3);
  t->chips().front()->findChild<QAbstractButton*>("filterChipClose")->click();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].period, "all");
  QAbstractButton* arrow = t->chips().back()->findChild<QAbstractButton*>("filterChipArrow");
  QTest::mouseClick(arrow, Qt::LeftButton);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_FALSE(changed[1].sortAsc);
  EXPECT_EQ(taps, 0);
  QTest::mouseClick(t->chips()[1], Qt::LeftButton, {}, QPoint(12, 10));
  EXPECT_EQ(taps, 1);
}

// The header row gives the chips their hinted width beside the rest: chips that fit in the row
// share one line, and only a narrower row wraps them.
TEST(ActiveTagsWrap, ChipsWrapOnlyWhenTheWidthRunsOut) {
  FilterState f;
  f.star = true;
  f.tagUUID = "t1";
  f.tagLabel = "工作";
  for (const auto& [rowWidth, oneLine] : {std::pair{1000, true}, std::pair{260, false}}) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    auto* tags = new ActiveFilterTags({f, {}, {}, 12}, &host);
    row->addWidget(tags, 0, Qt::AlignTop);
    row->addStretch();
    host.resize(rowWidth, 400);
    host.show();
    QApplication::processEvents();
    std::set<int> rows;
    for (auto* chip : tags->chips()) rows.insert(chip->y());
    rows.insert(tags->findChild<QWidget*>("filterCount")->y());
    EXPECT_EQ(rows.size() == 1, oneLine) << rowWidth;
    for (auto* chip : tags->chips()) EXPECT_LE(chip->geometry().right(), tags->width()) << rowWidth;
    EXPECT_GE(tags->height(), tags->heightForWidth(tags->width())) << rowWidth;
  }
}

TEST(RibbonTitle, FifteenGraphemesStayAndSixteenAreCut) {
  EXPECT_EQ(shortenRibbonTitle("一二三四五六七八九十一二三四五"), "一二三四五六七八九十一二三四五");
  EXPECT_EQ(shortenRibbonTitle("一二三四五六七八九十一二三四五六"), "一二三四五六七八九十一二三四五...");
  // An emoji of two code units, and a flag of four, count as one each.
  EXPECT_EQ(shortenRibbonTitle("🔥二三四五六七八九十一二三四🇨🇳六"), "🔥二三四五六七八九十一二三四🇨🇳...");
}

class RibbonTest : public ::testing::Test {
 protected:
  ParentFilterChip* ribbon(double progress, bool showClose = true) {
    ParentFilterChipInputs in;
    in.parentUUID = "p-1";
    in.displayId = 7;
    in.title = "父任务";
    in.progress = progress;
    in.showClose = showClose;
    in.onClose = [this] { events << "close"; };
    in.onCloseLongPress = [this] { events << "long"; };
    in.onClosePressChanged = [this](bool held, CountdownController&) { events << (held ? "true" : "false"); };
    auto* r = new ParentFilterChip(in, timers, &host);
    r->setGeometry(0, 0, 400, 40);
    host.show();
    QApplication::processEvents();
    return r;
  }
  void SetUp() override { host.resize(400, 60); }
  testing::ManualTimers timers;
  QWidget host;
  QStringList events;
};

TEST_F(RibbonTest, PercentTextsAndTheGreenShare) {
  struct Case {
    double p;
    const char* text;
  } cases[] = {{0.375, "37.5%"}, {1, "100%"}, {0, "0%"}, {1.4, "100%"}};
  for (const auto& c : cases) EXPECT_EQ(ribbon(c.p)->percentText(), c.text) << c.p;

  // Painted: green to 37.5 % of the ribbon, light blue after it.
  ParentFilterChip* r = ribbon(0.375, false);
  QImage img(r->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  r->render(&img, {}, {}, QWidget::DrawWindowBackground);
  EXPECT_DOUBLE_EQ(r->splitX(), 150);
  EXPECT_EQ(img.pixel(148, 20), task_style::kRibbonDone);
  EXPECT_EQ(img.pixel(152, 20), task_style::kRibbonLeft);
  EXPECT_DOUBLE_EQ(ribbon(2)->splitX(), ribbon(1)->splitX());
}

// The title is one white over both parts of the bar, also across the progress edge inside one glyph
// run; the halo round it is what lets it read on the light blue.
TEST_F(RibbonTest, TheTitleIsOneWhiteOverBothPartsOfTheBar) {
  auto inkIn = [](const QImage& img, const QRect& box, auto&& pick) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
      for (int x = box.left(); x <= box.right(); ++x) n += pick(QColor::fromRgb(img.pixel(x, y)));
    }
    return n;
  };
  auto white = [](QColor c) { return c.lightness() >= 250; };
  auto shot = [&](double progress) {
    ParentFilterChip* r = ribbon(progress, false);
    // Solid blocks, more than fit: the cut line runs the title's whole width, across the edge.
    r->findChild<QLabel*>("ribbonTitle")->setText(QString(60, QChar(0x2588)));
    QImage img(r->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    r->render(&img, {}, {}, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return std::pair{img, r->findChild<QLabel*>("ribbonTitle")->geometry()};
  };
  for (double progress : {0.0, 1.0}) {
    const auto [img, title] = shot(progress);
    EXPECT_GT(inkIn(img, title, white), 20) << progress;
  }
  ParentFilterChip* probe = ribbon(0.5, false);
  const double split = probe->splitX();
  const auto [img, title] = shot(0.5);
  const QRect left(title.left(), title.top(), int(split) - 1 - title.left(), title.height());
  const QRect right(int(split) + 1, title.top(), title.right() - int(split) - 1, title.height());
  ASSERT_GT(left.width(), 0);
  ASSERT_GT(right.width(), 0);
  EXPECT_GT(inkIn(img, left, white), 20);
  EXPECT_GT(inkIn(img, right, white), 20);
}

TEST_F(RibbonTest, AOneSecondHoldReportsTrueThenFalseAndNothingElse) {
  ParentFilterChip* r = ribbon(0.5);
  QWidget* target = r->closeControl()->findChild<QWidget*>("ribbonClose");
  ASSERT_NE(target, nullptr);
  QTest::mousePress(target, Qt::LeftButton);
  timers.advance(1000);
  QTest::mouseRelease(target, Qt::LeftButton);
  EXPECT_EQ(events, (QStringList{"true", "false"}));
  events.clear();
  QTest::mouseClick(target, Qt::LeftButton);
  EXPECT_EQ(events, (QStringList{"close"}));
  events.clear();
  QTest::mousePress(target, Qt::LeftButton);
  timers.advance(3000);
  EXPECT_EQ(events, (QStringList{"true", "false", "long"}));
}

}  // namespace vostrel::app::filters_test
