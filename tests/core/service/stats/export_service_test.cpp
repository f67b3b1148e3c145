/*
 * Tests the export of tasks to JSON records, single files and zip archives. The tests add tasks to
 * a test database, let ExportService build records or write files into a folder of their own, and
 * compare the result with hand-written text, with records built one at a time or with an archive
 * assembled in the test. Large exports are read and packed in runs that share ancestors, and must
 * still give the same bytes. Failing sources, repositories and file limits check that an error
 * leaves no file behind. File names carry a digest of the content, so a changed byte shows up as a
 * changed name.
 */
#include "core/service/export_service.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <sstream>

#include <fmt/format.h>

#include "core/base/gojson.h"
#include "core/base/ids.h"
#include "core/service/zip_writer.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service {
namespace {

namespace fs = std::filesystem;
using testing::aTask;
using testing::Must;
using testing::MustOk;

// Reads in binary, so the bytes can be compared and digested as they lie on disk. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sorted, because a directory iterator promises no order. Every entry is listed, so a leftover
// temporary file makes a comparison with the one expected name fail.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct ZipEntry {
  std::string name;
  std::string data;
};

// Unpacks the whole archive into memory, keeping the order in which the entries were written; the
// tests rely on that order to match entries with the tasks asked for.
std::vector<ZipEntry> ReadZip(const fs::path& p) {
  std::vector<ZipEntry> out;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_filename(a, p.c_str(), 10240), ARCHIVE_OK) << archive_error_string(a);
  struct archive_entry* e = nullptr;
  // The loop ends at the first result other than ARCHIVE_OK, the archive's end among them, so
  // callers compare the number of entries before they index into them.
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    // The entry belongs to the archive handle and is reused by the next header, so its name is
    // copied here.
    ZipEntry z{archive_entry_pathname(e), {}};
    char buf[4096];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) z.data.append(buf, static_cast<size_t>(n));
    out.push_back(std::move(z));
  }
  archive_read_free(a);
  return out;
}

// 2024-06-10 09:30 in Shanghai, where the tests run.
constexpr int64_t kJune10 = 1717983000000;

// Holds an ExportService over the real repositories and an output folder. The helpers write dates,
// the offline mark and points straight into the tables, and tags, comments and dependencies
// through the repositories.
class ExportTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    svc_ = std::make_unique<ExportService>(taskRepo_, tagRepo_, commentRepo_);
    // A folder of its own inside the test directory: files a test puts beside it do not show up in
    // Listing(out_).
    out_ = fs::path(dir_.file("out"));
    fs::create_directory(out_);
  }

  void setDates(const std::string& uuid, std::optional<int64_t> start, std::optional<int64_t> due) {
    exec("UPDATE tasks SET start_date = ?, due_date = ? WHERE uuid = ?", {start, due, uuid});
  }
  void setOffline(const std::string& uuid) { exec("UPDATE task_tree SET did_offline = 1 WHERE task_uuid = ?", {uuid}); }
  // Passes the task's present tags along with the new one, since SetTaskTags is given the whole
  // list. Two calls for one task therefore leave it with two tags.
  void tag(const std::string& uuid, const std::string& name) {
    auto t = Must(tagRepo_->CreateTag(ctx(), name, "#ff0000"));
    auto current = Must(tagRepo_->GetTaskTags(ctx(), uuid));
    std::vector<std::string> ids{t.UUID};
    for (const auto& c : current) ids.push_back(c.UUID);
    MustOk(tagRepo_->SetTaskTags(ctx(), uuid, ids));
  }
  void comment(const std::string& uuid, const std::string& content) {
    // Moving the clock first gives each comment its own creation time, so newest first is a
    // definite order. now() right after the call is still the time of the comment just written.
    advance(1000);
    auto c = domain::NewEntityComment(ctx(), "task", uuid, content);
    MustOk(commentRepo_->InsertComment(ctx(), c));
  }
  std::string single(const std::string& uuid, bool deep = false) {
    return Must(svc_->ExportTaskAsSingleLineJSON(ctx(), uuid, deep));
  }
  // Parsing loses the order of the keys and the way characters were escaped; tests of those
  // compare the text from single() instead.
  model::Json parsed(const std::string& uuid, bool deep = false) { return model::Json::parse(single(uuid, deep)); }

  // A tree with every part a record has, with fixed uuids and times; the
  // uuids of its tasks in an order that starts off the tree's top.
  std::vector<std::string> addSmallTree() {
    auto root = addTask(aTask("Inbox").withUUID("root"));
    auto project = addTask(aTask("项目").withUUID("p").under(root, root, 1).numbered(1).describedAs("项目说明"));
    auto section = addTask(aTask("阶段").withUUID("s").under(project, root, 2).numbered(2));
    auto first =
        addTask(aTask("写周报 <草稿>").withUUID("t1").under(section, root, 3).numbered(3).describedAs("正文 & 附注"));
    auto second = addTask(aTask("评审").withUUID("t2").under(section, root, 3).numbered(4).withStatus(2));
    auto third = addTask(aTask("归档").withUUID("t3").under(project, root, 2).numbered(5).withStatus(1));
    setOffline(third);
    setDates(first, kJune10, kJune10 + 86400000);
    // The extra 1500 ms give a due time with a fraction of a second, and the missing start a null
    // date, so both forms enter the pinned digests.
    setDates(third, std::nullopt, kJune10 + 1500);
    // Points are stored in hundredths: 250 is exported as 2.5.
    exec("UPDATE tasks SET points_centi = 250 WHERE uuid = ?", {first});
    // A task's tags come in the order of their uuids, which are fixed here.
    auto fixedTag = [&](const std::string& uuid, const std::string& name) {
      const auto t = Must(tagRepo_->CreateTag(ctx(), name, "#ff0000"));
      // The uuid is replaced before any task is given the tag, so the links made below already use
      // the fixed one.
      exec("UPDATE tags SET uuid = ? WHERE uuid = ?", {uuid, t.UUID});
      return uuid;
    };
    const auto work = fixedTag("tag-1", "工作"), weekly = fixedTag("tag-2", "周报"), urgent = fixedTag("tag-3", "紧急");
    MustOk(tagRepo_->SetTaskTags(ctx(), project, {work}));
    // Given against the order of their uuids, tag-3 before tag-2, so the order in the record does
    // not come from this call.
    MustOk(tagRepo_->SetTaskTags(ctx(), first, {urgent, weekly}));
    comment(first, "第一条");
    comment(first, "第二条\n第二行");
    comment(third, "另一条");
    MustOk(taskRepo_->AddDependency(ctx(), first, second, "FS"));
    MustOk(taskRepo_->AddDependency(ctx(), third, first, "FS"));
    return {first, second, third, project, section, root};
  }

  std::unique_ptr<ExportService> svc_;
  fs::path out_;
};

TEST_F(ExportTest, RecordKeepsItsKeyOrderAndEscapesMarkup) {
  auto u = addTask(aTask("<b> & co").withUUID("t-1").describedAs("plain").numbered(7));
  setDates(u, kJune10, kJune10 + 86400000 + 500);
  EXPECT_EQ(single(u), R"({"uuid":"t-1","title":"\u003cb\u003e \u0026 co","description":"plain","status":"待办",)"
                       R"("startDate":"2024-06-10T09:30:00+08:00","dueDate":"2024-06-11T09:30:00.5+08:00",)"
                       R"("points":0.1,"displayId":7,"didOffline":0})");
}

