#include "core/base/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vostrel::base {
namespace {

// The hint only changes how pages are backed: what a buffer already holds,
// in and around the range, stays, whatever the range's size and alignment.
TEST(PrepareLargeBuffer, KeepsWhatTheBufferHolds) {
  struct Case {
    size_t bytes;
    size_t offset;  // from the start of the allocation
  };
  const std::vector<Case> cases = {{0, 0}, {100, 3}, {(4u << 20) + 123, 7}, {9u << 20, 0}, {(9u << 20) - 1, 4095}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> buffer(c.bytes + c.offset + 64);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 1);
    PrepareLargeBuffer(buffer.data() + c.offset, c.bytes);
    size_t changed = 0;
    for (size_t i = 0; i < buffer.size(); ++i) changed += buffer[i] != static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(changed, 0u);
  }
  PrepareLargeBuffer(nullptr, 8u << 20);
}

}  // namespace
}  // namespace vostrel::base
