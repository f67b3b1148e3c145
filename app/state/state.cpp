#include "app/state/state.h"

namespace vostrel::app {

void ProviderNode::dependOn(StateNode& source) {
  auto* provider = qobject_cast<ProviderNode*>(&source);
  connect(&source, &StateNode::changed, this, [this, provider] {
    if (provider && provider->announcingFirstLoad_) return;
    invalidate();
  });
}

// Connections between providers end with whichever side goes first.
ProviderContainer::~ProviderContainer() = default;

bool ProviderContainer::has(const std::string& key) const {
  for (const auto& [k, node] : nodes_) {
    if (k.second == key) return true;
  }
  return false;
}

}  // namespace vostrel::app