TEST_F(ExportTest, UndatedTaskWritesNullDatesAndStatusTexts) {
  struct Case {
    int64_t status;
    const char* text;
  };
  // Status 9 has no text of its own and falls to the last one, so an unexpected value in the table
  // still gives a record.
  for (const auto& c : {Case{0, "待办"}, Case{1, "进行中"}, Case{2, "已完成"}, Case{3, "放弃"}, Case{9, "未知"}}) {
    auto u = addTask(aTask("x").withStatus(c.status));
    auto j = parsed(u);
    EXPECT_EQ(j["status"], c.text);
    EXPECT_TRUE(j["startDate"].is_null());
    EXPECT_TRUE(j["dueDate"].is_null());
    EXPECT_EQ(j["displayId"], 0);
    // Parts without content are left out altogether instead of being written as empty lists, so
    // readers have to test for the key.
    for (const char* absent : {"tags", "path", "comments", "dependencies", "refTaskList"})
      EXPECT_FALSE(j.contains(absent)) << absent;
  }
}

// The path lists the nearest ancestor first and does not hold the task itself: for c it is b, a,
// root. The ancestors' own tags and descriptions travel with them.
TEST_F(ExportTest, PathRunsFromTheParentToTheRootWithTagsAndNumbers) {
  auto root = addTask(aTask("root").withUUID("r").describedAs("top"));
  auto a = addTask(aTask("a").withUUID("a").under(root, root, 1));
  auto b = addTask(aTask("b").withUUID("b").under(a, root, 2).numbered(4));
  auto c = addTask(aTask("c").under(b, root, 3).numbered(5));
  tag(a, "前端");
  tag(c, "own");

  auto j = parsed(c);
  EXPECT_EQ(j["tags"], model::Json::array({"own"}));
  ASSERT_EQ(j["path"].size(), 3u);
  // An ancestor without tags or description has neither key. The keys appear sorted here because
  // the parsed tree sorts them.
  EXPECT_EQ(j["path"][0].dump(), R"({"displayId":4,"title":"b","uuid":"b"})");
  EXPECT_EQ(j["path"][1]["tags"], model::Json::array({"前端"}));
  EXPECT_TRUE(j["path"][1]["displayId"].is_null());
  EXPECT_EQ(j["path"][2]["uuid"], "r");
  EXPECT_EQ(j["path"][2]["description"], "top");
  EXPECT_FALSE(parsed(root).contains("path"));
}

TEST_F(ExportTest, BrokenAndLoopingChainsStopThePath) {
  // b's parent is deleted; d and e name each other as parents.
  auto gone = addTask(aTask("gone").deleted());
  auto b = addTask(aTask("b").under(gone, gone, 1));
  auto d = addTask(aTask("d").withUUID("d"));
  auto e = addTask(aTask("e").withUUID("e").under(d, d, 1));
  // Changes the parent column directly to close the loop d, e, d.
  exec("UPDATE task_tree SET parent_task_uuid = 'e', depth = 2 WHERE task_uuid = 'd'");

  EXPECT_FALSE(parsed(b).contains("path"));
  EXPECT_FALSE(logs_->with("buildAncestorPath: chain broken", gone).empty());
  auto j = parsed(e);
  // From e the walk takes d and then meets e again, where it stops. What was gathered up to that
  // point is kept, so the path holds d alone, whereas a deleted parent leaves b with no path.
  ASSERT_EQ(j["path"].size(), 1u);
  EXPECT_EQ(j["path"][0]["uuid"], "d");
  EXPECT_FALSE(logs_->with("buildAncestorPath: cycle detected").empty());
}

// Tasks exported together share the reads of their common ancestors; each
// record is still the one it would be alone, a chain that loops included.
TEST_F(ExportTest, TasksExportedTogetherGetThePathsTheyGetAlone) {
  auto root = addTask(aTask("root").withUUID("r").describedAs("top"));
  auto a = addTask(aTask("a").withUUID("a").under(root, root, 1));
  auto b = addTask(aTask("b").withUUID("b").under(a, root, 2).numbered(4));
  auto c = addTask(aTask("c").under(b, root, 3).numbered(5));
  auto sibling = addTask(aTask("s").under(b, root, 3).numbered(6));
  auto d = addTask(aTask("d").withUUID("d"));
  auto e = addTask(aTask("e").withUUID("e").under(d, d, 1));
  exec("UPDATE task_tree SET parent_task_uuid = 'e', depth = 2 WHERE task_uuid = 'd'");
  tag(a, "前端");
  tag(b, "中间");
  tag(c, "own");

  // Children come before their ancestors here, and both members of the loop are asked for, so a
  // shared chain must not depend on which of its tasks is met first.
  const std::vector<std::string> all = {c, sibling, b, a, root, e, d};
  std::vector<std::string> alone;
  // The reference texts are made first, one task per export, so nothing can be shared between
  // them. Comparing text instead of parsed trees makes key order count as well.
  for (const auto& u : all) alone.push_back(single(u));
  const auto together = svc_->BuildTaskExportData(ctx(), all, false);
  ASSERT_EQ(together.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    model::OJson j;
    to_json(j, together[i]);
    EXPECT_EQ(base::GoJson(j), alone[i]) << all[i];
  }
  // Guards against both sides lacking the same thing: c's parent b must really bring its tag.
  EXPECT_EQ(model::Json::parse(alone[0])["path"][0]["tags"], model::Json::array({"中间"}));
}

// Tasks of an archive share the chains of their common ancestors; each
// entry's path is still the one a walk up its parents gives (the walk that a
// description's linked tasks get), past a chain too long to share, a loop
// and a broken chain too.
TEST_F(ExportTest, ArchivedPathsAreTheWalkedOnes) {
  auto root = addTask(aTask("Inbox").withUUID("root"));
  auto project = addTask(aTask("项目").withUUID("p").under(root, root, 1).describedAs("说明"));
  tag(project, "工作");
  auto leaf = addTask(aTask("a").under(project, root, 2));
  std::string deep = project;
  // The levels take depths 2 to 71, which puts the task below them at depth 72 with 72 ancestors.
  for (int i = 0; i < 70; ++i) deep = addTask(aTask(fmt::format("层{}", i)).under(deep, root, 2 + i));
  auto bottom = addTask(aTask("底").under(deep, root, 72));
  auto gone = addTask(aTask("gone").deleted());
  auto broken = addTask(aTask("断").under(gone, gone, 1));
  auto d = addTask(aTask("d").withUUID("d"));
  auto e = addTask(aTask("e").withUUID("e").under(d, d, 1));
  exec("UPDATE task_tree SET parent_task_uuid = 'e', depth = 2 WHERE task_uuid = 'd'");
  auto below = addTask(aTask("below").under(e, d, 2));

  const std::vector<std::string> asked = {leaf, bottom, deep, broken, below, e, d, project, root};
  std::string links;
  // One description links to every task asked for, so a single deep export returns all the walked
  // paths, in the order of the links.
  for (const auto& u : asked) links += "[x](task:" + u + ") ";
  const auto walked = parsed(addTask(aTask("links").describedAs(links)), true)["refTaskList"];
  // Both lists are read with the same index below, so their sizes have to agree with the request
  // first.
  ASSERT_EQ(walked.size(), asked.size());
  const auto entries = ReadZip(Must(svc_->ExportTasks(ctx(), asked, out_.string(), false)).FilePath);
  ASSERT_EQ(entries.size(), asked.size());
  // A missing path is read as null on both sides, so a task without one, such as the child of the
  // deleted parent, must lack it in both.
  for (size_t i = 0; i < asked.size(); ++i)
    EXPECT_EQ(model::Json::parse(entries[i].data).value("path", model::Json()), walked[i].value("path", model::Json()))
        << i;
  EXPECT_EQ(model::Json::parse(entries[1].data)["path"].size(), 72u);  // 70 levels, the project, the Inbox
  EXPECT_EQ(model::Json::parse(entries[0].data)["path"][0]["tags"], model::Json::array({"工作"}));
}

