/*
 * Decides whether console text is coloured and wraps it in terminal escapes; a forced setting in
 * gForced outranks the terminal test.
 */
#include "core/termstyle/termstyle.h"

#include <unistd.h>

#include <atomic>

namespace vostrel::termstyle {
namespace {

// -1: follow the terminal test; 0 / 1: forced.
std::atomic<int> gForced{-1};

}  // namespace

bool IsTerminal() {
  // The static keeps the first answer, so redirecting standard output later is not noticed.
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

bool ColorEnabled() {
  const int forced = gForced.load(std::memory_order_relaxed);
  return forced < 0 ? IsTerminal() : forced == 1;
}

void SetColorEnabled(bool on) {
  gForced.store(on ? 1 : 0, std::memory_order_relaxed);
}
void ResetColorEnabled() {
  gForced.store(-1, std::memory_order_relaxed);
}

std::string Wrap(std::string_view text, int code) {
  if (!ColorEnabled()) return std::string(text);
  std::string out = "\x1b[" + std::to_string(code) + "m";
  out.append(text);
  // Code 0 resets every attribute, so an outer colour ends where a nested wrapped part ends.
  out += "\x1b[0m";
  return out;
}

std::string WrapShadowTip(std::string_view text) {
  return "shadow_replace: " + WrapPurple(text);
}

}  // namespace vostrel::termstyle
