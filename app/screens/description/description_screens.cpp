/*
 * Connects the description editors and the diagram viewer to the running app. One call installs
 * the shared description context, sets the full-screen opener, and adds a route that lays a
 * diagram out before making its page.
 */
#include "app/screens/description/description_screens.h"

#include "app/diagram/paint/qt_text_measurer.h"
#include "app/diagram/view/diagram_view.h"
#include "app/screens/description/fullscreen_description.h"
#include "app/ui/navigator.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/markdown/mermaid_viewer.h"

namespace vostrel::app {

void registerDescriptionScreens(ScreenRegistry& screens, CoreService& core, Timers& timers,
                                ProviderContainer* providers, engine::PreferencesPlugin* prefs) {
  installDescriptionContext(
      std::make_shared<const DescriptionContext>(DescriptionContext::of(core, timers, providers, prefs)));
  setFullscreenDescriptionOpener(&pushFullscreenDescription);
  screens.add(QString::fromLatin1(kMermaidViewerRoute), [](const Route& route) -> QWidget* {
    // The pointer form of any_cast gives null instead of throwing, so an argument that isn't a
    // QString yields no page, as does text that can't be laid out.
    const QString* code = std::any_cast<QString>(&route.argument);
    if (!code) return nullptr;
    diagram::QtTextMeasurer measurer;
    auto laid = diagram::parseAndLayout(*code, diagram::MermaidStyle(), 800, diagram::DiagramClock::system(), measurer);
    if (!laid) return nullptr;
    return new MermaidViewer(nullptr, std::move(*laid));
  });
}

}  // namespace vostrel::app
