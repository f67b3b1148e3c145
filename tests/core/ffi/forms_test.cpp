// The task-node form, client information, breadcrumbs and the sentinel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/base/gojson.h"
#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/ffi/breadcrumb.h"
#include "core/ffi/client_info.h"
#include "core/ffi/nodeform.h"
#include "core/repository/errors.h"
#include "tests/core/ffi/memory_settings.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::ffi {
namespace {

using sqlite::testing::TempDir;

// Compares the JSON, settings, log lines and marker files the core produces with exact expected
// values. Task cases start from node(), a minimal record that holds one instant twice, in
// milliseconds as the creation time and in seconds as the update time, and pass it through
// TaskNodeJson, EncodeData or AppendTaskListJson. Cases that depend on the day or the offset fix a
// wall clock in the context and set the global app offset, which they put back to 0 at the end.
// The client-information and breadcrumb cases also reset the global state they touch.
domain::TaskNode node(std::string uuid) {
  domain::TaskNode n;
  n.ID = 1;
  n.UUID = std::move(uuid);
  n.Title = std::string("t");  // moved in: GCC 12 misreads a one-letter literal assigned in place
  n.RootTaskUUID = "root";
  n.CreatedAt = 1700000000000;
  n.UpdatedAt = 1700000000;
  return n;
}

TEST(TaskNodeForm, LeavesOutUnsetDatesParentAndNumber) {
  const OJson j = TaskNodeJson(base::Ctx{}, node("a"));
  // An unset value must be missing as a key, not present as null or an empty list, so the test
  // asks contains() instead of comparing values.
  for (const char* key : {"start_date", "due_date", "planned_start", "planned_end", "starred_at", "completed_at",
                          "parent_task_uuid", "display_id", "children", "tags", "emojis", "ancestors", "description"})
    EXPECT_FALSE(j.contains(key)) << key;
  EXPECT_EQ(j["is_date_expired"], false);
  EXPECT_EQ(j["created_at"], j["updated_at"]) << "seconds and milliseconds of one instant read alike";
  // 1700000000 seconds is 2023-11-14T22:13:20 in UTC; eight hours later is 06:13:20 on the next
  // day.
  EXPECT_EQ(j["created_at"], "2023-11-15T06:13:20+08:00");
  // In an object with sorted keys created_at would come before id, so this pins that keys keep the
  // order they were written in.
  EXPECT_EQ(j.begin().key(), "id");
}

TEST(TaskNodeForm, WritesDatesChildrenAndEmojiRecords) {
  domain::TaskNode n = node("a");
  // The 250 milliseconds must come out as ".25", with the trailing zero dropped.
  n.DueDate = model::Time::UnixMilli(1700000000250);
  n.ParentTaskUUID = "p";
  n.DisplayID = 7;
  domain::TaskNode child = node("b");
  // The grandchild goes in before child is pushed, because push_back copies child and a later
  // change would not reach n.
  child.Children.push_back(node("c"));
  n.Children.push_back(child);
  const OJson j = TaskNodeJson(base::Ctx{}, n);
  EXPECT_EQ(j["due_date"], "2023-11-15T06:13:20.25+08:00");
  EXPECT_EQ(j["parent_task_uuid"], "p");
  EXPECT_EQ(j["display_id"], 7);
  EXPECT_EQ(j["children"][0]["children"][0]["uuid"], "c");

  domain::Task t = node("d");
  t.Emojis = {"🔥"};
  const OJson flat = EncodeData(base::Ctx{}, std::vector<domain::Task>{t});
  // The task holds bare emoji strings, and the encoder wraps each one in a record of zero values:
  // task_uuid stays empty although the task's UUID is "d", and the time is the zero time in UTC.
  EXPECT_EQ(flat[0]["emojis"].dump(),
            R"([{"task_uuid":"","emoji":"🔥","sort_order":0,"updated_at":"0001-01-01T00:00:00Z"}])");
}

TEST(TaskNodeForm, ExpiryFollowsStatusAndTheAppDay) {
  domain::SetAppOffsetMinutes(480);
  const model::Time now = model::Time::UnixMilli(1700000000000);
  // The clock returns the same instant as now, so the result does not depend on the day the test
  // is run.
  const base::Ctx ctx = domain::WithWallClock(
      base::Ctx{}, [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000000)); });
  struct Case {
    domain::Status status;
    bool expired;
  };
  // All four tasks were due 24 hours before the clock, hence on the previous app day; of these
  // statuses only Done keeps a past date from counting as expired.
  for (const Case c : {Case{domain::Status::InProgress, true}, Case{domain::Status::Done, false},
                       Case{domain::Status::Abandoned, true}, Case{domain::Status::Todo, true}}) {
    domain::TaskNode n = node("a");
    n.Status = c.status;
    n.DueDate = now.Add(-std::chrono::hours(24));
    EXPECT_EQ(TaskNodeJson(ctx, n)["is_date_expired"], c.expired) << static_cast<int>(c.status);
  }
  // Due at the very instant of the clock, so still on the current app day and not expired.
  domain::TaskNode today = node("b");
  today.DueDate = now;
  EXPECT_EQ(TaskNodeJson(ctx, today)["is_date_expired"], false);
  // The offset outlives the test, so it is put back before later tests in the same process read
  // it.
  domain::SetAppOffsetMinutes(0);
}

