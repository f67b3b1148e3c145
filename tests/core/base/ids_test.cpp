/*
 * Checks the shape of generated ids: length, alphabet, a first character that is never a dash, and
 * the UUID version 4 layout. As the output is random, the tests repeat the draws.
 */
#include "core/base/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace vostrel::base {
namespace {

TEST(Ids, NanoIdUsesAlphabetAndLength) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = NanoId();
    ASSERT_EQ(id.size(), 21u);
    for (char c : id) ASSERT_NE(kNanoAlphabet.find(c), std::string_view::npos);
    seen.insert(id);
  }
  // The set drops duplicates, so 200 entries means no id came twice.
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(NanoId(12).size(), 12u);
  EXPECT_EQ(NanoId(100).size(), 100u);
}

// An id is passed on command lines; one beginning with '-' would read as a flag.
TEST(Ids, NanoIdNeverBeginsWithADash) {
  for (int i = 0; i < 2000; ++i) ASSERT_NE(NanoId(4)[0], '-');
  std::string id = "--x";
  ASSERT_TRUE(RedrawLeadingDash(id));
  EXPECT_NE(id[0], '-');
  // Only the first character is redrawn; the second dash stays.
  EXPECT_EQ(id.substr(1), "-x");
}

TEST(Ids, UuidV4Form) {
  // The fixed 4 is the version digit, and [89ab] holds the variant bits.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::regex_match(UuidV4(), form));
  EXPECT_TRUE(std::regex_match(UuidV4Hex(), std::regex("[0-9a-f]{32}")));
}

}  // namespace
}  // namespace vostrel::base
