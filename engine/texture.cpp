/*
 * Makes GL textures from images, raw pixels and look-up-table files, and recycles the names of the
 * raw ones through a pool kept per context. Raw creation first asks the pool for a name with an
 * equal key and generates one only when there is none; the destructor offers the name back and
 * deletes it when the pool declines. Image textures bypass the pool and go up in bands. A table
 * file is parsed and checked in full before it takes the raw path. The pools and their limits
 * share one mutex, while the counters are separate atomics. Creation and release act on the
 * calling thread's current context.
 */
#include "engine/texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/binary.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_pool.h"

namespace {

// A valid table file is 1047 bytes; anything far larger is not one.
constexpr size_t kMaxLutFileBytes = 64 * 1024;


// Decides the default filter of raw textures: core OpenGL ES 2 does not promise linear filtering
// of float and half-float textures, so these get nearest.
bool isFloatType(GLenum type) { return type == GL_FLOAT || type == GL_HALF_FLOAT_OES; }

// Rows of our buffers are packed tightly, which GL's default unpack
// alignment of 4 misreads for 1- and 3-byte pixels at odd widths.
class TightUnpack {
 public:
  TightUnpack() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_);
    // A 5-pixel RGB row is 15 bytes, but at alignment 4 GL would step 16 bytes from row to row and
    // skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~TightUnpack() { glPixelStorei(GL_UNPACK_ALIGNMENT, previous_); }
  // A copy's destructor would put the old alignment back while the first object's uploads still
  // rely on 1.
  TightUnpack(const TightUnpack&) = delete;
  TightUnpack& operator=(const TightUnpack&) = delete;

 private:
  GLint previous_ = 4;
};

// The nearest integer side ((int)(x + 0.5)) when it is a size GL can make.
bool roundedSide(double side, int maxSide, int& out) {
  // The range is tested on the double, because converting an out-of-range or non-finite double to
  // int is undefined. With maxSide 4096, 0.5 gives 1 and 4096.4 gives 4096, while 0.4 and 4096.5
  // are refused. On refusal out is left untouched.
  if (!std::isfinite(side) || side + 0.5 < 1 || side + 0.5 >= static_cast<double>(maxSide) + 1) return false;
  out = static_cast<int>(side + 0.5);
  return true;
}

struct CounterState {
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> allocatedBytes{0};
  std::atomic<uint64_t> uploads{0};
  std::atomic<uint64_t> uploadedBytes{0};
  std::atomic<uint64_t> releasedAwayFromTheirContext{0};
};

// Allocated once and never destroyed, so a texture released during static destruction can still
// count. The function-local static also makes the first call thread-safe.
CounterState& counters_() {
  static CounterState* const c = new CounterState();
  return *c;
}

