// What a teammate's fields must look like, with the messages the user reads.
// Each check takes the text as the service passes it (trimmed where the
// service trims).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::service {

inline constexpr size_t kMaxNicknameChars = 20;
inline constexpr size_t kMaxEmailChars = 255;
inline constexpr size_t kMaxAccountIDChars = 64;

// Checks of a new teammate: nickname, e-mail length, account id.
[[nodiscard]] base::Status ValidateNewTeammate(std::string_view nickname, std::string_view email,
                                               std::string_view accountID);
// Checks of an edit: nickname, e-mail length and form, phone.
[[nodiscard]] base::Status ValidateTeammateEdit(std::string_view nickname, std::string_view email,
                                                std::string_view phone);
// An at sign that is neither the first nor the last character.
[[nodiscard]] bool IsLooseEmail(std::string_view email);
// 5 to 32 characters, each a digit, blank, "(", ")", "+" or "-".
[[nodiscard]] bool IsValidPhone(std::string_view phone);
// A letter, then letters, digits, dots and underscores.
[[nodiscard]] bool IsValidAccountID(std::string_view accountID);

}  // namespace vostrel::service
