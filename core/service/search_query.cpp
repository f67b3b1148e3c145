/*
 * Turns a typed search text into tokens and filters a task list with them. TokenizeSearchQuery
 * cuts the text into words, maps keywords and field prefixes to token types and hands the result
 * to tidy. EvaluateSearch splits the tokens at OR, runs evaluateAndGroup on each part and joins
 * the results. Comparison texts are lower-cased up front into Haystack entries that run parallel
 * to the task list, so one index serves both. Number searches starting with '#' or '@' take a
 * separate path through ParseNumberSearch. No state is kept between calls.
 */
#include "core/service/search_query.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <string>
#include <unordered_set>

#include "core/service/text.h"

namespace vostrel::service {
namespace {

bool isOperator(SearchTokenType t) {
  return t == SearchTokenType::And || t == SearchTokenType::Or || t == SearchTokenType::Not;
}
// NOT is left out on purpose: it may open a query or follow AND, so tidy must not merge it into a
// run or strip it from the front.
bool isAndOr(SearchTokenType t) {
  return t == SearchTokenType::And || t == SearchTokenType::Or;
}
bool isPrefix(SearchTokenType t) {
  return t == SearchTokenType::TagPrefix || t == SearchTokenType::OwnerPrefix;
}

// Upper-case equality with an ASCII keyword. No character outside ASCII
// upper-cases to a letter of the keywords, so ASCII folding is exact here.
bool upperEquals(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}
bool upperStartsWith(std::string_view word, std::string_view keyword) {
  return word.size() >= keyword.size() && upperEquals(word.substr(0, keyword.size()), keyword);
}

// Words between runs of Unicode white space.
std::vector<std::string_view> splitWords(std::string_view s) {
  // The returned views point into s, so the text behind s must outlive them.
  std::vector<std::string_view> words;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  int32_t start = -1;
  while (i < n) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    // U8_NEXT yields a negative value for malformed UTF-8. Such bytes count as part of a word and
    // never reach the ICU property lookup.
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space) {
      // start is -1 between words, so a run of spaces adds nothing. For "a  b" the first space
      // closes "a" at offset 0, the second is skipped, and "b" opens at offset 3.
      if (start >= 0) words.push_back(s.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(s.substr(start));
  return words;
}

std::vector<SearchToken> tidy(std::vector<SearchToken> in) {
  // A run of AND/OR keeps its last operator.
  std::vector<SearchToken> merged;
  for (auto& t : in) {
    if (isAndOr(t.Type) && !merged.empty() && isAndOr(merged.back().Type)) merged.pop_back();
    merged.push_back(std::move(t));
  }
  // A prefix directly before AND/OR has nothing to apply to.
  std::vector<SearchToken> out;
  for (size_t i = 0; i < merged.size(); ++i) {
    // Dropping a prefix can leave two operators side by side, as "a AND TAG: OR b" becomes "a AND
    // OR b". Evaluation copes with that, because it ignores AND tokens and skips empty groups.
    if (isPrefix(merged[i].Type) && i + 1 < merged.size() && isAndOr(merged[i + 1].Type)) continue;
    out.push_back(std::move(merged[i]));
  }
  while (!out.empty() && isPrefix(out.back().Type)) out.pop_back();
  // Only AND and OR are cut from the front, since a leading NOT still negates the word after it.
  // At the back NOT goes too, having no word to act on: "AND a OR" leaves just "a".
  size_t lead = 0;
  while (lead < out.size() && isAndOr(out[lead].Type)) ++lead;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead));
  while (!out.empty() && isOperator(out.back().Type)) out.pop_back();
  return out;
}

// The texts a term is compared with, lower-cased once per evaluation.
struct Haystack {
  std::string title;
  std::string description;
  std::string number;  // empty without a display number
  std::vector<std::string> tags;
};

Haystack haystackOf(const domain::Task& t) {
  Haystack h{text::ToLower(t.Title),
             text::ToLower(t.Description),
             t.DisplayID ? std::to_string(*t.DisplayID) : std::string(),
             {}};
  h.tags.reserve(t.Tags.size());
  for (const auto& tag : t.Tags) h.tags.push_back(text::ToLower(tag.Name));
  return h;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

bool matchesAll(const Haystack& h, bool hasNumber, std::string_view q) {
  if (contains(h.title, q) || contains(h.description, q)) return true;
  if (hasNumber && contains(h.number, q)) return true;
  for (const auto& tag : h.tags)
    if (contains(tag, q)) return true;
  return false;
}

// A TAG: term must equal a whole tag name and an OWNER: term the whole assignee name, while an
// unprefixed term may occur anywhere. With a tag "bugfix", "bug" matches but "TAG:bug" does not. q
// must already be lower-case, because the haystack texts are compared byte by byte.
bool matchesField(const domain::Task& task, const Haystack& h, SearchTokenType field, std::string_view q) {
  switch (field) {
    case SearchTokenType::TagPrefix:
      for (const auto& tag : h.tags)
        if (tag == q) return true;
      return false;
    case SearchTokenType::OwnerPrefix: return !task.AssigneeName.empty() && EqualFold(task.AssigneeName, q);
    default: return matchesAll(h, task.DisplayID.has_value(), q);
  }
}

// Starts from all task indices and lets each term thin out the list, which makes neighbouring
// words an implicit AND. The indices stay in ascending order without repeats. hay must have one
// entry per task, in the same order.
std::vector<size_t> evaluateAndGroup(const std::vector<SearchToken>& group, const std::vector<domain::Task>& tasks,
                                     const std::vector<Haystack>& hay) {
  std::vector<size_t> current(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) current[i] = i;
  auto field = SearchTokenType::Term;
  bool negate = false;
  for (const auto& tok : group) {
    switch (tok.Type) {
      // Toggling makes a double NOT cancel out. NOT and a prefix may come in either order before
      // the term, as both are only remembered until a term uses them.
      case SearchTokenType::Not: negate = !negate; break;
      case SearchTokenType::TagPrefix:
      case SearchTokenType::OwnerPrefix: field = tok.Type; break;
      case SearchTokenType::Term: {
        const std::string q = text::ToLower(tok.Value);
        std::vector<size_t> kept;
        // Comparing with negate flips the test: a task stays when it matches and negate is false,
        // or when it fails to match and negate is true.
        for (size_t i : current)
          if (matchesField(tasks[i], hay[i], field, q) != negate) kept.push_back(i);
        current = std::move(kept);
        // Prefix and negation cover one term only. In "NOT TAG:bug ui" the word "ui" is again a
        // plain, positive term.
        field = SearchTokenType::Term;
        negate = false;
        break;
      }
      // AND needs no work, since the next term narrows the current list anyway.
      default: break;
    }
  }
  return current;
}

}  // namespace

std::vector<SearchToken> TokenizeSearchQuery(const base::Ctx&, std::string_view query) {
  std::vector<SearchToken> tokens;
  for (std::string_view word : splitWords(query)) {
    // Keywords must fill the whole word, so "order" remains a term although it starts with "or".
    if (upperEquals(word, "OR")) {
      tokens.push_back({SearchTokenType::Or, "OR"});
    } else if (upperEquals(word, "AND")) {
      tokens.push_back({SearchTokenType::And, "AND"});
    } else if (upperEquals(word, "NOT")) {
      tokens.push_back({SearchTokenType::Not, "NOT"});
    } else if (upperStartsWith(word, "TAG:")) {
      tokens.push_back({SearchTokenType::TagPrefix, "TAG:"});
      // 4 is the length of "TAG:". The remainder becomes a term without another keyword test, so
      // "TAG:or" looks for a tag named "or". "TAG: bug" gives the same tokens as "TAG:bug",
      // because the prefix waits for the next term.
      if (word.size() > 4) tokens.push_back({SearchTokenType::Term, std::string(word.substr(4))});
    } else if (upperStartsWith(word, "OWNER:")) {
      tokens.push_back({SearchTokenType::OwnerPrefix, "OWNER:"});
      if (word.size() > 6) tokens.push_back({SearchTokenType::Term, std::string(word.substr(6))});
    } else {
      tokens.push_back({SearchTokenType::Term, std::string(word)});
    }
  }
  return tidy(std::move(tokens));
}

bool HasSearchOperators(const std::vector<SearchToken>& tokens) {
  for (const auto& t : tokens)
    if (t.Type != SearchTokenType::Term) return true;
  return false;
}

std::vector<domain::Task> EvaluateSearch(const base::Ctx&, const std::vector<SearchToken>& tokens,
                                         std::vector<domain::Task> tasks) {
  if (tokens.empty()) return tasks;
  std::vector<std::vector<SearchToken>> groups;
  std::vector<SearchToken> group;
  for (const auto& t : tokens) {
    if (t.Type == SearchTokenType::Or) {
      if (!group.empty()) groups.push_back(std::move(group));
      // The moved-from vector has an unspecified content, so it is cleared before the next group
      // is collected.
      group.clear();
    } else {
      group.push_back(t);
    }
  }
  if (!group.empty()) groups.push_back(std::move(group));
  if (groups.empty()) return tasks;

  // The haystacks hold their own lower-cased copies and are built before any task is moved out
  // below.
  std::vector<Haystack> hay;
  hay.reserve(tasks.size());
  for (const auto& t : tasks) hay.push_back(haystackOf(t));

  std::vector<size_t> picked;
  if (groups.size() == 1) {
    picked = evaluateAndGroup(groups.front(), tasks, hay);
  } else {
    // A task that satisfies several groups is taken at its first hit. For "a OR b", tasks matching
    // "a" therefore come before those matching only "b", whatever their order in the input. A
    // single group skips this uuid check.
    std::unordered_set<std::string> seen;
    for (const auto& g : groups) {
      for (size_t i : evaluateAndGroup(g, tasks, hay))
        if (seen.insert(tasks[i].UUID).second) picked.push_back(i);
    }
  }
  std::vector<domain::Task> out;
  out.reserve(picked.size());
  for (size_t i : picked) out.push_back(std::move(tasks[i]));  // indices never repeat
  return out;
}

std::optional<int64_t> ParseNumberSearch(std::string_view search) {
  if (search.empty() || (search.front() != '#' && search.front() != '@')) return std::nullopt;
  std::string_view rest = search.substr(1);
  // from_chars accepts '-' but not '+', so a plus sign is removed by hand. The check after it
  // keeps "#+-3" from being read as -3.
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '-') return std::nullopt;
  }
  if (rest.empty()) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // The whole rest must be consumed, so "#12a" gives no number, and neither does a value too large
  // for int64_t.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

