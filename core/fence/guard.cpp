/*
 * Screens text against a word list that can be replaced while in use. Guard::Swap normalizes the
 * words, builds three matchers and publishes them in one store; Guard::Check loads that set once,
 * so the hits, source and version of a verdict belong to the same list. Verdict::Err turns a
 * blocked verdict into an error.
 */
#include <fmt/format.h>

#include "core/fence/fence.h"

namespace vostrel::fence {

namespace {

// End is exclusive: [2,4) and [4,6) do not overlap, [2,4) and [3,5) do.
bool overlaps(const Match& a, const Match& b) {
  return a.Start < b.End && b.Start < a.End;
}

}  // namespace

void Guard::Swap(const WordList* list) {
  auto set = std::make_shared<MatcherSet>();
  if (!list) {
    set->src = "none";
    current_.store(std::move(set));
    return;
  }
  std::vector<Rule> block, flag, allow;
  for (const Rule& r : list->Rules) {
    Rule n = r;
    n.Word = Normalize(r.Word);
    // An empty word would end on the matcher's root node and report a hit for runes that match
    // nothing.
    if (n.Word.empty()) continue;
    (n.Severity == kBlock ? block : flag).push_back(std::move(n));
  }
  for (size_t j = 0; j < list->Allow.size(); ++j) {
    std::string word = Normalize(list->Allow[j]);
    if (word.empty()) continue;
    allow.push_back({fmt::format("allow-{}", j), std::move(word), "allow", std::string(kFlag), ""});
  }
  set->block = Matcher(std::move(block));
  set->flag = Matcher(std::move(flag));
  set->allow = Matcher(std::move(allow));
  set->ver = list->Version;
  set->src = list->Source;
  current_.store(std::move(set));
}

Verdict Guard::Check(std::string_view text) const {
  const auto set = current_.load();
  Verdict v;
  if (!set) return v;
  v.Source = set->src;
  v.Version = set->ver;
  const std::u32string norm = NormalizeRunes(text);
  const auto allowed = set->allow.Find(norm);
  // One overlapping allowed word removes the whole hit. Blocked is computed after this filter, so
  // an allowed block word does not block.
  auto keep = [&](std::vector<Match> hits) {
    if (!allowed.empty())
      std::erase_if(hits, [&](const Match& h) {
        return std::any_of(allowed.begin(), allowed.end(), [&](const Match& a) { return overlaps(h, a); });
      });
    return hits;
  };
  v.Hits = keep(set->block.Find(norm));
  v.Blocked = !v.Hits.empty();
  auto flags = keep(set->flag.Find(norm));
  v.Hits.insert(v.Hits.end(), std::make_move_iterator(flags.begin()), std::make_move_iterator(flags.end()));
  return v;
}

std::string Guard::Version() const {
  const auto set = current_.load();
  return set ? set->ver : std::string();
}

std::optional<base::Error> Verdict::Err() const {
  if (!Blocked) return std::nullopt;
  std::string ids;
  // Hits also carries flag matches, which are left out of the id list.
  for (const Match& h : Hits) {
    if (h.Severity != kBlock) continue;
    if (!ids.empty()) ids += ',';
    ids += h.RuleID;
  }
  return base::Error::wrapping(
      fmt::format("{}: rules={} wordlistVersion={}", ErrContentBlocked.message(), ids, Version),
      {ErrContentBlocked()});
}

}  // namespace vostrel::fence
