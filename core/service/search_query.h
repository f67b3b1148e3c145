// The task search language: words that must all match, AND, OR, NOT and the
// field prefixes "TAG:" and "OWNER:". No quoting, no grouping: NOT applies to
// the next word only, and words (or AND) bind tighter than OR. Plain
// functions over their arguments; nothing here touches the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/task.h"

namespace vostrel::service {

enum class SearchTokenType : int {
  Term = 0,
  And = 1,
  Or = 2,
  Not = 3,
  TagPrefix = 4,    // "TAG:"
  OwnerPrefix = 5,  // "OWNER:"
};

struct SearchToken {
  SearchTokenType Type = SearchTokenType::Term;
  // The word as typed for a term; the upper-case keyword otherwise.
  std::string Value;
  friend bool operator==(const SearchToken&, const SearchToken&) = default;
};

// Splits at Unicode white space and tidies dangling operators and prefixes;
// empty for a blank text.
[[nodiscard]] std::vector<SearchToken> TokenizeSearchQuery(const base::Ctx& ctx, std::string_view query);

// Whether any token is an operator or a prefix, so the query cannot be a
// plain substring search.
[[nodiscard]] bool HasSearchOperators(const std::vector<SearchToken>& tokens);

// The tasks that satisfy the query: the groups between ORs, each evaluated on
// the whole list, joined in group order without repeating a uuid. No tokens
// return the list unchanged.
[[nodiscard]] std::vector<domain::Task> EvaluateSearch(const base::Ctx& ctx, const std::vector<SearchToken>& tokens,
                                                       std::vector<domain::Task> tasks);

// Why a task matched a plain or number search: "title", "display_id", "tags",
// "description", in that order, each at most once.
[[nodiscard]] std::vector<std::string> MatchReasons(const base::Ctx& ctx, std::string_view search,
                                                    const domain::Task& task);

// For diagnostics: "prefix" (a number search), "multi" (operators or
// prefixes) or "simple".
[[nodiscard]] std::string_view searchBranch(const base::Ctx& ctx, std::string_view search);

struct TagCount {
  int64_t Count = 0;
  std::string Tag;  // empty when the query names no tag
};
// The first tag the query names after "TAG:" and how many of the tasks carry it.
[[nodiscard]] TagCount countTasksWithTag(const base::Ctx& ctx, const std::vector<domain::Task>& tasks,
                                         std::string_view query);

// The number of a "#12" or "@12" search (an optional sign allowed); none when
// the rest is not a decimal integer.
[[nodiscard]] std::optional<int64_t> ParseNumberSearch(std::string_view search);

// Case-insensitive equality by Unicode simple case folding.
[[nodiscard]] bool EqualFold(std::string_view a, std::string_view b);

}  // namespace vostrel::service
