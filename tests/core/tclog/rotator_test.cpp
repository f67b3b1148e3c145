/*
 * Runs the rotator on real files in a temporary folder and checks which files exist afterwards,
 * what they hold and who may read them. A test writes lines, calls Sync so that buffered bytes are
 * on disk, then lists the folder and unpacks archives with zlib or libarchive. Time comes from a
 * variable in the fixture, so backup names are known in advance and stand still unless a test
 * moves the clock. With a limit of 1 MiB, or 1,048,576 bytes, the sizes are chosen to land just
 * below or above it. The last tests cover the name parsing and splitting on their own.
 */
#include "core/tclog/rotator.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/core/tclog/fakes.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace vostrel::tclog {
namespace {

using std::chrono::system_clock;
using testing::ReadFile;
using testing::ReportCapture;
using testing::TempDir;

// 2026-03-05T06:07:09.042 UTC
const system_clock::time_point kT = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 6h + 7min + 9s + 42ms;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, and the comparisons below need a fixed one.
  std::sort(out.begin(), out.end());
  return out;
}

// Creates the file or replaces its contents; the stream is a temporary, so the file is closed on
// return.
void Touch(const std::string& path, std::string_view body = "old\n") {
  std::ofstream(path, std::ios::binary) << body;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps the permission bits together with set-id and sticky, and drops the file type.
  return st.st_mode & 07777;
}

std::string Gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return "<cannot open>";
  std::string out;
  char buf[4096];
  // Ends at 0 for the end of data and at a negative result for an error, so a damaged archive
  // yields shorter text and fails the comparison.
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// The one entry of a zip or tar.gz archive: its name and contents.
std::pair<std::string, std::string> ReadArchive(const std::string& path) {
  struct archive* a = archive_read_new();
  // Format and compression are detected from the contents, which lets one reader serve both zip
  // and tar.gz.
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  // Stays in place when opening or reading the header fails, so the failure shows up as a wrong
  // entry name.
  std::pair<std::string, std::string> out{"<cannot open>", ""};
  if (archive_read_open_filename(a, path.c_str(), 10240) == ARCHIVE_OK) {
    // Owned by the archive object, and therefore not freed here.
    struct archive_entry* e = nullptr;
    if (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      out.first = archive_entry_pathname(e);
      char buf[4096];
      for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;)
        out.second.append(buf, static_cast<size_t>(n));
    }
  }
  archive_read_free(a);
  return out;
}

// The order of members matters: dir is built from tmp, and reports must exist before a rotator is
// given its reporter. The nested folder does not exist at first, which leaves its creation to the
// rotator unless a test makes it.
struct RotatorTest : ::testing::Test {
  TempDir tmp;
  std::string dir = tmp / "logs/nested";
  system_clock::time_point now = kT;
  ReportCapture reports;

  std::unique_ptr<rotator> make(int sizeMiB = 1, int backups = 5, CompressFormat f = CompressFormat::Gz) {
    auto r = rotator::newRotator(
        dir, "vostrel.log", sizeMiB, backups, f, [this] { return now; }, &reports.reporter);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    // A failed construction has been recorded above and comes back as null.
    return r ? std::move(*r) : nullptr;
  }
};

TEST_F(RotatorTest, RotatesWhenTheNextLineWouldReachTheSize) {
  auto r = make(1);
  const std::string line(99, 'a');
  const std::string withBreak = line + "\n";
  // 10,485 lines of 100 bytes make 1,048,500, which is 76 below the limit. The next line does not
  // fit, so it starts a new file.
  for (int i = 1; i <= 10485; ++i) ASSERT_TRUE(r->Write(withBreak));
  ASSERT_TRUE(r->Sync());
  EXPECT_EQ(Names(dir), std::vector<std::string>{"vostrel.log"});
  EXPECT_EQ(r->size(), 1048500);
  ASSERT_TRUE(r->Write(withBreak));  // would make 1,048,600
  // The rotation and the finished archive are expected to be visible once Sync returns.
  ASSERT_TRUE(r->Sync());
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"vostrel-2026-03-05T06-07-09.042.log.gz", "vostrel.log"}));
  EXPECT_EQ(ReadFile(dir + "/vostrel.log"), withBreak);
  EXPECT_EQ(Gunzip(dir + "/vostrel-2026-03-05T06-07-09.042.log.gz").size(), 1048500u);
  EXPECT_TRUE(reports.all().empty());
}