TEST(TaskNodeForm, EmptyListsAreLists) {
  EXPECT_EQ(EncodeData(base::Ctx{}, std::vector<domain::TaskNode>{}).dump(), "[]");
  EXPECT_EQ(EncodeData(base::Ctx{}, std::vector<domain::Task>{}).dump(), "[]");
  std::string text;
  // The writer must add "[]" for an empty list rather than nothing or null.
  AppendTaskListJson(text, base::Ctx{}, {});
  EXPECT_EQ(text, "[]");
}

// A list written straight to text is the text of its JSON tree, whatever the
// tasks hold: texts that need escapes or are not UTF-8, dates with and
// without fractions, numbers of every sign and size, and each list.
TEST(TaskNodeForm, ListTextIsTheTextOfItsTree) {
  domain::SetAppOffsetMinutes(480);
  const base::Ctx ctx = domain::WithWallClock(
      base::Ctx{}, [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000000)); });
  std::vector<domain::Task> tasks;
  domain::Task plain = node("plain");
  tasks.push_back(plain);

  domain::Task full = node("full");
  full.ID = -3;
  // The blanks after \x01 and \xfe matter: a hex escape takes every hex digit that follows, so
  // without the blank the "e" of "end" would become part of the byte.
  full.Title = "a \"quoted\" <b>&</b> \\ line\nnext\ttab \x01 \u2028 中文 \xff\xfe end";
  full.Description = "](mention:u1) \x7f";
  full.PrerequisiteUUID = "pre";
  full.ProjectID = "proj";
  full.PlannedStart = model::Time::UnixMilli(1700000000001);
  full.PlannedEnd = model::Time::Unix(1700000000, 5);
  // A negative value lies before 1970, here 1969-12-31 in UTC, and the due date below is the first
  // instant of the year 10000, which needs five digits.
  full.StartDate = model::Time::UnixMilli(-86400000);
  full.DueDate = model::Time::UnixMilli(253402300800000);
  // The smallest 64-bit value is built by subtraction because its digits without the minus sign do
  // not fit a signed 64-bit literal.
  full.Priority = -9223372036854775807 - 1;
  full.ActualEffort = 1e-7;
  full.Assignee = "someone";
  full.CreatorUUID = "creator";
  full.AssigneeUUID = "tm1";
  full.AssigneeName = "Tea & Mate";
  full.Status = domain::Status::Done;
  full.CreatedAt = 1700000000;
  full.UpdatedAt = 99999999999;
  full.Star = true;
  full.DateLock = static_cast<domain::DateLock>(2);
  full.StarredAt = domain::NullUnixTime::FromMillis(1700000000999);
  full.CompletedAt = domain::NullUnixTime::FromMillis(1700000000000);
  full.ParentTaskUUID = "";
  full.Depth = 7;
  full.SortOrder = -1;
  full.DisplayID = 0;
  full.DidOffline = 1;
  // Negative zero compares equal to 0 but carries a sign, so two writers that test or print it
  // differently would show here.
  full.Points = -0.0;
  full.ChildrenCount = 12;
  full.CommentCount = 3;
  full.DependencyCount = 5;
  full.DependencyUpCount = 2;
  full.DependencyDownCount = 3;
  full.HasAnomaly = true;
  // This value needs all 17 significant digits; fewer would read back as a different number.
  full.Progress = 0.30000000000000004;
  full.ParentTitle = "parent <1>";
  full.ParentDisplayID = 41;
  full.GrandparentTitle = "grand";
  full.GrandparentDisplayID = -1;
  full.Ancestors = {{-1, "grand"}, {41, "parent <1>"}};
  domain::Tag tag;
  tag.ID = 4;
  tag.UUID = "g1";
  tag.Name = "周报 & <x>";
  tag.Color = "#fff";
  tag.TaskCount = 2;
  // The same tag twice checks that a list is written element by element with its separators and
  // without merging duplicates.
  full.Tags = {tag, tag};
  full.Emojis = {"🔥", "\"", ""};
  full.MatchReasons = {"title", "tag"};
  tasks.push_back(full);

  // NaN and infinity have no JSON number form, 1e21 is where Go's JSON switches to an exponent,
  // and 5e-324 is the smallest positive double.
  for (double v : {0.1, 100.0, 1e21, 123456.789, std::numeric_limits<double>::quiet_NaN(),
                   -std::numeric_limits<double>::infinity(), 5e-324}) {
    domain::Task n = node("n");
    n.Points = n.Progress = n.ActualEffort = v;
    n.ParentTaskUUID = "p";
    n.DisplayID = 123456789012345;
    n.Ancestors = {{0, ""}};
    tasks.push_back(n);
  }

  // The buffer starts with a character so the comparison also proves that the writer appends and
  // leaves earlier text alone.
  std::string text = "{";
  AppendTaskListJson(text, ctx, tasks);
  EXPECT_EQ(text, "{" + base::GoJson(EncodeData(ctx, tasks)));
  // Each task is compared once more as a list of one, so a mismatch is reported with the UUID of
  // the task that caused it.
  for (const auto& t : tasks) {
    std::string one;
    AppendTaskListJson(one, ctx, {t});
    EXPECT_EQ(one, base::GoJson(EncodeData(ctx, std::vector<domain::Task>{t}))) << t.UUID;
  }
  domain::SetAppOffsetMinutes(0);
}

