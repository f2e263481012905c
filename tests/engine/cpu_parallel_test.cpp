#include "engine/cpu_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/graphics/pixel_pool.h"

// Every index in exactly one band, whatever the count and the band size.
TEST(ParallelBands, CoverEveryIndexOnce) {
  for (const int64_t count : {0, 1, 7, 16, 17, 1000, 4099}) {
    for (const int64_t minPerBand : {1, 16, 5000}) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
      std::atomic<int> bands{0};
      parallelBands(count, [&](int64_t begin, int64_t end) {
        ++bands;
        EXPECT_LT(begin, end);
        for (int64_t i = begin; i < end; ++i) ++hits[static_cast<size_t>(i)];
      }, minPerBand);
      for (int64_t i = 0; i < count; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)], 1) << count << " / " << i;
      EXPECT_LE(bands, parallelWorkerCount());
      if (count == 0) { EXPECT_EQ(bands, 0); }
    }
  }
}

// Asked again for the same or a smaller size, the same memory comes back.
TEST(ScratchBuffer, KeepsItsMemory) {
  ScratchBuffer buffer;
  uint8_t* first = buffer.get(1000);
  ASSERT_NE(first, nullptr);
  first[999] = 7;
  EXPECT_EQ(buffer.get(1000), first);
  EXPECT_EQ(buffer.get(10), first);
  EXPECT_EQ(buffer.capacity(), 1000u);
  uint8_t* larger = buffer.get(5000);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(buffer.capacity(), 5000u);
  larger[4999] = 1;
}

// Large scratch memory is the pixel pool's: what a buffer lets go (by
// growing or ending) is what the next one of that size gets, with no fresh
// pages.
TEST(ScratchBuffer, SharesThePixelPool) {
  gfx::PixelPool::drain();
  constexpr size_t kBytes = gfx::PixelPool::kMinPooledBytes * 2;
  uint8_t* first = nullptr;
  {
    ScratchBuffer buffer;
    first = buffer.get(kBytes);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(buffer.get(kBytes * 2), nullptr);
    EXPECT_EQ(gfx::PixelPool::pooledBytes(), kBytes) << "the outgrown block is pooled";
  }
  EXPECT_EQ(gfx::PixelPool::pooledBytes(), kBytes * 3) << "the ended buffer's block is pooled";
  const auto before = gfx::PixelPool::counters();
  ScratchBuffer again;
  EXPECT_EQ(again.get(kBytes), first);
  EXPECT_EQ(gfx::PixelPool::counters().freshBuffers, before.freshBuffers);
  EXPECT_EQ(gfx::PixelPool::counters().reusedBuffers, before.reusedBuffers + 1);
  gfx::PixelPool::drain();
}