// Clearing the logs cuts the file to nothing while the writer keeps it open.
TEST_F(RotatorTest, AFileCutBehindTheWriterRotatesAtItsRealSize) {
  auto r = make(1);
  const std::string path = dir + "/vostrel.log";
  const std::string line = std::string(99, 'a') + "\n";
  auto fill = [&](int lines) {
    // An ASSERT inside a lambda leaves just the lambda; the checks after each call still run.
    for (int i = 0; i < lines; ++i) ASSERT_TRUE(r->Write(line));
    ASSERT_TRUE(r->Sync());
  };
  fill(10485);
  // Cuts the file from outside, while the rotator's own count still stands at 1,048,500.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  fill(1);  // the count said 1,048,600, the file holds 100 bytes
  EXPECT_EQ(Names(dir), std::vector<std::string>{"vostrel.log"});
  EXPECT_EQ(r->size(), 100);

  // Cut while lines wait in the buffer: they land in the emptied file.
  ASSERT_TRUE(r->Write(line));
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  ASSERT_TRUE(r->Sync());
  // Both the count and the file must say 100. Writing on at the old offset would leave a file of
  // 200 bytes with a hole at its start.
  EXPECT_EQ(r->size(), 100);
  EXPECT_EQ(fs::file_size(path), 100u);

  // 100 bytes are there already, so 10,484 more lines lead to 1,048,500 again, and the single line
  // after that rotates.
  fill(10484);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"vostrel.log"});
  EXPECT_EQ(r->size(), 1048500);
  fill(1);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"vostrel-2026-03-05T06-07-09.042.log.gz", "vostrel.log"}));
  EXPECT_EQ(Gunzip(dir + "/vostrel-2026-03-05T06-07-09.042.log.gz").size(), 1048500u);
  EXPECT_TRUE(reports.all().empty());
}

TEST_F(RotatorTest, CreatesPrivateFolderAndFiles) {
  auto r = make(1);
  ASSERT_TRUE(r->Write("x\n"));
  ASSERT_TRUE(r->Sync());
  // The parent folder is created along the way and has to be just as private as the last one.
  EXPECT_EQ(Mode(tmp / "logs"), 0700u);
  EXPECT_EQ(Mode(dir), 0700u);
  EXPECT_EQ(Mode(dir + "/vostrel.log"), 0600u);
  // Two bytes are in the file, so a full MiB on top forces a rotation and yields an archive whose
  // mode can be checked.
  ASSERT_TRUE(r->Write(std::string(1048576, 'y')));
  ASSERT_TRUE(r->Sync());
  EXPECT_EQ(Mode(dir + "/vostrel-2026-03-05T06-07-09.042.log.gz"), 0600u);
}

// Rotating an empty file would win no room and leave an empty backup, so a 2 MiB line goes in as
// it is. The file is then over the limit, and even five more bytes rotate it.
TEST_F(RotatorTest, OversizedLineGoesIntoAnEmptyFileWholeAndTheNextRotates) {
  auto r = make(1);
  const std::string big(2 * 1048576, 'b');
  ASSERT_TRUE(r->Write(big));
  ASSERT_TRUE(r->Sync());
  EXPECT_EQ(Names(dir).size(), 1u);
  ASSERT_TRUE(r->Write("next\n"));
  ASSERT_TRUE(r->Sync());
  EXPECT_EQ(Names(dir).size(), 2u);
  EXPECT_EQ(ReadFile(dir + "/vostrel.log"), "next\n");
}

// No files are created here, so the increase comes from the last name the rotator handed out. A
// clock at or behind that name gives one millisecond more: .042, then .043, .044 and .045. Once
// the clock is ahead, its own time is used again, here 19.042. Sorting by name thus stays sorting
// by age.
TEST_F(RotatorTest, BackupNamesAlwaysIncrease) {
  auto r = make();
  struct Step {
    system_clock::time_point clock;
    std::string want;
  };
  const Step steps[] = {
      {kT, "vostrel-2026-03-05T06-07-09.042.log"},
      {kT + 300us, "vostrel-2026-03-05T06-07-09.043.log"},  // same millisecond
      {kT, "vostrel-2026-03-05T06-07-09.044.log"},          // clock set back a little
      {kT - 1h, "vostrel-2026-03-05T06-07-09.045.log"},     // and by an hour
      {kT + 10s, "vostrel-2026-03-05T06-07-19.042.log"},
  };
  for (const auto& s : steps) {
    now = s.clock;
    EXPECT_EQ(r->backupPath(), dir + "/" + s.want);
  }
}

