/*
 * Checks how a word list gets from bytes to rules: parsing and its refusals, comparing versions,
 * the built-in baseline, signature checks and the remote fetch. The signed paths check the exact
 * bytes against a detached signature. Tests sign with their own key pair and pass its public half
 * to the WithKey variants, and the fetch runs on a lambda in place of the network.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/fence/fence.h"
#include "tests/core/fence/signing.h"

namespace vostrel::fence {
namespace {

constexpr std::string_view kOneRule =
    R"({"version":"2026-10-01T00:00:00Z","rules":[{"id":"x01","word":"测试词","category":"illegal","severity":"flag","kind":"literal"}]})";

struct BadListCase {
  const char* name;
  std::string json;
  std::string error;
};

class BadWordList : public ::testing::TestWithParam<BadListCase> {};

TEST_P(BadWordList, IsRefusedWithItsReason) {
  auto l = ParseWordList(GetParam().json, "test");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(), GetParam().error);
}

// Each list breaks one rule. While the id is empty, the error gives the rule's index (#0), and
// after that its id. Blanks alone count as an empty version, severities are case-sensitive, and
// the length check counts code points: 炸 is three bytes but one character.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadWordList,
    ::testing::Values(
        BadListCase{"EmptyVersion", R"({"version":"  ","rules":[]})", "wordlist version must not be empty"},
        BadListCase{"EmptyId", R"({"version":"v","rules":[{"id":"","word":"ab","category":"c","severity":"flag"}]})",
                    "wordlist rule #0: id/word/category must not be empty"},
        BadListCase{"CapitalSeverity",
                    R"({"version":"v","rules":[{"id":"a","word":"ab","category":"c","severity":"Block"}]})",
                    "wordlist rule a: invalid severity \"Block\""},
        BadListCase{"SingleRune",
                    R"({"version":"v","rules":[{"id":"a","word":"炸","category":"c","severity":"block"}]})",
                    "wordlist rule a: single-rune rule \"炸\" is not allowed"},
        BadListCase{"DuplicateId",
                    R"({"version":"v","rules":[{"id":"a","word":"ab","category":"c","severity":"flag"},)"
                    R"({"id":"a","word":"cd","category":"c","severity":"flag"}]})",
                    "wordlist rule a: duplicate id"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordList, UndecodableJsonIsAParseError) {
  auto l = ParseWordList("{", "test");
  ASSERT_FALSE(l);
  EXPECT_TRUE(l.error().message().starts_with("parse wordlist json: ")) << l.error().message();
}

TEST(WordList, ParsedListGetsSourceAndBuiltInAllowListAndIgnoresUnknownKeys) {
  auto l = ParseWordList(R"({"version":"v1","extra":1,"rules":[]})", "remote");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->Source, "remote");
  // The JSON has no allow key; parsing fills in the built-in allowance.
  EXPECT_EQ(l->Allow, std::vector<std::string>{"暴力破解"});
  EXPECT_TRUE(l->Rules.empty());
}

TEST(WordList, NewerThanComparesInstantsAndUnparsableVersionsOrderNothing) {
  // b is 13:23:48 UTC, one second before a. Compared as text, b would look newer, since 21 sorts
  // after 13.
  WordList a{.Version = "2026-09-20T13:23:49Z"}, b{.Version = "2026-09-20T21:23:48+08:00"};
  WordList odd{.Version = "v7"};
  EXPECT_TRUE(a.NewerThan(&b));
  EXPECT_FALSE(b.NewerThan(&a));
  EXPECT_FALSE(b.NewerThan(&b));
  // A list whose version cannot be parsed still counts as newer than no list, but is neither newer
  // nor older than a dated one.
  EXPECT_TRUE(odd.NewerThan(nullptr));
  EXPECT_FALSE(odd.NewerThan(&a));
  EXPECT_FALSE(a.NewerThan(&odd));
}

TEST(WordList, BuiltInBaselineHasItsRulesByCategoryAndSeverity) {
  auto l = LoadEmbedded();
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_EQ(l->Version, "2026-09-20T13:23:48Z");
  EXPECT_EQ(l->Source, "baseline");
  // The category counts below add up to this number: 40 + 3 + 23 + 3 + 15 + 5 = 89. A change to
  // the number of rules has to change both.
  ASSERT_EQ(l->Rules.size(), 89u);
  std::map<std::pair<std::string, std::string>, int> counts;
  for (const auto& r : l->Rules) {
    ++counts[{r.Category, r.Severity}];
    EXPECT_EQ(r.Kind, "literal");
    // An id begins with the first letter of its category, as v01 for violence.
    EXPECT_EQ(r.ID[0], r.Category[0]);
  }
  const std::map<std::pair<std::string, std::string>, int> want = {
      {{"illegal", "flag"}, 40}, {{"violence", "block"}, 3}, {{"violence", "flag"}, 23},
      {{"terror", "block"}, 3},  {{"terror", "flag"}, 15},   {{"porn", "block"}, 5}};
  EXPECT_EQ(counts, want);
  EXPECT_EQ(l->Rules.front().ID, "v01");
  EXPECT_EQ(l->Rules.back().ID, "p05");
  auto key = EmbeddedPubKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
}

TEST(Signature, VerifiesTheBytesAsSignedAndRefusesAnyChange) {
  testing::TestSigner signer;
  const std::string sig = signer.Sign(kOneRule);

  auto ok = VerifyAndParseWithKey(signer.PublicKey(), kOneRule, "\n\n" + sig + "\n\n", "cache");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->Source, "cache");
  EXPECT_EQ(ok->Rules.size(), 1u);

  // The added space leaves the JSON equal in meaning, so only a check on the raw bytes can refuse
  // it.
  auto added = VerifyAndParseWithKey(signer.PublicKey(), std::string(kOneRule) + " ", sig, "cache");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "wordlist signature verification failed");

  // AAAA is valid Base64 but decodes to three bytes, not 64; it gets the same message as a wrong
  // signature.
  auto shortSig = VerifyAndParseWithKey(signer.PublicKey(), kOneRule, "AAAA", "cache");
  ASSERT_FALSE(shortSig);
  EXPECT_EQ(shortSig.error().message(), "wordlist signature verification failed");

  auto notBase64 = VerifyAndParseWithKey(signer.PublicKey(), kOneRule, "***", "cache");
  ASSERT_FALSE(notBase64);
  EXPECT_TRUE(notBase64.error().message().starts_with("decode signature: "));

  // The built-in key is not the test's key.
  EXPECT_FALSE(VerifyAndParse(kOneRule, sig, "cache"));
}

TEST(Fetch, GetsListAndSignatureVerifiesAndReportsStatusFailures) {
  testing::TestSigner signer;
  std::map<std::string, HttpReply> files = {
      {"http://127.0.0.1:1/vostrel/fence/wordlist.json", {200, std::string(kOneRule)}},
      {"http://127.0.0.1:1/vostrel/fence/wordlist.json.sig", {200, signer.Sign(kOneRule)}}};
  std::vector<std::pair<std::string, size_t>> asked;
  // Stands in for the network: it records the URL and size limit of each request and answers 404
  // for unknown paths as a normal reply, not an error. The explicit return type lets both returns
  // convert to a Result.
  HttpGet get = [&](const base::Ctx&, const std::string& url, size_t max) -> base::Result<HttpReply> {
    asked.emplace_back(url, max);
    auto it = files.find(url);
    if (it == files.end()) return HttpReply{404, "no"};
    return it->second;
  };
  const base::Ctx ctx;
  auto l = FetchRemoteWithKey(ctx, get, "http://127.0.0.1:1/vostrel/fence", signer.PublicKey());
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_EQ(l->Source, "remote");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].second, kMaxFetchBytes);

  // The list itself is still served, so the failure has to come from the signature request.
  files.erase("http://127.0.0.1:1/vostrel/fence/wordlist.json.sig");
  l = FetchRemoteWithKey(ctx, get, "http://127.0.0.1:1/vostrel/fence", signer.PublicKey());
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(),
            "fetch signature: GET http://127.0.0.1:1/vostrel/fence/wordlist.json.sig: unexpected status 404");

  l = FetchRemoteWithKey(ctx, get, "http://127.0.0.1:1/other", signer.PublicKey());
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(), "fetch wordlist: GET http://127.0.0.1:1/other/wordlist.json: unexpected status 404");
}

}  // namespace
}  // namespace vostrel::fence
