#include "engine/cpu_parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

int parallelWorkerCount() {
  static const int count = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return count;
}

void parallelBands(int64_t count, const std::function<void(int64_t begin, int64_t end)>& fn, int64_t minPerBand) {
  if (count <= 0) return;
  const int64_t byWork = std::max<int64_t>(1, count / std::max<int64_t>(1, minPerBand));
  const int bands = static_cast<int>(std::min<int64_t>(parallelWorkerCount(), byWork));
  if (bands <= 1) {
    fn(0, count);
    return;
  }
  const auto bandStart = [count, bands](int band) { return count * band / bands; };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(bands - 1));
  for (int band = 1; band < bands; ++band) {
    workers.emplace_back([&fn, begin = bandStart(band), end = bandStart(band + 1)] { fn(begin, end); });
  }
  fn(0, bandStart(1));
  for (auto& worker : workers) worker.join();
}

uint8_t* ScratchBuffer::get(size_t bytes) {
  if (bytes > capacity_) {
    data_.reset();  // the old block goes first, so two never coexist
    data_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    capacity_ = bytes;
  }
  return data_.get();
}