// An archive in either format blocks its stamp, also one the rotator is not set to write. With
// .042 and .043 taken, .044 is the first free name.
TEST_F(RotatorTest, BackupNameSkipsNamesWhoseArchiveExists) {
  auto r = make();
  Touch(dir + "/vostrel-2026-03-05T06-07-09.042.log.gz");
  Touch(dir + "/vostrel-2026-03-05T06-07-09.043.log.zip");
  EXPECT_EQ(r->backupPath(), dir + "/vostrel-2026-03-05T06-07-09.044.log");
}

TEST_F(RotatorTest, TwoRotationsInOneMillisecondGiveTwoArchives) {
  auto r = make(1, 5);
  const std::string big(1048576, 'z');
  // The first write fills the empty file and the other two rotate it. The clock never moves, so
  // the second backup must step to .043.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r->Write(big));
  ASSERT_TRUE(r->Sync());
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"vostrel-2026-03-05T06-07-09.042.log.gz",
                                                  "vostrel-2026-03-05T06-07-09.043.log.gz", "vostrel.log"}));
}

// Eight names count as backups: seven archives and one plain file from an earlier run. The plain
// one is compressed, then the oldest are removed until five remain, 04 to 08. A different stem or
// a stamp without milliseconds is not a backup, and such files stay.
TEST_F(RotatorTest, StartUpArchivesLeftoversAndKeepsTheNewestBackups) {
  ASSERT_TRUE(fs::create_directories(dir));
  for (int s = 1; s <= 7; ++s) Touch(dir + "/vostrel-2026-03-05T06-07-0" + std::to_string(s) + ".000.log.gz");
  Touch(dir + "/vostrel-2026-03-05T06-07-08.000.log", "left over\n");
  Touch(dir + "/other-2026-03-05T06-07-01.000.log.gz");
  Touch(dir + "/vostrel-2026-03-05T06-07-01.log.gz");
  // Construction alone does this work. Nothing has been written yet, which is why vostrel.log is
  // not in the list.
  auto r = make(1, 5);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{
                            "other-2026-03-05T06-07-01.000.log.gz", "vostrel-2026-03-05T06-07-01.log.gz",
                            "vostrel-2026-03-05T06-07-04.000.log.gz", "vostrel-2026-03-05T06-07-05.000.log.gz",
                            "vostrel-2026-03-05T06-07-06.000.log.gz", "vostrel-2026-03-05T06-07-07.000.log.gz",
                            "vostrel-2026-03-05T06-07-08.000.log.gz"}));
  EXPECT_EQ(Gunzip(dir + "/vostrel-2026-03-05T06-07-08.000.log.gz"), "left over\n");
}

// The limit of two is measured against stamps, not files: 01, 02 and 03 make three, so one has to
// go.
TEST_F(RotatorTest, SameStampInTwoFormatsCountsOnce) {
  ASSERT_TRUE(fs::create_directories(dir));
  Touch(dir + "/vostrel-2026-03-05T06-07-01.000.log.gz");
  Touch(dir + "/vostrel-2026-03-05T06-07-01.000.log.zip");
  Touch(dir + "/vostrel-2026-03-05T06-07-02.000.log.gz");
  Touch(dir + "/vostrel-2026-03-05T06-07-03.000.log.gz");
  auto r = make(1, 2);
  // 01 counts once (the .gz sorts first) and is the oldest: it goes; the .zip is neither counted nor removed.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"vostrel-2026-03-05T06-07-01.000.log.zip",
                                                  "vostrel-2026-03-05T06-07-02.000.log.gz",
                                                  "vostrel-2026-03-05T06-07-03.000.log.gz"}));
}

TEST_F(RotatorTest, DeletedActiveFileOnlyReopens) {
  auto r = make(1);
  // 1,048,000 plus 1,000 bytes would exceed the limit, but with the active file gone there is
  // nothing to back up. The rotator starts a new file and forgets the old count.
  ASSERT_TRUE(r->Write(std::string(1048000, 'a')));
  ASSERT_TRUE(r->Sync());
  fs::remove(dir + "/vostrel.log");
  ASSERT_TRUE(r->Write(std::string(1000, 'b')));
  ASSERT_TRUE(r->Sync());
  EXPECT_EQ(Names(dir), std::vector<std::string>{"vostrel.log"});
  EXPECT_EQ(ReadFile(dir + "/vostrel.log"), std::string(1000, 'b'));
}

