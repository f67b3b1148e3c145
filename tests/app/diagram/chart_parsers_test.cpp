/*
 * Runs short timeline, pie, kanban, radar and XY chart texts through the parsers and compares the
 * printed record with an expected string. Each table below only adds rows to the ParseTable
 * fixture, and the expected text follows the describeChart overload for that kind, so rewording an
 * overload breaks rows here even if the parser is unchanged. In a record "-" stands for an absent
 * value, while "no diagram" means the text gave neither an error nor a result. The last test
 * leaves the tables and calls XYChartParser::findRange directly.
 */
#include <gtest/gtest.h>

#include "app/diagram/parser/radar_parser.h"
#include "app/diagram/parser/xy_chart_parser.h"
#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

using testing::ParseCase;
using testing::parsed;
using testing::ParseTable;

// A line that starts with a colon adds an event to the last period, so ": Beta" gives "Launch |
// Beta". A line without a colon describes the latest event and overwrites an earlier description,
// which is why "Second note" wins. Periods are not merged by label: two 2021 lines stay two
// periods.
INSTANTIATE_TEST_SUITE_P(
    Timelines, ParseTable,
    ::testing::Values(
        ParseCase{"Continuation", "timeline\n2021 : Launch\n: Beta\n2022 : Growth",
                  "timeline title=-\nperiod \"2021\": Launch | Beta\nperiod \"2022\": Growth"},
        ParseCase{"DescriptionReplacesAnEarlierOne", "timeline\n2021 : Launch\nFirst public release\nSecond note",
                  "timeline title=-\nperiod \"2021\": Launch (Second note)"},
        ParseCase{"ColonlessLineBeforeAnyEventIsIgnored", "timeline\nsection Early\n2021 : A\nDetail",
                  "timeline title=-\nperiod \"2021\": A (Detail)"},
        ParseCase{"PeriodWithoutEventsIsDropped", "timeline\n2020 :\n2021 : Start",
                  "timeline title=-\nperiod \"2021\": Start"},
        ParseCase{"SplitAtTheFirstColon", "timeline\n2021 : A : B", "timeline title=-\nperiod \"2021\": A : B"},
        ParseCase{"TitleNeedsTheBlank", "timeline\ntitle Road map\ntitle: Road map",
                  "timeline title=\"Road map\"\nperiod \"title\": Road map"},
        ParseCase{"SameLabelTwice", "timeline\n2021 : A\n2021 : B",
                  "timeline title=-\nperiod \"2021\": A\nperiod \"2021\": B"},
        ParseCase{"NoPeriod", "timeline\njust words", "no diagram"}),
    testing::caseName);

// Blanks around a bare label go, but those inside quotes stay, as in " Big cats ". In
// NoPositiveSlice zero, a negative, a word, 1.2.3 and an empty label must each be dropped, since
// one kept slice would turn "no diagram" into a record. The 400 nines exceed the largest double,
// about 1.8e308, so that slice is dropped and Small remains.
INSTANTIATE_TEST_SUITE_P(
    Pies, ParseTable,
    ::testing::Values(
        ParseCase{"ShowDataAndQuotes", "pie showData\n\"Cats\" : 30\n'Dogs' : 70\n  Birds  : 5\n\" Big cats \": 1",
                  "pie title=- showData=yes\nslice \"Cats\" 30\nslice \"Dogs\" 70\nslice \"Birds\" 5\nslice \" Big "
                  "cats \" 1"},
        ParseCase{"TitleOnTheKindLineIsNotRead", "pie title Pets\nCats: 30",
                  "pie title=- showData=no\nslice \"Cats\" 30"},
        ParseCase{"TitleLine", "pie\ntitle 宠物\n猫: 3", "pie title=\"宠物\" showData=no\nslice \"猫\" 3"},
        ParseCase{"NumberFoundInsideTheLine", "pie\nCats: 30 apples", "pie title=- showData=no\nslice \"Cats\" 30"},
        ParseCase{"NoPositiveSlice", "pie\nCats: 0\nDogs: -5\nBirds: many\nFish: 1.2.3\n: 4", "no diagram"},
        ParseCase{"NonFiniteValueIsNoNumber", "pie\nHuge: " + QString(400, u'9') + "\nSmall: 2",
                  "pie title=- showData=no\nslice \"Small\" 2"}),
    testing::caseName);

