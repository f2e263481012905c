#pragma once
// Pixel loops that touch millions of bytes a picture: under the thread
// sanitizer a function marked FND_RANGE_CHECKED is not checked access by
// access; it declares the bytes it reads and writes as ranges instead, as the
// sanitizer's own memcpy does, so a race on them is still reported. Elsewhere
// both are nothing.

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_read_range(void* addr, unsigned long size);
extern "C" void __tsan_write_range(void* addr, unsigned long size);
#define FND_RANGE_CHECKED __attribute__((no_sanitize("thread")))
namespace fnd {
inline void declareRead(const void* p, size_t n) { __tsan_read_range(const_cast<void*>(p), n); }
inline void declareWrite(void* p, size_t n) { __tsan_write_range(p, n); }
}  // namespace fnd
#else
#define FND_RANGE_CHECKED
namespace fnd {
inline void declareRead(const void*, size_t) {}
inline void declareWrite(void*, size_t) {}
}  // namespace fnd
#endif
