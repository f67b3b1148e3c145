// Small shared rules of the domain: display-number arithmetic, parsers of two
// stored values, random names and ids, the fixed setting-key sets and the
// pattern of a teammate's account id.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::domain {

// ---- display numbers ----
// Both see only the numbers in use (duplicates, zeros and negatives allowed;
// only positive ones count).

// The least s >= 1 such that none of s .. s+n-1 is used; 0 when n < 1.
[[nodiscard]] int64_t SmallestFreeRun(std::span<const int64_t> used, int64_t n);
// The k-th positive integer not in use; 0 when k < 1.
[[nodiscard]] int64_t KthFree(std::span<const int64_t> used, int64_t k);

// ---- stored values ----

// The order of a top list of log statistics.
using TopSort = std::string;
inline constexpr std::string_view kTopSortCountAsc = "count_asc";
inline constexpr std::string_view kTopSortCountDesc = "count_desc";
inline constexpr std::string_view kTopSortDurationAsc = "duration_asc";
inline constexpr std::string_view kTopSortDurationDesc = "duration_desc";
// The text when it is one of the four, `def` when empty, else "unknown top sort %q".
[[nodiscard]] base::Result<TopSort> ParseTopSort(const base::Ctx& ctx, std::string_view text, std::string_view def);

// The setting `inbox_identity_source`: "<source>:<value>" with source
// "observed", "claimed" or "cloud" and a non-empty value (which may hold colons).
struct InboxIdentitySource {
  std::string Source;
  std::string Value;
  bool OK = false;
};
[[nodiscard]] InboxIdentitySource ParseInboxIdentitySource(const base::Ctx& ctx, std::string_view text);

// ---- random names and ids ----

// A surname followed by a given name, each drawn uniformly.
[[nodiscard]] std::string NewRandomName(const base::Ctx& ctx);

// 21 characters over "_", "-", digits, small and capital letters, each the low
// six bits of one byte of the system's secure random source.
inline constexpr std::string_view kNanoIDAlphabet = "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr size_t kNanoIDLength = 21;
[[nodiscard]] base::Result<std::string> NewNanoID();

// The fatal error of MustNewNanoID: it ends the calling operation (and the
// process, unless a caller catches it).
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Throws FatalError "domain: NewNanoID failed (system entropy unavailable?): <cause>".
[[nodiscard]] std::string MustNewNanoID(const base::Ctx& ctx);

// ---- fixed sets ----

// The settings the clearing of task data removes (31 keys).
[[nodiscard]] std::span<const std::string_view> ClearResetSettingKeys();
// The settings that belong to this device and this database and are never
// copied from another database (50 keys; "migration_" keys are never copied either).
[[nodiscard]] std::span<const std::string_view> IdentitySettingKeys();
[[nodiscard]] bool IsIdentitySettingKey(std::string_view key);

// A letter, then letters, digits, dots and underscores.
inline constexpr std::string_view kAccountIDPattern = "^[a-zA-Z][a-zA-Z0-9._]*$";
[[nodiscard]] bool MatchAccountID(std::string_view id);

}  // namespace vostrel::domain
