// The Export and Gantt modules driven through envelopes on a started core over a fresh database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/model/time.h"
#include "tests/core/ffi/support/started_core.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;

class ExportGanttTest : public testing::StartedCore {
 protected:
  // dir_ belongs to the base class and is therefore ready when out_ is built from it. The
  // directory is created here so that exports have a place to write to.
  ExportGanttTest() : out_(dir_ / "out") { std::filesystem::create_directories(out_); }

  json call(const std::string& module, const std::string& method, const json& params) {
    return callIn(module, method, params);
  }
  json data(const std::string& module, const std::string& method, const json& params) {
    return dataIn(module, method, params);
  }
  json createTask(const std::string& title) { return data("Task", "Create", {{"title", title}}); }

  // Returns bare file names in a set, so a comparison does not depend on the order in which the
  // directory is listed.
  std::set<std::string> filesInOut() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out_)) names.insert(e.path().filename().string());
    return names;
  }
  // Binary mode keeps the bytes unchanged, which matters for the zip. A file that cannot be opened
  // gives an empty string and no error, so callers have to check the content.
  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path out_;
};

// Midnight in the machine's own time zone on the given day of March 2026, in epoch milliseconds.
int64_t localDayMs(int day) {
  return model::Time::Date(2026, 3, day, 0, 0, 0, 0, model::Zone::Local()).UnixMilli();
}
// The division loses nothing, because local midnight falls on a whole second.
int64_t localDaySec(int day) {
  return localDayMs(day) / 1000;
}

// left and width are fractions of the whole time span shown, not pixels or days. A diamond marks a
// single point and has width 0.
struct ExpectedBar {
  std::string type;
  double left;
  double width;
};
struct GanttCase {
  const char* name;
  json tasks;  // [{start_date, due_date}], uuids are filled in by position
  std::vector<ExpectedBar> bars;
};

