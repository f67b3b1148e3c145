#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/support/future.h"

// Multi-selection, ordering and small flow helpers the list screens share.
namespace vostrel::app {

// An insertion-ordered set; selections keep the order in which rows were picked.
template <class T>
class OrderedSet {
 public:
  OrderedSet() = default;
  OrderedSet(std::initializer_list<T> items) {
    for (const auto& i : items) insert(i);
  }
  bool insert(const T& v) {
    if (contains(v)) return false;
    items_.push_back(v);
    return true;
  }
  bool erase(const T& v) {
    auto it = std::find(items_.begin(), items_.end(), v);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  bool contains(const T& v) const { return std::find(items_.begin(), items_.end(), v) != items_.end(); }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<T>& items() const { return items_; }
  bool operator==(const OrderedSet&) const = default;

 private:
  std::vector<T> items_;
};

using UuidSet = OrderedSet<std::string>;

struct SelectionPruneResult {
  UuidSet selected;
  UuidSet partial;
  UuidSet removed;
  bool changed() const { return !removed.empty(); }
};

// Drops selected and partial uuids that are no longer loaded. An empty present set (nothing
// loaded yet) leaves the selection alone.
SelectionPruneResult pruneSelection(const UuidSet& partial, const UuidSet& present, const UuidSet& selected);

enum class SelectionTriState { none, partial, all };

// Only visible items count.
template <class T>
SelectionTriState computeSelectionTriState(const OrderedSet<T>& selected, const OrderedSet<T>& visible) {
  size_t hit = 0;
  for (const auto& v : visible) hit += selected.contains(v) ? 1 : 0;
  if (visible.empty() || hit == 0) return SelectionTriState::none;
  return hit == visible.size() ? SelectionTriState::all : SelectionTriState::partial;
}

// The rows at least half on screen.
class VisibleIdSet {
 public:
  static constexpr double kThreshold = 0.5;
  void update(std::int64_t id, double visibleFraction);
  void removeMissing(const OrderedSet<std::int64_t>& present);
  const OrderedSet<std::int64_t>& ids() const { return ids_; }

 private:
  OrderedSet<std::int64_t> ids_;
};

// The multi-select bar's buttons, stored as a JSON list under this setting.
inline constexpr const char* kMultiselectOrderKey = "multiselect_button_order";
const std::vector<std::string>& defaultMultiselectOrder();
// Known keys once each in their stored order, the missing ones appended; anything unreadable
// gives the default order.
std::vector<std::string> parseMultiselectOrder(const std::optional<std::string>& text);
std::vector<std::string> promoteToFront(const std::vector<std::string>& order, const std::string& key);
std::vector<std::string> visibleMultiselectButtons(const std::vector<std::string>& order);
std::vector<std::string> overflowMultiselectButtons(const std::vector<std::string>& order);

// The random source of the shuffles: a uniform draw from 0 to the bound inclusive.
using RandomIndex = std::function<size_t(size_t inclusiveBound)>;
RandomIndex randomIndexFrom(std::mt19937_64& engine);

// Fisher-Yates; the input is not changed.
template <class T>
std::vector<T> randomOrder(std::vector<T> items, const RandomIndex& random) {
  for (size_t i = items.size(); i-- > 1;) {
    const size_t j = random(i);
    std::swap(items[i], items[j]);
  }
  return items;
}

// Starred items first, each group shuffled with the same source; without one an unseeded engine.
template <class T, class IsStarred>
std::vector<T> starFirstRandomOrder(const std::vector<T>& items, IsStarred isStarred,
                                    std::optional<RandomIndex> random = std::nullopt) {
  std::mt19937_64 engine{std::random_device{}()};
  const RandomIndex draw = random ? *random : randomIndexFrom(engine);
  std::vector<T> starred, rest;
  for (const auto& i : items) (isStarred(i) ? starred : rest).push_back(i);
  std::vector<T> out = randomOrder(std::move(starred), draw);
  for (auto& i : randomOrder(std::move(rest), draw)) out.push_back(std::move(i));
  return out;
}

// The tasks tab's drill-down levels; the root entry is never removed.
template <class Entry>
class PageStack {
 public:
  explicit PageStack(Entry root) { entries_.push_back(std::move(root)); }

  const Entry& current() const { return entries_.back(); }
  Entry& current() { return entries_.back(); }
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }
  void push(Entry e) { entries_.push_back(std::move(e)); }
  // False at the root.
  bool pop() {
    if (entries_.size() <= 1) return false;
    entries_.pop_back();
    return true;
  }
  bool resetToRoot() {
    if (entries_.size() <= 1) return false;
    entries_.resize(1);
    return true;
  }
  void replaceDescendants(std::vector<Entry> next) {
    entries_.resize(1);
    for (auto& e : next) entries_.push_back(std::move(e));
  }

 private:
  std::vector<Entry> entries_;
};

// Runs asynchronous steps strictly one after another; a failed step fails only its own caller.
class SerialQueue {
 public:
  template <class T>
  Future<T> run(std::function<Future<T>()> action) {
    Promise<T> out;
    Promise<Unit> step;
    Future<Unit> before = std::exchange(tail_, step.future());
    before.then([action = std::move(action), out, step](const Result<Unit>&) {
      Future<T> f;
      try {
        f = action();
      } catch (const std::exception& e) {
        f = Future<T>::done(std::unexpected(CoreError::plain(e.what())));
      }
      f.then([out, step](const Result<T>& r) {
        out.settle(r);
        step.resolve(Unit{});
      });
    });
    return out.future();
  }

 private:
  Future<Unit> tail_ = Future<Unit>::done(ok());
};

// Whether a step of a multi-step assistant run still belongs to the running flow.
inline bool ownsCurrentFlow(const std::string& flowId, const std::optional<std::string>& current) {
  return current && *current == flowId;
}

}  // namespace vostrel::app