TEST_F(ExportTest, OnlyTheNewest128CommentsNewestFirst) {
  auto u = addTask(aTask("chatty"));
  // Contents c0 to c199 are written in time order. Keeping the newest 128 leaves c199 down to c72,
  // as 199 - 127 = 72.
  for (int i = 0; i < 200; ++i) comment(u, fmt::format("c{}", i));
  auto j = parsed(u);
  ASSERT_EQ(j["comments"].size(), 128u);
  EXPECT_EQ(j["comments"][0]["content"], "c199");
  EXPECT_EQ(j["comments"][127]["content"], "c72");
  // The clock has not moved since the last comment, so now() is its creation time. It is written
  // in the machine's local zone.
  EXPECT_EQ(j["comments"][0].dump(), R"({"content":"c199","createdAt":")" +
                                         model::Time::UnixMilli(now(), model::Zone::Local()).FormatRFC3339Nano() +
                                         R"("})");
}

// Comments written in the same millisecond come in the order the task's own
// read gives them, however many tasks are read at once.
TEST_F(ExportTest, CommentsOfOneMomentKeepTheOrderOfTheTasksOwnRead) {
  auto a = addTask(aTask("a"));
  auto b = addTask(aTask("b"));
  for (const char* c : {"一", "二", "三", "四"}) comment(a, c);
  comment(b, "别的");
  // All four comments get one time, so the time no longer decides between them and only the
  // tie-break of the read is left.
  exec("UPDATE task_comments SET created_at = ? WHERE task_uuid = ?", {now(), a});
  std::vector<std::string> own;
  for (const auto& c : Must(commentRepo_->GetComments(ctx(), "task", a, kExportCommentLimit))) own.push_back(c.Content);
  ASSERT_EQ(own.size(), 4u);
  // Task a comes second, so its comments are taken out of a read that also covers b.
  const auto together = svc_->BuildTaskExportData(ctx(), {b, a}, false);
  ASSERT_EQ(together.size(), 2u);
  std::vector<std::string> exported;
  for (const auto& c : together[1].Comments) exported.push_back(c.Content);
  EXPECT_EQ(exported, own);
}

TEST_F(ExportTest, DependenciesBothWaysWithStatusTexts) {
  auto root = addTask(aTask("root"));
  auto a = addTask(aTask("a").withUUID("a").under(root, root, 1).numbered(1));
  auto b = addTask(aTask("b").withUUID("b").under(root, root, 1).numbered(2).withStatus(2));
  auto c = addTask(aTask("c").withUUID("c").under(root, root, 1).numbered(3));
  // The first task depends on the second: seen from a, b is "up", and in the next line c depends
  // on a, so c is "down".
  MustOk(taskRepo_->AddDependency(ctx(), a, b, "FS"));
  MustOk(taskRepo_->AddDependency(ctx(), c, a, "FS"));
  auto j = parsed(a);
  ASSERT_EQ(j["dependencies"].size(), 2u);
  // Searches the raw text, because the order of the keys inside a dependency would be lost by
  // parsing.
  EXPECT_NE(single(a).find(R"("dependencies":[{"uuid":"b","displayId":2,"title":"b","status":"已完成",)"
                           R"("type":"FS","direction":"up"},{"uuid":"c","displayId":3,"title":"c","status":"待办",)"
                           R"("type":"FS","direction":"down"}])"),
            std::string::npos);
}

TEST_F(ExportTest, DeepReferencesListEachLinkedLiveTaskOnce) {
  auto linked = addTask(aTask("linked").withUUID("L1").numbered(9));
  comment(linked, "not exported with a reference");
  addTask(aTask("deleted").withUUID("D1").deleted());
  // L1 is linked twice and listed once; D1 is deleted, so it is skipped with a log line. The
  // mention of L1 is written with another scheme than task: and adds no entry.
  auto u = addTask(aTask("main").describedAs("see [one](task:L1), [again](task:L1), [x](task:D1), [m](mention:L1)"));

  // Linked tasks are looked up only in a deep export, so the plain one has no such key.
  EXPECT_FALSE(parsed(u).contains("refTaskList"));
  auto j = parsed(u, true);
  ASSERT_EQ(j["refTaskList"].size(), 1u);
  EXPECT_EQ(j["refTaskList"][0]["uuid"], "L1");
  EXPECT_EQ(j["refTaskList"][0]["displayId"], 9);
  EXPECT_FALSE(j["refTaskList"][0].contains("comments"));
  EXPECT_FALSE(logs_->with("buildRefTaskList: ref task not found, skipping", "D1").empty());
}

TEST_F(ExportTest, RecordsFollowTheRequestSkippingMissingAndRepeatedUUIDs) {
  auto a = addTask(aTask("a").withUUID("a"));
  auto b = addTask(aTask("b").withUUID("b"));
  // The unknown uuid leaves no gap and the second b no second record: the rest keep the order in
  // which they were first asked.
  auto records = svc_->BuildTaskExportData(ctx(), {b, "nope", a, b}, false);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].UUID, "b");
  EXPECT_EQ(records[1].UUID, "a");
}

TEST_F(ExportTest, FileNamesCarryNumberAndDigest) {
  struct Case {
    std::optional<int64_t> number;
    bool offline;
    const char* prefix;
  };
  // An offline task gets a zero before its number, so 7 becomes "07". A task without a number is
  // "0" whether offline or not, never "00".
  for (const auto& c : {Case{7, true, "07-cnt-1-"}, Case{7, false, "7-cnt-1-"}, Case{{}, false, "0-cnt-1-"},
                        Case{{}, true, "0-cnt-1-"}}) {
    auto spec = aTask("n");
    if (c.number) spec.numbered(*c.number);
    auto u = addTask(spec);
    if (c.offline) setOffline(u);
    auto r = Must(svc_->ExportTasks(ctx(), {u}, out_.string(), false));
    EXPECT_EQ(r.FileName.rfind(c.prefix, 0), 0u) << r.FileName;
    // After the prefix come 12 digits of the digest and the 5 characters of ".json".
    EXPECT_EQ(r.FileName.size(), std::string(c.prefix).size() + 12 + 5) << r.FileName;
    EXPECT_TRUE(r.FileName.ends_with(".json"));
  }
  EXPECT_EQ(ExportNameID(0, 1), "0");
}

// The records are written without a JSON tree; what reaches the files must
// stay the bytes of the tree's form, in both layouts, whatever the record holds.
TEST(ExportRecordJson, WritesTheBytesOfTheRecordsJsonTree) {
  // The same ancestors, dependency and reference are used again inside larger records below, so
  // separators and indents are checked at several depths.
  const AncestorInfo bare{"p", "", std::nullopt, "", {}};
  const AncestorInfo full{"q", "项目 <1>", -3, "说明\u2028行", {"工作", "", "a&b"}};
  const ExportDependencyInfo dep{"d", 0, "前置\t\"任务\"", "已完成", "FS", "up"};
  RefTaskJSON ref;
  ref.UUID = "r";
  // These two bytes cannot occur in UTF-8. The direct writer must treat them the way the tree's
  // form does, whatever that is.
  ref.Title = "bad \xff\xfe utf-8";
  ref.DueDate = "2024-06-11T09:30:00.5+08:00";
  ref.Points = 1e21;
  ref.Path = {bare};
  ref.Dependencies = {dep, dep};

  std::vector<TaskExportJSON> cases(4);
  cases[1].UUID = "u";
  // Covers short escapes, a control character without one, the backslash and the slash, each of
  // which a writer may handle by its own rule.
  cases[1].Title = "\x01\b\f\n\r\\/";
  cases[1].Points = 0.1;
  cases[1].DisplayID = 12;
  cases[1].DidOffline = 1;
  cases[1].StartDate = "2024-06-10T09:30:00+08:00";
  cases[1].Tags = {"周报"};
  cases[2] = cases[1];
  // A description of 3000 plain characters with one special character at the very end: a writer
  // that copies in blocks still has to notice it.
  cases[2].Description = std::string(3000, 'x') + "\u2029";
  // Together with 1e21 above and 0.1, this covers very large, very small and ordinary numbers,
  // whose written forms may differ in the use of an exponent.
  cases[2].Points = 2.5e-7;
  cases[2].Path = {full, bare, full};
  cases[2].Comments = {{"第一条 </script>", "2024-06-10T09:30:00Z"}, {"", ""}};
  cases[2].Dependencies = {dep};
  cases[2].RefTaskList = {ref, RefTaskJSON{}};
  // JSON has no form for NaN, so the writer must agree with the tree on what takes its place.
  cases[3].Points = std::numeric_limits<double>::quiet_NaN();
  // The smallest int64 has no positive counterpart, so a writer that negates before printing
  // digits would overflow.
  cases[3].DisplayID = std::numeric_limits<int64_t>::min();
  cases[3].RefTaskList = {ref};
  for (size_t i = 0; i < cases.size(); ++i) {
    model::OJson j;
    to_json(j, cases[i]);
    for (const bool indent : {true, false}) {
      std::string out;
      WriteExportRecord(out, cases[i], indent);
      // The tree's output is the reference, not a literal, so the two ways of writing cannot drift
      // apart. Both layouts are compared, since only one has line breaks.
      EXPECT_EQ(out, base::GoJson(j, {.indent = indent ? "  " : ""})) << "case " << i << " indent " << indent;
    }
  }
}

