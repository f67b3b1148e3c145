#pragma once

#include <optional>

class QWidget;

// Top-level windows with see-through parts (rounded corners, shadows) only look right when a
// compositing manager blends them over the desktop; without one (plain X11, Xvfb) the transparent
// pixels come out black. Every such surface asks here first and stays opaque and square otherwise.
namespace vostrel::app::ui {

// Whether the screen blends translucent windows: on X11 a compositing manager owns the
// _NET_WM_CM_S<screen> selection; Wayland always composites; other platforms are taken as the
// override says, else as compositing (the offscreen renders of the gallery keep their corners).
bool windowsMayBeTranslucent();

// The seam for tests and renders: force the answer, or nullopt to ask the platform again.
void overrideWindowTranslucency(std::optional<bool> translucent);

// Makes a frameless top-level surface see-through where the screen allows it and opaque (filled
// with its palette) otherwise. Answers whether it is see-through, so its painter draws rounded
// corners then and square ones on an opaque surface.
bool makeTranslucentSurface(QWidget* surface);

// The corner radius a top-level surface draws: `radius` when it is see-through, 0 when opaque.
double surfaceCornerRadius(const QWidget* surface, double radius);

}  // namespace vostrel::app::ui
