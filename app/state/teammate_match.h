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
