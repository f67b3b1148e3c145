#pragma once

#include <QString>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace vostrel::app {

// Records listed by name (tags, teammates): a precomputed sort key, possibly empty, and the
// name shown.
class SortableByName {
 public:
  virtual ~SortableByName() = default;
  virtual const std::string& sortKey() const = 0;
  virtual const std::string& sortName() const = 0;

 protected:
  SortableByName() = default;
  SortableByName(const SortableByName&) = default;
  SortableByName& operator=(const SortableByName&) = default;
};

// Negative, zero or positive: by the sort key, or the lower-cased name when the key is empty;
// ties by the raw name.
int compareByName(const SortableByName& a, const SortableByName& b);

// What compareByName compares, converted once: sorting thousands of records converts each name
// once instead of at every comparison.
struct NameSortKey {
  QString primary;
  QString name;
};
NameSortKey nameSortKeyOf(const SortableByName& s);
int compareNameSortKeys(const NameSortKey& a, const NameSortKey& b);

// `items` in compareByName's order, stable, with each key made once.
template <class T>
void stableSortByName(std::vector<T>& items) {
  std::vector<NameSortKey> keys;
  keys.reserve(items.size());
  for (const T& t : items) keys.push_back(nameSortKeyOf(t));
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](size_t a, size_t b) { return compareNameSortKeys(keys[a], keys[b]) < 0; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace vostrel::app
