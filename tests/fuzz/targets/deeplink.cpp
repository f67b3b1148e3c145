// Links of the application's own scheme, as the system hands them over.
#include "core/ffi/deeplink.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(deeplink) {
  (void)vostrel::ffi::ParseDeepLink(vostrel::base::Ctx::Background(), vostrel::fuzz::AsText(data, size));
  return 0;
}
