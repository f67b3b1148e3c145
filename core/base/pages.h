// Fresh memory for a large buffer that is about to be filled at once.
#pragma once

#include <cstddef>

namespace vostrel::base {

// Asks the kernel to back the page-aligned part of [data, data + bytes) now,
// in huge pages where it offers them, instead of one fault per 4 KB page as
// the buffer fills: on a virtual machine each such fault costs microseconds,
// and a buffer of tens of megabytes is mapped afresh by every call that makes
// one. Below a few megabytes, and where the kernel refuses, it does nothing.
void PrepareLargeBuffer(void* data, size_t bytes);

}  // namespace vostrel::base