// Indentation decides the kind of a line: four spaces make a card, while none, two spaces or a tab
// make a column, so t2 and t3 become columns. A card before the first column is dropped. In the
// metadata 'A:1' brings a second colon into its piece and loses the ticket, and 'high ' with its
// trailing blank reads as normal priority. A wip of 99999999999 does not fit a 32-bit int, so the
// column stays but has no limit.
INSTANTIATE_TEST_SUITE_P(
    Kanbans, ParseTable,
    ::testing::Values(
        ParseCase{"ColumnWithCard",
                  "kanban\n  ready[Ready] wip:2\n    t1[Write spec] @{assigned: 'build bot', ticket: 'MC-1', priority: "
                  "'Very High'}",
                  "kanban title=- tickets=-\ncolumn ready \"Ready\" wip=2\n"
                  "  card t1 \"Write spec\" assigned=\"build bot\" ticket=\"MC-1\" veryHigh"},
        ParseCase{"OnlyFourSpacesMakeACard",
                  "kanban\n    orphan[Before any column]\ntodo[To do]\n  t2[Plain]\n\tt3[Tabbed]\n    t4[Card] wip:3\n"
                  "    t5[Kept]",
                  "kanban title=- tickets=-\ncolumn todo \"To do\" wip=-\ncolumn t2 \"Plain\" wip=-\n"
                  "column t3 \"Tabbed\" wip=-\n  card t5 \"Kept\" assigned=- ticket=- normal"},
        ParseCase{"MetadataPiecesNeedOneColon",
                  "kanban\nc[Col]\n    t[Text] @{ticket: 'A:1', priority: 'high ', assigned: \"x\"}",
                  "kanban title=- tickets=-\ncolumn c \"Col\" wip=-\n  card t \"Text\" assigned=\"x\" ticket=- normal"},
        ParseCase{
            "FrontMatterTicketBase",
            "---\nconfig:\n  ticketBaseUrl: 'tracker/#'\n  other: 1\n---\nkanban\ntitle 看板\nc[Col] wip:99999999999",
            "kanban title=\"看板\" tickets=\"tracker/#\"\ncolumn c \"Col\" wip=-"},
        ParseCase{"BareWordIsNoColumn", "kanban\ntodo\n    t[Text]", "no diagram"}),
    testing::caseName);

// Named curve values are taken in written order without matching names to axes: speed: 3, power: 4
// gives 3,4 although the axes are s and p. Entries that are not finite numbers are skipped. Ticks
// start at 5 and are capped, so 1000 becomes 100. A bad max is not simply ignored: "max 10"
// followed by "max many" ends with no max.
INSTANTIATE_TEST_SUITE_P(
    Radars, ParseTable,
    ::testing::Values(
        ParseCase{"AxesAndCurve", "radar-beta\naxis a[\"Speed\"], b[\"Power\"], c\ncurve x[\"Car\"]{3, 4, 5}",
                  "radar title=- legend=yes max=- min=- polygon ticks=5\n"
                  "axis a \"Speed\"\naxis b \"Power\"\naxis c \"c\"\ncurve x \"Car\" 3,4,5"},
        ParseCase{
            "NamedValuesKeepTheirOrder", "radar-beta\naxis s, p\ncurve y{speed: 3, power: 4, junk, 1e999}",
            "radar title=- legend=yes max=- min=- polygon ticks=5\naxis s \"s\"\naxis p \"p\"\ncurve y \"y\" 3,4"},
        ParseCase{
            "Options",
            "radar-beta\ntitle 技能\naxis a[\"x, y\"]\ncurve c{1}\nshowLegend no\nmax 10\nmin 2\ngraticule Circle\n"
            "ticks 1000",
            "radar title=\"技能\" legend=no max=10 min=2 circle ticks=100\naxis a \"x, y\"\ncurve c \"c\" 1"},
        ParseCase{"InvalidOptions", "radar-beta\naxis a\ncurve c{1}\nmax 10\nmax many\nticks abc\nmin 1e999",
                  "radar title=- legend=yes max=- min=- polygon ticks=5\naxis a \"a\"\ncurve c \"c\" 1"},
        ParseCase{"NoCurve", "radar-beta\naxis a, b\ncurve broken", "no diagram"}),
    testing::caseName);