// Relaxed order is enough because no other memory depends on these numbers. The two additions are
// separate, so a reader in between can see the count without its bytes.
void countAllocation(size_t bytes) {
  counters_().allocations.fetch_add(1, std::memory_order_relaxed);
  counters_().allocatedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void countUpload(size_t bytes) {
  counters_().uploads.fetch_add(1, std::memory_order_relaxed);
  counters_().uploadedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

// Rows of an image go up a band at a time through one scratch buffer of
// about this size, so an upload never holds a converted copy of the whole
// image.
constexpr size_t kUploadBandBytes = size_t{2} << 20;

bool checkTextureSize(int width, int height, const char* what) {
  const int maxSide = gl::Caps::maxTextureSize();
  if (width >= 1 && height >= 1 && width <= maxSide && height <= maxSide) return true;
  fnd::logf("PXTexture: %s of %d x %d refused (sides must be 1 to %d)", what, width, height, maxSide);
  return false;
}

}  // namespace

// ---------------------------------------------------------------- pool

namespace {

// The bytes are stored at release, so that removing the entry subtracts exactly what adding it put
// on the pool's total.
struct PoolEntry {
  GLuint name;
  PXTexture::PoolKey key;
  size_t bytes;
};

// The weak pointer lets the context die while its pool entry still exists. Whoever adds or removes
// an entry must adjust bytes too, since it is the running sum over entries that trim relies on.
struct ContextPool {
  std::weak_ptr<gl::Context> context;
  std::deque<PoolEntry> entries;  // oldest first
  size_t bytes = 0;
  size_t workingBytes = 0;  // the widest working set asked for here, 0 when none
};

// The mutex guards the list, every pool in it and both limits. The limits hold for each context
// separately, not for all pools together.
struct PoolState {
  std::mutex mutex;
  std::vector<ContextPool> pools;
  size_t maxCount = PXTexturePool::kDefaultMaxCount;
  size_t maxBytes = PXTexturePool::kDefaultMaxBytes;

  // What a context's pool may keep now: the limits, or its working set.
  size_t bytesFor(const ContextPool* pool) const {
    // The larger value wins: with a limit of 192 MiB, a working set of 300 MiB allows 300 and one
    // of 100 MiB still allows 192. A null pool gets the plain limit.
    return pool ? std::max(maxBytes, pool->workingBytes) : maxBytes;
  }
  size_t countFor(const ContextPool* pool) const {
    // Any working set lifts the count to at least kWorkingSetMaxCount, so the default 32 becomes
    // 64.
    return pool && pool->workingBytes > 0 ? std::max(maxCount, PXTexturePool::kWorkingSetMaxCount) : maxCount;
  }
};

// Never destroyed: a queue's render may still give back or take a texture while the program exits, after static
// destruction has begun.
PoolState& poolState() {
  static PoolState* state = new PoolState;
  return *state;
}

// The pool of the current context, or nullptr when no pool context is
// current. Pools of contexts that are gone are forgotten on the way: their
// names went with the share group, or (when the group lives on) stay
// allocated, bounded by the limits. Needs the state's mutex held.
ContextPool* poolOfCurrentContext(PoolState& state, bool create) {
  const std::shared_ptr<gl::Context> current = gl::Context::current();
  // Erasing moves the remaining pools, and the push_back below can reallocate them. A pointer
  // returned from here is therefore good only until the next call, and must not outlive the
  // caller's lock.
  std::erase_if(state.pools, [](const ContextPool& pool) { return pool.context.expired(); });
  if (!current) return nullptr;
  for (ContextPool& pool : state.pools) {
    if (pool.context.lock() == current) return &pool;
  }
  if (!create) return nullptr;
  state.pools.push_back(ContextPool{current, {}, 0});
  return &state.pools.back();
}

// Deletes the oldest names until the pool is within the limits. The pool's
// context is current (every caller found the pool through it).
void trim(ContextPool& pool, size_t maxCount, size_t maxBytes) {
  // With both limits 0 this empties the pool. With three entries of 80 MiB and a limit of 192 MiB,
  // the total of 240 is too much, so the first goes and the loop stops at 160. Age counts from
  // release, since entries are appended when given back.
  while (!pool.entries.empty() && (pool.entries.size() > maxCount || pool.bytes > maxBytes)) {
    // Copied out before pop_front, because the name and bytes are still needed after the entry is
    // gone.
    const PoolEntry oldest = pool.entries.front();
    pool.entries.pop_front();
    pool.bytes -= oldest.bytes;
    glDeleteTextures(1, &oldest.name);
  }
}

}  // namespace

// Multiplies the sides by the bytes per pixel, which follow from both format and type: 4000 x 3000
// GL_RGBA is 48,000,000 bytes as GL_UNSIGNED_BYTE and twice that as GL_HALF_FLOAT_OES.
size_t PXTexturePool::textureBytes(int width, int height, GLenum format, GLenum type) {
  size_t components = 0;
  switch (format) {
    case GL_RGBA: components = 4; break;
    case GL_RGB: components = 3; break;
    case GL_LUMINANCE_ALPHA: components = 2; break;
    case GL_LUMINANCE:
    case GL_ALPHA: components = 1; break;
    default: return 0;
  }
  size_t pixelBytes = 0;
  switch (type) {
    case GL_UNSIGNED_BYTE: pixelBytes = components; break;
    case GL_FLOAT: pixelBytes = components * 4; break;
    case GL_HALF_FLOAT_OES: pixelBytes = components * 2; break;
    // Packed types hold the whole pixel in one 16-bit word, so the component count does not enter.
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1: pixelBytes = 2; break;
    default: return 0;
  }
  // Tested before the casts, since a negative side would turn into a huge size_t.
  if (width <= 0 || height <= 0) return 0;
  return size_t(width) * size_t(height) * pixelBytes;
}

// Needs every field of the key to match and takes the longest-released match. The entry leaves the
// pool, so the caller then owns the name, whose storage still holds its last user's pixels.
// Returns 0, which glGenTextures never hands out, when nothing fits.
GLuint PXTexturePool::take(const PXTexture::PoolKey& key) {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  ContextPool* pool = poolOfCurrentContext(state, false);
  if (!pool) return 0;
  for (auto it = pool->entries.begin(); it != pool->entries.end(); ++it) {
    if (it->key == key) {
      const GLuint name = it->name;
      pool->bytes -= it->bytes;
      pool->entries.erase(it);
      return name;
    }
  }
  return 0;
}

bool PXTexturePool::give(GLuint name, const PXTexture::PoolKey& key, const std::weak_ptr<gl::Context>& owner) {
  const size_t bytes = textureBytes(key.width, key.height, key.format, key.type);
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Reuse is safe only where GL orders the texture's past uses before its
  // next ones: on the context that made it.
  const std::shared_ptr<gl::Context> current = gl::Context::current();
  // An expired owner locks to null and so never equals the current context. A size of 0 marks a
  // format or type that cannot be accounted for.
  if (bytes == 0 || !current || owner.lock() != current) return false;
  ContextPool* pool = poolOfCurrentContext(state, true);
  // A texture bigger than the whole allowance is turned away before it can push out everything
  // else. Past this check the new entry alone is within both limits, so the trim below, which
  // starts with the oldest, never deletes the name just accepted.
  if (bytes > state.bytesFor(pool) || state.countFor(pool) == 0) return false;
  pool->entries.push_back(PoolEntry{name, key, bytes});
  pool->bytes += bytes;
  trim(*pool, state.countFor(pool), state.bytesFor(pool));
  return true;
}

// Trims to zero whatever the limits or working set say. The working set itself stays recorded, so
// later releases are kept under it again.
void PXTexturePool::drainCurrentContext() {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  ContextPool* pool = poolOfCurrentContext(state, false);
  if (!pool) return;
  trim(*pool, 0, 0);
}

// Applies limits that were lowered, or a working set that was dropped, without waiting for the
// next release.
void PXTexturePool::trimCurrentContext() {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  ContextPool* pool = poolOfCurrentContext(state, false);
  if (!pool) return;
  trim(*pool, state.countFor(pool), state.bytesFor(pool));
}

// Gives 0 both when no context is current and when the current one has nothing pooled.
size_t PXTexturePool::countForCurrentContext() {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const ContextPool* pool = poolOfCurrentContext(state, false);
  return pool ? pool->entries.size() : 0;
}

size_t PXTexturePool::bytesForCurrentContext() {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const ContextPool* pool = poolOfCurrentContext(state, false);
  return pool ? pool->bytes : 0;
}

// Changes only the numbers and makes no GL call, since the names of other contexts cannot be
// deleted from here.
void PXTexturePool::setLimits(size_t maxCount, size_t maxBytes) {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.maxCount = maxCount;
  state.maxBytes = maxBytes;
}

// Creates the pool if needed, so that a working set can be announced before the first release.
// With no context current the request is dropped.
void PXTexturePool::keepWorkingSet(size_t bytes) {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  ContextPool* pool = poolOfCurrentContext(state, true);
  // The cap comes first, then the maximum: 300 MiB followed by 200 MiB stays at 300, and a request
  // for 2 GiB is held to 1 GiB.
  if (pool) pool->workingBytes = std::max(pool->workingBytes, std::min(bytes, kMaxWorkingBytes));
}

void PXTexturePool::forgetWorkingSet() {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (ContextPool& pool : state.pools) pool.workingBytes = 0;
}

// Without a pool for the current context the answer is the plain byte limit.
size_t PXTexturePool::maxBytesNow() {
  PoolState& state = poolState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.bytesFor(poolOfCurrentContext(state, false));
}

// ---------------------------------------------------------------- texture

PXTexture::Counters PXTexture::counters() {
  // The values must stay in the order of the fields of Counters. Each is loaded on its own, so
  // they are not one snapshot while other threads are working.
  return {counters_().allocations.load(), counters_().allocatedBytes.load(), counters_().uploads.load(),
          counters_().uploadedBytes.load(), counters_().releasedAwayFromTheirContext.load()};
}

// A name of 0 means creation failed and there is nothing to free. A raw texture is offered to the
// pool first, and once accepted the pool owns the name. A declined one is deleted under whichever
// context is current, which works because contexts of a share group have texture names in common.
PXTexture::~PXTexture() {
  if (texture_ == 0) return;
  if (pooled_ && gl::Context::current() != context_.lock()) {
    counters_().releasedAwayFromTheirContext.fetch_add(1, std::memory_order_relaxed);
  }
  if (pooled_ && PXTexturePool::give(texture_, poolKey_, context_)) return;
  if (!gl::hasCurrentContext()) {
    fnd::logf("PXTexture: texture %u released with no GL context current; it stays allocated", texture_);
    return;
  }
  glDeleteTextures(1, &texture_);
}

bool PXTexture::initWithCGImageInternal_wrapMode_mipmap_mipmapMinFilter_alphaChannel(const gfx::Image& image,
                                                                                     GLint wrapMode, bool mipmap,
                                                                                     bool mipmapMinFilter,
                                                                                     bool alphaChannel) {
  if (!gl::hasCurrentContext()) {
    fnd::log("PXTexture: an image texture needs a current GL context");
    return false;
  }
  const int width = image.pixelWidth();
  const int height = image.pixelHeight();
  // Besides refusing early, this guarantees a width of at least 1 for the division below and a
  // height of at least 1 for the clamp's upper bound.
  if (!checkTextureSize(width, height, "image")) return false;
  // The 2D layer keeps every image as premultiplied (or opaque) words, so
  // the ".tif" form (the image's own RGBA bytes, which our TIFFs store with
  // associated alpha) and the redraw into device RGB (premultiplied last,
  // alpha 255 where the image is opaque) give the same bytes.
  (void)alphaChannel;
  const size_t rowBytes = size_t(width) * 4;
  // For a 4000 x 3000 image a row is 16,000 bytes, so a band has 131 rows and the upload takes 23
  // bands, the last of 118 rows. A short image gets one band of its own height, and a row wider
  // than the scratch size still gets a band of 1.
  const int bandRows = static_cast<int>(std::clamp<size_t>(kUploadBandBytes / rowBytes, 1, size_t(height)));
  // Taken before glGenTextures, so that a failure here leaves no GL name behind.
  auto band = gfx::PixelPool::take(rowBytes * size_t(bandRows), "PXTexture upload");
  if (!band) return false;

  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // A mipmapped filter on a texture without its smaller levels makes it incomplete, and it would
  // sample as black; hence mipmapMinFilter counts only together with mipmap.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mipmap && mipmapMinFilter ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
  {
    // RGBA rows are always a multiple of 4 bytes, but an alignment of 8 left by other code would
    // misread odd widths.
    TightUnpack unpack;
    // Null data only reserves the storage; the bands below fill it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (int row = 0; row < height; row += bandRows) {
      const int rows = std::min(bandRows, height - row);
      image.readRows(row, rows, band.get(), rowBytes, gfx::PixelLayout::RGBAPremultiplied);
      // GL has read the pixels by the time this call returns, so the same band can be refilled at
      // once.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, band.get());
    }
  }
  countAllocation(rowBytes * size_t(height));
  countUpload(rowBytes * size_t(height));
  gfx::PixelPool::give(std::move(band), rowBytes * size_t(bandRows));
  // Must follow the last band, because the smaller levels are computed from the full-size one.
  if (mipmap) glGenerateMipmap(GL_TEXTURE_2D);
  // The members are set only now, so an early return leaves a name of 0. pooled_ stays false, and
  // the destructor deletes this texture instead of pooling it.
  texture_ = name;
  size_ = {double(width), double(height)};
  rgbaBytes_ = true;
  return true;
}