// ---- client information

TEST(ClientInfo, BuildNumberIsTheTextAfterTheLastPlus) {
  // No plus, nothing after it, letters and a signed number each give 0, while "1+2+3" gives 3
  // because only the last plus counts.
  const std::vector<std::pair<const char*, int64_t>> cases = {
      {"2.0.1+105", 105}, {"2.0.1", 0}, {"2.0.1+", 0}, {"2.0.1+abc", 0}, {"1+2+3", 3}, {"1+-4", 0}, {"", 0}};
  for (const auto& [v, n] : cases) EXPECT_EQ(ParseAppVerNumber(v), n) << v;
}

TEST(ClientInfo, DeviceModelIsCutOnACharacterBoundary) {
  const std::string exact(64, 'm');
  EXPECT_EQ(CutDeviceModel(exact), exact);
  const std::string split = std::string(63, 'm') + "中" + "xxxx";  // 70 bytes, the 64th starts a character
  ASSERT_EQ(split.size(), 70u);
  // A cut at 64 bytes would keep one of the character's three bytes, so the whole character is
  // dropped and 63 bytes remain.
  EXPECT_EQ(CutDeviceModel(split), std::string(63, 'm'));
}

using testing::MemorySettings;

TEST(ClientInfo, VersionSettingsRecordAnUpgradeOnlyWhenTheVersionChanges) {
  MemorySettings st;
  // With an empty store there is no earlier version: the previous version is recorded as empty and
  // the time of this call as the upgrade time.
  auto first = WriteClientInfoSettings(base::Ctx{}, st, "1.0+7", 72, 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->previous, "");
  EXPECT_EQ(st.values["app_previous_version"], "");
  EXPECT_EQ(st.values["app_last_upgrade_ms"], "1000");
  EXPECT_EQ(st.values["app_ver_number"], "7");
  EXPECT_EQ(st.values["schema_version"], "72");

  // The same version again moves only the last-open time to 2000; the upgrade time stays at 1000.
  ASSERT_TRUE(WriteClientInfoSettings(base::Ctx{}, st, "1.0+7", 72, 2000));
  EXPECT_EQ(st.values["app_last_upgrade_ms"], "1000");
  EXPECT_EQ(st.values["app_last_open_ms"], "2000");

  ASSERT_TRUE(WriteClientInfoSettings(base::Ctx{}, st, "1.1+8", 72, 3000));
  EXPECT_EQ(st.values["app_previous_version"], "1.0+7");

  st.failKey = "app_ver_number";
  auto failed = WriteClientInfoSettings(base::Ctx{}, st, "1.2", 72, 4000);
  ASSERT_FALSE(failed);
  // The last-open time is written after the key that fails, so it still shows the third call.
  EXPECT_EQ(st.values["app_last_open_ms"], "3000") << "the first failed write ends the step";
}

TEST(ClientInfo, SnapshotLoadsTheDeviceIDOnceFound) {
  ResetClientInfoForTest();
  RecordClientAppVersion("3.1+9");
  RecordClientDeviceModel(std::string(70, 'd'));
  MemorySettings st;
  // Finding no ID must not be remembered as a result, or the ID stored next would never be seen.
  EXPECT_EQ(ClientInfoSnapshot(base::Ctx{}, &st).DeviceID, "");
  st.values["device_id"] = "dev-1";
  const ClientInfo info = ClientInfoSnapshot(base::Ctx{}, &st);
  EXPECT_EQ(info.DeviceID, "dev-1");
  EXPECT_EQ(info.AppVerNumber, 9);
  EXPECT_EQ(info.Platform, "mac");
  EXPECT_EQ(info.DeviceModel.size(), 64u);
  // With the store emptied, the ID can only come from the copy kept in memory.
  st.values.clear();
  EXPECT_EQ(ClientInfoSnapshot(base::Ctx{}, &st).DeviceID, "dev-1");
  ResetClientInfoForTest();
}