std::vector<std::string> MatchReasons(const base::Ctx&, std::string_view search, const domain::Task& task) {
  std::vector<std::string> reasons;
  if (search.empty()) return reasons;
  // A number search compares the display number exactly and never falls through to the text
  // fields, even when the rest is not a number.
  if (search.front() == '#' || search.front() == '@') {
    const auto n = ParseNumberSearch(search);
    if (n && task.DisplayID && *task.DisplayID == *n) reasons.emplace_back("display_id");
    return reasons;
  }
  const std::string q = text::ToLower(search);
  if (contains(text::ToLower(task.Title), q)) reasons.emplace_back("title");
  // In a plain search the number is matched as text, so "12" also finds task 312.
  if (task.DisplayID && contains(std::to_string(*task.DisplayID), q)) reasons.emplace_back("display_id");
  for (const auto& tag : task.Tags) {
    if (contains(text::ToLower(tag.Name), q)) {
      reasons.emplace_back("tags");
      break;
    }
  }
  if (contains(text::ToLower(task.Description), q)) reasons.emplace_back("description");
  return reasons;
}

std::string_view searchBranch(const base::Ctx& ctx, std::string_view search) {
  // The first character alone decides, so "#abc" counts as "prefix" although ParseNumberSearch
  // rejects it.
  if (!search.empty() && (search.front() == '#' || search.front() == '@')) return "prefix";
  return HasSearchOperators(TokenizeSearchQuery(ctx, search)) ? "multi" : "simple";
}

