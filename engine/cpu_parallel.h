#pragma once
// What the CPU filters share to use every core without fresh memory per
// pass: bands of rows (or columns) run in parallel, and working buffers
// that stay with the thread that asked for them.
//
// parallelBands splits [0, count) into contiguous bands, one per worker
// (at most hardware_concurrency, fewer for small counts), runs the caller's
// function on each band and returns when all are done. The caller's thread
// works the first band itself. The function must only write what belongs
// to its band; reads of shared input are fine.
//
// A ScratchBuffer keeps its allocation between calls: asked for a size it
// already holds (or less), it hands back the same memory, so a filter that
// runs on every render pays the page faults of a 12-megapixel buffer once.
// Its memory comes from the pixel pool (platform/graphics/pixel_pool.h) and
// goes back there when it grows or ends, so it may start on a buffer an
// image let go. Make one thread_local (or a member of an object used by one
// thread).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/sanitizers.h"

// For hot row functions: an AVX2 copy beside the plain one, picked when the program loads. Not in
// sanitizer builds: the loader runs the picker before the sanitizer's
// runtime is up, and the instrumented picker crashes the program at start.
#if FND_TSAN || FND_ASAN
#define PX_AVX2_CLONES
#else
#define PX_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Calls fn(begin, end) over bands covering [0, count); nothing for count <= 0.
// minPerBand keeps tiny jobs on one thread (a thread start costs more than a
// few rows).
void parallelBands(int64_t count, const std::function<void(int64_t begin, int64_t end)>& fn,
                   int64_t minPerBand = 16);

// The worker count parallelBands uses at most (hardware_concurrency, at least 1).
int parallelWorkerCount();

// What workers of a pipelined job wait on: a count of rows that only grows
// (rows read back, rows finished), and a wait that sleeps until it reaches a mark.
class RowMark {
 public:
  void advanceTo(int64_t rows) {
    rows_.store(rows, std::memory_order_release);
    rows_.notify_all();
  }
  void waitFor(int64_t rows) const {
    for (int64_t now = rows_.load(std::memory_order_acquire); now < rows; now = rows_.load(std::memory_order_acquire)) {
      rows_.wait(now, std::memory_order_acquire);
    }
  }
  int64_t rows() const { return rows_.load(std::memory_order_acquire); }

 private:
  std::atomic<int64_t> rows_{0};
};

class ScratchBuffer {
 public:
  ScratchBuffer() = default;
  ~ScratchBuffer();
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // At least `bytes` bytes, contents undefined; the memory stays valid until
  // the next call with a larger size or the buffer's end. nullptr (one log
  // line) when the memory is not there.
  uint8_t* get(size_t bytes);
  size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};
