#pragma once

#include <string>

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

}  // namespace vostrel::app
