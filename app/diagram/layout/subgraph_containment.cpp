/*
 * Numbers the distinct ids of all subgraphs and turns each subgraph's id list into a row of 64-bit
 * words, so containment becomes a subset test word by word.
 */
#include "app/diagram/layout/subgraph_containment.h"

#include <QHash>

namespace vostrel::app::diagram {

// Keeps a reference to the list, which must outlive this object unchanged.
SubgraphContainment::SubgraphContainment(const std::vector<Subgraph>& subgraphs) : subgraphs_(subgraphs) {
  QHash<QString, int> ids;
  for (const Subgraph& s : subgraphs)
    for (const QString& id : s.nodeIds)
      if (!ids.contains(id)) ids.insert(id, int(ids.size()));
  // Rounded up: 65 distinct ids take (65 + 63) / 64 = 2 words.
  words_ = (size_t(ids.size()) + 63) / 64;
  bits_.assign(subgraphs.size() * words_, 0);
  for (size_t i = 0; i < subgraphs.size(); ++i)
    for (const QString& id : subgraphs[i].nodeIds) {
      const auto bit = size_t(ids.value(id));
      bits_[i * words_ + bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
}

bool SubgraphContainment::contains(size_t outer, size_t inner) const {
  if (outer == inner) return false;
  const qsizetype outerCount = subgraphs_[outer].nodeIds.size();
  const qsizetype innerCount = subgraphs_[inner].nodeIds.size();
  // On equal counts the later one contains the earlier, so two identical lists never contain each
  // other.
  if (!(innerCount < outerCount || (innerCount == outerCount && inner < outer))) return false;
  for (size_t w = 0; w < words_; ++w)
    if (bits_[inner * words_ + w] & ~bits_[outer * words_ + w]) return false;
  return true;
}

}  // namespace vostrel::app::diagram
