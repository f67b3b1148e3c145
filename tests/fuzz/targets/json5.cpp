// The configuration reader: JSON5 text into JSON, both key orders, and the
// configuration built from it.
#include <string>

#include "core/cliconfig/config.h"
#include "core/cliconfig/json5.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(json5) {
  const std::string_view text = vostrel::fuzz::AsText(data, size);
  if (auto v = vostrel::cliconfig::ParseJson5(text); v) (void)v->dump();
  if (auto v = vostrel::cliconfig::ParseJson5Ordered(text); v) (void)v->dump();
  (void)vostrel::cliconfig::ParseConfig(text, "fuzz.json5");
  return 0;
}