// Words before the first number of a y-axis range become the title, so "Revenue 4000 --> 11000"
// splits into a title and 4000..11000. The two ends are checked separately: 0 --> 1e999 keeps the
// minimum and loses the maximum. A skipped series value leaves no gap, so [1, x, 3] becomes 1,3.
INSTANTIATE_TEST_SUITE_P(
    XYCharts, ParseTable,
    ::testing::Values(
        ParseCase{
            "BarsAndLine",
            "xychart-beta\ntitle \"Sales\"\nx-axis [jan, feb, mar]\ny-axis \"Revenue\" 0 --> 100\nbar [10, 20, 30]\n"
            "line [5, 25, 15]",
            "xy title=\"Sales\" vertical\nx-axis - [jan | feb | mar]\ny-axis \"Revenue\" 0..100\n"
            "bar 10,20,30\nline 5,25,15"},
        ParseCase{"TitleBeforeARange", "xychart-beta horizontal\ny-axis Revenue 4000 --> 11000\nbar [1]",
                  "xy title=- horizontal\nx-axis - []\ny-axis \"Revenue\" 4000..11000\nbar 1"},
        ParseCase{"RangeWithoutTitle", "xychart-beta\ny-axis 0 --> 50\nbar [1]",
                  "xy title=- vertical\nx-axis - []\ny-axis - 0..50\nbar 1"},
        ParseCase{"QuotedCategoryKeepsItsComma", "xychart-beta\nx-axis 月份 [\"a, b\", c]\nbar [1, x, 3]",
                  "xy title=- vertical\nx-axis \"月份\" [a, b | c]\ny-axis - -..-\nbar 1,3"},
        ParseCase{"NonFiniteValuesAreSkipped", "xychart-beta\nbar [1e999, 2]\ny-axis 0 --> 1e999",
                  "xy title=- vertical\nx-axis - []\ny-axis - 0..-\nbar 2"},
        ParseCase{"OnlyATitle", "xychart-beta\ntitle Sales", "no diagram"}),
    testing::caseName);

// The start number takes as many characters as it can while leaving "-->" to match, so "5--->10"
// gives "5-" and "10". When an arrow has no number after it the search moves on, as in "1 --> x 2
// --> 3", which finds 2 and 3.
TEST(XYRange, ScansLikeTheBacktrackingPattern) {
  // The ends are compared as text, not as numbers, so the sign in "+7" must survive. The row of
  // 10,000 digits has no arrow; a scan that retried from every digit would need about 50 million
  // steps to find nothing.
  const std::vector<std::pair<QString, std::optional<std::pair<QString, QString>>>> table = {
      {"0 --> 100", std::pair<QString, QString>{"0", "100"}},
      {"5-->10", std::pair<QString, QString>{"5", "10"}},
      {"5--->10", std::pair<QString, QString>{"5-", "10"}},
      {"x -2.5e3  -->  +7", std::pair<QString, QString>{"-2.5e3", "+7"}},
      {"1 --> x 2 --> 3", std::pair<QString, QString>{"2", "3"}},
      {QString(10'000, u'1'), std::nullopt},
      {"-->", std::nullopt},
  };
  // EXPECT lets the later rows run after a failure, and the streamed text tells which row failed.
  for (const auto& [text, range] : table) EXPECT_EQ(XYChartParser::findRange(text), range) << text.toStdString();
}

}  // namespace
}  // namespace vostrel::app::diagram
