/*
 * Matches typed text against teammates and looks up who already holds an email or tag name. A
 * query is trimmed and lower-cased once, then scored against each teammate as a tier from 1 to 6,
 * where 0 means no match. rankTeammateMatches converts the names on each call, while
 * rankTeammateIndices reuses a prepared index and so needs the very list, in the same order, that
 * the index was built from. Both score through tierOf, which keeps their results alike. An empty
 * query matches nothing.
 */
#include "app/state/teammate_match.h"

#include <QString>

#include <algorithm>
#include <array>
#include <numeric>

namespace vostrel::app {

namespace {

// Folds through QString because names are UTF-8, where lowering byte by byte would miss letters
// outside ASCII. Spaces at the ends stay, so a name with a leading space can't reach tier 1 or 2
// against a trimmed query.
std::string lower(const std::string& s) {
  return QString::fromStdString(s).toLower().toStdString();
}
std::string trimmedLower(const std::string& s) {
  return QString::fromStdString(s).trimmed().toLower().toStdString();
}

bool hasIdeograph(const std::string& s) {
  const QString q = QString::fromStdString(s);
  for (char32_t cp : q.toUcs4()) {
    // One character of the basic CJK block is enough; ideographs in the extension blocks don't
    // count.
    if (cp >= 0x4E00 && cp <= 0x9FFF) return true;
  }
  return false;
}

bool onlyAsciiLetters(const std::string& q) {
  // Expects lower-cased text. An empty string would pass, but the callers return before that. A
  // digit or space, as in "li 2", turns the pinyin tiers off.
  return std::all_of(q.begin(), q.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// The first test that holds wins, so their order is the ranking. With full "zhangweiming" and
// initials "zwm", the query "zwm" gives 3, "zhang" gives 4, "z" also gives 4 because the full
// prefix is tested first, and "zw" gives 6. The query must not be empty, since every name starts
// with an empty string.
int teammateMatchTier(const std::string& c, const std::string& q, const std::string& full, const std::string& initials,
                      bool pinyin) {
  if (c == q) return 1;
  if (c.starts_with(q)) return 2;
  if (pinyin && initials == q) return 3;
  if (pinyin && full.starts_with(q)) return 4;
  if (c.find(q) != std::string::npos) return 5;
  if (pinyin && initials.starts_with(q)) return 6;
  return 0;
}

namespace {
using Entry = TeammateSearchIndex::Entry;

// The ideograph check costs a conversion; only pinyin queries (ASCII letters) need it.
Entry entryOf(const Teammate& t, bool ideographs) {
  Entry e{lower(t.displayId()), lower(t.nickname()), false};
  // The flag covers both names: an ideograph in the nickname alone also opens the pinyin tiers.
  e.ideograph = ideographs && (hasIdeograph(t.displayId()) || hasIdeograph(t.nickname()));
  return e;
}

int tierOf(const std::string& q, bool letters, const Teammate& t, const Entry& e) {
  const bool pinyin = letters && e.ideograph;
  const int ta = teammateMatchTier(e.displayLower, q, t.pinyinFull(), t.pinyinInitials(), pinyin);
  // The nickname passes empty pinyin strings, which a non-empty query can't match, so it only
  // reaches tiers 1, 2 and 5.
  const int tb = teammateMatchTier(e.nicknameLower, q, std::string(), std::string(), pinyin);
  // 0 is no match and not the best tier, so a plain minimum would be wrong: 0 and 5 give 5, while
  // 2 and 5 give 2.
  return ta == 0 ? tb : tb == 0 ? ta : std::min(ta, tb);
}

bool exactlyNamed(const Entry& e, const std::string& q) { return e.displayLower == q || e.nicknameLower == q; }
}  // namespace

int teammateTier(const std::string& query, const Teammate& teammate) {
  const std::string q = trimmedLower(query);
  if (q.empty()) return 0;
  const bool letters = onlyAsciiLetters(q);
  return tierOf(q, letters, teammate, entryOf(teammate, letters));
}

std::vector<Teammate> rankTeammateMatches(const std::string& query, const std::vector<Teammate>& teammates) {
  const std::string q = trimmedLower(query);
  if (q.empty()) return {};
  const bool letters = onlyAsciiLetters(q);
  struct Ranked {
    // Points into the caller's list, so sorting moves no teammates; they are copied only for the
    // final result.
    const Teammate* teammate;
    int tier;
    NameSortKey key;
  };
  std::vector<Ranked> ranked;
  for (const Teammate& t : teammates) {
    if (int tier = tierOf(q, letters, t, entryOf(t, letters)); tier != 0) ranked.push_back({&t, tier, nameSortKeyOf(t)});
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
    if (x.tier != y.tier) return x.tier < y.tier;
    if (int c = compareNameSortKeys(x.key, y.key); c != 0) return c < 0;
    return x.teammate->displayId() < y.teammate->displayId();
  });
  std::vector<Teammate> out;
  out.reserve(ranked.size());
  for (const Ranked& r : ranked) out.push_back(*r.teammate);
  return out;
}

std::optional<Teammate> findExactTeammateMatch(const std::string& text, const std::vector<Teammate>& teammates) {
  const std::string q = trimmedLower(text);
  if (q.empty()) return std::nullopt;
  for (const Teammate& t : teammates) {
    // The exact check never reads the ideograph flag, so its computation is skipped. The first
    // match in list order wins.
    if (exactlyNamed(entryOf(t, false), q)) return t;
  }
  return std::nullopt;
}

TeammateSearchIndex teammateSearchIndex(const std::vector<Teammate>& teammates) {
  TeammateSearchIndex index;
  index.entries.reserve(teammates.size());
  std::vector<NameSortKey> keys;
  keys.reserve(teammates.size());
  for (const Teammate& t : teammates) {
    // No query is known yet, so the ideograph flag is computed for every entry.
    index.entries.push_back(entryOf(t, true));
    keys.push_back(nameSortKeyOf(t));
  }
  index.byName.resize(teammates.size());
  std::iota(index.byName.begin(), index.byName.end(), std::size_t{0});
  // Equal keys mean equal display ids, so the name order settles every tie the ranking has.
  std::stable_sort(index.byName.begin(), index.byName.end(),
                   [&keys](std::size_t a, std::size_t b) { return compareNameSortKeys(keys[a], keys[b]) < 0; });
  return index;
}

std::vector<std::size_t> rankTeammateIndices(const std::string& query, const std::vector<Teammate>& teammates,
                                             const TeammateSearchIndex& index) {
  const std::string q = trimmedLower(query);
  if (q.empty()) return {};
  // Seven slots let the tier number serve as the index; slot 0 stays empty.
  const bool letters = onlyAsciiLetters(q);
  // Six tiers: walked in name order into one bucket each, which are then joined best first.
  std::array<std::vector<std::size_t>, 7> tiers;
  for (std::size_t i : index.byName) {
    // Positions arrive in name order, so each bucket is already sorted and needs no comparison per
    // query.
    if (int tier = tierOf(q, letters, teammates[i], index.entries[i]); tier != 0) tiers[tier].push_back(i);
  }
  std::vector<std::size_t> out;
  for (const auto& tier : tiers) out.insert(out.end(), tier.begin(), tier.end());
  return out;
}

std::optional<std::size_t> findExactTeammateIndex(const std::string& text, const TeammateSearchIndex& index) {
  const std::string q = trimmedLower(text);
  if (q.empty()) return std::nullopt;
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    // Entries keep list order, so this position is valid in the list itself, not in byName.
    if (exactlyNamed(index.entries[i], q)) return i;
  }
  return std::nullopt;
}

bool isValidTeammatePhone(const std::string& text) {
  // Counts code points, not bytes, and spaces and signs count too: "+1 23" has exactly the minimum
  // of 5.
  const auto cps = QString::fromStdString(text).toUcs4();
  if (cps.size() < 5 || cps.size() > 32) return false;
  return std::all_of(cps.begin(), cps.end(), [](char32_t c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '(' || c == ')';
  });
}

bool isValidTeammateEmail(const std::string& text) {
  const QString s = QString::fromStdString(text);
  const auto at = s.indexOf('@');
  // Needs a character on each side of the first @: "a@b" passes, "a@" and "@b" fail, and a missing
  // @ gives -1.
  return at >= 1 && at < s.size() - 1;
}

namespace {
// The first item other than `skip` whose field, trimmed and lower-cased, equals the text so treated.
template <class T, class Field>
std::optional<T> firstOwner(const std::string& text, const std::vector<T>& items,
                            const std::optional<std::string>& skipUuid, Field field) {
  const std::string q = trimmedLower(text);
  // Without this, blank text would match the first item whose field is blank.
  if (q.empty()) return std::nullopt;
  for (const T& item : items) {
    // Lets a record being edited keep its own value without being reported as its owner.
    if (skipUuid && item.uuid() == *skipUuid) continue;
    if (trimmedLower(field(item)) == q) return item;
  }
  return std::nullopt;
}
}  // namespace

std::optional<Teammate> findEmailOwner(const std::string& email, const std::vector<Teammate>& teammates,
                                       const std::optional<std::string>& skipUuid) {
  return firstOwner(email, teammates, skipUuid, [](const Teammate& t) { return t.email(); });
}

std::optional<Tag> findTagNameOwner(const std::string& name, const std::vector<Tag>& tags,
                                    const std::optional<std::string>& skipUuid) {
  return firstOwner(name, tags, skipUuid, [](const Tag& t) { return t.name(); });
}

}  // namespace vostrel::app
