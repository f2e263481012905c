#pragma once
// Pixel loops that touch millions of bytes a picture: under the address or
// thread sanitizer a function marked FND_RANGE_CHECKED is not checked access
// by access; it declares the bytes it reads and writes as ranges instead, as
// the sanitizers' own memcpy does, so an access out of bounds or a race on
// them is still reported. Elsewhere both are nothing.

#include <cstddef>

#include "platform/foundation/sanitizers.h"

#if FND_TSAN
extern "C" void __tsan_read_range(void* addr, unsigned long size);
extern "C" void __tsan_write_range(void* addr, unsigned long size);
#define FND_RANGE_CHECKED __attribute__((no_sanitize("thread")))
namespace fnd {
inline void declareRead(const void* p, size_t n) { __tsan_read_range(const_cast<void*>(p), n); }
inline void declareWrite(void* p, size_t n) { __tsan_write_range(p, n); }
}  // namespace fnd
#elif FND_ASAN
#include <sanitizer/asan_interface.h>
#define FND_RANGE_CHECKED __attribute__((no_sanitize("address")))
namespace fnd {
// Reported at the first bad byte, as an access of that byte would be.
__attribute__((noinline)) inline void checkRange(const void* p, size_t n, bool write) {
  if (void* bad = __asan_region_is_poisoned(const_cast<void*>(p), n))
    __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0), __builtin_frame_address(0), bad,
                        write, 1);
}
inline void declareRead(const void* p, size_t n) { checkRange(p, n, false); }
inline void declareWrite(void* p, size_t n) { checkRange(p, n, true); }
}  // namespace fnd
#else
#define FND_RANGE_CHECKED
namespace fnd {
inline void declareRead(const void*, size_t) {}
inline void declareWrite(void*, size_t) {}
}  // namespace fnd
#endif
