#pragma once

// The interface library is built with hidden symbols; the types that the runner and the
// interface share across the library boundary keep one identity in the process.
#define VOSTREL_SHARED_TYPE __attribute__((visibility("default")))