TEST_F(ExportGanttTest, GanttBarsFollowTheDateRanges) {
  ASSERT_TRUE(core_);
  // With a due date on day 1 and a start on day 3 the span is two days: the due-only bar covers
  // one of them, so its width is 0.5, and the diamond sits at the far end, at 1. The same ratios
  // must come out when either date is given in seconds. A date of 0 counts as absent, and a lone
  // start date is centred at 0.5.
  const std::vector<GanttCase> cases = {
      {"both dates on one day",
       json::array({{{"start_date", localDayMs(1)}, {"due_date", localDayMs(1)}}}),
       {{"bar", 0, 1}}},
      {"due only, then start only",
       json::array({{{"due_date", localDayMs(1)}}, {{"start_date", localDayMs(3)}}}),
       {{"bar", 0, 0.5}, {"diamond", 1, 0}}},
      {"dates in seconds read as seconds",
       json::array({{{"due_date", localDaySec(1)}}, {{"start_date", localDaySec(3)}}}),
       {{"bar", 0, 0.5}, {"diamond", 1, 0}}},
      {"seconds and milliseconds mixed",
       json::array({{{"due_date", localDaySec(1)}}, {{"start_date", localDayMs(3)}}}),
       {{"bar", 0, 0.5}, {"diamond", 1, 0}}},
      {"neither date beside a ranged task",
       json::array({json::object(), {{"start_date", localDayMs(1)}, {"due_date", localDayMs(2)}}}),
       {{"none", 0, 0}, {"bar", 0, 1}}},
      {"only an undated task", json::array({{{"start_date", 0}, {"due_date", 0}}}), {{"none", 0, 0}}},
      {"a lone start date", json::array({{{"start_date", localDayMs(5)}}}), {{"diamond", 0.5, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because the cases are const and the uuids still have to be added. Numbering by
    // position lets the check below prove that the bars come back in the order of the tasks.
    json tasks = c.tasks;
    for (size_t i = 0; i < tasks.size(); ++i) tasks[i]["uuid"] = fmt::format("t{}", i);
    const json bars = data("Gantt", "ComputeBars", {{"tasks", tasks}});
    ASSERT_TRUE(bars.is_array()) << last_;
    ASSERT_EQ(bars.size(), c.bars.size()) << last_;
    for (size_t i = 0; i < c.bars.size(); ++i) {
      // The defaults "" and -1.0 are values that no case expects, so a key missing from the reply
      // fails and does not pass as a zero.
      EXPECT_EQ(bars[i].value("task_uuid", ""), fmt::format("t{}", i));
      EXPECT_EQ(bars[i].value("bar_type", ""), c.bars[i].type) << last_;
      EXPECT_DOUBLE_EQ(bars[i].value("left_ratio", -1.0), c.bars[i].left) << last_;
      EXPECT_DOUBLE_EQ(bars[i].value("width_ratio", -1.0), c.bars[i].width) << last_;
    }
  }
}

TEST_F(ExportGanttTest, GanttWithoutTasksAnswersAnEmptyList) {
  ASSERT_TRUE(core_);
  // An empty list, a null list and a missing key must all give an empty array, so a client can
  // loop over the answer without testing for null.
  for (const json& params : {json{{"tasks", json::array()}}, json{{"tasks", nullptr}}, json::object()}) {
    SCOPED_TRACE(params.dump());
    EXPECT_EQ(data("Gantt", "ComputeBars", params), json::array()) << last_;
  }
}

TEST_F(ExportGanttTest, ExportWritesOneTaskAsJsonAndSeveralAsZip) {
  ASSERT_TRUE(core_);
  const json first = createTask("整理发票");
  const json second = createTask("预约体检");
  const std::string a = first.value("uuid", ""), b = second.value("uuid", "");
  ASSERT_FALSE(a.empty() || b.empty()) << last_;
  const std::string firstNumber = std::to_string(first.value("display_id", int64_t{-1}));

  // One task: a pretty-printed record under a name made of its number and a digest.
  const json one = data("Export", "TaskExportZip", {{"uuids", {a}}, {"output_dir", out_.string()}});
  const std::string jsonName = one.value("file_name", "");
  // The name consists of the display number, the count and twelve lowercase hex digits. "0?"
  // allows one leading zero, so number 7 may appear as 7 or as 07.
  EXPECT_TRUE(std::regex_match(jsonName, std::regex("0?" + firstNumber + "-cnt-1-[0-9a-f]{12}\\.json"))) << jsonName;
  EXPECT_EQ(one.value("file_path", ""), (out_ / jsonName).string());
  EXPECT_EQ(one.value("exported", -1), 1);
  EXPECT_EQ(one.value("skipped", -1), 0);
  const std::string text = readFile(out_ / jsonName);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find('\n'), std::string::npos) << "record is indented";
  const json record = json::parse(text);
  EXPECT_EQ(record.value("uuid", ""), a);
  EXPECT_EQ(record.value("title", ""), "整理发票");

  // Two found and one missing: a zip named after the first task and the count,
  // the missing uuid counted as skipped, no temporary file left.
  const json many = data("Export", "TaskExportZip",
                         {{"uuids", {a, b, "no-such-task"}}, {"output_dir", out_.string()}, {"deep_refs", true}});
  const std::string zipName = many.value("file_name", "");
  EXPECT_TRUE(std::regex_match(zipName, std::regex("0?" + firstNumber + "-cnt-2-[0-9a-f]{12}\\.zip"))) << zipName;
  EXPECT_EQ(many.value("exported", -1), 2);
  EXPECT_EQ(many.value("skipped", -1), 1);
  // Zip files begin with the letters PK, so this shows that an archive was written and not JSON
  // under another name.
  EXPECT_EQ(readFile(out_ / zipName).substr(0, 2), "PK");
  // The JSON file from the first export must still be there beside the zip.
  EXPECT_EQ(filesInOut(), (std::set<std::string>{jsonName, zipName}));
}

TEST_F(ExportGanttTest, ReportExportsThePlannedLeavesOfTheRangeGivenInEitherUnit) {
  ASSERT_TRUE(core_);
  // A new task is due today by default; the Inbox above it is no leaf.
  const std::string uuid = createTask("交季度报表").value("uuid", "");
  ASSERT_FALSE(uuid.empty()) << last_;
  const int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Three days of 86400000 ms on either side of now leave room for a task due today, whatever the
  // hour or the zone.
  const int64_t fromMs = nowMs - 3 * 86400000LL, toMs = nowMs + 3 * 86400000LL;
  // Runs the same range in milliseconds and again in seconds. Both must find the same single task,
  // so the unit has to be recognised from the values.
  for (const auto& [from, to] : {std::pair{fromMs, toMs}, std::pair{fromMs / 1000, toMs / 1000}}) {
    SCOPED_TRACE(from);
    const json r =
        data("Export", "ExportReportTasks",
             {{"date_from", from}, {"date_to", to}, {"report_type", "planned_leaf"}, {"output_dir", out_.string()}});
    EXPECT_EQ(r.value("exported", -1), 1) << last_;
    EXPECT_EQ(r.value("skipped", -1), 0) << last_;
    // "?" stands in when the reply has no file name. No such file is expected, so the text read
    // would be empty and the parse would throw.
    EXPECT_EQ(json::parse(readFile(out_ / r.value("file_name", "?"))).value("uuid", ""), uuid);
  }
}

TEST_F(ExportGanttTest, SingleLineExportIsOneLineNamingTheTask) {
  ASSERT_TRUE(core_);
  const std::string uuid = createTask("写周报").value("uuid", "");
  ASSERT_FALSE(uuid.empty()) << last_;
  const json reply = data("Export", "TaskExportSingleLineJSON", {{"uuid", uuid}});
  ASSERT_TRUE(reply.is_object() && reply.contains("json")) << last_;
  // The record arrives as a string inside the reply, so it has to be parsed a second time. Line
  // breaks are looked for in the string itself, before that parse.
  const std::string line = reply.value("json", "");
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  const json record = json::parse(line);
  EXPECT_EQ(record.value("uuid", ""), uuid);
  EXPECT_EQ(record.value("title", ""), "写周报");
}

TEST_F(ExportGanttTest, ExportFailuresAnswerTheServiceText) {
  ASSERT_TRUE(core_);
  const std::string out = out_.string();
  struct Case {
    const char* method;
    json params;
    std::string error;
  };
  // An absent uuids key is treated like an empty list. The report type is repeated in the error
  // even when it is empty, which leaves the text ending in a space. The range from 0 to 1000 lies
  // in 1970 whether it is read as seconds or as milliseconds, so no completed task falls into it.
  const std::vector<Case> cases = {
      {"TaskExportZip", {{"uuids", json::array()}, {"output_dir", out}}, "uuids must not be empty"},
      {"TaskExportZip", {{"output_dir", out}}, "uuids must not be empty"},
      {"TaskExportZip", {{"uuids", {"missing-1", "missing-2"}}, {"output_dir", out}}, "no matching tasks found"},
      {"ExportReportTasks",
       {{"date_from", localDayMs(1)}, {"date_to", localDayMs(2)}, {"report_type", "weekly"}, {"output_dir", out}},
       "unknown report type: weekly"},
      {"ExportReportTasks",
       {{"date_from", localDayMs(1)}, {"date_to", localDayMs(2)}, {"report_type", ""}, {"output_dir", out}},
       "unknown report type: "},
      {"ExportReportTasks",
       {{"date_from", 0}, {"date_to", 1000}, {"report_type", "completed_leaf"}, {"output_dir", out}},
       "no matching tasks found"},
      {"TaskExportSingleLineJSON", {{"uuid", "gone-uuid"}}, "task not found: gone-uuid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
    const json r = call("Export", c.method, c.params);
    EXPECT_EQ(r.value("error", ""), c.error) << last_;
    EXPECT_EQ(r.value("code", ""), "RPC_ERROR") << last_;
    EXPECT_FALSE(r.contains("data")) << last_;
  }
  // Checked once after all the cases: a refused export must not leave a file behind, not even a
  // partial one.
  EXPECT_TRUE(filesInOut().empty());
}

}  // namespace
}  // namespace vostrel::ffi
