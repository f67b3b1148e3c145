#pragma once

#include <cstdint>
#include <vector>

#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// Which subgraph contains which: every id of the inner one is among the outer one's, and it has fewer ids,
// or as many and stands earlier in the list. Bit sets of the distinct ids are built once, so each test costs
// a few words whatever the sizes.
class SubgraphContainment {
 public:
  explicit SubgraphContainment(const std::vector<Subgraph>& subgraphs);
  bool contains(size_t outer, size_t inner) const;

 private:
  const std::vector<Subgraph>& subgraphs_;
  size_t words_ = 0;
  std::vector<std::uint64_t> bits_;
};

}  // namespace vostrel::app::diagram
