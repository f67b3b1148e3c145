#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/models/tag.h"
#include "app/models/teammate.h"

// Search and checks of teammates and tag names on the interface side.
namespace vostrel::app {

// Tier 1 (best) to 6 of `candidate` against the lower-cased query; 0 for no match. Pinyin tiers
// only when `pinyin` is on.
int teammateMatchTier(const std::string& candidate, const std::string& query, const std::string& full,
                      const std::string& initials, bool pinyin);

// A teammate's tier for a raw query: the better of its display id's and its nickname's; 0 for none.
int teammateTier(const std::string& query, const Teammate& teammate);

// Teammates matching the query, best tier first, then by name order, then by display id.
std::vector<Teammate> rankTeammateMatches(const std::string& query, const std::vector<Teammate>& teammates);

// What the search reads of a list of teammates, converted once, for a sheet that searches the
// same list at every keystroke.
struct TeammateSearchIndex {
  struct Entry {
    std::string displayLower;
    std::string nicknameLower;
    bool ideograph = false;
  };
  std::vector<Entry> entries;       // by position in the list
  std::vector<std::size_t> byName;  // positions in name order
};
TeammateSearchIndex teammateSearchIndex(const std::vector<Teammate>& teammates);
// The positions rankTeammateMatches would list, in its order.
std::vector<std::size_t> rankTeammateIndices(const std::string& query, const std::vector<Teammate>& teammates,
                                             const TeammateSearchIndex& index);
// The position findExactTeammateMatch would find.
std::optional<std::size_t> findExactTeammateIndex(const std::string& text, const TeammateSearchIndex& index);
std::optional<Teammate> findExactTeammateMatch(const std::string& text, const std::vector<Teammate>& teammates);
inline bool hasExactTeammateMatch(const std::string& text, const std::vector<Teammate>& teammates) {
  return findExactTeammateMatch(text, teammates).has_value();
}
bool isValidTeammatePhone(const std::string& text);
bool isValidTeammateEmail(const std::string& text);
std::optional<Teammate> findEmailOwner(const std::string& email, const std::vector<Teammate>& teammates,
                                       const std::optional<std::string>& skipUuid);
std::optional<Tag> findTagNameOwner(const std::string& name, const std::vector<Tag>& tags,
                                    const std::optional<std::string>& skipUuid);

}  // namespace vostrel::app