// ---- breadcrumbs and the sentinel

std::vector<std::string> lines(const std::string& path) {
  // A file that cannot be opened gives an empty list, as the first getline then fails.
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Breadcrumbs, KeepTheLastFiftyLinesInOrder) {
  TempDir dir;
  const std::string logDir = dir.path().string();
  // Without a folder set there is nowhere to write, so this call must leave no file behind.
  WriteBreadcrumb(base::Ctx{}, "early", "x");
  EXPECT_FALSE(std::filesystem::exists(BreadcrumbPath(logDir)));
  InitBreadcrumb(base::Ctx{}, logDir);
  // One write more than the 50 lines kept: n=1 falls out and n=2 becomes the first line. The "|"
  // inside the text shows that the field separator is not escaped.
  for (int i = 1; i <= 51; ++i) WriteBreadcrumb(base::Ctx{}, "op", fmt::format("n={}|raw", i));
  const auto got = lines(BreadcrumbPath(logDir));
  ASSERT_EQ(got.size(), 50u);
  EXPECT_NE(got.front().find("|BREADCRUMB|op=op|ctx=n=2|raw|mem="), std::string::npos) << got.front();
  EXPECT_NE(got.back().find("ctx=n=51|raw"), std::string::npos);
  EXPECT_TRUE(got.back().ends_with("MB"));
  EXPECT_EQ(LastBreadcrumb(base::Ctx{}, logDir), got.back());
  EXPECT_GE(LastBreadcrumbAgeMin(base::Ctx{}, logDir), 0);
  // The folder is global, so it is cleared to keep later breadcrumbs out of this temporary folder.
  InitBreadcrumb(base::Ctx{}, "");
}

TEST(Breadcrumbs, AgeIsUnknownForATimeThatDoesNotParse) {
  TempDir dir;
  // The stream is a temporary that closes at the end of the statement, so the line is on disk
  // before it is read.
  std::ofstream(dir.file("breadcrumb.log")) << "yesterday|BREADCRUMB|op=x|ctx=|mem=1MB\n";
  EXPECT_EQ(LastBreadcrumbAgeMin(base::Ctx{}, dir.path().string()), -1);
  TempDir empty;
  EXPECT_EQ(LastBreadcrumbAgeMin(base::Ctx{}, empty.path().string()), -1);
}

TEST(Sentinel, JudgesThePreviousRun) {
  struct Case {
    std::optional<std::string> content;
    std::string version;
    std::string status;
  };
  // No file means a first run. Only a non-empty old version that differs from a non-empty new one
  // counts as replaced; the same version, "running", blank text or an empty new version is
  // unclean.
  const std::vector<Case> cases = {
      {std::nullopt, "v1", "first_run"}, {"v1", "v1", "unclean"}, {"running", "v1", "unclean"},
      {" \n", "v1", "unclean"},          {"v0", "", "unclean"},   {"v0", "v1", "replaced"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string d = dir.path().string();
    if (c.content) std::ofstream(dir.file(".crash_sentinel")) << *c.content;
    std::ofstream(dir.file("breadcrumb.log")) << "last crumb\n";
    const SentinelCheck got = CheckAndArmSentinel(base::Ctx{}, d, c.version);
    EXPECT_EQ(got.exitStatus, c.status) << c.content.value_or("<none>");
    // The breadcrumb file exists in each case, yet its last line is handed over only after an
    // unclean exit.
    EXPECT_EQ(got.lastBreadcrumb, c.status == "unclean" ? "last crumb" : "");
    std::ifstream in(dir.file(".crash_sentinel"));
    // Arming overwrites the old content with exactly the version, without a line break, even when
    // the version is empty.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.version);
    DisarmSentinel(base::Ctx{}, d);
    EXPECT_FALSE(std::filesystem::exists(dir.file(".crash_sentinel")));
    // Disarming again, with the file already gone, must pass quietly.
    DisarmSentinel(base::Ctx{}, d);
  }
}

TEST(AppTimeStamp, WritesTheOffsetAsFourDigits) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772672641250));
  EXPECT_EQ(AppTimeStamp(t, 480), "2026-03-05T09:04:01.250+0800");
  // Minus 300 minutes moves 01:04 back to 20:04 on the day before, and the sign goes in front of
  // the four digits. An offset of 0 is written as +0000, not as Z.
  EXPECT_EQ(AppTimeStamp(t, -300), "2026-03-04T20:04:01.250-0500");
  EXPECT_EQ(AppTimeStamp(t, 0), "2026-03-05T01:04:01.250+0000");
}

}  // namespace
}  // namespace vostrel::ffi