TEST_F(ExportTest, OneFoundTaskIsWrittenAsAJsonFile) {
  auto u = addTask(aTask("<only>").numbered(7));
  // Two uuids are asked but one task is found: the number found decides between a JSON file and an
  // archive.
  auto r = Must(svc_->ExportTasks(ctx(), {"missing", u}, out_.string(), false));
  EXPECT_EQ(r.Exported, 1);
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_EQ(r.FilePath, (out_ / r.FileName).string());
  EXPECT_EQ(Listing(out_), std::vector<std::string>{r.FileName});

  // Compared with the record built separately and written with two spaces of indent. No line break
  // follows the closing brace.
  const std::string bytes = ReadFile(r.FilePath);
  auto rec = svc_->BuildTaskExportData(ctx(), {u}, false);
  model::OJson j;
  to_json(j, rec[0]);
  EXPECT_EQ(bytes, base::GoJson(j, {.indent = "  "}));
  EXPECT_NE(bytes.find("\\u003conly\\u003e"), std::string::npos);
  EXPECT_NE(bytes.find("\n  \"title\""), std::string::npos);
  EXPECT_NE(bytes.back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat(r.FilePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The same content gives the same name and replaces the file.
  auto again = Must(svc_->ExportTasks(ctx(), {u}, out_.string(), false));
  EXPECT_EQ(again.FileName, r.FileName);
  EXPECT_EQ(Listing(out_).size(), 1u);
}

TEST_F(ExportTest, SeveralTasksGoIntoOneZipInRequestOrder) {
  auto a = addTask(aTask("a").numbered(3));
  auto b = addTask(aTask("b").numbered(4));
  setOffline(a);
  // The repeated a is neither exported again nor counted as skipped: Exported is 2 and Skipped 0
  // for three uuids.
  auto r = Must(svc_->ExportTasks(ctx(), {a, b, a}, out_.string(), false));
  EXPECT_EQ(r.Exported, 2);
  EXPECT_EQ(r.Skipped, 0);
  // The archive takes the number form of its first task, here a with 3 and the offline zero,
  // followed by the number of tasks inside.
  EXPECT_EQ(r.FileName.rfind("03-cnt-2-", 0), 0u) << r.FileName;
  EXPECT_TRUE(r.FileName.ends_with(".zip"));
  EXPECT_EQ(Listing(out_), std::vector<std::string>{r.FileName});  // no temporary file left

  auto entries = ReadZip(r.FilePath);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name.rfind("03-cnt-1-", 0), 0u);
  EXPECT_EQ(entries[1].name.rfind("4-cnt-1-", 0), 0u);
  EXPECT_EQ(model::Json::parse(entries[0].data)["uuid"], a);
  EXPECT_EQ(model::Json::parse(entries[1].data)["title"], "b");

  // No time goes into the archive: unchanged tasks give the same name again.
  advance(86400000);
  // Asked a day later and without the repeated uuid, the archive has the same bytes, so it gets
  // the same name and takes the old file's place.
  EXPECT_EQ(Must(svc_->ExportTasks(ctx(), {a, b}, out_.string(), false)).FileName, r.FileName);
  EXPECT_EQ(Listing(out_).size(), 1u);
}

// A small tree as users build it, exported as one archive: each entry reads
// back as its task, field by field, whatever reads the parts many at a time.
TEST_F(ExportTest, AnArchiveOfATreeReadsBackFieldByField) {
  auto root = addTask(aTask("Inbox").withUUID("root"));
  auto project = addTask(aTask("项目").withUUID("p").under(root, root, 1).numbered(1).describedAs("项目说明"));
  auto section = addTask(aTask("阶段").withUUID("s").under(project, root, 2).numbered(2));
  auto first = addTask(aTask("写周报 <草稿>").withUUID("t1").under(section, root, 3).numbered(3).describedAs("正文"));
  auto second = addTask(aTask("评审").withUUID("t2").under(section, root, 3).numbered(4).withStatus(2));
  auto third = addTask(aTask("归档").withUUID("t3").under(project, root, 2).numbered(5));
  setOffline(third);
  setDates(first, kJune10, kJune10 + 86400000);
  exec("UPDATE tasks SET points_centi = 250 WHERE uuid = ?", {first});
  tag(project, "工作");
  tag(first, "周报");
  tag(first, "紧急");
  comment(first, "第一条");
  // Taken right after the comment is written, before the next one moves the clock, so it equals
  // the comment's creation time.
  const int64_t firstAt = now();
  comment(first, "第二条");
  const int64_t secondAt = now();
  comment(third, "另一条");
  MustOk(taskRepo_->AddDependency(ctx(), first, second, "FS"));
  MustOk(taskRepo_->AddDependency(ctx(), third, first, "FS"));

  auto r = Must(svc_->ExportTasks(ctx(), {first, second, third, project, section}, out_.string(), false));
  EXPECT_EQ(r.FileName.rfind("3-cnt-5-", 0), 0u) << r.FileName;
  const auto entries = ReadZip(r.FilePath);
  ASSERT_EQ(entries.size(), 5u);
  // In the order of the request. Only the third task is offline, hence "05" among plain numbers.
  const std::vector<std::string> prefixes = {"3-cnt-1-", "4-cnt-1-", "05-cnt-1-", "1-cnt-1-", "2-cnt-1-"};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name.rfind(prefixes[i], 0), 0u) << entries[i].name;
    EXPECT_EQ(entries[i].name.size(), prefixes[i].size() + 12 + 5) << entries[i].name;
  }

  auto at = [](int64_t ms) { return model::Time::UnixMilli(ms, model::Zone::Local()).FormatRFC3339Nano(); };
  model::Json tags = model::Json::array();
  // These tags get fresh uuids, so their order is not known beforehand; it is read from the
  // repository, which the record has to follow.
  for (const auto& t : Must(tagRepo_->GetTaskTags(ctx(), first))) tags.push_back(t.Name);
  ASSERT_EQ(tags.size(), 2u);
  // Compared as a parsed tree, so the order of the keys does not matter here but the order inside
  // the lists does: comments newest first, path from the parent upwards.
  const model::Json expected = {
      {"uuid", "t1"},
      {"title", "写周报 <草稿>"},
      {"description", "正文"},
      {"status", "待办"},
      {"startDate", "2024-06-10T09:30:00+08:00"},
      {"dueDate", "2024-06-11T09:30:00+08:00"},
      {"points", 2.5},
      {"displayId", 3},
      {"didOffline", 0},
      {"tags", tags},
      {"path",
       {{{"uuid", "s"}, {"title", "阶段"}, {"displayId", 2}},
        {{"uuid", "p"}, {"title", "项目"}, {"displayId", 1}, {"description", "项目说明"}, {"tags", {"工作"}}},
        {{"uuid", "root"}, {"title", "Inbox"}, {"displayId", 0}}}},
      {"comments",
       {{{"content", "第二条"}, {"createdAt", at(secondAt)}}, {{"content", "第一条"}, {"createdAt", at(firstAt)}}}},
      {"dependencies",
       {{{"uuid", "t2"},
         {"displayId", 4},
         {"title", "评审"},
         {"status", "已完成"},
         {"type", "FS"},
         {"direction", "up"}},
        {{"uuid", "t3"},
         {"displayId", 5},
         {"title", "归档"},
         {"status", "待办"},
         {"type", "FS"},
         {"direction", "down"}}}},
  };
  EXPECT_EQ(model::Json::parse(entries[0].data), expected) << entries[0].data;
  // The parsed comparison above cannot see escapes or indent, so the raw text is searched for
  // them.
  EXPECT_NE(entries[0].data.find(R"("title": "写周报 \u003c草稿\u003e")"), std::string::npos);

  // The dependency between t3 and t1 appears in both records: "down" in t1's, where t3 waits for
  // it, and "up" here.
  const auto third_ = model::Json::parse(entries[2].data);
  EXPECT_EQ(third_["didOffline"], 1);
  EXPECT_EQ(third_["comments"].size(), 1u);
  EXPECT_EQ(third_["dependencies"][0]["direction"], "up");
  EXPECT_EQ(third_["path"].size(), 2u);
  EXPECT_FALSE(model::Json::parse(entries[1].data).contains("comments"));
  // Each entry is the file its task alone would be.
  const std::vector<std::string> order = {first, second, third, project, section};
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(model::Json::parse(entries[i].data), parsed(order[i])) << order[i];
}

