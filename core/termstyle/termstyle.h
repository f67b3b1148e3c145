// Terminal colours for console text. Colours are applied only while colouring
// is on, which by default means standard output is a terminal: redirected
// output (files, pipes, the log viewer) gets the plain text.
#pragma once

#include <string>
#include <string_view>

namespace vostrel::termstyle {

// Whether the process's standard output is a terminal (asked once).
[[nodiscard]] bool IsTerminal();

// Whether the Wrap functions colour their text.
[[nodiscard]] bool ColorEnabled();
// Overrides the terminal test (tests, a --color flag).
void SetColorEnabled(bool on);
// Back to the terminal test.
void ResetColorEnabled();

// The text between ESC[<code>m and ESC[0m when colouring is on, else the text.
[[nodiscard]] std::string Wrap(std::string_view text, int code);

[[nodiscard]] inline std::string WrapBold(std::string_view text) {
  return Wrap(text, 1);
}
[[nodiscard]] inline std::string WrapRed(std::string_view text) {
  return Wrap(text, 31);
}
[[nodiscard]] inline std::string WrapGreen(std::string_view text) {
  return Wrap(text, 32);
}
[[nodiscard]] inline std::string WrapYellow(std::string_view text) {
  return Wrap(text, 33);
}
[[nodiscard]] inline std::string WrapPurple(std::string_view text) {
  return Wrap(text, 35);
}
// "shadow_replace: " and the purple text.
[[nodiscard]] std::string WrapShadowTip(std::string_view text);

}  // namespace vostrel::termstyle
