#include "platform/graphics/image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/pixel_convert.h"

namespace gfx {
namespace {

PixelLayout contextLayoutFor(const Image& image) {
  switch (image.storage()) {
    case ImageStorage::Opaque: return PixelLayout::RGBX;
    case ImageStorage::Premultiplied: return PixelLayout::RGBAPremultiplied;
    case ImageStorage::Gray: return PixelLayout::Gray;
  }
  return PixelLayout::RGBX;
}

// Moves pixels to their displayed place: destination (x, y) reads the source
// at (sx, sy) = origin + x * stepX + y * stepY (in pixels). Walks 64 x 64
// tiles so that the turned orientations read the source cache-friendly.
template <typename Pixel>
void remap(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int dw, int dh, int ox, int oy,
           int xdx, int xdy, int ydx, int ydy) {
  constexpr int kTile = 64;
  const ptrdiff_t stepX = ptrdiff_t(xdy) * ptrdiff_t(srcStride) + ptrdiff_t(xdx) * ptrdiff_t(sizeof(Pixel));
  for (int ty = 0; ty < dh; ty += kTile) {
    int yEnd = std::min(dh, ty + kTile);
    for (int tx = 0; tx < dw; tx += kTile) {
      int xEnd = std::min(dw, tx + kTile);
      for (int y = ty; y < yEnd; ++y) {
        int sx = ox + tx * xdx + y * ydx, sy = oy + tx * xdy + y * ydy;
        const uint8_t* s = src + ptrdiff_t(sy) * ptrdiff_t(srcStride) + ptrdiff_t(sx) * ptrdiff_t(sizeof(Pixel));
        Pixel* d = reinterpret_cast<Pixel*>(dst + size_t(y) * dstStride) + tx;
        for (int x = tx; x < xEnd; ++x, s += stepX) std::memcpy(d++, s, sizeof(Pixel));
      }
    }
  }
}

std::shared_ptr<Image> bakeExact(const Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  const Orientation o = image.orientation();
  const int dw = orientationSwapsSides(o) ? h : w, dh = orientationSwapsSides(o) ? w : h;
  // Source pixel of destination (x, y) = origin + x * (xdx, xdy) + y * (ydx, ydy).
  int ox = 0, oy = 0, xdx = 1, xdy = 0, ydx = 0, ydy = 1;
  switch (o) {
    case Orientation::Up: break;
    case Orientation::UpMirrored: ox = w - 1, xdx = -1; break;
    case Orientation::Down: ox = w - 1, oy = h - 1, xdx = -1, ydy = -1; break;
    case Orientation::DownMirrored: oy = h - 1, ydy = -1; break;
    case Orientation::LeftMirrored: xdx = 0, xdy = 1, ydx = 1, ydy = 0; break;
    case Orientation::Right: oy = h - 1, xdx = 0, xdy = -1, ydx = 1, ydy = 0; break;
    case Orientation::RightMirrored: ox = w - 1, oy = h - 1, xdx = 0, xdy = -1, ydx = -1, ydy = 0; break;
    case Orientation::Left: ox = w - 1, xdx = 0, xdy = 1, ydx = -1, ydy = 0; break;
  }
  if (o == Orientation::Up) return image.withScaleAndOrientation(1, Orientation::Up);
  size_t dstStride = Image::strideFor(dw, image.storage());
  PixelBuffer out = allocatePixels(dstStride * size_t(dh), false, "orientation");
  if (!out) return nullptr;
  if (image.storage() == ImageStorage::Gray) {
    remap<uint8_t>(image.data(), image.stride(), out.get(), dstStride, dw, dh, ox, oy, xdx, xdy, ydx, ydy);
  } else {
    remap<uint32_t>(image.data(), image.stride(), out.get(), dstStride, dw, dh, ox, oy, xdx, xdy, ydx, ydy);
  }
  return Image::adopt(std::move(out), dw, dh, image.storage(), 1, Orientation::Up);
}

double resultScale(double scale) { return std::isfinite(scale) && scale > 1 ? scale : 1; }

// Shrinking a photo to its preview is most of the time between picking it
// and seeing it, and one thread does it slowly: large colour sources are
// drawn on several threads, each taking a pair of bands of rows. Below this
// many source pixels a thread's start costs more than it saves.
constexpr int64_t kBandedSourcePixels = int64_t{1} << 20;
constexpr int kMinPairRows = 32;

int scaleThreadCount(const Image& image, int height) {
  if (image.storage() == ImageStorage::Gray) return 1;
  if (int64_t(image.pixelWidth()) * image.pixelHeight() < kBandedSourcePixels) return 1;
  static const int cores = std::max(1, int(std::thread::hardware_concurrency()));
  return std::clamp(height / kMinPairRows, 1, cores);
}

// cairo fits its fixed-point sampling transform to the exact one at the
// centre of what each draw covers, so a band drawn alone samples a hair
// away from where one draw of the whole does, and some rows come out a
// level or two apart. A band drawn together with its mirror image about the
// middle row covers a region with the same centre as the whole, and gets
// the same bytes. Pair k of `pairs` is rows [top, bottom) and their mirror
// [height - bottom, height - top); the last pair is the one middle band.
struct BandPair {
  int top, bottom;
};

BandPair bandPair(int height, int pairs, int k) {
  const auto edge = [height, pairs](int i) { return int(int64_t(height / 2) * i / pairs); };
  return {edge(k), k + 1 < pairs ? edge(k + 1) : height - edge(k)};
}

// Each thread draws into a surface of its own over the whole result and
// reads through a source surface of its own over the shared pixels: cairo
// objects are never shared between threads, and the rows are.
bool drawScaledBands(const Image& image, uint8_t* pixels, size_t stride, int width, int height, BandPair pair) {
  cairo::SourceSurface source = cairo::colorSurface(image);
  if (!source.surface) return false;
  const cairo_format_t format =
      image.storage() == ImageStorage::Premultiplied ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  cairo_surface_t* target = cairo_image_surface_create_for_data(pixels, format, width, height, int(stride));
  cairo_t* cr = cairo_create(target);
  cairo_pattern_t* pattern = cairo::imagePattern(source.surface, image.pixelWidth(), image.pixelHeight(),
                                                 makeRect(0, 0, width, height), InterpolationQuality::Default);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, 0, pair.top, width, pair.bottom - pair.top);
  if (pair.bottom < height - pair.top) {
    cairo_rectangle(cr, 0, height - pair.bottom, width, pair.bottom - pair.top);
  }
  cairo_fill(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_finish(target);
  cairo_surface_destroy(target);
  return drawn;
}

std::shared_ptr<Image> scaleOnThreads(const Image& image, int width, int height, double scale, int threads) {
  const size_t stride = size_t(width) * 4;
  // Every pixel of the result is drawn, so the buffer needs no clearing.
  PixelBuffer pixels = allocatePixels(stride * size_t(height), false, "scale image");
  if (!pixels) return nullptr;
  std::vector<char> drawn(size_t(threads), 0);
  const auto draw = [&](int k) {
    drawn[size_t(k)] = drawScaledBands(image, pixels.get(), stride, width, height, bandPair(height, threads, k));
  };
  std::vector<std::thread> workers;
  workers.reserve(size_t(threads - 1));
  for (int k = 1; k < threads; ++k) workers.emplace_back(draw, k);
  draw(0);
  for (auto& worker : workers) worker.join();
  if (std::find(drawn.begin(), drawn.end(), 0) != drawn.end()) {
    fnd::logf("scale image: cairo could not draw %d x %d", width, height);
    return nullptr;
  }
  return Image::adopt(std::move(pixels), width, height, image.storage(), scale, Orientation::Up);
}

}  // namespace

Size orientedPixelSize(const Image& image) {
  double w = image.pixelWidth(), h = image.pixelHeight();
  return orientationSwapsSides(image.orientation()) ? Size{h, w} : Size{w, h};
}

AffineTransform orientationTransform(Orientation o, int storedWidth, int storedHeight) {
  const double w = storedWidth, h = storedHeight;
  switch (o) {
    case Orientation::Up: return {1, 0, 0, 1, 0, 0};
    case Orientation::UpMirrored: return {-1, 0, 0, 1, w, 0};
    case Orientation::Down: return {-1, 0, 0, -1, w, h};
    case Orientation::DownMirrored: return {1, 0, 0, -1, 0, h};
    case Orientation::LeftMirrored: return {0, 1, 1, 0, 0, 0};
    case Orientation::Right: return {0, 1, -1, 0, h, 0};
    case Orientation::RightMirrored: return {0, -1, -1, 0, h, w};
    case Orientation::Left: return {0, -1, 1, 0, 0, w};
  }
  return {};
}

std::shared_ptr<Image> bakeOrientation(const Image& image, int width, int height) {
  if (!checkImageSize(width, height, "orientation")) return nullptr;
  Size shown = orientedPixelSize(image);
  if (width == int(shown.width) && height == int(shown.height)) return bakeExact(image);
  auto ctx = BitmapContext::create(width, height, contextLayoutFor(image));
  if (!ctx) return nullptr;
  ctx->scaleCTM(width / shown.width, height / shown.height);
  ctx->concatCTM(orientationTransform(image.orientation(), image.pixelWidth(), image.pixelHeight()));
  ctx->setBlendMode(BlendMode::Copy);
  ctx->drawImage(makeRect(0, 0, image.pixelWidth(), image.pixelHeight()), image);
  return ctx->takeImage();
}

std::shared_ptr<Image> scaleImage(const Image& image, int width, int height, double uiScale) {
  if (!checkImageSize(width, height, "scale image")) return nullptr;
  if (const int threads = scaleThreadCount(image, height); threads > 1) {
    return scaleOnThreads(image, width, height, resultScale(uiScale), threads);
  }
  auto ctx = BitmapContext::create(width, height, contextLayoutFor(image));
  if (!ctx) return nullptr;
  ctx->setBlendMode(BlendMode::Copy);
  ctx->drawImage(makeRect(0, 0, width, height), image);
  return ctx->takeImage(resultScale(uiScale));
}

std::shared_ptr<Image> squareThumbnail(const Image& image, int side, double scale) {
  if (!checkImageSize(side, side, "thumbnail")) return nullptr;
  auto ctx = BitmapContext::create(side, side, PixelLayout::RGBX);
  if (!ctx) return nullptr;
  double w = image.pixelWidth(), h = image.pixelHeight(), s = side;
  Rect r = w >= h ? makeRect(-(w * s / h - s) / 2, 0, w * s / h, s) : makeRect(0, -(h * s / w - s) / 2, s, h * s / w);
  ctx->drawImage(r, image);
  return ctx->takeImage(resultScale(scale));
}

std::shared_ptr<Image> maskImage(const Image& image, const Image& mask) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  std::shared_ptr<Image> sized;
  const Image* gray = &mask;
  if (mask.pixelWidth() != w || mask.pixelHeight() != h || mask.storage() != ImageStorage::Gray) {
    auto ctx = BitmapContext::create(w, h, PixelLayout::Gray);
    if (!ctx) return nullptr;
    ctx->setBlendMode(BlendMode::Copy);
    ctx->drawImage(makeRect(0, 0, w, h), mask);
    sized = ctx->takeImage();
    if (!sized) return nullptr;
    gray = sized.get();
  }
  size_t stride = Image::strideFor(w, ImageStorage::Premultiplied);
  PixelBuffer out = allocatePixels(stride * size_t(h), false, "mask image");
  if (!out) return nullptr;
  // Native words with a valid alpha byte first, then every byte times the mask.
  pixelconv::convert(image.data(), image.stride(),
                     image.storage() == ImageStorage::Gray       ? pixelconv::Format::Gray
                     : image.storage() == ImageStorage::Opaque   ? pixelconv::Format::NativeOpaque
                                                                 : pixelconv::Format::NativePremultiplied,
                     out.get(), stride, pixelconv::Format::NativePremultiplied, w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* m = gray->data() + size_t(y) * gray->stride();
    uint8_t* row = out.get() + size_t(y) * stride;
    for (int x = 0; x < w; ++x) {
      uint32_t a = m[x];
      if (a == 255) continue;
      for (int i = 0; i < 4; ++i) {
        uint32_t t = uint32_t(row[4 * x + i]) * a + 128;
        row[4 * x + i] = uint8_t((t + (t >> 8)) >> 8);
      }
    }
  }
  return Image::adopt(std::move(out), w, h, ImageStorage::Premultiplied, image.scale(), image.orientation());
}

}  // namespace gfx
