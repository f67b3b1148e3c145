/*
 * Finds all words of a rule set in one pass over the text, using the Aho-Corasick automaton. The
 * constructor grows a trie from the rule words and buildFail links each node to its longest proper
 * suffix in the trie; Find then only reads that structure.
 */
#include <algorithm>
#include <deque>

#include "core/base/utf8.h"
#include "core/fence/fence.h"

namespace vostrel::fence {

namespace {

std::u32string runesOf(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto r = base::utf8::Decode(s, i);
    out.push_back(r.valid ? r.cp : U'\uFFFD');
    i += r.len;
  }
  return out;
}

}  // namespace

Matcher::Matcher(std::vector<Rule> rules) : rules_(std::move(rules)) {
  nodes_.emplace_back();
  wordRunes_.reserve(rules_.size());
  for (uint32_t idx = 0; idx < rules_.size(); ++idx) {
    const std::u32string word = runesOf(rules_[idx].Word);
    // Lengths are kept in runes because Find computes offsets in runes, not bytes.
    wordRunes_.push_back(word.size());
    uint32_t n = 0;
    for (char32_t c : word) {
      auto it = nodes_[n].children.find(c);
      if (it == nodes_[n].children.end()) {
        nodes_.emplace_back();
        const auto child = static_cast<uint32_t>(nodes_.size() - 1);
        // Nodes are addressed by index, since emplace_back may move the whole vector.
        nodes_[n].children.emplace(c, child);
        n = child;
      } else {
        n = it->second;
      }
    }
    nodes_[n].output.push_back(idx);
  }
  buildFail();
}

void Matcher::buildFail() {
  std::deque<uint32_t> queue;
  for (const auto& [c, child] : nodes_[0].children) {
    nodes_[child].fail = 0;
    queue.push_back(child);
  }
  // Breadth-first order matters: a fail target is shallower than its node, so its output is
  // already complete when it is copied below.
  while (!queue.empty()) {
    const uint32_t n = queue.front();
    queue.pop_front();
    for (const auto& [x, c] : nodes_[n].children) {
      uint32_t f = nodes_[n].fail;
      bool found = false;
      while (f != 0) {
        if (auto it = nodes_[f].children.find(x); it != nodes_[f].children.end()) {
          nodes_[c].fail = it->second;
          found = true;
          break;
        }
        f = nodes_[f].fail;
      }
      if (!found) {
        auto it = nodes_[0].children.find(x);
        nodes_[c].fail = (it != nodes_[0].children.end() && it->second != c) ? it->second : 0;
      }
      // With the words "she" and "he", the node ending "she" inherits the output of "he", so the
      // text "she" yields [0,3) and [1,3).
      const auto& inherited = nodes_[nodes_[c].fail].output;
      nodes_[c].output.insert(nodes_[c].output.end(), inherited.begin(), inherited.end());
      queue.push_back(c);
    }
  }
}

std::vector<Match> Matcher::Find(std::u32string_view text) const {
  std::vector<Match> hits;
  if (rules_.empty()) return hits;
  uint32_t state = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t x = text[i];
    while (state != 0 && !nodes_[state].children.contains(x)) state = nodes_[state].fail;
    if (auto it = nodes_[state].children.find(x); it != nodes_[state].children.end()) state = it->second;
    for (uint32_t idx : nodes_[state].output) {
      const Rule& r = rules_[idx];
      const auto end = static_cast<int64_t>(i) + 1;
      hits.push_back({r.ID, r.Word, r.Category, r.Severity, end - static_cast<int64_t>(wordRunes_[idx]), end});
    }
  }
  // Hits are found in order of their end, so they are reordered by start; identical ranges keep
  // rule order.
  std::stable_sort(hits.begin(), hits.end(), [](const Match& a, const Match& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.End < b.End;
  });
  return hits;
}

}  // namespace vostrel::fence
