#pragma once
// Reused pixel memory for large buffers.
//
// A buffer the process has not touched before pays a page fault for every
// page on first write (about 150 ms for the 48 MB of a 12-megapixel RGBA
// image under load), against a few milliseconds to overwrite one already
// faulted in. The pool keeps released buffers of 1 MB and more, keyed by
// their exact size, and hands them out again uninitialised: whoever takes
// one overwrites it. Buffers of 4 MB and more ask the kernel for huge pages.
//
// Every buffer is allocated with new[], so a std::unique_ptr<uint8_t[]> may
// own one and free it the ordinary way; giving it back is what returns it
// to the pool. The pool is bounded in bytes (the oldest buffers are freed
// first) and safe to use from any thread: a buffer is in the pool only once
// its owner has given it up, and a take removes it before handing it out.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics/image.h"

namespace gfx {

class PixelPool {
 public:
  static constexpr size_t kMinPooledBytes = size_t{1} << 20;
  static constexpr size_t kDefaultMaxBytes = size_t{128} << 20;  // two 12-megapixel RGBA buffers and change

  // An uninitialised buffer of `bytes` (at least one); nullptr (one log
  // line) when the memory is not there.
  static std::unique_ptr<uint8_t[]> take(size_t bytes, const char* what);
  // Keeps a buffer of `bytes` (allocated with new[], as from take) for the
  // next take of that size, or frees it when it is small or the pool is
  // full. Null is ignored.
  static void give(std::unique_ptr<uint8_t[]> buffer, size_t bytes);
  // A shared buffer from take that goes back to the pool when its last
  // holder lets go.
  static PixelBuffer takeShared(size_t bytes, const char* what);

  // Frees every pooled buffer.
  static void drain();
  static size_t pooledBytes();
  static void setMaxBytes(size_t maxBytes);
  static void resetLimits() { setMaxBytes(kDefaultMaxBytes); }

  // Buffers of kMinPooledBytes and more that take had to allocate (and
  // their bytes), and those it found in the pool, since the process began.
  struct Counters {
    uint64_t freshBuffers = 0;
    uint64_t freshBytes = 0;
    uint64_t reusedBuffers = 0;
  };
  static Counters counters();
};

}  // namespace gfx
