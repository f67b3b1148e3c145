#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/nav/nav_registry.h"
#include "app/services/description_drafts.h"
#include "app/support/future.h"

namespace vostrel::app {

struct DescriptionContext;

// What the full-screen editor is given beside its text, page and mode.
struct FullscreenDescriptionExtras {
  // The caller's record of the last save, shared: a save made here advances the caller's too.
  PersistedBaseline* baseline = nullptr;
  std::optional<std::string> draftKey;
  // Takes the trimmed storage text; true when saved.
  std::function<Future<bool>(const QString& storage)> onSave;
  // The installed one when null.
  const DescriptionContext* context = nullptr;
};

// Pushes the full-screen editor (or, read-only, the full-screen preview) of `initialText` as a
// tracked page of `page`. Completes with the storage text it held when left by its exit button,
// or nothing when it was closed another way.
Future<std::optional<QString>> pushFullscreenDescription(QWidget* from, const QString& initialText,
                                                         const NavPage& page, bool readOnly,
                                                         FullscreenDescriptionExtras extras = {});

}  // namespace vostrel::app
