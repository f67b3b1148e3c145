/*
 * Checks that the wrappers add ANSI codes only while colour is switched on, and that the
 * shadow_replace prefix stays either way.
 */
#include "core/termstyle/termstyle.h"

#include <gtest/gtest.h>

namespace vostrel::termstyle {
namespace {

TEST(TermStyle, ColoursOnlyWhenEnabled) {
  SetColorEnabled(true);
  // The wrappers run while this array is filled, so colour must be on before it.
  const std::pair<std::string, std::string> on[] = {
      {WrapBold("x"), "\x1b[1mx\x1b[0m"},    {WrapRed("x"), "\x1b[31mx\x1b[0m"},
      {WrapYellow("x"), "\x1b[33mx\x1b[0m"}, {WrapGreen("x"), "\x1b[32mx\x1b[0m"},
      {WrapPurple("x"), "\x1b[35mx\x1b[0m"}, {WrapShadowTip("x"), "shadow_replace: \x1b[35mx\x1b[0m"},
  };
  for (const auto& [got, want] : on) EXPECT_EQ(got, want);
  SetColorEnabled(false);
  EXPECT_EQ(WrapRed("x"), "x");
  EXPECT_EQ(WrapShadowTip("x"), "shadow_replace: x");
  // Drops the forced setting, so the answer depends on the terminal again.
  ResetColorEnabled();
  EXPECT_EQ(ColorEnabled(), IsTerminal());
}

}  // namespace
}  // namespace vostrel::termstyle
