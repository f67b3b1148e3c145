/*
 * Computes pruned selections, button orders and random draws, handing results back for the caller
 * to keep; only VisibleIdSet changes its own state. A parsed button order can be promoted, then
 * split at four into visible and overflow buttons.
 */
#include "app/support/selection.h"

#include <nlohmann/json.hpp>

namespace vostrel::app {

SelectionPruneResult pruneSelection(const UuidSet& partial, const UuidSet& present, const UuidSet& selected) {
  SelectionPruneResult r{selected, partial, {}};
  if (present.empty()) return r;
  for (const auto& u : selected) {
    if (!present.contains(u)) r.removed.insert(u);
  }
  // A uuid in both sets is recorded once, since insert ignores duplicates.
  for (const auto& u : partial) {
    if (!present.contains(u)) r.removed.insert(u);
  }
  if (r.removed.empty()) return r;
  // Refilling from the inputs keeps the survivors in their picked order.
  r.selected = {};
  r.partial = {};
  for (const auto& u : selected) {
    if (present.contains(u)) r.selected.insert(u);
  }
  for (const auto& u : partial) {
    if (present.contains(u)) r.partial.insert(u);
  }
  return r;
}

// A fraction of exactly 0.5 counts as visible, and an id already held keeps its place.
void VisibleIdSet::update(std::int64_t id, double visibleFraction) {
  if (visibleFraction >= kThreshold) {
    ids_.insert(id);
  } else {
    ids_.erase(id);
  }
}

void VisibleIdSet::removeMissing(const OrderedSet<std::int64_t>& present) {
  OrderedSet<std::int64_t> kept;
  for (auto id : ids_) {
    if (present.contains(id)) kept.insert(id);
  }
  ids_ = std::move(kept);
}

const std::vector<std::string>& defaultMultiselectOrder() {
  static const std::vector<std::string> order{"share", "delete", "move", "date", "tag", "assign"};
  return order;
}

std::vector<std::string> parseMultiselectOrder(const std::optional<std::string>& text) {
  const auto& def = defaultMultiselectOrder();
  if (!text || text->empty()) return def;
  // With false as the last argument, malformed JSON comes back as a discarded value instead of
  // throwing.
  const auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return def;
  OrderedSet<std::string> keys;
  for (const auto& item : j) {
    if (!item.is_string()) continue;
    const std::string k = item.get<std::string>();
    if (std::find(def.begin(), def.end(), k) != def.end()) keys.insert(k);
  }
  // Stored ["tag","x","share","tag"] gives tag, share, delete, move, date, assign.
  for (const auto& k : def) keys.insert(k);
  return keys.items();
}

std::vector<std::string> promoteToFront(const std::vector<std::string>& order, const std::string& key) {
  std::vector<std::string> out = order;
  auto it = std::find(out.begin(), out.end(), key);
  // An unknown key is not added.
  if (it == out.end() || it == out.begin()) return out;
  out.erase(it);
  out.insert(out.begin(), key);
  return out;
}

std::vector<std::string> visibleMultiselectButtons(const std::vector<std::string>& order) {
  // The cut at 4 must match overflowMultiselectButtons, or buttons would be lost or shown twice.
  return {order.begin(), order.begin() + std::min<size_t>(4, order.size())};
}

std::vector<std::string> overflowMultiselectButtons(const std::vector<std::string>& order) {
  if (order.size() <= 4) return {};
  return {order.begin() + 4, order.end()};
}

// The returned function holds a reference, so the engine must outlive it.
RandomIndex randomIndexFrom(std::mt19937_64& engine) {
  return [&engine](size_t bound) { return std::uniform_int_distribution<size_t>(0, bound)(engine); };
}

}  // namespace vostrel::app