// The archive's bytes are pinned by the digests its names carry: each entry's
// name holds its record's, the archive's name the whole file's. A change to a
// record's bytes or to the archive's layout renames them.
TEST_F(ExportTest, ASmallTreeGivesTheArchiveItAlwaysGave) {
  auto r = Must(svc_->ExportTasks(ctx(), addSmallTree(), out_.string(), false));
  // The leading 3 is the number of the first task in the list and 6 counts its tasks. A deliberate
  // change to the record or the archive layout needs new digests in this test.
  EXPECT_EQ(r.FileName, "3-cnt-6-b947d8f423b9.zip");
  std::vector<std::string> names;
  for (const auto& e : ReadZip(r.FilePath)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"3-cnt-1-99fe7c55c647.json", "4-cnt-1-0373cea9226e.json",
                                             "05-cnt-1-ba4b5a7a23f6.json", "1-cnt-1-cae7396433ec.json",
                                             "2-cnt-1-573701d65241.json", "0-cnt-1-e4b7d69e1318.json"}));
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The buffer has room for the longest digest EVP can make; n says how many bytes MD5 filled, and
  // only those are turned into hex.
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr), 1);
  return base::HexEncode(std::span<const uint8_t>(d, n));
}

// An export of many tasks is read, written and packed a run at a time, on
// several threads; its archive must still be the one written record by record
// from the records built in one go, byte for byte.
TEST_F(ExportTest, AnExportOfManyRunsIsTheArchiveOfItsRecordsInOrder) {
  exec("PRAGMA synchronous = OFF");  // a thousand tasks to add, none to keep
  auto root = addTask(aTask("Inbox").withUUID("root"));
  const auto work = Must(tagRepo_->CreateTag(ctx(), "工作", "#ff0000"));
  const auto urgent = Must(tagRepo_->CreateTag(ctx(), "紧急", "#00ff00"));
  std::vector<std::string> projects, sections, leaves;
  int64_t number = 1;
  // Four projects and twelve sections take numbers 1 to 16, and only every other project has a
  // tag. With the root and 1150 leaves this makes 1167 tasks.
  for (int p = 0; p < 4; ++p) {
    projects.push_back(addTask(aTask(fmt::format("项目{}", p)).under(root, root, 1).numbered(number++)));
    if (p % 2 == 0) MustOk(tagRepo_->SetTaskTags(ctx(), projects.back(), {work.UUID}));
    for (int s = 0; s < 3; ++s)
      sections.push_back(
          addTask(aTask(fmt::format("阶段{}-{}", p, s)).under(projects.back(), root, 2).numbered(number++)));
  }
  for (int i = 0; i < 1150; ++i) {
    auto spec = aTask(fmt::format("任务 <{}>", i)).under(sections[static_cast<size_t>(i) % sections.size()], root, 3);
    if (i % 10 != 9) spec.numbered(number++);  // some have no number
    if (i % 3 == 0) spec.describedAs(std::string(static_cast<size_t>(i % 700), 'x') + "说明");
    // Statuses 0 to 3 take turns, so finished and abandoned tasks are exported like the others.
    leaves.push_back(addTask(spec.withStatus(i % 4)));
    if (i % 7 == 0) MustOk(tagRepo_->SetTaskTags(ctx(), leaves.back(), {urgent.UUID, work.UUID}));
    if (i % 13 == 0) setOffline(leaves.back());
    if (i % 29 == 0) comment(leaves.back(), fmt::format("评论 {}", i));
    // leaves.size() - 2 is the leaf added just before this one. The check for i > 0 is needed
    // because at i = 0 there is one leaf and the subtraction would wrap around.
    if (i % 17 == 0 && i > 0) MustOk(taskRepo_->AddDependency(ctx(), leaves.back(), leaves[leaves.size() - 2], "FS"));
  }
  // The leaves backwards, then the tree's top, so that the runs meet ancestors
  // read by earlier runs as well as new ones.
  // Uuids of no task, a run's worth and more, leave runs empty or short.
  std::vector<std::string> order(leaves.rbegin(), leaves.rend());
  std::vector<std::string> missing;
  for (int i = 0; i < 520; ++i) missing.push_back(fmt::format("no-such-task-{}", i));
  // With runs of 500 uuids the unknown ones fill positions 500 to 1019: the second run finds
  // nothing at all and the third has 480 tasks left.
  order.insert(order.begin() + 500, missing.begin(), missing.end());
  order.insert(order.end(), sections.begin(), sections.end());
  order.insert(order.end(), projects.begin(), projects.end());
  order.push_back(root);
  const auto found = static_cast<int64_t>(order.size() - missing.size());

  auto r = Must(svc_->ExportTasks(ctx(), order, out_.string(), false));
  EXPECT_EQ(r.Exported, found);
  EXPECT_EQ(r.Skipped, static_cast<int64_t>(missing.size()));

  std::string expected;
  // The writer hands its output to this function piece by piece; gathered in order, the pieces are
  // the whole archive.
  ZipWriter zip([&](std::string_view bytes) -> base::Status {
    expected.append(bytes);
    return {};
  });
  const auto records = svc_->BuildTaskExportData(ctx(), order, false);
  ASSERT_EQ(static_cast<int64_t>(records.size()), found);
  for (const auto& rec : records) {
    std::string json;
    WriteExportRecord(json, rec, true);
    // Repeats the naming rule of single files: number form, a count of 1, and the first 12 hex
    // digits of the MD5 of the indented record.
    MustOk(
        zip.StartEntry(ExportNameID(rec.DisplayID, rec.DidOffline) + "-cnt-1-" + Md5Hex(json).substr(0, 12) + ".json"));
    MustOk(zip.WriteEntry(json));
  }
  // A zip ends with its central directory, so the bytes are complete only after Finish.
  MustOk(zip.Finish());
  const std::string bytes = ReadFile(r.FilePath);
  // The sizes are compared first for a readable message; the contents go through a plain == so
  // that a failure does not print whole archives.
  EXPECT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(bytes == expected) << "the archive differs from the one written record by record";
  // The first record is the last leaf added, number 1149. It has no display number, as 1149 % 10
  // is 9, so the name begins with "0-cnt-1167-".
  EXPECT_EQ(r.FileName, ExportNameID(records[0].DisplayID, records[0].DidOffline) + "-cnt-" + std::to_string(found) +
                            "-" + Md5Hex(bytes).substr(0, 12) + ".zip");

  // One task found among many asked is one file, not an archive.
  missing.push_back(leaves[0]);
  // The single hit comes after 520 unknown uuids, so the service has to search past a whole empty
  // run before it can choose the file's form.
  auto one = Must(svc_->ExportTasks(ctx(), missing, out_.string(), false));
  EXPECT_EQ(one.Exported, 1);
  EXPECT_EQ(one.Skipped, 520);
  EXPECT_TRUE(one.FileName.ends_with(".json")) << one.FileName;
  std::string json;
  WriteExportRecord(json, svc_->BuildTaskExportData(ctx(), {leaves[0]}, false).at(0), true);
  EXPECT_EQ(ReadFile(one.FilePath), json);
}

