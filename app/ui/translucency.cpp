/*
 * Decides whether top-level surfaces may be see-through and prepares them accordingly. A forced
 * answer wins, then on X11 the server is asked for a compositor, and elsewhere the answer is yes.
 * makeTranslucentSurface stores the answer on the widget, and surfaceCornerRadius reads it from
 * there.
 */
#include "app/ui/translucency.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vostrel::app::ui {
namespace {

// Built on first use; empty means no override is in force.
std::optional<bool>& forced() {
  static std::optional<bool> value;
  return value;
}

constexpr const char* kTranslucentProperty = "vostrelTranslucentSurface";

// The _NET_WM_CM_S<n> selection has an owner exactly while a compositing manager runs on screen n.
bool x11CompositorRuns() {
  // There may be no application object yet, and other platforms offer no X11 interface; both count
  // as no compositor.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const QByteArray d(display);
    const int dot = d.lastIndexOf('.');
    // Only a dot after the last colon starts a screen number: ":0.1" gives 1, while "a.b:0" stays
    // at 0.
    if (dot > d.lastIndexOf(':')) screen = d.mid(dot + 1).toInt();
  }
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, quint16(name.size()), name.constData());
  // xcb replies are allocated with malloc, so std::free must release them.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                      &std::free);
  if (!atom) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
  return owner && owner->owner != XCB_NONE;
}

}  // namespace

bool windowsMayBeTranslucent() {
  if (forced()) return *forced();
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) return x11CompositorRuns();
  return true;
}

void overrideWindowTranslucency(std::optional<bool> translucent) {
  forced() = translucent;
}

bool makeTranslucentSurface(QWidget* surface) {
  const bool translucent = windowsMayBeTranslucent();
  surface->setAttribute(Qt::WA_TranslucentBackground, translucent);
  if (!translucent) surface->setAutoFillBackground(true);
  surface->setProperty(kTranslucentProperty, translucent);
  return translucent;
}

double surfaceCornerRadius(const QWidget* surface, double radius) {
  const QVariant v = surface->property(kTranslucentProperty);
  // A surface that was never prepared keeps its radius.
  return !v.isValid() || v.toBool() ? radius : 0.0;
}

}  // namespace vostrel::app::ui
