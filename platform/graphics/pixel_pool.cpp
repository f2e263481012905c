/*
 * Hands out large byte buffers and takes them back for reuse, through one process-wide list
 * guarded by one mutex. take looks there for a buffer of exactly the wanted size and otherwise
 * allocates; give adds a buffer at the back and frees from the front until the total fits the
 * limit. takeShared joins the two by giving the buffer back from its deleter. The byte total has
 * to change together with the list, since trimming goes by it.
 */
#include "platform/graphics/pixel_pool.h"

#include <sys/mman.h>

#include <deque>
#include <mutex>
#include <new>

#include "platform/foundation/log.h"

namespace gfx {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// At 4 MB a buffer holds at least one whole 2 MB page wherever it starts: one running from 1 MB to
// 5 MB covers 2 MB to 4 MB.
constexpr size_t kMinHugePageBytes = 2 * kHugePage;

struct Entry {
  uint8_t* buffer;
  size_t bytes;
};

struct PoolState {
  std::mutex mutex;
  std::deque<Entry> entries;  // oldest first
  size_t bytes = 0;
  size_t maxBytes = PixelPool::kDefaultMaxBytes;
  PixelPool::Counters counters;
};

PoolState& state() {
  // Never destroyed: buffers may come back from static destructors.
  static PoolState* const pool = new PoolState();
  return *pool;
}

// Huge pages for the whole 2 MB pages inside the buffer: a fault then maps
// 2 MB at a time instead of 4 KB. Advice only; a kernel that declines it
// leaves ordinary pages.
void adviseHugePages(uint8_t* buffer, size_t bytes) {
  if (bytes < kMinHugePageBytes) return;
  const auto begin = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kHugePage - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Call with the mutex held. Under a 128 MB limit, three buffers of 48 MB make 144 MB, so the
// oldest is freed and 96 MB stay.
void trim(PoolState& pool, size_t maxBytes) {
  while (!pool.entries.empty() && pool.bytes > maxBytes) {
    const Entry oldest = pool.entries.front();
    pool.entries.pop_front();
    pool.bytes -= oldest.bytes;
    delete[] oldest.buffer;
  }
}

}  // namespace

std::unique_ptr<uint8_t[]> PixelPool::take(size_t bytes, const char* what) {
  if (bytes == 0) bytes = 1;
  if (bytes >= kMinPooledBytes) {
    PoolState& pool = state();
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (auto it = pool.entries.begin(); it != pool.entries.end(); ++it) {
      if (it->bytes != bytes) continue;
      // Copied out first, as the erase below invalidates the iterator.
      uint8_t* buffer = it->buffer;
      pool.bytes -= it->bytes;
      pool.entries.erase(it);
      ++pool.counters.reusedBuffers;
      return std::unique_ptr<uint8_t[]>(buffer);
    }
  }
  // The lock is not held here, so a slow allocation keeps no other thread waiting. The bytes are
  // left unwritten, which lets the huge page advice come before the caller's first writes.
  auto* buffer = new (std::nothrow) uint8_t[bytes];
  if (!buffer) {
    fnd::logf("%s: out of memory for %zu bytes of pixels", what, bytes);
    return nullptr;
  }
  if (bytes >= kMinPooledBytes) {
    adviseHugePages(buffer, bytes);
    PoolState& pool = state();
    std::lock_guard<std::mutex> lock(pool.mutex);
    ++pool.counters.freshBuffers;
    pool.counters.freshBytes += bytes;
  }
  return std::unique_ptr<uint8_t[]>(buffer);
}

void PixelPool::give(std::unique_ptr<uint8_t[]> buffer, size_t bytes) {
  if (!buffer || bytes < kMinPooledBytes) return;  // freed by the unique_ptr
  PoolState& pool = state();
  std::lock_guard<std::mutex> lock(pool.mutex);
  // A buffer above the whole limit would push out all the others and then go itself, so it is
  // turned away and freed with the parameter.
  if (bytes > pool.maxBytes) return;
  pool.entries.push_back(Entry{buffer.release(), bytes});
  pool.bytes += bytes;
  trim(pool, pool.maxBytes);
}

PixelBuffer PixelPool::takeShared(size_t bytes, const char* what) {
  auto buffer = take(bytes, what);
  if (!buffer) return nullptr;
  // The deleter carries the size, because give files the buffer under it.
  return PixelBuffer(buffer.release(), [bytes](uint8_t* p) { give(std::unique_ptr<uint8_t[]>(p), bytes); });
}

void PixelPool::drain() {
  PoolState& pool = state();
  std::lock_guard<std::mutex> lock(pool.mutex);
  // The limit stays as it was, so later gives fill the pool again.
  trim(pool, 0);
}

size_t PixelPool::pooledBytes() {
  PoolState& pool = state();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.bytes;
}

void PixelPool::setMaxBytes(size_t maxBytes) {
  PoolState& pool = state();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.maxBytes = maxBytes;
  trim(pool, maxBytes);
}

PixelPool::Counters PixelPool::counters() {
  PoolState& pool = state();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.counters;
}

}  // namespace gfx
