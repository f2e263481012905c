/*
 * Runs bands of a range on threads started for the one call, and backs reusable buffers with pixel
 * pool blocks.
 */
#include "engine/cpu_parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/graphics/pixel_pool.h"

int parallelWorkerCount() {
  static const int count = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return count;
}

void parallelBands(int64_t count, const std::function<void(int64_t begin, int64_t end)>& fn, int64_t minPerBand) {
  if (count <= 0) return;
  // Rounds down so that bands do not fall below minPerBand: 100 rows at 16 give at most 6 bands.
  const int64_t byWork = std::max<int64_t>(1, count / std::max<int64_t>(1, minPerBand));
  const int bands = static_cast<int>(std::min<int64_t>(parallelWorkerCount(), byWork));
  if (bands <= 1) {
    fn(0, count);
    return;
  }
  // A band ends where the next begins, so rounding leaves no gap: 100 rows in 6 bands start at 0,
  // 16, 33, 50, 66 and 83.
  const auto bandStart = [count, bands](int band) { return count * band / bands; };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(bands - 1));
  for (int band = 1; band < bands; ++band) {
    workers.emplace_back([&fn, begin = bandStart(band), end = bandStart(band + 1)] { fn(begin, end); });
  }
  fn(0, bandStart(1));
  // The workers hold fn by reference, so they must end before this returns.
  for (auto& worker : workers) worker.join();
}

ScratchBuffer::~ScratchBuffer() { gfx::PixelPool::give(std::move(data_), capacity_); }

uint8_t* ScratchBuffer::get(size_t bytes) {
  if (bytes > capacity_) {
    // The old block goes back first, so two are never held at once.
    gfx::PixelPool::give(std::move(data_), capacity_);
    data_ = gfx::PixelPool::take(bytes, "scratch buffer");
    // Zero after a failed take makes the next nonzero request try again.
    capacity_ = data_ ? bytes : 0;
  }
  return data_.get();
}
