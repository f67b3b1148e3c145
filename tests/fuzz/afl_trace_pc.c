/* GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc at every
 * edge of the instrumented code. AFL++'s GCC plugin does not load with this
 * GCC, so this feeds those calls into AFL++'s coverage map instead: the
 * caller's address, hashed to a map slot, xor the previous slot shifted, as
 * AFL's own edge coverage counts. afl-compiler-rt.o owns the map and the fork
 * server; libAFLDriver.a supplies main() around LLVMFuzzerTestOneInput. */
#include <stdint.h>

#define VOSTREL_AFL_MAP_MASK 0xFFFFu /* the runtime's default map of 64 KiB */

extern uint8_t* __afl_area_ptr;

static __thread uintptr_t vostrel_prev_slot;

__attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc(void) {
  const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
  const uintptr_t slot = (pc ^ (pc >> 12) ^ (pc >> 24)) & VOSTREL_AFL_MAP_MASK;
  __afl_area_ptr[slot ^ vostrel_prev_slot]++;
  vostrel_prev_slot = slot >> 1;
}