// Uuids handed over a run at a time, in runs of their own sizes (an empty
// run ends them), or failing at a run.
class Runs {
 public:
  // failAt counts calls from zero. Its default is too large to be reached, so such a source does
  // not fail.
  Runs(std::vector<std::string> uuids, std::vector<size_t> sizes, size_t failAt = SIZE_MAX)
      : uuids_(std::move(uuids)), sizes_(std::move(sizes)), failAt_(failAt) {}
  // The function returned holds a pointer to this object, which must therefore outlive the export
  // that calls it.
  ExportService::UUIDRuns source() {
    return [this](size_t max) -> base::Result<std::vector<std::string>> {
      // Returns before asked_ is raised, so a further call would fail in the same way.
      if (asked_ == failAt_) return base::Fail("resolve ref: database is locked");
      // Once the listed sizes are used up, a run is as large as the caller allows; an empty list
      // thus means full runs throughout.
      const size_t want = asked_ < sizes_.size() ? sizes_[asked_] : max;
      ++asked_;
      // A listed size above what the service asks for would break the agreement between them, so
      // it fails the test here.
      EXPECT_LE(want, max);
      // Cut to what is left. When all uuids are given this is 0, and the empty run tells the
      // caller to stop.
      const size_t n = std::min(want, uuids_.size() - given_);
      std::vector<std::string> run(uuids_.begin() + static_cast<std::ptrdiff_t>(given_),
                                   uuids_.begin() + static_cast<std::ptrdiff_t>(given_ + n));
      given_ += n;
      return run;
    };
  }

 private:
  std::vector<std::string> uuids_;
  std::vector<size_t> sizes_;
  size_t failAt_;
  // given_ counts uuids handed over and asked_ counts calls; the two differ as soon as a run holds
  // more or fewer than one uuid.
  size_t given_ = 0, asked_ = 0;
};

// Uuids found a run at a time, in runs of any size, give the export of the
// same uuids asked at once; a run that cannot be found fails the export
// with its error and leaves no file.
TEST_F(ExportTest, AnExportOfUuidsFoundARunAtATimeIsTheExportOfThemAll) {
  exec("PRAGMA synchronous = OFF");  // a thousand tasks to add, none to keep
  auto root = addTask(aTask("Inbox").withUUID("root"));
  const auto work = Must(tagRepo_->CreateTag(ctx(), "工作", "#ff0000"));
  std::vector<std::string> sections, uuids;
  for (int s = 0; s < 3; ++s) sections.push_back(addTask(aTask(fmt::format("阶段{}", s)).under(root, root, 1)));
  MustOk(tagRepo_->SetTaskTags(ctx(), sections[1], {work.UUID}));
  for (int i = 0; i < 1100; ++i) {
    auto spec = aTask(fmt::format("任务{}", i)).under(sections[static_cast<size_t>(i) % 3], root, 2).numbered(i + 1);
    if (i % 5 == 0) spec.describedAs(fmt::format("说明 {}", i));
    uuids.push_back(addTask(spec));
  }
  // One unknown and one known uuid lead the list, so a first run of two finds exactly one task.
  std::vector<std::string> asked{"no-such-task", uuids[7]};
  // uuids[7] already stands at the front and is left out here, so the list has no repeats.
  for (size_t i = 0; i < uuids.size(); ++i)
    if (i != 7) asked.push_back(uuids[i]);
  asked.insert(asked.begin() + 600, "no-such-task-either");
  asked.insert(asked.end(), sections.begin(), sections.end());
  const auto whole = Must(svc_->ExportTasks(ctx(), asked, out_.string(), false));
  const std::string wholeBytes = ReadFile(whole.FilePath);
  // Removed so that the exports below have to write the file themselves; finding it under the same
  // name would otherwise prove nothing.
  fs::remove(whole.FilePath);

  struct Case {
    const char* name;
    std::vector<std::string> uuids;
    std::vector<size_t> sizes;
    std::string file;  // the export asked at once: the name it gives
    std::string bytes;
    int64_t skipped;
  };
  std::string oneJson;
  WriteExportRecord(oneJson, svc_->BuildTaskExportData(ctx(), {uuids[3]}, false).at(0), true);
  const std::vector<std::string> oneFound{"no-such-task", uuids[3], "no-such-task-either"};
  const auto one = Must(svc_->ExportTasks(ctx(), oneFound, out_.string(), false));
  fs::remove(one.FilePath);
  // The list has 1105 uuids. In the second case the first six sizes use up 1022, the run of 250
  // gets the last 83, and the final one comes out empty and ends the export.
  const Case cases[] = {
      {"full runs", asked, {}, whole.FileName, wholeBytes, 2},
      // A first run of one task found leaves open whether an archive results.
      {"runs of every size", asked, {2, 1, 3, 499, 500, 17, 250, 500}, whole.FileName, wholeBytes, 2},
      {"one task in all, found late", oneFound, {1, 1, 1}, one.FileName, oneJson, 2},
  };
  for (const auto& c : cases) {
    Runs runs(c.uuids, c.sizes);
    auto r = svc_->ExportTaskRuns(ctx(), static_cast<int64_t>(c.uuids.size()), runs.source(), out_.string(), false);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->FileName, c.file) << c.name;
    // Holds because the list has no repeated uuids: each is either exported or skipped.
    EXPECT_EQ(r->Exported + r->Skipped, static_cast<int64_t>(c.uuids.size())) << c.name;
    EXPECT_EQ(r->Skipped, c.skipped) << c.name;
    EXPECT_TRUE(ReadFile(r->FilePath) == c.bytes) << c.name;
    fs::remove(r->FilePath);
  }

  // Failing before anything is written, while the first run settles what
  // results, and once the archive is under way.
  const struct {
    const std::vector<std::string>* uuids;
    size_t failAt;
  } failures[] = {{&asked, 0}, {&oneFound, 1}, {&asked, 3}};
  // With runs of 500, call 0 fails before any uuid is known. The three uuids of oneFound fit in
  // call 0, so call 1 fails with one task found. The 1105 uuids of asked take calls 0 to 2, and
  // call 3, which would have ended them, fails instead.
  for (const auto& [failing, failAt] : failures) {
    Runs runs(*failing, {}, failAt);
    auto r = svc_->ExportTaskRuns(ctx(), static_cast<int64_t>(failing->size()), runs.source(), out_.string(), false);
    ASSERT_FALSE(r.has_value()) << failAt;
    EXPECT_EQ(r.error().message(), "resolve ref: database is locked") << failAt;
    // An empty folder also means that no partly written file stayed behind.
    EXPECT_EQ(Listing(out_), std::vector<std::string>{}) << failAt;
  }
}

