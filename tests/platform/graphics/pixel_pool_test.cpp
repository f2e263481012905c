/*
 * Checks that a released pixel buffer comes back for a request of the same size, that a shared one
 * returns with its last holder, and that an image filled in place equals one made by copying. The
 * pool is reached through static calls, so its contents and limits outlive a test; the fixture
 * empties it on both sides, which lets the byte counts be compared exactly. The image test stands
 * outside the fixture.
 */
#include "platform/graphics/pixel_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace pixel_pool_test {

constexpr size_t kBig = size_t{3} << 20;  // pooled, and large enough for huge pages

class PixelPoolTest : public testing::Test {
 protected:
  void SetUp() override { gfx::PixelPool::drain(); }
  // A bound set with setMaxBytes() would otherwise still hold in the tests that follow.
  void TearDown() override {
    gfx::PixelPool::resetLimits();
    gfx::PixelPool::drain();
  }
};

TEST_F(PixelPoolTest, AReleasedBufferIsHandedOutAgainForItsSizeOnly) {
  auto buffer = gfx::PixelPool::take(kBig, "test");
  ASSERT_NE(buffer, nullptr);
  uint8_t* const address = buffer.get();
  gfx::PixelPool::give(std::move(buffer), kBig);
  EXPECT_EQ(gfx::PixelPool::pooledBytes(), kBig);

  // The first buffer still lies in the pool, so its address is taken and a fresh allocation cannot
  // land there by chance.
  auto other = gfx::PixelPool::take(kBig + 4, "test");
  EXPECT_NE(other.get(), address) << "another size is a fresh buffer";
  // Read after the odd-sized take, which may itself count as fresh, so that just the next take
  // falls between the two readings.
  const auto before = gfx::PixelPool::counters();
  auto again = gfx::PixelPool::take(kBig, "test");
  EXPECT_EQ(again.get(), address);
  EXPECT_EQ(gfx::PixelPool::counters().reusedBuffers, before.reusedBuffers + 1);
  EXPECT_EQ(gfx::PixelPool::counters().freshBuffers, before.freshBuffers);
  EXPECT_EQ(gfx::PixelPool::pooledBytes(), 0u);

  // Small buffers and buffers past the bound are simply freed.
  gfx::PixelPool::give(gfx::PixelPool::take(1024, "test"), 1024);
  EXPECT_EQ(gfx::PixelPool::pooledBytes(), 0u);
  // The bound fits the larger buffer exactly but not both (2 * kBig + 4), so the second give has
  // to push out the first.
  gfx::PixelPool::setMaxBytes(kBig + 4);
  gfx::PixelPool::give(std::move(again), kBig);
  gfx::PixelPool::give(std::move(other), kBig + 4);
  EXPECT_EQ(gfx::PixelPool::pooledBytes(), kBig + 4) << "the oldest goes first";
}

TEST_F(PixelPoolTest, ASharedBufferReturnsOnlyWhenItsLastHolderLetsGo) {
  gfx::PixelBuffer first = gfx::PixelPool::takeShared(kBig, "test");
  ASSERT_NE(first, nullptr);
  gfx::PixelBuffer second = first;
  first.reset();
  EXPECT_EQ(gfx::PixelPool::pooledBytes(), 0u);
  // Kept until the end of the test, so the buffer released by second is the one left for the last
  // take.
  auto meanwhile = gfx::PixelPool::take(kBig, "test");
  EXPECT_NE(meanwhile.get(), second.get()) << "still held";
  uint8_t* const address = second.get();
  second.reset();
  EXPECT_EQ(gfx::PixelPool::take(kBig, "test").get(), address);
}

// Threads taking and giving at once: each writes its own pattern over the
// whole buffer and finds it intact before giving it back, which fails if a
// buffer is ever handed to two holders at once.
TEST_F(PixelPoolTest, NoBufferHasTwoHoldersAcrossThreads) {
  std::atomic<int> damaged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &damaged] {
      for (int round = 0; round < 20; ++round) {
        auto buffer = gfx::PixelPool::take(kBig, "test");
        // Thread 0 uses marks 0 to 19, thread 1 31 to 50, thread 2 62 to 81 and thread 3 93 to
        // 112, so no two rounds share a mark.
        const auto mark = static_cast<uint8_t>(t * 31 + round);
        std::memset(buffer.get(), mark, kBig);
        std::this_thread::yield();
        // A step just under 4096 puts a probe in every 4096-byte block, 769 probes in all, at a
        // shifting offset.
        for (size_t i = 0; i < kBig; i += 4093) {
          if (buffer[i] != mark) {
            ++damaged;
            break;
          }
        }
        gfx::PixelPool::give(std::move(buffer), kBig);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(damaged.load(), 0);
}

TEST(ImageByFilling, ConvertsInItsOwnStorageAsACopyWouldAndReadsBackByRows) {
  constexpr int W = 7, H = 5;
  std::vector<uint8_t> rgba(W * H * 4);
  // Premultiplied colours may not exceed alpha: at i = 40, a is 280 mod 256 = 24, and the pixel
  // becomes 8, 12, 24, 24.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const auto a = static_cast<uint8_t>(i * 7);
    rgba[i] = static_cast<uint8_t>(a * (i % 3) / 3);
    rgba[i + 1] = static_cast<uint8_t>(a / 2);
    rgba[i + 2] = a;
    rgba[i + 3] = a;
  }
  const auto copied =
      gfx::Image::createFromPixels(rgba.data(), W * 4, W, H, gfx::PixelLayout::RGBAPremultiplied, 2);
  const auto filled = gfx::Image::createByFilling(W, H, gfx::PixelLayout::RGBAPremultiplied,
                                                  [&](uint8_t* pixels, size_t stride) {
                                                    EXPECT_EQ(stride, size_t{W} * 4);
                                                    std::memcpy(pixels, rgba.data(), rgba.size());
                                                    return true;
                                                  },
                                                  2);
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(filled->scale(), 2);
  EXPECT_EQ(filled->storage(), copied->storage());
  EXPECT_EQ(std::memcmp(filled->data(), copied->data(), rgba.size()), 0);

  std::vector<uint8_t> rows(W * 2 * 4);
  // Rows 2 and 3 are read, 56 bytes that begin at offset 2 * 28 = 56 of the full copy.
  ASSERT_TRUE(filled->readRows(2, 2, rows.data(), W * 4, gfx::PixelLayout::RGBAPremultiplied));
  const auto all = filled->copyPixels(gfx::PixelLayout::RGBAPremultiplied);
  EXPECT_EQ(std::memcmp(rows.data(), all.data() + W * 2 * 4, rows.size()), 0);
  // Rows 4 and 5 are asked for, but the last row is 4; the whole request is refused.
  EXPECT_FALSE(filled->readRows(4, 2, rows.data(), W * 4, gfx::PixelLayout::RGBAPremultiplied)) << "past the end";

  // The fill reports success here, so the null comes from the layout and not from the callback.
  EXPECT_EQ(gfx::Image::createByFilling(W, H, gfx::PixelLayout::Gray, [](uint8_t*, size_t) { return true; }),
            nullptr);
  EXPECT_EQ(gfx::Image::createByFilling(W, H, gfx::PixelLayout::RGBX, [](uint8_t*, size_t) { return false; }),
            nullptr)
      << "a fill that fails gives no image";
}

}  // namespace
