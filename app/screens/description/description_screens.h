#pragma once

namespace vostrel::engine {
class PreferencesPlugin;
}

namespace vostrel::app {

class CoreService;
class ProviderContainer;
class ScreenRegistry;
class Timers;

// The description editors' context over the real core, installed for every editor, and the
// diagram viewer's route "/mermaid-viewer" (its argument the diagram text).
void registerDescriptionScreens(ScreenRegistry& screens, CoreService& core, Timers& timers,
                                ProviderContainer* providers, engine::PreferencesPlugin* prefs);

}  // namespace vostrel::app