bool PXTexture::initTextureInternalSize_internalFormat_format_type_data_wrapMode(gfx::Size size,
                                                                                 GLint internalFormat,
                                                                                 GLenum format, GLenum type,
                                                                                 const void* data,
                                                                                 GLint wrapMode) {
  if (!gl::hasCurrentContext()) {
    fnd::log("PXTexture: a texture needs a current GL context");
    return false;
  }
  const int maxSide = gl::Caps::maxTextureSize();
  int width = 0;
  int height = 0;
  if (!roundedSide(size.width, maxSide, width) || !roundedSide(size.height, maxSide, height)) {
    fnd::logf("PXTexture: texture of %g x %g refused (sides must round to 1 to %d)", size.width, size.height,
              maxSide);
    return false;
  }
  // Built from the rounded sides, so requests for 99.6 and 100 find the same pooled textures.
  const PoolKey key{width, height, internalFormat, format, type};
  GLuint name = PXTexturePool::take(key);
  const bool reused = name != 0;
  if (!reused) glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  const GLint filter = isFloatType(type) ? GL_NEAREST : GL_LINEAR;
  // Set for reused names too: filters and wrap mode belong to the texture object and are not part
  // of the key, so a pooled name still carries those of its last user.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
  const size_t bytes = PXTexturePool::textureBytes(width, height, format, type);
  // Only a fresh name needs storage. A reused one already has it in the right size and format, so
  // its pixels are overwritten in place, or left as they are when data is null.
  if (!reused) {
    TightUnpack unpack;
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, data);
    countAllocation(bytes);
  } else if (data != nullptr) {
    TightUnpack unpack;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, data);
  }
  if (data != nullptr) countUpload(bytes);
  texture_ = name;
  size_ = {double(width), double(height)};
  pooled_ = true;
  poolKey_ = key;
  rgbaBytes_ = internalFormat == GL_RGBA && format == GL_RGBA && type == GL_UNSIGNED_BYTE;
  // Remembered so that the destructor can tell whether the texture is released on the context that
  // made it, the only place the pool takes it back.
  context_ = gl::Context::current();
  return true;
}

