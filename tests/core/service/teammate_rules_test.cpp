// The field rules of teammates with their exact messages.
#include <gtest/gtest.h>

#include "core/service/teammate_rules.h"

namespace vostrel::service {
namespace {

// Repeats whole strings, not bytes: 20 times "张" is 20 characters but 60 bytes, which shows that
// the nickname limit counts characters.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A success becomes the empty string, so an empty error column in the tables means the input is
// accepted.
std::string messageOf(const base::Status& s) {
  return s ? "" : s.error().message();
}

TEST(TeammateRulesTest, NewTeammate) {
  struct Case {
    std::string name, nickname, email, accountID, error;
  };
  // Each limit is tried at its last accepted length and one past it. The account ids of 64 and 65
  // start with a letter and go on with digits, so length alone decides. The last row breaks two
  // rules to fix which message comes first.
  const Case cases[] = {
      {"20 Chinese characters", repeat("张", 20), "", "", ""},
      {"21 Chinese characters", repeat("张", 21), "", "", "teammate nickname too long: max 20 characters"},
      {"no nickname", "", "", "", "teammate nickname is empty"},
      {"email of 255", "a", repeat("x", 255), "", ""},
      {"email of 256", "a", repeat("x", 256), "", "teammate email too long: max 255 characters"},
      {"email not checked for form", "a", "no-at-sign", "", ""},
      {"account id of 64", "a", "", "a" + repeat("1", 63), ""},
      {"account id of 65", "a", "", "a" + repeat("1", 64), "teammate account_id too long: max 64 characters"},
      {"account id starting with a digit", "a", "", "9lives",
       "invalid account_id \"9lives\": must match [a-zA-Z][a-zA-Z0-9._]*"},
      {"account id with a hyphen", "a", "", "ab-c", "invalid account_id \"ab-c\": must match [a-zA-Z][a-zA-Z0-9._]*"},
      {"account id with dots and underscores", "a", "", "Li.Lei_2", ""},
      {"nickname checked before the account id", "", "", "9lives", "teammate nickname is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(ValidateNewTeammate(c.nickname, c.email, c.accountID)), c.error);
  }
}

TEST(TeammateRulesTest, Edit) {
  struct Case {
    std::string name, email, phone, error;
  };
  // The at sign may be neither the first nor the last character. Phone lengths 5 and 32 pass while
  // 4 and 33 fail, and full-width digits do not count as digits.
  const Case cases[] = {
      {"nothing optional", "", "", ""},
      {"plain email", "a@b", "", ""},
      {"at sign first", "@b.com", "", "invalid email \"@b.com\""},
      {"at sign last", "a@", "", "invalid email \"a@\""},
      {"no at sign", "ab.com", "", "invalid email \"ab.com\""},
      {"phone of symbols and digits", "", "+86 (10) 1234-5678", ""},
      {"phone of 5", "", "12345", ""},
      {"phone of 4 digits", "", "1234", "invalid phone \"1234\""},
      {"phone of 33", "", repeat("1", 33), "invalid phone \"" + repeat("1", 33) + "\""},
      {"phone of 32", "", repeat("1", 32), ""},
      {"letter in phone", "", "12345a", "invalid phone \"12345a\""},
      {"full-width digits", "", "１２３４５", "invalid phone \"１２３４５\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The nickname is a valid constant, so a refusal can come only from the e-mail or the phone.
    EXPECT_EQ(messageOf(ValidateTeammateEdit("nick", c.email, c.phone)), c.error);
  }
}

}  // namespace
}  // namespace vostrel::service