TEST_F(RotatorTest, ArchiveFormatsHoldTheBackup) {
  const struct {
    CompressFormat format;
    std::string suffix;
  } cases[] = {{CompressFormat::Gz, ".gz"}, {CompressFormat::Zip, ".zip"}, {CompressFormat::Tgz, ".tgz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    // Gives every format an empty folder, since backups of all formats count towards the names and
    // the limit.
    fs::remove_all(dir);
    auto r = make(1, 5, c.format);
    // 1,048,001 bytes fit, and the next 1,000 do not, so the backup holds exactly this body.
    const std::string body = std::string(1048000, 'q') + "\n";
    ASSERT_TRUE(r->Write(body));
    ASSERT_TRUE(r->Write(std::string(1000, 'r')));
    ASSERT_TRUE(r->Sync());
    const std::string backup = "vostrel-2026-03-05T06-07-09.042.log";
    ASSERT_EQ(Names(dir), (std::vector<std::string>{backup + c.suffix, "vostrel.log"}));
    const std::string path = dir + "/" + backup + c.suffix;
    EXPECT_EQ(Mode(path), 0600u);
    if (c.format == CompressFormat::Gz) {
      EXPECT_EQ(Gunzip(path), body);
      const std::string raw = ReadFile(path);
      // A gzip header has ten fixed bytes, so the flag and time bytes read below are present.
      ASSERT_GE(raw.size(), 10u);
      EXPECT_EQ(raw[3], 0);                               // no name or other flags
      EXPECT_EQ(raw.substr(4, 4), std::string(4, '\0'));  // no time
    } else {
      auto [name, contents] = ReadArchive(path);
      // The entry carries the bare backup name without its folder.
      EXPECT_EQ(name, backup);
      EXPECT_EQ(contents, body);
    }
  }
}

// A name needs the right stem, a stamp with milliseconds and dashes, and the right extension; one
// archive suffix may follow. The date must also exist: month 13 and 30 February match the pattern
// of digits but are refused.
TEST(BackupNames, WhatCountsAsABackup) {
  const struct {
    std::string_view name;
    bool backup;
    bool compressed;
  } cases[] = {
      {"vostrel-2026-03-05T06-07-09.042.log.gz", true, true},
      {"vostrel-2026-03-05T06-07-09.042.log.zip", true, true},
      {"vostrel-2026-03-05T06-07-09.042.log.tgz", true, true},
      {"vostrel-2026-03-05T06-07-09.042.log", true, false},
      {"vostrel-2026-03-05T06-07-09.log", false, false},
      {"other-2026-03-05T06-07-09.042.log", false, false},
      {"vostrel-2026-13-05T06-07-09.042.log", false, false},
      {"vostrel-2026-02-30T06-07-09.042.log", false, false},
      {"vostrel-2026-03-05T06-07-09.042.txt", false, false},
      {"vostrel-2026-03-05T06:07:09.042.log", false, false},
      {"vostrel.log", false, false},
  };
  for (const auto& c : cases) {
    auto p = parseBackupName(c.name, "vostrel", ".log");
    EXPECT_EQ(p.has_value(), c.backup) << c.name;
    if (p) {
      EXPECT_EQ(p->compressed, c.compressed) << c.name;
    }
  }
  auto p = parseBackupName("vostrel-2026-03-05T06-07-09.042.log.gz", "vostrel", ".log");
  ASSERT_TRUE(p);
  // The stamp is read as UTC with its milliseconds, so it gives back the instant that produced the
  // name.
  EXPECT_EQ(p->ts, kT);
}

// The split is at the last dot, which stays with the extension: "a.b.txt" gives "a.b" and ".txt".
// Without a dot the extension is empty.
TEST(BackupNames, StemAndExtension) {
  const struct {
    std::string_view file, stem, ext;
  } cases[] = {{"vostrel.log", "vostrel", ".log"}, {"app", "app", ""}, {"a.b.txt", "a.b", ".txt"}};
  for (const auto& c : cases) {
    std::string stem, ext;
    splitStemExt(c.file, stem, ext);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ(ext, c.ext);
  }
}

// An empty name is refused with an error result and not an exception, so the caller has to check
// before using the rotator.
TEST(Rotator, RequiresAFilename) {
  auto r = rotator::newRotator("/tmp", "", 1, 1, CompressFormat::Gz);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "tclog: rotator requires a filename");
}

}  // namespace
}  // namespace vostrel::tclog