std::shared_ptr<PXTexture> PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(std::string_view name,
                                                                                       GLint wrapMode, bool mipmap,
                                                                                       bool mipmapMinFilter) {
  // The constructor is protected, which rules out std::make_shared.
  std::shared_ptr<PXTexture> texture(new PXTexture());
  const auto path = fnd::bundlePathForResource(name);
  if (!path) {
    // The precision is passed along because a string_view need not end in a null character.
    fnd::logf("PXTexture: no bundle image \"%.*s\"", static_cast<int>(name.size()), name.data());
    return texture;
  }
  const auto image = gfx::decodeImageFile(path->string());  // logs its own failure
  if (!image) return texture;
  const bool alphaChannel = std::filesystem::path(name).extension() == ".tif";
  texture->initWithCGImageInternal_wrapMode_mipmap_mipmapMinFilter_alphaChannel(*image, wrapMode, mipmap,
                                                                                mipmapMinFilter, alphaChannel);
  return texture;
}

std::shared_ptr<PXTexture> PXTexture::initWithUIImage_wrapMode_mipmap_mipmapMinFilter(const gfx::Image& image,
                                                                                     GLint wrapMode, bool mipmap,
                                                                                     bool mipmapMinFilter) {
  return initWithCGImage_wrapMode_mipmap_mipmapMinFilter(image, wrapMode, mipmap, mipmapMinFilter);
}

