#pragma once

#include <QSize>
#include <QString>

#include "app/support/future.h"
#include "app/ui/sheet.h"
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// One picture of the interface gallery: a name and the window to render, already in its state.
namespace vostrel::gallery {

// The planner's window as it first opens (the tabs window's own size), and a large desktop one.
inline constexpr QSize kWindow{1100, 720};
inline constexpr QSize kLargeWindow{1600, 1000};

struct Shot {
  QString name;
  std::function<std::unique_ptr<QWidget>()> make;
  // Texts the picture paints itself, beyond its labels and buttons.
  QStringList painted = {};
  // Ends once the window's state is complete (its readings answered); none: complete when made.
  std::function<app::Future<app::Unit>(QWidget*)> ready = {};
};

// The core's clock and id source for the whole run, scripted: the clock stands at nine this
// morning and moves only where the gallery moves it (a step per seeded record, a provider's
// scripted delay); each picture starts an hour later with ids drawn from its own name, so two
// runs, or a picture rendered alone, show the same times, durations, ids and names.
void installScriptedCore();
void advanceClock(std::int64_t ms);
void beginPicture(const QString& name);
// Draws the ids that follow from a seed of `key` alone, whatever the picture drew before.
void reseedDraws(const QString& key);

// `content` in a sheet over a window of the planner's size, as the app opens it: over `behind` (a page
// already at that size), or over an empty page when none.
std::unique_ptr<QWidget> inSheet(QWidget* content, std::unique_ptr<QWidget> behind = {}, double maxHeightFactor = 0.9);
// The same with the sheet's own options (a picker's width).
std::unique_ptr<QWidget> inSheet(QWidget* content, app::SheetOptions options, std::unique_ptr<QWidget> behind = {});

std::vector<Shot> overlayShots();
std::vector<Shot> shellShots();
std::vector<Shot> widgetShots();
std::vector<Shot> startupShots();
std::vector<Shot> editorShots();
std::vector<Shot> taskWidgetShots();
std::vector<Shot> restoreShots();
std::vector<Shot> dataUsageShots();
std::vector<Shot> devShots();

}  // namespace vostrel::gallery
