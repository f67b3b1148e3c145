/*
 * Checks teammate input with small predicates and two composite validators that stop at the first
 * broken rule, so a caller gets one message at a time. The length limits of nickname, e-mail and
 * account id count code points through text::RuneCount, while the letter and digit tests accept
 * ASCII only and do not depend on the locale. Nothing here trims or changes the text, so callers
 * must pass the form they want checked.
 */
#include "core/service/teammate_rules.h"

#include "core/base/gofmt.h"
#include "core/service/text.h"

namespace vostrel::service {
namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

base::Status checkNickname(std::string_view nickname) {
  if (nickname.empty()) return base::Fail("teammate nickname is empty");
  // Twenty common Chinese characters take 60 bytes in UTF-8 and still pass, since the limit is not
  // in bytes.
  if (text::RuneCount(nickname) > kMaxNicknameChars) {
    return base::Fail(base::Sprintf("teammate nickname too long: max %d characters", kMaxNicknameChars));
  }
  return {};
}

base::Status checkEmailLength(std::string_view email) {
  if (text::RuneCount(email) > kMaxEmailChars) {
    return base::Fail(base::Sprintf("teammate email too long: max %d characters", kMaxEmailChars));
  }
  return {};
}

}  // namespace

bool IsLooseEmail(std::string_view email) {
  const auto at = email.find('@');
  // Only the first at sign is looked at: "a@b" has it at index 1 of size 3 and passes, "@b" has it
  // at 0 and fails. Empty text stops at the npos test, before size() - 1 could wrap around.
  return at != std::string_view::npos && at != 0 && at != email.size() - 1;
}

bool IsValidPhone(std::string_view phone) {
  // Every allowed character is one byte, so bytes count characters here.
  if (phone.size() < 5 || phone.size() > 32) return false;
  for (char c : phone) {
    if (!isDigit(c) && c != ' ' && c != '(' && c != ')' && c != '+' && c != '-') return false;
  }
  return true;
}

bool IsValidAccountID(std::string_view accountID) {
  if (accountID.empty() || !isLetter(accountID.front())) return false;
  for (char c : accountID) {
    if (!isLetter(c) && !isDigit(c) && c != '.' && c != '_') return false;
  }
  return true;
}

base::Status ValidateNewTeammate(std::string_view nickname, std::string_view email, std::string_view accountID) {
  if (auto s = checkNickname(nickname); !s) return s;
  if (auto s = checkEmailLength(email); !s) return s;
  if (text::RuneCount(accountID) > kMaxAccountIDChars) {
    return base::Fail(base::Sprintf("teammate account_id too long: max %d characters", kMaxAccountIDChars));
  }
  // The account id is optional: IsValidAccountID rejects empty text, so that case is let through
  // first.
  if (!accountID.empty() && !IsValidAccountID(accountID)) {
    return base::Fail(base::Sprintf("invalid account_id %q: must match [a-zA-Z][a-zA-Z0-9._]*", accountID));
  }
  return {};
}

base::Status ValidateTeammateEdit(std::string_view nickname, std::string_view email, std::string_view phone) {
  if (auto s = checkNickname(nickname); !s) return s;
  if (auto s = checkEmailLength(email); !s) return s;
  // Empty e-mail and phone are accepted in an edit; their form matters only when something was
  // typed.
  if (!email.empty() && !IsLooseEmail(email)) return base::Fail(base::Sprintf("invalid email %q", email));
  if (!phone.empty() && !IsValidPhone(phone)) return base::Fail(base::Sprintf("invalid phone %q", phone));
  return {};
}

}  // namespace vostrel::service