// The success flag is not passed on; a caller learns of a failure from texture() being 0.
std::shared_ptr<PXTexture> PXTexture::initWithCGImage_wrapMode_mipmap_mipmapMinFilter(const gfx::Image& image,
                                                                                     GLint wrapMode, bool mipmap,
                                                                                     bool mipmapMinFilter) {
  std::shared_ptr<PXTexture> texture(new PXTexture());
  texture->initWithCGImageInternal_wrapMode_mipmap_mipmapMinFilter_alphaChannel(image, wrapMode, mipmap,
                                                                                mipmapMinFilter, false);
  return texture;
}

bool PXTexture::replaceRows(int firstRow, int rows, const uint8_t* pixels) {
  const int width = static_cast<int>(size_.width);
  // The end may touch the height but not pass it: in a texture of 100 rows, 10 rows from row 90
  // are accepted and 11 are refused.
  if (texture_ == 0 || !pixels || firstRow < 0 || rows < 1 || firstRow + rows > static_cast<int>(size_.height)) {
    return false;
  }
  // The texture stays bound to GL_TEXTURE_2D afterwards.
  glBindTexture(GL_TEXTURE_2D, texture_);
  TightUnpack unpack;
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  countUpload(size_t(width) * size_t(rows) * 4);
  return true;
}

std::shared_ptr<PXTexture> PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
    gfx::Size size, GLint internalFormat, GLenum format, GLenum type, const void* data, GLint wrapMode) {
  std::shared_ptr<PXTexture> texture(new PXTexture());
  texture->initTextureInternalSize_internalFormat_format_type_data_wrapMode(size, internalFormat, format, type,
                                                                            data, wrapMode);
  return texture;
}

