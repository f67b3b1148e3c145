#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/nav/nav_registry.h"
#include "app/support/future.h"
#include "app/widgets/description/description_context.h"

namespace vostrel::app {

// Pushes the full-screen editor (or, read-only, the full-screen preview) of `initialText` as a
// tracked page of `page`. Completes with the storage text it held when left by its exit button,
// or nothing when it was closed another way. The description screens make it the rich text
// fields' full-screen opener.
Future<std::optional<QString>> pushFullscreenDescription(QWidget* from, const QString& initialText,
                                                         const NavPage& page, bool readOnly,
                                                         FullscreenDescriptionExtras extras = {});

}  // namespace vostrel::app
