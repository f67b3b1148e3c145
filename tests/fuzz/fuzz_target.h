// A fuzz target is one function over an input of bytes. Built for afl-fuzz
// (VOSTREL_FUZZ_ENTRY), each target is its own program and its function is
// the libFuzzer entry LLVMFuzzerTestOneInput; in the test suite every target
// registers by name with the replay, which links them all into one program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrel::fuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);
using FinishFn = void (*)();

// Replay only: adds a target; `finish` (may be null) runs once after its corpus.
bool RegisterTarget(const char* name, TargetFn run);
bool RegisterFinish(const char* name, FinishFn finish);

}  // namespace vostrel::fuzz

#if defined(VOSTREL_FUZZ_ENTRY)
#define VOSTREL_FUZZ_TARGET(name)                                                       \
  static int vostrelFuzz_##name(const uint8_t*, size_t);                                \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {             \
    return vostrelFuzz_##name(data, size);                                              \
  }                                                                                     \
  static int vostrelFuzz_##name(const uint8_t* data, size_t size)
// A fuzzing process ends without tidying: nothing after the last input matters.
#define VOSTREL_FUZZ_FINISH(name) [[maybe_unused]] static void vostrelFuzzFinish_##name()
#else
#define VOSTREL_FUZZ_TARGET(name)                                                       \
  static int vostrelFuzz_##name(const uint8_t*, size_t);                                \
  [[maybe_unused]] static const bool vostrelFuzzRegistered_##name =                     \
      ::vostrel::fuzz::RegisterTarget(#name, &vostrelFuzz_##name);                      \
  static int vostrelFuzz_##name(const uint8_t* data, size_t size)
#define VOSTREL_FUZZ_FINISH(name)                                                       \
  static void vostrelFuzzFinish_##name();                                               \
  [[maybe_unused]] static const bool vostrelFuzzFinishRegistered_##name =               \
      ::vostrel::fuzz::RegisterFinish(#name, &vostrelFuzzFinish_##name);                \
  static void vostrelFuzzFinish_##name()
#endif