// Requires at least one character between prefix and suffix: "lut_a.tex" passes, "lut_.tex" does
// not. With dots and slashes excluded from the middle, a valid name cannot lead into another
// directory.
bool PXTexture::isValidLutFileName(std::string_view fileName) {
  constexpr std::string_view prefix = "lut_";
  constexpr std::string_view suffix = ".tex";
  if (fileName.size() <= prefix.size() + suffix.size() || !fileName.starts_with(prefix) ||
      !fileName.ends_with(suffix)) {
    return false;
  }
  for (char c : fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size())) {
    // Spelled out as ASCII ranges, because isalnum depends on the locale.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::shared_ptr<PXTexture> PXTexture::initWithLutTexFile(std::string_view fileName) {
  std::shared_ptr<PXTexture> texture(new PXTexture());
  const std::string name(fileName);
  // The name may come from saved data: it only ever selects a table file
  // directly inside the bundle or Documents.
  if (!isValidLutFileName(name)) {
    fnd::logf("PXTexture: \"%s\" is not a look-up table name (lut_<letters, digits, _>.tex)", name.c_str());
    return texture;
  }
  // The bundle is asked first, so a file in Documents cannot take the place of a bundled table of
  // the same name.
  std::optional<std::filesystem::path> path = fnd::bundlePathForResource(name);
  if (!path) {
    std::filesystem::path documents = fnd::documentsRoot() / name;
    std::error_code error;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing.
    if (std::filesystem::is_regular_file(documents, error)) path = std::move(documents);
  }
  if (!path) {
    fnd::logf("PXTexture: look-up table \"%s\" is in neither the bundle nor Documents", name.c_str());
    return texture;
  }
  const auto bytes = fnd::readFile(*path, kMaxLutFileBytes);  // logs its own failure
  if (!bytes) return texture;

  // The reads below must follow the file's order. The parts add up to 8 + 4 + 3 + 4 + 4 + 1024 =
  // 1047 bytes.
  fnd::BinaryReader reader(*bytes);
  std::string version;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t table[kLutEntries * 4];
  if (!reader.readMagic(kLutMagic)) {
    fnd::logf("PXTexture: look-up table \"%s\" has no \"PXLUTTEX\" magic", name.c_str());
    return texture;
  }
  // Evaluation stops at the first failed read, so no field is taken from the wrong offset.
  if (!reader.readString(version) || !reader.readInt32(width) || !reader.readInt32(height)) {
    fnd::logf("PXTexture: look-up table \"%s\" is cut short in its header", name.c_str());
    return texture;
  }
  if (version != kLutVersion) {
    fnd::logf("PXTexture: look-up table \"%s\" has version \"%s\", not \"1.0\"", name.c_str(),
              fnd::printableForLog(version, 16).c_str());
    return texture;
  }
  // The signs are tested first, as -16 x -16 also makes 256. The product is 64-bit because
  // 16777217 x 256 would wrap to 256 in 32 bits. Together they ensure that the upload reads
  // exactly the 1024 bytes of the table array.
  if (width <= 0 || height <= 0 || int64_t{width} * height != kLutEntries) {
    fnd::logf("PXTexture: look-up table \"%s\" is %d x %d, not 256 entries", name.c_str(), width, height);
    return texture;
  }
  if (!reader.readBytes(table, sizeof table)) {
    fnd::logf("PXTexture: look-up table \"%s\" is cut short in its entries", name.c_str());
    return texture;
  }
  // GL copies the entries during the call, so passing a local array is fine. Should creation fail,
  // the texture keeps its name of 0.
  texture->initTextureInternalSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, table, GL_CLAMP_TO_EDGE);
  return texture;
}

// Exact comparison of doubles works here because the stored sizes come from whole numbers.
bool PXTexture::isLookupTableShape(gfx::Size size) { return size.width == kLutEntries && size.height == 1; }

// The reader always returns an object, so its name can be tested without a null check. A table of
// the wrong shape is released on return, which offers its name to the pool.
std::shared_ptr<PXTexture> PXTexture::loadLookupTable(std::string_view fileName) {
  auto table = initWithLutTexFile(fileName);
  if (table->texture() == 0) return nullptr;  // the reader has said why
  if (!isLookupTableShape(table->size())) {
    // Any other arrangement of the 256 entries would be sampled at the wrong
    // places: a 16 x 16 table turns every grey into one flat level.
    fnd::logf("PXTexture: look-up table \"%s\" is %g x %g, not one row of 256", std::string(fileName).c_str(),
              table->size().width, table->size().height);
    return nullptr;
  }
  // Every level is read at its texel centre, where nearest sampling returns
  // the entry exactly and costs less than a linear mix of neighbours.
  glBindTexture(GL_TEXTURE_2D, table->texture());
  // Replaces the linear filters that raw creation gives to byte textures. A later reuse of the
  // name sets its filters anew, so nearest sampling does not carry over.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return table;
}