// The real task repository, counting how often each task's row is read.
class CountingTaskRepo final : public sqlite::TaskRepo {
 public:
  using TaskRepo::TaskRepo;
  base::Result<domain::Task> GetByUUID(const base::Ctx& ctx, std::string_view uuid) override {
    // Counted before the read is passed on, so the numbers show what was requested, found or not.
    ++reads[std::string(uuid)];
    return TaskRepo::GetByUUID(ctx, uuid);
  }
  base::Result<std::vector<domain::Task>> GetByUUIDs(const base::Ctx& ctx,
                                                     const std::vector<std::string>& uuids) override {
    for (const auto& u : uuids) ++reads[u];
    return TaskRepo::GetByUUIDs(ctx, uuids);
  }
  base::Result<std::vector<domain::Task>> GetExportFieldsByUUIDs(const base::Ctx& ctx,
                                                                 const std::vector<std::string>& uuids) override {
    for (const auto& u : uuids) ++reads[u];
    return TaskRepo::GetExportFieldsByUUIDs(ctx, uuids);
  }
  // Read directly by the test after the export has returned.
  std::map<std::string, int> reads;
};

// Asked top down, a tree's parents lie in runs before their children's, here
// a whole run before: each task is read once, as a task of its run, and the
// parents serve the later runs' paths with their tags as a path read afresh
// has them.
TEST_F(ExportTest, AnExportOfManyRunsReadsEachTaskOnceAndKeepsItsParentsPaths) {
  exec("PRAGMA synchronous = OFF");  // a thousand tasks to add, none to keep
  auto root = addTask(aTask("Inbox").withUUID("root"));
  // The list starts with the root, three projects and six sections, ten uuids in all, and tasks
  // without children of their own fill the first run up to 500.
  std::vector<std::string> order{root}, projects, sections;
  int64_t number = 1;
  for (int p = 0; p < 3; ++p) {
    projects.push_back(addTask(aTask(fmt::format("项目{}", p)).under(root, root, 1).numbered(number++)));
    // One project stays without a tag, and so does every second section below: a parent kept from
    // an earlier run must serve both kinds of path.
    if (p != 1) tag(projects.back(), fmt::format("项目标签{}", p));
    order.push_back(projects.back());
  }
  for (int s = 0; s < 6; ++s) {
    sections.push_back(addTask(
        aTask(fmt::format("阶段{}", s)).under(projects[static_cast<size_t>(s) % 3], root, 2).numbered(number++)));
    if (s % 2 == 0) tag(sections.back(), fmt::format("阶段标签{}", s));
    order.push_back(sections.back());
  }
  // The first run ends without a child of the sections.
  while (order.size() < 500) order.push_back(addTask(aTask("收件").under(root, root, 1).numbered(number++)));
  std::vector<size_t> firstAndLast;
  for (const auto& section : sections)
    for (int i = 0; i < 120; ++i) {
      // Positions of the first and last child of each section. The first section's are 500 and
      // 619, so the twelve samples spread over the later runs.
      if (i == 0 || i == 119) firstAndLast.push_back(order.size());
      order.push_back(addTask(aTask(fmt::format("任务{}", i)).under(section, root, 3).numbered(number++)));
    }
  // The counting repository goes into a service of its own. svc_ keeps the plain one, so the reads
  // used for comparison below are not counted.
  auto counting = std::make_shared<CountingTaskRepo>(db_);
  ExportService svc(counting, tagRepo_, commentRepo_);
  auto r = Must(svc.ExportTasks(ctx(), order, out_.string(), false));
  ASSERT_EQ(r.Exported, static_cast<int64_t>(order.size()));
  std::vector<std::string> readAgain;
  // Gathers the tasks whose count is not 1 together with that count, so a failure names them all
  // at once.
  for (const auto& [uuid, n] : counting->reads)
    if (n != 1) readAgain.push_back(fmt::format("{} ×{}", uuid, n));
  EXPECT_EQ(readAgain, std::vector<std::string>{});
  // As many tasks were read as were asked for, so no ancestor was fetched from outside the list.
  EXPECT_EQ(counting->reads.size(), order.size());

  const auto entries = ReadZip(r.FilePath);
  ASSERT_EQ(entries.size(), order.size());
  for (const size_t at : firstAndLast) {
    const auto alone = svc_->BuildTaskExportData(ctx(), {order[at]}, false);
    ASSERT_EQ(alone.size(), 1u);
    std::string json;
    WriteExportRecord(json, alone[0], true);
    EXPECT_EQ(entries[at].data, json) << "task " << at;
  }
}

// Files written by this process stop at `bytes`: a write beyond fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // The signal is ignored before the limit drops, because its default action ends the process.
    // The previous handler is kept for the destructor.
    oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old_;
    // Only the soft limit is lowered. The hard limit stays, since an ordinary process could not
    // raise it again afterwards.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // A copy would restore the limit and the handler a second time, possibly in the middle of
  // another scope.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // The limit goes back before the signal does, so at no point is the low limit in force with the
  // default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  sighandler_t oldSignal_ = SIG_DFL;
};

// The archive is written a run at a time while the next run is read; a
// write that fails there fails the export and leaves no file behind.
TEST_F(ExportTest, AnArchiveThatCannotBeWrittenFailsAndLeavesNoFile) {
  exec("PRAGMA synchronous = OFF");  // a thousand tasks to add, none to keep
  auto root = addTask(aTask("Inbox").withUUID("root").numbered(0));
  // A fixed seed gives the same texts, and so the same archive size, on every run of the test.
  std::mt19937 random(7);
  std::vector<std::string> uuids;
  for (int i = 0; i < 1100; ++i) {
    std::string text(4000, ' ');
    // Sixteen possible characters carry 4 bits each but take 8, so 4000 of them shrink to about
    // 2000 bytes and 500 tasks to about a megabyte. Text that compressed better would stay under
    // the limit.
    for (char& c : text) c = "0123456789abcdef"[random() % 16];  // deflates to about half
    uuids.push_back(addTask(aTask(fmt::format("任务{}", i)).under(root, root, 1).numbered(i + 1).describedAs(text)));
  }
  // Declared outside the block below because the result has to outlive the limit. It starts as an
  // error, so a call that did not happen could not pass for a success.
  base::Result<ExportResult> r = base::Fail("not run");
  {
    // The limit applies to the whole process, so the block ends it as soon as the export returns,
    // before the checks and the fixture's cleanup.
    const FileSizeLimit limit(1536 * 1024);  // the first run's megabyte goes, the second's does not
    r = svc_->ExportTasks(ctx(), uuids, out_.string(), false);
  }
  ASSERT_FALSE(r.has_value());
  // The message names the step that failed, and the system's own text for EFBIG follows, which
  // ties the failure to the limit and not to another cause.
  EXPECT_EQ(r.error().message().rfind("write zip entry ", 0), 0u) << r.error().message();
  EXPECT_NE(r.error().message().find(std::strerror(EFBIG)), std::string::npos) << r.error().message();
  EXPECT_EQ(Listing(out_), std::vector<std::string>{});
  EXPECT_FALSE(logs_->with("ExportTasks: write zip entry failed").empty());
}