TagCount countTasksWithTag(const base::Ctx& ctx, const std::vector<domain::Task>& tasks, std::string_view query) {
  const auto tokens = TokenizeSearchQuery(ctx, query);
  TagCount out;
  bool afterPrefix = false;
  for (const auto& t : tokens) {
    // Once a TAG: prefix is seen, the flag stays set until a term arrives, so "TAG: NOT bug" still
    // names "bug".
    if (!afterPrefix) {
      afterPrefix = t.Type == SearchTokenType::TagPrefix;
    } else if (t.Type == SearchTokenType::Term) {
      out.Tag = t.Value;
      break;
    }
  }
  if (out.Tag.empty()) return out;
  for (const auto& task : tasks) {
    for (const auto& tag : task.Tags) {
      if (EqualFold(tag.Name, out.Tag)) {
        ++out.Count;
        // Leaving the inner loop counts a task once even if several of its tags match.
        break;
      }
    }
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
  const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
  const auto na = static_cast<int32_t>(a.size());
  const auto nb = static_cast<int32_t>(b.size());
  int32_t i = 0;
  int32_t j = 0;
  // Walks both texts one code point at a time. Byte lengths are not compared first, because
  // characters that fold together can differ in size: the Kelvin sign takes three bytes and "k"
  // one.
  while (i < na && j < nb) {
    const int32_t ai = i;
    const int32_t bj = j;
    UChar32 ca = 0;
    UChar32 cb = 0;
    U8_NEXT(pa, i, na, ca);
    U8_NEXT(pb, j, nb, cb);
    if (ca < 0 || cb < 0) {
      // Invalid bytes match only the same bytes.
      if (a.substr(ai, i - ai) != b.substr(bj, j - bj)) return false;
      continue;
    }
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT)) return false;
  }
  // Both texts must be used up, otherwise "tag" would equal "tags".
  return i == na && j == nb;
}

}  // namespace vostrel::service
