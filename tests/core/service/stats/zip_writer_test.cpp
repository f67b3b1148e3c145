/*
 * Feeds entries through ZipWriter into a string and reads the bytes back with libarchive, so an
 * independent reader judges the output. Write and ReadBack form the round trip that the content
 * tests share, while the last two tests drive a writer by hand to check sink failures and misuse.
 * The calls follow a fixed order: StartEntry then WriteEntry for each entry, and Finish once at
 * the end.
 */
#include "core/service/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vostrel::service {
namespace {

struct Entry {
  std::string name;
  std::string data;
  // Filled by ReadBack; Write ignores it, so the expected mode comes from the writer alone.
  int mode = 0;
};

std::vector<Entry> ReadBack(const std::string& bytes) {
  std::vector<Entry> out;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK) << archive_error_string(a);
  struct archive_entry* e = nullptr;
  int rc;
  // Any code but ARCHIVE_OK ends the loop, so the check after it separates a proper end of archive
  // from a damaged header.
  while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    Entry z{archive_entry_pathname_utf8(e), {}, static_cast<int>(archive_entry_perm(e))};
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) z.data.append(buf, static_cast<size_t>(n));
    // 0 marks the end of the entry's data and a negative value a read error, which also leaves the
    // inner loop.
    EXPECT_EQ(n, 0) << archive_error_string(a);
    out.push_back(std::move(z));
  }
  EXPECT_EQ(rc, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  return out;
}

std::string Write(const std::vector<Entry>& entries) {
  std::string out;
  ZipWriter zip([&](std::string_view b) -> base::Status {
    out.append(b);
    return {};
  });
  for (const auto& e : entries) {
    EXPECT_TRUE(zip.StartEntry(e.name));
    EXPECT_TRUE(zip.WriteEntry(e.data));
  }
  EXPECT_TRUE(zip.Finish());
  return out;
}

TEST(ZipWriterTest, EntriesReadBackWithTheirNamesBytesAndMode) {
  // The fixed seed gives the same noise in each run.
  std::mt19937 rng(7);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  const std::vector<Entry> entries = {
      {"7-cnt-1-0123456789ab.json", R"({"title":"周报"})"},
      {"empty.json", ""},
      {"noise.bin", noise},  // does not shrink: stored larger than it came
      {"repeated.json", std::string(1 << 20, 'x')},
      {"7-cnt-1-0123456789ab.json", "same name again"},
      {"目录/名字.json", "utf-8 name"},
  };
  const auto back = ReadBack(Write(entries));
  ASSERT_EQ(back.size(), entries.size());
  // Compared by position, since two entries share one name and both must survive.
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(back[i].name, entries[i].name);
    EXPECT_EQ(back[i].data, entries[i].data) << entries[i].name;
    EXPECT_EQ(back[i].mode, 0644) << entries[i].name;
  }
}

// Past 65,535 entries only the zip64 end records can count them.
TEST(ZipWriterTest, MoreEntriesThanTheClassicEndRecordCountsReadBack) {
  std::vector<Entry> entries;
  // Doubled braces are literal in fmt: i = 5 gives 5.json holding {"n":5}.
  for (int i = 0; i < 70000; ++i) entries.push_back({fmt::format("{}.json", i), fmt::format("{{\"n\":{}}}", i)});
  const std::string bytes = Write(entries);
  const auto back = ReadBack(bytes);
  ASSERT_EQ(back.size(), entries.size());
  // Index 65534 is the 65,535th entry, the highest number 16 bits can hold; index 65535 is the
  // first past it.
  for (size_t i : {size_t{0}, size_t{65534}, size_t{65535}, size_t{69999}}) {
    EXPECT_EQ(back[i].name, entries[i].name);
    EXPECT_EQ(back[i].data, entries[i].data);
  }
  // The classic record gives up its counts to the zip64 one.
  const std::string tail = bytes.substr(bytes.size() - 22);
  // The end record is 22 bytes when no comment follows it, so the tail starts at its signature.
  EXPECT_EQ(tail.substr(0, 4), std::string("PK\x05\x06", 4));
  // Bytes 8 to 11 are two 16-bit entry counts; all ones send the reader to the zip64 record.
  EXPECT_EQ(tail.substr(8, 4), std::string("\xff\xff\xff\xff", 4));
}

TEST(ZipWriterTest, TheSameEntriesGiveTheSameBytes) {
  const std::vector<Entry> entries = {{"a.json", "{}"}, {"b.json", "[1,2]"}};
  EXPECT_EQ(Write(entries), Write(entries));
}

TEST(ZipWriterTest, ASinkThatFailsFailsTheWriterFromThenOn) {
  bool fail = false;
  ZipWriter zip([&](std::string_view) -> base::Status {
    if (fail) return base::Fail("disk full");
    return {};
  });
  ASSERT_TRUE(zip.StartEntry("a.json"));
  ASSERT_TRUE(zip.WriteEntry("{}"));  // still in the writer's buffer
  fail = true;
  auto finished = zip.Finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(), "disk full");
  // The error sticks: later calls fail too.
  EXPECT_FALSE(zip.StartEntry("b.json"));
  EXPECT_FALSE(zip.Finish());
}

TEST(ZipWriterTest, NamesAndOrderOfCallsAreChecked) {
  ZipWriter zip([](std::string_view) -> base::Status { return {}; });
  EXPECT_FALSE(zip.StartEntry(""));
  // A zip header stores the name length in 16 bits, so 70000 cannot fit.
  EXPECT_FALSE(zip.StartEntry(std::string(70000, 'n')));
  EXPECT_FALSE(zip.WriteEntry("no entry begun"));
  // The refused calls above leave the writer usable, unlike a sink failure.
  ASSERT_TRUE(zip.StartEntry("a.json"));
  EXPECT_FALSE(zip.Finish());  // begun, never written
}

}  // namespace
}  // namespace vostrel::service