// The comments of a real repository, whose read of many tasks at once fails
// and whose read of one task fails for one task.
class CommentsReadOneByOne final : public repository::CommentRepository {
 public:
  CommentsReadOneByOne(std::shared_ptr<repository::CommentRepository> inner, std::string unreadable)
      : inner_(std::move(inner)), unreadable_(std::move(unreadable)) {}
  base::Status InsertComment(const base::Ctx& ctx, domain::TaskComment& c) override {
    return inner_->InsertComment(ctx, c);
  }
  base::Result<domain::TaskComment> GetCommentByID(const base::Ctx& ctx, std::string_view id) override {
    return inner_->GetCommentByID(ctx, id);
  }
  base::Result<std::vector<domain::TaskComment>> GetComments(const base::Ctx& ctx, std::string_view type,
                                                             std::string_view uuid, int limit) override {
    // Fails for the one chosen task; other uuids are read from the real repository.
    if (uuid == unreadable_) return base::Fail("disk I/O error");
    return inner_->GetComments(ctx, type, uuid, limit);
  }
  base::Result<std::map<std::string, std::vector<domain::TaskComment>>> GetCommentsForEntities(
      const base::Ctx&, std::string_view, const std::vector<std::string>&, int) override {
    // Failing here for any list forces the service to ask for the comments task by task.
    return base::Fail("database is locked");
  }
  base::Status UpdateComment(const base::Ctx& ctx, const domain::TaskComment& c) override {
    return inner_->UpdateComment(ctx, c);
  }
  base::Result<int64_t> DeleteComment(const base::Ctx& ctx, std::string_view id) override {
    return inner_->DeleteComment(ctx, id);
  }
  base::Result<bool> TaskIsLive(const base::Ctx& ctx, std::string_view uuid) override {
    return inner_->TaskIsLive(ctx, uuid);
  }

 private:
  std::shared_ptr<repository::CommentRepository> inner_;
  std::string unreadable_;
};

// The fallback works per task: the failed read for many is repeated for each one, and only the
// task whose own read fails loses its comments. Its record is still returned, in its place between
// the other two.
TEST_F(ExportTest, APartThatCannotBeReadForManyTasksIsReadForEachAndEmptiesOnlyWhereThatFails) {
  auto a = addTask(aTask("a").withUUID("t-first"));
  auto b = addTask(aTask("b").withUUID("t-second"));
  auto c = addTask(aTask("c").withUUID("t-third"));
  for (const auto& u : {a, b, c}) comment(u, "note of " + u);
  ExportService svc(taskRepo_, tagRepo_, std::make_shared<CommentsReadOneByOne>(commentRepo_, b));
  const auto records = svc.BuildTaskExportData(ctx(), {a, b, c}, false);
  ASSERT_EQ(records.size(), 3u);
  ASSERT_EQ(records[0].Comments.size(), 1u);
  EXPECT_EQ(records[0].Comments[0].Content, "note of t-first");
  EXPECT_TRUE(records[1].Comments.empty());
  ASSERT_EQ(records[2].Comments.size(), 1u);
  EXPECT_EQ(records[2].Comments[0].Content, "note of t-third");
  // The log names the task whose comments are missing, and only that one; the readable task a has
  // no such line.
  EXPECT_FALSE(logs_->with("BuildTaskExportData: comments failed", b).empty());
  EXPECT_TRUE(logs_->with("BuildTaskExportData: comments failed", a).empty());
}

TEST_F(ExportTest, PlantedLinkAtTheTargetNameIsReplacedNotFollowed) {
  auto u = addTask(aTask("x").numbered(1));
  // The first export serves only to learn the name, which depends on the record's digest; the file
  // is then removed to make room for the link.
  const auto name = Must(svc_->ExportTasks(ctx(), {u}, out_.string(), false)).FileName;
  fs::remove(out_ / name);
  const fs::path victim = fs::path(dir_.file("victim.txt"));
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, out_ / name);

  // The record is unchanged, so the target name is the link's. The new file has to take the place
  // of the link itself; writing through it would overwrite victim.txt.
  auto r = Must(svc_->ExportTasks(ctx(), {u}, out_.string(), false));
  EXPECT_EQ(r.FileName, name);
  EXPECT_FALSE(fs::is_symlink(out_ / name));
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_EQ(model::Json::parse(ReadFile(out_ / name))["uuid"], u);
}

TEST_F(ExportTest, RefusesAFolderThatIsRelativeMissingOrAFile) {
  auto u = addTask(aTask("x"));
  std::ofstream(dir_.file("plain")) << "";
  // The two relative names and the empty one are refused without being resolved against the
  // working directory; the last two are absolute but name nothing and a plain file.
  for (const std::string& folder :
       {std::string("out"), std::string("./out"), std::string(""), dir_.file("absent"), dir_.file("plain")}) {
    auto r = svc_->ExportTasks(ctx(), {u}, folder, false);
    ASSERT_FALSE(r.has_value()) << folder;
    // The kind of error is checked instead of its text, since all five cases share one kind.
    EXPECT_TRUE(r.error().is(ErrExportFolder)) << r.error().message();
  }
  EXPECT_TRUE(Listing(out_).empty());
}

// An empty request and a request that matches nothing are different errors. The single-line export
// names the uuid it missed, and none of the three leaves a file.
TEST_F(ExportTest, RequestErrors) {
  auto empty = svc_->ExportTasks(ctx(), {}, out_.string(), false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "uuids must not be empty");
  auto none = svc_->ExportTasks(ctx(), {"nope"}, out_.string(), false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no matching tasks found");
  auto one = svc_->ExportTaskAsSingleLineJSON(ctx(), "nope", false);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "task not found: nope");
  EXPECT_TRUE(Listing(out_).empty());
}

TEST_F(ExportTest, ReportsOfPlannedAndCompletedLeaves) {
  auto root = addTask(aTask("root"));
  auto late = addTask(aTask("late").under(root, root, 1));
  auto early = addTask(aTask("early").under(root, root, 1));
  auto finished = addTask(aTask("finished").under(root, root, 1).withStatus(2));
  // Due on 12 June and created first, while early is due on 10 June: the expected order early,
  // late follows the due dates and not the order of creation.
  setDates(late, {}, kJune10 + 2 * 86400000);
  setDates(early, {}, kJune10);
  exec("UPDATE tasks SET completed_at = ? WHERE uuid = ?", {kJune10, finished});
  // From 9 June to 17 June, both at 09:30 local time, so the dates used here lie well inside the
  // range.
  const int64_t from = kJune10 - 86400000, to = kJune10 + 7 * 86400000;

  auto planned = Must(svc_->QueryAndBuildReportData(ctx(), from, to, kReportPlannedLeaf));
  ASSERT_EQ(planned.size(), 2u);
  EXPECT_EQ(planned[0].UUID, early);
  EXPECT_EQ(planned[1].UUID, late);
  auto completed = Must(svc_->QueryAndBuildReportData(ctx(), from, to, kReportCompletedLeaf));
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].UUID, finished);
  auto file = Must(svc_->ExportReportTasks(ctx(), from, to, kReportPlannedLeaf, out_.string()));
  // The report export takes the same range and type and finds the same two tasks, so they come as
  // an archive.
  EXPECT_EQ(file.Exported, 2);
  EXPECT_EQ(ReadZip(file.FilePath).size(), 2u);
}

TEST_F(ExportTest, ReportTypeAndEmptyRange) {
  // The type has to match exactly: a capital letter or an empty string is refused, by the query
  // and by the export alike.
  for (const char* type : {"weekly", "Planned_leaf", ""}) {
    auto r = svc_->QueryAndBuildReportData(ctx(), 0, kJune10, type);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("unknown report type: ") + type);
    EXPECT_FALSE(svc_->ExportReportTasks(ctx(), 0, kJune10, type, out_.string()));
  }
  // A range without tasks is a valid answer for the query and gives an empty list. The export has
  // nothing to write then and reports an error instead of making an empty archive.
  EXPECT_TRUE(Must(svc_->QueryAndBuildReportData(ctx(), 0, kJune10, kReportCompletedLeaf)).empty());
  auto file = svc_->ExportReportTasks(ctx(), 0, kJune10, kReportCompletedLeaf, out_.string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "no matching tasks found");
}

}  // namespace
}  // namespace vostrel::service
